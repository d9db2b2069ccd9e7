// The result export: the download's file name, and both downloads against the real server, the workbook read back
// by openpyxl. The table and the CSV field rule are tested in the data layer (tests/daten/auswertung).
#include "hilfen/prozess.hpp"
#include "server/seiten/ergebnis_export.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "hilfen/ergebnisveranstaltung.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace ergebnis_export_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

using testing::HasSubstr;

namespace {

using Json = nlohmann::ordered_json;

TEST(Exportdateiname, Zeitstempel) {
    EXPECT_EQ(seiten::exportdateiname(daten::lokale_zeit(2025, 6, 20, 14, 3, 5), "csv"),
              "zuq-ergebnisse_2025-06-20_14-03-05.csv");
}

// Four pupils with totals 950, 900, 900 and 850 (points stored per category), a pupil whose names would
// be formulas or split a CSV line, and one without results.
struct ErgebnisExport : Ergebnisveranstaltung {
    // The units as the column labels show them.
    static zuq::test::Disziplinzeile mit_einheit(zuq::test::Disziplinzeile d, const char *einheit) {
        d.einheit = einheit;
        return d;
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Ergebnisveranstaltung::SetUp());
        sql(disziplinen_mit_riegen_sql({mit_einheit(sprint_50m(1), "s"), mit_einheit(sprint_100m(2), "s"),
                                        mit_einheit(weitsprung(3), "m"), mit_einheit(schlagballwurf_80g(4), "m")},
                                       "3a") +
            ";" +
            zuq::test::schueler_sql(
                {{.id = 1, .vorname = "Anna", .nachname = "Adler", .klasse = "3a", .geburtsjahr = 2016, .nummer = 1},
                 {.id = 2, .vorname = "Berta", .nachname = "Brandt", .klasse = "3a", .geburtsjahr = 2016, .nummer = 2},
                 {.id = 3, .vorname = "Clara", .nachname = "Christ", .klasse = "3a", .geburtsjahr = 2016, .nummer = 3},
                 {.id = 4, .vorname = "Dora", .nachname = "Dorn", .klasse = "3a", .geburtsjahr = 2016, .nummer = 4},
                 {.id = 5, .vorname = "x;y", .nachname = "=A1", .klasse = "3a", .geburtsjahr = 2016, .nummer = 5},
                 {.id = 6,
                  .vorname = "Emil",
                  .nachname = "Eber",
                  .klasse = "3b",
                  .geschlecht = "M",
                  .geburtsjahr = 2015,
                  .divers = 1,
                  .nummer = 6}}) +
            ";" +
            zuq::test::teilnahme_sql({{.id = 1, .leistung = 7.85, .punkte = 300},
                                      {.id = 2, .riege_id = 3, .leistung = 3.1, .punkte = 300},
                                      {.id = 3, .riege_id = 4, .leistung = 25, .punkte = 350},
                                      {.id = 4, .schueler_id = 2, .leistung = 8.0, .punkte = 300},
                                      {.id = 5, .schueler_id = 2, .riege_id = 3, .leistung = 3.0, .punkte = 300},
                                      {.id = 6, .schueler_id = 2, .riege_id = 4, .leistung = 22, .punkte = 300},
                                      {.id = 7, .schueler_id = 3, .riege_id = 2, .leistung = 15.2, .punkte = 300},
                                      {.id = 8, .schueler_id = 3, .riege_id = 3, .leistung = 3.0, .punkte = 300},
                                      {.id = 9, .schueler_id = 3, .riege_id = 4, .leistung = 22, .punkte = 300},
                                      {.id = 10, .schueler_id = 4, .leistung = 8.6, .punkte = 250},
                                      {.id = 11, .schueler_id = 4, .riege_id = 3, .leistung = 3.0, .punkte = 300},
                                      {.id = 12, .schueler_id = 4, .riege_id = 4, .leistung = 22, .punkte = 300}}));
    }

    // The CSV line that starts with `anfang`.
    static std::string zeile(const std::string &csv, const std::string &anfang) {
        auto pos = csv.find("\r\n" + anfang);
        if (pos == std::string::npos)
            return "";
        pos += 2;
        return csv.substr(pos, csv.find("\r\n", pos) + 2 - pos);
    }
};

TEST_F(ErgebnisExport, CsvDatei) {
    auto a = hier.get("/ergebnisbericht/export.csv");
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_EQ(a.kopf("content-type").value_or(""), "text/csv; charset=utf-8");
    EXPECT_EQ(a.kopf("content-disposition").value_or(""),
              "attachment; filename=zuq-ergebnisse_2026-03-14_09-05-00.csv");
    EXPECT_EQ(a.kopf("cache-control").value_or(""), "no-cache");
    const auto &csv = a.koerper;
    ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF"
                                "Klasse;Nachname;Vorname;Geschlecht;Geburtsjahr;Schlagballwurf 80g (m);"
                                "Sprint 100m (s);Sprint 50m (s);Weitsprung (m);Gesamtpunkte;Platz gesamt;Urkunde\r\n"))
        << csv;
    EXPECT_TRUE(csv.ends_with("\r\n"));
    // Every line ends with CR LF: as many CR as LF, header and six pupils.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\r'), 7);
    EXPECT_THAT(zeile(csv, "3a;Adler;"), testing::StartsWith("3a;Adler;Anna;w;2016;25;;7,85;3,1;950;1;"));
    EXPECT_THAT(zeile(csv, "3a;Brandt;"), testing::StartsWith("3a;Brandt;Berta;w;2016;22;;8;3;900;2;"));
    EXPECT_THAT(zeile(csv, "3a;Christ;"), testing::StartsWith("3a;Christ;Clara;w;2016;22;15,2;;3;900;2;"));
    EXPECT_THAT(zeile(csv, "3a;Dorn;"), testing::StartsWith("3a;Dorn;Dora;w;2016;22;;8,6;3;850;4;"));
    EXPECT_THAT(zeile(csv, "3a;Adler;"), testing::EndsWith("urkunde\r\n"));
    EXPECT_EQ(zeile(csv, "3a;'=A1"), "3a;'=A1;\"x;y\";w;2016;;;;;;;\r\n");
    EXPECT_EQ(zeile(csv, "3b;"), "3b;Eber;Emil;divers;2015;;;;;;;\r\n");
}

TEST_F(ErgebnisExport, XlsxDateiMitOpenpyxlGelesen) {
    auto a = hier.get("/ergebnisbericht/export.xlsx");
    ASSERT_EQ(a.status, 200) << a.koerper;
    EXPECT_EQ(a.kopf("content-type").value_or(""), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(a.kopf("content-disposition").value_or(""),
              "attachment; filename=zuq-ergebnisse_2026-03-14_09-05-00.xlsx");
    EXPECT_EQ(a.kopf("cache-control").value_or(""), "no-cache");
    const auto datei = u.datenordner() / "export.xlsx";
    datei_schreiben(datei, a.koerper);
    const auto skript = u.datenordner() / "lesen.py";
    datei_schreiben(skript, R"(import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
zellen = {}
for (r, c), zelle in ws._cells.items():
    zellen[f"{r},{c}"] = [type(zelle.value).__name__, zelle.value]
print(json.dumps({
    "blaetter": wb.sheetnames,
    "fett": [ws.cell(1, c).font.b for c in range(1, ws.max_column + 1)],
    "filter": ws.auto_filter.ref,
    "fixiert": ws.freeze_panes,
    "breite_platz": ws.column_dimensions["K"].width,
    "breite_klasse": ws.column_dimensions["A"].width,
    "zellen": zellen,
}))
)");
    const auto befehl = fmt::format("/usr/bin/python3 '{}' '{}' 2>&1", skript.string(), datei.string());
    std::string ausgabe;
    if (FILE *p = ::popen(befehl.c_str(), "r")) {
        char puffer[4096];
        while (auto n = std::fread(puffer, 1, sizeof puffer, p))
            ausgabe.append(puffer, n);
        ASSERT_EQ(::pclose(p), 0) << ausgabe;
    }
    auto j = Json::parse(ausgabe, nullptr, false);
    ASSERT_TRUE(j.is_object()) << ausgabe;
    EXPECT_EQ(j["blaetter"], Json::array({"Ergebnisse"}));
    EXPECT_EQ(j["fett"], Json::array({true, true, true, true, true, true, true, true, true, true, true, true}));
    EXPECT_EQ(j["filter"], "A1:L7");
    EXPECT_EQ(j["fixiert"], "A2");
    // Widths in character units: "Platz gesamt" 12 + 3; the writer stores a little padding with it.
    EXPECT_EQ(static_cast<int>(j["breite_platz"].get<double>()), 15);
    EXPECT_EQ(static_cast<int>(j["breite_klasse"].get<double>()), 12);
    const auto &z = j["zellen"];
    // The sheet row of a pupil by surname.
    auto reihe = [&](const std::string &nachname) {
        for (int r = 2; r <= 7; ++r)
            if (z.value(fmt::format("{},2", r), Json()) == Json::array({"str", nachname}))
                return r;
        return 0;
    };
    auto zelle = [&](int r, int c) { return z.value(fmt::format("{},{}", r, c), Json()); };
    // The pupil "=A1": text, never a formula; empty cells absent.
    const int formel = reihe("=A1");
    ASSERT_NE(formel, 0) << ausgabe;
    EXPECT_EQ(zelle(formel, 3), Json::array({"str", "x;y"}));
    EXPECT_EQ(zelle(formel, 5), Json::array({"int", 2016}));
    for (int c = 6; c <= 12; ++c)
        EXPECT_TRUE(zelle(formel, c).is_null()) << c;
    const int adler = reihe("Adler");
    ASSERT_NE(adler, 0);
    EXPECT_EQ(zelle(adler, 8), Json::array({"float", 7.85}));
    EXPECT_EQ(zelle(adler, 10), Json::array({"int", 950}));
    EXPECT_EQ(zelle(adler, 11), Json::array({"int", 1}));
    EXPECT_TRUE(zelle(adler, 7).is_null());
    EXPECT_EQ(zelle(1, 11), Json::array({"str", "Platz gesamt"}));
}

TEST_F(ErgebnisExport, OhneSchuelerNurKopf) {
    {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SEITEN_SCHLUESSEL);
        ASSERT_TRUE(v);
        ASSERT_TRUE(v->stapel("DELETE FROM teilnahme; DELETE FROM schueler;"));
    }
    auto a = hier.get("/ergebnisbericht/export.csv");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.koerper, "\xEF\xBB\xBF"
                         "Klasse;Nachname;Vorname;Geschlecht;Geburtsjahr;Gesamtpunkte;Platz gesamt;Urkunde\r\n");
    auto x = hier.get("/ergebnisbericht/export.xlsx");
    EXPECT_EQ(x.status, 200);
    EXPECT_TRUE(x.koerper.starts_with("PK"));
}

} // namespace

} // namespace ergebnis_export_test
