/*
 * Checks how an event's identifier turns into a display name and into a candidate for deletion,
 * against a real data folder. One table of cases drives both lookups, which must agree on when
 * there is nothing to delete. An unusable identifier is an empty answer, not an error.
 */
#include "daten/veranstaltung/loeschkandidat.hpp"

#include "daten/speicher/schema.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zuq::daten::loeschkandidat_test {

using namespace zuq::daten::test;

namespace {

TEST(Loeschkandidat, NameAusDerListeSonstDieKennungUndNichtsOhneOrdner) {
    Kontext k;
    ASSERT_TRUE(lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, true));
    const auto veranstaltungen = k.ordner.pfad / "veranstaltungen";
    {
        auto v = oeffne(veranstaltungen / "fest" / "zuq.db");
        // The schema has to exist before pupils can be inserted; the two rows are what the
        // statistics must count later.
        ASSERT_TRUE(aktualisiere_schema(v, [](std::int64_t) {}));
        for (int i = 1; i <= 2; ++i)
            ASSERT_TRUE(zuq::test::schueler_einfuegen(v, {.nachname = std::to_string(i), .nummer = i}));
    }
    fs::create_directory(veranstaltungen / "von-hand"); // a folder the list does not name
    schreibe(veranstaltungen / "nur-datei", "x");

    struct Fall {
        std::string id;
        std::optional<std::string> name;
        std::int64_t schueler;
    };
    // A listed event gives its listed name, an unlisted folder its own identifier. A plain file, a
    // missing entry, a path that leaves the folder and an empty identifier give nothing.
    const Fall faelle[] = {
        {"fest", "Fest", 2},
        {"von-hand", "von-hand", 0},
        {"nur-datei", std::nullopt, 0},
        {"fehlt", std::nullopt, 0},
        {"../veranstaltungen", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto &f : faelle) {
        auto name = vorhandene_veranstaltung_lesen(k.kontext, f.id);
        ASSERT_TRUE(name) << f.id << ": " << fehlertext(name);
        EXPECT_EQ(*name, f.name) << f.id;
        auto kandidat = loeschkandidat_lesen(k.kontext, f.id);
        // The outer result tells whether the lookup worked, the inner optional whether there is a
        // candidate.
        ASSERT_TRUE(kandidat) << f.id << ": " << fehlertext(kandidat);
        ASSERT_EQ(kandidat->has_value(), f.name.has_value()) << f.id;
        if (*kandidat) {
            EXPECT_EQ((*kandidat)->name, *f.name);
            EXPECT_EQ((*kandidat)->statistik.anzahl_schueler, f.schueler) << f.id;
        }
    }
    // Looking created nothing: the hand-made folder still has no database.
    EXPECT_FALSE(fs::exists(veranstaltungen / "von-hand" / "zuq.db"));
}

} // namespace
} // namespace zuq::daten::loeschkandidat_test
