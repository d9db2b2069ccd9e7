// The event access against a real data folder: every part of it belongs to the event active when it was made,
// also after the active event is switched; a database that does not open with the key is its error.
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "hilfen/prozess.hpp"

#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/datenkennung.hpp"
#include "daten/speicher/datenstand.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltungs_hilfen.hpp"

#include <gtest/gtest.h>

namespace zuq::daten {
namespace {

using test::Kontext;

// The one answer to "is this another event?" that every entry page, the autosave and the history pages give.
TEST(AndereVeranstaltung, NurEineGenannteAndereOderEineUnlesbare) {
    struct Fall {
        std::optional<std::string> bearbeitet; // none: the event of the request could not be read
        std::optional<std::string_view> genannt;
        bool anders;
    };
    const Fall faelle[] = {
        {"fest-a", std::nullopt, false}, {"fest-a", "", false},
        {"fest-a", "fest-a", false},     {"fest-a", "fest-b", true},
        {"fest-a", "fest-A", true},      {"fest-a", "fest-a ", true},
        {std::nullopt, "fest-a", true},  {std::nullopt, std::nullopt, false},
        {std::nullopt, "", false},
    };
    for (const auto &f : faelle) {
        const auto *id = f.bearbeitet ? &*f.bearbeitet : nullptr;
        EXPECT_EQ(andere_veranstaltung(id, f.genannt), f.anders)
            << f.bearbeitet.value_or("<unlesbar>") << " / " << f.genannt.value_or("<keine>");
    }
}

TEST(Veranstaltungszugang, OeffnetOderGibtDenFehler) {
    Kontext k;
    auto erster = veranstaltung_zugreifen(k.kontext);
    ASSERT_TRUE(erster) << test::fehlertext(erster);
    auto anders = k.kontext;
    anders.schluessel = std::string(64, 'b');
    auto falsch = veranstaltung_zugreifen(anders);
    ASSERT_FALSE(falsch);
    EXPECT_EQ(falsch.error(), DatenFehler::falscher_schluessel());
}

TEST(Veranstaltungszugang, BleibtBeiDerVeranstaltungNachEinemWechsel) {
    Kontext k;
    auto zugang = veranstaltung_zugreifen(k.kontext); // makes the default event
    ASSERT_TRUE(zugang) << test::fehlertext(zugang);
    const std::string erste_id = zugang->id;
    // The data version is the file's when the connection was borrowed.
    const auto stand = zugang->datenstand;
    EXPECT_EQ(stand, datenstand(zuq::test::prozess(),
                                dateiwaechter_schluessel(zuq::test::prozess(), zugang->verbindung.pfad())));
    auto zweite = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Herbstfest"}}, false);
    ASSERT_TRUE(zweite) << test::fehlertext(zweite);
    const std::string zweite_id = (*zweite)["id"].get<std::string>();
    ASSERT_NE(erste_id, zweite_id);
    const auto erste_pfade = veranstaltungspfade(k.kontext, erste_id);
    ASSERT_TRUE(erste_pfade);
    auto kennung = zugang->datenkennung();
    ASSERT_TRUE(kennung) << test::fehlertext(kennung);

    ASSERT_TRUE(setze_aktive_veranstaltung(k.kontext, zweite_id));
    // Settings changed for the access's own event, read anew without asking which event is active.
    ASSERT_TRUE(speichere_veranstaltungskonfiguration(k.kontext, erste_id, {{"veranstaltungsname", "Neu"}}));
    ASSERT_TRUE(einstellungen_auffrischen(k.kontext, *zugang));

    EXPECT_EQ(zugang->id, erste_id);
    EXPECT_EQ(zugang->pfade.datenbank, erste_pfade->datenbank);
    EXPECT_EQ(zugang->verbindung.pfad(), erste_pfade->datenbank);
    EXPECT_EQ(zugang->konfiguration.veranstaltungsname, "Neu");
    EXPECT_EQ(zugang->einstellungen.veranstaltungsname, "Neu");
    EXPECT_EQ(zugang->datenkennung(), kennung);
    EXPECT_EQ(datenkennung_lesen(zugang->verbindung), kennung);
    EXPECT_EQ(aktive_veranstaltung_id(k.kontext), zweite_id);

    // A later write moves the file's version on, not the one the access read.
    ASSERT_TRUE(zugang->verbindung.stapel("CREATE TABLE probe (x INTEGER)"));
    EXPECT_EQ(zugang->datenstand, stand);
    EXPECT_NE(
        datenstand(zuq::test::prozess(), dateiwaechter_schluessel(zuq::test::prozess(), zugang->verbindung.pfad())),
        stand);
}

} // namespace
} // namespace zuq::daten
