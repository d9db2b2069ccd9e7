#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "daten/schueler_hilfen.hpp"
#include "daten/speicher/datenkennung.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/verlauf/verlauf.hpp"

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
    const Veranstaltungseinstellungen wettkampf{.wertungssystem = kern::Wertungssystem::wettkampf};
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
        auto alle = disziplinen_lesen(v);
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
    ASSERT_TRUE(std::holds_alternative<GespeicherteZeile>(autosave(t_ada, "8,4", std::nullopt)));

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
    ASSERT_TRUE(std::holds_alternative<GespeicherteZeile>(autosave(t_ada, "8,4", std::nullopt)));
    ASSERT_TRUE(std::holds_alternative<GespeicherteZeile>(autosave(t_bea, "9,1", std::nullopt)));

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
    ASSERT_TRUE(std::holds_alternative<GespeicherteZeile>(autosave(t_ada, "8,4", std::nullopt)));
    auto a = autosave(t_ada, std::nullopt, "elektronisch");
    ASSERT_TRUE(std::holds_alternative<GespeicherteZeile>(a));
    EXPECT_EQ(std::get<GespeicherteZeile>(a).teilnahme.messmethode, kern::Messmethode::elektronisch);
    EXPECT_EQ(leistung(t_ada).substr(0, 17), "8.4|ELEKTRONISCH|");

    // Refusals come before the lock and write nothing, also not the valid half.
    const auto vorher = leistung(t_ada);
    auto methode = autosave(t_ada, "7,0", "digital");
    ASSERT_TRUE(std::holds_alternative<Ergebnisablehnung>(methode));
    EXPECT_EQ(std::get<Ergebnisablehnung>(methode).meldung, "Ungültige Messmethode.");
    ASSERT_TRUE(std::holds_alternative<Ergebnisablehnung>(autosave(t_ada, "abc", "manuell")));
    EXPECT_EQ(leistung(t_ada), vorher);

    // A row of another squad, of another pupil or of a pupil deleted meanwhile is not found; one that holds
    // another pupil than the page showed there is refused as such. Nothing is written.
    // A row whose pupil was deleted: only a database without its foreign-key check holds one.
    ASSERT_TRUE(v.stapel("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(v.ausfuehren("INSERT INTO teilnahme (schueler_id, riege_id) VALUES (?1, ?2)", {bea + 100, r}));
    const std::int64_t ohne_schueler = v.letzte_zeilen_id();
    ASSERT_TRUE(v.stapel("PRAGMA foreign_keys = ON"));
    struct Fall {
        const char *name;
        Teilnahmeauswahl ziel;
        bool anderer_teilnehmer;
    };
    const std::vector<Fall> faelle = {
        {"andere Riege", {t_ada, r + 1, std::nullopt, sprint()}, false},
        {"anderer Schueler", {t_ada, r, bea, sprint()}, false},
        {"Schueler geloescht", {ohne_schueler, r, std::nullopt, sprint()}, false},
        {"anders gezeigt", {t_ada, r, std::nullopt, sprint(), bea}, true},
    };
    for (const auto &f : faelle) {
        auto a = ergebnis_speichern(v, wettkampf, f.ziel, {"7,0", std::nullopt}, Leerwert::pruefen, jetzt, quelle);
        ASSERT_TRUE(a) << f.name;
        EXPECT_EQ(std::holds_alternative<ErgebnisAndererTeilnehmer>(*a), f.anderer_teilnehmer) << f.name;
        EXPECT_EQ(std::holds_alternative<ErgebnisOhneZeile>(*a), !f.anderer_teilnehmer) << f.name;
    }
    EXPECT_EQ(leistung(t_ada), vorher);
    EXPECT_EQ(leistung(ohne_schueler), "leer|MANUELL|-");
}

// A row names the pupil its page showed by number and name: ids come back once the pupil added last is
// deleted, so a pupil created since holds the row under the same ids. A row that holds another pupil is left
// alone: a single row's save is refused; a form names what was typed for it and saves its other rows.
TEST_F(Uebernahmen, ZeileGehoertDemGezeigtenSchueler) {
    ASSERT_TRUE(v.stapel("UPDATE schueler SET nummer = id + 10"));
    const std::int64_t nr_ada = ada + 10, nr_bea = bea + 10;
    struct Fall {
        const char *name;
        GezeigterSchueler gezeigt;
        bool gespeichert;
    };
    const std::vector<Fall> faelle = {
        {"ohne gezeigten Schueler (aeltere Seite)", {}, true},
        {"wie gezeigt", {nr_bea, "Stein, Bea"}, true},
        {"andere Nummer", {nr_bea + 1, "Stein, Bea"}, false},
        {"anderer Name", {nr_bea, "Stein, Bela"}, false},
        {"nur der Name gesendet, ein anderer", {std::nullopt, "Berg, Ada"}, false},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.stapel("UPDATE teilnahme SET leistung = NULL"));
        auto a = ergebnis_speichern(v, wettkampf, {t_bea, r, std::nullopt, sprint()},
                                    {"9,1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, f.gezeigt},
                                    Leerwert::pruefen, jetzt, quelle);
        ASSERT_TRUE(a) << f.name;
        EXPECT_EQ(std::holds_alternative<GespeicherteZeile>(*a), f.gespeichert) << f.name;
        EXPECT_EQ(std::holds_alternative<ErgebnisAndererTeilnehmer>(*a), !f.gespeichert) << f.name;
        EXPECT_EQ(leistung(t_bea).substr(0, 4), f.gespeichert ? "9.1|" : "leer") << f.name;
    }

    ASSERT_TRUE(v.stapel("UPDATE teilnahme SET leistung = NULL"));
    using kern::Messmethode;
    const auto zeile = [](std::int64_t id, std::string wert, Messmethode methode, GezeigterSchueler gezeigt) {
        Leistungseingabe e{id, std::move(wert), "", methode, std::nullopt};
        e.messmethode_gezeigt = Messmethode::manuell;
        e.schueler_gezeigt = std::move(gezeigt);
        return e;
    };
    auto u = formular({zeile(t_ada, "8,4", Messmethode::manuell, {nr_ada, "Berg, Ada"}),
                       zeile(t_bea, "9,3", Messmethode::manuell, {nr_bea, "Stein, Bela"})});
    EXPECT_EQ(u.fremde_zeilen, (std::vector<FremdeZeile>{{t_bea, "Stein, Bela", "9,3"}}));
    EXPECT_EQ(leistung(t_ada).substr(0, 12), "8.4|MANUELL|");
    EXPECT_EQ(leistung(t_bea), "leer|MANUELL|-");
    // A method chosen counts as typed; a row left as it was shown is not named.
    u = formular({zeile(t_ada, "", Messmethode::manuell, {nr_bea, "Stein, Bea"}),
                  zeile(t_bea, "", Messmethode::elektronisch, {nr_bea, "Stein, Bela"})});
    EXPECT_EQ(u.fremde_zeilen, (std::vector<FremdeZeile>{{t_bea, "Stein, Bela", "Messmethode elektronisch"}}));
    EXPECT_EQ(leistung(t_bea), "leer|MANUELL|-");
}

TEST_F(Uebernahmen, LeereEingabeSetztPunkteZurueck) {
    ASSERT_TRUE(std::holds_alternative<GespeicherteZeile>(autosave(t_ada, "8,4", std::nullopt)));
    ASSERT_TRUE(std::holds_alternative<GespeicherteZeile>(autosave(t_bea, "9,1", std::nullopt)));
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
    ASSERT_TRUE(
        std::holds_alternative<GespeicherteZeile>(autosave(t_bea, " ", std::nullopt, Leerwert::setzt_punkte_zurueck)));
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

// One autosave with its base: the row as another device left it, the request, what comes back and what is
// stored afterwards. A base that no longer holds writes nothing unless the input is what is stored already.
TEST_F(Uebernahmen, AutosaveMitBasis) {
    struct Fall {
        const char *name;
        SqlWert leistung;
        const char *methode;
        Ergebniseingabe eingabe;
        std::optional<Basiskonflikt> konflikt; // none: saved
        std::string danach;
    };
    const auto wert = [](const char *w, std::optional<std::string> basis) {
        return Ergebniseingabe{w, std::nullopt, std::move(basis), std::nullopt, std::nullopt};
    };
    const auto methode = [](const char *m, std::optional<std::string> basis) {
        return Ergebniseingabe{std::nullopt, m, std::nullopt, std::move(basis), std::nullopt};
    };
    const auto ELEKTRONISCH = kern::Messmethode::elektronisch;
    const auto MANUELL = kern::Messmethode::manuell;
    const std::vector<Fall> faelle = {
        {"Basis hält", 8.4, "MANUELL", wert("9,9", "8,4"), std::nullopt, "9.9|MANUELL"},
        {"neuerer Wert bleibt", 12.3, "MANUELL", wert("9,9", ""),
         Basiskonflikt{t_ada, Eingabefeld::wert, "12,3", MANUELL}, "12.3|MANUELL"},
        {"rückgängig gemacht", nullptr, "MANUELL", wert("9,9", "10,1"),
         Basiskonflikt{t_ada, Eingabefeld::wert, "", MANUELL}, "leer|MANUELL"},
        {"Leeren über neuerem Wert", 12.3, "MANUELL", wert("", "8,4"),
         Basiskonflikt{t_ada, Eingabefeld::wert, "12,3", MANUELL}, "12.3|MANUELL"},
        // Its first save reached the server, the answer did not: sending it again is no conflict.
        {"schon gespeichert", 9.9, "MANUELL", wert("9,9", ""), std::nullopt, "9.9|MANUELL"},
        // The base was formatted before another device switched the method: the same number still holds.
        {"Basis in anderer Maske", 8.4, "ELEKTRONISCH", wert("9,0", "8,4"), std::nullopt, "9.0|ELEKTRONISCH"},
        {"ohne Basis gewinnt der letzte", 12.3, "MANUELL", wert("9,9", std::nullopt), std::nullopt, "9.9|MANUELL"},
        {"Methode: Basis hält", 8.4, "MANUELL", methode("elektronisch", "manuell"), std::nullopt, "8.4|ELEKTRONISCH"},
        {"Methode: neuere bleibt", 8.4, "ELEKTRONISCH", methode("manuell", "manuell"),
         Basiskonflikt{t_ada, Eingabefeld::messmethode, "8,40", ELEKTRONISCH}, "8.4|ELEKTRONISCH"},
        {"Methode: schon so", 8.4, "ELEKTRONISCH", methode("elektronisch", "manuell"), std::nullopt,
         "8.4|ELEKTRONISCH"},
        {"Methode ohne Basis", 8.4, "ELEKTRONISCH", methode("manuell", std::nullopt), std::nullopt, "8.4|MANUELL"},
    };
    for (const auto &f : faelle) {
        ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = ?1, messmethode = ?2 WHERE id = ?3",
                                 {f.leistung, f.methode, t_ada}));
        auto a = ergebnis_speichern(v, wettkampf, {t_ada, r, std::nullopt, sprint()}, f.eingabe, Leerwert::pruefen,
                                    jetzt, quelle);
        ASSERT_TRUE(a) << a.error().anzeige();
        if (f.konflikt) {
            ASSERT_TRUE(std::holds_alternative<ErgebnisBasiskonflikt>(*a)) << f.name;
            EXPECT_EQ(std::get<ErgebnisBasiskonflikt>(*a).konflikt, *f.konflikt) << f.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<GespeicherteZeile>(*a)) << f.name;
        }
        EXPECT_EQ(leistung(t_ada).substr(0, f.danach.size() + 1), f.danach + "|") << f.name;
    }
    EXPECT_FALSE(v.in_transaktion());
}

// An old form (shown before a tablet switched the row to electronic timing) sends the method and the
// prosthesis choice as it showed them: left as shown keeps what is stored, points included; a choice changed
// while another device changed it is taken and named.
TEST_F(Uebernahmen, FormularVergleichtMethodeUndProthese) {
    const auto cleo = schueler("Cleo", "Hahn", "5a", "W", 2015, "A1");
    const auto t_cleo = teilnahme(cleo, r);
    ASSERT_TRUE(std::holds_alternative<GespeicherteZeile>(autosave(t_ada, "8,4", "elektronisch")));
    const auto vorher = leistung(t_ada);
    ASSERT_EQ(vorher.substr(0, 17), "8.4|ELEKTRONISCH|");
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET ohne_sportprothese = 0 WHERE id = ?1", {t_cleo}));

    Leistungseingabe ada_alt{t_ada, "", "", kern::Messmethode::manuell, std::nullopt, kern::Messmethode::manuell};
    Leistungseingabe cleo_alt{t_cleo,
                              "",
                              "",
                              std::nullopt,
                              std::optional<bool>(true),
                              std::nullopt,
                              std::optional<std::optional<bool>>(std::in_place, std::nullopt)};
    auto u = formular({ada_alt, cleo_alt});
    EXPECT_EQ(leistung(t_ada), vorher);
    EXPECT_EQ(u.konflikte, (std::vector<Konflikt>{{t_cleo, "nein", Eingabefeld::ohne_sportprothese}}));
    EXPECT_EQ(zahl(fmt::format("SELECT ohne_sportprothese FROM teilnahme WHERE id = {}", t_cleo)), 1);

    // Left as shown: the stored choice stays.
    Leistungseingabe cleo_gleich{t_cleo,
                                 "",
                                 "",
                                 std::nullopt,
                                 std::optional<bool>(false),
                                 std::nullopt,
                                 std::optional<std::optional<bool>>(false)};
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET ohne_sportprothese = NULL WHERE id = ?1", {t_cleo}));
    EXPECT_TRUE(formular({cleo_gleich}).konflikte.empty());
    EXPECT_EQ(text_abfrage(
                  v, fmt::format("SELECT COALESCE(ohne_sportprothese, 'NULL') FROM teilnahme WHERE id = {}", t_cleo)),
              "NULL");

    // The per-pupil form alike; without the original the method sent wins, as before.
    auto einzeln = ergebnisse_des_schuelers_speichern(v, wettkampf, ada, {ada_alt}, jetzt, quelle);
    ASSERT_TRUE(einzeln) << einzeln.error().anzeige();
    EXPECT_EQ(einzeln->uebernommen, 0);
    EXPECT_EQ(leistung(t_ada), vorher);
    ada_alt.messmethode_gezeigt = std::nullopt;
    formular({ada_alt});
    EXPECT_EQ(leistung(t_ada).substr(0, 11), "8.4|MANUELL");
}

// One submit holding a row of every kind: a value another device stored since the page was built, a refused
// value beside a chosen method, a choice alone, a row left as shown, a row whose pupil changed and a field of
// another squad. Each row keeps what its own input decides; the history names exactly the rows written; the
// points of every row are computed anew. Then the per-pupil form over two disciplines: a blank clears, a
// refused value over a newer one is named and keeps it.
TEST_F(Uebernahmen, EinFormularMitJederArtVonZeile) {
    const auto cleo = schueler("Cleo", "Hahn", "5a", "W", 2015, "A1");
    const auto dana = schueler("Dana", "Kurz", "5a", "W", 2015);
    const auto t_cleo = teilnahme(cleo, r), t_dana = teilnahme(dana, r);
    const auto weit = disziplin("Weitsprung", "SPRUNG", nullptr, "W", 5, 6, "weitsprung_w_9_99");
    const auto t_ada_weit = teilnahme(ada, riege(weit, "5a", nullptr, 4));
    ASSERT_TRUE(zaehle_verlaufseintraege(v)); // the history table, read below before its first entry
    // What the other device stored after both pages were built.
    ASSERT_TRUE(v.stapel(fmt::format(
        "UPDATE teilnahme SET leistung = 8.4 WHERE id = {};"
        "UPDATE teilnahme SET leistung = 9.1 WHERE id = {};"
        "UPDATE teilnahme SET leistung = 8.0, messmethode = 'ELEKTRONISCH', ohne_sportprothese = 0 WHERE id = {};"
        "UPDATE teilnahme SET leistung = 9.5 WHERE id = {};"
        "UPDATE teilnahme SET leistung = 3.1 WHERE id = {};"
        "UPDATE schueler SET vorname = 'Dina' WHERE id = {}",
        t_ada, t_bea, t_cleo, t_dana, t_ada_weit, dana)));
    const auto stand = [&] {
        return text_abfrage(
            v, "SELECT group_concat(id || ':' || COALESCE(CAST(leistung AS TEXT), 'leer') || '|' || messmethode || "
               "'|' || COALESCE(CAST(punkte AS TEXT), '-') || '|' || COALESCE(ohne_sportprothese, '-') || '|' || "
               "COALESCE(erfasst_am, '-'), ' ') FROM (SELECT * FROM teilnahme ORDER BY id)");
    };
    const auto verlauf = [&] {
        return text_abfrage(v, "SELECT COALESCE(group_concat(beschreibung, ' / '), '') FROM "
                               "(SELECT beschreibung FROM aenderungsverlauf ORDER BY id)");
    };
    using kern::Messmethode;
    const auto feld = [](std::int64_t id, std::string wert, std::string gezeigt, Messmethode methode) {
        Leistungseingabe e{id, std::move(wert), std::move(gezeigt), methode, std::nullopt};
        e.messmethode_gezeigt = Messmethode::manuell;
        return e;
    };
    auto cleo_feld = feld(t_cleo, "8,0", "8,0", Messmethode::manuell);
    cleo_feld.ohne_sportprothese = std::optional<bool>(true);
    cleo_feld.ohne_sportprothese_gezeigt = std::optional<bool>(false);
    auto dana_feld = feld(t_dana, "9,9", "9,5", Messmethode::manuell);
    dana_feld.schueler_gezeigt = {std::nullopt, "Kurz, Dana"};

    auto u = formular({feld(t_ada, "7,9", "", Messmethode::elektronisch),
                       feld(t_bea, "abc", "9,1", Messmethode::elektronisch), cleo_feld, dana_feld,
                       feld(t_ada_weit, "4,0", "", Messmethode::manuell)});
    EXPECT_EQ(u.konflikte, (std::vector<Konflikt>{{t_ada, "8,4"}}));
    EXPECT_EQ(u.abgelehnt, (std::vector<AbgelehnteEingabe>{{t_bea, "abc", "Bitte eine gültige Zahl eingeben."}}));
    EXPECT_EQ(u.fremde_zeilen, (std::vector<FremdeZeile>{{t_dana, "Kurz, Dana", "9,9"}}));
    EXPECT_EQ(u.uebernommen, 1);
    ASSERT_EQ(u.zeilen.size(), 4u);
    // Bea's method is taken and her value stays; Cleo's choice is taken (her value and method stay as stored);
    // Dana's row and the other squad's field are left alone.
    const auto formular_stand = fmt::format("{}:7.9|ELEKTRONISCH|406|-|{} {}:9.1|ELEKTRONISCH|279|-|- "
                                            "{}:8.0|ELEKTRONISCH|444|1|- {}:9.5|MANUELL|225|-|- {}:3.1|MANUELL|-|-|-",
                                            t_ada, jetzt, t_bea, t_cleo, t_dana, t_ada_weit);
    EXPECT_EQ(stand(), formular_stand);
    const std::string formular_verlauf = "Berg, Ada (5a), Sprint: 8,4\u202Fs \u2192 7,9\u202Fs / Hahn, Cleo (5a), "
                                         "Sprint: 8\u202Fs \u2192 8\u202Fs / Stein, Bea (5a), Sprint: 9,1\u202Fs "
                                         "\u2192 9,1\u202Fs";
    EXPECT_EQ(verlauf(), formular_verlauf);

    auto einzeln = ergebnisse_des_schuelers_speichern(
        v, wettkampf, ada,
        {feld(t_ada, " ", "7,90", Messmethode::elektronisch), feld(t_ada_weit, "abc", "", Messmethode::manuell)}, jetzt,
        quelle);
    ASSERT_TRUE(einzeln) << einzeln.error().anzeige();
    EXPECT_EQ(einzeln->konflikte, (std::vector<Konflikt>{{t_ada_weit, "3,10"}}));
    EXPECT_EQ(einzeln->abgelehnt,
              (std::vector<AbgelehnteEingabe>{{t_ada_weit, "abc", "Bitte eine gültige Zahl eingeben."}}));
    EXPECT_EQ(einzeln->uebernommen, 1);
    EXPECT_EQ(stand(), fmt::format("{}:leer|ELEKTRONISCH|-|-|- {}:9.1|ELEKTRONISCH|279|-|- "
                                   "{}:8.0|ELEKTRONISCH|444|1|- {}:9.5|MANUELL|225|-|- {}:3.1|MANUELL|320|-|-",
                                   t_ada, t_bea, t_cleo, t_dana, t_ada_weit));
    EXPECT_EQ(verlauf(), formular_verlauf + " / Berg, Ada (5a), Sprint: 7,9\u202Fs \u2192 leer");
}

// Saves that name the identity of the data their page was built on: refused once the data were replaced.
TEST_F(Uebernahmen, DatenkennungNachErsetzen) {
    auto kennung = datenkennung_lesen(v);
    ASSERT_TRUE(kennung) << kennung.error().anzeige();
    EXPECT_EQ(kennung->size(), 32u);
    EXPECT_EQ(datenkennung_lesen(v).value_or(""), *kennung);

    Ergebniseingabe mit_kennung{"8,4", std::nullopt, std::nullopt, std::nullopt, *kennung};
    auto a = ergebnis_speichern(v, wettkampf, {t_ada, r, std::nullopt, sprint()}, mit_kennung, Leerwert::pruefen, jetzt,
                                quelle);
    ASSERT_TRUE(a && std::holds_alternative<GespeicherteZeile>(*a));

    ASSERT_TRUE(loesche_leistungsdaten(v));
    auto nach_loeschen = datenkennung_lesen(v);
    ASSERT_TRUE(nach_loeschen);
    EXPECT_NE(*nach_loeschen, *kennung);
    mit_kennung.wert = "9,9";
    a = ergebnis_speichern(v, wettkampf, {t_ada, r, std::nullopt, sprint()}, mit_kennung, Leerwert::pruefen, jetzt,
                           quelle);
    ASSERT_TRUE(a);
    EXPECT_TRUE(std::holds_alternative<ErgebnisDatenErsetzt>(*a));
    auto u = riegenformular_speichern(v, wettkampf, 3, {{t_ada, "9,9", "", std::nullopt, std::nullopt}}, true, jetzt,
                                      quelle, *kennung);
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->daten_ersetzt);
    EXPECT_EQ(leistung(t_ada), "leer|MANUELL|-");
    EXPECT_EQ(zahl("SELECT abgeschlossen FROM riege WHERE nummer = 3"), 0);
    EXPECT_FALSE(v.in_transaktion());

    // With the identity in force the same form is saved.
    u = riegenformular_speichern(v, wettkampf, 3, {{t_ada, "9,9", "", std::nullopt, std::nullopt}}, false, jetzt,
                                 quelle, *nach_loeschen);
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->daten_ersetzt);
    EXPECT_EQ(leistung(t_ada).substr(0, 4), "9.9|");

    ASSERT_TRUE(setze_datenbank_zurueck(v));
    auto nach_zuruecksetzen = datenkennung_lesen(v);
    ASSERT_TRUE(nach_zuruecksetzen);
    EXPECT_NE(*nach_zuruecksetzen, *nach_loeschen);
}

// A database of an older version has no identity yet: it gets one the first time it is read, and keeps it.
TEST_F(Uebernahmen, DatenkennungAlterDatenbank) {
    ASSERT_TRUE(v.stapel("DROP TABLE datenkennung"));
    auto erste = datenkennung_lesen(v);
    ASSERT_TRUE(erste) << erste.error().anzeige();
    EXPECT_EQ(datenkennung_lesen(v).value_or(""), *erste);
    ASSERT_TRUE(aktualisiere_schema(v, nullptr));
    EXPECT_EQ(datenkennung_lesen(v).value_or(""), *erste);
}

} // namespace
} // namespace zuq::daten::test
