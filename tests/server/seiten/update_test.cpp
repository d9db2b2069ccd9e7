// The update check's route against the real server with an injected fetch: the result in the session as
// JSON in its fixed member order, shown once on the event page, and for every device.
#include "server/seiten/update.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "hilfen/seiten_testumgebung.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace update_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

using testing::HasSubstr;
using testing::Not;

namespace {

// Every stored update_ergebnis of the session store.
std::vector<std::string> gespeicherte_ergebnisse(Seitenumgebung &u) {
    auto &speicher = *u.zustand().sitzungen;
    // Held until the return, because the copy walks the same map that the server's session
    // handling uses; the strings are copied out, so the caller needs no lock.
    std::lock_guard sperre(speicher.sperre);
    std::vector<std::string> werte;
    for (const auto &[id, eintrag] : speicher.eintraege)
        if (auto it = eintrag.werte.find("update_ergebnis"); it != eintrag.werte.end())
            werte.push_back(it->second);
    // One entry for each session that holds a result, none for the others: an empty vector means
    // that no session has one.
    return werte;
}

} // namespace

TEST(Updatepruefung, ErgebnisInDerSitzungUndEinmalAufDerSeite) {
    Seitenumgebung u;
    std::atomic<int> abrufe{0};
    // Stands in for the download, so the test needs no network. It captures the counter by
    // reference, so the counter has to live as long as requests can reach this function.
    u.zustand().update_abruf = [&](std::string_view adresse) -> std::expected<std::string, daten::AbrufFehler> {
        ++abrufe;
        EXPECT_EQ(adresse, daten::UPDATE_ADRESSE);
        // The blanks around 99.0 are deliberate: the version is passed on untrimmed, which gives
        // the two blanks on either side of it in the messages expected below.
        return std::string("{\"versionen\": {\"linux\": \" 99.0 \"}}");
    };
    Sitzungsclient geraet(u, "127.0.0.2"); // any device may check
    auto a = geraet.post("/lizenz/update-pruefen");
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/veranstaltung#update-section");
    EXPECT_EQ(abrufe.load(), 1);
    // Comparing the whole vector checks three things at once: exactly one session holds a result,
    // its members stand in this order, and every byte of the text fits. It has to come before the
    // page is fetched, which uses the result up.
    EXPECT_EQ(gespeicherte_ergebnisse(u),
              std::vector<std::string>{"{\"status\":\"neuer\",\"installiert\":\"0.38.0\",\"verfuegbar\":\" 99.0 \","
                                       "\"meldung\":\"Eine neuere Version ist verfügbar:  99.0  (installiert: "
                                       "0.38.0).\"}"});

    auto seite = geraet.get("/veranstaltung");
    EXPECT_EQ(seite.status, 200u);
    EXPECT_THAT(seite.koerper, HasSubstr("Eine neuere Version ist verfügbar:  99.0  (installiert: 0.38.0)."));
    EXPECT_THAT(seite.koerper, HasSubstr("href=\"" + std::string(daten::DOWNLOAD_SEITE) + "\""));
    EXPECT_TRUE(gespeicherte_ergebnisse(u).empty());
    // The same session asks again: the first page view took the result out, so the message is
    // gone.
    EXPECT_THAT(geraet.get("/veranstaltung").koerper, Not(HasSubstr("Eine neuere Version")));

    u.zustand().update_abruf = [](std::string_view) -> std::expected<std::string, daten::AbrufFehler> {
        return std::unexpected(daten::AbrufFehler{daten::AbrufFehler::Art::HttpStatus, 404});
    };
    Sitzungsclient hier(u);
    hier.post("/lizenz/update-pruefen");
    // The first session's result was used up above, so the entry at index 0 can only be the second
    // client's. A failed fetch is stored like a successful one, with null for the available
    // version.
    EXPECT_THAT(gespeicherte_ergebnisse(u).at(0), HasSubstr("\"status\":\"fehler\",\"installiert\":\"0.38.0\","
                                                            "\"verfuegbar\":null,\"meldung\":"));
    EXPECT_THAT(hier.get("/veranstaltung").koerper, HasSubstr("(Fehler 404)"));
}

TEST(Updatepruefung, AbgebrochenePruefungGibtDieFehlerseiteUndSpeichertNichts) {
    Seitenumgebung u;
    u.zustand().update_abruf = [](std::string_view) -> std::expected<std::string, daten::AbrufFehler> {
        // An exception takes another path than a returned AbrufFehler: that one becomes a stored
        // result, this one ends the request with status 500, and its text goes to the error log.
        throw std::runtime_error("kaputt");
    };
    Sitzungsclient hier(u);
    auto a = hier.post("/lizenz/update-pruefen");
    EXPECT_EQ(a.status, 500u);
    EXPECT_TRUE(gespeicherte_ergebnisse(u).empty());
    EXPECT_THAT(daten::fehlerprotokoll_lesen(u.datenordner()), HasSubstr("Update-Prüfung abgebrochen: kaputt"));
}

} // namespace update_test
