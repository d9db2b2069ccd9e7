/*
 * A stored scoring-system text is reduced to one of two values, and the settings handed to the
 * pages carry that reading instead of the raw text. The overload that takes a whole configuration
 * has to agree with the one that takes the text.
 */
#include "daten/veranstaltung/wertungssystem.hpp"

#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

TEST(Wertungssystem, EineLesartFuerJedenGespeichertenText) {
    struct Fall {
        std::string gespeichert;
        kern::Wertungssystem erwartet;
    };
    // Only the all-lower and all-upper spelling of "wettbewerb" count; mixed case, a leading blank
    // and the empty text fall back to `wettkampf`.
    const Fall faelle[] = {
        {"wettbewerb", kern::Wertungssystem::wettbewerb}, {"WETTBEWERB", kern::Wertungssystem::wettbewerb},
        {"Wettbewerb", kern::Wertungssystem::wettkampf},  {"wettkampf", kern::Wertungssystem::wettkampf},
        {"WETTKAMPF", kern::Wertungssystem::wettkampf},   {"", kern::Wertungssystem::wettkampf},
        {" wettbewerb", kern::Wertungssystem::wettkampf},
    };
    for (const Fall &f : faelle) {
        EXPECT_EQ(wertungssystem_lesen(f.gespeichert), f.erwartet) << f.gespeichert;
        VeranstaltungsKonfiguration k;
        k.wertungssystem = f.gespeichert;
        EXPECT_EQ(wertungssystem_lesen(k), f.erwartet) << f.gespeichert;
    }
}

TEST(Wertungssystem, SeitenSehenDieLesartUndSonstAllesWieGespeichert) {
    VeranstaltungsKonfiguration k;
    k.veranstaltungsname = "Quarzfest";
    k.wertungssystem = "WETTBEWERB";
    // Starting from the plain JSON and replacing one key makes a change to another field show up
    // as well.
    Json erwartet = konfiguration_als_json(k);
    erwartet["wertungssystem"] = "wettbewerb";
    EXPECT_EQ(konfiguration_fuer_seiten(k), erwartet);
    k.wertungssystem = "";
    EXPECT_EQ(konfiguration_fuer_seiten(k)["wertungssystem"], "wettkampf");
}

} // namespace
} // namespace zuq::daten::test
