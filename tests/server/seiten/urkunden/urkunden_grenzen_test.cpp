// Layout values and pictures by every way they reach a certificate (the editor's form, the preview values,
// the layout file, a restored backup) against the real server: each refused or bounded with a sentence the
// user sees, and the certificate PDF answered, never a print that spins or a 200 without the stamp.
#include "daten/auswertung/urkunden.hpp"
#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/sicherung/sicherung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/ergebnisveranstaltung.hpp"
#include "hilfen/mehrteil.hpp"
#include "hilfen/riesenbild.hpp"
#include "kern/urkunden_layout.hpp"
#include "pdf/pdf_pruefen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zuq::server::test {
namespace {

using ::testing::HasSubstr;
using Layout = nlohmann::ordered_json;

const std::string GRENZEN_TRENNER = "----zuqGrenzenTest7";

struct Wert {
    const char *eigenschaft_pfad; // "feld.eigenschaft" of the participation certificate
    const char *getippt;          // as typed into the editor
    const char *in_datei;         // as written into urkunden_layout.json
    const char *satz;             // part of the editor's refusal
};

struct Layoutgrenzen : Ergebnisveranstaltung {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Ergebnisveranstaltung::SetUp());
        sql(disziplinen_mit_riegen_sql({sprint_50m(1), weitsprung(2), ballwurf_200g(3)}, "a"));
        // Low points in three categories: one Teilnehmerurkunde, with a name long enough to be fitted.
        sql(zuq::test::schueler_sql({{.id = 1,
                                      .vorname = "Maximilian Benedikt Paul",
                                      .nachname = "Müller-Schmidt",
                                      .klasse = "5a",
                                      .nummer = 1}}));
        sql(zuq::test::teilnahme_sql({{.schueler_id = 1, .riege_id = 1, .leistung = 12.5, .punkte = 10},
                                      {.schueler_id = 1, .riege_id = 2, .leistung = 1.5, .punkte = 10},
                                      {.schueler_id = 1, .riege_id = 3, .leistung = 5.0, .punkte = 10}}));
    }
    daten::VeranstaltungsPfade pfade() {
        auto p = daten::aktive_veranstaltungspfade(u.kontext());
        if (!p)
            throw std::runtime_error(p.error().anzeige());
        return *p;
    }
    HttpAntwort mehrteil(const std::string &pfad, const std::vector<zuq::test::Formularteil> &teile) {
        return hier.anfrage("POST", pfad, {{"Content-Type", "multipart/form-data; boundary=" + GRENZEN_TRENNER}},
                            zuq::test::mehrteiliges_formular(teile, GRENZEN_TRENNER, "application/zip"));
    }
    // A layout file holding only the case's property, as the file text has it.
    void layoutdatei_schreiben(const Wert &w) {
        const std::string pfad = w.eigenschaft_pfad;
        const auto punkt = pfad.find('.');
        std::ofstream(pfade().urkunden_layout_json) << R"({"teilnahme": {")" << pfad.substr(0, punkt) << R"(": {")"
                                                    << pfad.substr(punkt + 1) << R"(": )" << w.in_datei << "}}}";
    }
    Layout gespeichert() { return daten::urkunden_layout_lesen(pfade().urkunden_layout_json); }
    // The backup of the event as it stands, restored after `danach` changed the folder.
    HttpAntwort sicherung_einspielen(const std::function<void()> &danach) {
        auto zip = daten::sicherung_zip_bauen(u.kontext(), id);
        if (!zip)
            throw std::runtime_error(zip.error().anzeige());
        danach();
        return mehrteil("/veranstaltungen/" + id + "/backup-wiederherstellen",
                        {{"bestaetigung", "wiederherstellen"}, {"backup_datei", *zip, "b.zip"}});
    }
    // Every certificate route answers: a download, or the overview with a sentence.
    void urkunden_antworten() {
        for (const char *pfad : {"/urkunden/pdf/typ/teilnahme", "/urkunden/pdf/schueler/1"}) {
            auto a = hier.get(pfad);
            EXPECT_EQ(a.status, 200u) << pfad << "\n" << a.koerper.substr(0, 400);
            EXPECT_EQ(a.kopf("content-type"), "application/pdf") << pfad;
        }
    }
};

const Wert WERTE[] = {
    {"name.groesse", "1e20", "1e20", "Teilnehmerurkunde, Name, Größe: „1e20“ liegt nicht zwischen 7 und 200 pt"},
    {"name.groesse", "-1e20", "-1e20", "Teilnehmerurkunde, Name, Größe: „-1e20“ liegt nicht zwischen 7 und 200 pt"},
    {"veranstalter_datum.groesse", "1e7", "1e7", "Veranstalter + Datum, Größe: „1e7“ liegt nicht zwischen"},
    {"name.groesse", "nan", "\"nan\"", "Teilnehmerurkunde, Name, Größe: „nan“ ist keine endliche Zahl"},
    {"name.groesse", "inf", "\"inf\"", "Teilnehmerurkunde, Name, Größe: „inf“ ist keine endliche Zahl"},
    {"name.groesse", "1e999", "1e999", "Teilnehmerurkunde, Name, Größe: „1e999“ ist keine endliche Zahl"},
    {"name.x", "1e20", "1e20", "Teilnehmerurkunde, Name, x: „1e20“ liegt nicht zwischen -2000 und 2000 mm"},
    {"punkte.y", "-1e300", "-1e300", "Teilnehmerurkunde, Punkte, y: „-1e300“ liegt nicht zwischen"},
    {"seite.breite_mm", "1e20", "1e20", "Teilnehmerurkunde, Papierformat, Breite: „1e20“ liegt nicht zwischen"},
};

// Pages are long: a failure names the text looked for, not the whole page.
bool enthaelt(const std::string &seite, std::string_view text) {
    return seite.find(text) != std::string::npos;
}

std::pair<std::string, std::string> teile(const Wert &w) {
    const std::string pfad = w.eigenschaft_pfad;
    const auto punkt = pfad.find('.');
    return {pfad.substr(0, punkt), pfad.substr(punkt + 1)};
}

// A number the drawing reads lies within its range, whatever came in.
void beschraenkt(const Layout &layout, const Wert &w) {
    const auto [feld, eigenschaft] = teile(w);
    const auto &wert = layout["teilnahme"][feld][eigenschaft];
    if (!wert.is_number())
        return; // no number: the drawing takes its fall-back
    const auto grenze = kern::layoutgrenze(feld, eigenschaft);
    ASSERT_TRUE(grenze);
    EXPECT_GE(wert.get<double>(), static_cast<double>(grenze->kleinster)) << wert;
    EXPECT_LE(wert.get<double>(), static_cast<double>(grenze->groesster)) << wert;
}

TEST_F(Layoutgrenzen, EditorformularLehntAbUndBehaeltDenGespeichertenWert) {
    const auto standard = kern::standard_urkunden_layout();
    for (const auto &w : WERTE) {
        SCOPED_TRACE(std::string(w.eigenschaft_pfad) + " = " + w.getippt);
        const auto [feld, eigenschaft] = teile(w);
        auto a = mehrteil("/urkunden/layout", {{"teilnahme__" + feld + "__" + eigenschaft, w.getippt},
                                               {"teilnahme__name__y", "120"},
                                               {"aktion", "speichern"}});
        ASSERT_EQ(a.status, 200u);
        EXPECT_TRUE(enthaelt(a.koerper, w.satz));
        EXPECT_TRUE(enthaelt(a.koerper, "der bisherige Wert bleibt."));
        const auto layout = gespeichert();
        EXPECT_EQ(layout["teilnahme"][feld][eigenschaft], standard["teilnahme"][feld][eigenschaft]);
        // The rest of the form is saved.
        EXPECT_EQ(layout["teilnahme"]["name"]["y"], 120);
        urkunden_antworten();
    }
}

TEST_F(Layoutgrenzen, VorschauwerteNehmenNurWasImBereichLiegt) {
    const auto standard = kern::standard_urkunden_layout();
    for (const auto &w : WERTE) {
        SCOPED_TRACE(std::string(w.eigenschaft_pfad) + " = " + w.getippt);
        const auto [feld, eigenschaft] = teile(w);
        auto a = mehrteil("/urkunden/layout/vorschau-werte",
                          {{"teilnahme__" + feld + "__" + eigenschaft, w.getippt}, {"vorschau_typ", "teilnahme"}});
        ASSERT_EQ(a.status, 200u);
        auto antwort = nlohmann::json::parse(a.koerper);
        EXPECT_EQ(antwort["ok"], true);
        ASSERT_EQ(antwort["abgelehnt"].size(), 1u) << a.koerper;
        EXPECT_THAT(antwort["abgelehnt"][0].get<std::string>(), HasSubstr(w.satz));
        auto werte = nlohmann::ordered_json::parse(hier.get("/urkunden/layout/vorschau-werte").koerper);
        EXPECT_EQ(werte["layout"]["teilnahme"][feld][eigenschaft], standard["teilnahme"][feld][eigenschaft]);
        EXPECT_EQ(hier.get("/urkunden/layout/vorschau").status, 200u);
        urkunden_antworten();
    }
}

TEST_F(Layoutgrenzen, LayoutdateiWirdBegrenztGedrucktUndDerEditorSagtEs) {
    for (const auto &w : WERTE) {
        SCOPED_TRACE(std::string(w.eigenschaft_pfad) + " = " + w.in_datei);
        const auto [feld, eigenschaft] = teile(w);
        layoutdatei_schreiben(w);
        const auto layout = gespeichert();
        beschraenkt(layout, w);
        auto seite = hier.get("/urkunden/layout");
        ASSERT_EQ(seite.status, 200u);
        // A number out of range is named as it is printed; a text stays (the drawing takes its fall-back), and a
        // file the reader refuses (1e999 is no JSON number) is the default, as a missing file is.
        const bool zahl = std::string_view(w.in_datei).find('"') == std::string_view::npos;
        if (zahl &&
            layout["teilnahme"][feld][eigenschaft] != kern::standard_urkunden_layout()["teilnahme"][feld][eigenschaft])
            EXPECT_TRUE(enthaelt(seite.koerper, "lag nicht zwischen")) << layout["teilnahme"][feld].dump();
        urkunden_antworten();
    }
}

TEST_F(Layoutgrenzen, WiederhergestellteSicherungWirdBegrenztGedruckt) {
    for (const auto &w : WERTE) {
        SCOPED_TRACE(std::string(w.eigenschaft_pfad) + " = " + w.in_datei);
        const auto [feld, eigenschaft] = teile(w);
        layoutdatei_schreiben(w);
        auto a = sicherung_einspielen([&] { std::filesystem::remove(pfade().urkunden_layout_json); });
        ASSERT_EQ(a.status, 302u) << a.koerper.substr(0, 400);
        auto danach = hier.get(a.kopf("location").value_or("/"));
        // Restored and said how it prints, or refused as a broken file (1e999 is no JSON number): either way in
        // a sentence.
        const bool bereich = danach.koerper.find("lag nicht zwischen") != std::string::npos;
        const bool ungueltig = danach.koerper.find("Die Urkunden-Layoutdatei ist ungültig.") != std::string::npos;
        const bool text = std::string_view(w.in_datei).find('"') != std::string_view::npos;
        EXPECT_TRUE(bereich || ungueltig || text) << danach.koerper.substr(0, 2000);
        beschraenkt(gespeichert(), w);
        urkunden_antworten();
    }
}

// A stamp of 20000 × 20000 pixels packs into some 50 kB; decoded it would take 1.6 GB per certificate.
TEST_F(Layoutgrenzen, RiesigerStempelAusDerSicherungWirdMitHinweisWeggelassen) {
    const auto riesig = zuq::test::riesen_png(20000, 20000);
    ASSERT_LT(riesig.size(), 100'000u);
    auto layout = kern::standard_urkunden_layout();
    layout["teilnahme"]["schulstempel"]["aktiv"] = true;
    std::ofstream(pfade().urkunden_layout_json) << layout.dump(2);
    std::ofstream(pfade().schulstempel_png, std::ios::binary) << riesig;

    auto a = sicherung_einspielen([&] { std::filesystem::remove(pfade().schulstempel_png); });
    ASSERT_EQ(a.status, 302u);
    auto danach = hier.get(a.kopf("location").value_or("/"));
    EXPECT_TRUE(enthaelt(danach.koerper, "Der Schulstempel der Sicherung wurde nicht übernommen. Das Bild ist zu "
                                         "groß: 20000 × 20000 Pixel"));
    EXPECT_FALSE(std::filesystem::exists(pfade().schulstempel_png));

    // The stamp is still switched on: the print says so instead of leaving it out.
    for (const char *pfad : {"/urkunden/pdf/typ/teilnahme", "/urkunden/pdf/schueler/1"}) {
        auto pdf = hier.get(pfad);
        EXPECT_EQ(pdf.status, 302u) << pfad;
        EXPECT_EQ(pdf.kopf("location"), "/urkunden");
        EXPECT_TRUE(enthaelt(hier.get("/urkunden").koerper,
                             "Der Schulstempel ist für die Teilnehmerurkunde eingeschaltet, aber es ist kein Bild "
                             "hochgeladen."));
    }
}

// The same picture put into the event folder by hand: the print refuses from its header, with the reason.
TEST_F(Layoutgrenzen, RiesigerStempelImOrdnerVerweigertDenDruck) {
    auto layout = kern::standard_urkunden_layout();
    layout["teilnahme"]["schulstempel"]["aktiv"] = true;
    std::ofstream(pfade().urkunden_layout_json) << layout.dump(2);
    std::ofstream(pfade().schulstempel_png, std::ios::binary) << zuq::test::riesen_png(20000, 20000);
    auto pdf = hier.get("/urkunden/pdf/typ/teilnahme");
    EXPECT_EQ(pdf.status, 302u);
    auto uebersicht = hier.get("/urkunden");
    EXPECT_TRUE(enthaelt(uebersicht.koerper, "Der Schulstempel ist zu groß: 20000 × 20000 Pixel"));
    // Switched off, the picture does not matter.
    layout["teilnahme"]["schulstempel"]["aktiv"] = false;
    std::ofstream(pfade().urkunden_layout_json) << layout.dump(2);
    urkunden_antworten();
}

// ---------------------------------------------------------------------------------------------------------
// Layouts that could not print, or not print the name

// A value of the participation certificate's layout as typed and as a file holds it, with what the user is told.
struct Druckwert {
    const char *name;
    std::vector<std::pair<std::string, std::string>> getippt; // "feld.eigenschaft" and the typed text
    const char *editor_satz;                                  // empty: the editor takes the value
    const char *datei;                                        // the kind's members as the file text has them
    const char *datei_satz;                                   // the note on the editor page
};

const std::string LANGER_NACHNAME = "Wolkenstein-" + std::string(9'988, 'a');

const Druckwert DRUCKWERTE[] = {
    {"Papier 0 × 0",
     {{"seite.breite_mm", "0"}, {"seite.hoehe_mm", "0"}},
     "Teilnehmerurkunde, Papierformat, Breite: „0“ liegt nicht zwischen 50 und 2000 mm; der bisherige Wert bleibt.",
     R"("seite": {"breite_mm": 0, "hoehe_mm": 0})",
     "Teilnehmerurkunde, Papierformat, Breite: 0 lag nicht zwischen 50 und 2000 mm und wird als 145,25 gedruckt."},
    {"Papier -1",
     {{"seite.breite_mm", "-1"}},
     "Teilnehmerurkunde, Papierformat, Breite: „-1“ liegt nicht zwischen 50 und 2000 mm",
     R"("seite": {"breite_mm": -1, "hoehe_mm": 210})",
     "Teilnehmerurkunde, Papierformat, Breite: -1 lag nicht zwischen 50 und 2000 mm und wird als 145,25 gedruckt."},
    {"Papier 5 mm",
     {{"seite.breite_mm", "5"}, {"seite.hoehe_mm", "5"}},
     "Teilnehmerurkunde, Papierformat, Höhe: „5“ liegt nicht zwischen 50 und 2000 mm",
     R"("seite": {"breite_mm": 5, "hoehe_mm": 5})",
     "Teilnehmerurkunde, Papierformat, Höhe: 5 lag nicht zwischen 50 und 2000 mm und wird als 210 gedruckt."},
    {"Name 0 pt",
     {{"name.groesse", "0"}},
     "Teilnehmerurkunde, Name, Größe: „0“ liegt nicht zwischen 7 und 200 pt",
     R"("name": {"groesse": 0})",
     "Teilnehmerurkunde, Name, Größe: 0 lag nicht zwischen 7 und 200 pt und wird als 14 gedruckt."},
    {"Name als Text",
     {{"name.groesse", "14"}},
     "",
     R"("name": {"groesse": "14"})",
     "Teilnehmerurkunde, Name, Größe: der Text „14“ ist keine Zahl und wird als 14 gedruckt."},
    {"Name null",
     {{"name.groesse", "null"}},
     "Teilnehmerurkunde, Name, Größe: „null“ ist keine endliche Zahl; der bisherige Wert bleibt.",
     R"("name": {"groesse": null})",
     "Teilnehmerurkunde, Name, Größe: der leere Wert null ist keine Zahl und wird als 14 gedruckt."},
    {"Name true",
     {{"name.groesse", "true"}},
     "Teilnehmerurkunde, Name, Größe: „true“ ist keine endliche Zahl; der bisherige Wert bleibt.",
     R"("name": {"groesse": true})",
     "Teilnehmerurkunde, Name, Größe: der Wahrheitswert true ist keine Zahl und wird als 14 gedruckt."},
    {"Namensbreite 0",
     {{"name.breite_mm", "0"}},
     "Teilnehmerurkunde, Name, Breite: „0“ liegt nicht zwischen 10 und 2000 mm",
     R"("name": {"breite_mm": 0})",
     "Teilnehmerurkunde, Name, Breite: 0 lag nicht zwischen 10 und 2000 mm und wird als 92 gedruckt."},
    {"Stempel eingeschaltet mit Breite 0",
     {{"schulstempel.breite_mm", "0"}},
     "Teilnehmerurkunde, Schulstempel, Breite: „0“ liegt nicht zwischen 10 und 2000 mm",
     R"("schulstempel": {"aktiv": true, "breite_mm": 0})",
     "Teilnehmerurkunde, Schulstempel, Breite: 0 lag nicht zwischen 10 und 2000 mm und wird als 40 gedruckt."},
};

struct Druckbarkeit : Layoutgrenzen {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Layoutgrenzen::SetUp());
        // A surname of 10,000 characters, which no box holds at any readable size.
        sql(zuq::test::schueler_sql(
            {{.id = 2, .vorname = "Lea", .nachname = LANGER_NACHNAME, .klasse = "5a", .nummer = 2}}));
        sql(zuq::test::teilnahme_sql({{.schueler_id = 2, .riege_id = 1, .leistung = 12.5, .punkte = 10},
                                      {.schueler_id = 2, .riege_id = 2, .leistung = 1.5, .punkte = 10},
                                      {.schueler_id = 2, .riege_id = 3, .leistung = 5.0, .punkte = 10}}));
    }
    std::vector<zuq::test::Formularteil> formular(const Druckwert &w) {
        std::vector<zuq::test::Formularteil> teile;
        for (const auto &[pfad, text] : w.getippt) {
            const auto punkt = pfad.find('.');
            teile.push_back({"teilnahme__" + pfad.substr(0, punkt) + "__" + pfad.substr(punkt + 1), text});
        }
        return teile;
    }
    // Each property of the case holds the built-in value (a value typed as "14" is the built-in one as well).
    static void wie_voreingestellt(const Layout &layout, const Druckwert &w) {
        const auto standard = kern::standard_urkunden_layout();
        for (const auto &[pfad, text] : w.getippt) {
            const auto feld = pfad.substr(0, pfad.find('.')), eigenschaft = pfad.substr(pfad.find('.') + 1);
            EXPECT_EQ(layout["teilnahme"][feld][eigenschaft], standard["teilnahme"][feld][eigenschaft]) << pfad;
        }
    }
    // Every certificate route: a PDF in which pdftotext finds each pupil's name (the long one cut, its start
    // kept), or the page the route sends to with a German sentence; never a crash report.
    void jede_urkunde_lesbar() {
        for (const char *pfad : {"/urkunden/pdf/typ/teilnahme", "/urkunden/pdf/schueler/1", "/urkunden/pdf/schueler/2",
                                 "/urkunden/probedruck/teilnahme?beispieldaten=1"}) {
            SCOPED_TRACE(pfad);
            auto a = hier.get(pfad);
            if (a.status == 302) {
                auto seite = hier.get(a.kopf("location").value_or("/"));
                EXPECT_TRUE(enthaelt(seite.koerper, "Bitte unter „Urkunden-Positionen“"))
                    << seite.koerper.substr(0, 600);
                continue;
            }
            ASSERT_EQ(a.status, 200u) << a.koerper.substr(0, 400);
            ASSERT_EQ(a.kopf("content-type"), "application/pdf");
            const auto text = zuq::test::pdf_text(a.koerper);
            const std::string_view p = pfad;
            if (p.starts_with("/urkunden/probedruck")) {
                EXPECT_THAT(text, HasSubstr("Probedruck"));
                continue;
            }
            if (p.ends_with("/typ/teilnahme") || p.ends_with("/1"))
                EXPECT_THAT(text, HasSubstr("Müller-Schmidt"));
            if (p.ends_with("/typ/teilnahme") || p.ends_with("/2")) {
                EXPECT_THAT(text, HasSubstr("Lea Wolkenstein-aaa"));
                EXPECT_THAT(text, HasSubstr("…"));
            }
        }
        EXPECT_EQ(daten::fehlerprotokoll_lesen(u.datenordner()), "");
    }
};

TEST_F(Druckbarkeit, EditorLehntUndruckbaresMitSatzAbUndJedeUrkundeHatDenNamen) {
    for (const auto &w : DRUCKWERTE) {
        SCOPED_TRACE(w.name);
        auto teile = formular(w);
        if (w.name == std::string_view("Stempel eingeschaltet mit Breite 0"))
            teile.push_back({"teilnahme__schulstempel__aktiv", "1"});
        teile.push_back({"aktion", "speichern"});
        auto a = mehrteil("/urkunden/layout", teile);
        ASSERT_EQ(a.status, 200u);
        if (w.editor_satz[0] == '\0')
            EXPECT_FALSE(enthaelt(a.koerper, "der bisherige Wert bleibt."));
        else
            EXPECT_TRUE(enthaelt(a.koerper, w.editor_satz)) << w.editor_satz;
        wie_voreingestellt(gespeichert(), w);
        jede_urkunde_lesbar();
    }
}

TEST_F(Druckbarkeit, VorschauwerteLehnenUndruckbaresMitSatzAb) {
    for (const auto &w : DRUCKWERTE) {
        SCOPED_TRACE(w.name);
        auto teile = formular(w);
        teile.push_back({"vorschau_typ", "teilnahme"});
        auto a = mehrteil("/urkunden/layout/vorschau-werte", teile);
        ASSERT_EQ(a.status, 200u);
        auto antwort = nlohmann::json::parse(a.koerper);
        EXPECT_EQ(antwort["ok"], true);
        if (w.editor_satz[0] == '\0') {
            EXPECT_FALSE(antwort.contains("abgelehnt")) << a.koerper;
        } else {
            ASSERT_TRUE(antwort.contains("abgelehnt")) << a.koerper;
            bool gefunden = false;
            for (const auto &satz : antwort["abgelehnt"])
                gefunden = gefunden || satz.get<std::string>().find(w.editor_satz) != std::string::npos;
            EXPECT_TRUE(gefunden) << a.koerper;
        }
        wie_voreingestellt(nlohmann::ordered_json::parse(hier.get("/urkunden/layout/vorschau-werte").koerper)["layout"],
                           w);
        jede_urkunde_lesbar();
    }
}

TEST_F(Druckbarkeit, LayoutdateiUndSicherungWerdenZurVorgabeMitHinweisUndJedeUrkundeHatDenNamen) {
    for (const auto &w : DRUCKWERTE) {
        SCOPED_TRACE(w.name);
        std::ofstream(pfade().urkunden_layout_json) << R"({"teilnahme": {)" << w.datei << "}}";
        auto seite = hier.get("/urkunden/layout");
        ASSERT_EQ(seite.status, 200u);
        EXPECT_TRUE(enthaelt(seite.koerper, w.datei_satz)) << w.datei_satz;
        wie_voreingestellt(gespeichert(), w);
        jede_urkunde_lesbar();
        // The same file brought back by restoring a backup: the restore names it as well.
        auto a = sicherung_einspielen([&] { std::filesystem::remove(pfade().urkunden_layout_json); });
        ASSERT_EQ(a.status, 302u) << a.koerper.substr(0, 400);
        auto danach = hier.get(a.kopf("location").value_or("/"));
        EXPECT_TRUE(enthaelt(danach.koerper, w.datei_satz)) << danach.koerper.substr(0, 2000);
        jede_urkunde_lesbar();
    }
}

} // namespace
} // namespace zuq::server::test
