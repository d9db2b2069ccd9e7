/*
 * Checks that veranstaltung_auswerten keeps a computed evaluation while nothing has changed and
 * replaces it after a change. Sportfest builds an event with known points; gemerkt() asks for the
 * kept evaluation, and frisch() computes the same from the tables without it. Equal contents show
 * that the kept result is current, and equal pointers show that it was not computed again. The
 * tests cover repeated reading, separate process states, a table of changes of different kinds,
 * and writes running at the same time.
 */
#include "daten/auswertung/veranstaltungsauswertung.hpp"
#include "hilfen/prozess.hpp"

#include "daten/sicherung/sicherung.hpp"
#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace zuq::daten::test {
namespace {

// The active event "Sportfest" with competition year 2026 and six girls born 2014 with points in the four
// categories (one discipline each, a squad per discipline), so that they reach different certificates.
struct Sportfest {
    // Owns the test context and the event's paths. Tests alter the event through this object, and
    // a new one starts from the same data again.
    Kontext k;
    std::string id;
    VeranstaltungsPfade pfade;
    // Row ids in the order of the categories, so index 0 is the sprint with 150 points and index 1
    // the jump with 160.
    std::vector<std::int64_t> teilnahmen; // of the first pupil

    Sportfest() {
        auto e = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Sportfest"}}, true);
        // EXPECT and not ASSERT, because a constructor cannot return early the way ASSERT does. A
        // failed step is reported, but the constructor runs on.
        EXPECT_TRUE(e) << fehlertext(e);
        id = (*e)["id"].get<std::string>();
        pfade = *veranstaltungspfade(k.kontext, id);
        // A fixed year keeps the evaluation independent of the clock. The case "Jahr der Uhr"
        // below clears it again on purpose.
        EXPECT_TRUE(speichere_veranstaltungskonfiguration(k.kontext, {{"wettkampfjahr", "2026"}}));
        auto v = oeffne(pfade.datenbank);
        EXPECT_TRUE(aktualisiere_schema(v, nullptr));
        std::vector<std::int64_t> riegen;
        const char *kategorien[] = {"SPRINT", "SPRUNG", "WURF", "AUSDAUER"};
        for (int i = 0; i < 4; ++i) {
            const std::string name = "D" + std::to_string(i);
            auto d = zuq::test::disziplin_einfuegen(v, {.config_key = name,
                                                        .name = name,
                                                        .kategorie = kategorien[i],
                                                        .einheit = "meter",
                                                        .wertungsrichtung = "GROESSER_IST_BESSER",
                                                        .kennwert = nullptr,
                                                        .altersklasse_von = 5,
                                                        .altersklasse_bis = 99});
            EXPECT_TRUE(d) << fehlertext(d);
            auto riege = zuq::test::riege_einfuegen(v, {.disziplin_id = d.value_or(0), .nummer = i + 1});
            EXPECT_TRUE(riege) << fehlertext(riege);
            // The id of the last inserted row has to be fetched before the next insert replaces
            // it. The index in riegen then equals that of the category.
            riegen.push_back(v.letzte_zeilen_id());
        }
        for (int s = 0; s < 6; ++s) {
            auto schueler = zuq::test::schueler_einfuegen(
                v, {.vorname = "Vor", .nachname = "Nach" + std::to_string(s), .klasse = s % 2 ? "5b" : "5a"});
            EXPECT_TRUE(schueler) << fehlertext(schueler);
            for (std::size_t r = 0; r < riegen.size(); ++r) {
                // The points rise by 100 per pupil and by 10 per category: the first pupil gets
                // 150, 160, 170 and 180, the last one 650 to 680.
                EXPECT_TRUE(zuq::test::teilnahme_einfuegen(v, {.schueler_id = *schueler,
                                                               .riege_id = riegen[r],
                                                               .leistung = 2.0 + s,
                                                               .punkte = 150 + 100 * s + 10 * int(r)}));
                if (s == 0)
                    teilnahmen.push_back(v.letzte_zeilen_id());
            }
        }
    }

    // Returns the shared evaluation and not a copy, so that callers can compare addresses. On
    // failure it records the error and returns null, hence the ASSERT_TRUE after the calls.
    std::shared_ptr<const Veranstaltungsauswertung> gemerkt() {
        auto v = hole_datenbank(zuq::test::prozess(), pfade.datenbank, SCHLUESSEL);
        EXPECT_TRUE(v) << fehlertext(v);
        auto a = veranstaltung_auswerten(k.kontext, *v);
        EXPECT_TRUE(a) << fehlertext(a);
        return a ? *a : nullptr;
    }

    // The evaluation computed now on a connection of its own, as the pages computed it before anything was kept.
    Auswertung frisch() {
        auto v = oeffne(pfade.datenbank);
        auto einstellungen = veranstaltungseinstellungen_lesen(k.kontext);
        EXPECT_TRUE(einstellungen) << fehlertext(einstellungen);
        auto tabellen = auswertungstabellen_lesen(v);
        EXPECT_TRUE(tabellen) << fehlertext(tabellen);
        // sortiere_schueler sorts in place, so it works on a copy, and the tables are passed on in
        // the order in which they were read.
        auto schueler = tabellen->schueler;
        sortiere_schueler(schueler);
        auto a = teilnehmer_auswerten(k.kontext, *tabellen, einstellungen->wertungssystem,
                                      einstellungen->vergleichsgruppe, schueler);
        EXPECT_TRUE(a) << fehlertext(a);
        return a ? *a : Auswertung{};
    }

    // Writes on a connection of its own and not on the one gemerkt() uses, so the change has to be
    // noticed across connections.
    void schreiben(std::int64_t teilnahme, std::int64_t punkte) {
        auto v = oeffne(pfade.datenbank);
        EXPECT_TRUE(v.ausfuehren("UPDATE teilnahme SET punkte = ?1 WHERE id = ?2", {punkte, teilnahme}));
    }
};

TEST(Veranstaltungsauswertung, OhneAenderungEinmalBerechnetUndWieFrisch) {
    Sportfest f;
    const auto a = f.gemerkt();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->auswertung, f.frisch());
    EXPECT_EQ(a->einstellungen.wettkampfjahr, 2026);
    ASSERT_EQ(a->schueler.size(), 6u);
    EXPECT_EQ(a->schueler.front().klasse, "5a") << "pupil order";
    EXPECT_EQ(a->auswertung.eingestuft.size(), 6u);
    // Reading, also through another connection, changes nothing.
    (void)f.frisch();
    // Comparing addresses is sound because a is still held: as long as it lives, a new evaluation
    // cannot be placed at the same address.
    EXPECT_EQ(f.gemerkt().get(), a.get());
}

// A copy of the context shares its process state and so the kept evaluation; a context with a state of its own on
// the same folder keeps its own, computed on its own and equal.
TEST(Veranstaltungsauswertung, JederProzesszustandMerktSichSeineEigene) {
    Sportfest f;
    const auto a = f.gemerkt();
    ASSERT_TRUE(a);
    auto kopie = f.k.kontext;
    auto eigener = f.k.kontext;
    // Replaces the state in this copy alone; kopie and the context of f go on sharing the old one.
    eigener.prozess = prozesszustand_anlegen();
    for (auto *kontext : {&kopie, &eigener}) {
        // Both contexts are given a connection from the same pool, so the context alone decides
        // whose kept evaluation is used.
        auto v = hole_datenbank(zuq::test::prozess(), f.pfade.datenbank, SCHLUESSEL);
        ASSERT_TRUE(v) << fehlertext(v);
        auto b = veranstaltung_auswerten(*kontext, *v);
        ASSERT_TRUE(b) << fehlertext(b);
        EXPECT_EQ((*b)->auswertung, a->auswertung);
        // Compares two truth values: the copy must return the very same object, the context with
        // its own state must not.
        EXPECT_EQ(b->get() == a.get(), kontext == &kopie);
    }
    EXPECT_EQ(f.gemerkt().get(), a.get()) << "the other state's evaluation displaced nothing";
}

TEST(Veranstaltungsauswertung, JedeAenderungErgibtEineFrischeAuswertung) {
    struct Fall {
        const char *was;
        // nullptr leaves this function empty, and the loop then skips it. An ASSERT inside such a
        // lambda leaves just the lambda, so the case goes on after it.
        std::function<void(Sportfest &)> vorher; // before the first evaluation
        std::function<void(Sportfest &)> aendern;
    };
    // Carries the backup from vorher to aendern within one case. The lambdas hold a reference to
    // it, so it must outlive the list.
    std::string zip;
    const std::vector<Fall> faelle = {
        {"Schreiben ueber eine andere Verbindung", nullptr, [](Sportfest &f) { f.schreiben(f.teilnahmen[0], 900); }},
        {"Schreiben ueber eine Verbindung aus dem Vorrat", nullptr,
         [](Sportfest &f) {
             auto v = hole_datenbank(zuq::test::prozess(), f.pfade.datenbank, SCHLUESSEL);
             ASSERT_TRUE(v);
             ASSERT_TRUE(v->ausfuehren("DELETE FROM teilnahme WHERE id = ?1", {f.teilnahmen[1]}));
         }},
        {"Zuruecksetzen", nullptr,
         [](Sportfest &f) {
             auto v = oeffne(f.pfade.datenbank);
             ASSERT_TRUE(setze_datenbank_zurueck(v));
         }},
        // The restore copies into the existing file: same file, same inode, no write through the queue.
        {"Wiederherstellen",
         [&zip](Sportfest &f) {
             // The backup is taken while the first participation still has 150 points, and only
             // then are they set to 900. Restoring therefore leads from 900 back to 150; without
             // the write the evaluation would not change.
             auto z = sicherung_zip_bauen(f.k.kontext, f.id);
             ASSERT_TRUE(z) << fehlertext(z);
             zip = *z;
             f.schreiben(f.teilnahmen[0], 900);
         },
         [&zip](Sportfest &f) { ASSERT_TRUE(sicherung_einspielen(f.k.kontext, f.id, zip)); }},
        {"Import an die Stelle einer geloeschten Veranstaltung",
         [&zip](Sportfest &f) {
             auto z = sicherung_zip_bauen(f.k.kontext, f.id);
             ASSERT_TRUE(z) << fehlertext(z);
             zip = *z;
             f.schreiben(f.teilnahmen[0], 900);
         },
         [&zip](Sportfest &f) {
             // The event returns under the same id and thus the same path, but with older data, so
             // an evaluation remembered by path alone would be wrong. It must be made active
             // again, as the settings are read without naming an event.
             ASSERT_TRUE(loesche_veranstaltung(f.k.kontext, f.id));
             auto e = backup_importieren(f.k.kontext, zip, std::nullopt);
             ASSERT_TRUE(e) << fehlertext(e);
             ASSERT_EQ((*e)["id"].get<std::string>(), f.id) << "the same path again";
             ASSERT_TRUE(setze_aktive_veranstaltung(f.k.kontext, f.id));
         }},
        {"Wettkampfjahr", nullptr,
         [](Sportfest &f) {
             // The pupils born in 2014 count as 6 years old and no longer as 12, which still lies
             // within the disciplines' range of 5 to 99.
             ASSERT_TRUE(speichere_veranstaltungskonfiguration(f.k.kontext, {{"wettkampfjahr", "2020"}}));
         }},
        {"Wertungssystem", nullptr,
         [](Sportfest &f) {
             ASSERT_TRUE(speichere_veranstaltungskonfiguration(f.k.kontext, {{"wertungssystem", "wettbewerb"}}));
         }},
        // Without a year and a date the clock gives the year: a new year changes the evaluation as well.
        {"Jahr der Uhr",
         [](Sportfest &f) {
             // With both fields empty, the change itself just moves the test clock. Nothing is
             // written then, so watching for writes would not be enough to notice it.
             ASSERT_TRUE(speichere_veranstaltungskonfiguration(f.k.kontext, {{"wettkampfjahr", ""}, {"datum", ""}}));
         },
         [](Sportfest &f) { f.k.zeit = lokale_zeit(2031, 3, 14); }},
    };
    for (const auto &fall : faelle) {
        SCOPED_TRACE(fall.was);
        Sportfest f;
        if (fall.vorher)
            fall.vorher(f);
        const auto vorher = f.gemerkt();
        ASSERT_TRUE(vorher);
        // Makes sure that the evaluation was right before the change, so a difference found later
        // comes from the change.
        ASSERT_EQ(vorher->auswertung, f.frisch());
        fall.aendern(f);
        const auto nachher = f.gemerkt();
        ASSERT_TRUE(nachher);
        // Computed after the change and used twice: it must differ from the old evaluation, or the
        // case would prove nothing, and equal the newly kept one.
        const auto erwartet = f.frisch();
        EXPECT_NE(erwartet, vorher->auswertung) << "the case changes the evaluation";
        EXPECT_EQ(nachher->auswertung, erwartet);
        EXPECT_EQ(nachher->einstellungen, *veranstaltungseinstellungen_lesen(f.k.kontext));
        EXPECT_EQ(f.gemerkt().get(), nachher.get()) << "kept again until the next change";
    }
}

// A write that commits while the evaluation is computed must never leave the older result kept as current: once
// the writer is done, the next evaluation is the one of the last write.
TEST(Veranstaltungsauswertung, SchreibenWaehrendDesBerechnensLaesstNichtsVeraltetes) {
    Sportfest f;
    std::atomic<bool> fertig{false};
    std::thread schreiber([&] {
        auto v = oeffne(f.pfade.datenbank);
        // The points run from 100 to 399, so the evaluation that counts at the end is the one with
        // 399.
        for (int i = 0; i < 300; ++i)
            EXPECT_TRUE(v.ausfuehren("UPDATE teilnahme SET punkte = ?1 WHERE id = ?2", {100 + i, f.teilnahmen[0]}));
        fertig = true;
    });
    int runden = 0;
    while (!fertig) {
        // Checks only that there is a result. Its content cannot be compared here, since the next
        // write may already have overtaken it.
        ASSERT_TRUE(f.gemerkt());
        ++runden;
    }
    schreiber.join();
    // Asked for after the join, when no write can follow. An evaluation computed from an earlier
    // value but kept as current would show up here.
    const auto a = f.gemerkt();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->auswertung, f.frisch()) << "after " << runden << " evaluations during the writes";
}

} // namespace
} // namespace zuq::daten::test
