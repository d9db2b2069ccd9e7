#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "daten/schueler_hilfen.hpp"
#include "daten/speicher/schema.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuq::daten::test {
namespace {

TEST(Eingabevergleich, Faelle) {
    struct Fall {
        std::optional<std::string> neu, orig;
        std::string aktuell, aktuell_neu;
        Vergleich erwartet;
    };
    const std::vector<Fall> faelle = {
        {std::nullopt, "1", "2", "2", {}},
        {"5", std::nullopt, "2", "2", {true, std::nullopt}},
        {"12,3 ", "12,3", "12,8", "12,8", {}},
        {"12,8", "12,3", "12,8", "12,8", {}},
        {"13,0", "12,3", "12,3", "12,3", {true, std::nullopt}},
        {"13,0", "12,3", "12,8", "12,8", {true, "12,8"}},
        {"13,0", "12,3", "", "", {true, "leer"}},
        {"13,00", "12,3", "12,3", "12,30", {true, std::nullopt}},
        {"12,30", "12,3", "12,3", "12,30", {}},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(eingabe_vergleichen(f.neu, f.orig, f.aktuell, f.aktuell_neu), f.erwartet)
            << f.neu.value_or("-") << " " << f.orig.value_or("-");
}

// One sprint squad (number 3) of two girls under wettkampf, as two devices see it.
struct Uebernahmen : SchuelerDb {
    std::int64_t d = 0, r = 0, ada = 0, bea = 0, t_ada = 0, t_bea = 0;
    const Wertungsart wettkampf{"zehntel", false, false};
    const Verlaufsquelle quelle{"2026-05-04 08:07:06", "Hauptrechner"};
    const std::string jetzt = "2026-05-04 08:07:06.000001";

    void SetUp() override {
        SchuelerDb::SetUp();
        d = disziplin("Sprint", "SPRINT", "50m", "W", 5, 6, "sprint_50m_w_9_12");
        ASSERT_TRUE(v.ausfuehren("UPDATE disziplin SET wertungsrichtung = 'KLEINER_IST_BESSER', einheit = 'sekunden' "
                                 "WHERE id = ?1",
                                 {d}));
        r = riege(d, "5a", nullptr, 3);
        ada = schueler("Ada", "Berg", "5a", "W", 2015);
        bea = schueler("Bea", "Stein", "5a", "W", 2015);
        t_ada = teilnahme(ada, r);
        t_bea = teilnahme(bea, r);
    }
    std::string leistung(std::int64_t id) {
        return text_abfrage(v, fmt::format("SELECT COALESCE(CAST(leistung AS TEXT), 'leer') || '|' || messmethode || "
                                           "'|' || COALESCE(CAST(punkte AS TEXT), '-') FROM teilnahme WHERE id = {}",
                                           id));
    }
    Disziplin sprint() {
        auto alle = lade_disziplinen(v);
        EXPECT_TRUE(alle && alle->size() == 1);
        return alle->front();
    }
    // The autosave of another device.
    Ergebnisausgang autosave(std::int64_t id, std::optional<std::string> wert, std::optional<std::string> methode,
                             Leerwert leerwert = Leerwert::pruefen) {
        auto a =
            ergebnis_speichern(v, wettkampf, {id, r, std::nullopt, sprint()}, {wert, methode}, leerwert, jetzt, quelle);
        EXPECT_TRUE(a) << a.error().anzeige();
        return a ? std::move(*a) : Ergebnisausgang{ErgebnisOhneZeile{}};
    }
    Uebernahme formular(std::vector<Leistungseingabe> felder, bool abschliessen = false) {
        auto u = riegenformular_speichern(v, wettkampf, 3, std::move(felder), abschliessen, jetzt, quelle);
        EXPECT_TRUE(u) << u.error().anzeige();
        return u ? std::move(*u) : Uebernahme{};
    }
};

TEST_F(Uebernahmen, EinFormularUeberschreibtNurWasEsAendert) {
    // Both pages were built with empty rows; the other device saves Ada first.
    ASSERT_TRUE(std::holds_alternative<Teilnahme>(autosave(t_ada, "8,4", std::nullopt)));

    // The form left Ada's field as shown and types Bea's: Ada's value stays.
    auto u = formular({{t_ada, "", "", std::nullopt, std::nullopt}, {t_bea, "9,1", "", std::nullopt, std::nullopt}});
    EXPECT_TRUE(u.gefunden);
    EXPECT_TRUE(u.konflikte.empty());
    EXPECT_TRUE(u.abgelehnt.empty());
    EXPECT_EQ(u.uebernommen, 1);
    EXPECT_EQ(leistung(t_ada).substr(0, 4), "8.4|");
    EXPECT_EQ(leistung(t_bea).substr(0, 4), "9.1|");
    // The rows come back as committed, points included, in sheet order.
    ASSERT_EQ(u.zeilen.size(), 2u);
    EXPECT_EQ(u.zeilen[0].teilnahme.id, t_ada);
    EXPECT_EQ(u.zeilen[0].schueler->nachname, "Berg");
    EXPECT_TRUE(u.zeilen[1].teilnahme.punkte.has_value());
}

TEST_F(Uebernahmen, KonfliktUndAblehnung) {
    ASSERT_TRUE(std::holds_alternative<Teilnahme>(autosave(t_ada, "8,4", std::nullopt)));
    ASSERT_TRUE(std::holds_alternative<Teilnahme>(autosave(t_bea, "9,1", std::nullopt)));

    struct Fall {
        const char *name;
        Leistungseingabe eingabe;
        std::vector<Konflikt> konflikte;
        std::vector<AbgelehnteEingabe> abgelehnt;
        std::string danach;
    };
    const std::vector<Fall> faelle = {
        // Typed what is stored: no change, no conflict, although the page showed an empty row.
        {"wie gespeichert", {t_ada, "8,4", "", std::nullopt, std::nullopt}, {}, {}, "8.4|MANUELL"},
        // Another value over a value the page never showed: replaced, and the replaced one is named.
        {"ersetzt", {t_ada, "7,9", "", std::nullopt, std::nullopt}, {{t_ada, "8,4"}}, {}, "7.9|MANUELL"},
        // A refused text keeps the value but takes the method; the conflict is still reported.
        {"abgelehnt",
         {t_bea, "abc", "8,0", kern::Messmethode::elektronisch, std::nullopt},
         {{t_bea, "9,1"}},
         {{t_bea, "abc", ""}},
         "9.1|ELEKTRONISCH"},
    };
    for (const auto &f : faelle) {
        auto u = formular({f.eingabe});
        for (auto &a : u.abgelehnt) {
            EXPECT_FALSE(a.meldung.empty()) << f.name;
            a.meldung.clear();
        }
        EXPECT_EQ(u.konflikte, f.konflikte) << f.name;
        EXPECT_EQ(u.abgelehnt, f.abgelehnt) << f.name;
        EXPECT_EQ(leistung(f.eingabe.teilnahme_id).substr(0, f.danach.size()), f.danach) << f.name;
    }
}

TEST_F(Uebernahmen, AutosaveWertUndMethodeGetrennt) {
    // Value and method of one row sent by two requests: both persist.
    ASSERT_TRUE(std::holds_alternative<Teilnahme>(autosave(t_ada, "8,4", std::nullopt)));
    auto a = autosave(t_ada, std::nullopt, "elektronisch");
    ASSERT_TRUE(std::holds_alternative<Teilnahme>(a));
    EXPECT_EQ(std::get<Teilnahme>(a).messmethode, kern::Messmethode::elektronisch);
    EXPECT_EQ(leistung(t_ada).substr(0, 17), "8.4|ELEKTRONISCH|");

    // Refusals come before the lock and write nothing, also not the valid half.
    const auto vorher = leistung(t_ada);
    auto methode = autosave(t_ada, "7,0", "digital");
    ASSERT_TRUE(std::holds_alternative<Ergebnisablehnung>(methode));
    EXPECT_EQ(std::get<Ergebnisablehnung>(methode).meldung, "Ungültige Messmethode.");
    ASSERT_TRUE(std::holds_alternative<Ergebnisablehnung>(autosave(t_ada, "abc", "manuell")));
    EXPECT_EQ(leistung(t_ada), vorher);

    // A row of another squad, or of another pupil, is not found.
    auto fremd = ergebnis_speichern(v, wettkampf, {t_ada, r + 1, std::nullopt, sprint()}, {"7,0", std::nullopt},
                                    Leerwert::pruefen, jetzt, quelle);
    ASSERT_TRUE(fremd);
    EXPECT_TRUE(std::holds_alternative<ErgebnisOhneZeile>(*fremd));
    auto anderer = ergebnis_speichern(v, wettkampf, {t_ada, r, bea, sprint()}, {"7,0", std::nullopt},
                                      Leerwert::setzt_punkte_zurueck, jetzt, quelle);
    ASSERT_TRUE(anderer);
    EXPECT_TRUE(std::holds_alternative<ErgebnisOhneZeile>(*anderer));
    EXPECT_EQ(leistung(t_ada), vorher);
}

TEST_F(Uebernahmen, LeereEingabeSetztPunkteZurueck) {
    ASSERT_TRUE(std::holds_alternative<Teilnahme>(autosave(t_ada, "8,4", std::nullopt)));
    ASSERT_TRUE(std::holds_alternative<Teilnahme>(autosave(t_bea, "9,1", std::nullopt)));
    ASSERT_NE(leistung(t_ada).back(), '-');

    auto u = ergebnisse_des_schuelers_speichern(v, wettkampf, ada, {{t_ada, "  ", "8,4", std::nullopt, true}}, jetzt,
                                                quelle);
    ASSERT_TRUE(u) << u.error().anzeige();
    EXPECT_EQ(u->uebernommen, 1);
    EXPECT_EQ(leistung(t_ada), "leer|MANUELL|-");
    EXPECT_EQ(text_abfrage(v, fmt::format("SELECT COALESCE(erfasst_am, 'NULL') || '|' || "
                                          "COALESCE(ohne_sportprothese, 'NULL') FROM teilnahme WHERE id = {}",
                                          t_ada)),
              "NULL|NULL"); // the per-pupil form never sets the prosthesis choice

    // The autosave of the per-pupil page clears the same way.
    ASSERT_TRUE(std::holds_alternative<Teilnahme>(autosave(t_bea, " ", std::nullopt, Leerwert::setzt_punkte_zurueck)));
    EXPECT_EQ(leistung(t_bea), "leer|MANUELL|-");
}

TEST_F(Uebernahmen, AbschliessenUndAllesOderNichts) {
    const auto abgeschlossen = [&] { return zahl("SELECT abgeschlossen FROM riege WHERE nummer = 3"); };
    auto u = formular({{t_ada, "8,4", "", std::nullopt, std::nullopt}}, true);
    EXPECT_EQ(abgeschlossen(), 1);
    EXPECT_EQ(leistung(t_ada).substr(0, 4), "8.4|");

    // A write that fails after the first row was saved leaves every row and the squad as they were.
    ASSERT_TRUE(v.stapel("UPDATE riege SET abgeschlossen = 0; CREATE TRIGGER verweigern BEFORE UPDATE ON riege "
                         "BEGIN SELECT RAISE(ABORT, 'gesperrt'); END"));
    auto fehlgeschlagen = riegenformular_speichern(v, wettkampf, 3, {{t_ada, "7,0", "8,4", std::nullopt, std::nullopt}},
                                                   true, jetzt, quelle);
    ASSERT_FALSE(fehlgeschlagen);
    EXPECT_EQ(fehlgeschlagen.error().text, "gesperrt");
    EXPECT_FALSE(v.in_transaktion());
    EXPECT_EQ(abgeschlossen(), 0);
    EXPECT_EQ(leistung(t_ada).substr(0, 4), "8.4|");

    // A squad gone meanwhile: nothing written, not found.
    auto weg = riegenformular_speichern(v, wettkampf, 99, {}, false, jetzt, quelle);
    ASSERT_TRUE(weg);
    EXPECT_FALSE(weg->gefunden);
}

TEST_F(Uebernahmen, FehlenderRegelwerkseintrag) {
    ASSERT_TRUE(v.ausfuehren("UPDATE disziplin SET config_key = 'gibt_es_nicht' WHERE id = ?1", {d}));
    auto u = riegenformular_speichern(v, wettkampf, 3, {{t_ada, "8,4", "", std::nullopt, std::nullopt}}, false, jetzt,
                                      quelle);
    ASSERT_TRUE(u) << u.error().anzeige();
    ASSERT_TRUE(u->regelfehler);
    EXPECT_EQ(leistung(t_ada), "leer|MANUELL|-");
    EXPECT_TRUE(std::holds_alternative<ErgebnisOhneRegel>(autosave(t_ada, "8,4", std::nullopt)));
}

} // namespace
} // namespace zuq::daten::test
