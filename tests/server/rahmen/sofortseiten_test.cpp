// The kept answers the I/O thread gives by itself: the store's rules, and against the real server that such an
// answer is never older than what the pool would give after a change (an autosave, a form, an undo, a restore, an
// event switch, a write outside any request, a remembered filter, a file edited by hand), and that a session's flash
// messages, the start-up message and the PIN gate still reach the page.
#include "server/rahmen/sofortseiten.hpp"

#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "hilfen/ergebnisveranstaltung.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "server/rahmen/sitzung.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sofortseiten_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;
using testing::HasSubstr;
using testing::Not;
using Json = nlohmann::ordered_json;
using Zeit = std::chrono::steady_clock::time_point;

Antwort seite_mit(const std::shared_ptr<const std::string> &bytes) {
    Antwort antwort;
    antwort.kopf_setzen("content-type", "text/html; charset=utf-8");
    antwort.kopf_setzen("cache-control", "no-store");
    antwort.koerper = bytes;
    return antwort;
}

TEST(Sofortseiten, GefundenNurBeiGleichemStandInDerFristUndSolangeDieBytesLeben) {
    const Zeit beginn{std::chrono::seconds(100)};
    const Sofortstand stand{3, 7};
    struct Fall {
        const char *name;
        Sofortstand gefragt;
        Zeit jetzt;
        bool bytes_leben;
        bool gefunden;
    };
    const Fall faelle[] = {
        {"gleicher Stand", stand, beginn + Sofortseiten::HOECHSTALTER - std::chrono::nanoseconds(1), true, true},
        {"Anfrage geaendert", {4, 7}, beginn, true, false},
        {"Daten geaendert", {3, 8}, beginn, true, false},
        {"Datei geschrieben", {3, 7, 1}, beginn, true, false},
        {"Frist um", stand, beginn + Sofortseiten::HOECHSTALTER, true, false},
        {"Seite nicht mehr gemerkt", stand, beginn, false, false},
    };
    for (const auto &f : faelle) {
        Sofortseiten seiten;
        auto bytes = std::make_shared<const std::string>("<p>Seite</p>");
        seiten.merken("8765 /dashboard", seite_mit(bytes), stand, beginn);
        if (!f.bytes_leben)
            bytes.reset();
        auto antwort = seiten.finden("8765 /dashboard", f.gefragt, f.jetzt);
        ASSERT_EQ(antwort.has_value(), f.gefunden) << f.name;
        EXPECT_EQ(seiten.gegeben(), f.gefunden ? 1u : 0u) << f.name;
        if (!antwort)
            continue;
        EXPECT_EQ(antwort->koerper_bytes(), "<p>Seite</p>") << f.name;
        EXPECT_EQ(antwort->kopf("cache-control").value_or(""), "no-store") << f.name;
        EXPECT_FALSE(seiten.finden("8765 /dashboard?x=1", f.gefragt, f.jetzt)) << f.name;
    }
}

TEST(Sofortseiten, OhneGeteilteBytesNichtsGemerktUndDieZahlBleibtBegrenzt) {
    Sofortseiten seiten;
    Antwort eigene;
    eigene.koerper = std::string("<p>nur fuer diese Anfrage</p>");
    seiten.merken("8765 /a", eigene, {}, {});
    EXPECT_EQ(seiten.anzahl(), 0u);

    auto bytes = std::make_shared<const std::string>("x");
    for (std::size_t i = 0; i < Sofortseiten::HOECHSTZAHL; ++i)
        seiten.merken("8765 /alt" + std::to_string(i), seite_mit(bytes), {1, 0}, {});
    seiten.merken("8765 /neu", seite_mit(bytes), {2, 0}, {});
    EXPECT_EQ(seiten.anzahl(), 1u) << "the answers of an older stand go first";
    EXPECT_TRUE(seiten.finden("8765 /neu", {2, 0}, {}));
}

// One active event with one throw, squad 7 (id 1) with Anna (participation 1) and Berta (participation 2). The
// monotonic clock stands still unless a test moves it, so a kept answer's age is the test's to decide.
struct SofortseitenAmServer : ::testing::Test {
    Seitenumgebung u;
    Sitzungsclient hier{u};  // makes the changes (and gets their messages)
    Sitzungsclient leser{u}; // reads the pages, with no session of its own
    std::string id;
    std::mutex uhr_sperre;
    Zeit uhr{std::chrono::hours(1)};

    void SetUp() override {
        u.zustand().monotone_uhr = [this] {
            std::lock_guard sperre(uhr_sperre);
            return uhr;
        };
        ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
        id = aktive_id(u);
        auto v = db();
        ASSERT_TRUE(daten::aktualisiere_schema(v, {}));
        ASSERT_TRUE(v.stapel(wurf_mit_anna_und_berta_sql() + ";" +
                             zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 7}}) + ";" +
                             zuq::test::teilnahme_sql({{.id = 1}, {.id = 2, .schueler_id = 2}})));
    }

    daten::Verbindung db() {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL);
        if (!v)
            throw std::runtime_error(v.error().anzeige());
        return std::move(*v);
    }
    void uhr_vorstellen(std::chrono::milliseconds dauer) {
        std::lock_guard sperre(uhr_sperre);
        uhr += dauer;
    }
    std::uint64_t gegeben() { return u.zustand().sofortseiten.gegeben(); }
    void speichern(const std::string &wert) {
        Json k{{"teilnahme_id", "1"}, {"wert", wert}, {"veranstaltungs_id", id}};
        auto a = hier.anfrage("POST", "/erfassung/7/autosave", {{"Content-Type", "application/json"}}, k.dump());
        ASSERT_EQ(a.status, 200) << a.koerper;
    }
    // The page as the I/O thread answers it: asked for until it comes from there (the first time the pool renders
    // it, or gives it from the kept pages, and keeps the answer for the I/O thread).
    HttpAntwort vom_io_thread(Sitzungsclient &c, const std::string &pfad) {
        // A request that reads a database file for the first time gives it its first data version, so its answer
        // is not kept: the next one is.
        for (int i = 0; i < 5; ++i) {
            const auto vorher = gegeben();
            auto a = c.get(pfad);
            if (gegeben() > vorher)
                return a;
        }
        ADD_FAILURE() << pfad << " was never answered on the I/O thread";
        return {};
    }
    // The page as the pool renders it now, from nothing kept.
    HttpAntwort frisch(Sitzungsclient &c, const std::string &pfad) {
        u.zustand().sofortseiten.geaendert();
        u.zustand().seitenvorrat.leeren();
        const auto vorher = gegeben();
        auto a = c.get(pfad);
        EXPECT_EQ(gegeben(), vorher) << pfad;
        return a;
    }
};

TEST_F(SofortseitenAmServer, NachJederAenderungDieSeiteDieDerPoolJetztGaebe) {
    struct Fall {
        const char *name;
        std::string seite;
        std::function<void()> vorbereiten; // before the page is kept for the I/O thread
        std::function<void()> aendern;
    };
    std::string zweite;
    std::string sicherung;
    const Fall faelle[] = {
        {"Autosave", "/erfassung/7", [] {}, [&] { speichern("31,5"); }},
        {"Formular", "/schueler", [] {},
         [&] { ASSERT_EQ(hier.post("/schueler/2/loeschen", "bestaetigung=schueler-loeschen").status, 302); }},
        {"Ruecknahme", "/erfassung/7", [&] { speichern("27"); },
         [&] {
             auto eintrag = db().ganzzahl_abfrage("SELECT MAX(id) FROM aenderungsverlauf");
             ASSERT_TRUE(eintrag && *eintrag);
             ASSERT_EQ(hier.post("/verlauf/" + std::to_string(*eintrag) + "/rueckgaengig").status, 302);
         }},
        {"Wiederherstellung", "/erfassung/7",
         [&] {
             auto pfad = daten::sicherung_anlegen(u.kontext(), id, std::nullopt, false);
             ASSERT_TRUE(pfad) << pfad.error().anzeige();
             sicherung = pfad->filename().string();
             speichern("40");
         },
         [&] {
             auto a = hier.post("/veranstaltungen/" + id + "/sicherung-einspielen",
                                "bestaetigung=wiederherstellen&sicherung=" + sicherung);
             ASSERT_EQ(a.kopf("location").value_or(""), "/veranstaltungen");
         }},
        {"Veranstaltungswechsel", "/schueler",
         [&] {
             ASSERT_EQ(hier.post("/veranstaltungen/neu", "veranstaltungsname=Zweitfest").status, 302);
             zweite = aktive_id(u);
             ASSERT_NE(zweite, id);
             ASSERT_EQ(hier.post("/veranstaltungen/" + id + "/wechseln").status, 302);
         },
         [&] { ASSERT_EQ(hier.post("/veranstaltungen/" + zweite + "/wechseln").status, 302); }},
        // Writes from no request at all (a thread of the program, an import): to the database and to the settings.
        {"Schreiben ohne Anfrage", "/schueler", [] {},
         [&] { ASSERT_TRUE(db().stapel("UPDATE schueler SET nachname = 'Ammer' WHERE id = 1")); }},
        {"Einstellungen ohne Anfrage", "/schueler", [] {},
         [&] {
             ASSERT_TRUE(
                 daten::speichere_veranstaltungskonfiguration(u.kontext(), {{"veranstaltungsname", "Umbenannt"}}));
         }},
        // A page without a filter of its own follows the one remembered by a later request with one.
        {"Gemerkter Filter", "/bestenliste", [] {},
         [&] { ASSERT_EQ(hier.get("/bestenliste?gruppierung=klasse").status, 200); }},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        f.vorbereiten();
        const auto vorher = vom_io_thread(leser, f.seite);
        ASSERT_EQ(vorher.status, 200) << vorher.koerper;
        f.aendern();
        const auto nachher = leser.get(f.seite);
        const auto neu = frisch(leser, f.seite);
        EXPECT_EQ(nachher.status, neu.status);
        EXPECT_EQ(nachher.kopf("location"), neu.kopf("location"));
        EXPECT_EQ(nachher.koerper, neu.koerper);
        EXPECT_TRUE(nachher.status != vorher.status || nachher.koerper != vorher.koerper) << "the change shows";
        // Back on the I/O thread, with the page of now.
        if (neu.status == 200) {
            EXPECT_EQ(vom_io_thread(leser, f.seite).koerper, neu.koerper);
        }
        // The next case begins on the first event again.
        if (aktive_id(u) != id) {
            ASSERT_EQ(hier.post("/veranstaltungen/" + id + "/wechseln").status, 302);
        }
        hier.get("/veranstaltungen"); // takes the change's messages
    }
}

TEST_F(SofortseitenAmServer, EineVonHandGeaenderteDateiZeigtSichNachDerFrist) {
    const auto vorher = vom_io_thread(leser, "/schueler");
    ASSERT_THAT(vorher.koerper, Not(HasSubstr("Von Hand umbenannt")));
    const auto datei = u.veranstaltungen() / id / "veranstaltung.json";
    auto json = Json::parse(datei_lesen(datei));
    json["veranstaltungsname"] = "Von Hand umbenannt";
    datei_schreiben(datei, json.dump());
    // Newer by a whole second, whatever the file system's time steps.
    std::filesystem::last_write_time(datei, std::filesystem::last_write_time(datei) + std::chrono::seconds(1));

    uhr_vorstellen(Sofortseiten::HOECHSTALTER);
    const auto vorher_gegeben = gegeben();
    EXPECT_THAT(leser.get("/schueler").koerper, HasSubstr("Von Hand umbenannt"));
    EXPECT_EQ(gegeben(), vorher_gegeben);
    EXPECT_THAT(vom_io_thread(leser, "/schueler").koerper, HasSubstr("Von Hand umbenannt"));
}

TEST_F(SofortseitenAmServer, FlashUndStartmeldungKommenAufDieSeite) {
    // A session of its own: a change's message, taken by the page after it.
    ASSERT_EQ(hier.post("/schueler/2/loeschen", "bestaetigung=schueler-loeschen").status, 302);
    ASSERT_THAT(hier.get("/schueler").koerper, HasSubstr("flash-"));
    ASSERT_FALSE(hier.cookie().empty());
    const auto ohne = vom_io_thread(hier, "/schueler");
    ASSERT_THAT(ohne.koerper, Not(HasSubstr("flash-")));

    const std::string sitzungs_id = hier.cookie().substr(hier.cookie().find('=') + 1);
    flash(Sitzung{sitzungs_id, u.zustand().sitzungen, Sitzungsklasse::Hauptrechner}, "success",
          "Gespeichert am anderen Tab.");
    auto vorher = gegeben();
    EXPECT_THAT(hier.get("/schueler").koerper,
                HasSubstr("<div class=\"flash flash-success\">Gespeichert am anderen Tab.</div>"));
    EXPECT_EQ(gegeben(), vorher);
    EXPECT_EQ(vom_io_thread(hier, "/schueler").koerper, ohne.koerper) << "a message shows once";

    startmeldung_setzen(u.zustand(), "Die Sicherung beim Start ist fehlgeschlagen.");
    vorher = gegeben();
    EXPECT_THAT(leser.get("/schueler").koerper,
                HasSubstr("<div class=\"flash flash-error\">Die Sicherung beim Start ist fehlgeschlagen.</div>"));
    EXPECT_EQ(gegeben(), vorher);
    EXPECT_FALSE(startmeldung_kopie(u.zustand()));
}

TEST_F(SofortseitenAmServer, DasPinTorGiltFuerAndereGeraete) {
    ASSERT_EQ(hier.post("/veranstaltung/netzwerk-pin/setzen", "pin=123456").status, 302);
    vom_io_thread(leser, "/erfassung/7");
    Sitzungsclient geraet(u, "127.0.0.2");
    const auto vorher = gegeben();
    auto weg = geraet.get("/erfassung/7");
    EXPECT_EQ(weg.status, 302u);
    EXPECT_THAT(weg.kopf("location").value_or(""), HasSubstr("/netzwerk-pin"));
    EXPECT_THAT(weg.koerper, Not(HasSubstr("Adler")));

    ASSERT_EQ(geraet.post("/netzwerk-pin?naechste=%2Ferfassung%2F7", "pin=123456").status, 302);
    auto seite = geraet.get("/erfassung/7");
    EXPECT_EQ(seite.status, 200u);
    EXPECT_THAT(seite.koerper, HasSubstr("Adler"));
    EXPECT_EQ(geraet.get("/erfassung/7").koerper, seite.koerper);
    EXPECT_EQ(gegeben(), vorher) << "another device's pages come from the pool";
}

} // namespace sofortseiten_test
