/*
 * Turns veranstaltung.json into eight setting texts and back, counts an event's database rows and
 * derives its competition year. The overloads without an id ask aktive_veranstaltung_id first and
 * pass on its failure, while those given an id or paths work on that event. Reading and saving
 * both walk SCHLUESSEL, so that list decides which members take part. A missing or broken file
 * counts as an empty object whose gaps are filled with defaults. A database that cannot be opened
 * or queried gives zero counts instead of an error.
 */
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "kern/modell.hpp"
#include "kern/suchmuster.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace zuq::daten {

namespace fs = std::filesystem;

namespace {

// Each name needs its own branch in feld, except the last one, which feld reaches by falling
// through.
constexpr std::array<const char *, 8> SCHLUESSEL = {"veranstaltungsname", "veranstalter",          "datum",
                                                    "veranstaltungstyp",  "wertungssystem",        "vergleichsgruppe",
                                                    "wettkampfjahr",      "sprint_messgenauigkeit"};

// Gives an empty object when the file cannot be read or holds another JSON type, so callers can
// look up keys without checking.
Json lies_objekt(const Datenkontext &kontext, const fs::path &pfad) {
    auto wert = json_datei_lesen(*kontext.prozess, pfad);
    return (wert && wert->is_object()) ? std::move(*wert) : Json::object();
}

// The stored text of a choice the file does not name.
std::string standardtext(std::string_view name) {
    if (name == "wertungssystem")
        return std::string(kern::als_text(STANDARD_WERTUNGSSYSTEM));
    if (name == "vergleichsgruppe")
        return std::string(kern::als_text(STANDARD_VERGLEICHSGRUPPE));
    if (name == "sprint_messgenauigkeit")
        return std::string(als_text(STANDARD_SPRINTGENAUIGKEIT));
    // The remaining five names have no fixed default; reading takes four of them from the context
    // and leaves the year empty.
    return "";
}

// Returns a pointer into k, valid only as long as k lives. An unknown name is not reported: it
// yields sprint_messgenauigkeit, so a key added to SCHLUESSEL without a branch here would
// overwrite the precision.
std::string *feld(VeranstaltungsKonfiguration &k, std::string_view name) {
    if (name == "veranstaltungsname")
        return &k.veranstaltungsname;
    if (name == "veranstalter")
        return &k.veranstalter;
    if (name == "datum")
        return &k.datum;
    if (name == "veranstaltungstyp")
        return &k.veranstaltungstyp;
    if (name == "wertungssystem")
        return &k.wertungssystem;
    if (name == "vergleichsgruppe")
        return &k.vergleichsgruppe;
    if (name == "wettkampfjahr")
        return &k.wettkampfjahr;
    return &k.sprint_messgenauigkeit;
}

} // namespace

std::expected<VeranstaltungsKonfiguration, DatenFehler> veranstaltungskonfiguration_lesen(const Datenkontext &kontext) {
    auto id = aktive_veranstaltung_id(kontext);
    if (!id)
        return std::unexpected(id.error());
    return veranstaltungskonfiguration_lesen(kontext, *id);
}

std::expected<VeranstaltungsKonfiguration, DatenFehler> veranstaltungskonfiguration_lesen(const Datenkontext &kontext,
                                                                                          std::string_view id) {
    auto pfade = veranstaltungspfade(kontext, id);
    if (!pfade)
        return std::unexpected(pfade.error());
    return veranstaltungskonfiguration_lesen(kontext, *pfade);
}

VeranstaltungsKonfiguration veranstaltungskonfiguration_lesen(const Datenkontext &kontext,
                                                              const VeranstaltungsPfade &pfade) {
    Json objekt = lies_objekt(kontext, pfade.veranstaltung_json);
    const auto &w = kontext.standardwerte;
    // The initialisers are positional and must follow the field order of the struct.
    VeranstaltungsKonfiguration standard{w.veranstaltungsname,
                                         w.veranstalter,
                                         w.datum,
                                         w.veranstaltungstyp,
                                         standardtext("wertungssystem"),
                                         standardtext("vergleichsgruppe"),
                                         "",
                                         standardtext("sprint_messgenauigkeit")};
    VeranstaltungsKonfiguration k;
    for (const char *name : SCHLUESSEL) {
        // The default applies only when the key is absent; a stored "" stays empty. A year stored
        // as the number 2025 becomes the text "2025".
        auto it = objekt.find(name);
        *feld(k, name) = trimme_leerraum(it != objekt.end() ? json_als_text(*it) : *feld(standard, name));
    }
    // The pages show the precision as stored; only a known one is kept.
    if (!sprintgenauigkeit_aus_text(k.sprint_messgenauigkeit))
        k.sprint_messgenauigkeit = standardtext("sprint_messgenauigkeit");
    return k;
}

std::expected<void, DatenFehler> speichere_veranstaltungskonfiguration(const Datenkontext &kontext,
                                                                       const Aenderungen &aenderungen) {
    auto id = aktive_veranstaltung_id(kontext);
    if (!id)
        return std::unexpected(id.error());
    return speichere_veranstaltungskonfiguration(kontext, *id, aenderungen);
}

std::expected<void, DatenFehler> speichere_veranstaltungskonfiguration(const Datenkontext &kontext, std::string_view id,
                                                                       const Aenderungen &aenderungen) {
    auto ordner = veranstaltungsordner(kontext, id);
    if (!ordner)
        return std::unexpected(ordner.error());
    std::error_code ec;
    // veranstaltungsordner does not check that the event folder exists, so this does.
    // symlink_status also turns away a link to a folder, which keeps the write out of the link's
    // target.
    if (fs::symlink_status(*ordner, ec).type() != fs::file_type::directory)
        return std::unexpected(datenfehler_meldung("Keine aktive Veranstaltung ausgewählt."));
    fs::path datei = *ordner / "veranstaltung.json";
    Json alt = lies_objekt(kontext, datei);

    // Built from the eight keys alone, so other members of the old file are not carried over.
    Json neu = Json::object();
    for (const char *name : SCHLUESSEL) {
        // The first pair with this name counts; later duplicates are ignored.
        auto geaendert =
            std::find_if(aenderungen.begin(), aenderungen.end(), [&](const auto &paar) { return paar.first == name; });
        if (geaendert != aenderungen.end()) {
            neu[name] = geaendert->second;
        } else if (auto it = alt.find(name); it != alt.end()) {
            // Copied as JSON, so an untouched number stays a number.
            neu[name] = *it;
        } else {
            // Unlike the read, this does not use the context's defaults: a missing veranstalter is
            // written as "", and later reads then find the key and return the empty text.
            neu[name] = standardtext(name);
        }
    }
    return schreibe_json_datei(datei, neu);
}

Json konfiguration_als_json(const VeranstaltungsKonfiguration &k) {
    Json objekt = Json::object();
    // feld needs a non-const object to point into, hence the copy.
    auto kopie = k;
    for (const char *name : SCHLUESSEL)
        objekt[name] = *feld(kopie, name);
    return objekt;
}

std::expected<Veranstaltungsstatistik, DatenFehler> zaehle_veranstaltungsdaten(const Datenkontext &kontext,
                                                                               std::string_view veranstaltung_id) {
    auto ordner = veranstaltungsordner(kontext, veranstaltung_id);
    if (!ordner)
        return std::unexpected(ordner.error());
    fs::path datei = *ordner / "zuq.db";
    std::error_code ec;
    // Checked before opening, because the first open creates the database and mere counting should
    // not do that.
    if (!fs::exists(datei, ec))
        return Veranstaltungsstatistik{};
    // Any problem with the database itself is no error here: the pages then show
    // zeros.
    auto verbindung = oeffne_datenbank(*kontext.prozess, datei, kontext.schluessel);
    if (!verbindung)
        return Veranstaltungsstatistik{};
    Veranstaltungsstatistik statistik;
    const std::pair<const char *, std::int64_t *> abfragen[] = {
        {"SELECT COUNT(*) FROM schueler", &statistik.anzahl_schueler},
        {"SELECT COUNT(*) FROM riege", &statistik.anzahl_riegen},
        {"SELECT COUNT(*) FROM teilnahme", &statistik.anzahl_teilnahmen},
        {"SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL", &statistik.anzahl_erfasste_teilnahmen},
    };
    for (const auto &[sql, ziel] : abfragen) {
        auto anzahl = verbindung->ganzzahl_abfrage(sql);
        // Returns a fresh value so that no half-filled counts appear: if 120 pupils were counted
        // and the query on riege then fails, all four are zero.
        if (!anzahl)
            return Veranstaltungsstatistik{};
        *ziel = *anzahl;
    }
    return statistik;
}

std::expected<std::int64_t, DatenFehler> bestimme_wettkampfjahr(const Datenkontext &kontext) {
    auto k = veranstaltungskonfiguration_lesen(kontext);
    if (!k)
        return std::unexpected(k.error());
    return bestimme_wettkampfjahr(kontext, *k);
}

// Tries the year text first, then the date in ISO or German form, then the clock. A year text that
// is no integer is passed over, so "abc" with the date "14.06.2025" gives 2025.
std::int64_t bestimme_wettkampfjahr(const Datenkontext &kontext, const VeranstaltungsKonfiguration &konfiguration) {
    static const kern::Suchmuster iso_jahr(R"(^(\d{4})-\d{2}-\d{2}$)", kern::Suchmuster::Dollar::nur_am_ende);
    static const kern::Suchmuster deutsches_jahr(R"(^\d{2}\.\d{2}\.(\d{4})$)", kern::Suchmuster::Dollar::nur_am_ende);
    const auto *k = &konfiguration;
    if (!k->wettkampfjahr.empty()) {
        if (auto jahr = lies_ganzzahl_wie_int(k->wettkampfjahr))
            return *jahr;
    }
    for (const kern::Suchmuster *muster : {&iso_jahr, &deutsches_jahr}) {
        if (auto g = muster->gruppen(k->datum)) {
            // Only ASCII digits parse here; digits of other scripts give 0.
            std::int64_t jahr = 0;
            for (char c : (*g)[0]) {
                if (c < '0' || c > '9')
                    return 0;
                // Builds the number digit by digit: "2025" runs through 2, 20, 202 and 2025. Four
                // digits cannot overflow.
                jahr = jahr * 10 + (c - '0');
            }
            return jahr;
        }
    }
    return static_cast<int>(datum_von(kontext.jetzt()).year());
}

std::uint64_t zufallsstartwert() {
    unsigned char bytes[8];
    // A failed or short read leaves bytes incomplete, so only a full eight bytes are used;
    // otherwise the clock below supplies the value.
    if (getrandom(bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes)) {
        std::uint64_t wert = 0;
        // Runs from the last byte to the first, which puts bytes[0] lowest whatever the machine's
        // byte order: 01 followed by seven zero bytes gives 1.
        for (int i = 7; i >= 0; --i)
            wert = (wert << 8) | bytes[i];
        return wert;
    }
    auto seit_1970 = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which is replaced by a constant instead of
    // being cast to unsigned.
    if (seit_1970.count() < 0)
        return 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(seit_1970).count());
}

} // namespace zuq::daten
