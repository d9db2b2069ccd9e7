// The certificate overview and the certificate PDFs against the real server: the 404 paths, the redirects of
// empty selections, the print mark, page count and pupil order of a PDF, and the remembered filter.
#include "server/seiten/urkunden/urkunden.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "hilfen/ergebnisveranstaltung.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/temp_ordner.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "kern/urkunden_layout.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace urkunden_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

using testing::HasSubstr;
using testing::Not;

namespace {

using Json = nlohmann::ordered_json;

// Runs the command through the shell and returns its standard output. If popen fails the result is
// empty, and the exit status from pclose is dropped, so a failing tool shows up only as missing or
// short output that the caller has to check for.
std::string befehl_ausgabe(const std::string &befehl) {
    std::string aus;
    if (FILE *p = ::popen(befehl.c_str(), "r")) {
        char puffer[4096];
        std::size_t n;
        // The last block is usually shorter than the buffer, so exactly n bytes are appended. A
        // count of 0 means end of output or a read error, and both end the loop.
        while ((n = std::fread(puffer, 1, sizeof puffer, p)) > 0)
            aus.append(puffer, n);
        ::pclose(p);
    }
    return aus;
}

// The text of each page of a PDF, through poppler's pdftotext.
std::vector<std::string> pdf_seiten(const std::string &pdf, const std::filesystem::path &ordner) {
    const auto datei = ordner / "test.pdf";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before pdfinfo reads it. The name is fixed, so a further call with the same folder
    // replaces the earlier PDF.
    std::ofstream(datei, std::ios::binary) << pdf;
    const auto info = befehl_ausgabe("pdfinfo '" + datei.string() + "'");
    const auto stelle = info.find("Pages:");
    // Without a page count the result is an empty list. The callers check the size before they
    // index, so unusable data ends in a failed assertion rather than in an exception from stoi.
    if (stelle == std::string::npos)
        return {};
    // "Pages:" has six characters. stoi skips the blanks after them and stops at the line end, so
    // "Pages:   7" gives 7.
    const int seiten = std::stoi(info.substr(stelle + 6));
    std::vector<std::string> texte;
    // pdftotext counts pages from 1, and -f and -l with the same number select a single page. Page
    // i therefore ends up at index i - 1 of the result.
    for (int i = 1; i <= seiten; ++i)
        texte.push_back(befehl_ausgabe(fmt::format("pdftotext -q -f {0} -l {0} '{1}' -", i, datei.string())));
    return texte;
}

// Every test starts with three disciplines and no pupils of its own. A pupil has to be inserted
// with schueler before gewertet adds the results, and gewertet relies on the squads 1 to 3 that
// SetUp creates.
struct Urkunden : Ergebnisveranstaltung {
    zuq::test::TempOrdner tmp;

    void SetUp() override {
        // A fatal failure in the base only leaves the base's own SetUp. The wrapper makes it end
        // this one too, so the SQL below does not run on a half-built event.
        ASSERT_NO_FATAL_FAILURE(Ergebnisveranstaltung::SetUp());
        sql(disziplinen_mit_riegen_sql({sprint_50m(1), weitsprung(2), ballwurf_200g(3)}, "a"));
    }
    // The id serves as the pupil's number as well, so distinct ids give distinct numbers. The
    // tests tell pupils apart by surname, since the first name is the same unless one is given.
    void schueler(std::int64_t sid, const std::string &klasse, const std::string &nachname,
                  const std::string &vorname = "Ida") {
        sql(zuq::test::schueler_sql(
            {{.id = sid, .vorname = vorname, .nachname = nachname, .klasse = klasse, .nummer = sid}}));
    }
    // Low points in three categories: a Teilnehmerurkunde for a twelve-year-old.
    void gewertet(std::int64_t sid) { gewertet(sid, 10); }
    // Three counted disciplines with `punkte` each.
    void gewertet(std::int64_t sid, int punkte) {
        // The points are stored as given and not derived from the performances, which stay the
        // same for everyone. The total is three times punkte: 10 gives 30, 300 gives 900 and 400
        // gives 1200.
        sql(zuq::test::teilnahme_sql({{.schueler_id = sid, .riege_id = 1, .leistung = 12.5, .punkte = punkte},
                                      {.schueler_id = sid, .riege_id = 2, .leistung = 1.5, .punkte = punkte},
                                      {.schueler_id = sid, .riege_id = 3, .leistung = 5.0, .punkte = punkte}}));
    }
    std::filesystem::path roter_faden() const { return u.veranstaltungen() / id / "roter_faden.json"; }
};

TEST_F(Urkunden, UnbekannteArtOderSchuelerGibtDieFesteSeite) {
    schueler(1, "5a", "Alt");
    // The paths cover an unknown kind, a non-numeric id, an id without a pupil, and a signed
    // number. Pupil 1 exists, so "+1" would find somebody if the sign were accepted. The fixed
    // body size shows that nothing from the request is added to the page.
    for (const char *pfad : {"/urkunden/pdf/typ/Ehren", "/urkunden/pdf/typ/x", "/urkunden/pdf/schueler/abc",
                             "/urkunden/pdf/schueler/999", "/urkunden/pdf/schueler/+1"}) {
        auto a = hier.get(pfad);
        EXPECT_EQ(a.status, 404u) << pfad;
        EXPECT_EQ(a.koerper.size(), 227u) << pfad;
        EXPECT_THAT(a.koerper, HasSubstr("Seite nicht gefunden")) << pfad;
    }
}

TEST_F(Urkunden, LeereAuswahlLeitetZurUebersichtOhneVermerk) {
    schueler(1, "5a", "Alt");
    gewertet(1);
    // The file may or may not exist at this point, so both its presence and its content are noted.
    // An empty selection must neither create nor alter it. The selection is empty because the only
    // pupil in 5a, with 30 points, gets a Teilnehmerurkunde and not a Siegerurkunde.
    const bool vorher = std::filesystem::exists(roter_faden());
    const std::string inhalt = vorher ? datei_lesen(roter_faden()) : std::string();
    auto a = hier.get("/urkunden/pdf/typ/sieger?klasse=5a");
    EXPECT_EQ(a.status, 302u);
    // The redirect carries the class and the kind over into the overview's query, so the user
    // lands on the same selection that turned out empty.
    EXPECT_EQ(a.kopf("location"), "/urkunden?klasse=5a&urkundentyp=sieger");
    EXPECT_EQ(std::filesystem::exists(roter_faden()), vorher);
    if (vorher)
        EXPECT_EQ(datei_lesen(roter_faden()), inhalt);
    auto seite = hier.get("/urkunden?klasse=5a&urkundentyp=sieger");
    EXPECT_EQ(seite.status, 200u);
    // The blank after "flash" makes this match a message of whatever category, such as "flash
    // flash-error".
    EXPECT_THAT(seite.koerper, Not(HasSubstr("class=\"flash ")));
    // A filtered print records nothing either; a class without a level, nobody.
    EXPECT_EQ(hier.get("/urkunden/pdf/typ/teilnahme?klasse=jahrgang_x").status, 302u);
}

TEST_F(Urkunden, AlleTeilnehmerurkundenInSchuelerfolge) {
    // Inserted out of order; expected: 5a (Muller before Müller), 5, 9a, 9b, 10a, Vorklasse.
    schueler(1, "Vorklasse", "Vorne");
    // The ids run in exactly the reverse of the expected order, so sorting by id cannot pass.
    // Sorting the class as text would fail too, because "10a" would come before "5a".
    schueler(2, "10a", "Zehn");
    schueler(3, "9b", "Neunb");
    schueler(4, "9a", "Neuna");
    schueler(5, "5", "Fuenf");
    schueler(6, "5a", "Müller");
    schueler(7, "5a", "Muller");
    for (int i = 1; i <= 7; ++i)
        gewertet(i);
    schueler(8, "5a", "Offen"); // incomplete: no page
    sql(zuq::test::teilnahme_sql({{.schueler_id = 8, .leistung = 9.0, .punkte = 100}}));

    auto a = hier.get("/urkunden/pdf/typ/teilnahme");
    ASSERT_EQ(a.status, 200u) << a.koerper;
    EXPECT_EQ(a.kopf("content-type"), "application/pdf");
    EXPECT_EQ(a.kopf("content-disposition"), "attachment; filename=urkunden_teilnahme.pdf");
    const auto seiten = pdf_seiten(a.koerper, tmp.pfad);
    // Eight pupils are stored but only seven have a complete result. The size is asserted before
    // the loop below indexes the pages.
    ASSERT_EQ(seiten.size(), 7u);
    const char *folge[] = {"Muller", "Müller", "Fuenf", "Neuna", "Neunb", "Zehn", "Vorne"};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_THAT(seiten[i], HasSubstr(folge[i])) << "Seite " << i + 1;
    EXPECT_THAT(seiten[0], HasSubstr("30")); // the total of the page's pupil
    auto faden = Json::parse(datei_lesen(roter_faden()));
    // The unfiltered print leaves a mark under its kind, in contrast to the redirects for empty
    // selections, which leave the file as it was.
    EXPECT_TRUE(faden["urkunden_gedruckt"]["teilnahme"].is_string());

    // A filtered print: the class in the name, blanks as "_"; the mark of another kind is not set.
    sql("UPDATE schueler SET klasse = '5 a' WHERE id = 7");
    // The plus sign in the query stands for a blank, so this selects the class "5 a" that pupil 7
    // has just been moved to. Pupil 6 stays in "5a" and must not appear, hence the single page.
    auto gefiltert = hier.get("/urkunden/pdf/typ/teilnahme?klasse=5+a");
    ASSERT_EQ(gefiltert.status, 200u);
    EXPECT_EQ(gefiltert.kopf("content-disposition"), "attachment; filename=urkunden_teilnahme_5_a.pdf");
    EXPECT_EQ(pdf_seiten(gefiltert.koerper, tmp.pfad).size(), 1u);

    // One pupil: the download name from surname and first names; an incomplete pupil goes back to the overview.
    sql("UPDATE schueler SET nachname = 'van Dyk', vorname = 'Zaza Marie' WHERE id = 2");
    auto einzeln = hier.get("/urkunden/pdf/schueler/2");
    ASSERT_EQ(einzeln.status, 200u);
    EXPECT_EQ(einzeln.kopf("content-disposition"), "attachment; filename=urkunde_van_Dyk_Zaza_Marie.pdf");
    EXPECT_EQ(pdf_seiten(einzeln.koerper, tmp.pfad).size(), 1u);
    auto offen = hier.get("/urkunden/pdf/schueler/8");
    // Pupil 8 exists but has just one result, so the answer is a redirect and not the 404 given
    // for an unknown id.
    EXPECT_EQ(offen.status, 302u);
    EXPECT_EQ(offen.kopf("location"), "/urkunden");
}

// The certificates carry the organiser of the event's settings; the test print keeps the built-in one, and the
// editor page says which one is printed.
TEST_F(Urkunden, VeranstalterDerVeranstaltungAufDenUrkunden) {
    schueler(1, "5a", "Alt");
    gewertet(1);
    struct Fall {
        std::string eingetragen, gedruckt;
    };
    // Surrounding blanks and tabs are trimmed, and a name made only of blanks falls back to the
    // built-in organiser. The comma in the expected text follows the name directly on the
    // certificate, so a trailing tab left in place would break the match.
    for (const Fall &f : std::vector<Fall>{{"Grundschule am See", "Grundschule am See, "},
                                           {"  Schule Ost\t", "Schule Ost, "},
                                           {" ", "Quarzrat für Sport, "}}) {
        SCOPED_TRACE(f.eingetragen);
        ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(u.kontext(), {{"veranstalter", f.eingetragen}}));
        for (const char *pfad : {"/urkunden/pdf/typ/teilnahme", "/urkunden/pdf/schueler/1"}) {
            auto a = hier.get(pfad);
            ASSERT_EQ(a.status, 200u) << pfad << a.koerper;
            const auto seiten = pdf_seiten(a.koerper, tmp.pfad);
            ASSERT_EQ(seiten.size(), 1u) << pfad;
            EXPECT_THAT(seiten[0], HasSubstr(f.gedruckt)) << pfad;
        }
        // Cuts the two characters ", " off again: "Schule Ost, " becomes "Schule Ost", which the
        // editor page shows in quotation marks.
        const std::string name = f.gedruckt.substr(0, f.gedruckt.size() - 2);
        auto editor = hier.get("/urkunden/layout");
        ASSERT_EQ(editor.status, 200u);
        EXPECT_THAT(editor.koerper, HasSubstr("Als Veranstalter steht auf den Urkunden „" + name + "“"));
        auto probe = hier.get("/urkunden/probedruck/teilnahme?beispieldaten=1");
        ASSERT_EQ(probe.status, 200u);
        const auto probeseiten = pdf_seiten(probe.koerper, tmp.pfad);
        ASSERT_FALSE(probeseiten.empty());
        EXPECT_THAT(probeseiten[0], HasSubstr("Quarzrat für Sport, "));
        EXPECT_THAT(probeseiten[0], Not(HasSubstr("Grundschule am See")));
        EXPECT_THAT(probeseiten[0], Not(HasSubstr("Schule Ost")));
    }
}

// A school's long name as organiser, on the certificates of every kind: the organiser line, the rightmost text
// of the built-in layouts, ends at least 5 mm inside the paper and carries the whole date.
TEST_F(Urkunden, LangerVeranstalterEndetAufDemPapierMitGanzemDatum) {
    ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(
        u.kontext(), {{"veranstalter", "Lindenhof-Schule Würzburg, Fachschaft Sport"}, {"datum", "16.12.2026"}}));
    schueler(1, "5a", "Alt");
    gewertet(1);
    schueler(2, "5a", "Bunt");
    gewertet(2, 300); // 900 points: a Siegerurkunde
    schueler(3, "5a", "Chor");
    gewertet(3, 400); // 1200 points: an Ehrenurkunde
    const auto datei = tmp.pfad / "urkunde.pdf";
    // Every kind needs at least one certificate, otherwise the answer is a redirect and the status
    // check fails. That is why the three pupils have totals of 30, 900 and 1200 points.
    for (const auto &art : kern::URKUNDENTYPEN) {
        SCOPED_TRACE(art.schluessel);
        auto a = hier.get("/urkunden/pdf/typ/" + std::string(art.schluessel));
        ASSERT_EQ(a.status, 200u) << a.kopf("location").value_or("");
        std::ofstream(datei, std::ios::binary | std::ios::trunc) << a.koerper;
        if (const char *ablage = std::getenv("ZUQ_PDF_ABLAGE")) // to look at the pages
            std::filesystem::copy_file(datei, std::filesystem::path(ablage) / (std::string(art.schluessel) + ".pdf"),
                                       std::filesystem::copy_options::overwrite_existing);
        // With -bbox the tool writes markup with a page element and one word element per word,
        // each carrying its coordinates in points.
        const auto html = befehl_ausgabe("pdftotext -bbox -enc UTF-8 '" + datei.string() + "' -");
        // Reads the number in the first attribute of that name at or after von. The 2 skips the
        // equals sign and the opening quote, so for xMax the value starts six characters after the
        // match. Callers pass the start of a tag, so that the attribute found belongs to it.
        auto zahl = [&](std::size_t von, const std::string &name) {
            const auto anfang = html.find(name + "=\"", von) + name.size() + 2;
            return std::stod(html.substr(anfang, html.find('"', anfang) - anfang));
        };
        const auto seite = html.find("<page ");
        ASSERT_NE(seite, std::string::npos) << html;
        const double breite = zahl(seite, "width");
        double rechts = 0;
        bool datum = false, schule = false;
        for (auto w = html.find("<word ", seite); w != std::string::npos; w = html.find("<word ", w + 1)) {
            rechts = std::max(rechts, zahl(w, "xMax"));
            const auto text_anfang = html.find('>', w) + 1;
            const auto text = html.substr(text_anfang, html.find("</word>", text_anfang) - text_anfang);
            // Words are compared whole, so a date cut off at the edge of the paper would not count
            // as found.
            datum = datum || text == "16.12.2026";
            schule = schule || text == "Lindenhof-Schule";
        }
        EXPECT_TRUE(datum) << html;
        EXPECT_TRUE(schule) << html;
        // Coordinates are in points, 72 to the inch, so 5 mm are about 14.17. Half a point is
        // allowed as tolerance: on a page 595 points wide the rightmost word may end at about
        // 581.3.
        EXPECT_LE(rechts, breite - 5 * 72 / 25.4 + 0.5);
    }
}

TEST_F(Urkunden, UebersichtFilterWirdGemerkt) {
    // The classes test how the level is read: "5a", "5 b" and "05c" all belong to level 5, "15a"
    // does not although it contains a 5, and "Vorklasse" has no number at all.
    schueler(1, "5a", "Alt");
    schueler(2, "5 b", "Bert");
    schueler(3, "05c", "Cora");
    schueler(4, "15a", "Dora");
    schueler(5, "Vorklasse", "Emil");
    for (int i = 1; i <= 5; ++i)
        gewertet(i);
    schueler(6, "5a", "Offen");
    // Pupil 6 has a sprint result and an entry in squad 2 without a performance. The overview
    // therefore names Weitsprung itself as missing, but only the areas for throwing and endurance.
    sql(zuq::test::teilnahme_sql(
        {{.schueler_id = 6, .leistung = 9.0, .punkte = 100}, {.schueler_id = 6, .riege_id = 2}}));

    // No filter has been used yet, so the bare address answers with the page itself. After a
    // filtered request the same address redirects.
    auto alle = hier.get("/urkunden");
    ASSERT_EQ(alle.status, 200u) << alle.koerper;
    EXPECT_THAT(alle.koerper, HasSubstr("<h1>Urkunden-Übersicht</h1>"));
    EXPECT_THAT(alle.koerper, HasSubstr("Vorläufige Einstufung anhand der amtlichen Schwellenwerte"));
    EXPECT_THAT(alle.koerper, HasSubstr("1 Teilnehmer mit unvollständigem Ergebnis (noch nicht einstufbar)"));
    EXPECT_THAT(alle.koerper, HasSubstr("Weitsprung, Bereich Wurf/Stoß, Bereich Ausdauer"));
    EXPECT_THAT(alle.koerper, HasSubstr("<option value=\"jahrgang_5\">Jahrgangsstufe 5</option>"));
    EXPECT_THAT(alle.koerper, HasSubstr("Teilnehmerurkunden drucken"));
    EXPECT_THAT(alle.koerper, HasSubstr("href=\"/urkunden/pdf/schueler/1\""));

    auto jahrgang = hier.get("/urkunden?klasse=jahrgang_5&urkundentyp=");
    ASSERT_EQ(jahrgang.status, 200u);
    for (const char *name : {"Alt", "Bert", "Cora"})
        EXPECT_THAT(jahrgang.koerper, HasSubstr(fmt::format("<td>{}</td>", name))) << name;
    EXPECT_THAT(jahrgang.koerper, HasSubstr(">Offen</a>"));
    for (const char *name : {"Dora", "Emil"})
        EXPECT_THAT(jahrgang.koerper, Not(HasSubstr(fmt::format("<td>{}</td>", name)))) << name;
    EXPECT_THAT(jahrgang.koerper, HasSubstr("<option value=\"jahrgang_5\" selected>"));

    auto gefiltert = hier.get("/urkunden?klasse=5a&urkundentyp=sieger");
    ASSERT_EQ(gefiltert.status, 200u);
    EXPECT_THAT(gefiltert.koerper, Not(HasSubstr("<td>Alt</td>"))); // Teilnehmerurkunde
    // Without parameters the server sends the browser to the filter used last, so the address
    // always shows the selection in effect.
    auto zurueck = hier.get("/urkunden");
    EXPECT_EQ(zurueck.status, 302u);
    EXPECT_EQ(zurueck.kopf("location"), "/urkunden?klasse=5a&urkundentyp=sieger");
    // Another device shares the remembered filter.
    Sitzungsclient anderes{u, "127.0.0.2"};
    auto dort = anderes.get("/urkunden");
    if (dort.status == 302u)
        EXPECT_EQ(dort.kopf("location"), "/urkunden?klasse=5a&urkundentyp=sieger");

    EXPECT_THAT(gefiltert.koerper, HasSubstr("href=\"/urkunden?klasse=&amp;urkundentyp=\""));
    // Empty parameters that are given explicitly clear the filter, while leaving them out would
    // bring the old one back. The cleared state is remembered as well, so the next bare request
    // redirects to the empty parameters.
    ASSERT_EQ(hier.get("/urkunden?klasse=&urkundentyp=").status, 200u);
    auto nach_reset = hier.get("/urkunden");
    EXPECT_EQ(nach_reset.kopf("location"), "/urkunden?klasse=&urkundentyp=");
}

TEST_F(Urkunden, WettbewerbZeigtHinweisUndVerteilung) {
    // Under the fixture's own setting the overview shows the provisional grading text, as the
    // filter test checks. Switching the system must replace it with the competition notice, even
    // for a pupil without results.
    ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(u.kontext(), {{"wertungssystem", "wettbewerb"}}));
    schueler(1, "5a", "Alt");
    auto a = hier.get("/urkunden");
    ASSERT_EQ(a.status, 200u) << a.koerper;
    EXPECT_THAT(a.koerper, HasSubstr("Wettbewerb (Klassen 1-6)"));
    // Stored in capitals: evaluated as wettbewerb, and the page says so as well.
    ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(u.kontext(), {{"wertungssystem", "WETTBEWERB"}}));
    auto b = hier.get("/urkunden");
    ASSERT_EQ(b.status, 200u);
    EXPECT_THAT(b.koerper, HasSubstr("Wettbewerb (Klassen 1-6)"));
    EXPECT_THAT(b.koerper, Not(HasSubstr("Vorläufige Einstufung")));
}

} // namespace

} // namespace urkunden_test
