// The squad entry against the real server: the autosave endpoint with its refusals and its lost-update
// guard, the page, and the form save with its conflict hints and the closing of a squad.
#include "hilfen/prozess.hpp"
#include "server/seiten/erfassung.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "server/seiten/autosave.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace erfassung_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

using testing::HasSubstr;
using testing::Not;

namespace {

using Json = nlohmann::ordered_json;

// An active event with one sprint discipline (50 m, rule set "wettkampf"), squad 7 with two pupils and
// squad 8 with one; the participations have the ids 1, 2 (squad 7) and 3 (squad 8).
struct Erfassung : ::testing::Test {
    Seitenumgebung u;
    Sitzungsclient hier{u};
    std::string id;

    void SetUp() override {
        ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
        id = Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
        auto v = db();
        ASSERT_TRUE(daten::aktualisiere_schema(v, {}));
        ASSERT_TRUE(v.stapel(
            zuq::test::disziplin_sql({{.id = 1}}) + ";" +
            zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 7}, {.id = 2, .klasse = "3b", .nummer = 8}}) +
            ";" +
            zuq::test::schueler_sql(
                {{.id = 1, .vorname = "Anna", .nachname = "Adler", .klasse = "3a", .geburtsjahr = 2016, .nummer = 11},
                 {.id = 2, .vorname = "Berta", .nachname = "Brandt", .klasse = "3a", .geburtsjahr = 2016, .nummer = 12},
                 {.id = 3,
                  .vorname = "Clara",
                  .nachname = "Christ",
                  .klasse = "3b",
                  .geburtsjahr = 2016,
                  .nummer = 13}}) +
            ";" +
            zuq::test::teilnahme_sql(
                {{.id = 1}, {.id = 2, .schueler_id = 2}, {.id = 3, .schueler_id = 3, .riege_id = 2}})));
    }

    daten::Verbindung db() {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL);
        if (!v)
            throw std::runtime_error(v.error().anzeige());
        return std::move(*v);
    }
    std::string text(const std::string &sql) {
        auto v = db();
        auto st = v.vorbereiten("SELECT CAST((" + sql + ") AS TEXT)");
        if (!st || !st->schritt().value_or(false))
            return "<keine Zeile>";
        auto t = st->optionaler_text(0);
        return t && *t ? **t : "<null>";
    }
    HttpAntwort autosave(const std::string &pfad, const std::string &koerper,
                         std::optional<std::string> typ = "application/json") {
        Paare kopf;
        if (typ)
            kopf.emplace_back("Content-Type", *typ);
        return hier.anfrage("POST", pfad, kopf, koerper);
    }
    HttpAntwort speichern(Json koerper, const std::string &nummer = "7") {
        return autosave("/erfassung/" + nummer + "/autosave", koerper.dump());
    }
};

TEST_F(Erfassung, AutosaveSpeichertWertMitVerlauf) {
    auto a = speichern({{"teilnahme_id", "1"}, {"wert", "8,4"}, {"veranstaltungs_id", id}});
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_EQ(a.kopf("content-type").value_or(""), "application/json");
    auto j = Json::parse(a.koerper);
    std::vector<std::string> schluessel;
    for (const auto &[k, w] : j.items())
        schluessel.push_back(k);
    EXPECT_THAT(schluessel, testing::UnorderedElementsAre("eingabemaske", "formatiert", "ok", "punkte"));
    EXPECT_EQ(j["eingabemaske"], Json({{"format", "0,0"}, {"trennzeichen", ","}, {"typ", "dezimal"}}));
    EXPECT_EQ(j["formatiert"], "8,4");
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 1"), "8.4");
    EXPECT_THAT(text("SELECT erfasst_am FROM teilnahme WHERE id = 1"),
                testing::MatchesRegex("2026-03-14 09:05:00\\.[0-9]{6}"));
    EXPECT_EQ(text("SELECT COUNT(*) FROM aenderungsverlauf WHERE art = 'ergebnis'"), "1");
    EXPECT_THAT(text("SELECT beschreibung FROM aenderungsverlauf"), testing::EndsWith("leer → 8,4\u202Fs"));
    EXPECT_EQ(j["punkte"], Json::parse(text("SELECT IFNULL(punkte, 'null') FROM teilnahme WHERE id = 1")));
}

// The refusals a tablet page needs to keep its values where they belong: data replaced since the page was
// built, a participation id that belongs to another pupil now, and a row changed since the page's base.
TEST_F(Erfassung, AutosaveKennungTeilnehmerUndBasis) {
    auto seite = hier.get("/erfassung/7");
    ASSERT_EQ(seite.status, 200);
    const auto kennung = text("SELECT kennung FROM datenkennung");
    ASSERT_EQ(kennung.size(), 32u);
    EXPECT_THAT(seite.koerper, HasSubstr(fmt::format(R"(name="datenkennung" value="{}")", kennung)));
    EXPECT_THAT(seite.koerper, HasSubstr(R"(name="messmethode_orig_1" value="manuell")"));

    const auto pruefen = [&](const std::string &koerper, unsigned status, const std::string &grund) {
        auto a = autosave("/erfassung/7/autosave", koerper);
        EXPECT_EQ(a.status, status) << koerper << " " << a.koerper;
        auto j = Json::parse(a.koerper, nullptr, false);
        EXPECT_EQ(j.value("grund", ""), grund) << koerper;
        return j;
    };
    pruefen(fmt::format(R"({{"teilnahme_id": 1, "wert": "8,4", "datenkennung": "{}", "schueler_id": 1, "basis": ""}})",
                        kennung),
            200, "");
    pruefen(R"({"teilnahme_id": 1, "wert": "7,7", "datenkennung": "andere"})", 409, "daten");
    pruefen(R"({"teilnahme_id": 1, "wert": "7,7", "schueler_id": 2})", 409, "teilnehmer");
    auto konflikt = pruefen(R"({"teilnahme_id": 1, "wert": "7,7", "basis": ""})", 409, "konflikt");
    EXPECT_EQ(konflikt.value("gespeichert", ""), "8,4");
    EXPECT_EQ(konflikt.value("fehler", ""), "Inzwischen gespeichert: 8,4 – deine Eingabe 7,7 wurde nicht übernommen.");
    pruefen(R"({"teilnahme_id": 1, "messmethode": "elektronisch", "basis_messmethode": "elektronisch"})", 409,
            "konflikt");
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) || messmethode FROM teilnahme WHERE id = 1"), "8.4MANUELL");

    // Data replaced: the open page's form is refused as well, nothing written.
    ASSERT_TRUE(db().stapel("UPDATE datenkennung SET kennung = 'neu'"));
    auto formular =
        hier.post("/erfassung/7", fmt::format("datenkennung={}&leistung_2=9%2C9&leistung_orig_2=", kennung));
    EXPECT_EQ(formular.status, 302);
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'leer') FROM teilnahme WHERE id = 2"), "leer");
    EXPECT_THAT(hier.get("/erfassung").koerper, HasSubstr("Die Daten dieser Veranstaltung wurden inzwischen ersetzt"));
}

// The active event deleted while tablets save: the refusal of another event, never a failure of the program.
TEST_F(Erfassung, AutosaveNachGeloeschterDatenbank) {
    std::filesystem::remove_all(u.veranstaltungen() / id);
    auto a = autosave("/erfassung/7/autosave",
                      fmt::format(R"({{"teilnahme_id": 1, "wert": "8,4", "veranstaltungs_id": "{}"}})", id));
    EXPECT_EQ(a.status, 409) << a.koerper;
    EXPECT_FALSE(std::filesystem::exists(u.datenordner() / "protokoll" / "error.log"));
}

TEST_F(Erfassung, AutosaveVerweigert) {
    struct Fall {
        std::string pfad;
        std::string koerper;
        std::optional<std::string> typ;
        unsigned status;
        std::string fehler; // empty: HTML 404 page
    };
    const std::string ok = R"({"teilnahme_id": "1", "wert": "8,4"})";
    const std::vector<Fall> faelle = {
        {"/erfassung/7/autosave", ok, "text/plain", 400, "Ungültige Anfrage."},
        {"/erfassung/7/autosave", ok, std::nullopt, 400, "Ungültige Anfrage."},
        {"/erfassung/7/autosave", ok, "application/jsonx", 400, "Ungültige Anfrage."},
        {"/erfassung/7/autosave", "[1, 2]", "application/json", 400, "Ungültige Anfrage."},
        {"/erfassung/7/autosave", R"("text")", "application/json", 400, "Ungültige Anfrage."},
        {"/erfassung/7/autosave", R"({"teilnahme_id": 1, "wert": 12})", "application/json", 400, "Ungültige Anfrage."},
        {"/erfassung/7/autosave", R"({"teilnahme_id": 1, "wert": "8,4", "veranstaltungs_id": "fremd"})",
         "application/json", 409, "Diese Seite gehört zu einer anderen Veranstaltung - bitte die Riege neu öffnen."},
        {"/erfassung/7/autosave", R"({"teilnahme_id": 3, "wert": "8,4"})", "application/json", 404,
         "Teilnahme nicht gefunden."},
        {"/erfassung/7/autosave", R"({"teilnahme_id": null, "wert": "8,4"})", "application/json", 404,
         "Teilnahme nicht gefunden."},
        {"/erfassung/9/autosave", ok, "application/json", 404, "Riege nicht gefunden."},
        // The event check comes before the squad: in the other event squad 9 may not exist.
        {"/erfassung/9/autosave", R"({"teilnahme_id": 1, "veranstaltungs_id": "5"})", "application/json", 409,
         "Diese Seite gehört zu einer anderen Veranstaltung - bitte die Riege neu öffnen."},
        {"/erfassung/7/autosave", R"({"teilnahme_id": 1, "messmethode": "MANUELL"})", "application/json", 400,
         "Ungültige Messmethode."},
        {"/erfassung/7/autosave", R"({"teilnahme_id": 1, "wert": "abc"})", "application/json", 400,
         "Bitte eine gültige Zahl eingeben."},
        {"/erfassung/+5/autosave", ok, "application/json", 404, ""},
    };
    for (const auto &f : faelle) {
        auto a = autosave(f.pfad, f.koerper, f.typ);
        EXPECT_EQ(a.status, f.status) << f.pfad << " " << f.koerper;
        if (f.fehler.empty()) {
            EXPECT_THAT(a.kopf("content-type").value_or(""), HasSubstr("text/html")) << f.pfad;
            EXPECT_THAT(a.koerper, HasSubstr("Seite nicht gefunden"));
            continue;
        }
        auto j = Json::parse(a.koerper, nullptr, false);
        ASSERT_TRUE(j.is_object()) << f.pfad << " " << a.koerper;
        // A 409 says which refusal it is, so that the page script can keep the value of another event.
        Json erwartet = f.status == 409 ? Json{{"fehler", f.fehler}, {"grund", "veranstaltung"}, {"ok", false}}
                                        : Json{{"fehler", f.fehler}, {"ok", false}};
        EXPECT_EQ(j, erwartet) << f.koerper;
    }
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'leer') FROM teilnahme WHERE id = 1"), "leer");

    // Leading zeros address the same squad; the other accepted JSON types and an empty event id pass.
    for (const auto *typ : {"application/json; charset=utf-8", "Application/JSON", "application/vnd.test+json"}) {
        auto a =
            autosave("/erfassung/007/autosave", R"({"teilnahme_id": 1, "wert": "8,5", "veranstaltungs_id": ""})", typ);
        EXPECT_EQ(a.status, 200) << typ << a.koerper;
    }
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 1"), "8.5");
}

TEST_F(Erfassung, MethodenwechselMaskiertNeu) {
    ASSERT_EQ(speichern({{"teilnahme_id", 1}, {"wert", "12,3"}}).status, 200);
    auto a = speichern({{"teilnahme_id", 1}, {"messmethode", "elektronisch"}});
    ASSERT_EQ(a.status, 200) << a.koerper;
    auto j = Json::parse(a.koerper);
    EXPECT_EQ(j["eingabemaske"]["format"], "0,00");
    EXPECT_EQ(j["formatiert"], "12,30");
    EXPECT_EQ(text("SELECT messmethode FROM teilnahme WHERE id = 1"), "ELEKTRONISCH");
    // Clearing by the squad endpoint stores no value and no time.
    ASSERT_EQ(speichern({{"teilnahme_id", 1}, {"wert", ""}}).status, 200);
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'leer') || IFNULL(erfasst_am, '-') FROM teilnahme WHERE id = 1"), "leer-");
}

// A value save and a method save of one row sent at the same moment: each re-reads the row under the write
// lock and changes only its own member, so both always persist.
TEST_F(Erfassung, WertUndMethodeZugleichGehenNichtVerloren) {
    const std::vector<std::string> werte = {"9,1", "9,2", "9,3", "9,4", "9,5", "9,6", "9,7", "9,8"};
    for (std::size_t i = 0; i < werte.size(); ++i) {
        const auto methode = i % 2 == 0 ? "elektronisch" : "manuell";
        Sitzungsclient zweiter(u);
        std::thread t([&] {
            zweiter.anfrage("POST", "/erfassung/7/autosave", {{"Content-Type", "application/json"}},
                            Json({{"teilnahme_id", 1}, {"messmethode", methode}}).dump());
        });
        auto a = speichern({{"teilnahme_id", 1}, {"wert", werte[i]}});
        t.join();
        ASSERT_EQ(a.status, 200) << a.koerper;
        auto erwartet = werte[i];
        erwartet[1] = '.';
        EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 1"), erwartet) << i;
        EXPECT_EQ(text("SELECT lower(messmethode) FROM teilnahme WHERE id = 1"), methode) << i;
    }
}

// A write that fails names no database detail to the device; the detail goes to the crash report. The
// value and its points are one transaction: when the recomputation fails, the value is not stored either.
TEST_F(Erfassung, FehlgeschlagenesSpeichernVerraetNichtsUndBleibtGanz) {
    {
        auto v = db();
        ASSERT_TRUE(v.stapel("CREATE TRIGGER sperre BEFORE UPDATE OF punkte ON teilnahme BEGIN "
                             "SELECT RAISE(ABORT, 'geheim /var/zuq/zuq.db'); END;"));
    }
    // 8,4 s gives the pupil points, so the recomputation writes `punkte` and the trigger refuses it.
    auto a = speichern({{"teilnahme_id", 1}, {"wert", "8,4"}});
    ASSERT_EQ(a.status, 500) << a.koerper;
    auto j = Json::parse(a.koerper);
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["fehler"], "Speichern fehlgeschlagen: Die Datenbank konnte gerade nicht geschrieben werden. "
                           "Bitte erneut versuchen.");
    EXPECT_THAT(a.koerper, Not(HasSubstr("geheim")));
    EXPECT_THAT(a.koerper, Not(HasSubstr("zuq.db")));
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'leer') FROM teilnahme WHERE id = 1"), "leer");
    EXPECT_EQ(text("SELECT COUNT(*) FROM aenderungsverlauf"), "0");
    EXPECT_THAT(datei_lesen(u.datenordner() / "protokoll" / "error.log"), HasSubstr("geheim /var/zuq/zuq.db"));
}

TEST_F(Erfassung, SeiteZeigtDieRiege) {
    ASSERT_EQ(speichern({{"teilnahme_id", 2}, {"wert", "9,3"}}).status, 200);
    auto a = hier.get("/erfassung/7");
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_THAT(a.koerper, HasSubstr("<title>Riege 7 – Ergebniserfassung - ZUQ-Tool</title>"));
    EXPECT_THAT(a.koerper, HasSubstr("status-orange"));
    EXPECT_THAT(a.koerper, HasSubstr("name=\"leistung_2\" id=\"leistung_2\" value=\"9,3\""));
    EXPECT_THAT(a.koerper, HasSubstr("name=\"leistung_orig_2\" value=\"9,3\""));
    EXPECT_THAT(a.koerper, HasSubstr("Messmethode für alle:"));
    EXPECT_THAT(a.koerper, Not(HasSubstr("leistung_3")));
    // The event id reaches the script as a JSON string, not as bare HTML-escaped text.
    EXPECT_THAT(a.koerper, HasSubstr("veranstaltungsId: \"" + id + "\""));
    EXPECT_THAT(a.koerper, HasSubstr("autosaveUrl: \"/erfassung/7/autosave\""));

    EXPECT_EQ(hier.get("/erfassung/abc").status, 404);
    EXPECT_EQ(hier.get("/erfassung/-3").status, 404);
    auto weg = hier.get("/erfassung/12");
    EXPECT_EQ(weg.status, 302);
    EXPECT_EQ(weg.kopf("location").value_or(""), "/erfassung?nummer=12");
}

TEST_F(Erfassung, FormularErkenntKonflikteUndLaesstFremdeWerte) {
    ASSERT_EQ(speichern({{"teilnahme_id", 1}, {"wert", "12,3"}}).status, 200);
    ASSERT_EQ(speichern({{"teilnahme_id", 2}, {"wert", "10,1"}}).status, 200);
    // The page was built now (12,3 and 10,1); then another device stores 12,8 and 10,9.
    Sitzungsclient anderes(u, "127.0.0.2");
    for (auto [tid, wert] : {std::pair{1, "12,8"}, std::pair{2, "10,9"}}) {
        auto a = anderes.anfrage("POST", "/erfassung/7/autosave", {{"Content-Type", "application/json"}},
                                 Json({{"teilnahme_id", tid}, {"wert", wert}}).dump());
        ASSERT_EQ(a.status, 200) << a.koerper;
    }
    auto a = hier.post("/erfassung/7", "veranstaltungs_id=" + id +
                                           "&leistung_1=13%2C0&leistung_orig_1=12%2C3"
                                           "&leistung_2=10%2C1&leistung_orig_2=10%2C1&aktion=speichern");
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 1"), "13.0");
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 2"), "10.9");
    EXPECT_THAT(a.koerper, HasSubstr("Hinweis: Diese Werte waren inzwischen von einem anderen Gerät gespeichert "
                                     "worden und wurden durch deine Eingabe ersetzt: Adler, Anna (vorher 12,8)"));
    EXPECT_THAT(a.koerper, Not(HasSubstr("Brandt, Berta (vorher")));
    EXPECT_THAT(a.koerper, HasSubstr("✓ Gespeichert"));
    EXPECT_EQ(text("SELECT abgeschlossen FROM riege WHERE id = 1"), "0");
}

// Form saves while another device keeps saving a row the form leaves alone: the form reloads the squad
// under its write lock and writes only rows it changes, so it never puts back a value it loaded earlier.
TEST_F(Erfassung, FormularUeberschreibtParallelGespeicherteWerteNicht) {
    ASSERT_EQ(speichern({{"teilnahme_id", 2}, {"wert", "10,1"}}).status, 200);
    std::atomic<bool> fertig = false;
    std::thread formular([&] {
        Sitzungsclient browser(u);
        while (!fertig)
            browser.post("/erfassung/7", "leistung_1=9%2C5&leistung_orig_1=&leistung_2=10%2C1&leistung_orig_2=10%2C1");
    });
    Sitzungsclient tablet(u, "127.0.0.2");
    for (int i = 0; i < 15; ++i) {
        const auto wert = fmt::format("11,{}", i % 10);
        auto a = tablet.anfrage("POST", "/erfassung/7/autosave", {{"Content-Type", "application/json"}},
                                Json({{"teilnahme_id", 2}, {"wert", wert}}).dump());
        ASSERT_EQ(a.status, 200) << a.koerper;
        EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 2"), fmt::format("11.{}", i % 10)) << i;
    }
    fertig = true;
    formular.join();
}

TEST_F(Erfassung, FormularMitMethodeUndWertOhneFalschenHinweis) {
    ASSERT_EQ(speichern({{"teilnahme_id", 1}, {"wert", "12,3"}}).status, 200);
    auto a = hier.post("/erfassung/7", "leistung_1=13%2C05&leistung_orig_1=12%2C3&messmethode_1=elektronisch");
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_THAT(a.koerper, Not(HasSubstr("Hinweis:")));
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) || lower(messmethode) FROM teilnahme WHERE id = 1"),
              "13.05elektronisch");
    // Method switched back with the shown value left alone: not a change, the value is re-rounded.
    a = hier.post("/erfassung/7", "leistung_1=13%2C05&leistung_orig_1=13%2C05&messmethode_1=manuell");
    ASSERT_EQ(a.status, 200);
    EXPECT_THAT(a.koerper, Not(HasSubstr("Hinweis:")));
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 1"), "13.1");
}

TEST_F(Erfassung, FormularVerweigertUndSchliesstAb) {
    auto a = hier.post("/erfassung/7", "leistung_1=abc&leistung_orig_1=&leistung_2=9%2C9&leistung_orig_2="
                                       "&aktion=abschliessen");
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_THAT(a.koerper, HasSubstr("Ungültiger Wert für Adler, Anna: abc. Bitte eine gültige Zahl eingeben."));
    EXPECT_THAT(a.koerper, HasSubstr("value=\"abc\""));
    EXPECT_THAT(a.koerper, HasSubstr("class=\"feld-abgelehnt\""));
    // The sentence stands beside the refused field as well, not only at the top of the page.
    EXPECT_THAT(a.koerper, HasSubstr("<span class=\"feld-meldung\" id=\"leistung_1-meldung\">Bitte eine gültige Zahl "
                                     "eingeben.</span>"));
    EXPECT_THAT(a.koerper, Not(HasSubstr("leistung_2-meldung")));
    EXPECT_THAT(a.koerper, Not(HasSubstr("✓ Gespeichert")));
    EXPECT_THAT(a.koerper, HasSubstr("Diese Riege ist als abgeschlossen markiert."));
    EXPECT_EQ(text("SELECT abgeschlossen FROM riege WHERE id = 1"), "1");
    EXPECT_EQ(text("SELECT IFNULL(leistung, 'leer') FROM teilnahme WHERE id = 1"), "leer");
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 2"), "9.9");
    // The refused text lives only in that answer.
    EXPECT_THAT(hier.get("/erfassung/7").koerper, Not(HasSubstr("feld-abgelehnt\"")));

    // Another event id: nothing written, back to the search with the error.
    auto b = hier.post("/erfassung/7", "veranstaltungs_id=fremd&leistung_2=7%2C7&leistung_orig_2=9%2C9");
    EXPECT_EQ(b.status, 302);
    EXPECT_EQ(b.kopf("location").value_or(""), "/erfassung");
    EXPECT_EQ(text("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 2"), "9.9");
}

// Back on a tablet must show what is stored now, not the copy of the page the browser kept.
TEST_F(Erfassung, EingabeseitenBleibenNichtImZwischenspeicher) {
    struct Fall {
        std::string methode, pfad, formular;
    };
    const std::vector<Fall> faelle{
        {"GET", "/erfassung", ""},
        {"GET", "/erfassung?nummer=99", ""},
        {"GET", "/erfassung/7", ""},
        {"POST", "/erfassung/7", "leistung_1=9%2C1&leistung_orig_1="},
        {"GET", "/schueler/1/ergebnisse", ""},
        {"GET", "/schueler/1/ergebnisse?von=riegen&riege=7", ""},
    };
    for (const auto &f : faelle) {
        auto a = f.methode == "GET" ? hier.get(f.pfad) : hier.post(f.pfad, f.formular);
        EXPECT_EQ(a.status, 200) << f.methode << " " << f.pfad;
        EXPECT_EQ(a.kopf("cache-control").value_or("<fehlt>"), "no-store") << f.methode << " " << f.pfad;
    }
}

TEST(Ganzzahl, Lesen) {
    using server::pfad_zahl_lesen;
    EXPECT_EQ(pfad_zahl_lesen("007"), 7);
    EXPECT_EQ(pfad_zahl_lesen("9223372036854775807"), 9223372036854775807);
    for (const auto *t : {"", "+5", "-1", "-0", "+", " 5", "5 ", "9223372036854775808", "٣", "5a", "1_0"})
        EXPECT_EQ(pfad_zahl_lesen(t), std::nullopt) << t;
}

} // namespace

} // namespace erfassung_test
