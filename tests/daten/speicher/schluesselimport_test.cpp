// Replacing the data folder's key by one the user brings, on a real key file: which input wins, which refusals
// are sentences for the page and which are failures, and what stays of the previous file.
#include "daten/speicher/schluesselimport.hpp"

#include "daten/speicher/schluessel.hpp"
#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

namespace zuq::daten::test::schluesselimport_test {

namespace {

const std::string PASSPHRASE = "Sommer 2026!";

std::string beschreibung(const Ergebnis<Schluesselimport> &ausgang) {
    if (!ausgang)
        return "Fehler";
    if (const auto *abgelehnt = std::get_if<SchluesselAbgelehnt>(&*ausgang))
        return "abgelehnt: " + abgelehnt->meldung;
    if (std::holds_alternative<SchluesselUnveraendert>(*ausgang))
        return "unveraendert";
    const auto &vorher = std::get<SchluesselErsetzt>(*ausgang).vorher;
    return "ersetzt, vorher " + (vorher ? vorher->filename().string() : std::string("keine"));
}

} // namespace

TEST(Schluesselimport, EingabenAusgaengeUndDieSchluesseldatei) {
    ::unsetenv("ZUQ_DB_KEY");
    auto datei_b = erzeuge_schluesseldatei(SCHLUESSEL_B, PASSPHRASE);
    ASSERT_TRUE(datei_b);
    const std::string kein_schluessel = pruefe_schluesseltext("kurz").error().text;
    const std::string falsche_passphrase = lies_schluesseldatei(*datei_b, "anders").error().text;
    const std::string VORHER = "ersetzt, vorher .db_schluessel.vorherig-2026-03-14_09-05-00";

    struct Fall {
        const char *name;
        std::string eingefuegt;
        std::optional<std::string> datei;
        std::string passphrase;
        bool mit_schluesseldatei;
        std::string ausgang;
        std::string danach; // the key file's content afterwards
    };
    const Fall faelle[] = {
        {"nichts angegeben", "", std::nullopt, "", true,
         "abgelehnt: Bitte entweder einen Schlüssel einfügen oder eine Schlüsseldatei hochladen.", SCHLUESSEL_A},
        {"kein Schluessel", "kurz", std::nullopt, "", true, "abgelehnt: " + kein_schluessel, SCHLUESSEL_A},
        {"falsche Passphrase", "", *datei_b, "anders", true, "abgelehnt: " + falsche_passphrase, SCHLUESSEL_A},
        {"der Schluessel in Kraft", SCHLUESSEL_A, std::nullopt, "", true, "unveraendert", SCHLUESSEL_A},
        {"eingefuegt", SCHLUESSEL_B, std::nullopt, "", true, VORHER, SCHLUESSEL_B + "\n"},
        {"aus der Datei", "", *datei_b, PASSPHRASE, true, VORHER, SCHLUESSEL_B + "\n"},
        // A pasted key wins; the file beside it is not even read.
        {"eingefuegt neben einer Datei", SCHLUESSEL_B, "keine Schluesseldatei", "", true, VORHER, SCHLUESSEL_B + "\n"},
        // Without the key in force nothing can be compared: a failure, not a sentence, and no file is made.
        {"ohne Schluesseldatei", SCHLUESSEL_B, std::nullopt, "", false, "Fehler", ""},
    };
    for (const auto &fall : faelle) {
        SCOPED_TRACE(fall.name);
        Kontext k;
        const auto pfad = schluesseldatei_pfad(k.kontext.datenordner);
        if (fall.mit_schluesseldatei)
            schreibe(pfad, SCHLUESSEL_A);
        Schluesselangabe angabe{.eingefuegt = fall.eingefuegt,
                                .datei = fall.datei ? std::optional<std::string_view>(*fall.datei) : std::nullopt,
                                .passphrase = fall.passphrase};
        EXPECT_EQ(beschreibung(schluessel_einsetzen(k.kontext, angabe)), fall.ausgang);
        EXPECT_EQ(fs::exists(pfad) ? lies(pfad) : std::string(), fall.danach);
    }
}

} // namespace zuq::daten::test::schluesselimport_test
