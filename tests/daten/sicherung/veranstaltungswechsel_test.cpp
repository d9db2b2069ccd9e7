// Switching and deleting events on real SQLCipher files: what is refused leaves the active event alone, what is
// done leaves the event now active named in aktiv.json with its database on the current schema.
#include "daten/sicherung/veranstaltungswechsel.hpp"

#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace zuq::daten::veranstaltungswechsel_test {

using namespace zuq::daten::test;

namespace {

// Sets up an event and hands back only its id. It throws because gtest's ASSERT macros cannot be
// used in a function that returns a value; a failed setup then ends the test at once instead of
// running on with no id.
std::string wechselziel_anlegen(const Datenkontext &kontext, const std::string &name, bool aktivieren = false) {
    auto eintrag = lege_veranstaltung_an(kontext, {{"veranstaltungsname", name}}, aktivieren);
    if (!eintrag)
        throw std::runtime_error(eintrag.error().anzeige());
    return (*eintrag)["id"].get<std::string>();
}

// A version that cannot be read becomes -1, which never equals SCHEMA_VERSION, so a failed reading
// shows up as a failed comparison.
std::int64_t schema_der_veranstaltung(const Datenkontext &kontext, const std::string &id) {
    auto v = oeffne(veranstaltungspfade(kontext, id)->datenbank);
    return schema_version_lesen(v).value_or(-1);
}

// Two events are spoiled, one is set back to an older version and "Neu" is left as created. The
// refused ones must leave "Start" active; the others must switch.
TEST(Veranstaltungswechsel, AbgewiesenBleibtDieAktiveSonstNeuesSchema) {
    Kontext k;
    const auto &kontext = k.kontext;
    auto start = wechselziel_anlegen(kontext, "Start", true);
    auto fremd = wechselziel_anlegen(kontext, "Fremd");
    auto trigger = wechselziel_anlegen(kontext, "Trigger");
    auto alt = wechselziel_anlegen(kontext, "Alt");
    auto neu = wechselziel_anlegen(kontext, "Neu");
    {
        // Encrypted under a key that is not the context's, so the file is whole but cannot be read
        // by the switch. The block closes the connection before the switch is tried.
        auto v = oeffne(veranstaltungspfade(kontext, fremd)->datenbank, std::string(64, 'b'));
        ASSERT_TRUE(aktualisiere_schema(v, [](std::int64_t) {}));
    }
    {
        auto v = oeffne(veranstaltungspfade(kontext, trigger)->datenbank);
        ASSERT_TRUE(aktualisiere_schema(v, [](std::int64_t) {}));
        // Key and schema version are right here; the trigger alone has to make the database
        // unusable, with an error of another kind than the wrong key.
        ASSERT_TRUE(v.ausfuehren("CREATE TRIGGER t AFTER INSERT ON schueler BEGIN SELECT 1; END"));
    }
    {
        auto v = oeffne(veranstaltungspfade(kontext, alt)->datenbank);
        ASSERT_TRUE(aktualisiere_schema(v, [](std::int64_t) {}));
        // Only the stored number goes back to 7, the tables keep their present form. The switch
        // must notice the number and bring it up again.
        ASSERT_TRUE(setze_schema_version(v, 7));
    }
    const auto aktiv_json = k.ordner.pfad / "veranstaltungen" / "aktiv.json";
    const auto aktiv_vorher = lies(aktiv_json);

    using Grund = Wechselhindernis::Grund;
    // Without grund the switch has to succeed. Without art only the reason is compared, since an
    // event that is not found has no kind of error worth pinning.
    struct Fall {
        std::string id;
        std::optional<Grund> grund;
        std::optional<DatenFehler::Art> art;
    };
    // Refused cases come first: they are compared with the file as it was while "Start" was
    // active, and that no longer holds once "Alt" has been switched to. "../veranstaltungen" must
    // count as not found, not as a path.
    const Fall faelle[] = {
        {"fehlt", Grund::NichtGefunden, {}},
        {"../veranstaltungen", Grund::NichtGefunden, {}},
        {fremd, Grund::Unbrauchbar, DatenFehler::Art::FalscherSchluessel},
        {trigger, Grund::Unbrauchbar, DatenFehler::Art::Veranstaltung},
        {alt, std::nullopt, {}},
        {neu, std::nullopt, {}},
    };
    for (const auto &f : faelle) {
        auto gewechselt = wechsle_veranstaltung(kontext, f.id);
        if (f.grund) {
            ASSERT_FALSE(gewechselt) << f.id;
            EXPECT_EQ(gewechselt.error().grund, *f.grund) << f.id;
            if (f.art)
                EXPECT_EQ(gewechselt.error().fehler.art, *f.art) << gewechselt.error().fehler.debug();
            // Compared as raw text, so a rewrite with another active event or another layout would
            // both be noticed.
            EXPECT_EQ(lies(aktiv_json), aktiv_vorher) << f.id;
            EXPECT_EQ(aktive_veranstaltung_id(kontext).value_or(""), start) << f.id;
            continue;
        }
        ASSERT_TRUE(gewechselt) << f.id << ": " << gewechselt.error().fehler.anzeige();
        EXPECT_EQ(aktive_veranstaltung_id(kontext).value_or(""), f.id);
        // An older schema and a database not made yet both stand on the current one after the switch.
        EXPECT_EQ(schema_der_veranstaltung(kontext, f.id), SCHEMA_VERSION) << f.id;
    }
}

// Three events, so that deleting first "Andere" and then "Aktiv" leaves exactly one possible
// successor, and the test needs no rule for choosing between several.
TEST(Veranstaltungswechsel, LoeschenDerAktivenBringtDenNachfolgerAufDasNeueSchema) {
    Kontext k;
    const auto &kontext = k.kontext;
    auto bleibt = wechselziel_anlegen(kontext, "Bleibt");
    auto andere = wechselziel_anlegen(kontext, "Andere");
    auto aktiv = wechselziel_anlegen(kontext, "Aktiv", true);

    // Not the active one: nothing else is opened.
    ASSERT_TRUE(loesche_veranstaltung_und_aktualisiere_nachfolger(kontext, andere));
    EXPECT_EQ(aktive_veranstaltung_id(kontext).value_or(""), aktiv);
    // Creating an event makes no database file yet. Its absence therefore proves that the deletion
    // did not open this event.
    EXPECT_FALSE(fs::exists(veranstaltungspfade(kontext, bleibt)->datenbank));

    ASSERT_TRUE(loesche_veranstaltung_und_aktualisiere_nachfolger(kontext, aktiv));
    EXPECT_FALSE(fs::exists(k.ordner.pfad / "veranstaltungen" / aktiv));
    EXPECT_EQ(aktive_veranstaltung_id(kontext).value_or(""), bleibt);
    // The helper only reads the version, so the current one must have been put there by the
    // deletion.
    EXPECT_EQ(schema_der_veranstaltung(kontext, bleibt), SCHEMA_VERSION);
}

} // namespace
} // namespace zuq::daten::veranstaltungswechsel_test
