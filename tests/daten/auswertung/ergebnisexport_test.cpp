// The result export's table: its columns, ranks and cells, the join from an event's evaluation, and the CSV field
// rule. The files themselves are read back through the real server (tests/server/seiten/ergebnis_export_test.cpp).
#include "daten/auswertung/ergebnisexport.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace ergebnisexport_test {

using namespace zuq;

using daten::Exportzelle;

namespace {

// The first name is built from the id, so id 2 gives "V2" in the expected rows. Class 5a and birth
// year 2014 are fixed, which leaves id, last name, sex and the divers flag as the differences
// between pupils.
daten::Schueler schueler(std::int64_t id, std::string nachname, kern::Geschlecht g = kern::Geschlecht::W,
                         bool divers = false) {
    daten::Schueler s;
    s.id = id;
    s.vorname = "V" + std::to_string(id);
    s.nachname = std::move(nachname);
    s.klasse = "5a";
    s.geschlecht = g;
    s.geburtsjahr = 2014;
    s.divers = divers;
    return s;
}

// The prefix records which alternative the cell holds, so a text "950" (T:950) and a number 950
// (Z:950) can't pass for each other. A cell with neither text nor number becomes "-".
std::string zelle_als_text(const Exportzelle &z) {
    if (const auto *t = std::get_if<std::string>(&z))
        return "T:" + *t;
    if (const auto *d = std::get_if<double>(&z))
        return fmt::format("Z:{}", *d);
    return "-";
}

std::vector<std::string> zeile_als_text(const std::vector<Exportzelle> &zeile) {
    std::vector<std::string> aus;
    for (const auto &z : zeile)
        aus.push_back(zelle_als_text(z));
    return aus;
}

TEST(Exporttabelle, SpaltenRaengeUndZellen) {
    const std::vector<daten::Schueler> alle = {
        schueler(1, "A"), schueler(2, "B", kern::Geschlecht::M),       schueler(3, "C"),
        schueler(4, "D"), schueler(5, "E", kern::Geschlecht::M, true), schueler(6, "F"),
    };
    // Each entry is column label, pupil id, performance. The list is deliberately not in column
    // order, and the pair of "Sprint 50m (s)" and pupil 1 occurs twice: the first value 7.85 has
    // to survive in row 0, not 9.9.
    const std::vector<daten::Leistungseintrag> eintraege = {
        {"Sprint 50m (s)", 1, 7.85}, {"Sprint 100m (s)", 2, 14.2}, {"Übersprung (m)", 3, 1.1},
        {"weit (m)", 3, 3.0},        {"Sprint 50m (s)", 1, 9.9}, // later entry for the same pair: dropped
        {"Ballwurf (m)", 4, 20.5},
    };
    // Maps a pupil id to certificate text and total. Pupils 5 and 6 are left out, so they count as
    // unclassified.
    daten::Einstufungsindex index;
    index.emplace(1, std::pair{std::string("Ehrenurkunde"), 950});
    index.emplace(2, std::pair{std::string("Siegerurkunde"), 900});
    index.emplace(3, std::pair{std::string("Siegerurkunde"), 900});
    index.emplace(4, std::pair{std::string("Teilnehmerurkunde"), 850});

    // With true as the last argument the higher total is better: 950, 900, 900, 850 become places
    // 1, 2, 2, 4. Equal totals share a place and the place after them is skipped.
    auto t = daten::exporttabelle_bilden(alle, eintraege, index, true);
    // Discipline columns stand between the five pupil columns and the three result columns, sorted
    // by the bytes of their labels: "1" before "5" puts 100m ahead of 50m, lower-case "weit"
    // follows the capitals, and "Ü", which starts with a non-ASCII byte in UTF-8, comes last.
    EXPECT_THAT(t.kopfzeile, testing::ElementsAre("Klasse", "Nachname", "Vorname", "Geschlecht", "Geburtsjahr",
                                                  "Ballwurf (m)", "Sprint 100m (s)", "Sprint 50m (s)", "weit (m)",
                                                  "Übersprung (m)", "Gesamtpunkte", "Platz gesamt", "Urkunde"));
    // Every pupil gets a row, including pupil 6, who has neither an entry nor a classification.
    ASSERT_EQ(t.datenzeilen.size(), 6u);
    for (const auto &z : t.datenzeilen)
        EXPECT_EQ(z.size(), t.kopfzeile.size());
    EXPECT_THAT(zeile_als_text(t.datenzeilen[0]),
                testing::ElementsAre("T:5a", "T:A", "T:V1", "T:w", "Z:2014", "-", "-", "Z:7.85", "-", "-", "Z:950",
                                     "Z:1", "T:Ehrenurkunde"));
    EXPECT_THAT(zeile_als_text(t.datenzeilen[1]),
                testing::ElementsAre("T:5a", "T:B", "T:V2", "T:m", "Z:2014", "-", "Z:14.2", "-", "-", "-", "Z:900",
                                     "Z:2", "T:Siegerurkunde"));
    // Index 11 is "Platz gesamt": five pupil columns, five disciplines and the total at index 10
    // come before it. A further discipline in the entries would shift it.
    EXPECT_EQ(zelle_als_text(t.datenzeilen[2][11]), "Z:2");
    EXPECT_EQ(zelle_als_text(t.datenzeilen[3][11]), "Z:4");
    // Divers wins over the stored sex; an unclassified pupil has three empty cells at the end.
    EXPECT_THAT(zeile_als_text(t.datenzeilen[4]), testing::ElementsAre("T:5a", "T:E", "T:V5", "T:divers", "Z:2014", "-",
                                                                       "-", "-", "-", "-", "-", "-", "-"));

    // Place sums (lower is better): 4, 6, 6, 9 give 1, 2, 2, 4 as well.
    daten::Einstufungsindex summen;
    summen.emplace(1, std::pair{std::string("Ehrenurkunde"), 4});
    summen.emplace(2, std::pair{std::string("Siegerurkunde"), 6});
    summen.emplace(3, std::pair{std::string("Siegerurkunde"), 6});
    summen.emplace(4, std::pair{std::string("Teilnehmerurkunde"), 9});
    // Only the totals and the direction flag differ from the first call, so the place column is
    // the one compared here.
    auto w = daten::exporttabelle_bilden(alle, eintraege, summen, false);
    std::vector<std::string> plaetze;
    for (std::size_t i = 0; i < 4; ++i)
        plaetze.push_back(zelle_als_text(w.datenzeilen[i][11]));
    EXPECT_THAT(plaetze, testing::ElementsAre("Z:1", "Z:2", "Z:2", "Z:4"));

    // Without entries no discipline column arises, which leaves 5 pupil columns plus 3 result
    // columns. The header exists even when there are no rows.
    auto leer = daten::exporttabelle_bilden({}, {}, {}, true);
    EXPECT_EQ(leer.kopfzeile.size(), 8u);
    EXPECT_TRUE(leer.datenzeilen.empty());
}

TEST(Exporttabelle, Spaltenbezeichnung) {
    daten::Disziplin d;
    d.name = "Ballwurf";
    d.kennwert = "200g";
    d.einheit = "U";
    EXPECT_EQ(daten::spaltenbezeichnung(d), "Ballwurf 200g (U)");
    // An empty value and an unset one must give the same label, without a doubled blank. An empty
    // unit drops its parentheses together with the blank before them.
    d.kennwert = "";
    EXPECT_EQ(daten::spaltenbezeichnung(d), "Ballwurf (U)");
    d.kennwert.reset();
    d.einheit = "";
    EXPECT_EQ(daten::spaltenbezeichnung(d), "Ballwurf");
}

// Two rules apply in turn. A field starting with =, -, +, @, tab or carriage return gets an
// apostrophe in front, because spreadsheets may otherwise read it as a formula. A field containing
// a semicolon, a quote or a line break character is then wrapped in quotes, with inner quotes
// doubled.
TEST(CsvFeld, Faelle) {
    struct Fall {
        std::string text, feld;
    };
    // "=a;b" needs both rules, and the apostrophe lands inside the quotes. A tab counts only at
    // the start, so "a\tb" stays as it is, and so does "a,b", since the semicolon is the
    // separator.
    const std::vector<Fall> faelle = {
        {"", ""},           {"Adler", "Adler"},     {"=A1", "'=A1"},      {"-5", "'-5"},
        {"+1", "'+1"},      {"@x", "'@x"},          {"\tx", "'\tx"},      {"\rx", "\"'\rx\""},
        {"a;b", "\"a;b\""}, {"a\"b", "\"a\"\"b\""}, {"a\nb", "\"a\nb\""}, {"=a;b", "\"'=a;b\""},
        {"a,b", "a,b"},     {"a\tb", "a\tb"},       {" x ", " x "},       {"'x", "'x"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(daten::csv_feld(f.text), f.feld) << f.text;
}

// The join from the evaluation's own tables: only a participation with a performance whose squad and discipline
// exist makes a cell; the certificate and the place come from the evaluation and its scoring system.
TEST(Exporttabelle, AusDerAuswertung) {
    daten::Veranstaltungsauswertung a;
    daten::Disziplin sprint;
    sprint.id = 1;
    sprint.name = "Sprint";
    sprint.kennwert = "50m";
    sprint.einheit = "s";
    daten::Disziplin wurf;
    wurf.id = 2;
    wurf.name = "Wurf";
    wurf.einheit = "m";
    // Stored with the throw first, while the expected header has the sprint first: column order
    // comes from the labels, not from this table.
    a.tabellen.disziplinen = {wurf, sprint};
    // Squad 3 names a discipline that is gone.
    for (std::int64_t id : {1, 2, 3}) {
        daten::Riege r;
        r.id = id;
        // Squads 1 and 2 point to the discipline with their own id; squad 3 points to 9, which
        // isn't in the table.
        r.disziplin_id = id == 3 ? 9 : id;
        a.tabellen.riegen.push_back(r);
    }
    // (pupil, squad, performance): no performance yet, a discipline gone, a squad gone.
    const std::tuple<std::int64_t, std::int64_t, std::optional<double>> teilnahmen[] = {
        {1, 1, 7.5}, {1, 2, 30}, {2, 1, 8.25}, {2, 2, std::nullopt}, {3, 3, 99}, {3, 8, 99}};
    // Of the six participations three become cells: 7.5 and 30 for pupil 1, 8.25 for pupil 2. Both
    // 99s of pupil 3 have to vanish, so that row ends in five empty cells.
    for (const auto &[schueler_id, riege_id, leistung] : teilnahmen) {
        daten::Teilnahme t;
        t.schueler_id = schueler_id;
        t.riege_id = riege_id;
        t.leistung = leistung;
        a.tabellen.teilnahmen.push_back(t);
    }
    // Pupil order as the evaluation holds it; pupil 3 has no result that counts.
    a.schueler = {schueler(2, "Berg"), schueler(1, "Adam", kern::Geschlecht::M), schueler(3, "Cher")};
    // Pupil id, total and certificate type. The list is in another order than the pupils above, so
    // the join has to go by id; the rows keep the pupil order 2, 1, 3 and aren't sorted by place.
    a.auswertung.eingestuft = {{1, 900, kern::Urkundentyp::ehren}, {2, 800, kern::Urkundentyp::teilnahme}};
    a.auswertung.unvollstaendig = {3};

    struct Fall {
        kern::Wertungssystem wertung;
        std::vector<std::vector<std::string>> zeilen;
    };
    const std::vector<Fall> faelle = {
        {kern::Wertungssystem::wettkampf,
         {{"T:5a", "T:Berg", "T:V2", "T:w", "Z:2014", "Z:8.25", "-", "Z:800", "Z:2", "T:Teilnehmerurkunde"},
          {"T:5a", "T:Adam", "T:V1", "T:m", "Z:2014", "Z:7.5", "Z:30", "Z:900", "Z:1", "T:Ehrenurkunde"},
          {"T:5a", "T:Cher", "T:V3", "T:w", "Z:2014", "-", "-", "-", "-", "-"}}},
        // Place sums: the lower total is the better place.
        {kern::Wertungssystem::wettbewerb,
         {{"T:5a", "T:Berg", "T:V2", "T:w", "Z:2014", "Z:8.25", "-", "Z:800", "Z:1", "T:Teilnehmerurkunde"},
          {"T:5a", "T:Adam", "T:V1", "T:m", "Z:2014", "Z:7.5", "Z:30", "Z:900", "Z:2", "T:Ehrenurkunde"},
          {"T:5a", "T:Cher", "T:V3", "T:w", "Z:2014", "-", "-", "-", "-", "-"}}},
    };
    for (const auto &f : faelle) {
        // Nothing but the scoring system changes between the runs. The totals 900 and 800 stay,
        // and only the places swap.
        a.einstellungen.wertungssystem = f.wertung;
        auto t = daten::ergebnistabelle_bilden(a);
        EXPECT_THAT(t.kopfzeile,
                    testing::ElementsAre("Klasse", "Nachname", "Vorname", "Geschlecht", "Geburtsjahr", "Sprint 50m (s)",
                                         "Wurf (m)", "Gesamtpunkte", "Platz gesamt", "Urkunde"));
        std::vector<std::vector<std::string>> zeilen;
        for (const auto &z : t.datenzeilen)
            zeilen.push_back(zeile_als_text(z));
        EXPECT_EQ(zeilen, f.zeilen) << static_cast<int>(f.wertung);
    }
}

} // namespace

} // namespace ergebnisexport_test
