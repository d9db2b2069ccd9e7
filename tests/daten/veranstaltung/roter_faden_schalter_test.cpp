/*
 * Checks when the guide is shown and how switching it rewrites the event's file. The stored
 * "aktiv" value is read by truth, and a switch writes the opposite as a real boolean. A failed
 * write is reported inside the result rather than as a failed call.
 */
#include "daten/veranstaltung/roter_faden_schalter.hpp"

#include "daten/veranstaltungs_hilfen.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <utility>

namespace zuq::daten::roter_faden_schalter_test {

using namespace zuq::daten::test;

namespace {

// The guide shows by default: a document without "aktiv", even an array, counts as on. Only null,
// false, zero and empty values turn it off, so "nein" and [0] leave it on.
TEST(RoterFadenSchalter, GespeicherteWerteLesenSichWieFrueher) {
    // The stored guide and whether it shows.
    const std::pair<const char *, bool> faelle[] = {
        {"[]", true},
        {"{}", true},
        {R"({"aktiv": null})", false},
        {R"({"aktiv": false})", false},
        {R"({"aktiv": true})", true},
        {R"({"aktiv": 0})", false},
        {R"({"aktiv": 0.5})", true},
        {R"({"aktiv": -1})", true},
        {R"({"aktiv": ""})", false},
        {R"({"aktiv": "nein"})", true},
        {R"({"aktiv": []})", false},
        {R"({"aktiv": [0]})", true},
        {R"({"aktiv": {}})", false},
        {R"({"aktiv": {"a": 0}})", true},
    };
    for (const auto &[faden, an] : faelle)
        EXPECT_EQ(roter_faden_an(Json::parse(faden)), an) << faden;
}

TEST(RoterFadenSchalter, SchaltetUmUndLaesstBeiFehlerAllesWieEsWar) {
    Kontext k;
    ASSERT_TRUE(lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, true));
    const auto datei = k.ordner.pfad / "veranstaltungen" / "fest" / "roter_faden.json";

    schreibe(datei, R"({"a":1,"aktiv":0,"b":2})");
    // The stored 0 reads as off, so the first switch gives true and the second false. The other
    // members and the position of "aktiv" must survive both.
    for (bool soll : {true, false}) {
        auto schaltung = roter_faden_schalten(k.kontext);
        ASSERT_TRUE(schaltung) << fehlertext(schaltung);
        EXPECT_EQ(schaltung->an, soll);
        EXPECT_FALSE(schaltung->schreibfehler);
        EXPECT_EQ(Json::parse(lies(datei)).dump(), fmt::format(R"({{"a":1,"aktiv":{},"b":2}})", soll));
    }

    // A name the file cannot take: the switch reports it and what stands there stays.
    fs::remove(datei);
    // A directory under the file's name makes the write fail.
    fs::create_directory(datei);
    auto schaltung = roter_faden_schalten(k.kontext);
    ASSERT_TRUE(schaltung) << fehlertext(schaltung);
    ASSERT_TRUE(schaltung->schreibfehler);
    EXPECT_EQ(schaltung->schreibfehler->art, DatenFehler::Art::Datei) << schaltung->schreibfehler->debug();
    EXPECT_TRUE(fs::is_directory(datei));
}

} // namespace
} // namespace zuq::daten::roter_faden_schalter_test
