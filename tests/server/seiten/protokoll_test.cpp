// The diagnostics pages against the real server: the report page, both downloads, deleting error.log,
// opening the data folder through the shell's seam, and the refusal for other devices.
#include "server/seiten/protokoll.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "hilfen/seiten_testumgebung.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace protokoll_seite_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// Sends requests for the diagnostics pages to a test server and checks both the answer and what
// happened on disk. A test builds its own Seitenumgebung and a Sitzungsclient on it, prepares or
// removes error.log directly and then sends the request. A POST answers with a redirect, so its
// outcome message is read from a page which the same client fetches afterwards. Clock and folder
// opener are set through the environment, which makes file names and side effects predictable.
fs::path fehlerlog(Seitenumgebung &u) {
    return u.datenordner() / "protokoll" / "error.log";
}

} // namespace

TEST(Fehlerbericht, OhneDateiLeereTexteUndKeineLoeschkarte) {
    Seitenumgebung u;
    // The error_code overload keeps a failed removal from throwing; a file that is already absent
    // is no error, so the test starts without error.log either way.
    std::error_code ec;
    fs::remove(fehlerlog(u), ec);
    Sitzungsclient hier(u);
    auto seite = hier.get("/fehlerprotokoll");
    EXPECT_EQ(seite.status, 200u);
    EXPECT_THAT(seite.koerper, HasSubstr("<strong>Es wurde noch kein Fehler aufgezeichnet.</strong>"));
    EXPECT_THAT(seite.koerper, Not(HasSubstr("Fehlerbericht löschen")));
    EXPECT_THAT(seite.koerper, HasSubstr("css/fehlerbericht.css"));

    // Without a file the download still answers 200, with a placeholder line in parentheses
    // instead of an empty body or an error status.
    auto datei = hier.get("/fehlerprotokoll/herunterladen");
    EXPECT_EQ(datei.status, 200u);
    EXPECT_EQ(datei.koerper, "(Es wurde noch kein Fehler aufgezeichnet.)\n");
    EXPECT_EQ(datei.kopf("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(datei.kopf("cache-control"), "no-store");
    EXPECT_EQ(datei.kopf("content-disposition"), "attachment; filename=error.log");

    hier.post("/fehlerprotokoll/loeschen", "bestaetigung=fehlerbericht-loeschen");
    EXPECT_THAT(hier.get("/fehlerprotokoll").koerper,
                HasSubstr("<div class=\"flash flash-info\">Es gab keinen Fehlerbericht zu löschen.</div>"));
}

TEST(Fehlerbericht, ZeigtDenNeuestenBerichtUndZaehltAlle) {
    Seitenumgebung u;
    // The older report holds raw markup and the newer one an ampersand, so one text checks the
    // choice of the last report, its escaping on the page and the unescaped download.
    const std::string inhalt = "==== Fehlerbericht ALT ====\nerster <b>\n\n==== Fehlerbericht NEU ====\nzweiter & "
                               "letzter\n";
    datei_schreiben(fehlerlog(u), inhalt);
    Sitzungsclient hier(u);
    auto seite = hier.get("/fehlerprotokoll");
    // The closing tag in the expected text pins the end: the shown report runs from its header to
    // the end of the file.
    EXPECT_THAT(seite.koerper, HasSubstr("==== Fehlerbericht NEU ====\nzweiter &amp; letzter\n</textarea>"));
    EXPECT_THAT(seite.koerper, Not(HasSubstr("erster")));
    EXPECT_THAT(seite.koerper, HasSubstr("Die Datei enthält insgesamt 2 Berichte."));
    EXPECT_THAT(seite.koerper, HasSubstr("<strong>zuq-tool@example.org</strong>"));
    EXPECT_THAT(seite.koerper, HasSubstr("id=\"kopieren-knopf\""));
    EXPECT_THAT(seite.koerper, HasSubstr("value=\"fehlerbericht-loeschen\" required"));
    EXPECT_EQ(hier.get("/fehlerprotokoll/herunterladen").koerper, inhalt);

    // A file without any report header: nothing on the page, the whole file in the download.
    datei_schreiben(fehlerlog(u), "nur Text\n");
    EXPECT_THAT(hier.get("/fehlerprotokoll").koerper, HasSubstr("Es wurde noch kein Fehler aufgezeichnet."));
    EXPECT_EQ(hier.get("/fehlerprotokoll/herunterladen").koerper, "nur Text\n");
}

TEST(Fehlerbericht, LoeschenNurMitGenauDerErstenBestaetigung) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    struct Fall {
        std::string formular;
        bool geloescht;
    };
    // The value must match exactly and the first field of that name decides. A capital F fails,
    // and so does the trailing plus, which form encoding turns into a space. With "nein" first,
    // the correct value after it does not count.
    const Fall faelle[] = {
        {"", false},
        {"bestaetigung=Fehlerbericht-loeschen", false},
        {"bestaetigung=fehlerbericht-loeschen+", false},
        {"bestaetigung=nein&bestaetigung=fehlerbericht-loeschen", false},
        {"bestaetigung=fehlerbericht-loeschen&bestaetigung=nein", true},
    };
    for (const auto &f : faelle) {
        // Written afresh in each round, so that a case does not depend on whether the one before
        // it deleted the file.
        datei_schreiben(fehlerlog(u), "==== Fehlerbericht X ====\n");
        auto a = hier.post("/fehlerprotokoll/loeschen", f.formular);
        // Status and target are the same for refusal and deletion; the file on disk and the flash
        // message tell the two apart.
        EXPECT_EQ(a.status, 302u) << f.formular;
        EXPECT_EQ(a.kopf("location"), "/fehlerprotokoll") << f.formular;
        EXPECT_EQ(fs::exists(fehlerlog(u)), !f.geloescht) << f.formular;
        EXPECT_THAT(hier.get("/fehlerprotokoll").koerper,
                    HasSubstr(f.geloescht ? "<div class=\"flash flash-success\">Der Fehlerbericht wurde gelöscht.</div>"
                                          : "<div class=\"flash flash-error\">Bitte das Löschen des Fehlerberichts "
                                            "bestätigen.</div>"))
            << f.formular;
    }
}

TEST(Protokoll, DownloadMitZeitImNamenUndOhneAbfrageWerte) {
    Seitenumgebung u; // clock at 2026-03-14 09:05:00
    Sitzungsclient hier(u);
    // A changing request with a query: the log keeps its method and path only.
    hier.post("/fehlerprotokoll/loeschen?schueler=Geheimname&wert=12.34", "bestaetigung=nein");
    // The download's own query carries the name too, so the absence check below covers this
    // request as well as the POST before it.
    auto a = hier.get("/protokoll/herunterladen?suche=Geheimname");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.kopf("content-disposition"), "attachment; filename=zuq-tool-protokoll-20260314-0905.txt");
    EXPECT_EQ(a.kopf("cache-control"), "no-store");
    EXPECT_EQ(a.kopf("content-type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(a.koerper.starts_with("ZUQ-Tool v" + std::string(daten::programmversion()) +
                                      " - Protokoll, gespeichert am 14.03.2026 09:05\n\n"))
        << a.koerper.substr(0, 80);
    EXPECT_THAT(a.koerper, HasSubstr("POST /fehlerprotokoll/loeschen -> 302 (Hauptrechner)"));
    EXPECT_THAT(a.koerper, Not(HasSubstr("Geheimname")));
    EXPECT_THAT(a.koerper, Not(HasSubstr("12.34")));

    // With 59 seconds on the clock, file name and heading still say 09:05: the time is cut to the
    // minute, not rounded. Day and month have one digit here, which checks the leading zeros.
    u.uhr_stellen(daten::lokale_zeit(2025, 3, 2, 9, 5, 59));
    std::error_code ec;
    // The whole folder goes, not just the log file, so the download must cope with a missing
    // directory.
    fs::remove_all(u.datenordner() / "protokoll", ec);
    auto leer = hier.get("/protokoll/herunterladen");
    EXPECT_EQ(leer.kopf("content-disposition"), "attachment; filename=zuq-tool-protokoll-20250302-0905.txt");
    EXPECT_THAT(leer.koerper, HasSubstr("gespeichert am 02.03.2025 09:05\n\n(Das Protokoll ist noch leer.)\n"));
}

TEST(Datenordner, OeffnenUeberDieSchaleMitMeldung) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    std::vector<fs::path> geoeffnet;
    bool klappt = true;
    // Stands in for the shell call: it records the path and succeeds or fails as klappt says. It
    // captures the locals by reference, so requests may reach it only while they live.
    u.zustand().ordner_oeffnen = [&](const fs::path &p) -> std::expected<void, std::string> {
        geoeffnet.push_back(p);
        if (!klappt)
            return std::unexpected(std::string("No such file or directory"));
        return {};
    };
    auto a = hier.post("/datenordner/oeffnen");
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/veranstaltung#erweitert-section");
    EXPECT_THAT(hier.get("/veranstaltungen").koerper,
                HasSubstr("<div class=\"flash flash-success\">Datenordner geöffnet: " + u.datenordner().string()));
    klappt = false;
    hier.post("/datenordner/oeffnen");
    EXPECT_THAT(hier.get("/veranstaltungen").koerper,
                HasSubstr("<div class=\"flash flash-error\">Der Datenordner konnte nicht geöffnet werden. Er liegt "
                          "hier: " +
                          u.datenordner().string()));
    // The failed attempt is recorded too, because the path is pushed before klappt is tested.
    EXPECT_EQ(geoeffnet, (std::vector<fs::path>{u.datenordner(), u.datenordner()}));
}

TEST(Diagnose, AnderesGeraetBekommtBeiAllenFuenfDieAblehnung) {
    Seitenumgebung u;
    datei_schreiben(fehlerlog(u), "==== Fehlerbericht X ====\n");
    bool geoeffnet = false;
    u.zustand().ordner_oeffnen = [&](const fs::path &) -> std::expected<void, std::string> {
        geoeffnet = true;
        return {};
    };
    Sitzungsclient geraet(u, "127.0.0.2");
    struct Fall {
        std::string methode, pfad, formular;
    };
    // The delete request carries the correct confirmation, so that the device check is what stops
    // it.
    const Fall faelle[] = {{"GET", "/fehlerprotokoll", ""},
                           {"GET", "/fehlerprotokoll/herunterladen", ""},
                           {"POST", "/fehlerprotokoll/loeschen", "bestaetigung=fehlerbericht-loeschen"},
                           {"GET", "/protokoll/herunterladen", ""},
                           {"POST", "/datenordner/oeffnen", ""}};
    for (const auto &f : faelle) {
        auto a = f.methode == "GET" ? geraet.get(f.pfad) : geraet.post(f.pfad, f.formular);
        EXPECT_EQ(a.status, 302u) << f.pfad;
        EXPECT_EQ(a.kopf("location"), "/veranstaltungen") << f.pfad;
        EXPECT_THAT(a.koerper, Not(HasSubstr("Fehlerbericht X"))) << f.pfad;
        EXPECT_THAT(geraet.get("/veranstaltungen").koerper, HasSubstr(NUR_HIER)) << f.pfad;
    }
    // A redirect alone does not prove that nothing happened, so the side effects are checked after
    // the five requests.
    EXPECT_TRUE(fs::exists(fehlerlog(u)));
    EXPECT_FALSE(geoeffnet);
    // Other devices see no navigation entry either.
    EXPECT_THAT(geraet.get("/veranstaltungen").koerper, Not(HasSubstr("/fehlerprotokoll")));
}

} // namespace protokoll_seite_test
