#include "server/rahmen/endpunkte.hpp"
#include "server/rahmen/router.hpp"
#include "server/seiten/routen.hpp"
#include "server/start/starten.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace zuq::server {
namespace {

std::vector<std::string> ohne_head(std::vector<std::string> methoden) {
    std::erase(methoden, "HEAD");
    std::sort(methoden.begin(), methoden.end());
    return methoden;
}

// Every route the server serves has exactly one entry of the url_for table with the same endpoint,
// the same path in the table's syntax and the same methods (HEAD aside), so links built from
// endpoint names always reach a handler.
TEST(EndpunkteUndRouter, JedeRouterzeileIstEinEintragDerTabelle) {
    auto router = server_router();
    ASSERT_FALSE(router.zeilen().empty());
    for (const auto &zeile : router.zeilen()) {
        SCOPED_TRACE(zeile.endpunkt + " " + zeile.muster);
        int treffer = 0;
        for (const auto &regel : endpunkte()) {
            if (regel.endpunkt != zeile.endpunkt || regel_als_muster(regel.regel) != zeile.muster)
                continue;
            ++treffer;
            EXPECT_EQ(ohne_head(regel.methoden), ohne_head(zeile.methoden));
        }
        EXPECT_EQ(treffer, 1);
    }
}

std::string zeilentext(std::string_view methode, std::string_view regel, std::string_view endpunkt) {
    return std::string(methode) + " " + std::string(regel) + " " + std::string(endpunkt);
}

// Both directions between the families' rows and the url_for table: every row is a table entry with
// that method, and every table entry (HEAD and the frame's static route aside) is served by exactly one
// row.
TEST(Routentabelle, ZeilenUndTabelleDeckenSich) {
    std::map<std::string, int> tabelle;
    for (const auto &regel : endpunkte()) {
        if (regel.endpunkt == "static")
            continue;
        for (const auto &m : regel.methoden)
            if (m != "HEAD")
                ++tabelle[zeilentext(m, regel.regel, regel.endpunkt)];
    }
    std::map<std::string, int> gedeckt;
    for (const auto &z : seiten::alle_routen()) {
        auto text = zeilentext(z.methode, z.regel, z.endpunkt);
        EXPECT_TRUE(tabelle.contains(text)) << "Routenzeile ohne Eintrag der url_for-Tabelle: " << text;
        EXPECT_NE(z.methode, "HEAD") << text;
        EXPECT_TRUE(static_cast<bool>(z.handler)) << text;
        ++gedeckt[text];
    }
    for (const auto &[text, anzahl] : tabelle)
        EXPECT_EQ(gedeckt[text], anzahl) << text;
}

} // namespace
} // namespace zuq::server

#include "server/rahmen/url_erzeugen.hpp"

namespace zuq::server {
namespace {

TEST(UrlErzeugen, UrlOderFehlertext) {
    using P = std::vector<std::pair<std::string, std::string>>;
    struct Fall {
        const char *endpunkt;
        P paare;
        std::expected<std::string, std::string> ergebnis;
    } faelle[] = {
        {"erfassung.erfassung_riege", {{"nummer", "3"}}, "/erfassung/3"},
        {"erfassung.erfassung_riege",
         {},
         std::unexpected("url_for: zu wenig Werte fuer Endpunkt erfassung.erfassung_riege")},
        {"erfassung.erfassung_riege",
         {{"nummer", "x"}},
         std::unexpected("url_for: nummer muss eine Ganzzahl sein, nicht x")},
        {"xyz.abc", {}, std::unexpected("url_for: unbekannter Endpunkt xyz.abc")},
        {"veranstaltungen.veranstaltungen_uebersicht", {}, "/veranstaltungen"},
        {"static", {{"filename", "css/base.css"}}, "/static/css/base.css"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(url_erzeugen(f.endpunkt, f.paare), f.ergebnis) << f.endpunkt;
}

// nur_hauptrechner redirects to the event overview without building the URL each time.
TEST(UrlErzeugen, NurHauptrechnerZielIstDieUebersicht) {
    auto a = nur_hauptrechner(anfrage_aufbauen("POST", "/x", {}, std::nullopt));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kopf("location"), url_erzeugen("veranstaltungen.veranstaltungen_uebersicht").value());
}

} // namespace
} // namespace zuq::server
