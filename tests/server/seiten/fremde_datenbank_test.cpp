// Event databases of foreign make against the real server, on the three pages that take one over: the
// restore of an uploaded backup, the event import and the key take-over each refuse it with the sentence that
// names what it holds, the event in use stays as it was, and a tablet's save afterwards writes its own row only.
#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/schluessel.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/fremde_datenbank.hpp"
#include "server/seiten/schluessel_hilfen.hpp"
#include "text/maskieren.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zuq::server::test {
namespace {

const std::string FREMDES_PASSWORT = "Sommer 2026!";

std::string leistungen_eins_zwei(const std::filesystem::path &db) {
    auto v = daten::oeffne_datenbank(db, SEITEN_SCHLUESSEL);
    if (!v)
        return "<" + v.error().anzeige() + ">";
    auto st = v->vorbereiten("SELECT group_concat(IFNULL(leistung, '-'), ' ') FROM (SELECT leistung FROM teilnahme "
                             "ORDER BY id)");
    if (!st || !st->schritt().value_or(false))
        return "<keine Zeile>";
    return st->text(0).value_or("<kein Text>");
}

std::string fehler_als_flash(const std::string &text) {
    std::string html;
    text::html_anhaengen(html, text);
    return flash_html("error", html);
}

TEST(FremdeDatenbankSeiten, WiederherstellenImportUndUebernahmeWeisenAb) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    Sitzungsclient tablet(u, "127.0.0.2");
    ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
    const auto aktiv = aktive_id(u);
    const auto db = u.veranstaltungen() / aktiv / "zuq.db";
    zuq::test::datenbank_mit(db, SEITEN_SCHLUESSEL, "");
    int n = 0;
    for (const auto &f : zuq::test::fremde_teile()) {
        SCOPED_TRACE(f.was);
        const auto satz = zuq::test::fremdes_schema_satz(f.genannt);
        // A backup of an event made elsewhere under this computer's key, and one under another key.
        auto quelle = veranstaltung_unter(u, "Quelle " + std::to_string(n), SEITEN_SCHLUESSEL);
        zuq::test::datenbank_mit(u.veranstaltungen() / quelle / "zuq.db", SEITEN_SCHLUESSEL, f.sql);
        auto zip = daten::sicherung_zip_bauen(u.kontext(), quelle);
        ASSERT_TRUE(zip);
        auto fremd = veranstaltung_unter(u, "Fremd " + std::to_string(n++), SCHLUESSEL_B);
        const auto fremde_db = u.veranstaltungen() / fremd / "zuq.db";
        zuq::test::datenbank_mit(fremde_db, SCHLUESSEL_B, f.sql);
        const auto fremde_bytes = datei_lesen(fremde_db);
        const auto ordner_vorher = std::distance(std::filesystem::directory_iterator(u.veranstaltungen()), {});

        const std::string rueck = "/veranstaltungen/" + aktiv + "/backup-wiederherstellen";
        auto a =
            mehrteil_senden(hier, rueck, {{"bestaetigung", "wiederherstellen"}, {"backup_datei", *zip, "fest.zip"}});
        EXPECT_EQ(a.status, 302u);
        EXPECT_EQ(a.kopf("location"), rueck);
        EXPECT_THAT(hier.get(rueck).koerper, testing::HasSubstr(fehler_als_flash(satz)));

        auto b = mehrteil_senden(hier, "/veranstaltungen/import",
                                 {{"zip_datei", *zip, "fest.zip"}, {"veranstaltungsname", ""}});
        EXPECT_EQ(b.status, 200u);
        EXPECT_THAT(b.koerper, testing::HasSubstr(fehler_als_flash("Fehler beim Import: " + satz)));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(u.veranstaltungen()), {}), ordner_vorher);

        const std::string uebernahme = "/veranstaltungen/" + fremd + "/schluessel-uebernehmen";
        auto c = mehrteil_senden(
            hier, uebernahme,
            {{"schluessel_datei", daten::erzeuge_schluesseldatei(SCHLUESSEL_B, FREMDES_PASSWORT).value(), "b.zuqkey"},
             {"passphrase", FREMDES_PASSWORT}});
        EXPECT_EQ(c.kopf("location"), uebernahme);
        EXPECT_THAT(hier.get(uebernahme).koerper, testing::HasSubstr(fehler_als_flash(satz)));
        EXPECT_EQ(datei_lesen(fremde_db), fremde_bytes);

        EXPECT_EQ(aktive_id(u), aktiv);
        EXPECT_EQ(leistungen_eins_zwei(db), "- -");
    }
    auto a = tablet.anfrage("POST", "/erfassung/7/autosave", {{"Content-Type", "application/json"}},
                            R"({"teilnahme_id": "1", "wert": "8,4"})");
    EXPECT_EQ(a.status, 200u) << a.koerper;
    EXPECT_EQ(leistungen_eins_zwei(db), "8.4 -");
}

} // namespace
} // namespace zuq::server::test
