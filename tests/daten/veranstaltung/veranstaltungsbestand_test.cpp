// What of an event stands in the data folder, against real folders, files and links.
#include "daten/veranstaltung/veranstaltungsbestand.hpp"

#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuq::daten::veranstaltungsbestand_test {

using namespace zuq::daten::test;

namespace {

// An ASSERT cannot be used in a function that returns a value, so a refused id is thrown, and the
// test ends there instead of working with empty paths.
VeranstaltungsPfade pfade_von(Kontext &k, const std::string &id) {
    auto p = veranstaltungspfade(k.kontext, id);
    if (!p)
        throw std::runtime_error(p.error().anzeige());
    return *p;
}

// Separates three questions about an id: whether its name is taken, whether it is a real event
// folder, and whether a database is found below it. The answers differ for files and links, which
// is why one check cannot stand in for another.
TEST(Veranstaltungsbestand, OrdnerUndDatenbankWieSieDastehen) {
    Kontext k;
    const fs::path veranstaltungen = k.ordner.pfad / "veranstaltungen";
    fs::create_directories(veranstaltungen / "echt");
    // An empty file is enough: the check is for presence, not for content.
    schreibe(veranstaltungen / "echt" / "zuq.db", "");
    schreibe(veranstaltungen / "datei", "x");
    fs::create_directory_symlink(veranstaltungen / "echt", veranstaltungen / "verweis");
    // The target "weg" is not created. The name must count as taken all the same, so the link
    // itself has to be looked at and not what it leads to.
    fs::create_directory_symlink(veranstaltungen / "weg", veranstaltungen / "tot");
    struct Fall {
        std::string id;
        bool belegt, ordner, datenbank;
    } faelle[] = {
        {"echt", true, true, true},
        {"fehlt", false, false, false},
        {"datei", true, false, false},
        // A link is never taken for an event folder, though its name is taken.
        {"verweis", true, false, true},
        {"tot", true, false, false},
    };
    for (const auto &f : faelle) {
        const auto pfade = pfade_von(k, f.id);
        EXPECT_EQ(veranstaltungsordner_belegt(pfade), f.belegt) << f.id;
        EXPECT_EQ(veranstaltungsordner_vorhanden(pfade), f.ordner) << f.id;
        EXPECT_EQ(veranstaltungsdatenbank_vorhanden(pfade), f.datenbank) << f.id;
    }
    // A database name that is a dangling link still counts as there: opening it is what tells.
    fs::create_directories(veranstaltungen / "zweite");
    // The target does not exist, so a check that followed the link would answer no.
    fs::create_symlink(veranstaltungen / "nirgends.db", veranstaltungen / "zweite" / "zuq.db");
    EXPECT_TRUE(veranstaltungsdatenbank_vorhanden(pfade_von(k, "zweite")));
}

// A name that is no text is still used: the number becomes "2026" and the object its compact JSON.
// With no file, broken JSON, an array or a missing member, the fallback passed by the caller comes
// back.
TEST(Veranstaltungsbestand, NameAusDerVeranstaltungsdatei) {
    Kontext k;
    struct Fall {
        const char *inhalt; // nullptr: no file
        std::string name;
    } faelle[] = {
        {nullptr, "sportfest"},
        {R"({"veranstaltungsname": "Sportfest 2026"})", "Sportfest 2026"},
        {R"({"veranstaltungsname": 2026})", "2026"},
        {R"({"veranstaltungsname": {"a": [1, "b"]}})", R"({"a":[1,"b"]})"},
        {R"({"veranstalter": "Schule"})", "sportfest"},
        {R"(["veranstaltungsname"])", "sportfest"},
        {"{kaputt", "sportfest"},
    };
    const auto pfade = pfade_von(k, "sportfest");
    // The folder exists in each case, so the first row tests a missing file and not a missing
    // event.
    fs::create_directories(pfade.ordner);
    for (const auto &f : faelle) {
        std::error_code ec;
        // Clears what the row before left, so a row without content has no file wherever it stands
        // in the table. With the error code, a removal that fails does not throw.
        fs::remove(pfade.veranstaltung_json, ec);
        if (f.inhalt)
            schreibe(pfade.veranstaltung_json, f.inhalt);
        EXPECT_EQ(veranstaltungsname_lesen(pfade, "sportfest"), f.name) << (f.inhalt ? f.inhalt : "ohne Datei");
    }
}

} // namespace
} // namespace zuq::daten::veranstaltungsbestand_test
