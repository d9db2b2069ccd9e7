// The rows of the self-test that need no event database: data folder, points, clock.
#include "server/seiten/selbsttest.hpp"

#include "daten/veranstaltung/datenordner.hpp"
#include "kern/punkte.hpp"

#include <fmt/format.h>

#include <utility>

namespace zuq::server {

// The text of the row is the error of the write and read test when it fails, and the path of the
// folder when it succeeds.
SelbsttestZeile selbsttest_datenordner(const std::filesystem::path &datenordner) {
    if (auto geprueft = daten::schreiblesetest(datenordner); !geprueft)
        return {SELBSTTEST_DATENORDNER, false, std::move(geprueft.error())};
    return {SELBSTTEST_DATENORDNER, true, datenordner.string()};
}

SelbsttestZeile selbsttest_punkte() {
    struct Beispiel {
        std::string_view name, strecke;
        kern::Kategorie kategorie;
        kern::Geschlecht geschlecht;
        double leistung;
        std::int64_t punkte;
    };
    // The expected points are compared exactly, so a change to the scoring rules that moves either
    // result turns this row red until the number here is changed too.
    static constexpr Beispiel beispiele[] = {
        {"Sprint", "50m", kern::Kategorie::sprint, kern::Geschlecht::W, 8.0, 366},
        {"Ausdauerlauf", "800m", kern::Kategorie::ausdauer, kern::Geschlecht::M, 200.0, 260},
    };
    for (const auto &b : beispiele) {
        kern::DisziplinMerkmale disziplin{b.name, b.strecke, b.kategorie, b.geschlecht};
        auto punkte = kern::punkte_berechnen(disziplin, b.leistung, false);
        // An empty result also differs from the expected number, so a calculation that yields
        // nothing fails the row, for example with "Sprint 50m: None Punkte statt 366." The first
        // mismatch ends the check.
        if (punkte != b.punkte)
            return {SELBSTTEST_PUNKTE, false,
                    fmt::format("{} {}: {} Punkte statt {}.", b.name, b.strecke,
                                punkte ? fmt::format("{}", *punkte) : std::string("None"), b.punkte)};
    }
    return {SELBSTTEST_PUNKTE, true, "Beispielrechnungen stimmen."};
}

SelbsttestZeile selbsttest_uhr(std::chrono::local_time<std::chrono::nanoseconds> jetzt) {
    using namespace std::chrono;
    // floor rounds towards the past, so the remainder taken below is a time of day from 0 up to 24
    // hours even for a clock set before 1970.
    auto tage = floor<days>(jetzt);
    year_month_day datum{tage};
    auto zeit = hh_mm_ss{floor<seconds>(jetzt - tage)};
    const int jahr = int(datum.year());
    const auto tag_text = fmt::format("{:02}.{:02}.{:04}", unsigned(datum.day()), unsigned(datum.month()), jahr);
    // Both limits are inclusive: 01.01.2024 passes, while 31.12.2023 fails and is shown with its
    // date but without the time.
    if (jahr >= 2024 && jahr <= 2100)
        return {SELBSTTEST_UHR, true,
                fmt::format("{} {:02}:{:02}", tag_text, zeit.hours().count(), zeit.minutes().count())};
    return {SELBSTTEST_UHR, false, fmt::format("Die Systemuhr zeigt {} - bitte Datum und Uhrzeit prüfen.", tag_text)};
}

} // namespace zuq::server
