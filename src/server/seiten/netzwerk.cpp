/*
 * Answers the PIN page that other devices pass before they use the server, and the settings for
 * the PIN, the network access and the network address. An attempt first goes through a table of
 * failures per device address: it is counted as wrong and any lock is set before the PIN is
 * checked, and a right PIN erases the entry again. This table, the counter of running checks and
 * the access switch live in Zustand and are shared by all requests. The PIN and access settings
 * write to disk before they report success.
 */
#include "server/seiten/netzwerk.hpp"

#include "daten/veranstaltung/netzwerk.hpp"
#include "server/darstellung/datum_zeit.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/tore.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

namespace zuq::server::seiten {

namespace {

using Json = nlohmann::ordered_json;

// In seconds. sperrzeit picks by index and stays on the last entry, so its cap of 3 must follow
// the length of this array.
constexpr std::array<std::uint32_t, 4> SPERRZEITEN = {30, 60, 300, 900};
constexpr std::string_view NETZWERK_ANKER = "#netzwerkzugriff-section";

// Refuses ASCII control characters, DEL and the range U+0080 to U+009F. It expects valid UTF-8,
// where C2 is always a lead byte and the next byte belongs to it.
bool ist_steuerzeichen_frei(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F)
            return false;
        // U+0080 to U+009F: C2 80 to C2 9F in UTF-8.
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto folge = static_cast<unsigned char>(text[i + 1]);
            if (folge >= 0x80 && folge <= 0x9F)
                return false;
        }
    }
    return true;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so an umlaut is one
// character: "äb" has three bytes and counts as 2.
std::size_t codepunkte(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char b : text)
        if ((b & 0xC0) != 0x80)
            ++n;
    return n;
}

// The anchor is appended as it is, so it has to bring its own "#".
Antwort umleiten_oder_fehler(std::string_view endpunkt, std::string_view anker = {}) {
    auto url = url_erzeugen(endpunkt);
    if (!url)
        return fehler_antwort(std::move(url.error()));
    return umleiten(*url + std::string(anker));
}

Antwort zur_netzwerk_einstellung() {
    return umleiten_oder_fehler("veranstaltungen.veranstaltung_verwalten", NETZWERK_ANKER);
}

// Seconds since the state's start on the monotonic clock; 0 when that cannot be had.
double jetzt_sekunden(const Zustand &zustand) {
    // A clock set in the state takes precedence over the system's. Since locks are measured on it,
    // changing the computer's time neither ends nor extends them.
    const auto jetzt = zustand.monotone_uhr ? zustand.monotone_uhr() : std::chrono::steady_clock::now();
    if (jetzt < zustand.startzeit)
        return 0.0;
    return std::chrono::duration<double>(jetzt - zustand.startzeit).count();
}

std::expected<Antwort, std::string> pin_seite_rendern(const Zustand &zustand, const Anfrage &anfrage,
                                                      const std::string &ziel, unsigned status) {
    Json seite = Json::object();
    seite["naechste_seite"] = ziel;
    auto antwort = rendere_antwort(zustand, anfrage, "netzwerk_pin.html", wert_als_vorlagenwert(seite));
    if (antwort)
        antwort->status = status;
    return antwort;
}

Antwort pin_seite(const Zustand &zustand, const Anfrage &anfrage, const std::string &ziel, unsigned status) {
    auto seite = pin_seite_rendern(zustand, anfrage, ziel, status);
    return seite ? std::move(*seite) : fehler_antwort(std::move(seite.error()));
}

// The page that answers a refused attempt, with its one message. The message is shown, never stored: a refused
// attempt creates no session, so no flood of wrong PINs can push an admitted device's session out of the store.
Antwort pin_abgelehnt(const Zustand &zustand, const Anfrage &anfrage, const std::string &ziel, unsigned status,
                      std::string meldung) {
    Json seite = Json::object();
    seite["naechste_seite"] = ziel;
    std::vector<FlashNachricht> meldungen;
    meldungen.emplace_back(std::string(flash_kategorie::FEHLER), std::move(meldung));
    auto antwort = rendere_antwort_mit_meldungen(zustand, anfrage, "netzwerk_pin.html", wert_als_vorlagenwert(seite),
                                                 std::move(meldungen));
    if (!antwort)
        return fehler_antwort(std::move(antwort.error()));
    antwort->status = status;
    return std::move(*antwort);
}

// Gives the derivation budget back however the attempt ends.
struct PruefPlatz {
    // Create it only after vorpruefen answered Pruefen, which took the place being returned here.
    // Without a place taken, the unsigned counter would drop below its true value or wrap around.
    std::atomic<unsigned> &laufend;
    ~PruefPlatz() { laufend.fetch_sub(1); }
};

// Room for one more device: the oldest unlocked entry goes, else the one whose lock ends first.
void platz_schaffen(std::unordered_map<std::string, PinFehlversuche> &tabelle, double jetzt) {
    // Runs while the caller holds the table, and does nothing until the table is full.
    if (tabelle.size() < PIN_GERAETE_HOECHSTENS)
        return;
    // First choice is an entry without a running lock, and among those the one whose last attempt
    // is longest ago.
    auto opfer = tabelle.end();
    for (auto it = tabelle.begin(); it != tabelle.end(); ++it) {
        if (it->second.gesperrt_bis > jetzt)
            continue;
        if (opfer == tabelle.end() || it->second.letzter_versuch < opfer->second.letzter_versuch)
            opfer = it;
    }
    // Reached with no victim only if every entry is locked. With locks ending at 100, 160 and 400
    // the entry of 100 goes, which gives up the least remaining lock time.
    if (opfer == tabelle.end())
        for (auto it = tabelle.begin(); it != tabelle.end(); ++it)
            if (opfer == tabelle.end() || it->second.gesperrt_bis < opfer->second.gesperrt_bis)
                opfer = it;
    if (opfer != tabelle.end())
        tabelle.erase(opfer);
}

// What the table said before the derivation.
struct Vorpruefung {
    // Pruefen means that a place in pin_pruefungen_laufend is taken and must be given back. The
    // other two hold none.
    enum class Art { Pruefen, Gesperrt, Ausgelastet } art = Art::Pruefen;
    std::uint32_t fehlversuche = 0; // the count if this attempt turns out wrong
    std::uint32_t sperre = 0;       // the lock time that this count brings
    double rest = 0.0;              // for Gesperrt: seconds left
};

// Check, count and lock happen in one access to the table. The attempt is booked as wrong in
// advance, so parallel attempts of one device each see the count of the one before. Counting only
// after the slow check would let them all run on the same old count.
Vorpruefung vorpruefen(Zustand &zustand, const std::string &geraet, double jetzt) {
    return zustand.pin_fehlversuche.mit([&](auto &tabelle) {
        Vorpruefung v;
        auto it = tabelle.find(geraet);
        const double gesperrt_bis = it == tabelle.end() ? 0.0 : it->second.gesperrt_bis;
        // Returns before anything is counted, so attempts during a lock neither raise the count
        // nor prolong the lock.
        if (gesperrt_bis - jetzt > 0) {
            v.art = Vorpruefung::Art::Gesperrt;
            v.rest = gesperrt_bis - jetzt;
            return v;
        }
        // fetch_add gives the number before this attempt, so a value that already equals the limit
        // means all places are taken. The place is returned at once, and the attempt does not
        // count as a failure.
        if (zustand.pin_pruefungen_laufend.fetch_add(1) >= PIN_PRUEFUNGEN_HOECHSTENS) {
            zustand.pin_pruefungen_laufend.fetch_sub(1);
            v.art = Vorpruefung::Art::Ausgelastet;
            return v;
        }
        // Room is made before the new entry goes in, so the new entry cannot be the one removed.
        if (it == tabelle.end()) {
            platz_schaffen(tabelle, jetzt);
            it = tabelle.emplace(geraet, PinFehlversuche{}).first;
        }
        auto &eintrag = it->second;
        // Stops at the largest value. Wrapping to 0 would start the device again without a lock.
        if (eintrag.fehlversuche < std::numeric_limits<std::uint32_t>::max())
            ++eintrag.fehlversuche;
        v.fehlversuche = eintrag.fehlversuche;
        v.sperre = sperrzeit(v.fehlversuche);
        // A fifth failure at second 100 locks until 130. Below five the lock time is 0, so the end
        // equals now and the next attempt is not held up.
        eintrag.gesperrt_bis = jetzt + v.sperre;
        eintrag.letzter_versuch = jetzt;
        return v;
    });
}

// Serves both routes, with no form for a GET. If no PIN is set or the device is already admitted,
// there is nothing to ask and it goes straight to the target.
Antwort pin_eingeben(Zustand &zustand, Anfrage &anfrage, const std::optional<Paare> &formular) {
    const std::string ziel = pin_ziel(anfrage.abfrage(), formular);
    const auto &ordner = zustand.kontext.datenordner;
    if (!daten::pin_datei_vorhanden(ordner))
        return umleiten(ziel);
    if (pin_bestaetigt(zustand, anfrage))
        return umleiten(ziel);
    if (!formular)
        return pin_seite(zustand, anfrage, ziel, 200); // a GET neither checks nor shows a lock

    // Requests without an address share one entry, and with it one count and one lock.
    const std::string geraet = anfrage.adresse.value_or("unbekannt");
    const double jetzt = jetzt_sekunden(zustand);
    const auto vorab = vorpruefen(zustand, geraet, jetzt);
    if (vorab.art == Vorpruefung::Art::Gesperrt) {
        // Rounded up, so that 0.2 seconds left reads as 1 and not as 0. The upper bound is checked
        // first because converting a double beyond the range of uint32 is undefined.
        const double aufgerundet = std::ceil(vorab.rest);
        const auto n = aufgerundet >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max()
                                                   : static_cast<std::uint32_t>(aufgerundet);
        return pin_abgelehnt(zustand, anfrage, ziel, 429,
                             fmt::format("Zu viele falsche Eingaben. Bitte in {} erneut versuchen.", dauer_text(n)));
    }
    if (vorab.art == Vorpruefung::Art::Ausgelastet)
        return pin_abgelehnt(
            zustand, anfrage, ziel, 429,
            "Gerade werden zu viele PIN-Eingaben gleichzeitig geprüft. Bitte in 1 Sekunde erneut versuchen.");

    // The inner block ends the hold on the place as soon as the PIN is checked, before any page is
    // rendered.
    bool richtig = false;
    {
        PruefPlatz platz{zustand.pin_pruefungen_laufend};
        const std::string eingabe(erstes_feld(*formular, "pin").value_or("")); // as sent, not trimmed
        // Read anew for every attempt; a file that cannot be used makes every attempt wrong.
        if (auto datei = daten::pin_datei_lesen(ordner))
            richtig = daten::pin_stimmt(*datei, eingabe);
    }
    if (richtig) {
        // Removes the failure that was booked in advance along with all earlier ones, so the
        // device starts from zero next time.
        zustand.pin_fehlversuche.mit([&](auto &tabelle) { tabelle.erase(geraet); });
        pin_bestaetigung_setzen(zustand, *anfrage.sitzung);
        return umleiten(ziel);
    }
    // The lock has been in force since vorpruefen and is only announced here. The fourth wrong PIN
    // gets the plain sentence, the fifth names 30 seconds.
    if (vorab.sperre > 0)
        return pin_abgelehnt(
            zustand, anfrage, ziel, 200,
            fmt::format("Falsche PIN. Zu viele falsche Eingaben - dieses Gerät ist jetzt für {} gesperrt.",
                        dauer_text(vorab.sperre)));
    return pin_abgelehnt(zustand, anfrage, ziel, 200, "Falsche PIN.");
}

Antwort pin_seite_zeigen(Zustand &zustand, Anfrage &anfrage) {
    return pin_eingeben(zustand, anfrage, std::nullopt);
}

// Every form that can be read counts as an attempt, even one without a "pin" field, which is
// checked as empty text.
Antwort pin_versuch(Zustand &zustand, Anfrage &anfrage) {
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    return pin_eingeben(zustand, anfrage, std::move(*formular));
}

// ---------------------------------------------------------------------------------------------------
// Settings

// A file of the network settings that could not be written: a sentence for the user (a full disk) goes to the
// network section, with what stays as it was; any other failure is a fault of the program.
Antwort nicht_geschrieben(const Anfrage &anfrage, const daten::DatenFehler &fehler, std::string_view anfang) {
    if (!ist_nutzerfehler(fehler))
        return fehler_antwort(datenfehler_text(fehler));
    flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::string(anfang) + fehler.anzeige());
    return zur_netzwerk_einstellung();
}

Antwort pin_setzen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    const std::string roh(erstes_feld(*formular, "pin").value_or(""));
    // A view into roh, which therefore has to live until the file is written. The length is
    // measured after trimming: "  12  " counts as 2.
    const std::string_view pin = zuq::text::ohne_leerraum(roh);
    if (codepunkte(pin) < static_cast<std::size_t>(PIN_MINDESTLAENGE)) {
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format("Die PIN muss mindestens {} Zeichen lang sein.", PIN_MINDESTLAENGE));
        return zur_netzwerk_einstellung();
    }
    if (auto geschrieben = daten::pin_datei_schreiben(zustand.kontext.datenordner, pin); !geschrieben)
        return nicht_geschrieben(anfrage, geschrieben.error(), "Die PIN wurde nicht gesetzt: ");
    flash(*anfrage.sitzung, flash_kategorie::ERFOLG,
          "PIN gesetzt - andere Geräte müssen sie ab jetzt einmalig eingeben, bevor sie ZUQ-Tool nutzen können.");
    return zur_netzwerk_einstellung();
}

Antwort pin_entfernen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    if (auto entfernt = daten::pin_datei_entfernen(zustand.kontext.datenordner); !entfernt) {
        // Reported as it is: a PIN that is still in force must not look removed.
        flash_mit_text(
            *anfrage.sitzung, flash_kategorie::FEHLER,
            fmt::format("Die PIN konnte nicht entfernt werden und bleibt gesetzt: {}", entfernt.error().text));
        return zur_netzwerk_einstellung();
    }
    flash(*anfrage.sitzung, flash_kategorie::ERFOLG,
          "PIN entfernt - andere Geräte kommen wieder ohne PIN-Abfrage hinein.");
    return zur_netzwerk_einstellung();
}

Antwort netzwerkzugriff_umschalten(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    // Only the exact value "an" switches access on. Any other value and a missing field switch it
    // off.
    const bool an = erstes_feld(*formular, "netzwerkzugriff_erlaubt") == "an";
    // The file first: a failed write leaves file and switch as they were.
    if (auto geschrieben = daten::netzwerkzugriff_schreiben(zustand.kontext.datenordner, an); !geschrieben)
        return nicht_geschrieben(anfrage, geschrieben.error(), "Der Netzwerkzugriff bleibt, wie er war: ");
    zustand.netzwerkzugriff_erlaubt.store(an);
    flash(*anfrage.sitzung, flash_kategorie::ERFOLG,
          an ? "Zugriff von anderen Geräten im Netzwerk ist jetzt erlaubt."
             : "Zugriff von anderen Geräten im Netzwerk ist jetzt gesperrt - nur dieser Rechner selbst kann ZUQ-Tool "
               "noch verwenden.");
    return zur_netzwerk_einstellung();
}

Antwort netzwerk_ip_aktualisieren(Zustand &zustand, Anfrage &anfrage) {
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    auto adresse = daten::netzwerk_ip_ermitteln(); // before the lock: it makes system calls
    // Stored even when nothing was found, so an outdated address does not stay in the state.
    zustand.netzwerk_ip.setzen(adresse);
    if (adresse)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG,
                       fmt::format("Netzwerkadresse aktualisiert: {}", *adresse));
    else
        flash(*anfrage.sitzung, flash_kategorie::FEHLER,
              "Keine Netzwerkadresse gefunden - andere Geräte im gleichen Netzwerk können diesen Rechner aktuell "
              "nicht erreichen.");
    // The field selects between two fixed pages and is never used as an address itself.
    if (erstes_feld(*formular, "naechste_seite") == "veranstaltung")
        return zur_netzwerk_einstellung();
    return umleiten_oder_fehler("dashboard.dashboard_uebersicht");
}

} // namespace

// The query goes before the form, and a query value that is present but empty gives "/" without
// asking the form. "/riegen?x=1" is kept, while "riegen" and "//host/x" become "/", so the
// redirect stays on this server.
std::string pin_ziel(const Paare &abfrage, const std::optional<Paare> &formular) {
    auto wert = erstes_feld(abfrage, "naechste");
    if (!wert && formular)
        wert = erstes_feld(*formular, "naechste");
    if (!wert || wert->empty())
        return "/";
    const std::string_view w = *wert;
    if (w.front() != '/')
        return "/";
    if (w.size() >= 2 && (w[1] == '/' || w[1] == '\\'))
        return "/"; // another host to the browser
    // UTF-8 is tested first, as the control character test relies on it. Together they keep line
    // breaks out of the redirect header.
    if (!zuq::text::ist_utf8(w) || !ist_steuerzeichen_frei(w))
        return "/";
    return std::string(w);
}

std::uint32_t sperrzeit(std::uint32_t fehlversuche) {
    if (fehlversuche < 5)
        return 0;
    // The early return keeps the subtraction from wrapping. 5 failures give index 0 and 30
    // seconds, 7 give index 2 and 300, and 20 would give index 15, which is capped to 3 and gives
    // 900.
    return SPERRZEITEN[std::min<std::uint32_t>(fehlversuche - 5, 3)];
}

// The limit to the main computer is not visible in this table: the handlers that have it call
// nur_hauptrechner as their first step, before they read the form.
std::vector<Routenzeile> netzwerk_routen() {
    return {
        {"GET", "/netzwerk-pin", "netzwerk_pin.pin_eingeben", nur_mit_sitzung(pin_seite_zeigen)},
        {"POST", "/netzwerk-pin", "netzwerk_pin.pin_eingeben", nur_mit_sitzung(pin_versuch)},
        {"POST", "/veranstaltung/netzwerk-pin/setzen", "veranstaltungen.veranstaltung_netzwerk_pin_setzen",
         nur_mit_sitzung(pin_setzen)},
        {"POST", "/veranstaltung/netzwerk-pin/entfernen", "veranstaltungen.veranstaltung_netzwerk_pin_entfernen",
         nur_mit_sitzung(pin_entfernen)},
        {"POST", "/veranstaltung/netzwerkzugriff/umschalten",
         "veranstaltungen.veranstaltung_netzwerkzugriff_umschalten", nur_mit_sitzung(netzwerkzugriff_umschalten)},
        {"POST", "/veranstaltung/netzwerk-ip/aktualisieren", "veranstaltungen.veranstaltung_netzwerk_ip_aktualisieren",
         nur_mit_sitzung(netzwerk_ip_aktualisieren)},
    };
}

} // namespace zuq::server::seiten
