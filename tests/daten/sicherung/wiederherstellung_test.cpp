// The restores of the backup page on real files: which names are restored at all, what a refused archive leaves,
// and that the safety backup comes before every change and keeps the chosen source.
#include "daten/sicherung/wiederherstellung.hpp"

#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace zuq::daten::test::wiederherstellung_test {

namespace {

// One event whose live database and backup differ by a single pupil. The backup holds "Anna", the
// database "Anna" and "Danach", so the list of first names alone tells whether a restore took
// place.
struct Veranstaltung {
    Kontext k;
    std::string id;
    VeranstaltungsPfade pfade;
    fs::path ordner;
    std::string quelle; // a listed backup holding the pupil "Anna" only

    // EXPECT stands here because gtest's fatal ASSERT macros cannot be used in a constructor.
    Veranstaltung() {
        auto e = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, true);
        EXPECT_TRUE(e) << fehlertext(e);
        id = (*e)["id"].get<std::string>();
        pfade = *veranstaltungspfade(k.kontext, id);
        ordner = *sicherungsordner(k.kontext, id);
        {
            auto v = oeffne(pfade.datenbank);
            EXPECT_TRUE(aktualisiere_schema(v, nullptr));
            EXPECT_TRUE(zuq::test::schueler_einfuegen(v, {.vorname = "Anna"}));
        }
        // Taken between the two insertions, after the block above has closed its connection.
        // Moving it below "Danach" would make backup and database alike, and a restore could no
        // longer be told from a refusal.
        auto pfad = sicherung_anlegen(k.kontext, id, "testdaten", false);
        EXPECT_TRUE(pfad) << fehlertext(pfad);
        // Just the file name is kept, since the restore from the list takes a name and not a path.
        quelle = pfad->filename().string();
        auto v = oeffne(pfade.datenbank);
        EXPECT_TRUE(zuq::test::schueler_einfuegen(v, {.vorname = "Danach"}));
    }

    // Opens the database anew at each call, so it sees the file as the restore left it. Sorting by
    // id gives the order of insertion.
    std::vector<std::string> vornamen() {
        auto v = oeffne(pfade.datenbank);
        auto st = v.vorbereiten("SELECT vorname FROM schueler ORDER BY id");
        std::vector<std::string> namen;
        while (*st->schritt())
            namen.push_back(*st->text(0));
        return namen;
    }
    // Counts by the prefix of the file name, so the chosen source and other files in the folder
    // stay out of the number.
    std::size_t sicherheitssicherungen() {
        auto namen = namen_im_ordner(ordner);
        return static_cast<std::size_t>(std::count_if(namen.begin(), namen.end(), [](const std::string &name) {
            return name.starts_with("vor-aktion_wiederherstellung_");
        }));
    }
};

// Turns the nested outcome into one text the table can compare. The error is asked for first,
// because the variant may only be looked at when there is a value. Whatever is neither an abort
// nor a refusal reads as "eingespielt".
std::string beschreibung(const Ergebnis<Wiederherstellung> &ausgang) {
    if (!ausgang)
        return "Fehler: " + ausgang.error().anzeige();
    if (const auto *abbruch = std::get_if<Wiederherstellungsabbruch>(&*ausgang))
        return *abbruch == Wiederherstellungsabbruch::sicherung_fehlt ? "fehlt" : "ohne Sicherung";
    if (const auto *abgelehnt = std::get_if<WiederherstellungAbgelehnt>(&*ausgang))
        return "abgelehnt: " + abgelehnt->meldung;
    return "eingespielt";
}

} // namespace

// The number of safety backups shows how far a restore got: 0 when the name was already turned
// down, 1 when the archive itself was looked at, even if it was then refused.
TEST(Wiederherstellung, AusgaengeUndWasSieHinterlassen) {
    struct Fall {
        const char *name;
        // Gets the whole event, so a case can first tamper with the files and then restore.
        std::function<Ergebnis<Wiederherstellung>(Veranstaltung &)> wiederherstellen;
        std::string ausgang;
        std::size_t sicherheitssicherungen; // taken before the archive was put in place
        std::vector<std::string> vornamen;
    };
    const std::vector<std::string> unveraendert = {"Anna", "Danach"};
    const std::vector<Fall> faelle = {
        {"aus der Liste",
         [](Veranstaltung &v) { return sicherung_aus_liste_wiederherstellen(v.k.kontext, v.id, v.quelle); },
         "eingespielt",
         1,
         {"Anna"}},
        {"hochgeladen",
         [](Veranstaltung &v) {
             // The upload path is given the bytes of the archive, not a name, and must end in the
             // same state as the choice from the list.
             return hochgeladene_sicherung_wiederherstellen(v.k.kontext, v.id, lies(v.ordner / v.quelle));
         },
         "eingespielt",
         1,
         {"Anna"}},
        {"kein gelisteter Name",
         [](Veranstaltung &v) { return sicherung_aus_liste_wiederherstellen(v.k.kontext, v.id, "fest.zip"); }, "fehlt",
         0, unveraendert},
        {"ein Name mit Pfad",
         [](Veranstaltung &v) {
             // The last part is the real listed name; the path in front of it must be enough for
             // "fehlt".
             return sicherung_aus_liste_wiederherstellen(v.k.kontext, v.id, "../" + v.id + "/" + v.quelle);
         },
         "fehlt", 0, unveraendert},
        // A link planted under a listed name is not followed, even to a backup of the event.
        {"Verknuepfung unter gelistetem Namen",
         [](Veranstaltung &v) {
             // The real backup stays intact under another name, so only the link can be the reason
             // for the refusal.
             fs::rename(v.ordner / v.quelle, v.ordner / "beiseite");
             fs::create_symlink(v.ordner / "beiseite", v.ordner / v.quelle);
             return sicherung_aus_liste_wiederherstellen(v.k.kontext, v.id, v.quelle);
         },
         "fehlt", 0, unveraendert},
        {"beschaedigtes Archiv",
         [](Veranstaltung &v) {
             // The name is still a listed one, so this case passes the check of names, gets its
             // safety backup and fails only at the content. The database must then be as before.
             schreibe(v.ordner / v.quelle, "kein ZIP");
             return sicherung_aus_liste_wiederherstellen(v.k.kontext, v.id, v.quelle);
         },
         "abgelehnt: Die hochgeladene Datei ist kein gültiges ZIP-Backup.", 1, unveraendert},
    };
    for (const auto &fall : faelle) {
        SCOPED_TRACE(fall.name);
        // A new event for each case, since the cases change the database and the backup folder.
        Veranstaltung v;
        auto ausgang = fall.wiederherstellen(v);
        EXPECT_EQ(beschreibung(ausgang), fall.ausgang);
        EXPECT_EQ(v.sicherheitssicherungen(), fall.sicherheitssicherungen);
        EXPECT_EQ(v.vornamen(), fall.vornamen);
        // The chosen source survives the thinning the safety backup brings about.
        EXPECT_TRUE(fs::exists(fs::symlink_status(v.ordner / v.quelle)));
    }
}

} // namespace zuq::daten::test::wiederherstellung_test
