/*
 * Checks how stored setting texts turn into typed values: scoring system, comparison group, sprint
 * precision and competition year. The texts are set directly in a VeranstaltungsKonfiguration, so
 * no event is created; einstellungen_lesen gets them together with a context whose clock is fixed.
 * Unknown texts are not errors but lead to a default, and the form given to the pages must show
 * the same reading as the typed one.
 */
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "hilfen/prozess.hpp"

#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

// The fixed day supplies the year 2026 when neither the competition year nor the date yields one;
// with the real clock the expected year would change.
Datenkontext uhr_kontext() {
    return zuq::test::kontext_anlegen("", "", [] { return lokale_zeit(2026, 3, 14); });
}

// Matching is exact for the all-lower and the all-upper form and not case-blind in general:
// "Wettbewerb" and " wettbewerb" with its blank both fall back to wettkampf.
TEST(Wertungssystem, EineLesartFuerJedenGespeichertenText) {
    struct Fall {
        std::string gespeichert;
        kern::Wertungssystem erwartet;
    };
    const Fall faelle[] = {
        {"wettbewerb", kern::Wertungssystem::wettbewerb}, {"WETTBEWERB", kern::Wertungssystem::wettbewerb},
        {"Wettbewerb", kern::Wertungssystem::wettkampf},  {"wettkampf", kern::Wertungssystem::wettkampf},
        {"WETTKAMPF", kern::Wertungssystem::wettkampf},   {"", kern::Wertungssystem::wettkampf},
        {" wettbewerb", kern::Wertungssystem::wettkampf},
    };
    for (const Fall &f : faelle) {
        EXPECT_EQ(lies_wertungssystem(f.gespeichert), f.erwartet) << f.gespeichert;
        VeranstaltungsKonfiguration k;
        k.wertungssystem = f.gespeichert;
        // The same text goes through the full settings too, so the two ways cannot drift apart.
        EXPECT_EQ(einstellungen_lesen(uhr_kontext(), k).wertungssystem, f.erwartet) << f.gespeichert;
    }
}

TEST(Veranstaltungseinstellungen, VergleichsgruppeGenauigkeitUndJahrAusDenGespeichertenTexten) {
    struct Fall {
        std::string vergleichsgruppe, genauigkeit, wettkampfjahr, datum;
        kern::Vergleichsgruppe gruppe;
        Sprintgenauigkeit sprint;
        std::int64_t jahr;
    };
    // The year is sought in three steps. A readable stored year wins (2025); otherwise the date
    // supplies it, as "18.06.2024" or "2023-05-01", even when the stored year is an unreadable
    // "x"; with both empty the clock gives 2026. The mixed-case "Jahrgang" and "Hundertstel" fall
    // back to klasse and zehntel.
    const Fall faelle[] = {
        {"jahrgang", "hundertstel", "2025", "", kern::Vergleichsgruppe::jahrgang, Sprintgenauigkeit::hundertstel, 2025},
        {"JAHRGANG", "zehntel", "", "18.06.2024", kern::Vergleichsgruppe::jahrgang, Sprintgenauigkeit::zehntel, 2024},
        {"Jahrgang", "Hundertstel", "", "", kern::Vergleichsgruppe::klasse, Sprintgenauigkeit::zehntel, 2026},
        {"", "", "x", "2023-05-01", kern::Vergleichsgruppe::klasse, Sprintgenauigkeit::zehntel, 2023},
    };
    for (const Fall &f : faelle) {
        VeranstaltungsKonfiguration k;
        k.vergleichsgruppe = f.vergleichsgruppe;
        k.sprint_messgenauigkeit = f.genauigkeit;
        k.wettkampfjahr = f.wettkampfjahr;
        k.datum = f.datum;
        k.veranstalter = "Quarzrat";
        const auto e = einstellungen_lesen(uhr_kontext(), k);
        EXPECT_EQ(e.vergleichsgruppe, f.gruppe) << f.vergleichsgruppe;
        EXPECT_EQ(e.nach_jahrgang(), f.gruppe == kern::Vergleichsgruppe::jahrgang) << f.vergleichsgruppe;
        EXPECT_EQ(e.sprint_messgenauigkeit, f.sprint) << f.genauigkeit;
        EXPECT_EQ(e.wettkampfjahr, f.jahr) << f.wettkampfjahr << f.datum;
        EXPECT_EQ(e.veranstalter, "Quarzrat");
        // The date is passed on as stored, although the year may have been taken from it.
        EXPECT_EQ(e.datum, f.datum);
    }
    EXPECT_EQ(als_text(Sprintgenauigkeit::hundertstel), "hundertstel");
    EXPECT_EQ(als_text(Sprintgenauigkeit::zehntel), "zehntel");
}

TEST(Wertungssystem, SeitenSehenDieLesartUndSonstAllesWieGespeichert) {
    VeranstaltungsKonfiguration k;
    k.veranstaltungsname = "Quarzfest";
    k.wertungssystem = "WETTBEWERB";
    // The expectation starts from the plain stored form and changes one member, so a difference in
    // another member fails the test.
    Json erwartet = konfiguration_als_json(k);
    erwartet["wertungssystem"] = "wettbewerb";
    EXPECT_EQ(konfiguration_fuer_seiten(k), erwartet);
    // Pages get the default spelled out and not the empty text.
    k.wertungssystem = "";
    EXPECT_EQ(konfiguration_fuer_seiten(k)["wertungssystem"], "wettkampf");
}

} // namespace
} // namespace zuq::daten::test
