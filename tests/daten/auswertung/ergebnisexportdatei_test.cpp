// The result export as one operation on a real data folder: both files of the active event from its evaluation, and
// a table that cannot be read as the data error the page puts its sentence before.
#include "daten/auswertung/ergebnisexportdatei.hpp"

#include "daten/auswertung/veranstaltungsauswertung.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

struct Ergebnisexportdatei : ::testing::Test {
    Kontext k;

    void SetUp() override {
        auto zugang = veranstaltung_zugreifen(k.kontext);
        ASSERT_TRUE(zugang) << fehlertext(zugang);
        auto &v = zugang->verbindung;
        ASSERT_TRUE(aktualisiere_schema(v, nullptr));
        auto d = zuq::test::disziplin_einfuegen(v, {});
        ASSERT_TRUE(d) << fehlertext(d);
        auto r = zuq::test::riege_einfuegen(v, {.disziplin_id = *d, .nummer = 1});
        auto s = zuq::test::schueler_einfuegen(v, {.vorname = "Ada", .nachname = "Berg", .nummer = 1});
        ASSERT_TRUE(r && s);
        ASSERT_TRUE(zuq::test::teilnahme_einfuegen(v, {.schueler_id = *s, .riege_id = *r, .leistung = 8.4}));
    }
};

TEST_F(Ergebnisexportdatei, BeideDateienAusDerAuswertungDerAktivenVeranstaltung) {
    auto csv = ergebnisexport_erstellen(k.kontext, Exportformat::csv);
    ASSERT_TRUE(csv);
    // The same file the evaluation gives when asked directly.
    auto zugang = veranstaltung_zugreifen(k.kontext);
    ASSERT_TRUE(zugang) << fehlertext(zugang);
    auto auswertung = veranstaltung_auswerten(k.kontext, *zugang);
    ASSERT_TRUE(auswertung) << fehlertext(auswertung);
    EXPECT_EQ(*csv, ergebnisse_als_csv(**auswertung));
    EXPECT_THAT(*csv, HasSubstr("Berg;Ada"));

    auto xlsx = ergebnisexport_erstellen(k.kontext, Exportformat::xlsx);
    ASSERT_TRUE(xlsx);
    EXPECT_THAT(*xlsx, StartsWith("PK"));
}

TEST_F(Ergebnisexportdatei, UnlesbareTabelleIstEinDatenfehler) {
    {
        auto zugang = veranstaltung_zugreifen(k.kontext);
        ASSERT_TRUE(zugang) << fehlertext(zugang);
        ASSERT_TRUE(zugang->verbindung.ausfuehren("DROP TABLE teilnahme"));
    }
    for (auto format : {Exportformat::csv, Exportformat::xlsx}) {
        auto datei = ergebnisexport_erstellen(k.kontext, format);
        ASSERT_FALSE(datei);
        EXPECT_TRUE(std::holds_alternative<DatenFehler>(datei.error()));
    }
}

} // namespace
} // namespace zuq::daten::test
