// What the two autosave endpoints make of bodies no page sends: values nested far deeper than any page
// writes, and identities and ids of the wrong kind. Against the real server, from this computer and from a
// tablet; the server runs in this process, so a request that overflowed a stack would end the test program.
#include "hilfen/prozess.hpp"
#include "server/seiten/autosave.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace autosave_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace {

using JsonWert = nlohmann::json; // compared as values: the frame writes keys in byte order

constexpr std::size_t SEHR_TIEF = 200'000;

std::string tiefe_listen() {
    return std::string(SEHR_TIEF, '[') + std::string(SEHR_TIEF, ']');
}

std::string tiefe_objekte() {
    std::string text;
    text.reserve(SEHR_TIEF * 6);
    for (std::size_t i = 0; i < SEHR_TIEF; ++i)
        text += R"({"a":)";
    text += "1";
    return text + std::string(SEHR_TIEF, '}');
}

const std::vector<std::string> ENDPUNKTE = {"/erfassung/7/autosave", "/schueler/1/ergebnisse/autosave"};

// An active event with one sprint discipline, squad 7 and pupil 1 in it (participation 1).
struct Autosave : ::testing::Test {
    Seitenumgebung u;
    Sitzungsclient hier{u};
    Sitzungsclient tablet{u, "127.0.0.2"};
    std::string id;

    void SetUp() override {
        ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
        id = JsonWert::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
        auto v = db();
        ASSERT_TRUE(daten::aktualisiere_schema(v, {}));
        ASSERT_TRUE(v.stapel(zuq::test::disziplin_sql({{.id = 1}}) + ";" +
                             zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 7}}) + ";" +
                             zuq::test::schueler_sql({{.id = 1, .klasse = "3a", .geburtsjahr = 2016}}) + ";" +
                             zuq::test::teilnahme_sql({{.id = 1}})));
    }

    daten::Verbindung db() {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL);
        if (!v)
            throw std::runtime_error(v.error().anzeige());
        return std::move(*v);
    }
    std::string leistung() {
        auto v = db();
        auto st = v.vorbereiten("SELECT IFNULL(CAST(leistung AS TEXT), 'leer') FROM teilnahme WHERE id = 1");
        if (!st || !st->schritt().value_or(false))
            return "<keine Zeile>";
        auto t = st->optionaler_text(0);
        return t && *t ? **t : "<null>";
    }
    static HttpAntwort senden(Sitzungsclient &c, const std::string &pfad, const std::string &koerper) {
        return c.anfrage("POST", pfad, {{"Content-Type", "application/json"}}, koerper);
    }
};

TEST_F(Autosave, TiefVerschachtelteKoerperSindUngueltigeAnfragen) {
    const std::string listen = tiefe_listen();
    const std::vector<std::string> glieder = {
        "teilnahme_id", "schueler_id", "veranstaltungs_id", "datenkennung", "wert",
        "messmethode",  "basis",       "basis_messmethode", "unbekannt"};
    std::vector<std::string> koerper;
    for (const auto &glied : glieder)
        koerper.push_back(R"({"teilnahme_id": 1, ")" + glied + R"(": )" + listen + "}");
    koerper.push_back(listen);
    koerper.push_back(tiefe_objekte());
    koerper.push_back(std::string(SEHR_TIEF, '[')); // never closed

    const JsonWert ungueltig = {{"ok", false}, {"fehler", "Ungültige Anfrage."}};
    for (auto *client : {&hier, &tablet})
        for (const auto &pfad : ENDPUNKTE)
            for (const auto &k : koerper) {
                auto a = senden(*client, pfad, k);
                EXPECT_EQ(a.status, 400) << pfad << " " << k.substr(0, 40);
                EXPECT_EQ(JsonWert::parse(a.koerper, nullptr, false), ungueltig) << pfad << " " << k.substr(0, 40);
            }
    EXPECT_EQ(leistung(), "leer");

    for (auto *client : {&hier, &tablet})
        for (const auto &pfad : ENDPUNKTE) {
            auto a = senden(*client, pfad, R"({"teilnahme_id": "1", "wert": "8,4"})");
            EXPECT_EQ(a.status, 200) << pfad << " " << a.koerper;
        }
    EXPECT_EQ(leistung(), "8.4");
}

// An identity is a text and an id a whole number (or the text of one): anything else is refused, never turned
// into text, rounded or cast, so it cannot pass for the active event or address a neighbouring row.
TEST_F(Autosave, KennungenUndIdsNurInIhrerForm) {
    struct Fall {
        std::string koerper;
        unsigned status;
        std::string fehler;
    };
    const std::vector<Fall> faelle = {
        {R"({"teilnahme_id": 1, "wert": "8,4", "veranstaltungs_id": 5})", 400, "Ungültige Anfrage."},
        {R"({"teilnahme_id": 1, "wert": "8,4", "veranstaltungs_id": true})", 400, "Ungültige Anfrage."},
        {R"({"teilnahme_id": 1, "wert": "8,4", "veranstaltungs_id": [")" + id + R"("]})", 400, "Ungültige Anfrage."},
        {R"({"teilnahme_id": 1, "wert": "8,4", "veranstaltungs_id": {"id": ")" + id + R"("}})", 400,
         "Ungültige Anfrage."},
        {R"({"teilnahme_id": 1, "wert": "8,4", "datenkennung": 5})", 400, "Ungültige Anfrage."},
        {R"({"teilnahme_id": 1, "wert": "8,4", "datenkennung": ["x"]})", 400, "Ungültige Anfrage."},
        {R"({"teilnahme_id": 1, "wert": "8,4", "schueler_id": 1.0})", 400, "Ungültige Anfrage."},
        {R"({"teilnahme_id": 1, "wert": "8,4", "schueler_id": true})", 400, "Ungültige Anfrage."},
        {R"({"teilnahme_id": 1, "wert": "8,4", "schueler_id": "1x"})", 400, "Ungültige Anfrage."},
        {R"({"teilnahme_id": 1.9, "wert": "8,4"})", 404, "Teilnahme nicht gefunden."},
        {R"({"teilnahme_id": 1.0, "wert": "8,4"})", 404, "Teilnahme nicht gefunden."},
        {R"({"teilnahme_id": 1e0, "wert": "8,4"})", 404, "Teilnahme nicht gefunden."},
        {R"({"teilnahme_id": true, "wert": "8,4"})", 404, "Teilnahme nicht gefunden."},
        {R"({"teilnahme_id": "1x", "wert": "8,4"})", 404, "Teilnahme nicht gefunden."},
        {R"({"teilnahme_id": "1.0", "wert": "8,4"})", 404, "Teilnahme nicht gefunden."},
        {R"({"teilnahme_id": [1], "wert": "8,4"})", 404, "Teilnahme nicht gefunden."},
        {R"({"teilnahme_id": 18446744073709551617, "wert": "8,4"})", 404, "Teilnahme nicht gefunden."},
    };
    for (const auto &pfad : ENDPUNKTE)
        for (const auto &f : faelle) {
            auto a = senden(hier, pfad, f.koerper);
            EXPECT_EQ(a.status, f.status) << pfad << " " << f.koerper;
            EXPECT_EQ(JsonWert::parse(a.koerper, nullptr, false), JsonWert({{"ok", false}, {"fehler", f.fehler}}))
                << pfad << " " << f.koerper;
        }
    EXPECT_EQ(leistung(), "leer");

    // The forms the pages send, and the integer forms a text may take, address the row.
    const std::vector<std::string> gueltig = {
        R"({"teilnahme_id": "1", "schueler_id": "1", "veranstaltungs_id": ")" + id + R"(", "wert": "8,1"})",
        R"({"teilnahme_id": 1, "schueler_id": 1, "veranstaltungs_id": null, "datenkennung": null, "wert": "8,2"})",
        R"({"teilnahme_id": " 01 ", "schueler_id": null, "veranstaltungs_id": "", "wert": "8,3"})",
    };
    for (const auto &pfad : ENDPUNKTE)
        for (const auto &k : gueltig) {
            auto a = senden(tablet, pfad, k);
            EXPECT_EQ(a.status, 200) << pfad << " " << k << " " << a.koerper;
        }
    EXPECT_EQ(leistung(), "8.3");
}

} // namespace

} // namespace autosave_test
