// The gates, the error page and rendering through the full stack, over HTTP against the real server.
#include "hilfen/prozess.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/tore.hpp"
#include "server/start/zustand_anlegen.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/hilfen.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "hilfen/dateien.hpp"
#include "hilfen/fehlerausgabe.hpp"
#include "hilfen/http_testumgebung.hpp"
#include "server/start/starten.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

namespace zuq::server {
namespace {

namespace fs = std::filesystem;
using daten::test::SCHLUESSEL_A;
using daten::test::SCHLUESSEL_B;
using test::HttpAntwort;
using test::roh_anfrage;
using test::Testclient;

using zuq::test::lies;
using zuq::test::schreibe;

// A data folder with one event, a state built by zustand_anlegen under `schluessel`, and the server with
// three test routes in the full stack on a free loopback port.
// The clock stands at 2026-03-14 09:05:00 plus `sekunden`.
struct Stapel {
    daten::test::TempOrdner ordner;
    std::shared_ptr<std::atomic<std::int64_t>> sekunden = std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<Zustand> zustand;
    std::unique_ptr<http::Server> server;

    explicit Stapel(const std::string &schluessel = SCHLUESSEL_A, bool db_unter_a = false) {
        auto uhr = [sekunden = sekunden] {
            return daten::lokale_zeit(2026, 3, 14, 9, 5, 0) + std::chrono::seconds(sekunden->load());
        };
        auto kontext = zuq::test::kontext_anlegen(ordner.pfad, schluessel, uhr);
        if (db_unter_a) {
            // The event's database written under another key than the one in force.
            auto a = zuq::test::kontext_anlegen(ordner.pfad, SCHLUESSEL_A, uhr);
            auto pfade = daten::aktive_veranstaltungspfade(a);
            auto v = daten::test::oeffne(pfade->datenbank, SCHLUESSEL_A);
            (void)daten::aktualisiere_schema(v, [](std::int64_t) {});
        }
        Schluesselstand stand;
        stand.schluesseldatei = ordner.pfad / ".db_schluessel";
        zustand = zustand_anlegen(kontext, stand);
        startmeldung_setzen(*zustand, std::nullopt);
        (void)zustand->umgebung.vorlage_hinzufuegen("test_port.html", "{{ request.environ.SERVER_PORT }}");

        Router router = test::rahmen_router();
        router.hinzufuegen("GET", "/test/fehler", "test.fehler",
                           [](Zustand &, Anfrage &) { return fehler_antwort("Handlerfehler <x>"); });
        router.hinzufuegen("GET", "/test/ausnahme", "test.ausnahme",
                           [](Zustand &, Anfrage &) -> Antwort { daten::panik("absichtlich im Test"); });
        // The event access made and two renders in one request, as a page with a part rendered on its own does.
        router.hinzufuegen("GET", "/test/zwei_seiten", "test.zwei_seiten", [](Zustand &z, Anfrage &a) {
            auto zugang = daten::veranstaltung_zugreifen(z.kontext);
            if (!zugang)
                return fehler_antwort(datenfehler_text(zugang.error()));
            auto erste = rendere(z, a, *zugang, "test_port.html", vorlagen::Wert(vorlagen::Abbildung{}));
            auto zweite = rendere_antwort(z, a, *zugang, "test_port.html", vorlagen::Wert(vorlagen::Abbildung{}));
            if (!erste || !zweite)
                return fehler_antwort(!erste ? erste.error() : zweite.error());
            zweite->koerper = *erste + "|" + std::string(zweite->koerper_bytes());
            return std::move(*zweite);
        });
        // Renders the event's name, renames the event, renders again.
        (void)zustand->umgebung.vorlage_hinzufuegen("test_name.html", "{{ veranstaltung.veranstaltungsname }}");
        router.hinzufuegen("GET", "/test/umbenennen", "test.umbenennen", [](Zustand &z, Anfrage &a) {
            auto veranstaltung = daten::veranstaltung_lesen(z.kontext);
            if (!veranstaltung)
                return fehler_antwort(datenfehler_text(veranstaltung.error()));
            auto vorher = rendere(z, a, *veranstaltung, "test_name.html", vorlagen::Wert(vorlagen::Abbildung{}));
            (void)daten::speichere_veranstaltungskonfiguration(z.kontext, veranstaltung->id,
                                                               {{"veranstaltungsname", "Neu"}});
            (void)daten::einstellungen_auffrischen(z.kontext, *veranstaltung);
            auto nachher =
                rendere_antwort(z, a, *veranstaltung, "test_name.html", vorlagen::Wert(vorlagen::Abbildung{}));
            if (!vorher || !nachher)
                return fehler_antwort(!vorher ? vorher.error() : nachher.error());
            nachher->koerper = *vorher + "|" + std::string(nachher->koerper_bytes());
            return std::move(*nachher);
        });
        router.hinzufuegen("GET", "/test/port", "test.port", [](Zustand &z, Anfrage &a) {
            auto antwort = rendere_antwort(z, a, "test_port.html", vorlagen::Wert(vorlagen::Abbildung{}));
            return antwort ? std::move(*antwort) : fehler_antwort(antwort.error());
        });
        auto s = server_binden(zustand, 0, std::move(router), "127.0.0.1");
        if (!s)
            throw std::runtime_error(s.error().message());
        server = std::move(*s);
        server->starten();
    }
    ~Stapel() { server->anhalten(); }

    HttpAntwort anfrage(std::string_view methode, std::string_view pfad, const std::string &quelle = "127.0.0.1",
                        Paare kopf = {}) {
        kopf.emplace_back("Connection", "close");
        Testclient c(server->port(), quelle);
        return c.anfrage(roh_anfrage(methode, pfad, server->port(), kopf, {}, methode == "POST"));
    }
    HttpAntwort get(std::string_view pfad, const std::string &quelle = "127.0.0.1", Paare kopf = {}) {
        return anfrage("GET", pfad, quelle, std::move(kopf));
    }
};

TEST(Datenbankproblem, HauptrechnerSiehtGrundAndereGeraete503StatischesLaedt) {
    Stapel s(SCHLUESSEL_B, true);
    ASSERT_TRUE(s.zustand->datenbank_problem);
    startmeldung_setzen(*s.zustand, "Grund <b> & \"x\" 'y'");
    auto haupt = s.get("/");
    EXPECT_EQ(haupt.status, 500u);
    EXPECT_EQ(haupt.kopf("content-type").value_or(""), "text/html; charset=utf-8");
    EXPECT_NE(haupt.koerper.find("<h1>ZUQ-Tool konnte keine Veranstaltung öffnen</h1><p>Grund &lt;b&gt; &amp; "
                                 "&#34;x&#34; &#39;y&#39;</p><p>Vermutlich passt der aktuelle Datenbank-Schlüssel"),
              std::string::npos)
        << haupt.koerper;
    // The newest report (the start's) stands escaped in the text area.
    EXPECT_NE(haupt.koerper.find("onclick=\"this.select()\">==== Fehlerbericht "), std::string::npos);
    EXPECT_EQ(haupt.kopf("x-zuq-tool").value_or(""), "1");

    // Even a cross-site POST gets the page: the problem layer answers before the Origin check.
    EXPECT_EQ(s.anfrage("POST", "/veranstaltung/speichern", "127.0.0.1", {{"Origin", "http://evil.example"}}).status,
              500u);
    EXPECT_EQ(s.get("/STATIC/css/base.css").status, 500u);

    s.zustand->netzwerkzugriff_erlaubt = false;
    auto fremd = s.get("/schueler", "127.0.0.2");
    EXPECT_EQ(fremd.status, 503u);
    EXPECT_NE(fremd.koerper.find("<h1>ZUQ-Tool ist gerade nicht einsatzbereit</h1>"), std::string::npos);
    EXPECT_EQ(fremd.koerper.find("Grund"), std::string::npos);

    EXPECT_EQ(s.get("/static/css/base.css").status, 200u);
}

// A report area that cannot be read must not cost the page: the main computer still gets it, with the area empty.
TEST(Datenbankproblem, UnlesbaresFehlerprotokollGibtSeiteMitLeeremBericht) {
    struct Fall {
        const char *name;
        std::function<void(const fs::path &)> ersetzen;
    };
    const Fall faelle[] = {
        {"Ordner", [](const fs::path &p) { fs::create_directory(p); }},
        {"FIFO ohne Schreiber", [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto &f : faelle) {
        Stapel s(SCHLUESSEL_B, true);
        ASSERT_TRUE(s.zustand->datenbank_problem);
        const auto fehlerlog = s.ordner.pfad / "protokoll" / "error.log";
        fs::remove(fehlerlog);
        f.ersetzen(fehlerlog);
        auto haupt = s.get("/");
        EXPECT_EQ(haupt.status, 500u) << f.name;
        EXPECT_EQ(haupt.kopf("content-type").value_or(""), "text/html; charset=utf-8") << f.name;
        EXPECT_EQ(haupt.kopf("x-zuq-tool").value_or(""), "1") << f.name;
        EXPECT_EQ(haupt.kopf("x-content-type-options").value_or(""), "nosniff") << f.name;
        EXPECT_NE(haupt.koerper.find("<h1>ZUQ-Tool konnte keine Veranstaltung öffnen</h1>"), std::string::npos)
            << f.name << haupt.koerper;
        EXPECT_NE(haupt.koerper.find("onclick=\"this.select()\"></textarea></body></html>"), std::string::npos)
            << f.name;
    }
}

// A device that is turned away again and again: at most 60 lines of it a minute, then one line per minute that
// counts the rest; long paths are cut. The start lines and the main computer's lines stay in the log.
TEST(Anfrageprotokoll, AbgewieseneAnfragenEinesGeraetsBegrenzt) {
    Stapel s;
    s.zustand->netzwerkzugriff_erlaubt = false;
    const std::string lang = "/" + std::string(15000, 'a');
    // A two-byte character across the cut: it is left out whole.
    const std::string schnitt = "/" + std::string(498, 'b') + "\xc3\xa4" + std::string(20, 'c');
    auto post = [&](const std::string &pfad, const std::string &quelle) {
        Testclient c(s.server->port(), quelle);
        return c.anfrage(roh_anfrage("POST", pfad, s.server->port(), {{"Connection", "close"}}, {}, true)).status;
    };
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(post(i == 0 ? schnitt : lang, "127.0.0.2"), 403u);
    EXPECT_EQ(post("/x", "127.0.0.3"), 403u); // another device has a budget of its own
    EXPECT_EQ(post("/aktion", "127.0.0.1"), 404u);

    auto zeilen = [&](std::string_view teil) {
        const auto log = lies(s.ordner.pfad / "protokoll" / "zuq-tool.log");
        std::size_t n = 0;
        for (std::size_t p = log.find(teil); p != std::string::npos; p = log.find(teil, p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(zeilen("(anderes Geraet)\n"), 61u);
    EXPECT_EQ(zeilen("POST /" + std::string(499, 'a') + "… -> 403 (anderes Geraet)\n"), 59u);
    EXPECT_EQ(zeilen("POST /" + std::string(498, 'b') + "… -> 403 (anderes Geraet)\n"), 1u);
    EXPECT_EQ(zeilen("POST /x -> 403 (anderes Geraet)\n"), 1u);
    EXPECT_EQ(zeilen("POST /aktion -> 404 (Hauptrechner)\n"), 1u);
    EXPECT_EQ(zeilen("INFO [zuq_tool] Start: ZUQ-Tool v"), 1u);
    EXPECT_EQ(zeilen("nicht protokolliert"), 0u);

    // Within the minute nothing more; after it one line counts the 140 left out, and the next minute begins.
    s.sekunden->store(59);
    EXPECT_EQ(post(lang, "127.0.0.2"), 403u);
    EXPECT_EQ(zeilen("(anderes Geraet)\n"), 61u);
    s.sekunden->store(60);
    EXPECT_EQ(post(lang, "127.0.0.2"), 403u);
    EXPECT_EQ(zeilen("INFO [zuq_tool.anfragen] 141 weitere abgewiesene Anfragen von 127.0.0.2 nicht protokolliert "
                     "(hoechstens 60 Zeilen je Minute und Geraet)\n"),
              1u);
    EXPECT_EQ(zeilen("(anderes Geraet)\n"), 62u);
    EXPECT_LT(fs::file_size(s.ordner.pfad / "protokoll" / "zuq-tool.log"), 60'000u);
}

TEST(Zugriffssperre, AndereGeraete403HauptrechnerNormal) {
    Stapel s;
    s.zustand->netzwerkzugriff_erlaubt = false;
    for (const char *pfad : {"/", "/static/css/base.css", "/netzwerk-pin", "/gibt-es-nicht"}) {
        auto a = s.get(pfad, "127.0.0.2");
        EXPECT_EQ(a.status, 403u) << pfad;
        EXPECT_NE(a.koerper.find("Zugriff gesperrt"), std::string::npos) << pfad;
    }
    EXPECT_EQ(s.get("/static/css/base.css").status, 200u);
    EXPECT_EQ(s.get("/gibt-es-nicht").status, 404u);
    s.zustand->netzwerkzugriff_erlaubt = true;
    EXPECT_EQ(s.get("/gibt-es-nicht", "127.0.0.2").status, 404u);
}

TEST(PinSchranke, UmleitungUndZulassungNurFuerDieGeltendePin) {
    Stapel s;
    s.zustand->netzwerkzugriff_erlaubt = true;
    const auto pin_datei = s.ordner.pfad / "netzwerk_pin.json";
    schreibe(pin_datei, R"({"salt": "00112233445566778899aabbccddeeff", "hash": "00"})");

    auto umgeleitet = s.get("/schueler?seite=2", "127.0.0.2");
    EXPECT_EQ(umgeleitet.status, 302u);
    EXPECT_EQ(umgeleitet.kopf("location").value_or(""), "/netzwerk-pin?naechste=/schueler");
    EXPECT_EQ(s.get("/netzwerk-pin?naechste=/x", "127.0.0.2").status, 404u); // exempt; its page comes later
    EXPECT_EQ(s.get("/static/css/base.css", "127.0.0.2").status, 200u);
    EXPECT_EQ(s.get("/static", "127.0.0.2").status, 302u);
    EXPECT_EQ(s.get("/gibt-es-nicht").status, 404u); // the main computer never needs the PIN

    // A session admitted under this PIN passes ...
    const std::string id(64, 'c');
    Sitzung sitzung{id, s.zustand->sitzungen};
    ASSERT_TRUE(pin_bestaetigung_setzen(*s.zustand, sitzung));
    const Paare cookie = {{"Cookie", std::string(SITZUNGS_COOKIE) + "=" + id}};
    EXPECT_EQ(s.get("/gibt-es-nicht", "127.0.0.2", cookie).status, 404u);
    // ... and is sent to the PIN page again once the PIN changes.
    schreibe(pin_datei, R"({"salt": "ffeeddccbbaa99887766554433221100", "hash": "00"})");
    EXPECT_EQ(s.get("/gibt-es-nicht", "127.0.0.2", cookie).status, 302u);
    // Any other value in the session (such as the plain "1") is no admission.
    sitzungswert_setzen(sitzung, NETZWERK_PIN_BESTAETIGT, "1");
    EXPECT_EQ(s.get("/gibt-es-nicht", "127.0.0.2", cookie).status, 302u);
    // Without a PIN file everyone passes.
    fs::remove(pin_datei);
    EXPECT_EQ(s.get("/gibt-es-nicht", "127.0.0.2").status, 404u);
}

TEST(Fehlerseite, BerichtAmHauptrechnerKurztextSonstEintraegeInLogs) {
    Stapel s;
    s.zustand->netzwerkzugriff_erlaubt = true;
    testing::internal::CaptureStderr();
    auto haupt = s.get("/test/fehler?a=1&b", "127.0.0.1", {{"User-Agent", "Testbrowser/1.0"}});
    auto fremd = s.get("/test/ausnahme", "127.0.0.2");
    const auto fehlerausgabe = zuq::test::gefangene_fehlerausgabe();

    EXPECT_EQ(haupt.status, 500u);
    EXPECT_EQ(haupt.kopf("content-type").value_or(""), "text/html; charset=utf-8");
    EXPECT_NE(haupt.koerper.find("<h1>Es ist ein Fehler aufgetreten</h1>"), std::string::npos) << haupt.koerper;
    EXPECT_NE(haupt.koerper.find("Handlerfehler &lt;x&gt;"), std::string::npos);
    EXPECT_NE(haupt.koerper.find(">Fehlerbericht anzeigen</a>"), std::string::npos);
    EXPECT_EQ(haupt.koerper.find("Handlerfehler <x>"), std::string::npos);

    EXPECT_EQ(fremd.status, 500u);
    EXPECT_NE(fremd.koerper.find("Fehlernummer: "), std::string::npos) << fremd.koerper;
    EXPECT_EQ(fremd.koerper.find("Fehlerbericht anzeigen"), std::string::npos);
    EXPECT_EQ(fremd.koerper.find("absichtlich im Test"), std::string::npos);

    const auto fehlerlog = lies(s.ordner.pfad / "protokoll" / "error.log");
    EXPECT_NE(fehlerlog.find("Handlerfehler <x>"), std::string::npos);
    EXPECT_NE(fehlerlog.find("absichtlich im Test"), std::string::npos);
    EXPECT_NE(fehlerlog.find("GET /test/fehler"), std::string::npos);
    EXPECT_NE(fehlerlog.find("Testbrowser/1.0"), std::string::npos);
    const auto log = lies(s.ordner.pfad / "protokoll" / "zuq-tool.log");
    EXPECT_NE(log.find("ERROR [zuq_tool] Unbehandelter Fehler "), std::string::npos) << log;
    EXPECT_NE(log.find("(GET /test/ausnahme), Bericht in error.log"), std::string::npos);
    EXPECT_NE(fehlerausgabe.find("Unbehandelter Fehler:\n==== Fehlerbericht "), std::string::npos);

    // The server keeps serving.
    EXPECT_EQ(s.get("/static/css/base.css").status, 200u);
}

TEST(Fehlerseite, Suchparameternamen) {
    EXPECT_EQ(suchparameter_namen("a=1&b&=x&a=2&"), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(suchparameter_namen("%C3%A4=1"), (std::vector<std::string>{"%C3%A4"}));
    EXPECT_TRUE(suchparameter_namen("").empty());
    EXPECT_EQ(fehlerseite_rueckfall("k@x", "a<b"),
              "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Fehler - ZUQ-Tool</title></head>"
              "<body><h1>Es ist ein Fehler aufgetreten</h1><p>Bitte den folgenden Text kopieren und per E-Mail an k@x "
              "schicken:</p><pre>a&lt;b</pre></body></html>");
}

TEST(SeiteRendern, ServerPortIstDerPortDesHostAlsText) {
    Stapel s;
    struct Fall {
        std::string host;
        std::string port;
    };
    for (const Fall &f : {Fall{"127.0.0.1:4321", "4321"}, Fall{"localhost", "80"}}) {
        Testclient c(s.server->port());
        auto a = c.anfrage("GET /test/port HTTP/1.1\r\nHost: " + f.host + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(a.status, 200u) << f.host;
        EXPECT_EQ(a.koerper, f.port);
    }
}

// How often each file directly in one of `ordner` was opened while `tun` ran (inotify queues the event at the
// open itself, so every open of the request is counted once its answer is in).
std::map<std::string, int> oeffnungen(const std::vector<fs::path> &ordner, const std::function<void()> &tun) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    for (const auto &o : ordner)
        EXPECT_GE(::inotify_add_watch(fd, o.c_str(), IN_OPEN), 0) << o;
    tun();
    std::map<std::string, int> anzahl;
    alignas(inotify_event) char puffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, puffer, sizeof puffer);
        if (n <= 0)
            break;
        for (char *p = puffer; p < puffer + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            if (e->len > 0)
                ++anzahl[e->name];
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    return anzahl;
}

// One request reads aktiv.json and the event's settings at most once, however often it renders; the next
// request reads them anew, and a change made within the request is seen by its later renders.
TEST(SeiteRendern, AktiveVeranstaltungEinmalJeAnfrageGelesen) {
    Stapel s;
    auto pfade = daten::aktive_veranstaltungspfade(s.zustand->kontext);
    ASSERT_TRUE(pfade);
    const std::vector<fs::path> ordner = {pfade->ordner.parent_path(), pfade->ordner};
    const std::string port = std::to_string(s.server->port());
    for (int runde = 0; runde < 2; ++runde) {
        HttpAntwort a;
        auto n = oeffnungen(ordner, [&] { a = s.get("/test/zwei_seiten"); });
        EXPECT_EQ(a.status, 200u);
        EXPECT_EQ(a.koerper, port + "|" + port);
        EXPECT_EQ(n["aktiv.json"], 1) << runde;
        EXPECT_EQ(n["veranstaltung.json"], 1) << runde;
    }
    auto a = s.get("/test/umbenennen");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.koerper, "Quarzfest 2026|Neu");
}

} // namespace
} // namespace zuq::server
