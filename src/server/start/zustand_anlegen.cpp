#include "server/start/zustand_anlegen.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/betrieb/konsole.hpp"
#include "daten/sicherung/migration.hpp"
#include "daten/sicherung/sicherung.hpp"
#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/netzwerk.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "server/darstellung/vorlagen_umgebung.hpp"
#include "server/seiten/selbsttest.hpp"
#include "server/start/startpruefung.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace zuq::server {

namespace {

using Uhr = std::chrono::steady_clock;

bool existiert(const std::filesystem::path &pfad) {
    std::error_code fehler;
    return std::filesystem::exists(pfad, fehler);
}

// A database file that is there must open with the key and hold nothing foreign; one without our tables,
// or with some of them and no rows (a first start that was cut off), is completed by the upgrade.
daten::Ergebnis<void> pruefen_beim_start(const daten::Datenkontext &kontext, const std::filesystem::path &datenbank) {
    if (!existiert(datenbank))
        return {};
    auto stand = daten::ordne_datenbank_ein(*kontext.prozess, datenbank, kontext.schluessel);
    if (!stand)
        return std::unexpected(std::move(stand.error()));
    return {};
}

// Check (when the file exists) and open with upgrade; the first failure is the result. A failed check
// means no upgrade is tried.
daten::Ergebnis<void> oeffnen_mit_pruefung(const daten::Datenkontext &kontext, const std::string &id) {
    auto pfade = daten::veranstaltungspfade(kontext, id);
    if (!pfade)
        return std::unexpected(std::move(pfade.error()));
    if (auto pruefung = pruefen_beim_start(kontext, pfade->datenbank); !pruefung)
        return pruefung;
    return veranstaltung_migrieren(kontext, id);
}

// Only a file that does not open with the key points at the key; every other failure says what it is.
bool schluessel_vermutet(const daten::DatenFehler &fehler) {
    return fehler.art == daten::DatenFehler::Art::FalscherSchluessel ||
           fehler.art == daten::DatenFehler::Art::Schluessel;
}

daten::Ergebnis<void> aktive_oeffnen(const daten::Datenkontext &kontext) {
    auto id = daten::aktive_veranstaltung_id(kontext);
    if (!id)
        return std::unexpected(std::move(id.error()));
    return oeffnen_mit_pruefung(kontext, *id);
}

// The one other event that is tried: the newest listed one, not the failed one, whose database is missing
// or passes the check.
std::optional<std::string> ersatz_finden(const daten::Datenkontext &kontext,
                                         const std::optional<std::string> &gescheitert) {
    auto liste = daten::veranstaltungsliste_lesen(kontext);
    if (!liste)
        return std::nullopt;
    daten::sortiere_veranstaltungen(*liste);
    for (const auto &eintrag : *liste) {
        if (!eintrag.is_object())
            continue;
        auto it = eintrag.find("id");
        if (it == eintrag.end() || !it->is_string())
            continue;
        const auto &id = it->get_ref<const std::string &>();
        if (gescheitert && id == *gescheitert)
            continue;
        auto pfade = daten::veranstaltungspfade(kontext, id);
        if (!pfade)
            continue;
        if (!pruefen_beim_start(kontext, pfade->datenbank))
            continue;
        return id;
    }
    return std::nullopt;
}

struct Oeffnung {
    std::optional<std::string> startmeldung;
    bool datenbank_problem = false;
    bool schluessel_vermutet = true; // false: the key notice would point the wrong way
};

Oeffnung veranstaltung_beim_start_oeffnen(const daten::Datenkontext &kontext) {
    auto e1 = aktive_oeffnen(kontext);
    if (e1)
        return {};
    const std::string e1_text = e1.error().anzeige();
    const bool e1_schluessel = schluessel_vermutet(e1.error());

    std::optional<std::string> gescheitert;
    if (auto id = daten::aktive_veranstaltung_id(kontext))
        gescheitert = std::move(*id);
    auto ersatz = ersatz_finden(kontext, gescheitert);
    if (!ersatz)
        return {e1_schluessel
                    ? fmt::format("Die aktive Veranstaltung konnte nicht geöffnet werden ({}) - vermutlich mit einem "
                                  "anderen Datenbank-Schlüssel verschlüsselt, und es gibt keine andere Veranstaltung, "
                                  "zu der automatisch gewechselt werden könnte.",
                                  e1_text)
                    : fmt::format("Die aktive Veranstaltung konnte nicht geöffnet werden ({}), und es gibt keine "
                                  "andere Veranstaltung, zu der automatisch gewechselt werden könnte.",
                                  e1_text),
                true, e1_schluessel};
    auto gewechselt = daten::setze_aktive_veranstaltung(kontext, *ersatz);
    if (gewechselt)
        gewechselt = veranstaltung_migrieren(kontext, *ersatz);
    if (!gewechselt) {
        const bool e2_schluessel = schluessel_vermutet(gewechselt.error());
        return {fmt::format("Keine der vorhandenen Veranstaltungen konnte geöffnet werden ({}).{}",
                            gewechselt.error().anzeige(),
                            e2_schluessel ? " Vermutlich passt der aktuelle Datenbank-Schlüssel zu keiner der "
                                            "Veranstaltungen."
                                          : ""),
                true, e2_schluessel};
    }
    return {e1_schluessel
                ? fmt::format("Die zuletzt aktive Veranstaltung konnte nicht geöffnet werden ({}) - vermutlich mit "
                              "einem anderen Datenbank-Schlüssel verschlüsselt. ZUQ-Tool wurde deshalb automatisch zu "
                              "einer anderen Veranstaltung gewechselt.",
                              e1_text)
                : fmt::format("Die zuletzt aktive Veranstaltung konnte nicht geöffnet werden ({}). ZUQ-Tool wurde "
                              "deshalb automatisch zu einer anderen Veranstaltung gewechselt.",
                              e1_text),
            false, e1_schluessel};
}

std::optional<std::string> selbsttest_meldung(const std::vector<SelbsttestZeile> &zeilen) {
    std::string probleme;
    for (const auto &zeile : zeilen) {
        if (zeile.ok)
            continue;
        if (!probleme.empty())
            probleme += ' ';
        probleme += fmt::format("{}: {}", zeile.name, zeile.text);
    }
    if (probleme.empty())
        return std::nullopt;
    return fmt::format("Der Selbsttest beim Start hat Probleme gefunden - {} Unter „Selbsttest“ im Menü lässt er sich "
                       "wiederholen.",
                       probleme);
}

} // namespace

std::shared_ptr<Zustand> zustand_anlegen(const daten::Datenkontext &kontext, const Schluesselstand &schluesselstand,
                                         std::optional<std::string> vorab_meldung) {
    auto zustand = std::make_shared<Zustand>();
    zustand->kontext = kontext;
    const auto t0 = Uhr::now();
    // Before the first look at the event list: an event that a kill cut off half-made is never listed.
    daten::abgebrochene_anlagen_aufraeumen(kontext);

    // With the key file missing beside existing databases the key in force is a throw-away one: a database
    // created or upgraded under it could not be opened by any later start, so no event is opened at all and
    // the database-problem page explains the missing key file.
    auto oeffnung = schluesselstand.fehlende_schluesseldatei
                        ? Oeffnung{fmt::format("Die Schlüsseldatei fehlt oder ist leer ({}). ZUQ-Tool öffnet deshalb "
                                               "keine Veranstaltung und legt keine neue Datenbank an.",
                                               schluesselstand.fehlende_schluesseldatei->string()),
                                   true}
                        : veranstaltung_beim_start_oeffnen(kontext);
    const auto d1 = millisekunden(t0, Uhr::now());

    if (!oeffnung.startmeldung && !oeffnung.datenbank_problem) {
        zustand->selbsttest_beim_start = selbsttest_ausfuehren(kontext, false);
        oeffnung.startmeldung = selbsttest_meldung(zustand->selbsttest_beim_start);
    }
    const auto d2 = millisekunden(t0, Uhr::now());
    if (vorab_meldung)
        oeffnung.startmeldung =
            oeffnung.startmeldung ? fmt::format("{} {}", *vorab_meldung, *oeffnung.startmeldung) : *vorab_meldung;

    zustand->netzwerkzugriff_erlaubt.store(daten::netzwerkzugriff_lesen(kontext.datenordner));
    zustand->cloud_sync_hinweis = pruefe_cloud_ordner(kontext.datenordner);
    const auto d3 = millisekunden(t0, Uhr::now());

    zustand->anwendungsprotokoll = daten::lege_protokoll_an(kontext.datenordner);
    daten::protokolliere(zustand->anwendungsprotokoll, "INFO", "zuq_tool", startzeile());
    daten::protokolliere(zustand->anwendungsprotokoll, "INFO", "zuq_tool", startdauer_zeile(d1, d2, d3));

    if (oeffnung.startmeldung) {
        daten::BerichtKontext bericht_kontext;
        if (auto id = daten::aktive_veranstaltung_id(kontext))
            bericht_kontext.aktive_veranstaltung = std::move(*id);
        auto bericht = daten::bericht_erstellen(daten::bericht_kennung(), daten::Berichtsart::Programmstart,
                                                bericht_kontext, *oeffnung.startmeldung, kontext.datenordner);
        daten::fehlerbericht_anhaengen(kontext.datenordner, bericht);
    }

    zustand->veranstaltung_fuer_berichte = [&kontext = zustand->kontext]() -> std::optional<std::string> {
        // A state without a data folder (tests of single layers) has no events to name.
        if (kontext.datenordner.empty() || !kontext.jetzt)
            return std::nullopt;
        auto id = daten::aktive_veranstaltung_id(kontext);
        return id ? std::optional<std::string>(std::move(*id)) : std::nullopt;
    };
    zustand->netzwerk_ip.setzen(daten::netzwerk_ip_ermitteln());
    zustand->startzeit = Uhr::now();
    zustand->update_abruf = daten::updatepruefung;
    zustand->umgebung = server::umgebung();
    // A database that is broken in some other way is not explained by the key.
    if (!oeffnung.datenbank_problem || oeffnung.schluessel_vermutet || schluesselstand.fehlende_schluesseldatei)
        zustand->schluessel_hinweis = schluessel_hinweis(schluesselstand);

    startmeldung_setzen(*zustand, std::move(oeffnung.startmeldung));
    zustand->datenbank_problem = oeffnung.datenbank_problem;
    return zustand;
}

} // namespace zuq::server
