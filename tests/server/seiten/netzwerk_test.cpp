// The PIN page and the network settings against the real server: the lockout steps with a movable
// monotonic clock, parallel attempts of one device, the targets after a correct PIN, the PIN file and the
// access switch as written, and what another device may not do.
#include "server/seiten/netzwerk.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "daten/veranstaltung/netzwerk.hpp"
#include "hilfen/seiten_testumgebung.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netzwerk_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// The server with a PIN set by the main computer and a monotonic clock the test moves by hand.
struct PinUmgebung {
    Seitenumgebung u;
    std::atomic<std::int64_t> versatz_ms{0};

    explicit PinUmgebung(std::string_view pin = "123456") {
        const auto basis = u.zustand().startzeit;
        u.zustand().monotone_uhr = [this, basis] { return basis + std::chrono::milliseconds(versatz_ms.load()); };
        Sitzungsclient hier(u);
        auto a = hier.post("/veranstaltung/netzwerk-pin/setzen", "pin=" + std::string(pin));
        if (a.status != 302 || !daten::pin_datei_vorhanden(u.datenordner()))
            throw std::runtime_error("PIN nicht gesetzt");
    }
    void sekunden(double s) { versatz_ms = static_cast<std::int64_t>(s * 1000); }
    std::uint32_t fehlversuche(const std::string &geraet) {
        return u.zustand().pin_fehlversuche.mit(
            [&](auto &t) { return t.contains(geraet) ? t[geraet].fehlversuche : 0u; });
    }
};

HttpAntwort versuch(Sitzungsclient &c, std::string_view pin, std::string_view naechste = "%2Fveranstaltungen") {
    return c.post("/netzwerk-pin?naechste=" + std::string(naechste), "pin=" + std::string(pin));
}

} // namespace

TEST(PinSeite, GeraetWirdZurPinSeiteGeschicktUndMitRichtigerPinZurueck) {
    PinUmgebung p;
    Sitzungsclient geraet(p.u, "127.0.0.2");
    auto weg = geraet.get("/veranstaltungen?filter=x");
    EXPECT_EQ(weg.status, 302u);
    EXPECT_EQ(weg.kopf("location"), "/netzwerk-pin?naechste=/veranstaltungen"); // without the query

    auto seite = geraet.get("/netzwerk-pin?naechste=%2Fveranstaltungen");
    EXPECT_EQ(seite.status, 200u);
    EXPECT_THAT(seite.koerper, HasSubstr("<title>PIN erforderlich - ZUQ-Tool</title>"));
    // A tablet's keyboard for this field must type every PIN the settings accept, letters and umlauts too.
    EXPECT_THAT(seite.koerper, HasSubstr("name=\"pin\" autocomplete=\"off\" autocapitalize=\"none\""));
    EXPECT_THAT(seite.koerper, Not(HasSubstr("inputmode")));
    EXPECT_THAT(seite.koerper, Not(HasSubstr("action=")));

    auto richtig = versuch(geraet, "123456");
    EXPECT_EQ(richtig.status, 302u);
    EXPECT_EQ(richtig.kopf("location"), "/veranstaltungen");
    EXPECT_EQ(geraet.get("/veranstaltungen").status, 200u);
    // Admitted: the page sends the session on, whatever it posts.
    EXPECT_EQ(versuch(geraet, "falsch").status, 302u);
    EXPECT_EQ(p.fehlversuche("127.0.0.2"), 0u);
}

TEST(PinSeite, SperreNachFuenfFalschenUndIhreStufen) {
    PinUmgebung p;
    Sitzungsclient geraet(p.u, "127.0.0.2");
    for (int i = 1; i <= 4; ++i) {
        auto a = versuch(geraet, "000000");
        EXPECT_EQ(a.status, 200u) << i;
        EXPECT_THAT(a.koerper, HasSubstr("<div class=\"flash flash-error\" role=\"alert\">Falsche PIN.</div>")) << i;
    }
    auto fuenfte = versuch(geraet, "000000");
    EXPECT_EQ(fuenfte.status, 200u);
    EXPECT_THAT(fuenfte.koerper,
                HasSubstr("Falsche PIN. Zu viele falsche Eingaben - dieses Gerät ist jetzt für 30 Sekunden gesperrt."));

    p.sekunden(10);
    auto gesperrt = versuch(geraet, "123456"); // even the right PIN is not looked at
    EXPECT_EQ(gesperrt.status, 429u);
    EXPECT_THAT(gesperrt.koerper, HasSubstr("Zu viele falsche Eingaben. Bitte in 20 Sekunden erneut versuchen."));
    EXPECT_EQ(p.fehlversuche("127.0.0.2"), 5u);
    EXPECT_EQ(geraet.get("/netzwerk-pin").status, 200u); // a GET shows no lock
    EXPECT_THAT(geraet.get("/netzwerk-pin").koerper, Not(HasSubstr("Zu viele")));
    p.sekunden(29.6);
    EXPECT_THAT(versuch(geraet, "1").koerper, HasSubstr("Bitte in 1 Sekunde erneut versuchen."));

    // Each later wrong PIN after the lock ran out locks at once with the next step.
    struct Fall {
        double zeit;
        std::string dauer;
    };
    const Fall faelle[] = {{30.0, "1 Minute"}, {90.5, "5 Minuten"}, {391.0, "15 Minuten"}, {1292.0, "15 Minuten"}};
    for (const auto &f : faelle) {
        p.sekunden(f.zeit);
        auto a = versuch(geraet, "000000");
        EXPECT_EQ(a.status, 200u) << f.zeit;
        EXPECT_THAT(a.koerper, HasSubstr("dieses Gerät ist jetzt für " + f.dauer + " gesperrt.")) << f.zeit;
    }
    // Another device is counted apart.
    Sitzungsclient anderes(p.u, "127.0.0.3");
    EXPECT_EQ(versuch(anderes, "123456").status, 302u);
}

TEST(PinSeite, RichtigePinNachVierFalschenSetztDenZaehlerZurueck) {
    PinUmgebung p;
    Sitzungsclient geraet(p.u, "127.0.0.2");
    for (int i = 0; i < 4; ++i)
        versuch(geraet, "000000");
    EXPECT_EQ(p.fehlversuche("127.0.0.2"), 4u);
    EXPECT_EQ(versuch(geraet, "123456 ").status, 200u); // a trailing blank belongs to the entry
    EXPECT_EQ(p.fehlversuche("127.0.0.2"), 5u);
    p.sekunden(31);
    EXPECT_EQ(versuch(geraet, "123456").status, 302u);
    EXPECT_EQ(p.fehlversuche("127.0.0.2"), 0u);
}

TEST(PinSeite, ZwanzigGleichzeitigeVersucheEinesGeraetsWerdenNurFuenfmalGeprueft) {
    PinUmgebung p;
    std::vector<unsigned> stati(20);
    {
        std::vector<std::jthread> faeden;
        for (std::size_t i = 0; i < stati.size(); ++i)
            faeden.emplace_back([&, i] {
                Sitzungsclient c(p.u, "127.0.0.2"); // one device, a session of its own per attempt
                stati[i] = versuch(c, "000000").status;
            });
    }
    EXPECT_EQ(std::count(stati.begin(), stati.end(), 200u), 5);
    EXPECT_EQ(std::count(stati.begin(), stati.end(), 429u), 15);
    EXPECT_EQ(p.fehlversuche("127.0.0.2"), 5u);
    EXPECT_EQ(p.u.zustand().pin_pruefungen_laufend.load(), 0u);
}

// A device without the PIN floods the page with wrong PINs, never sending a cookie (the rate limiter answers
// nearly all with 429): the three admitted tablets stay admitted, and no attempt leaves a session behind.
TEST(PinSeite, FlutFalscherPinsOhneCookieLaesstZugelasseneGeraeteDrin) {
    PinUmgebung p;
    std::vector<std::unique_ptr<Sitzungsclient>> tabletts;
    for (const char *adresse : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        tabletts.push_back(std::make_unique<Sitzungsclient>(p.u, adresse));
        ASSERT_EQ(versuch(*tabletts.back(), "123456").status, 302u) << adresse;
        ASSERT_EQ(tabletts.back()->get("/veranstaltungen").status, 200u) << adresse;
    }
    auto sitzungen = [&] {
        auto &speicher = *p.u.zustand().sitzungen;
        std::lock_guard sperre(speicher.sperre);
        return speicher.eintraege.size();
    };
    const auto vorher = sitzungen();

    constexpr int VERSUCHE = 2100;
    const char *angreifer[] = {"127.0.0.2", "127.0.0.6"};
    std::atomic<int> naechster{0}, abgelehnt{0}, gebremst{0}, anderes{0}, mit_cookie{0};
    {
        std::vector<std::jthread> faeden;
        for (int f = 0; f < 4; ++f)
            faeden.emplace_back([&, f] {
                for (int i = naechster++; i < VERSUCHE; i = naechster++) {
                    Sitzungsclient c(p.u, angreifer[(f + i) % 2]); // a fresh client: no cookie, ever
                    auto a = versuch(c, "000000");
                    (a.status == 200u ? abgelehnt : a.status == 429u ? gebremst : anderes)++;
                    if (a.kopf("set-cookie"))
                        ++mit_cookie;
                }
            });
    }
    EXPECT_EQ(abgelehnt.load(), 10) << "five counted attempts per device";
    EXPECT_EQ(gebremst.load(), VERSUCHE - 10);
    EXPECT_EQ(anderes.load(), 0);
    EXPECT_EQ(mit_cookie.load(), 0);
    EXPECT_EQ(sitzungen(), vorher);
    for (auto &tablett : tabletts) {
        auto a = tablett->get("/veranstaltungen");
        EXPECT_EQ(a.status, 200u) << a.kopf("location").value_or("");
    }
}

TEST(PinSeite, ZieleNachDerPin) {
    PinUmgebung p;
    struct Fall {
        std::string abfrage, formular, ziel;
    };
    const Fall faelle[] = {
        {"?naechste=%2Fveranstaltung", "", "/veranstaltung"},
        {"?naechste=%2Fsch%C3%BCler", "", "/schüler"},
        {"?naechste=%2F%2Fevil", "", "/"},
        {"?naechste=%2F%5Cx", "", "/"},
        {"?naechste=veranstaltung", "", "/"},
        {"?naechste=%2Fa%0Ab", "", "/"},
        {"?naechste=%2Fa%09b", "", "/"},
        {"?naechste=%2Fa%7Fb", "", "/"},
        {"?naechste=%2Fa%C2%85b", "", "/"},
        {"?naechste=", "&naechste=%2Fveranstaltung", "/"},
        {"", "&naechste=%2Fveranstaltung", "/veranstaltung"},
        {"", "", "/"},
    };
    for (const auto &f : faelle) {
        Sitzungsclient geraet(p.u, "127.0.0.2");
        auto a = geraet.post("/netzwerk-pin" + f.abfrage, "pin=123456" + f.formular);
        EXPECT_EQ(a.status, 302u) << f.abfrage << f.formular;
        EXPECT_EQ(a.kopf("location"), f.ziel) << f.abfrage << f.formular;
    }
    // Without a PIN the page sends every device on at once, and nothing is counted.
    ASSERT_TRUE(daten::pin_datei_entfernen(p.u.datenordner()));
    Sitzungsclient geraet(p.u, "127.0.0.2");
    EXPECT_EQ(geraet.get("/netzwerk-pin?naechste=%2F%2Fevil").kopf("location"), "/");
    EXPECT_EQ(versuch(geraet, "x").kopf("location"), "/veranstaltungen");
    EXPECT_EQ(p.fehlversuche("127.0.0.2"), 0u);
}

TEST(PinSeite, UnbrauchbareDateiMachtJedenVersuchFalsch) {
    PinUmgebung p;
    datei_schreiben(p.u.datenordner() / "netzwerk_pin.json", "{\"salt\": \"0g\", \"hash\": \"\"}");
    Sitzungsclient geraet(p.u, "127.0.0.2");
    auto a = versuch(geraet, "123456");
    EXPECT_EQ(a.status, 200u);
    EXPECT_THAT(a.koerper, HasSubstr("Falsche PIN."));
    EXPECT_EQ(p.fehlversuche("127.0.0.2"), 1u);
}

TEST(PinEinstellungen, PinWirdGetrimmtGeprueftUndAls120ByteDateiGeschrieben) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    const auto datei = u.datenordner() / "netzwerk_pin.json";
    struct Fall {
        std::string formular;
        bool gesetzt;
        std::string pin; // the PIN that must then be accepted
    };
    const Fall faelle[] = {
        {"pin=12345", false, ""},
        {"pin=+%E2%80%8312345+", false, ""}, // white space (also U+2003) does not count
        {"", false, ""},
        {"pin=12+345", true, "12 345"},
        {"pin=%C3%A4%C3%A4%C3%A4%C3%A4%C3%A4%C3%A4", true, "ääääää"},
        {"pin=++123456++", true, "123456"},
    };
    for (const auto &f : faelle) {
        auto a = hier.post("/veranstaltung/netzwerk-pin/setzen", f.formular);
        EXPECT_EQ(a.status, 302u) << f.formular;
        EXPECT_EQ(a.kopf("location"), "/veranstaltung#netzwerkzugriff-section") << f.formular;
        auto folge = hier.get("/veranstaltungen").koerper;
        if (!f.gesetzt) {
            EXPECT_FALSE(fs::exists(datei)) << f.formular;
            EXPECT_THAT(folge, HasSubstr("Die PIN muss mindestens 6 Zeichen lang sein.")) << f.formular;
            continue;
        }
        EXPECT_THAT(folge, HasSubstr("PIN gesetzt - andere Geräte müssen sie ab jetzt einmalig eingeben"))
            << f.formular;
        const std::string text = datei_lesen(datei);
        EXPECT_EQ(text.size(), 120u) << f.formular;
        auto gelesen = daten::pin_datei_lesen(u.datenordner());
        ASSERT_TRUE(gelesen) << text;
        EXPECT_EQ(gelesen->salt.size(), 16u);
        EXPECT_TRUE(daten::pin_stimmt(*gelesen, f.pin)) << f.formular;
        EXPECT_FALSE(daten::pin_stimmt(*gelesen, " " + f.pin)) << f.formular;
    }
    // A new PIN has a new salt, and the old one is no longer accepted.
    const std::string vorher = datei_lesen(datei);
    hier.post("/veranstaltung/netzwerk-pin/setzen", "pin=654321");
    EXPECT_NE(datei_lesen(datei).substr(0, 44), vorher.substr(0, 44));
    EXPECT_FALSE(daten::pin_stimmt(*daten::pin_datei_lesen(u.datenordner()), "123456"));
}

TEST(PinEinstellungen, NeuePinOderEntfernenBeendetFruehereZulassungen) {
    PinUmgebung p;
    Sitzungsclient hier(p.u);
    Sitzungsclient geraet(p.u, "127.0.0.2");
    ASSERT_EQ(versuch(geraet, "123456").status, 302u);
    ASSERT_EQ(geraet.get("/veranstaltungen").status, 200u);
    hier.post("/veranstaltung/netzwerk-pin/setzen", "pin=123456"); // the same PIN, set anew
    EXPECT_EQ(geraet.get("/veranstaltungen").status, 302u);
    ASSERT_EQ(versuch(geraet, "123456").status, 302u);

    auto weg = hier.post("/veranstaltung/netzwerk-pin/entfernen");
    EXPECT_EQ(weg.kopf("location"), "/veranstaltung#netzwerkzugriff-section");
    EXPECT_THAT(hier.get("/veranstaltungen").koerper,
                HasSubstr("PIN entfernt - andere Geräte kommen wieder ohne PIN-Abfrage hinein."));
    EXPECT_EQ(geraet.get("/veranstaltungen").status, 200u);
    hier.post("/veranstaltung/netzwerk-pin/setzen", "pin=123456");
    EXPECT_EQ(geraet.get("/veranstaltungen").status, 302u);
    // Removing when there is no PIN still reports success.
    hier.post("/veranstaltung/netzwerk-pin/entfernen");
    hier.post("/veranstaltung/netzwerk-pin/entfernen");
    EXPECT_THAT(hier.get("/veranstaltungen").koerper, HasSubstr("PIN entfernt"));
}

TEST(PinEinstellungen, FehlgeschlagenesEntfernenMeldetDenFehlerUndDiePinBleibt) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    // A folder of that name with something in it cannot be removed like a file.
    datei_schreiben(u.datenordner() / "netzwerk_pin.json" / "inhalt", "x");
    auto a = hier.post("/veranstaltung/netzwerk-pin/entfernen");
    EXPECT_EQ(a.status, 302u);
    auto folge = hier.get("/veranstaltungen").koerper;
    EXPECT_THAT(folge, HasSubstr("<div class=\"flash flash-error\">Die PIN konnte nicht entfernt werden und bleibt "
                                 "gesetzt: "));
    EXPECT_THAT(folge, HasSubstr("(os error"));
    EXPECT_THAT(folge, Not(HasSubstr("PIN entfernt")));
    EXPECT_TRUE(daten::pin_datei_vorhanden(u.datenordner()));
    Sitzungsclient geraet(u, "127.0.0.2");
    EXPECT_EQ(geraet.get("/veranstaltungen").status, 302u);
}

TEST(Netzwerkzugriff, NurAnSchaltetEinUndDieDateiStehtVorDemSchalter) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    Sitzungsclient geraet(u, "127.0.0.2");
    const auto datei = u.datenordner() / "netzwerk_zugriff.json";
    struct Fall {
        std::string formular;
        bool an;
    };
    const Fall faelle[] = {{"netzwerkzugriff_erlaubt=an", true}, {"netzwerkzugriff_erlaubt=on", false},
                           {"netzwerkzugriff_erlaubt=an", true}, {"netzwerkzugriff_erlaubt=true", false},
                           {"netzwerkzugriff_erlaubt=1", false}, {"netzwerkzugriff_erlaubt=An", false},
                           {"netzwerkzugriff_erlaubt=an", true}, {"", false}};
    for (const auto &f : faelle) {
        auto a = hier.post("/veranstaltung/netzwerkzugriff/umschalten", f.formular);
        EXPECT_EQ(a.kopf("location"), "/veranstaltung#netzwerkzugriff-section");
        EXPECT_EQ(datei_lesen(datei), f.an ? "{\"erlaubt\": true}" : "{\"erlaubt\": false}") << f.formular;
        EXPECT_EQ(u.zustand().netzwerkzugriff_erlaubt.load(), f.an) << f.formular;
        EXPECT_EQ(daten::netzwerkzugriff_lesen(u.datenordner()), f.an);
        EXPECT_EQ(geraet.get("/veranstaltungen").status, f.an ? 200u : 403u) << f.formular;
        EXPECT_THAT(hier.get("/veranstaltungen").koerper,
                    HasSubstr(f.an ? "Zugriff von anderen Geräten im Netzwerk ist jetzt erlaubt."
                                   : "ist jetzt gesperrt - nur dieser Rechner selbst kann ZUQ-Tool noch verwenden."));
    }
    EXPECT_EQ(datei_lesen(datei).size(), 18u);
}

TEST(Netzwerkzugriff, SchreibfehlerLaesstDateiUndSchalterWieSieWaren) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    fs::create_directories(u.datenordner() / "netzwerk_zugriff.json" / "blockiert");
    auto a = hier.post("/veranstaltung/netzwerkzugriff/umschalten", "netzwerkzugriff_erlaubt=");
    EXPECT_EQ(a.status, 500u);
    EXPECT_TRUE(u.zustand().netzwerkzugriff_erlaubt.load());
}

TEST(Netzwerkeinstellungen, AnderesGeraetDarfNurDieAdresseAktualisieren) {
    PinUmgebung p;
    Sitzungsclient geraet(p.u, "127.0.0.2");
    ASSERT_EQ(versuch(geraet, "123456").status, 302u);
    const std::string pin_vorher = datei_lesen(p.u.datenordner() / "netzwerk_pin.json");
    struct Fall {
        std::string pfad, formular;
    };
    const Fall faelle[] = {{"/veranstaltung/netzwerk-pin/setzen", "pin=999999"},
                           {"/veranstaltung/netzwerk-pin/entfernen", ""},
                           {"/veranstaltung/netzwerkzugriff/umschalten", ""}};
    for (const auto &f : faelle) {
        auto a = geraet.post(f.pfad, f.formular);
        EXPECT_EQ(a.status, 302u) << f.pfad;
        EXPECT_EQ(a.kopf("location"), "/veranstaltungen") << f.pfad;
        EXPECT_THAT(geraet.get("/veranstaltungen").koerper, HasSubstr(NUR_HIER)) << f.pfad;
    }
    EXPECT_EQ(datei_lesen(p.u.datenordner() / "netzwerk_pin.json"), pin_vorher);
    EXPECT_FALSE(fs::exists(p.u.datenordner() / "netzwerk_zugriff.json"));
    EXPECT_TRUE(p.u.zustand().netzwerkzugriff_erlaubt.load());

    // The refresh works for every device and goes to the dashboard unless the event page asked.
    struct Ziel {
        std::string formular, ort;
    };
    const Ziel ziele[] = {{"naechste_seite=veranstaltung", "/veranstaltung#netzwerkzugriff-section"},
                          {"naechste_seite=Veranstaltung", "/dashboard"},
                          {"naechste_seite=dashboard", "/dashboard"},
                          {"", "/dashboard"}};
    for (const auto &z : ziele) {
        auto a = geraet.post("/veranstaltung/netzwerk-ip/aktualisieren", z.formular);
        EXPECT_EQ(a.status, 302u) << z.formular;
        EXPECT_EQ(a.kopf("location"), z.ort) << z.formular;
        EXPECT_EQ(p.u.zustand().netzwerk_ip.kopie(), daten::netzwerk_ip_ermitteln());
    }
}

TEST(PinSeite, DiePinStehtWederImProtokollNochImFehlerbericht) {
    PinUmgebung p("918273");
    Sitzungsclient geraet(p.u, "127.0.0.2");
    versuch(geraet, "564738");
    versuch(geraet, "918273");
    const std::string protokoll = daten::protokoll_lesen(p.u.datenordner());
    EXPECT_THAT(protokoll, HasSubstr("POST /netzwerk-pin -> 200"));
    EXPECT_THAT(protokoll, HasSubstr("POST /veranstaltung/netzwerk-pin/setzen -> 302"));
    for (const std::string pin : {"918273", "564738"}) {
        EXPECT_THAT(protokoll, Not(HasSubstr(pin)));
        EXPECT_THAT(daten::fehlerprotokoll_lesen(p.u.datenordner()), Not(HasSubstr(pin)));
        EXPECT_THAT(datei_lesen(p.u.datenordner() / "netzwerk_pin.json"), Not(HasSubstr(pin)));
    }
}

} // namespace netzwerk_test
