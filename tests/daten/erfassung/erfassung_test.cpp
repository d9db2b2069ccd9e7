/*
 * Checks the path of a performance from typed text to a scored and logged result. The first tests
 * need no database: text is checked against a rule-set entry, then formatted, rounded and
 * labelled. The ErfassungDb tests continue on a database, where punkte_neu_berechnen turns stored
 * values into punkte or platzpunkte depending on the scoring system, and changes to a pupil or to
 * the sprint precision must bring those scores up to date. The last tests cover the history
 * written with a save, the loading order of a squad, and its title and status.
 */
#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/schuelerverwaltung.hpp"
#include "daten/schueler_hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/fehlerausgabe.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>

namespace zuq::daten::test {
namespace {

// Throws on an unknown key, so a mistyped key ends the test with its name instead of a null
// dereference. It returns a reference to the rule-set entry; tests that alter an entry copy it
// into a local variable first.
const kern::DisziplinKonfiguration &regel(bool wettbewerb, std::string_view schluessel) {
    const auto *r =
        kern::disziplin_finden(wettbewerb ? kern::regelwerk_wettbewerb() : kern::regelwerk_wettkampf(), schluessel);
    if (r == nullptr)
        throw std::runtime_error("kein Regelwerkseintrag " + std::string(schluessel));
    return *r;
}

// The id 7 and the name reappear in the expected error texts. The default key exists in the
// wettkampf rule set; passing "" gives a discipline that is not linked to any entry.
Disziplin sprintzeile(std::string config_key = "sprint_50m_w_9_12") {
    Disziplin d;
    d.id = 7;
    d.config_key = std::move(config_key);
    d.name = "Sprint";
    d.kategorie = kern::Kategorie::sprint;
    return d;
}

// An empty meldung marks a case that must succeed. If wert is empty as well, the input counts as
// "no value entered", which is a valid result and not an error.
TEST(Erfassung, LeistungPruefen) {
    struct Fall {
        const char *schluessel; // wettkampf rule set
        std::optional<std::string> eingabe;
        std::optional<double> wert;
        std::string meldung;
    };
    const std::string zahl = "Bitte eine gültige Zahl eingeben.";
    const std::string positiv = "Bitte einen Wert größer als 0 eingeben.";
    const std::string mmss = "Bitte Minuten und Sekunden im Format MM:SS eingeben.";
    const std::string zeit = "Ungültige Zeitangabe.";
    const char *weit = "weitsprung_w_9_99";    // dezimal, window 0.35 .. 31.25
    const char *lauf = "ausdauer_800m_w_9_99"; // mmss, window 36 .. 2700 s
    // Full-width digits and Unicode spaces are read like their plain forms, while signs, exponents
    // and inner spaces are not numbers. For mmss, "4:23" is 4 x 60 + 23 = 263 and "4:5" is 245,
    // not 4:50; seconds must stay below 60. "-3" is a readable number and so gets the message
    // about values above 0, whereas "+4" is refused as no number.
    const std::vector<Fall> faelle = {
        {weit, " 12,5 ", 12.5, ""},
        {weit, "12.5", 12.5, ""},
        {weit, "\uFF11\uFF12,\uFF15", 12.5, ""},
        {weit, "\u00A012,5\u3000", 12.5, ""},
        {weit, ".5", 0.5, ""},
        {weit, "5.", 5.0, ""},
        {weit, "12,5,0", std::nullopt, zahl},
        {weit, "1e3", std::nullopt, zahl},
        {weit, "+4", std::nullopt, zahl},
        {weit, "4 5", std::nullopt, zahl},
        {weit, ".", std::nullopt, zahl},
        {weit, "-", std::nullopt, zahl},
        {weit, "abc", std::nullopt, zahl},
        {weit, "-3", std::nullopt, positiv},
        {weit, "-.5", std::nullopt, positiv},
        {weit, "0", std::nullopt, positiv},
        {weit, "", std::nullopt, ""},
        {weit, "   ", std::nullopt, ""},
        {weit, std::nullopt, std::nullopt, ""},
        {lauf, "4:23", 263, ""},
        {lauf, "4:5", 245, ""},
        {lauf, "4 : 23", 263, ""},
        {lauf, "423", std::nullopt, mmss},
        {lauf, "4:23:10", std::nullopt, mmss},
        {lauf, ":10", std::nullopt, mmss},
        {lauf, "4:60", std::nullopt, zeit},
        {lauf, "-1:10", std::nullopt, zeit},
        {lauf, "0:00", std::nullopt, positiv},
        // A stopwatch's tenths after the seconds are no minutes and seconds: refused, never read as digits.
        {lauf, "3:05,3", std::nullopt, mmss},
        {lauf, "3,5", std::nullopt, mmss},
        // Plausibility of the 50 m sprint: 7.8 / 5 and 5 * 18.2, both ends refused.
        {"sprint_50m_w_9_12", "1,56", std::nullopt,
         "Dieser Wert ist unrealistisch und wurde nicht gespeichert (erwartet zwischen 1.56 und 91)."},
        {"sprint_50m_w_9_12", "91", std::nullopt,
         "Dieser Wert ist unrealistisch und wurde nicht gespeichert (erwartet zwischen 1.56 und 91)."},
        {"sprint_50m_w_9_12", "1,57", 1.57, ""},
        {"sprint_50m_w_9_12", "90,9", 90.9, ""},
    };
    for (const auto &f : faelle) {
        // Keeps a missing field apart from an empty one while turning the string into a view. The
        // view points into the table entry, which outlives the call.
        const auto eingabe = f.eingabe ? std::optional<std::string_view>(*f.eingabe) : std::nullopt;
        const auto r = leistung_pruefen(eingabe, regel(false, f.schluessel));
        const std::string was = f.eingabe.value_or("<keine>");
        if (f.meldung.empty()) {
            ASSERT_TRUE(r) << was << ": " << r.error();
            EXPECT_EQ(*r, f.wert) << was;
        } else {
            ASSERT_FALSE(r) << was;
            EXPECT_EQ(r.error(), f.meldung) << was;
        }
    }

    // Whole numbers, and an entry with only one bound takes any value above 0.
    kern::DisziplinKonfiguration ganz = regel(true, "kleine_spruenge_klasse_1_2");
    // Wholeness is judged by the value, not by the notation: "7,0" passes and "7,5" does not.
    EXPECT_EQ(leistung_pruefen("7", ganz).value(), 7.0);
    EXPECT_EQ(leistung_pruefen("7,0", ganz).value(), 7.0);
    EXPECT_EQ(leistung_pruefen("7,5", ganz).error(), "Bitte eine ganze Zahl eingeben.");
    // Were a lone lower bound applied with the usual factor 5, the limit would be 100 / 5 = 20 and
    // the 1 below would be refused. It passes, so the window needs both bounds.
    ganz.plausibel_min = 100.0;
    EXPECT_EQ(leistung_pruefen("1", ganz).value(), 1.0);

    // Whole seconds: a time typed as a stopwatch shows it is refused, never taken as the number of its digits.
    const kern::DisziplinKonfiguration sekunden = regel(true, "crosslauf_klasse_3_4");
    const struct {
        const char *eingabe;
        std::optional<double> wert;
        const char *meldung;
    } ganze_sekunden[] = {
        {"65", 65.0, ""},
        {"65,0", 65.0, ""},
        {"1:05,3", std::nullopt, "Bitte eine gültige Zahl eingeben."},
        {"4:35", std::nullopt, "Bitte eine gültige Zahl eingeben."},
        {"65,5", std::nullopt, "Bitte eine ganze Zahl eingeben."},
    };
    // On failure value_or(-1) yields a number that no case expects, so a refused input shows up as
    // a mismatch and does not throw. In the other branch an accepted input gives "" and thus
    // differs from the expected message.
    for (const auto &f : ganze_sekunden) {
        const auto r = leistung_pruefen(f.eingabe, sekunden);
        if (f.wert)
            EXPECT_EQ(r.value_or(-1), f.wert) << f.eingabe;
        else
            EXPECT_EQ(r ? "" : r.error(), f.meldung) << f.eingabe;
    }
}

TEST(Erfassung, FormatUndGenauigkeit) {
    EXPECT_EQ(formatiere_leistung(263, regel(false, "ausdauer_800m_w_9_99")), "4:23");
    // The half second does not carry: 60.5 is shown as 1:00, not 1:01.
    EXPECT_EQ(formatiere_leistung(60.5, regel(false, "ausdauer_800m_w_9_99")), "1:00");
    EXPECT_EQ(formatiere_leistung(std::nullopt, regel(false, "ausdauer_800m_w_9_99")), "");
    const auto &weit = regel(false, "weitsprung_w_9_99"); // two decimals
    // 0.125 and 0.375 are exact in binary, so they are true ties. Both go to the even digit, 0,12
    // and 0,38; rounding half up would give 0,13. Display thus rounds differently from
    // sprintwert_runden below.
    EXPECT_EQ(formatiere_leistung(0.125, weit), "0,12");
    EXPECT_EQ(formatiere_leistung(0.375, weit), "0,38");
    EXPECT_EQ(formatiere_leistung(12.3, weit), "12,30");
    EXPECT_EQ(formatiere_leistung(4, regel(true, "kleine_spruenge_klasse_1_2")), "4");

    struct Fall {
        bool wettbewerb;
        const char *schluessel;
        kern::Kategorie kategorie;
        std::optional<kern::Messmethode> methode;
        const char *genauigkeit;
        const char *format;
        std::uint32_t stellen;
    };
    const auto E = kern::Messmethode::elektronisch;
    const auto M = kern::Messmethode::manuell;
    // In wettkampf, an electronic time has two decimals even when the setting says tenths, and a
    // hundredths setting gives two without any method. In wettbewerb the sprint stays at one
    // decimal even when timed electronically. The jump keeps its own two decimals, because the
    // setting concerns only the sprint category.
    const std::vector<Fall> faelle = {
        {false, "sprint_50m_w_9_12", kern::Kategorie::sprint, M, "zehntel", "0,0", 1},
        {false, "sprint_50m_w_9_12", kern::Kategorie::sprint, E, "zehntel", "0,00", 2},
        {false, "sprint_50m_w_9_12", kern::Kategorie::sprint, std::nullopt, "hundertstel", "0,00", 2},
        {true, "sprint_50m_klasse_5_6", kern::Kategorie::sprint, E, "zehntel", "0,0", 1},
        {false, "sprint_50m_w_9_12", kern::Kategorie::sprint, M, "Zehntel", "0,0", 1},
        {false, "weitsprung_w_9_99", kern::Kategorie::sprung, E, "zehntel", "0,00", 2},
    };
    for (const auto &f : faelle) {
        Disziplin d = sprintzeile(f.schluessel);
        d.kategorie = f.kategorie;
        // A text that cannot be read as a precision falls back to the default through value_or, so
        // a bad setting never reaches the lookup.
        auto w = disziplinregel_mit_genauigkeit(
            f.wettbewerb ? kern::Wertungssystem::wettbewerb : kern::Wertungssystem::wettkampf, d, f.methode,
            sprintgenauigkeit_aus_text(f.genauigkeit).value_or(STANDARD_SPRINTGENAUIGKEIT));
        ASSERT_TRUE(w) << w.error().anzeige();
        EXPECT_EQ(w->eingabemaske.format, f.format) << f.schluessel << " " << f.genauigkeit;
        EXPECT_EQ(w->nachkommastellen, f.stellen) << f.schluessel << " " << f.genauigkeit;
    }
    // Sprint values are stored rounded to the effective decimals, half away from zero on the decimal text.
    EXPECT_EQ(
        sprintwert_runden(8.45, kern::Wertungssystem::wettkampf, sprintzeile(), M, Sprintgenauigkeit::zehntel).value(),
        8.5);
    // The electronic method raises the precision to hundredths although the setting is tenths:
    // 8.455 becomes 8.46, not 8.5. In the manual case above, 8.45 becomes 8.5, where rounding half
    // to even would give 8.4.
    EXPECT_EQ(
        sprintwert_runden(8.455, kern::Wertungssystem::wettkampf, sprintzeile(), E, Sprintgenauigkeit::zehntel).value(),
        8.46);
    // Outside the sprint category the value comes back unrounded, and the missing config_key does
    // no harm. The next test shows that the same gap is an error for a sprint.
    Disziplin ohne = sprintzeile("");
    ohne.kategorie = kern::Kategorie::sprung;
    EXPECT_EQ(sprintwert_runden(8.455, kern::Wertungssystem::wettkampf, ohne, M, Sprintgenauigkeit::zehntel).value(),
              8.455);
}

TEST(Erfassung, RegelwerkFehler) {
    Disziplin d = sprintzeile("");
    d.name = "Lauf";
    const std::string leer =
        "Die Disziplin ist nicht mit der JSON-Konfiguration verknüpft: id=7, name=Lauf. Bitte einen config_key setzen.";
    // Compares the whole error, kind and text. The calls after it must pass on the same text, so
    // the user sees one explanation whichever function met the unlinked discipline.
    EXPECT_EQ(disziplinregel_finden(kern::Wertungssystem::wettkampf, d).error(), DatenFehler::veranstaltung(leer));
    EXPECT_EQ(
        disziplinregel_mit_genauigkeit(kern::Wertungssystem::wettkampf, d, std::nullopt, Sprintgenauigkeit::zehntel)
            .error()
            .anzeige(),
        leer);
    EXPECT_EQ(sprintwert_runden(8.4, kern::Wertungssystem::wettkampf, d, kern::Messmethode::manuell,
                                Sprintgenauigkeit::zehntel)
                  .error()
                  .anzeige(),
              leer);
    // Without a value there is nothing to round, so the call succeeds on the very discipline that
    // has just failed. Clearing a result therefore does not depend on a valid config_key.
    EXPECT_EQ(sprintwert_runden(std::nullopt, kern::Wertungssystem::wettkampf, d, kern::Messmethode::manuell,
                                Sprintgenauigkeit::zehntel)
                  .value(),
              std::nullopt);
    // The key is valid, but only in the other rule set. The lookup searches just the set of the
    // given scoring system, as the success with wettbewerb at the end confirms.
    d.config_key = "sprint_50m_klasse_5_6"; // a wettbewerb key
    EXPECT_EQ(disziplinregel_finden(kern::Wertungssystem::wettkampf, d).error().anzeige(),
              "Der config_key sprint_50m_klasse_5_6 der Disziplin 7 existiert nicht in der aktiven Regelwerk-JSON.");
    EXPECT_TRUE(disziplinregel_finden(kern::Wertungssystem::wettbewerb, d));
}

TEST(Erfassung, MeldungszahlUndEingabeinfo) {
    // Six significant digits without trailing zeros: 5 x 18.2 prints as 91, and 123456.7 as
    // 123457. Very large and very small numbers switch to an exponent, and negative zero loses its
    // sign.
    EXPECT_EQ(zahl_fuer_meldung(7.8 / 5), "1.56");
    EXPECT_EQ(zahl_fuer_meldung(5 * 18.2), "91");
    EXPECT_EQ(zahl_fuer_meldung(1.5e7), "1.5e+07");
    EXPECT_EQ(zahl_fuer_meldung(2e-5), "2e-05");
    EXPECT_EQ(zahl_fuer_meldung(-0.0), "0");
    EXPECT_EQ(zahl_fuer_meldung(123456.7), "123457");

    // Bounds exactly as the rule set writes them: 638 stays an integer, 180.0 a float.
    const auto lauf = eingabeinfo_bilden(kern::Wertungssystem::wettbewerb, "lauf_ueber_10_minuten_klasse_1_2",
                                         regel(true, "lauf_ueber_10_minuten_klasse_1_2"));
    // The bounds are optional JSON values, so presence is asserted before the type is looked at.
    // The number type matters because it decides how the bound is written out, as the dump shows.
    ASSERT_TRUE(lauf.plausibel_min);
    EXPECT_TRUE(lauf.plausibel_min->is_number_integer());
    EXPECT_EQ(lauf.plausibel_min->dump(), "638");
    EXPECT_EQ(lauf.format, "decimal");
    const auto ausdauer = eingabeinfo_bilden(kern::Wertungssystem::wettkampf, "ausdauer_800m_w_9_99",
                                             regel(false, "ausdauer_800m_w_9_99"));
    EXPECT_TRUE(ausdauer.plausibel_min->is_number_float());
    EXPECT_EQ(ausdauer.format, "mmss");
    // An entry without a lower bound yields an empty optional, not 0, so a reader of the info can
    // tell "no limit" from a limit.
    EXPECT_FALSE(eingabeinfo_bilden(kern::Wertungssystem::wettbewerb, "kleine_spruenge_klasse_1_2",
                                    regel(true, "kleine_spruenge_klasse_1_2"))
                     .plausibel_min);
    // The entry handed over has already been adjusted for the electronic method. Its two decimals
    // must reach the info, rather than the single decimal this sprint has with manual timing.
    auto sprint = disziplinregel_mit_genauigkeit(kern::Wertungssystem::wettkampf, sprintzeile(),
                                                 kern::Messmethode::elektronisch, Sprintgenauigkeit::zehntel);
    EXPECT_EQ(eingabeinfo_bilden(kern::Wertungssystem::wettkampf, "sprint_50m_w_9_12", *sprint).nachkommastellen, 2u);

    // The mask's hint wins even when empty; else the entry's own.
    kern::DisziplinKonfiguration k = regel(false, "weitsprung_w_9_99");
    // Both hints are set up so that the source is visible: with the mask's hint absent the entry's
    // own is used, but an empty string counts as present and suppresses it.
    k.hinweis = "eigener";
    k.eingabemaske.hinweis = std::nullopt;
    EXPECT_EQ(eingabefelder_kopieren(k).hinweis, "eigener");
    k.eingabemaske.hinweis = "";
    EXPECT_EQ(eingabefelder_kopieren(k).hinweis, "");
}

TEST(Erfassung, EinstellungenUndQuellen) {
    struct Fall {
        const char *system;
        const char *gruppe;
        bool wettbewerb;
        bool jahrgang;
    };
    // Only the all-lowercase and the all-uppercase spelling are recognised. A mixed spelling such
    // as "Wettbewerb" is not reported as an error; it ends up as wettkampf, and "Jahrgang"
    // likewise as grouping by class.
    for (const auto &f : std::vector<Fall>{{"wettbewerb", "jahrgang", true, true},
                                           {"WETTBEWERB", "JAHRGANG", true, true},
                                           {"Wettbewerb", "Jahrgang", false, false},
                                           {"wettkampf", "klasse", false, false}}) {
        // A fresh context for each case, so settings saved by one case cannot reach the next.
        Kontext k;
        ASSERT_TRUE(speichere_veranstaltungskonfiguration(
            k.kontext, {{"wertungssystem", f.system}, {"vergleichsgruppe", f.gruppe}}));
        const auto art = veranstaltungseinstellungen_lesen(k.kontext);
        ASSERT_TRUE(art) << art.error().anzeige();
        EXPECT_EQ(art->ist_wettbewerb(), f.wettbewerb) << f.system;
        EXPECT_EQ(art->nach_jahrgang(), f.jahrgang) << f.gruppe;
        EXPECT_EQ(art->sprint_messgenauigkeit, Sprintgenauigkeit::zehntel);
    }
    // Unlike the settings above, the method must match exactly: neither case nor a leading space
    // is forgiven, and anything else means "no method".
    EXPECT_EQ(lies_messmethode("manuell"), kern::Messmethode::manuell);
    EXPECT_EQ(lies_messmethode("elektronisch"), kern::Messmethode::elektronisch);
    EXPECT_EQ(lies_messmethode("MANUELL"), std::nullopt);
    EXPECT_EQ(lies_messmethode(" manuell"), std::nullopt);

    Kontext k;
    // The nanoseconds tell cutting from rounding: 12,345,678 ns are 12,345.678 microseconds, which
    // must appear as .012345 and not as .012346.
    k.zeit = lokale_zeit(2026, 5, 4, 8, 7, 6, std::chrono::nanoseconds{12'345'678});
    EXPECT_EQ(zeitstempel_jetzt(8.4, k.kontext), "2026-05-04 08:07:06.012345");
    // No value, no entry time: a cleared result must not keep a time at which it was recorded.
    EXPECT_EQ(zeitstempel_jetzt(std::nullopt, k.kontext), std::nullopt);
    // For the main computer the address is ignored. A device is named by its address, and one
    // without an address still gets a readable source.
    EXPECT_EQ(verlaufsquelle_bilden(k.kontext, true, "127.0.0.1"),
              (Verlaufsquelle{"2026-05-04 08:07:06", "Hauptrechner"}));
    EXPECT_EQ(verlaufsquelle_bilden(k.kontext, false, "192.168.1.7").quelle, "Gerät 192.168.1.7");
    EXPECT_EQ(verlaufsquelle_bilden(k.kontext, false, std::nullopt).quelle, "Gerät im Netzwerk");

    // Number and unit are joined by a narrow no-break space (U+202F), so they are not torn apart
    // at a line end. Binary noise is smoothed away, 3.9999999999 reads as 4, and without a unit no
    // space is left behind. A missing value reads "leer" with no unit, the wording the history
    // entries use.
    EXPECT_EQ(wert_mit_einheit("sekunden", 8.4), "8,4\u202Fs");
    EXPECT_EQ(wert_mit_einheit("sekunden", 245.0), "245\u202Fs");
    EXPECT_EQ(wert_mit_einheit("meter", 3.9999999999), "4\u202Fm");
    EXPECT_EQ(wert_mit_einheit("", 0.1), "0,1");
    EXPECT_EQ(wert_mit_einheit("Runden", 3.0), "3\u202FRunden");
    EXPECT_EQ(wert_mit_einheit("meter", std::nullopt), "leer");

    // Both scores are filled with different numbers, so picking the wrong column for a scoring
    // system would show.
    Teilnahme t;
    t.punkte = 300;
    t.platzpunkte = 2;
    EXPECT_EQ(angezeigte_punkte(t, kern::Wertungssystem::wettkampf), 300);
    EXPECT_EQ(angezeigte_punkte(t, kern::Wertungssystem::wettbewerb), 2);
}

// An event database with sprint disciplines of the rule set and helpers for scores.
struct ErfassungDb : SchuelerDb {
    // The insert helper takes neither direction nor unit, so both are set afterwards. The
    // direction makes the lower time rank first, and the unit supplies the "s" in the history
    // texts.
    std::int64_t sprint(const char *geschlecht, const char *config_key) {
        const auto id = disziplin("Sprint", "SPRINT", "50m", geschlecht, 5, 6, config_key);
        EXPECT_TRUE(v.ausfuehren("UPDATE disziplin SET wertungsrichtung = 'KLEINER_IST_BESSER', einheit = 'sekunden' "
                                 "WHERE id = ?1",
                                 {id}));
        return id;
    }
    // A column name cannot be bound as an SQL parameter, hence the formatted statement; the id is
    // bound. NULL comes back as an empty optional, whereas a missing row fails the check on
    // schritt().
    std::optional<std::int64_t> spalte(const char *name, std::int64_t teilnahme_id) {
        auto st = v.vorbereiten(fmt::format("SELECT {} FROM teilnahme WHERE id = ?1", name));
        EXPECT_TRUE(st);
        EXPECT_TRUE(st->binde_alle({teilnahme_id}));
        EXPECT_TRUE(st->schritt().value());
        return st->optionale_ganzzahl(0).value();
    }
    // Counts the rows written since the connection was opened. SQLite also counts an UPDATE that
    // sets a value to what it already was, so an unchanged number proves that no row was written
    // at all.
    int aenderungen() { return sqlite3_total_changes(v.roh()); }
    Ergebnis<void> neu(const Veranstaltungseinstellungen &art, std::vector<std::int64_t> ids) {
        return punkte_neu_berechnen(v, art, ids);
    }
    Veranstaltungseinstellungen wettbewerb{.wertungssystem = kern::Wertungssystem::wettbewerb};
    Veranstaltungseinstellungen wettkampf{.wertungssystem = kern::Wertungssystem::wettkampf};
};

TEST_F(ErfassungDb, WettbewerbPlaetzeUeberRiegen) {
    // Both disciplines share one rule-set key and differ only in sex. That lets the test show that
    // boys and girls are ranked apart although the same entry applies.
    const auto dw = sprint("W", "sprint_50m_klasse_5_6");
    const auto dm = sprint("M", "sprint_50m_klasse_5_6");
    const auto a = riege(dw, "5a - A", nullptr, 1);
    const auto b = riege(dw, "5a - B", nullptr, 2);
    const auto jungen = riege(dm, "5a", nullptr, 3);
    const auto t1 = teilnahme(schueler("A", "Eins", "5a", "W", 2015), a, 12.1);
    const auto t2 = teilnahme(schueler("B", "Zwei", "5a", "W", 2015), a, 11.5);
    const auto t3 = teilnahme(schueler("C", "Drei", "5a", "W", 2015), b, 11.5);
    const auto t4 = teilnahme(schueler("D", "Vier", "5a", "W", 2015), b);
    const auto t5 = teilnahme(schueler("E", "Fuenf", "5b", "W", 2015), b, 9.0); // another class
    const auto j1 = teilnahme(schueler("F", "Sechs", "5a", "M", 2015), jungen, 13.0);

    // Naming one participation is enough to rank its whole comparison group, here the girls of
    // class 5a across both squads. The times 11.5, 11.5 and 12.1 give places 1, 1 and 3: equal
    // times share a place and the next place is skipped. A pupil without a time gets none.
    ASSERT_TRUE(neu(wettbewerb, {t1}));
    EXPECT_EQ(spalte("platzpunkte", t1), 3);
    EXPECT_EQ(spalte("platzpunkte", t2), 1);
    EXPECT_EQ(spalte("platzpunkte", t3), 1); // squad B, same group
    EXPECT_EQ(spalte("platzpunkte", t4), std::nullopt);
    EXPECT_EQ(spalte("platzpunkte", t5), std::nullopt); // not named, not in the group
    EXPECT_EQ(spalte("platzpunkte", j1), std::nullopt); // the other sex stays
    EXPECT_EQ(spalte("punkte", t1), std::nullopt);      // wettbewerb never writes punkte
    EXPECT_FALSE(v.in_transaktion());

    // A save in squad A moves the places in squad B; re-saving issues no UPDATE at all.
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = 11.0 WHERE id = ?1", {t1}));
    // t1 is named twice on purpose; a duplicate must not disturb the ranking. With 11.0 it now
    // leads, and the two times of 11.5 share place 2.
    ASSERT_TRUE(neu(wettbewerb, {t1, t2, t1}));
    EXPECT_EQ(spalte("platzpunkte", t1), 1);
    EXPECT_EQ(spalte("platzpunkte", t3), 2);
    EXPECT_EQ(spalte("platzpunkte", j1), std::nullopt);
    const int vorher = aenderungen();
    ASSERT_TRUE(neu(wettbewerb, {t1, t2}));
    EXPECT_EQ(aenderungen(), vorher);
    // An empty list reads nothing and begins nothing.
    ASSERT_TRUE(neu(wettbewerb, {}));
    EXPECT_EQ(aenderungen(), vorher);

    // By class level all pupils without a leading number form the group "unbekannt".
    ASSERT_TRUE(v.ausfuehren("UPDATE schueler SET klasse = 'Vorklasse' WHERE nachname IN ('Eins', 'Fuenf')"));
    ASSERT_TRUE(
        neu({.wertungssystem = kern::Wertungssystem::wettbewerb, .vergleichsgruppe = kern::Vergleichsgruppe::jahrgang},
            {t5}));
    // Only t5 was named, yet t1 moves too, since both pupils are now in "Vorklasse": 9.0 takes
    // place 1 and 11.0 place 2.
    EXPECT_EQ(spalte("platzpunkte", t5), 1);
    EXPECT_EQ(spalte("platzpunkte", t1), 2);
}

TEST_F(ErfassungDb, WettkampfPunkte) {
    const auto d = sprint("W", "sprint_50m_w_9_12");
    const auto r = riege(d, "5a", nullptr, 1);
    const auto ada = schueler("Ada", "Berg", "5a", "W", 2015);
    const auto t1 = teilnahme(ada, r, 8.4);
    const auto t2 = teilnahme(schueler("Bea", "Berg", "5a", "W", 2015, "E"), r, 12.25);
    const auto t3 = teilnahme(schueler("Cleo", "Berg", "5a", "W", 2015), r);
    // Puts a marker into the column that wettkampf must leave alone; if it still reads 5
    // afterwards, the column was not touched.
    ASSERT_TRUE(v.stapel("UPDATE teilnahme SET platzpunkte = 5"));
    ASSERT_TRUE(neu(wettkampf, {t1, t2, t3}));
    EXPECT_EQ(spalte("punkte", t1), 324);
    EXPECT_EQ(spalte("punkte", t2), 438); // 12.25 x 0.6 = 7.35, rounded to tenths 7.4
    EXPECT_EQ(spalte("punkte", t3), std::nullopt);
    EXPECT_EQ(spalte("platzpunkte", t1), 5); // wettkampf never writes platzpunkte
    const int vorher = aenderungen();
    ASSERT_TRUE(neu(wettkampf, {t1, t2, t3}));
    EXPECT_EQ(aenderungen(), vorher);
    // With hundredths the adjusted time stays 7.35 instead of becoming 7.4, and the faster time
    // earns 445 points instead of 438. The scoring system is left at its default here, which
    // evidently writes punkte as well.
    EXPECT_TRUE(neu({.sprint_messgenauigkeit = Sprintgenauigkeit::hundertstel}, {t2}));
    EXPECT_EQ(spalte("punkte", t2), 445);

    // Clearing a performance clears its points.
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = NULL WHERE id = ?1", {t1}));
    ASSERT_TRUE(neu(wettkampf, {t1}));
    EXPECT_EQ(spalte("punkte", t1), std::nullopt);

    // A disability class on a discipline without config_key fails the whole call; nothing of it stays.
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = 8.4 WHERE id = ?1", {t1}));
    ASSERT_TRUE(v.stapel("UPDATE disziplin SET config_key = ''"));
    // t2 has the disability class that needs the rule-set entry, t1 has none. t1 has a time but no
    // points at this moment, so a partly kept result would be visible in its punkte.
    auto fehler = neu(wettkampf, {t1, t2});
    ASSERT_FALSE(fehler);
    EXPECT_EQ(fehler.error().art, DatenFehler::Art::Veranstaltung);
    EXPECT_EQ(spalte("punkte", t1), std::nullopt);
    // The call opened its own transaction and must also have ended it on the error path; otherwise
    // the BEGIN below would fail.
    EXPECT_FALSE(v.in_transaktion());

    // Inside a caller's transaction the call neither commits nor rolls back, also when it fails.
    ASSERT_TRUE(v.stapel("BEGIN IMMEDIATE"));
    ASSERT_FALSE(neu(wettkampf, {t1, t2}));
    EXPECT_TRUE(v.in_transaktion());
    // t1 alone succeeds although config_key is still empty, because without a disability class the
    // missing entry is not needed. This also shows that the failure just before left the caller's
    // transaction usable.
    ASSERT_TRUE(neu(wettkampf, {t1}));
    EXPECT_TRUE(v.in_transaktion());
    ASSERT_TRUE(v.stapel("ROLLBACK"));
    EXPECT_EQ(spalte("punkte", t1), std::nullopt);
}

TEST_F(ErfassungDb, SchuelerAenderungFuehrtPunkteNach) {
    const auto d = sprint("W", "sprint_50m_w_9_12");
    const auto r = riege(d, "5a", nullptr, 1);
    const auto bea = schueler("Bea", "Berg", "5a", "W", 2015);
    const auto t = teilnahme(bea, r, 12.25);
    ASSERT_TRUE(neu(wettkampf, {t}));
    // Without a disability class the plain 12.25 s counts. Class E, added by the update below,
    // scales the time to 7.4 and lifts the points from 53 to 438.
    EXPECT_EQ(spalte("punkte", t), 53);
    Schuelerdaten daten{
        "Bea", "Berg", "5a", 2015, kern::Geschlecht::W, false, std::nullopt, kern::Behinderungsklasse::E};
    const Veranstaltungseinstellungen wettkampf_2025{.wertungssystem = kern::Wertungssystem::wettkampf,
                                                     .wettkampfjahr = 2025};
    // No call to neu follows: updating the pupil must recompute the points itself.
    ASSERT_TRUE(aktualisiere_schueler(v, bea, daten, wettkampf_2025));
    EXPECT_EQ(spalte("punkte", t), 438);

    // wettbewerb: a change of class re-ranks the group left behind and the group joined.
    const auto dw = sprint("W", "sprint_50m_klasse_5_6");
    const auto a = riege(dw, "5a", nullptr, 2);
    const auto b = riege(dw, "5b", nullptr, 3);
    const auto schnell = schueler("Ida", "Acker", "5a", "W", 2015);
    const auto ta1 = teilnahme(schnell, a, 11.5);
    const auto ta2 = teilnahme(schueler("Jo", "Acker", "5a", "W", 2015), a, 12.1);
    const auto tb = teilnahme(schueler("Kim", "Acker", "5b", "W", 2015), b, 10.0);
    // Start: in 5a the time 11.5 is first and 12.1 second; in 5b the 10.0 stands alone in first
    // place.
    ASSERT_TRUE(neu(wettbewerb, {ta1, tb}));
    EXPECT_EQ(spalte("platzpunkte", ta2), 2);
    daten = {"Ida", "Acker", "5b", 2015, kern::Geschlecht::W, false, std::nullopt, std::nullopt};
    const Veranstaltungseinstellungen wettbewerb_2025{.wertungssystem = kern::Wertungssystem::wettbewerb,
                                                      .wettkampfjahr = 2025};
    // After the move, 12.1 is the only time left in 5a and rises to place 1. In 5b the 10.0 keeps
    // place 1 and the 11.5 follows as 2. The participation still belongs to the 5a squad, so the
    // group follows the pupil's class and not the squad.
    ASSERT_TRUE(aktualisiere_schueler(v, schnell, daten, wettbewerb_2025));
    EXPECT_EQ(spalte("platzpunkte", ta2), 1);
    EXPECT_EQ(spalte("platzpunkte", tb), 1);
    EXPECT_EQ(spalte("platzpunkte", ta1), 2);
}

TEST_F(ErfassungDb, SprintgenauigkeitFuehrtPunkteNach) {
    // The precision is stored through this context, while the points live in the fixture's
    // database v. One call has to keep the two in step.
    Kontext k;
    const auto d = sprint("W", "sprint_50m_w_9_12");
    const auto t = teilnahme(schueler("Bea", "Berg", "5a", "W", 2015, "E"), riege(d, "5a", nullptr, 1), 12.25);
    ASSERT_TRUE(neu(wettkampf, {t}));
    EXPECT_EQ(spalte("punkte", t), 438);
    ASSERT_TRUE(speichere_sprint_messgenauigkeit(k.kontext, v, Sprintgenauigkeit::hundertstel));
    EXPECT_EQ(veranstaltungskonfiguration_lesen(k.kontext)->sprint_messgenauigkeit, "hundertstel");
    EXPECT_EQ(spalte("punkte", t), 445);
    EXPECT_FALSE(v.in_transaktion());

    // A failing recomputation leaves the setting and the points as they were.
    ASSERT_TRUE(v.stapel("UPDATE disziplin SET config_key = ''"));
    // The pupil has a disability class, so the emptied config_key makes the recomputation fail.
    // The setting must then still read hundredths, or it would no longer match the 445 points
    // computed with it.
    ASSERT_FALSE(speichere_sprint_messgenauigkeit(k.kontext, v, Sprintgenauigkeit::zehntel));
    EXPECT_EQ(veranstaltungskonfiguration_lesen(k.kontext)->sprint_messgenauigkeit, "hundertstel");
    EXPECT_EQ(spalte("punkte", t), 445);
}

TEST_F(ErfassungDb, LeistungSpeichernMitVerlauf) {
    const auto d = sprint("W", "sprint_50m_w_9_12");
    const auto t = teilnahme(schueler("Max", "Muster", "5a", "W", 2015), riege(d, "5a", nullptr, 1));
    const Verlaufsquelle quelle{"2026-05-04 08:07:06", "Hauptrechner"};
    auto eintraege = [&] { return zaehle_verlaufseintraege(v).value(); };
    // Newest entry first by id, because every save here uses the same history time and could not
    // be ordered by it.
    auto letzte = [&] { return text_abfrage(v, "SELECT beschreibung FROM aenderungsverlauf ORDER BY id DESC"); };
    Teilnahme eingabe;
    eingabe.id = t;
    eingabe.leistung = 8.4;
    eingabe.erfasst_am = "2026-05-04 08:07:06.000001";

    ASSERT_TRUE(leistung_speichern(v, eingabe, quelle));
    EXPECT_EQ(eintraege(), 1);
    EXPECT_EQ(letzte(), "Muster, Max (5a), Sprint: leer → 8,4\u202Fs");
    // The history takes its time and source from quelle; the entry time with its fraction of a
    // second belongs to the result row alone.
    EXPECT_EQ(text_abfrage(v, "SELECT art || '|' || quelle || '|' || zeitpunkt FROM aenderungsverlauf"),
              "ergebnis|Hauptrechner|2026-05-04 08:07:06");

    // The same value again: only erfasst_am moves, no entry.
    eingabe.erfasst_am = "2026-05-04 08:09:00.000000";
    ASSERT_TRUE(leistung_speichern(v, eingabe, quelle));
    EXPECT_EQ(eintraege(), 1);
    EXPECT_EQ(text_abfrage(v, "SELECT erfasst_am FROM teilnahme"), "2026-05-04 08:09:00.000000");

    // The method alone is a change; not set to 0 is none, to 1 is one.
    eingabe.messmethode = kern::Messmethode::elektronisch;
    ASSERT_TRUE(leistung_speichern(v, eingabe, quelle));
    EXPECT_EQ(eintraege(), 2);
    // The description names only the performance, so a change of the method alone reads the same
    // on both sides of the arrow.
    EXPECT_EQ(letzte(), "Muster, Max (5a), Sprint: 8,4\u202Fs → 8,4\u202Fs");
    // A flag that was never set and one set to false mean the same to the history, so this save
    // adds no entry.
    eingabe.ohne_sportprothese = false;
    ASSERT_TRUE(leistung_speichern(v, eingabe, quelle));
    EXPECT_EQ(eintraege(), 2);
    eingabe.ohne_sportprothese = true;
    ASSERT_TRUE(leistung_speichern(v, eingabe, quelle));
    EXPECT_EQ(eintraege(), 3);

    // Clearing.
    eingabe.leistung = std::nullopt;
    eingabe.erfasst_am = std::nullopt;
    ASSERT_TRUE(leistung_speichern(v, eingabe, quelle));
    EXPECT_EQ(letzte(), "Muster, Max (5a), Sprint: 8,4\u202Fs → leer");
    // In SQL, joining anything with NULL gives NULL. COALESCE makes each empty column visible on
    // its own, so the test can tell that both were cleared.
    EXPECT_EQ(text_abfrage(v, "SELECT COALESCE(leistung, 'NULL') || COALESCE(erfasst_am, 'NULL') FROM teilnahme"),
              "NULLNULL");

    // No such participation: nothing, success.
    Teilnahme fremd;
    // The unknown id must not create a row or an entry. The count of 4 comes from the first value,
    // the method, the flag and the clearing.
    fremd.id = 999;
    fremd.leistung = 1.0;
    ASSERT_TRUE(leistung_speichern(v, fremd, quelle));
    EXPECT_EQ(eintraege(), 4);

    // Squad gone: the plain description.
    ASSERT_TRUE(v.stapel("PRAGMA foreign_keys = OFF; DELETE FROM riege"));
    eingabe.leistung = 9.0;
    ASSERT_TRUE(leistung_speichern(v, eingabe, quelle));
    // With foreign keys off, the squad can be deleted while its participation stays. Pupil and
    // discipline can then no longer be named through the squad, so the entry falls back to the id,
    // and the save still succeeds.
    EXPECT_EQ(letzte(), fmt::format("Ergebnis der Teilnahme {}", t));

    // The history refuses: the result stays, success, and one line on stderr.
    ASSERT_TRUE(v.stapel("CREATE TRIGGER verweigern BEFORE INSERT ON aenderungsverlauf BEGIN "
                         "SELECT RAISE(ABORT, 'voll'); END"));
    eingabe.leistung = 9.5;
    // Capturing starts just before the call and is ended before the ASSERT, so an early return
    // cannot leave stderr redirected for later tests.
    testing::internal::CaptureStderr();
    const auto r = leistung_speichern(v, eingabe, quelle);
    const std::string fehlerausgabe = zuq::test::gefangene_fehlerausgabe();
    ASSERT_TRUE(r) << r.error().anzeige();
    EXPECT_EQ(fehlerausgabe, "Aenderungsverlauf: Eintrag nicht geschrieben: Datenbankfehler: voll\n");
    // The history is secondary to the result: the refused entry must not undo the new performance.
    EXPECT_EQ(text_abfrage(v, "SELECT CAST(leistung AS TEXT) FROM teilnahme"), "9.5");
}

TEST_F(ErfassungDb, Riegenlader) {
    const auto d = sprint("W", "sprint_50m_w_9_12");
    const auto r = riege(d, "5a", nullptr, 4);
    riege(d, "5b", nullptr, 4); // same number, larger id: never seen
    const auto leer = riege(d, "5c", nullptr, 5);
    (void)leer;
    // The rows are inserted in an order unlike the expected one, so insertion order cannot pass
    // for sorting. Expected are the surname with a leading space, then the two plain "Muller",
    // then "Müller" and last the lowercase "müller".
    const auto t1 = teilnahme(schueler("Anna", "Müller", "5a", "W", 2015), r);
    const auto t2 = teilnahme(schueler("Anna", "müller", "5a", "W", 2015), r);
    const auto t3 = teilnahme(schueler("Anna", "Muller", "5a", "W", 2015), r);
    const auto t4 = teilnahme(schueler("Anna", " Muller", "5a", "W", 2015), r);
    const auto t5 = teilnahme(schueler("Anna", "Muller", "5b", "W", 2015), r); // same names, larger pupil id
    const auto weg = schueler("Zoe", "Weg", "5a", "W", 2015);
    teilnahme(weg, r);

    // Foreign keys are switched off so that the pupil can be removed while the participation stays
    // behind. The loader must leave out such a row, which is why the expected order has five ids
    // and not six.
    ASSERT_TRUE(v.stapel("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(v.ausfuehren("DELETE FROM schueler WHERE id = ?1", {weg}));
    auto geladen = riegenteilnahmen_lesen(v, 4);
    ASSERT_TRUE(geladen) << geladen.error().anzeige();
    ASSERT_TRUE(*geladen);
    EXPECT_EQ((*geladen)->riege.id, r);
    EXPECT_EQ((*geladen)->disziplin.id, d);
    std::vector<std::int64_t> folge;
    for (const auto &e : (*geladen)->teilnahmen) {
        folge.push_back(e.teilnahme.id);
        EXPECT_EQ(e.schueler.id, e.teilnahme.schueler_id);
    }
    EXPECT_EQ(folge, (std::vector<std::int64_t>{t4, t3, t5, t1, t2}));
    EXPECT_EQ(riegenstatus_bestimmen(false, (*geladen)->teilnahmen), Riegenstatus::noch_nichts);

    auto ohne = riegenteilnahmen_lesen(v, 5);
    // A squad without participations is still found and has an empty list. Only an unknown number
    // gives an empty optional, and so does a squad whose discipline does not exist.
    ASSERT_TRUE(ohne && *ohne);
    EXPECT_TRUE((*ohne)->teilnahmen.empty());
    EXPECT_EQ(riegenteilnahmen_lesen(v, 99).value(), std::nullopt);
    ASSERT_TRUE(v.stapel("UPDATE riege SET disziplin_id = 999 WHERE nummer = 5"));
    EXPECT_EQ(riegenteilnahmen_lesen(v, 5).value(), std::nullopt);
}

TEST(Erfassung, RiegentitelUndStatus) {
    Disziplin d = sprintzeile();
    d.kennwert = "50 m";
    d.altersklasse_von = d.altersklasse_bis = 8;
    d.geschlecht = kern::Geschlecht::W;
    const std::string kg = R"(["klasse", "geschlecht"])";
    // The squad's class text is split at " - ", and the JSON list tells which part is the class:
    // "klasse" is first in the list, so "3a" is taken.
    EXPECT_EQ(riegentitel_bilden(d, "3a - W", kg, kern::Wertungssystem::wettkampf),
              "Sprint | 50 m | 8 Jahre | Mädchen | Klasse 3a");
    struct Fall {
        std::optional<std::string> kennwert;
        std::int64_t von, bis;
        bool wettbewerb;
        std::string klasse;
        std::optional<std::string> kriterien;
        std::string titel;
    };
    const std::string gk = R"(["geschlecht","klasse"])";
    // With "klasse" second, "W - 4b" gives 4b, and "W" alone gives "Unbekannt" because that part
    // is missing. Criteria that are not a JSON list of strings are ignored and the first part is
    // used, as with the trailing " x" or the number 1. An upper age of 99 reads as open-ended,
    // even for 99 to 99. An empty kennwert is dropped like a missing one, but a single space is
    // kept.
    const std::vector<Fall> faelle = {
        {"50 m", 15, 99, false, "3a", std::nullopt, "Sprint | 50 m | ab 15 Jahren | Mädchen | Klasse 3a"},
        {"50 m", 99, 99, false, "3a", std::nullopt, "Sprint | 50 m | ab 99 Jahren | Mädchen | Klasse 3a"},
        {std::nullopt, 10, 11, false, "3a", std::nullopt, "Sprint | 10–11 Jahre | Mädchen | Klasse 3a"},
        {"", 5, 6, true, "3a", std::nullopt, "Sprint | Klassen 5–6 | Mädchen | Klasse 3a"},
        {" ", 7, 7, true, "3a", std::nullopt, "Sprint |   | Klasse 7 | Mädchen | Klasse 3a"},
        {std::nullopt, 7, 7, true, "W - 4b", gk, "Sprint | Klasse 7 | Mädchen | Klasse 4b"},
        {std::nullopt, 7, 7, true, "W", gk, "Sprint | Klasse 7 | Mädchen | Klasse Unbekannt"},
        {std::nullopt, 7, 7, true, "4b - W", kg + " x", "Sprint | Klasse 7 | Mädchen | Klasse 4b"},
        {std::nullopt, 7, 7, true, "W - 4b", gk + " \n", "Sprint | Klasse 7 | Mädchen | Klasse 4b"},
        {std::nullopt, 7, 7, true, "W - 4b", R"(["geschlecht", 1])", "Sprint | Klasse 7 | Mädchen | Klasse W"},
        {std::nullopt, 7, 7, true, "W -  - x", R"(["a","klasse"])", "Sprint | Klasse 7 | Mädchen | Klasse Unbekannt"},
        {std::nullopt, 7, 7, true, "W - 4b", R"(["geschlecht","KLASSE"])",
         "Sprint | Klasse 7 | Mädchen | Klasse Unbekannt"},
        {std::nullopt, 7, 7, true, "", std::nullopt, "Sprint | Klasse 7 | Mädchen | Klasse Unbekannt"},
        {std::nullopt, 7, 7, true, " - 4b", "", "Sprint | Klasse 7 | Mädchen | Klasse "},
    };
    for (const auto &f : faelle) {
        Disziplin x = d;
        x.kennwert = f.kennwert;
        x.altersklasse_von = f.von;
        x.altersklasse_bis = f.bis;
        EXPECT_EQ(riegentitel_bilden(x, f.klasse, f.kriterien,
                                     f.wettbewerb ? kern::Wertungssystem::wettbewerb : kern::Wertungssystem::wettkampf),
                  f.titel)
            << f.klasse;
    }
    d.geschlecht = kern::Geschlecht::M;
    EXPECT_EQ(riegentitel_bilden(d, "3a", std::nullopt, kern::Wertungssystem::wettkampf),
              "Sprint | 50 m | 8 Jahre | Jungen | Klasse 3a");

    const bool eins_von_drei[] = {false, true, false};
    const bool alle[] = {true, true};
    // Chains status and colour, so each line below checks the decision and its mapping together.
    const auto farbe = [](bool abgeschlossen, std::span<const bool> hat_wert) {
        return riegenstatus_farbe(riegenstatus_bestimmen(abgeschlossen, hat_wert));
    };
    // With no participations only the closed flag decides: closed is finished, open is "nothing
    // yet". That "all have a value" is trivially true of an empty list must not turn it green.
    EXPECT_EQ(farbe(true, std::span<const bool>{}), "gruen");
    EXPECT_EQ(farbe(false, std::span<const bool>{}), "rot");
    EXPECT_EQ(farbe(false, eins_von_drei), "orange");
    // Closing a squad with gaps gives a colour of its own instead of plain green, so the missing
    // results stay visible. A squad with every value entered is green without being closed.
    EXPECT_EQ(farbe(true, eins_von_drei), "hellgruen");
    EXPECT_EQ(farbe(false, alle), "gruen");
    EXPECT_EQ(riegenstatus_text(Riegenstatus::noch_nichts), "noch nichts erfasst");
    EXPECT_EQ(riegenstatus_text(Riegenstatus::fertig), "fertig");
    EXPECT_EQ(riegenstatus_text(Riegenstatus::teilweise), "teilweise erfasst");
    EXPECT_EQ(riegenstatus_text(Riegenstatus::abgeschlossen_unvollstaendig),
              "abgeschlossen, aber nicht alle Ergebnisse erfasst");
    // Closed with gaps counts as done, since someone ended the entry deliberately; partly entered
    // but still open does not.
    EXPECT_TRUE(riegenstatus_erledigt(Riegenstatus::abgeschlossen_unvollstaendig));
    EXPECT_FALSE(riegenstatus_erledigt(Riegenstatus::teilweise));
}

} // namespace
} // namespace zuq::daten::test
