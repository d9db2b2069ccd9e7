// One pupil's results. The page body reads the origin and its back link, then shows the rows or hands a
// posted form to the save and redirects to itself; the autosave endpoint finds the pupil's row and hands
// the save to the shared core (autosave.hpp), which clears a result sent as blanks together with its points.
#include "server/seiten/ergebnis_einzeln.hpp"

#include "daten/dateien.hpp"
#include "daten/datenbank.hpp"
#include "daten/fehlerbericht.hpp"
#include "kern/modell.hpp"
#include "server/darstellung/endpunkte.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/darstellung/url_erzeugen.hpp"
#include "server/rahmen/anfrage_veranstaltung.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/seiten/autosave.hpp"
#include "server/seiten/erfassung.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace zuq::server::seiten {

namespace {

using daten::Json;

constexpr std::string_view FREMDE_VERANSTALTUNG =
    "Nicht gespeichert: Diese Seite gehört zu einer anderen Veranstaltung als der inzwischen aktiven.";
constexpr std::string_view AUTOSAVE_FREMDE_VERANSTALTUNG =
    "Diese Seite gehört zu einer anderen Veranstaltung - bitte neu öffnen.";
constexpr std::string_view KONFLIKT_HINWEIS = "Hinweis: Diese Werte waren inzwischen von einem anderen Gerät "
                                              "gespeichert worden und wurden durch deine Eingabe ersetzt: {}";

std::optional<std::string_view> erster_wert(const Paare &paare, std::string_view name) {
    for (const auto &[n, w] : paare)
        if (n == name)
            return std::string_view(w);
    return std::nullopt;
}

std::string_view methode_klein(kern::Messmethode m) {
    return m == kern::Messmethode::elektronisch ? "elektronisch" : "manuell";
}

// Endurance, sprint, jump, throw: the order of the category names in capitals.
int kategorie_rang(kern::Kategorie k) {
    switch (k) {
    case kern::Kategorie::ausdauer:
        return 0;
    case kern::Kategorie::sprint:
        return 1;
    case kern::Kategorie::sprung:
        return 2;
    case kern::Kategorie::wurf:
        return 3;
    }
    return 4;
}

// Where the page was opened from, with the parameters that lead back there.
struct Herkunft {
    std::string von = "schueler"; // "schueler", "riegen" or "urkunden"
    std::optional<std::int64_t> riege;
    std::optional<std::string> klasse;
    std::optional<std::string> urkundentyp;
};

Herkunft herkunft_lesen(const Paare &abfrage) {
    Herkunft h;
    auto von = erster_wert(abfrage, "von");
    if (von == std::optional<std::string_view>("riegen")) {
        h.von = "riegen";
        if (auto riege = erster_wert(abfrage, "riege"))
            h.riege = daten::lies_ganzzahl(*riege);
    } else if (von == std::optional<std::string_view>("urkunden")) {
        h.von = "urkunden";
        if (auto k = erster_wert(abfrage, "klasse"))
            h.klasse = std::string(*k);
        if (auto t = erster_wert(abfrage, "urkundentyp"))
            h.urkundentyp = std::string(*t);
    }
    return h;
}

// An argument only when the text is there and not empty.
std::optional<std::string> nicht_leer(const std::optional<std::string> &text) {
    return text && !text->empty() ? text : std::nullopt;
}

std::expected<std::string, std::string> url_mit(std::string_view endpunkt, const std::vector<UrlArgument> &argumente) {
    auto url = url_bauen(endpunkt, argumente);
    if (!url)
        return std::unexpected(url_for_fehlertext(url.error()));
    return std::move(*url);
}

std::expected<std::string, std::string> zurueck_url(const Herkunft &h, std::int64_t schueler_id) {
    if (h.von == "riegen") {
        auto url = url_mit("riegen.riegen_druckansicht", {});
        if (url && h.riege)
            *url = fmt::format("{}#{}", *url, fmt::format("riege-{}", *h.riege));
        return url;
    }
    if (h.von == "urkunden")
        return url_mit("urkunden.urkunden_uebersicht",
                       {{"klasse", nicht_leer(h.klasse)}, {"urkundentyp", nicht_leer(h.urkundentyp)}});
    auto url = url_mit("schueler.schueler_uebersicht", {});
    if (url)
        *url = fmt::format("{}#{}", *url, fmt::format("schueler-{}", schueler_id));
    return url;
}

// The page's own address, target of the redirect after a save.
std::expected<std::string, std::string> ergebnisseite_url(std::int64_t schueler_id, const Herkunft &h) {
    std::vector<UrlArgument> argumente = {{"schueler_id", std::to_string(schueler_id)}, {"von", h.von}};
    if (h.von == "riegen" && h.riege)
        argumente.push_back({"riege", std::to_string(*h.riege)});
    if (h.von == "urkunden") {
        argumente.push_back({"klasse", nicht_leer(h.klasse)});
        argumente.push_back({"urkundentyp", nicht_leer(h.urkundentyp)});
    }
    return url_mit("ergebnis_einzeln.schueler_ergebnisse", argumente);
}

// A missing or empty id is accepted; any other only when it is the active event's, byte for byte.
bool veranstaltung_passt(const Zustand &zustand, const Anfrage &anfrage, std::optional<std::string_view> id) {
    if (!id || id->empty())
        return true;
    auto aktiv = aktive_veranstaltung_der_anfrage(zustand.kontext, anfrage);
    return aktiv && *aktiv == *id;
}

std::expected<Antwort, std::string> seite_zeigen(Zustand &zustand, Anfrage &anfrage, daten::Verbindung &verbindung,
                                                 const daten::Wertungsart &wertungsart, const daten::Schueler &schueler,
                                                 const Herkunft &herkunft, const std::string &zurueck) {
    const bool wettbewerb = wertungsart.ist_wettbewerb;
    auto zeilen = ergebnisseite_laden(verbindung, schueler.id);
    if (!zeilen)
        return std::unexpected(std::move(zeilen.error()));
    Json ergebnisse = Json::array();
    for (const auto &[teilnahme, riege, disziplin] : *zeilen) {
        auto regel = daten::disziplinregel_mit_genauigkeit(wettbewerb, disziplin, teilnahme.messmethode,
                                                           wertungsart.sprint_messgenauigkeit);
        if (!regel)
            return std::unexpected(datenfehler_text(regel.error()));
        Json t = Json::object();
        t["id"] = teilnahme.id;
        t["messmethode"] = Json{{"value", std::string(methode_klein(teilnahme.messmethode))}};
        Json d = Json::object();
        d["name"] = disziplin.name;
        d["kennwert"] = disziplin.kennwert ? Json(*disziplin.kennwert) : Json(nullptr);
        d["kategorie"] = Json{{"value", std::string(kern::als_text(disziplin.kategorie))}};
        Json e = Json::object();
        e["teilnahme"] = std::move(t);
        e["disziplin"] = std::move(d);
        e["riege_nummer"] = riege.nummer;
        e["leistung_text"] = daten::formatiere_leistung(teilnahme.leistung, *regel);
        auto punkte = daten::angezeigte_punkte(teilnahme, wettbewerb);
        e["punkte"] = punkte ? Json(*punkte) : Json(nullptr);
        e["eingabe_info"] = eingabeinfo_als_wert(daten::eingabeinfo_bilden(wettbewerb, disziplin.config_key, *regel));
        e["eingabemaske"] = eingabemaske_als_wert(*regel);
        ergebnisse.push_back(std::move(e));
    }
    Json s = Json::object();
    s["id"] = schueler.id;
    s["nummer"] = schueler.nummer;
    s["nachname"] = schueler.nachname;
    s["vorname"] = schueler.vorname;
    s["klasse"] = schueler.klasse;

    Json seite = Json::object();
    seite["schueler"] = std::move(s);
    seite["ergebnisse"] = std::move(ergebnisse);
    seite["von"] = herkunft.von;
    seite["riege_param"] = herkunft.von == "riegen" && herkunft.riege ? Json(*herkunft.riege) : Json(nullptr);
    const bool urkunden = herkunft.von == "urkunden";
    seite["filter_klasse"] = urkunden && herkunft.klasse ? Json(*herkunft.klasse) : Json(nullptr);
    seite["filter_urkundentyp"] = urkunden && herkunft.urkundentyp ? Json(*herkunft.urkundentyp) : Json(nullptr);
    seite["zurueck_url"] = zurueck;
    seite["zeige_messmethode"] = !wettbewerb;
    seite["version"] = std::string(daten::programmversion());
    return rendere_antwort(zustand, anfrage, "ergebnis_einzeln.html", wert_als_vorlagenwert(seite));
}

std::expected<Antwort, std::string> ergebnisseite(Zustand &zustand, Anfrage &anfrage,
                                                  const std::optional<Paare> &formular) {
    auto schueler_id = ganzzahl_lesen(anfrage.parameter_wert("schueler_id").value_or(""));
    if (!schueler_id)
        return nicht_gefunden();
    auto verbindung = veranstaltung_oeffnen(zustand.kontext, anfrage);
    if (!verbindung)
        return std::unexpected(std::move(verbindung.error()));
    auto schueler = daten::finde_schueler(*verbindung, *schueler_id);
    if (!schueler)
        return std::unexpected(datenfehler_als_text(schueler.error()));
    if (!*schueler)
        return nicht_gefunden();
    auto wertungsart = daten::wertungsart_lesen(zustand.kontext);
    if (!wertungsart)
        return std::unexpected(datenfehler_text(wertungsart.error()));
    const auto herkunft = herkunft_lesen(anfrage.abfrage());
    auto zurueck = zurueck_url(herkunft, *schueler_id);
    if (!zurueck)
        return std::unexpected(std::move(zurueck.error()));

    if (!formular)
        return seite_zeigen(zustand, anfrage, *verbindung, *wertungsart, **schueler, herkunft, *zurueck);

    if (!veranstaltung_passt(zustand, anfrage, erster_wert(*formular, "veranstaltungs_id"))) {
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, FREMDE_VERANSTALTUNG);
        return umleiten(*zurueck);
    }
    if (auto r = ergebnisse_speichern(zustand, anfrage, *verbindung, *wertungsart, *schueler_id, *formular); !r)
        return std::unexpected(std::move(r.error()));
    auto eigene = ergebnisseite_url(*schueler_id, herkunft);
    if (!eigene)
        return std::unexpected(std::move(eigene.error()));
    return umleiten(*eigene);
}

Antwort seite_oder_fehler(std::expected<Antwort, std::string> seite) {
    return seite ? std::move(*seite) : fehler_antwort(std::move(seite.error()));
}

Antwort ergebnisse_zeigen(Zustand &zustand, Anfrage &anfrage) {
    return seite_oder_fehler(ergebnisseite(zustand, anfrage, std::nullopt));
}

Antwort ergebnisse_posten(Zustand &zustand, Anfrage &anfrage) {
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    return seite_oder_fehler(ergebnisseite(zustand, anfrage, *formular));
}

Antwort ergebnisse_autosave(Zustand &zustand, Anfrage &anfrage) {
    auto schueler_id = ganzzahl_lesen(anfrage.parameter_wert("schueler_id").value_or(""));
    if (!schueler_id)
        return nicht_gefunden();
    auto verbindung = veranstaltung_holen(zustand.kontext, anfrage);
    if (!verbindung)
        return speichern_fehlgeschlagen(zustand, anfrage, verbindung.error());
    auto schueler = daten::finde_schueler(*verbindung, *schueler_id);
    if (!schueler)
        return speichern_fehlgeschlagen(zustand, anfrage, schueler.error());
    if (!*schueler)
        return json_fehler_antwort(404, "Teilnehmer nicht gefunden.");
    auto koerper = json_koerper_pruefen(anfrage);
    auto werte = koerper ? autosave_anfrage_lesen(*koerper) : std::nullopt;
    if (!werte)
        return json_fehler_antwort(400, "Ungültige Anfrage.");
    if (werte->veranstaltungs_id && !veranstaltung_passt(zustand, anfrage, *werte->veranstaltungs_id))
        return json_fehler_antwort(409, AUTOSAVE_FREMDE_VERANSTALTUNG);
    if (!werte->typen_gueltig)
        return json_fehler_antwort(400, "Ungültige Anfrage.");
    if (!werte->teilnahme_id)
        return json_fehler_antwort(404, "Teilnahme nicht gefunden.");
    auto zeilen = ergebnisseite_laden(*verbindung, *schueler_id);
    if (!zeilen)
        return fehler_antwort(std::move(zeilen.error()));
    auto zeile = std::find_if(zeilen->begin(), zeilen->end(), [&](const daten::TeilnahmeMitRiege &z) {
        return z.teilnahme.id == *werte->teilnahme_id;
    });
    if (zeile == zeilen->end())
        return json_fehler_antwort(404, "Teilnahme nicht gefunden.");
    auto wertungsart = daten::wertungsart_lesen(zustand.kontext);
    if (!wertungsart)
        return fehler_antwort(datenfehler_text(wertungsart.error()));
    AutosaveZiel ziel{zeile->teilnahme.id, zeile->riege.id, *schueler_id, zeile->disziplin};
    return autosave_ausfuehren(zustand, anfrage, *verbindung, *wertungsart, ziel, *werte,
                               Wertlesart::leeren_setzt_punkte_zurueck);
}

Handler mit_sitzung(Antwort (*handler)(Zustand &, Anfrage &)) {
    return [handler](Zustand &zustand, Anfrage &anfrage) {
        if (!anfrage.sitzung)
            return leere_antwort(500);
        return handler(zustand, anfrage);
    };
}

} // namespace

std::expected<std::vector<daten::TeilnahmeMitRiege>, std::string> ergebnisseite_laden(daten::Verbindung &verbindung,
                                                                                      std::int64_t schueler_id) {
    auto zeilen = daten::teilnahmen_des_schuelers(verbindung, schueler_id);
    if (!zeilen)
        return std::unexpected(datenfehler_text(zeilen.error()));
    // std::string compares its bytes unsigned, a prefix first; the participation id makes the order total.
    std::sort(zeilen->begin(), zeilen->end(), [](const daten::TeilnahmeMitRiege &a, const daten::TeilnahmeMitRiege &b) {
        auto ka = kategorie_rang(a.disziplin.kategorie), kb = kategorie_rang(b.disziplin.kategorie);
        if (ka != kb)
            return ka < kb;
        if (auto c = a.disziplin.name.compare(b.disziplin.name); c != 0)
            return c < 0;
        if (auto c = a.riege.klasse.compare(b.riege.klasse); c != 0)
            return c < 0;
        return a.teilnahme.id < b.teilnahme.id;
    });
    return std::move(*zeilen);
}

std::expected<void, std::string> ergebnisse_speichern(Zustand &zustand, const Anfrage &anfrage,
                                                      daten::Verbindung &verbindung,
                                                      const daten::Wertungsart &wertungsart, std::int64_t schueler_id,
                                                      const Paare &formular) {
    const bool wettbewerb = wertungsart.ist_wettbewerb;
    const auto &genauigkeit = wertungsart.sprint_messgenauigkeit;
    const auto jetzt = daten::erfassungszeit(zustand.kontext.jetzt());

    auto transaktion = daten::Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(datenfehler_text(transaktion.error()));
    // The rows as stored now, under the write lock: the decisions below see what another device saved up
    // to this moment, and a row is written only when this form changes it.
    auto zeilen = ergebnisseite_laden(verbindung, schueler_id);
    if (!zeilen)
        return std::unexpected(std::move(zeilen.error()));

    std::vector<std::string> notizen;
    std::vector<std::pair<daten::Teilnahme, bool>> zu_schreiben; // row, clear its points
    std::vector<std::int64_t> ids;
    int gezaehlt = 0;
    for (const auto &[teilnahme, riege, disziplin] : *zeilen) {
        ids.push_back(teilnahme.id);
        const auto id = std::to_string(teilnahme.id);
        daten::Teilnahme kopie = teilnahme;
        if (!wettbewerb)
            if (auto m = erster_wert(formular, "messmethode_" + id))
                if (auto methode = daten::messmethode_lesen(*m))
                    kopie.messmethode = *methode;
        auto regel_gespeichert =
            daten::disziplinregel_mit_genauigkeit(wettbewerb, disziplin, teilnahme.messmethode, genauigkeit);
        if (!regel_gespeichert)
            return std::unexpected(datenfehler_text(regel_gespeichert.error()));
        auto regel_neu = daten::disziplinregel_mit_genauigkeit(wettbewerb, disziplin, kopie.messmethode, genauigkeit);
        if (!regel_neu)
            return std::unexpected(datenfehler_text(regel_neu.error()));
        auto eingabe = erster_wert(formular, "leistung_" + id);
        // The shown text was built with the stored method's mask, so the stored value is compared in that
        // mask; a text typed for the method chosen in this submit counts as unchanged as well.
        auto vergleich = eingabe_vergleichen(eingabe, erster_wert(formular, "leistung_orig_" + id),
                                             daten::formatiere_leistung(teilnahme.leistung, *regel_gespeichert),
                                             daten::formatiere_leistung(teilnahme.leistung, *regel_neu));
        bool punkte_leeren = false;
        if (vergleich.geaendert) {
            if (vergleich.konflikt)
                notizen.push_back(fmt::format("{} (vorher {})", disziplin.name, *vergleich.konflikt));
            auto getrimmt = zuq::text::ohne_leerraum(*eingabe);
            if (getrimmt.empty()) {
                kopie.leistung = std::nullopt;
                kopie.punkte = std::nullopt;
                kopie.platzpunkte = std::nullopt;
                kopie.erfasst_am = std::nullopt;
                punkte_leeren = true;
                ++gezaehlt;
            } else {
                auto pruefregel = daten::disziplinregel_finden(wettbewerb, disziplin);
                if (!pruefregel)
                    return std::unexpected(datenfehler_text(pruefregel.error()));
                auto geprueft = daten::leistung_pruefen(getrimmt, **pruefregel);
                if (geprueft) {
                    kopie.leistung = *geprueft;
                    kopie.erfasst_am = jetzt;
                    ++gezaehlt;
                } else {
                    flash_mit_text(
                        *anfrage.sitzung, flash_kategorie::FEHLER,
                        fmt::format("Ungültiger Wert für {}: {}. {}", disziplin.name, getrimmt, geprueft.error()));
                }
            }
        }
        auto gerundet = daten::sprintwert_runden(kopie.leistung, wettbewerb, disziplin, kopie.messmethode, genauigkeit);
        if (!gerundet)
            return std::unexpected(datenfehler_text(gerundet.error()));
        kopie.leistung = *gerundet;
        if (kopie != teilnahme)
            zu_schreiben.emplace_back(std::move(kopie), punkte_leeren);
    }

    auto quelle = daten::verlaufsquelle_bilden(zustand.kontext, anfrage.ist_hauptrechner, anfrage.adresse);
    for (const auto &[kopie, punkte_leeren] : zu_schreiben) {
        if (auto r = daten::leistung_speichern(verbindung, kopie, quelle); !r)
            return std::unexpected(datenfehler_text(r.error()));
        if (punkte_leeren)
            if (auto r = verbindung.ausfuehren("UPDATE teilnahme SET punkte = NULL, platzpunkte = NULL WHERE id = ?1",
                                               {kopie.id});
                !r)
                return std::unexpected(datenfehler_text(r.error()));
    }
    // Points in the same transaction: the values and their points are stored together or not at all.
    if (auto r = daten::punkte_neu_berechnen(verbindung, wertungsart, ids); !r)
        return std::unexpected(datenfehler_text(r.error()));
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(datenfehler_text(r.error()));

    if (gezaehlt == 0)
        flash(*anfrage.sitzung, flash_kategorie::INFO, "Keine Änderungen.");
    else
        flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG,
                       fmt::format("{} Ergebnis(se) gespeichert.", gezaehlt));
    if (!notizen.empty()) {
        std::string liste;
        for (const auto &n : notizen)
            liste += (liste.empty() ? "" : "; ") + n;
        flash_mit_text(*anfrage.sitzung, flash_kategorie::INFO, fmt::format(fmt::runtime(KONFLIKT_HINWEIS), liste));
    }
    return {};
}

std::vector<Routenzeile> ergebnis_einzeln_routen() {
    return {
        {"GET", "/schueler/<int:schueler_id>/ergebnisse", "ergebnis_einzeln.schueler_ergebnisse",
         mit_sitzung(ergebnisse_zeigen)},
        {"POST", "/schueler/<int:schueler_id>/ergebnisse", "ergebnis_einzeln.schueler_ergebnisse",
         mit_sitzung(ergebnisse_posten)},
        {"POST", "/schueler/<int:schueler_id>/ergebnisse/autosave", "ergebnis_einzeln.schueler_ergebnisse_autosave",
         mit_sitzung(ergebnisse_autosave)},
    };
}

} // namespace zuq::server::seiten
