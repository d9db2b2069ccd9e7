/*
 * Checks how a list of pupils is split into groups for best lists and how one group is then split
 * by sex. One fixed set of six pupils is grouped by class level, by class and by birth year, and
 * each result is compared by key, order or pupil ids. The level groups are used again at the end
 * as input for the split by sex.
 */
#include "daten/auswertung/bestenlisten.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zuq::daten {
namespace {

TEST(Bestenlisten, GruppenUndGeschlechter) {
    std::vector<Schueler> schueler;
    auto kind = [&](std::int64_t id, std::string klasse, kern::Geschlecht g, std::int64_t jahr) {
        Schueler s;
        s.id = id;
        s.klasse = std::move(klasse);
        s.geschlecht = g;
        s.geburtsjahr = jahr;
        schueler.push_back(s);
    };
    using kern::Geschlecht;
    kind(1, "10a", Geschlecht::W, 2012);
    kind(2, "5b", Geschlecht::M, 2015);
    kind(3, "5a", Geschlecht::W, 2014);
    // "AG" has no level number, so this pupil is in no level group but still has a class group and
    // counts for birth year 2014.
    kind(4, "AG", Geschlecht::W, 2014);
    kind(5, "5A", Geschlecht::W, 2014);
    kind(6, "9b", Geschlecht::W, 2013);
    auto ids = [](const Bestenlistengruppe &g) {
        std::vector<std::int64_t> v;
        for (const auto *s : g.schueler)
            v.push_back(s->id);
        return v;
    };
    // The keys are ordered as numbers, so 10 comes after 9; as text it would come first.
    auto stufen = bestenlistengruppen_bilden(schueler, Bestenlistengruppierung::klassenstufe);
    ASSERT_EQ(stufen.size(), 3u);
    EXPECT_EQ(stufen[0].schluessel, Bestenlistenschluessel(std::int64_t{5}));
    EXPECT_EQ(ids(stufen[0]), (std::vector<std::int64_t>{2, 3, 5}));
    EXPECT_EQ(stufen[1].schluessel, Bestenlistenschluessel(std::int64_t{9}));
    EXPECT_EQ(stufen[2].schluessel, Bestenlistenschluessel(std::int64_t{10}));

    auto klassen = bestenlistengruppen_bilden(schueler, Bestenlistengruppierung::klasse);
    std::vector<std::string> namen;
    for (const auto &g : klassen)
        namen.push_back(std::get<std::string>(g.schluessel));
    EXPECT_EQ(namen, (std::vector<std::string>{"5A", "5a", "5b", "9b", "10a", "AG"}));

    auto jahre = bestenlistengruppen_bilden(schueler, Bestenlistengruppierung::geburtsjahr);
    ASSERT_EQ(jahre.size(), 4u);
    EXPECT_EQ(ids(jahre[2]), (std::vector<std::int64_t>{3, 4, 5}));

    // Level 5 holds girls 3 and 5 and boy 2, hence two parts with the girls first.
    auto teile = nach_geschlecht_teilen(stufen[0], true);
    ASSERT_EQ(teile.size(), 2u);
    EXPECT_EQ(teile[0].geschlecht_anzeige, "weiblich");
    EXPECT_EQ(teile[0].schueler.size(), 2u);
    EXPECT_EQ(teile[1].geschlecht_anzeige, "männlich");
    // Girls only: one part.
    auto nur_w = nach_geschlecht_teilen(stufen[2], true);
    ASSERT_EQ(nur_w.size(), 1u);
    EXPECT_EQ(nur_w[0].geschlecht_anzeige, "weiblich");
    EXPECT_EQ(nach_geschlecht_teilen(stufen[0], false).at(0).geschlecht_anzeige, "");
}

} // namespace
} // namespace zuq::daten
