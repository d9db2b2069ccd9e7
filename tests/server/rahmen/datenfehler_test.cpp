/*
 * Pins the diagnostic text of four kinds of DatenFehler: quotes, backslashes, tabs and newlines
 * inside a value are escaped, while UTF-8 letters such as ü stay as they are.
 */
#include "server/rahmen/datenfehler.hpp"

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
        // The full text is the diagnosis, a newline and then the message from anzeige().
        EXPECT_EQ(datenfehler_text(f.fehler), std::string(f.diagnose) + "\n" + f.fehler.anzeige());
    }
}

} // namespace
} // namespace zuq::server
