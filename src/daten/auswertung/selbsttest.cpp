/*
 * Runs the self-test's checks and turns each outcome into a row with a name, a verdict and a
 * sentence. `selbsttest_pruefen` calls them one after another and stops at none, so a failed check
 * only marks its own row. The database and history checks each look up the active event and open
 * their own connection, sharing no result. The points and clock checks need neither files nor a
 * database.
 */
#include "daten/auswertung/selbsttest.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/datenordner.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "kern/punkte.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

namespace zuq::daten {

SelbsttestZeile selbsttest_datenordner(const std::filesystem::path &datenordner) {
    if (auto geprueft = schreiblesetest(datenordner); !geprueft)
        return {SELBSTTEST_DATENORDNER, false, std::move(geprueft.error())};
    return {SELBSTTEST_DATENORDNER, true, datenordner.string()};
}

// Goes from the general to the particular: find the event, check the file, open it, compare the
// schema version, count the pupils. The first failure ends the check and its message becomes the
// row's text. `kontext.prozess` is dereferenced, so it must be set.
SelbsttestZeile selbsttest_datenbank(const Datenkontext &kontext) {
    SelbsttestZeile zeile{SELBSTTEST_DATENBANK, false, {}};
    auto pfade = aktive_veranstaltungspfade(kontext);
    // The row starts with `ok` false, so a failing step only fills in the text; the comma
    // expression then yields the row as the return value. The later failure returns work the same
    // way.
    if (!pfade)
        return zeile.text = pfade.error().anzeige(), zeile;
    if (auto pruefung = pruefe_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel); !pruefung)
        return zeile.text = pruefung.error().anzeige(), zeile;
    auto verbindung = oeffne_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel);
    if (!verbindung)
        return zeile.text = verbindung.error().anzeige(), zeile;
    auto version = schema_version_lesen(*verbindung);
    if (!version)
        return zeile.text = version.error().anzeige(), zeile;
    // Any difference fails, a newer schema as well as an older one. The count below runs only on
    // the exact version this program expects.
    if (*version != SCHEMA_VERSION)
        return zeile.text = fmt::format("Schema-Version {} statt {}.", *version, SCHEMA_VERSION), zeile;
    auto anzahl = zaehle_schueler(*verbindung);
    if (!anzahl)
        return zeile.text = anzahl.error().anzeige(), zeile;
    zeile.ok = true;
    zeile.text = fmt::format("Schema-Version {}, {} Teilnehmer.", SCHEMA_VERSION, *anzahl);
    return zeile;
}

// Does not compare the schema version; that is reported in the database row. A readable history
// without entries passes with a count of 0.
SelbsttestZeile selbsttest_verlauf(const Datenkontext &kontext) {
    SelbsttestZeile zeile{SELBSTTEST_VERLAUF, false, {}};
    auto pfade = aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return zeile.text = pfade.error().anzeige(), zeile;
    auto verbindung = oeffne_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel);
    if (!verbindung)
        return zeile.text = verbindung.error().anzeige(), zeile;
    auto anzahl = zaehle_verlaufseintraege(*verbindung);
    if (!anzahl)
        return zeile.text = anzahl.error().anzeige(), zeile;
    zeile.ok = true;
    zeile.text = fmt::format("{} Einträge.", *anzahl);
    return zeile;
}

// Recomputes fixed examples and compares them with the points written beside them: 8.0 over 50m
// for W must give 366, 200.0 over 800m for M must give 260. The first mismatch ends the check, so
// the sentence names one example at most. A deliberate change to the points formula needs new
// numbers here.
SelbsttestZeile selbsttest_punkte() {
    struct Beispiel {
        std::string_view name, strecke;
        kern::Kategorie kategorie;
        kern::Geschlecht geschlecht;
        double leistung;
        std::int64_t punkte;
    };
    static constexpr Beispiel beispiele[] = {
        {"Sprint", "50m", kern::Kategorie::sprint, kern::Geschlecht::W, 8.0, 366},
        {"Ausdauerlauf", "800m", kern::Kategorie::ausdauer, kern::Geschlecht::M, 200.0, 260},
    };
    for (const auto &b : beispiele) {
        kern::DisziplinMerkmale disziplin{b.name, b.strecke, b.kategorie, b.geschlecht};
        auto punkte = kern::punkte_berechnen(disziplin, b.leistung, false);
        // An empty result is unequal to any number, so a calculation that gives no points fails
        // too and is shown as "None".
        if (punkte != b.punkte)
            return {SELBSTTEST_PUNKTE, false,
                    fmt::format("{} {}: {} Punkte statt {}.", b.name, b.strecke,
                                punkte ? fmt::format("{}", *punkte) : std::string("None"), b.punkte)};
    }
    return {SELBSTTEST_PUNKTE, true, "Beispielrechnungen stimmen."};
}

SelbsttestZeile selbsttest_uhr(std::chrono::local_time<std::chrono::nanoseconds> jetzt) {
    using namespace std::chrono;
    // Rounds down to midnight, also for times before 1970, so the remainder used for the time of
    // day is never negative. One second before the epoch becomes 31.12.1969 with 23:59:59 left
    // over.
    auto tage = floor<days>(jetzt);
    year_month_day datum{tage};
    auto zeit = hh_mm_ss{floor<seconds>(jetzt - tage)};
    const int jahr = int(datum.year());
    const auto tag_text = fmt::format("{:02}.{:02}.{:04}", unsigned(datum.day()), unsigned(datum.month()), jahr);
    // Both limits belong to the accepted range: 2024 and 2100 pass, 2023 and 2101 fail. Only the
    // year is judged; a wrong day or hour within the range still passes.
    if (jahr >= 2024 && jahr <= 2100)
        return {SELBSTTEST_UHR, true,
                fmt::format("{} {:02}:{:02}", tag_text, zeit.hours().count(), zeit.minutes().count())};
    return {SELBSTTEST_UHR, false, fmt::format("Die Systemuhr zeigt {} - bitte Datum und Uhrzeit prüfen.", tag_text)};
}

Selbsttestbefund selbsttest_pruefen(const Datenkontext &kontext) {
    Selbsttestbefund befund;
    befund.zeilen.reserve(5);
    befund.zeilen.push_back(selbsttest_datenordner(kontext.datenordner));
    befund.zeilen.push_back(selbsttest_datenbank(kontext));
    befund.zeilen.push_back(selbsttest_verlauf(kontext));
    befund.zeilen.push_back(selbsttest_punkte());
    befund.zeilen.push_back(selbsttest_uhr(kontext.jetzt ? kontext.jetzt() : systemzeit_lokal()));
    // The event active now, looked up anew like each row above reads it.
    auto pfade = aktive_veranstaltungspfade(kontext);
    // The layout is wrapped explicitly so that both branches of the conditional share one type.
    befund.urkunden_layout = pfade ? Ergebnis<kern::UrkundenLayout>(urkunden_layout_lesen(pfade->urkunden_layout_json))
                                   : std::unexpected(std::move(pfade.error()));
    return befund;
}

} // namespace zuq::daten
