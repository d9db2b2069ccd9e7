#include "server/rahmen/datenfehler.hpp"

#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

namespace zuq::server {
namespace {

using daten::DatenFehler;

TEST(Datenfehler, DiagnoseUndText) {
    struct Fall {
        DatenFehler fehler;
        const char *diagnose;
    } faelle[] = {
        {DatenFehler::falscher_schluessel(), "FalscherSchluessel"},
        {DatenFehler::schluessel("Kein \"Schl\xC3\xBCssel\"\n"), "Schluessel(\"Kein \\\"Schl\xC3\xBCssel\\\"\\n\")"},
        {DatenFehler::veranstaltung("a\tb\\"), "Veranstaltung(\"a\\tb\\\\\")"},
        {DatenFehler::wert("disziplin.geschlecht", "x"), "Wert { spalte: \"disziplin.geschlecht\", wert: \"x\" }"},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(datenfehler_diagnose(f.fehler), f.diagnose);
        EXPECT_EQ(datenfehler_text(f.fehler), std::string(f.diagnose) + "\n" + f.fehler.anzeige());
    }
}

TEST(VeranstaltungOeffnen, OeffnetOderGibtFehlertext) {
    daten::test::Kontext k;
    auto erste = veranstaltung_oeffnen(k.kontext);
    ASSERT_TRUE(erste) << erste.error();
    auto anders = k.kontext;
    anders.schluessel = std::string(64, 'b');
    auto falsch = veranstaltung_oeffnen(anders);
    ASSERT_FALSE(falsch);
    EXPECT_EQ(falsch.error(), datenfehler_text(DatenFehler::falscher_schluessel()));
}

} // namespace
} // namespace zuq::server
