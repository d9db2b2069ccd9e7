/*
 * Runs the operations that delete, update, create and change pupils against a real SQLite database
 * and checks what they leave behind. The fixtures seed pupils, disciplines, squads and
 * participations on the shared connection `v`; a test then runs an operation and compares row
 * counts, the returned result and the entry in `aenderungsverlauf`. Failures are provoked with
 * triggers that abort a single write, and one test kills a child process at successive statements.
 * The rule behind most checks is all or nothing: an operation that fails leaves no rows changed,
 * no history entry and no open transaction.
 */
#include "daten/erfassung/schuelerverwaltung.hpp"
#include "hilfen/prozess.hpp"

#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/riegenstand.hpp"
#include "daten/schueler_hilfen.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/teilnehmer/schueler_riegen.hpp"
#include "daten/verlauf/verlauf.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <ostream>

namespace zuq::daten::test {
namespace {

// One pupil in one squad with a stored result of 8.4, the smallest state in which a deletion has
// something to cascade to. The fixed time and source in `quelle` let the tests compare history
// rows as exact text.
struct Schuelerpflege : SchuelerDb {
    const Verlaufsquelle quelle{"2026-05-04 08:07:06", "Hauptrechner"};
    std::int64_t d = 0, r = 0, ada = 0, t = 0;
    void SetUp() override {
        SchuelerDb::SetUp();
        d = disziplin("Sprint", "SPRINT", "50m", "W", 5, 6);
        r = riege(d, "5a", nullptr, 1);
        ada = schueler("Ada", "Berg", "5a", "W", 2015);
        t = teilnahme(ada, r, 8.4);
    }
    // The deletion takes a whole pupil and not an id, so the tests read the row back first. The
    // outer level of the result is the query's success, the inner one whether a row was found.
    Schueler geladen(std::int64_t id) {
        auto s = finde_schueler(v, id);
        EXPECT_TRUE(s && *s);
        return **s;
    }
};

TEST_F(Schuelerpflege, LoeschenMitSchnappschussInDerTransaktion) {
    ASSERT_TRUE(schueler_loeschen(v, geladen(ada), quelle));
    EXPECT_FALSE(v.in_transaktion());
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM schueler"), 0);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 0);
    // Joining the columns into one string checks kind, description, source and time in a single
    // comparison, and shows that the values of `quelle` reach the row unchanged.
    EXPECT_EQ(text_abfrage(v, "SELECT art || '|' || beschreibung || '|' || quelle || '|' || zeitpunkt FROM "
                              "aenderungsverlauf"),
              "schueler_loeschen|Berg, Ada (5a) gelöscht|Hauptrechner|2026-05-04 08:07:06");
    // The snapshot lies as JSON in `davor`, so the name can still be read after the pupil's row is
    // gone.
    EXPECT_EQ(text_abfrage(v, "SELECT json_extract(davor, '$.schueler.vorname') FROM aenderungsverlauf"), "Ada");
}

TEST_F(Schuelerpflege, LoeschenScheitertGanz) {
    // The deletion fails after the snapshot was taken: no pupil is gone and no entry claims it.
    ASSERT_TRUE(v.stapel("CREATE TRIGGER verweigern BEFORE DELETE ON schueler BEGIN SELECT RAISE(ABORT, 'nein'); "
                         "END"));
    auto r1 = schueler_loeschen(v, geladen(ada), quelle);
    ASSERT_FALSE(r1);
    EXPECT_FALSE(v.in_transaktion());
    // The participation must still be there although the failure came from the pupil's row: a
    // deletion that had already removed the dependent rows has to bring them back.
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 1);
    EXPECT_EQ(zaehle_verlaufseintraege(v).value(), 0);
}

// Three calls with the same participation id: with the wrong pupil, with its owner, and once more
// after it is gone. A miss is a success with `entfernt` false, not an error, so callers have to
// look at both.
TEST_F(Schuelerpflege, TeilnahmeEntfernen) {
    const auto bea = schueler("Bea", "Stein", "5a", "W", 2015);
    // Another pupil's participation is not found and stays.
    auto fremd = teilnahme_entfernen(v, bea, t, quelle);
    ASSERT_TRUE(fremd) << fremd.error().anzeige();
    EXPECT_FALSE(fremd->entfernt);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 1);

    auto weg = teilnahme_entfernen(v, ada, t, quelle);
    ASSERT_TRUE(weg) << weg.error().anzeige();
    EXPECT_TRUE(weg->entfernt);
    // True because the fixture stored 8.4 for this participation; the caller learns that a result
    // went with it.
    EXPECT_TRUE(weg->mit_ergebnis);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 0);
    EXPECT_EQ(text_abfrage(v, "SELECT beschreibung FROM aenderungsverlauf"),
              "Berg, Ada (5a): Riegen-Zuordnung Sprint entfernt");

    // Gone already: nothing removed, no second entry.
    auto nochmal = teilnahme_entfernen(v, ada, t, quelle);
    ASSERT_TRUE(nochmal);
    EXPECT_FALSE(nochmal->entfernt);
    EXPECT_EQ(zaehle_verlaufseintraege(v).value(), 1);
}

TEST_F(Schuelerpflege, RiegenLoeschenSchreibtDenEintragInDerTransaktion) {
    auto geloescht = riegen_loeschen(v, quelle);
    ASSERT_TRUE(geloescht) << geloescht.error().anzeige();
    EXPECT_EQ(geloescht->anzahl, 1);
    // The description counts the deleted squads, the JSON array the participations saved with
    // them. Both are 1 here because the fixture has one squad with one pupil in it.
    EXPECT_EQ(text_abfrage(v, "SELECT beschreibung || '|' || json_array_length(davor, '$.teilnahmen') FROM "
                              "aenderungsverlauf"),
              "Alle Riegen gelöscht (1)|1");
    // Nothing left: 0 and no entry.
    auto leer = riegen_loeschen(v, quelle);
    ASSERT_TRUE(leer);
    EXPECT_EQ(leer->anzahl, 0);
    EXPECT_EQ(zaehle_verlaufseintraege(v).value(), 1);
    EXPECT_EQ(riegenstand_zaehlen(v), (Riegenstand{0, 1, 1}));
}

// ---------------------------------------------------------------------------------------------------------
// Update

// The settings of an event whose stored scoring system is `system`.
Veranstaltungseinstellungen art(std::string_view system) {
    // The year fixes the ages used below as 2025 minus the year of birth: 2015 gives 10, 2014
    // gives 11. Members not named here keep their defaults.
    return {.wertungssystem = lies_wertungssystem(system), .wettkampfjahr = 2025};
}

// Reduces a stored pupil to the fields that can be edited, so that a row can be compared with the
// data sent to the update. The values are matched by position: with two names swapped it would
// still compile. The number is not among them, which is why the tests check it separately.
Schuelerdaten daten_von(const Schueler &s) {
    return {s.vorname,
            s.nachname,
            s.klasse,
            s.geburtsjahr,
            s.geschlecht,
            s.divers,
            s.nur_zwei_disziplinen_moeglich,
            s.behinderungsklasse};
}

TEST_F(SchuelerDb, AktualisierenEntferntNurErgebnisloseUnpassende) {
    // Keys of the rule set: the disability class set below needs the entries for the recomputation.
    for (const char *g : {"W", "M"}) {
        // The keys differ by sex in more than one letter, for example `ballwurf_200g_m_11_99` and
        // `ballwurf_200g_w_12_99`, so they are written out and not put together from `g`.
        const bool m = g[0] == 'M';
        disziplin("Sprint", "SPRINT", "50m", g, 8, 99, m ? "sprint_50m_m_9_12" : "sprint_50m_w_9_12");
        disziplin("Weitsprung", "SPRUNG", nullptr, g, 8, 99, m ? "weitsprung_m_9_99" : "weitsprung_w_9_99");
        disziplin("Ballwurf", "WURF", "200g", g, 8, 99, m ? "ballwurf_200g_m_11_99" : "ballwurf_200g_w_12_99");
        disziplin("Ausdauerlauf", "AUSDAUER", "800m", g, 8, 99, m ? "ausdauer_800m_m_10_99" : "ausdauer_800m_w_9_99");
    }
    const auto id = schueler("Ada", "Berg", "5a", "W", 2015);
    // Of the eight disciplines only the four for girls take Ada, hence the four participations in
    // the next check.
    bilden({"klasse"}, 2025);
    ASSERT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 4);
    // Gives exactly one of the four a result. The update must never drop that one, however badly
    // it fits afterwards.
    ASSERT_TRUE(v.stapel("UPDATE teilnahme SET leistung = 9.5 WHERE id = (SELECT MIN(id) FROM teilnahme)"));
    const Schueler vorher = *finde_schueler(v, id).value();

    // Only the first name: everything still fits.
    auto daten = daten_von(vorher);
    daten.vorname = "Ida";
    EXPECT_EQ(aktualisiere_schueler(v, id, daten, art("wettkampf")).value(), 0u);
    EXPECT_EQ(finde_schueler(v, id).value()->vorname, "Ida");

    // Another sex: the three without result go, the one with a result stays.
    daten.geschlecht = kern::Geschlecht::M;
    daten.behinderungsklasse = kern::Behinderungsklasse::B2;
    daten.nur_zwei_disziplinen_moeglich = true;
    EXPECT_EQ(aktualisiere_schueler(v, id, daten, art("wettkampf")).value(), 3u);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme WHERE leistung IS NOT NULL"), 1);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 1);
    const Schueler nachher = *finde_schueler(v, id).value();
    EXPECT_EQ(daten_von(nachher), daten);
    // The number is not part of the edited data and has to survive the update.
    EXPECT_EQ(nachher.nummer, vorher.nummer);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM schueler WHERE geschlecht = 'M' AND behinderungsklasse = 'B2'"), 1);
    EXPECT_FALSE(v.in_transaktion());

    // An id without a pupil: nothing.
    EXPECT_EQ(aktualisiere_schueler(v, 999, daten, art("wettkampf")).value(), 0u);
}

// Each case changes one field of the same pupil and states how many participations must go. The
// cases separate the reasons for a removal: the discipline's range no longer fits, the squad's
// description no longer matches, or the disability class has no factor.
TEST_F(SchuelerDb, AktualisierenNachRegeln) {
    struct Fall {
        const char *was;
        std::string system;
        std::vector<std::string> kriterien;
        Schuelerdaten aenderung;
        std::uint64_t entfernt;
    };
    const Schuelerdaten basis{"Ada", "Berg", "5a", 2014, kern::Geschlecht::W, false, std::nullopt, std::nullopt};
    // Applies a single change to a copy of `basis`, so a case differs from the stored pupil in
    // that field alone.
    auto mit = [&](auto aendern) {
        Schuelerdaten d = basis;
        aendern(d);
        return d;
    };
    // At 11 the run for 10 to 11 fits. Born 2013 she is 12 and out, born 2015 she is 10 and stays.
    // The same 2015 costs her the place once `altersklasse` is a criterion: the discipline still
    // fits, but the squad was described for the older age.
    const std::vector<Fall> faelle = {
        {"12 statt 11", "wettkampf", {"klasse"}, mit([](Schuelerdaten &d) { d.geburtsjahr = 2013; }), 1},
        {"10 statt 11", "wettkampf", {"klasse"}, mit([](Schuelerdaten &d) { d.geburtsjahr = 2015; }), 0},
        {"andere Klasse", "wettkampf", {"klasse"}, mit([](Schuelerdaten &d) { d.klasse = "5b"; }), 1},
        {"Jahrgang in der Riege",
         "wettkampf",
         {"klasse", "altersklasse"},
         mit([](Schuelerdaten &d) { d.geburtsjahr = 2015; }),
         1},
        {"Klassenstufe 6 ueber 5", "wettbewerb", {"geschlecht"}, mit([](Schuelerdaten &d) { d.klasse = "6a"; }), 1},
        {"WETTBEWERB wie wettbewerb", "WETTBEWERB", {"geschlecht"}, mit([](Schuelerdaten &d) { d.klasse = "6a"; }), 1},
        {"ohne Klassenstufe", "wettbewerb", {"geschlecht"}, mit([](Schuelerdaten &d) { d.klasse = "Vorklasse"; }), 1},
        {"ohne Faktor unter wettkampf",
         "wettkampf",
         {"klasse"},
         mit([](Schuelerdaten &d) { d.behinderungsklasse = kern::Behinderungsklasse::A2; }),
         1},
        {"Behinderung zaehlt unter wettbewerb nicht",
         "wettbewerb",
         {"geschlecht"},
         mit([](Schuelerdaten &d) { d.behinderungsklasse = kern::Behinderungsklasse::A2; }),
         0},
    };
    for (const auto &f : faelle) {
        // Rows that refer to others go first: participations before squads and pupils, squads
        // before disciplines. Starting each case empty keeps the expected count at 0 or 1.
        ASSERT_TRUE(v.stapel("DELETE FROM teilnahme; DELETE FROM riege; DELETE FROM schueler; DELETE FROM disziplin"));
        // Age 11 in 2025, class level 5: a run for ages 10..11, or for level 5 alone; A2 has no factor for it.
        const bool wettbewerb = f.system != "wettkampf";
        const auto d = disziplin("Ausdauerlauf", "AUSDAUER", "800m", "W", wettbewerb ? 5 : 10, wettbewerb ? 5 : 11);
        const auto id = schueler(basis.vorname, basis.nachname, basis.klasse, "W", basis.geburtsjahr);
        Schueler s = *finde_schueler(v, id).value();
        // The squad gets the description that belongs to the pupil before the change, along with
        // its criteria. The update can then work out the description for the new data and see
        // whether it still matches.
        teilnahme(id, riege(d, riegenbeschreibung_fuer_schueler(s, f.kriterien, 2025), kriterientext(f.kriterien)));
        auto r = aktualisiere_schueler(v, id, f.aenderung, art(f.system));
        ASSERT_TRUE(r) << f.was << ": " << r.error().anzeige();
        EXPECT_EQ(*r, f.entfernt) << f.was;
        EXPECT_EQ(finde_schueler(v, id).value()->klasse, f.aenderung.klasse) << f.was;
    }
}

// Without stored criteria there is nothing to measure a squad against. The pupil becomes a boy of
// 7c aged 24, which would fit neither the squads nor the girls' sprint, and yet both
// participations stay.
TEST_F(SchuelerDb, AktualisierenOhneKriterienEntferntNichts) {
    // A key of the rule set: the disability class set below needs the entry for the recomputation.
    const auto d = disziplin("Sprint", "SPRINT", "50m", "W", 8, 99, "sprint_50m_w_9_12");
    const auto id = schueler("Ada", "Berg", "5a", "W", 2014);
    teilnahme(id, riege(d, "5a", nullptr));
    teilnahme(id, riege(d, "5a - w", nullptr));
    // `false` instead of an empty value in the seventh place is deliberate ground for the
    // comparison below: a store that mixed up "no" and "not given" would fail it.
    Schuelerdaten neu{"Ada", "Berg", "7c", 2001, kern::Geschlecht::M, true, false, kern::Behinderungsklasse::A3};
    EXPECT_EQ(aktualisiere_schueler(v, id, neu, art("wettkampf")).value(), 0u);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 2);
    EXPECT_EQ(daten_von(*finde_schueler(v, id).value()), neu);

    // A stored list that does not parse fails the whole update; the row stays as it was.
    riege(d, "neu", "[\"klasse\", 3]");
    neu.vorname = "Ida";
    auto fehler = aktualisiere_schueler(v, id, neu, art("wettkampf"));
    ASSERT_FALSE(fehler);
    // The message quotes the stored text with its inner quotes escaped, which is why a raw string
    // is used here.
    EXPECT_EQ(fehler.error().anzeige(), R"(Unerwarteter Wert "[\"klasse\", 3]" in riege.kriterien)");
    EXPECT_FALSE(v.in_transaktion());
    EXPECT_EQ(finde_schueler(v, id).value()->vorname, "Ada");
}

// ---------------------------------------------------------------------------------------------------------
// Creating and changing as one operation

// What of a creation or change can be seen in the database.
struct Stand {
    std::int64_t schueler = 0, teilnahmen = 0, riegen = 0, hoechste_nummer = 0;
    std::int64_t eintraege = 0, eintrag_teilnahmen = 0, eintrag_nummer = 0;
    bool operator==(const Stand &) const = default;
    friend std::ostream &operator<<(std::ostream &aus, const Stand &s) {
        return aus << fmt::format("{} Schueler, {} Teilnahmen, {} Riegen, hoechste Nummer {}, {} Eintraege mit {} "
                                  "Teilnahmen und Nummer {}",
                                  s.schueler, s.teilnahmen, s.riegen, s.hoechste_nummer, s.eintraege,
                                  s.eintrag_teilnahmen, s.eintrag_nummer);
    }
};

// Takes the connection as a parameter because the kill test reads through a freshly opened one. A
// query that fails is reported and yields -1, a value no count can have.
Stand stand_von(Verbindung &w) {
    auto z = [&](std::string_view sql) {
        auto r = w.ganzzahl_abfrage(sql);
        EXPECT_TRUE(r) << sql << ": " << r.error().anzeige();
        return r ? *r : -1;
    };
    EXPECT_TRUE(zaehle_verlaufseintraege(w)); // creates the history table where no entry was ever written
    // The order follows the members of `Stand`. In an empty history the sum and the maximum are
    // NULL; COALESCE turns them into 0, so "no entry" reads as 0, 0, 0 at the end.
    return {z("SELECT COUNT(*) FROM schueler"),
            z("SELECT COUNT(*) FROM teilnahme"),
            z("SELECT COUNT(*) FROM riege"),
            z("SELECT MAX(nummer) FROM schueler"),
            z("SELECT COUNT(*) FROM aenderungsverlauf"),
            z("SELECT COALESCE(SUM(json_array_length(danach, '$.teilnahmen')), 0) FROM aenderungsverlauf"),
            z("SELECT COALESCE(MAX(json_extract(danach, '$.schueler.nummer')), 0) FROM aenderungsverlauf")};
}

// Two pupils in squads by class and sex, numbered 1 and 2; a sprint and a long jump for each sex.
struct Formularpflege : SchuelerDb {
    const Verlaufsquelle quelle{"2026-05-04 08:07:06", "Gerät 10.0.0.7"};
    // A boy of 5a, aged 10: no boys' squads of 5a yet, so two new squads and two participations.
    const Schuelerdaten rezo{"Rezo", "Beck", "5a", 2015, kern::Geschlecht::M, false, std::nullopt, std::nullopt};
    std::int64_t ada = 0, ben = 0;
    void SetUp() override {
        SchuelerDb::SetUp();
        for (const char *g : {"W", "M"}) {
            const bool m = g[0] == 'M';
            disziplin("Sprint", "SPRINT", "50m", g, 8, 99, m ? "sprint_50m_m_9_12" : "sprint_50m_w_9_12");
            disziplin("Weitsprung", "SPRUNG", nullptr, g, 8, 99, m ? "weitsprung_m_9_99" : "weitsprung_w_9_99");
        }
        ada = schueler("Ada", "Berg", "5a", "W", 2015);
        ben = schueler("Ben", "Kurz", "5b", "M", 2015);
        bilden({"klasse", "geschlecht"}, 2025);
        // With 1 and 2 given out, the next pupil created must get 3, the number expected
        // throughout the tests below.
        ASSERT_EQ(nummeriere_schueler(v).value(), 2u);
        ASSERT_EQ(zahl("SELECT COUNT(*) FROM teilnahme"), 4);
    }
    // The connection is passed in so that the child process of the kill test can run the same
    // creation on its own.
    Ergebnis<Schueleranlage> anlegen(Verbindung &w) { return schueler_anlegen(w, rezo, art("wettkampf"), quelle); }
};

TEST_F(Formularpflege, AnlegenMitRiegenNummerUndEintragInEinem) {
    const Stand vorher = stand_von(v);
    auto anlage = anlegen(v);
    ASSERT_TRUE(anlage) << anlage.error().anzeige();
    EXPECT_FALSE(v.in_transaktion());
    EXPECT_FALSE(anlage->doppelt);
    ASSERT_TRUE(anlage->einordnung);
    EXPECT_EQ(anlage->einordnung->neue_teilnahmen, 2u);
    EXPECT_EQ(anlage->einordnung->neue_riegen, 2u);
    // The last two values show that the snapshot was taken late enough: the entry already holds
    // both participations and number 3, so it was made after the squads and the numbering.
    EXPECT_EQ((Stand{vorher.schueler + 1, vorher.teilnahmen + 2, vorher.riegen + 2, 3, 1, 2, 3}), stand_von(v));
    EXPECT_EQ(text_abfrage(v, "SELECT art || '|' || beschreibung || '|' || quelle || '|' || "
                              "json_extract(danach, '$.schueler.id') FROM aenderungsverlauf"),
              fmt::format("schueler_anlegen|Beck, Rezo (5a) angelegt|Gerät 10.0.0.7|{}", anlage->id));

    // The same identity again: told, and nothing written.
    const Stand danach = stand_von(v);
    // A duplicate is a successful result with `doppelt` set, not an error, and it too must end the
    // transaction.
    auto zweite = anlegen(v);
    ASSERT_TRUE(zweite);
    EXPECT_TRUE(zweite->doppelt);
    EXPECT_FALSE(v.in_transaktion());
    EXPECT_EQ(stand_von(v), danach);
}

// The child's connection stops at the start of its n-th statement, tells the parent through the pipe and
// waits there to be killed.
struct Haltepunkt {
    int bei = 0;
    int gezaehlt = 0;
    int melden = -1;
};

// SQLite calls this when a statement starts to run. The byte is written before the wait, so the
// parent kills a child that has already stopped. The loop around `pause` matters because a handled
// signal would otherwise let the statement go on. If the write fails, the exit code 4 makes the
// parent's status check fail.
int bei_anweisung(unsigned, void *kontext, void *, void *) {
    auto &h = *static_cast<Haltepunkt *>(kontext);
    if (++h.gezaehlt == h.bei) {
        const char zeichen = 'h';
        if (::write(h.melden, &zeichen, 1) != 1)
            ::_exit(4);
        for (;;)
            ::pause();
    }
    return 0;
}

// Killed at every statement of the creation (and once let run to the end): after each kill the reopened
// database holds the new pupil with his squads, his number and his history entry, or nothing of him.
TEST_F(Formularpflege, AnlegenNachKillGanzOderGarNicht) {
    const fs::path db = ordner.pfad / "zuq.db";
    const fs::path vorlage = ordner.pfad / "vorlage.db";
    const Stand nichts = stand_von(v);
    { auto zu = std::move(v); } // the last connection checkpoints: the file alone holds the event
    fs::copy_file(db, vorlage);

    std::vector<Stand> nach_kill;
    std::optional<Stand> fertig;
    for (int halt = 1; !fertig; ++halt) {
        ASSERT_LT(halt, 2000) << "the creation never ran to its end";
        fs::copy_file(vorlage, db, fs::copy_options::overwrite_existing);
        // A log left by the previously killed child belongs to another state of the file; SQLite
        // could apply it to the fresh copy.
        fs::remove(fs::path(db.string() + "-wal"));
        fs::remove(fs::path(db.string() + "-shm"));
        int rohr[2];
        ASSERT_EQ(::pipe(rohr), 0);
        const pid_t kind = ::fork();
        ASSERT_GE(kind, 0);
        if (kind == 0) {
            ::close(rohr[0]);
            // Opened after the fork, since an SQLite connection must not be carried into a child
            // process. Tracing begins after the opening, so the statements run while opening are
            // not counted.
            auto eigene = oeffne_datenbank(zuq::test::prozess(), db, SCHLUESSEL_A);
            if (!eigene)
                ::_exit(2);
            Haltepunkt h{halt, 0, rohr[1]};
            ::sqlite3_trace_v2(eigene->roh(), SQLITE_TRACE_STMT, bei_anweisung, &h);
            auto r = anlegen(*eigene);
            // Ends without closing: as a kill right after the commit.
            ::_exit(r && !r->doppelt ? 0 : 3);
        }
        ::close(rohr[1]);
        char zeichen = 0;
        // The parent has closed its own write end, so the read returns 1 if the child stopped and
        // 0 once it has ended. With that end still open, the read would wait forever after a child
        // that ran through.
        ssize_t n = 0;
        do
            n = ::read(rohr[0], &zeichen, 1);
        while (n < 0 && errno == EINTR);
        ::close(rohr[0]);
        if (n == 1)
            ::kill(kind, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(kind, &status, 0), kind);
        // Opening the file makes SQLite recover from what the killed child left, which is the
        // state a user would find after a crash.
        auto w = oeffne(db);
        EXPECT_EQ(text_abfrage(w, "PRAGMA integrity_check"), "ok") << "kill at statement " << halt;
        if (n == 1) {
            EXPECT_TRUE(WIFSIGNALED(status)) << halt;
            nach_kill.push_back(stand_von(w));
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
            fertig = stand_von(w);
        }
    }
    EXPECT_EQ(*fertig, (Stand{nichts.schueler + 1, nichts.teilnahmen + 2, nichts.riegen + 2, 3, 1, 2, 3}));
    // Every statement from the BEGIN to the COMMIT was a kill point.
    EXPECT_GT(nach_kill.size(), 10u);
    for (std::size_t i = 0; i < nach_kill.size(); ++i)
        EXPECT_TRUE(nach_kill[i] == nichts || nach_kill[i] == *fertig)
            << "kill at statement " << i + 1 << ": " << nach_kill[i];
}

// A trigger that refuses one write of the operation.
struct Ausloeser {
    const char *was;
    const char *sql;
};

// ABORT undoes the statement but leaves the transaction open. Rolling back the earlier writes is
// therefore up to the operation, which is what these triggers test.
constexpr Ausloeser TEILNAHME_DER_RIEGENBILDUNG{
    "Teilnahme der Riegenbildung",
    "CREATE TRIGGER ausloeser BEFORE INSERT ON teilnahme BEGIN SELECT RAISE(ABORT, 'nein'); END"};
constexpr Ausloeser NEUE_RIEGE{
    "neue Riege", "CREATE TRIGGER ausloeser BEFORE INSERT ON riege BEGIN SELECT RAISE(ABORT, 'nein'); END"};

bool enthaelt(const std::string &text, std::string_view teil) {
    return text.find(teil) != std::string::npos;
}

TEST_F(Formularpflege, FehlerImAnlegenLaesstNichtsZurueck) {
    const Stand vorher = stand_von(v);
    const Ausloeser faelle[] = {
        TEILNAHME_DER_RIEGENBILDUNG,
        NEUE_RIEGE,
        {"Nummerierung",
         "CREATE TRIGGER ausloeser BEFORE UPDATE OF nummer ON schueler BEGIN SELECT RAISE(ABORT, 'nein'); END"},
    };
    for (const auto &a : faelle) {
        SCOPED_TRACE(a.was);
        ASSERT_TRUE(v.stapel(a.sql));
        auto r = anlegen(v);
        ASSERT_FALSE(r);
        // The trigger's own word in the message shows that the operation failed at the intended
        // write and passed the cause on.
        EXPECT_TRUE(enthaelt(r.error().anzeige(), "nein")) << r.error().anzeige();
        EXPECT_FALSE(v.in_transaktion());
        EXPECT_EQ(stand_von(v), vorher);
        ASSERT_TRUE(v.stapel("DROP TRIGGER ausloeser"));
    }
    // Only a history entry that cannot be written leaves the pupil, with all his squads and his number.
    ASSERT_TRUE(v.stapel("CREATE TRIGGER ausloeser BEFORE INSERT ON aenderungsverlauf BEGIN SELECT RAISE(ABORT, "
                         "'voll'); END"));
    auto r = anlegen(v);
    ASSERT_TRUE(r) << r.error().anzeige();
    // The creation succeeds with number 3, but the history stays empty, hence the three zeros. A
    // failed entry does not undo the pupil, unlike the failures above.
    EXPECT_EQ(stand_von(v), (Stand{vorher.schueler + 1, vorher.teilnahmen + 2, vorher.riegen + 2, 3, 0, 0, 0}));
}

TEST_F(Formularpflege, AendernInEinem) {
    Schuelerdaten neu{"Ben", "Kurz", "5a", 2015, kern::Geschlecht::M, false, std::nullopt, std::nullopt};
    const auto wettkampf = art("wettkampf");
    auto aendern = [&](const Schuelerdaten &d) { return schueler_aendern(v, ben, d, wettkampf, quelle); };
    const Stand vorher = stand_von(v);
    // Lists one description per participation. Sprint and long jump have separate squads with the
    // same description, so it appears twice and the order of the rows does not matter.
    const auto riegen_von_ben = [&] {
        return text_abfrage(v, fmt::format("SELECT group_concat(r.klasse, ',') FROM teilnahme t JOIN riege r ON "
                                           "r.id = t.riege_id WHERE t.schueler_id = {}",
                                           ben));
    };
    ASSERT_EQ(riegen_von_ben(), "5b - m,5b - m");

    // A failure anywhere leaves his row, his squads and the history as they were.
    const Ausloeser faelle[] = {
        {"veraltete Zuordnung",
         "CREATE TRIGGER ausloeser BEFORE DELETE ON teilnahme BEGIN SELECT RAISE(ABORT, 'nein'); END"},
        TEILNAHME_DER_RIEGENBILDUNG,
        NEUE_RIEGE,
    };
    for (const auto &a : faelle) {
        SCOPED_TRACE(a.was);
        ASSERT_TRUE(v.stapel(a.sql));
        auto r = aendern(neu);
        ASSERT_FALSE(r);
        EXPECT_TRUE(enthaelt(r.error().anzeige(), "nein")) << r.error().anzeige();
        EXPECT_FALSE(v.in_transaktion());
        EXPECT_EQ(stand_von(v), vorher);
        // The counts in `Stand` would be the same with Ben already in 5b or 5a, so his class and
        // his squads are checked on their own.
        EXPECT_EQ(finde_schueler(v, ben).value()->klasse, "5b");
        EXPECT_EQ(riegen_von_ben(), "5b - m,5b - m");
        ASSERT_TRUE(v.stapel("DROP TRIGGER ausloeser"));
    }

    // Into another pupil's identity: told, and nothing written.
    auto doppelt = aendern({"Ada", "Berg", "5a", 2015, kern::Geschlecht::M, false, std::nullopt, std::nullopt});
    ASSERT_TRUE(doppelt);
    EXPECT_TRUE(doppelt->doppelt);
    EXPECT_EQ(stand_von(v), vorher);

    // Into 5a: the two squads of 5b go, two of 5a are made and joined, and the entry holds both states.
    auto r = aendern(neu);
    ASSERT_TRUE(r) << r.error().anzeige();
    EXPECT_FALSE(r->doppelt);
    EXPECT_EQ(r->entfernt, 2u);
    ASSERT_TRUE(r->einordnung);
    EXPECT_EQ(r->einordnung->neue_teilnahmen, 2u);
    EXPECT_EQ(riegen_von_ben(), "5a - m,5a - m");
    EXPECT_EQ(text_abfrage(v, "SELECT art || '|' || beschreibung || '|' || json_extract(davor, '$.schueler.klasse') "
                              "|| '|' || json_extract(danach, '$.schueler.klasse') || '|' || "
                              "json_array_length(danach, '$.teilnahmen') FROM aenderungsverlauf"),
              "schueler_aendern|Kurz, Ben (5a) geändert|5b|5a|2");

    // Unchanged: no entry.
    auto gleich = aendern(neu);
    ASSERT_TRUE(gleich);
    EXPECT_EQ(gleich->entfernt, 0u);
    EXPECT_EQ(zaehle_verlaufseintraege(v).value(), 1);
}

} // namespace
} // namespace zuq::daten::test
