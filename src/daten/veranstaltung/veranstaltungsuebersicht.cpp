/*
 * Works out dates for the deletion hint and moves the active mark on after a deletion. For the
 * hint, zeige_loeschhinweis settles on one reference date, taking datum_aus_erstellt_am as the
 * fallback, and compares today with the result of plus_monate. For a deletion,
 * loesche_veranstaltung_mit_nachfolger notes the active id, deletes, and then lets
 * brauchbarer_nachfolger pick from the list that is left.
 */
#include "daten/veranstaltung/veranstaltungsuebersicht.hpp"

#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "kern/suchmuster.hpp"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace zuq::daten {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Expects a short run of digits, as the groups of the pattern below deliver; the result of
// from_chars is not looked at, and an empty text gives 0.
int als_zahl(const std::string &ziffern) {
    int wert = 0;
    std::from_chars(ziffern.data(), ziffern.data() + ziffern.size(), wert);
    return wert;
}

// Only a definite "not found" counts as no database. A dangling link or a path that cannot be
// examined counts as present, so it still has to pass datenbank_gueltig.
bool nachfolger_hat_datenbank(const fs::path &pfad) {
    std::error_code ec;
    return fs::symlink_status(pfad, ec).type() != fs::file_type::not_found;
}

// The first entry of the list that could serve as the active event without an error on the next page.
std::optional<std::string> brauchbarer_nachfolger(const Datenkontext &kontext, const Veranstaltungsliste &liste) {
    std::optional<std::string> erster;
    for (const auto &eintrag : liste) {
        if (!eintrag.is_object() || !eintrag.contains("id") || !eintrag["id"].is_string())
            continue;
        auto id = eintrag["id"].get<std::string>();
        // Kept before the paths and the database are looked at, so it is the fallback even if both
        // fail. With A not opening, B without a database and C valid, B is returned; if B and C
        // failed too, it would be A.
        if (!erster)
            erster = id;
        auto pfade = veranstaltungspfade(kontext, id);
        if (!pfade)
            continue;
        // datenbank_gueltig never creates a file, so a look at a foreign event leaves no trace.
        if (!nachfolger_hat_datenbank(pfade->datenbank) ||
            datenbank_gueltig(*kontext.prozess, pfade->datenbank, kontext.schluessel))
            return id;
    }
    return erster;
}

} // namespace

// The sum is made on year and month alone, which carries over the year end, and the day is fitted
// in afterwards: 30.11.2024 plus 3 months gives 2025-02, whose last day 28 replaces the 30.
year_month_day plus_monate(year_month_day datum, int monate) {
    year_month ziel = year_month{datum.year(), datum.month()} + months{monate};
    auto letzter = year_month_day_last{ziel.year(), month_day_last{ziel.month()}}.day();
    return year_month_day{ziel.year(), ziel.month(), datum.day() > letzter ? letzter : datum.day()};
}

std::optional<year_month_day> datum_aus_erstellt_am(std::string_view erstellt_am) {
    static const kern::Suchmuster muster(R"(^([0-9]{4})-([0-9]{2})-([0-9]{2}))"
                                         R"((?:T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.[0-9]+)?)"
                                         R"(| ([0-9]{2}):([0-9]{2}):([0-9]{2}))?$)",
                                         kern::Suchmuster::Dollar::nur_am_ende);
    auto g = muster.gruppen(erstellt_am);
    if (!g)
        return std::nullopt;
    year_month_day datum{year{als_zahl((*g)[0])}, month{static_cast<unsigned>(als_zahl((*g)[1]))},
                         day{static_cast<unsigned>(als_zahl((*g)[2]))}};
    if (!datum.ok())
        return std::nullopt;
    // Groups 3 to 5 hold the time after a "T", groups 6 to 8 the time after a space. "2024-03-15
    // 08:30:00" fills only the second set, and a plain date fills neither and skips both rounds.
    // Second 60 is let through as a leap second.
    for (std::size_t erste : {3u, 6u}) {
        if (g->size() <= erste + 2 || (*g)[erste].empty())
            continue;
        if (als_zahl((*g)[erste]) > 23 || als_zahl((*g)[erste + 1]) > 59 || als_zahl((*g)[erste + 2]) > 60)
            return std::nullopt;
    }
    return datum;
}

bool zeige_loeschhinweis(std::int64_t anzahl_schueler, std::string_view datum,
                         const std::optional<std::string> &erstellt_am, year_month_day heute) {
    if (anzahl_schueler < 1)
        return false;
    auto bezug = lies_datum(datum);
    if (!bezug && erstellt_am)
        bezug = datum_aus_erstellt_am(*erstellt_am);
    if (!bezug)
        return false;
    // The day itself counts: an event of 15.03.2024 gets the hint from 15.03.2025 on.
    return sys_days{heute} >= sys_days{plus_monate(*bezug, LOESCHHINWEIS_MONATE)};
}

Json veranstaltungsstatistik_json(const Veranstaltungsstatistik &statistik) {
    Json stats = Json::object();
    stats["anzahl_schueler"] = statistik.anzahl_schueler;
    stats["anzahl_riegen"] = statistik.anzahl_riegen;
    stats["anzahl_teilnahmen"] = statistik.anzahl_teilnahmen;
    stats["anzahl_erfasste_teilnahmen"] = statistik.anzahl_erfasste_teilnahmen;
    return stats;
}

std::expected<std::optional<std::string>, DatenFehler> loesche_veranstaltung_mit_nachfolger(const Datenkontext &kontext,
                                                                                            std::string_view id) {
    // Must be read before the deletion, which itself changes the active event; afterwards it could
    // no longer be told whether `id` was the active one.
    auto aktiv = aktive_veranstaltung_id(kontext);
    if (!aktiv)
        return std::unexpected(aktiv.error());
    bool war_aktiv = *aktiv == id;
    if (auto ok = loesche_veranstaltung(kontext, id); !ok)
        return std::unexpected(std::move(ok.error()));
    if (!war_aktiv)
        return std::nullopt;
    // loesche_veranstaltung has made some event active already (or created the default one); the
    // choice is corrected only when the list offers a better one.
    auto liste = veranstaltungsliste_lesen(kontext);
    // From here on the event is already deleted, so an error reports only that its successor could
    // not be settled.
    if (!liste)
        return std::unexpected(liste.error());
    if (auto nachfolger = brauchbarer_nachfolger(kontext, *liste))
        if (auto ok = setze_aktive_veranstaltung(kontext, *nachfolger); !ok)
            return std::unexpected(std::move(ok.error()));
    // Read back instead of returning the pick, because a list without a usable id leaves the
    // choice made by loesche_veranstaltung in place.
    auto neu = aktive_veranstaltung_id(kontext);
    if (!neu)
        return std::unexpected(neu.error());
    return std::optional<std::string>(std::move(*neu));
}

} // namespace zuq::daten
