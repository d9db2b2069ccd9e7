#include "daten/schueler_hilfen.hpp"
#include "daten/speicher/schreibsperre.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/teilnehmer/schueler_import.hpp"
#include "daten/xlsx_hilfen.hpp"
#include "hilfen/prozess.hpp"
#include "kern/modell.hpp"

#include "hilfen/dateien.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "hilfen/warten.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

namespace zuq::daten {
namespace {

using kern::ProblemZeile;

struct Importieren : test::SchuelerDb {
    std::filesystem::path datei(std::string_view name, std::string_view inhalt) {
        const auto pfad = ordner.pfad / std::string(name);
        zuq::test::schreibe(pfad, inhalt);
        return pfad;
    }
    kern::ImportErgebnis importiere(const std::filesystem::path &pfad, const ImportVorgaben &vorgaben = {}) {
        auto ausgang = schueler_importieren(v, pfad, vorgaben, 2025);
        EXPECT_TRUE(ausgang) << ausgang.error();
        if (!ausgang)
            return {};
        EXPECT_FALSE(ausgang->nummerierung_fehler);
        return ausgang->ergebnis;
    }
    std::vector<std::string> namen() {
        auto alle = schueler_lesen(v);
        EXPECT_TRUE(alle);
        std::vector<std::string> ergebnis;
        for (const Schueler &s : *alle)
            ergebnis.push_back(s.vorname + " " + s.nachname + " " + s.klasse + " " + std::to_string(s.geburtsjahr) +
                               " " + (s.geschlecht == kern::Geschlecht::M ? "M" : "W") +
                               (s.behinderungsklasse ? " " + std::string(kern::als_text(*s.behinderungsklasse)) : "") +
                               " #" + std::to_string(s.nummer));
        return ergebnis;
    }
};

const std::string WINDOWS_1252 =
    "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\r\nJ\xFCrgen;M\xFCller;5a;m;2014\r\nAnna;Berg;5b;x;2014\r\n";

TEST_F(Importieren, TextdateiMitKorrekturUndWiederholung) {
    const auto pfad = datei("liste.csv", WINDOWS_1252);
    // Without a correction row 3 fails, with one it is stored; a second import skips both.
    ImportVorgaben vorgaben;
    vorgaben.korrekturen[3] = {"Anna", "Berg", "5b", "w", "2014"};
    const kern::ImportErgebnis erstes = importiere(pfad, vorgaben);
    EXPECT_EQ(erstes.importiert, 2u);
    EXPECT_EQ(erstes.uebersprungen, 0u);
    EXPECT_TRUE(erstes.fehler.empty());
    EXPECT_TRUE(erstes.fehlgeschlagene_zeilen.empty());
    EXPECT_EQ(namen(), (std::vector<std::string>{"J\u00FCrgen M\u00FCller 5a 2014 M #0", "Anna Berg 5b 2014 W #0"}));

    const kern::ImportErgebnis zweites = importiere(pfad, vorgaben);
    EXPECT_EQ(zweites.importiert, 0u);
    EXPECT_EQ(zweites.uebersprungen, 2u);

    // Without the correction the row fails with its raw values.
    const kern::ImportErgebnis drittes = importiere(pfad);
    EXPECT_EQ(drittes.uebersprungen, 1u);
    ASSERT_EQ(drittes.fehlgeschlagene_zeilen.size(), 1u);
    EXPECT_EQ(drittes.fehlgeschlagene_zeilen[0],
              (ProblemZeile{3, "Anna", "Berg", "5b", "x", "2014", "Geschlecht nicht erkannt (Wert: \u201Ex\u201C)"}));
}

TEST_F(Importieren, ZweiKandidatenspaltenUndGewaehlteZuordnung) {
    // "Vorname" and "VN" both name the first name; the analysis offers "VN" as ambiguous. Whatever is
    // chosen for it, the other columns stay mapped and the valid rows import.
    const auto pfad = datei("liste.csv", "Vorname;VN;Nachname;Klasse;Geschlecht;Jahrgang\n"
                                         "Max;Maxi;Muster;5a;m;2014\n"
                                         "Eva;;Klein;5b;w;2013\n"
                                         ";;Ohne;5b;w;2013\n");
    struct Fall {
        kern::Kopfzuordnung gewaehlt;
        std::vector<std::string> erwartet;
    };
    const Fall faelle[] = {
        {{}, {"Max Muster 5a 2014 M #0", "Eva Klein 5b 2013 W #0"}},
        {{{"VN", ""}}, {"Max Muster 5a 2014 M #0", "Eva Klein 5b 2013 W #0"}},
        // The chosen column carries the field; the later value wins where both map to it.
        {{{"VN", "vorname"}}, {"Maxi Muster 5a 2014 M #0"}},
        // Unmapping the first column leaves the first name unread: every row fails.
        {{{"Vorname", ""}}, {}},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel("DELETE FROM schueler"));
        ImportVorgaben vorgaben;
        vorgaben.spalten_zuordnung = f.gewaehlt;
        const kern::ImportErgebnis ergebnis = importiere(pfad, vorgaben);
        EXPECT_EQ(namen(), f.erwartet) << (f.gewaehlt.empty() ? "" : f.gewaehlt[0].first);
        EXPECT_EQ(ergebnis.importiert + ergebnis.fehlgeschlagene_zeilen.size(), 3u);
    }
}

TEST_F(Importieren, ArbeitsmappeMitDatumLueckeUndBehinderungsklasse) {
    const auto pfad = ordner.pfad / "liste.XLSX";
    test::schreibe_schuelermappe(pfad, {{"Vorname", "Nachname", "Klasse", "Geschlecht", "Geburtsdatum", "Behinderung"},
                                        {"Lena", "Ost", "6a", "w", "=D:40301", "b1"},
                                        {},
                                        {"Tom", "West", "6a", "", "2013", "A3"},
                                        {"Ida", "Nord", "6b", "w", "2014", "Z9"}});
    // Row 4 (after the empty row 3) lacks its gender: corrected, it keeps its class from the file.
    const kern::ImportErgebnis ohne = importiere(pfad);
    ASSERT_EQ(ohne.fehlgeschlagene_zeilen.size(), 1u);
    EXPECT_EQ(ohne.fehlgeschlagene_zeilen[0].zeile, 4u);
    ASSERT_EQ(ohne.behinderungsklasse_unklar.size(), 1u);
    EXPECT_TRUE(ohne.behinderungsklasse_unklar[0].starts_with("Zeile 5 (Ida Nord)"))
        << ohne.behinderungsklasse_unklar[0];
    ImportVorgaben vorgaben;
    vorgaben.korrekturen[4] = {"Tom", "West", "6a", "m", "2013"};
    vorgaben.korrekturen[99] = {"Gibt", "Es", "Nicht", "m", "2013"};
    const kern::ImportErgebnis mit = importiere(pfad, vorgaben);
    EXPECT_EQ(mit.importiert, 1u);
    EXPECT_EQ(mit.uebersprungen, 2u);
    EXPECT_EQ(namen(), (std::vector<std::string>{"Lena Ost 6a 2010 W B1 #0", "Ida Nord 6b 2014 W #0",
                                                 "Tom West 6a 2013 M A3 #0"}));

    // A workbook that does not read is a normal result with one message of ours; nothing is stored, and the
    // library's text is kept for the log.
    const auto kaputt = datei("kaputt.xlsx", "Vorname;Nachname\n");
    const kern::ImportErgebnis gelesen = importiere(kaputt);
    ASSERT_EQ(gelesen.fehler.size(), 1u);
    EXPECT_EQ(gelesen.fehler[0], "Datei nicht lesbar: Die Datei ist keine Excel-Arbeitsmappe. Bitte die Liste im "
                                 "Tabellenprogramm als „.xlsx“ oder „.csv“ speichern und diese Datei hochladen.");
    EXPECT_EQ(gelesen.importiert, 0u);
    auto ausgang = schueler_importieren(v, kaputt, {}, 2025);
    ASSERT_TRUE(ausgang);
    EXPECT_EQ(ausgang->fehler_einzelheiten, "Not a zip archive");
}

TEST_F(Importieren, NummerierungUndFehler) {
    schueler("Alt", "Bekannt", "5a", "W", 2014, nullptr, 7);
    const auto pfad = datei("liste.csv", "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\n"
                                         "Neu;Zwei;5a;m;2014\nNeu;Eins;5a;w;2014\nNeu;Eins;5a;w;2014\n");
    const kern::ImportErgebnis ergebnis = importiere(pfad);
    EXPECT_EQ(ergebnis.importiert, 2u);
    EXPECT_EQ(ergebnis.uebersprungen, 1u);
    EXPECT_EQ(ergebnis.neu_nummeriert, 2u);
    EXPECT_EQ(namen(),
              (std::vector<std::string>{"Alt Bekannt 5a 2014 W #7", "Neu Zwei 5a 2014 M #9", "Neu Eins 5a 2014 W #8"}));

    struct Fall {
        std::string name, inhalt, fehler;
    };
    const Fall faelle[] = {
        {"leer.csv", "", "Datei ist leer"},
        {"zeilen.csv", "Vorname;Nachname\rMax;Muster\r", std::string(kern::ZEILENENDE_FEHLER)},
    };
    for (const auto &f : faelle) {
        auto ausgang = schueler_importieren(v, datei(f.name, f.inhalt), {}, 2025);
        ASSERT_FALSE(ausgang) << f.name;
        EXPECT_EQ(ausgang.error(), f.fehler);
    }
    auto fehlt = schueler_importieren(v, ordner.pfad / "fehlt.csv", {}, 2025);
    ASSERT_FALSE(fehlt);
    EXPECT_NE(fehlt.error().find("os error 2"), std::string::npos);
    EXPECT_EQ(importiere(datei("kopf.csv", "\xEF\xBB\xBF")).fehler, std::vector<std::string>{"Keine Kopfzeile"});
}

TEST_F(Importieren, EinfuegenAllesOderNichts) {
    // A failing insert (a NOT NULL column given NULL by a trigger) stores none of the batch.
    ASSERT_TRUE(v.stapel("CREATE TRIGGER kein_zweiter BEFORE INSERT ON schueler WHEN NEW.vorname = 'Zwei' "
                         "BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END"));
    const std::vector<kern::ImportSchueler> schueler{{"Eins", "A", "5a", 2014, kern::Geschlecht::W, false, {}},
                                                     {"Zwei", "B", "5a", 2014, kern::Geschlecht::M, true, {}}};
    auto r = schueler_einfuegen(v, schueler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "abgelehnt");
    EXPECT_FALSE(v.in_transaktion());
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM schueler"), 0);
    auto nummeriert = schueler_nummeriert(v);
    ASSERT_TRUE(nummeriert);
    EXPECT_FALSE(*nummeriert);
}

TEST_F(Importieren, NummerierungsfehlerNachDemSpeichern) {
    // The pupils are committed before numbering runs; its failure is reported apart and they stay.
    schueler("Alt", "Bekannt", "5a", "W", 2014, nullptr, 1);
    ASSERT_TRUE(v.stapel("CREATE TRIGGER keine_nummer BEFORE UPDATE OF nummer ON schueler "
                         "BEGIN SELECT RAISE(ABORT, 'gesperrt'); END"));
    const auto pfad = datei("liste.csv", "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\nNeu;Zwei;5a;m;2014\n");
    auto ausgang = schueler_importieren(v, pfad, {}, 2025);
    ASSERT_TRUE(ausgang) << ausgang.error();
    EXPECT_EQ(ausgang->ergebnis.importiert, 1u);
    ASSERT_TRUE(ausgang->nummerierung_fehler);
    EXPECT_NE(ausgang->nummerierung_fehler->find("gesperrt"), std::string::npos) << *ausgang->nummerierung_fehler;
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM schueler"), 2);
}

TEST_F(Importieren, GleichzeitigesEinfuegenZaehltAlsVorhanden) {
    // Another connection stores the same pupil between the file's reading and the insert: the identities
    // are read under the write lock, so the batch skips it instead of failing on the unique constraint.
    auto andere = test::oeffne(ordner.pfad / "zuq.db");
    ASSERT_TRUE(andere.stapel("BEGIN IMMEDIATE"));
    ASSERT_TRUE(
        andere.ausfuehren(zuq::test::schueler_sql({{.vorname = "Neu", .nachname = "Zwei", .geschlecht = "M"}})));
    const auto pfad = datei("liste.csv", "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\n"
                                         "Neu;Zwei;5a;m;2014\nNeu;Drei;5a;m;2014\n");
    // The import runs on a thread of its own, so that it stands in this process's line for writing; the other
    // commits once it stands there, i.e. once it has read the file.
    auto import = std::async(std::launch::async, [&] { return importiere(pfad); });
    const auto sperre = schreibsperre_fuer(zuq::test::prozess(), ordner.pfad / "zuq.db");
    EXPECT_TRUE(zuq::test::warte_bis([&] { return sperre->wartende() == 1; }));
    ASSERT_TRUE(andere.stapel("COMMIT"));
    const kern::ImportErgebnis ergebnis = import.get();
    EXPECT_EQ(ergebnis.importiert, 1u);
    EXPECT_EQ(ergebnis.uebersprungen, 1u);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM schueler"), 2);
}

// A workbook saved by LibreOffice (its own zip, shared strings, styles and date cells) imports the same
// pupils as the CSV it was made from.
TEST_F(Importieren, MappeAusLibreOffice) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice fehlt (Debian-Paket libreoffice-calc-nogui): die Mappe aus LibreOffice wird nicht "
                        "geprueft";
    const std::string csv = "Vorname,Nachname,Klasse,Geschlecht,Geburtsdatum,Behinderungsklasse\n"
                            "J\u00FCrgen,M\u00FCller,5a,m,2014-05-03,\n"
                            "Anna,Berg,7,w,2013,B1\n"
                            "Zo\u00EB,\u00D6zt\u00FCrk,10b,divers (w),2011-12-31,\n"
                            "Ohne,Jahr,5a,m,,\n";
    const auto pfad_csv = datei("liste.csv", csv);
    const std::string befehl = "cd '" + ordner.pfad.string() + "' && HOME='" + ordner.pfad.string() +
                               "' soffice -env:UserInstallation=file://" + ordner.pfad.string() +
                               "/lo --headless --infilter=CSV:44,34,76,1 --convert-to xlsx liste.csv >/dev/null 2>&1";
    ASSERT_EQ(std::system(befehl.c_str()), 0) << befehl;
    const auto pfad_xlsx = ordner.pfad / "liste.xlsx";
    ASSERT_TRUE(std::filesystem::exists(pfad_xlsx));

    const kern::ImportErgebnis aus_text = importiere(pfad_csv);
    const std::vector<std::string> erwartet = namen();
    ASSERT_EQ(erwartet.size(), 3u);
    ASSERT_TRUE(v.ausfuehren("DELETE FROM schueler"));
    const kern::ImportErgebnis aus_mappe = importiere(pfad_xlsx);
    EXPECT_EQ(namen(), erwartet);
    EXPECT_EQ(aus_mappe.importiert, aus_text.importiert);
    ASSERT_EQ(aus_mappe.fehlgeschlagene_zeilen.size(), 1u);
    EXPECT_EQ(aus_mappe.fehlgeschlagene_zeilen, aus_text.fehlgeschlagene_zeilen);
}

} // namespace
} // namespace zuq::daten
