// The connections kept per database file: handed to one owner at a time, kept warm between two requests,
// bounded, and never handed out again once the file was replaced, removed or re-keyed.
#include "daten/speicher/datenbank.hpp"
#include "hilfen/prozess.hpp"

#include "daten/sicherung/sicherung.hpp"
#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <vector>

namespace zuq::daten::test {
namespace {

Verbindung hole(const fs::path &pfad, const std::string &schluessel = SCHLUESSEL_A) {
    auto v = hole_datenbank(zuq::test::prozess(), pfad, schluessel);
    if (!v)
        throw std::runtime_error("hole_datenbank: " + v.error().anzeige());
    return std::move(*v);
}

class Vorrat : public ::testing::Test {
protected:
    void SetUp() override { vorrat_leeren(zuq::test::prozess()); }
    void TearDown() override { vorrat_leeren(zuq::test::prozess()); }
};

TEST_F(Vorrat, DieVerbindungKommtZurueckUndDieWalBleibt) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    sqlite3 *erste = nullptr;
    {
        auto v = hole(datei);
        ASSERT_TRUE(v.stapel("CREATE TABLE t(x); INSERT INTO t VALUES (1)"));
        erste = v.roh();
    }
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 1u);
    // Between two requests the WAL is neither checkpointed away nor deleted.
    EXPECT_TRUE(fs::exists(ordner.pfad / "zuq.db-wal"));
    {
        // Another spelling of the same path finds the same pool.
        auto v = hole(ordner.pfad / "." / "zuq.db");
        EXPECT_EQ(v.roh(), erste);
        EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 0u);
        EXPECT_EQ(text_abfrage(v, "SELECT count(*) FROM t"), "1");
        EXPECT_EQ(text_abfrage(v, "PRAGMA busy_timeout"), "5000");
    }
    // Another key never gets that connection.
    auto fremd = hole_datenbank(zuq::test::prozess(), datei, SCHLUESSEL_B);
    ASSERT_FALSE(fremd);
    EXPECT_EQ(fremd.error().art, DatenFehler::Art::FalscherSchluessel);
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 1u);
}

TEST_F(Vorrat, NurSaubereVerbindungenKommenZurueckUndHoechstensAcht) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    {
        auto v = hole(datei);
        ASSERT_TRUE(v.stapel("CREATE TABLE t(x)"));
    }
    {
        // Dropped inside a transaction: closed (and so rolled back), not handed to the next request.
        auto v = hole(datei);
        ASSERT_TRUE(v.stapel("BEGIN IMMEDIATE; INSERT INTO t VALUES (1)"));
        ASSERT_TRUE(v.in_transaktion());
    }
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 0u);
    {
        auto v = hole(datei);
        EXPECT_FALSE(v.in_transaktion());
        EXPECT_EQ(text_abfrage(v, "SELECT count(*) FROM t"), "0");
    }
    std::vector<Verbindung> viele;
    for (int i = 0; i < 12; ++i)
        viele.push_back(hole(datei));
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 0u);
    viele.clear();
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), VORRAT_HOECHSTZAHL);
}

// A connection keeps its prepared statements, in the pool too: each comes back reset and without the bindings of
// its last use, one in use is not handed out twice, and a table changed through another connection meanwhile is
// read with its new columns.
TEST_F(Vorrat, GemerkteAnweisungenKommenSauberWieder) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    sqlite3 *erste = nullptr;
    {
        auto v = hole(datei);
        erste = v.roh();
        ASSERT_TRUE(v.stapel("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2)"));
        auto aussen = v.vorbereiten("SELECT x FROM t WHERE x >= ?1 ORDER BY x");
        ASSERT_TRUE(aussen);
        ASSERT_TRUE(aussen->binde_alle({std::int64_t{1}}));
        ASSERT_TRUE(aussen->schritt().value_or(false));
        {
            // The same text while the first is still stepping: a statement of its own.
            auto innen = v.vorbereiten("SELECT x FROM t WHERE x >= ?1 ORDER BY x");
            ASSERT_TRUE(innen);
            EXPECT_NE(innen->roh(), aussen->roh());
            ASSERT_TRUE(innen->binde_alle({std::int64_t{2}}));
            ASSERT_TRUE(innen->schritt().value_or(false));
            EXPECT_EQ(innen->ganzzahl(0).value_or(-1), 2);
        }
        EXPECT_EQ(aussen->ganzzahl(0).value_or(-1), 1);
        ASSERT_TRUE(aussen->schritt().value_or(false));
        EXPECT_EQ(aussen->ganzzahl(0).value_or(-1), 2);
        auto zeilen = zeilen_als_json(v, "SELECT * FROM t ORDER BY x");
        ASSERT_TRUE(zeilen);
        EXPECT_EQ(Json(*zeilen).dump(), R"([{"x":1},{"x":2}])");
    }
    // Kept statements do not keep the connection out of the pool.
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 1u);
    {
        auto anders = oeffne(datei);
        ASSERT_TRUE(anders.stapel("ALTER TABLE t ADD COLUMN y INTEGER DEFAULT 5"));
    }
    {
        auto v = hole(datei);
        ASSERT_EQ(v.roh(), erste);
        auto st = v.vorbereiten("SELECT x FROM t WHERE x >= ?1 ORDER BY x");
        ASSERT_TRUE(st);
        // Unbound, ?1 is NULL again: no row.
        EXPECT_FALSE(st->schritt().value_or(true));
        auto zeilen = zeilen_als_json(v, "SELECT * FROM t ORDER BY x");
        ASSERT_TRUE(zeilen);
        EXPECT_EQ(Json(*zeilen).dump(), R"([{"x":1,"y":5},{"x":2,"y":5}])");
    }
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 1u);
}

TEST_F(Vorrat, ExklusiveSperreSchliesstDieRuhendenUndWasWaehrenddessenKam) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    { auto v = hole(datei); }
    ASSERT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 1u);
    {
        auto sperre = sperre_datei_exklusiv(zuq::test::prozess(), datei, std::chrono::milliseconds(500));
        ASSERT_TRUE(sperre) << sperre.error().anzeige();
        EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 0u);
        // The last connection is closed: the WAL is folded into the file before anyone replaces it.
        EXPECT_FALSE(fs::exists(ordner.pfad / "zuq.db-wal"));
        // The holder may open the file; what it takes from the pool does not go back after the release.
        { auto v = hole(datei); }
        EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 1u);
    }
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 0u);
}

// --- Folding the WAL into the file when a pooled connection closes: for resting too long, and at the end

// The rows that the file alone holds, read from a copy of it without its -wal.
std::string zeilen_ohne_wal(const fs::path &datei, const fs::path &kopie) {
    fs::copy_file(datei, kopie, fs::copy_options::overwrite_existing);
    auto v = oeffne(kopie);
    return text_abfrage(v, "SELECT group_concat(x) FROM t");
}

std::uintmax_t wal_groesse(const fs::path &datei) {
    std::error_code ec;
    auto n = fs::file_size(datei.string() + "-wal", ec);
    return ec ? 0 : n;
}

TEST_F(Vorrat, ZuLangeRuhendeVerbindungFaltetVorDemSchliessen) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    {
        auto v = hole(datei);
        ASSERT_TRUE(v.stapel("CREATE TABLE t(x); INSERT INTO t VALUES (1)"));
    }
    // A connection outside the pool keeps the file open: closing the pooled one alone would fold nothing.
    auto halter = oeffne(datei);
    ASSERT_GT(wal_groesse(datei), 0u);
    const auto jetzt = std::chrono::steady_clock::now();
    vorrat_ruhende_schliessen(zuq::test::prozess(), jetzt);
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 1u);
    vorrat_ruhende_schliessen(zuq::test::prozess(), jetzt + std::chrono::seconds(VORRAT_RUHEZEIT_S + 1));
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 0u);
    EXPECT_EQ(wal_groesse(datei), 0u);
    EXPECT_EQ(zeilen_ohne_wal(datei, ordner.pfad / "kopie.db"), "1");
}

TEST_F(Vorrat, EndeFaltetRuhendeUndZurueckkommendeVerbindungen) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    auto halter = oeffne(datei);
    auto ruhend = std::make_optional(hole(datei));
    ASSERT_TRUE(ruhend->stapel("CREATE TABLE t(x); INSERT INTO t VALUES (1)"));
    auto unterwegs = std::make_optional(hole(datei)); // a request still running when the end comes
    ruhend.reset();
    ASSERT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 1u);

    auto ende =
        std::async(std::launch::async, [] { return vorrat_beenden(zuq::test::prozess(), std::chrono::seconds(60)); });
    ASSERT_TRUE(unterwegs->stapel("INSERT INTO t VALUES (2)"));
    unterwegs.reset();
    EXPECT_TRUE(ende.get());
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 0u);
    EXPECT_EQ(wal_groesse(datei), 0u);
    EXPECT_EQ(zeilen_ohne_wal(datei, ordner.pfad / "kopie.db"), "1,2");
    // Whatever comes back after the end is folded and closed as well, not kept.
    {
        auto spaet = hole(datei);
        ASSERT_TRUE(spaet.stapel("INSERT INTO t VALUES (3)"));
    }
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 0u);
    EXPECT_EQ(zeilen_ohne_wal(datei, ordner.pfad / "kopie.db"), "1,2,3");
}

// Writing folds the WAL into the file as it grows, on a fresh connection and on one the pool handed out again
// (each owner gets the fold of its own). 1,200 commits of about two pages each: unfolded, the WAL would hold
// them all.
TEST_F(Vorrat, SchreibenFaltetDieWalAuchAufVerbindungenAusDemVorrat) {
    TempOrdner ordner;
    auto datei = ordner.pfad / "zuq.db";
    {
        auto v = hole(datei);
        ASSERT_TRUE(v.stapel("CREATE TABLE t(x BLOB)"));
    }
    for (int runde = 0; runde < 4; ++runde) {
        auto v = hole(datei);
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(v.stapel("INSERT INTO t VALUES (zeroblob(3000))"));
    }
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), datei), 1u);
    EXPECT_LT(wal_groesse(datei), 1500u * (4096 + 24));
    auto v = hole(datei);
    EXPECT_EQ(text_abfrage(v, "SELECT count(*) FROM t"), "1200");
}

// --- Every path that replaces a database file, with a connection of the pool open before

struct Ersetzen : ::testing::Test {
    Kontext k;
    std::string id;
    VeranstaltungsPfade pfade;

    void SetUp() override {
        vorrat_leeren(zuq::test::prozess());
        auto e = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, true);
        ASSERT_TRUE(e);
        id = (*e)["id"].get<std::string>();
        pfade = *veranstaltungspfade(k.kontext, id);
        auto v = oeffne(pfade.datenbank);
        ASSERT_TRUE(aktualisiere_schema(v, nullptr));
        schueler(v, "Alt");
    }
    void TearDown() override { vorrat_leeren(zuq::test::prozess()); }

    static void schueler(Verbindung &v, const std::string &vorname) {
        auto r = zuq::test::schueler_einfuegen(v, {.vorname = vorname, .nachname = "Muster"});
        ASSERT_TRUE(r) << r.error().anzeige();
    }
    // Read through a connection of its own, as the next start would.
    static std::string vornamen(const fs::path &db, const std::string &schluessel = SCHLUESSEL) {
        auto v = oeffne(db, schluessel);
        auto st = v.vorbereiten("SELECT group_concat(vorname, ',') FROM (SELECT vorname FROM schueler ORDER BY id)");
        if (!st || !*st->schritt())
            return "<keine Zeile>";
        return st->optionaler_text(0).value_or(std::nullopt).value_or("");
    }
    // A write through the pool, as the next autosave does it.
    void ueber_vorrat_schreiben(const std::string &vorname, const std::string &schluessel = SCHLUESSEL) {
        auto v = hole(pfade.datenbank, schluessel);
        schueler(v, vorname);
    }
};

TEST_F(Ersetzen, WiederherstellungLaesstKeinenSchreibvorgangInDieAlteDatei) {
    auto zip = sicherung_zip_bauen(k.kontext, id);
    ASSERT_TRUE(zip) << fehlertext(zip);
    ueber_vorrat_schreiben("NachDerSicherung");
    ASSERT_EQ(vorrat_ruhend(zuq::test::prozess(), pfade.datenbank), 1u);

    auto ok = sicherung_einspielen(k.kontext, id, *zip);
    ASSERT_TRUE(ok) << fehlertext(ok);
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), pfade.datenbank), 0u);
    ueber_vorrat_schreiben("Nachher");
    EXPECT_EQ(vornamen(pfade.datenbank), "Alt,Nachher");
}

TEST_F(Ersetzen, SchluesseluebernahmeGibtDieVerbindungMitDemAltenSchluesselNieWiederAus) {
    // The event's file under another computer's key, with a pooled connection under that key.
    const auto fremd = pfade.ordner / "fremd.db";
    ASSERT_TRUE(kopiere_datenbank(zuq::test::prozess(), pfade.datenbank, fremd, SCHLUESSEL, SCHLUESSEL_B));
    fs::rename(fremd, pfade.datenbank);
    ueber_vorrat_schreiben("Fremd", SCHLUESSEL_B);
    ASSERT_EQ(vorrat_ruhend(zuq::test::prozess(), pfade.datenbank), 1u);

    auto alt = uebernehme_datenbank_schluessel(k.kontext, id, SCHLUESSEL_B);
    ASSERT_TRUE(alt) << fehlertext(alt);
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), pfade.datenbank), 0u);
    auto mit_altem = hole_datenbank(zuq::test::prozess(), pfade.datenbank, SCHLUESSEL_B);
    ASSERT_FALSE(mit_altem);
    EXPECT_EQ(mit_altem.error().art, DatenFehler::Art::FalscherSchluessel);
    ueber_vorrat_schreiben("Nachher");
    EXPECT_EQ(vornamen(pfade.datenbank), "Alt,Fremd,Nachher");
}

TEST_F(Ersetzen, LoeschenLaesstKeineVerbindungInDieGeloeschteDatei) {
    auto zweite = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Zweites Fest"}}, true);
    ASSERT_TRUE(zweite);
    ueber_vorrat_schreiben("Weg");
    ASSERT_EQ(vorrat_ruhend(zuq::test::prozess(), pfade.datenbank), 1u);

    auto ok = loesche_veranstaltung(k.kontext, id);
    ASSERT_TRUE(ok) << fehlertext(ok);
    EXPECT_FALSE(fs::exists(pfade.ordner));
    EXPECT_EQ(vorrat_ruhend(zuq::test::prozess(), pfade.datenbank), 0u);
    // A handle to the deleted file would take the write and lose it; a new one finds no folder.
    auto danach = hole_datenbank(zuq::test::prozess(), pfade.datenbank, SCHLUESSEL);
    ASSERT_FALSE(danach);
    EXPECT_EQ(danach.error().art, DatenFehler::Art::Datentraeger);
    EXPECT_FALSE(fs::exists(pfade.ordner));
}

TEST_F(Ersetzen, ImportSchreibtInDieEingespielteDatei) {
    auto zip = sicherung_zip_bauen(k.kontext, id);
    ASSERT_TRUE(zip) << fehlertext(zip);
    ueber_vorrat_schreiben("NurHier");
    auto eintrag = backup_importieren(k.kontext, *zip, "Kopie");
    ASSERT_TRUE(eintrag) << fehlertext(eintrag);
    auto neu = *veranstaltungspfade(k.kontext, (*eintrag)["id"].get<std::string>());
    {
        auto v = hole(neu.datenbank);
        schueler(v, "Importiert");
    }
    EXPECT_EQ(vornamen(neu.datenbank), "Alt,Importiert");
    EXPECT_EQ(vornamen(pfade.datenbank), "Alt,NurHier");
}

} // namespace
} // namespace zuq::daten::test
