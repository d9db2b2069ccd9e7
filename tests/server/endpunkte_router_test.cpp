#include "server/endpunkte.hpp"
#include "server/router.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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
    for (const auto& zeile : router.zeilen()) {
        SCOPED_TRACE(zeile.endpunkt + " " + zeile.muster);
        int treffer = 0;
        for (const auto& regel : endpunkte()) {
            if (regel.endpunkt != zeile.endpunkt || regel_als_muster(regel.regel) != zeile.muster) continue;
            ++treffer;
            EXPECT_EQ(ohne_head(regel.methoden), ohne_head(zeile.methoden));
        }
        EXPECT_EQ(treffer, 1);
    }
}

// The routes with their own body limit are routes of the table.
TEST(EndpunkteUndRouter, GrenzenGeltenFuerRoutenDerTabelle) {
    const char* muster[] = {
        "/veranstaltungen/import", "/veranstaltungen/{veranstaltungs_id}/backup-wiederherstellen",
        "/veranstaltung/schueler-import/analyse", "/urkunden/layout/vorlage/{typ}", "/urkunden/layout",
        "/urkunden/layout/bild/{feldname}",
    };
    for (const char* m : muster) {
        bool da = std::any_of(endpunkte().begin(), endpunkte().end(), [&](const Regel& r) {
            return regel_als_muster(r.regel) == m &&
                   std::find(r.methoden.begin(), r.methoden.end(), "POST") != r.methoden.end();
        });
        EXPECT_TRUE(da) << m;
        EXPECT_GT(koerper_grenze(m, "POST"), STANDARD_KOERPER_GRENZE) << m;
    }
}

} // namespace
} // namespace zuq::server

#include "server/url_erzeugen.hpp"

namespace zuq::server {
namespace {

TEST(UrlErzeugen, UrlOderFehlertext) {
    using P = std::vector<std::pair<std::string, std::string>>;
    struct Fall {
        const char* endpunkt;
        P paare;
        std::expected<std::string, std::string> ergebnis;
    } faelle[] = {
        {"erfassung.erfassung_riege", {{"nummer", "3"}}, "/erfassung/3"},
        {"erfassung.erfassung_riege", {}, std::unexpected("url_for: zu wenig Werte fuer Endpunkt erfassung.erfassung_riege")},
        {"erfassung.erfassung_riege", {{"nummer", "x"}}, std::unexpected("url_for: nummer muss eine Ganzzahl sein, nicht x")},
        {"xyz.abc", {}, std::unexpected("url_for: unbekannter Endpunkt xyz.abc")},
        {"veranstaltungen.veranstaltungen_uebersicht", {}, "/veranstaltungen"},
        {"static", {{"filename", "css/base.css"}}, "/static/css/base.css"},
    };
    for (const auto& f : faelle) EXPECT_EQ(url_erzeugen(f.endpunkt, f.paare), f.ergebnis) << f.endpunkt;
}

// nur_hauptrechner redirects to the event overview without building the URL each time.
TEST(UrlErzeugen, NurHauptrechnerZielIstDieUebersicht) {
    auto a = nur_hauptrechner(anfrage_aufbauen("POST", "/x", {}, std::nullopt));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kopf("location"), url_erzeugen("veranstaltungen.veranstaltungen_uebersicht").value());
}

} // namespace
} // namespace zuq::server
