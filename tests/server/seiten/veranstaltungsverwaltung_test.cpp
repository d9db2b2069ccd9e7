// The administration page and the settings save against the real server: what the page shows for the
// main computer and for another device, the result cards of the sections, and what a save writes.
#include "hilfen/prozess.hpp"
#include "server/seiten/veranstaltungsverwaltung.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "hilfen/fehlerausgabe.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace veranstaltungsverwaltung_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// Asks for the active id on every call, so the result follows a switch of the event; do not keep
// it across one.
fs::path aktiver_ordner(Seitenumgebung &u) {
    return u.veranstaltungen() / aktive_id(u);
}

// Opens the active event's database beside the server, for tests that put rows in directly. It
// throws on failure because a fatal gtest assertion is not allowed in a function that returns a
// value.
daten::Verbindung oeffnen(Seitenumgebung &u) {
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), aktiver_ordner(u) / "zuq.db", SEITEN_SCHLUESSEL);
    if (!v)
        throw std::runtime_error(v.error().anzeige());
    // The connection lies inside the result object, so it has to be moved out explicitly; a plain
    // return would ask for a copy.
    return std::move(*v);
}

// The part of the page from the element with `id` up to the next section of the page.
std::string abschnitt(const std::string &seite, const std::string &id) {
    auto anfang = seite.find("id=\"" + id + "\"");
    // An unknown id gives an empty string, on which any check for expected text fails.
    if (anfang == std::string::npos)
        return {};
    auto ende = seite.find("<section", anfang + 1);
    auto details = seite.find("<details", anfang + 1);
    // A search without a hit gives npos, the largest value, so the minimum is the nearer hit, or
    // npos if there is none. In that case the rest of the page is returned. The search starts
    // behind the id, inside the element's own opening tag, and so cannot find that element itself;
    // a nested section or details element does end the part.
    ende = std::min(ende, details);
    return seite.substr(anfang, ende == std::string::npos ? std::string::npos : ende - anfang);
}

// Flash messages straight into the one session of the test's store (as another family's redirect would).
// The client must have written into its session before.
void flashen(Seitenumgebung &u, const std::vector<std::pair<std::string, std::string>> &nachrichten) {
    // The lock is needed because the server works on the same session store.
    auto &speicher = *u.zustand().sitzungen;
    std::lock_guard sperre(speicher.sperre);
    // With exactly one entry, the first one below is surely the client's session. On failure this
    // leaves only the helper, not the calling test.
    ASSERT_EQ(speicher.eintraege.size(), 1u);
    for (const auto &n : nachrichten)
        speicher.eintraege.begin()->second.flash_nachrichten.push_back(n);
}

// Both addresses must give the same page byte for byte, and the query has no influence on it.
TEST(Verwaltungsseite, StartseiteUndVerwaltungSindDieselbeSeite) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto start = hier.get("/");
    auto seite = hier.get("/veranstaltung?status=ok");
    EXPECT_EQ(start.status, 200u);
    EXPECT_EQ(seite.status, 200u);
    EXPECT_EQ(start.kopf("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(start.koerper, seite.koerper);
    EXPECT_THAT(start.koerper, HasSubstr("<h1>Veranstaltung verwalten</h1>"));
    EXPECT_THAT(start.koerper, HasSubstr("href=\"/veranstaltungen\""));
    // A fresh event has no disciplines: the hint, a squad button that cannot be pressed, the closed area.
    EXPECT_THAT(start.koerper, HasSubstr("Noch keine Disziplinen angelegt."));
    EXPECT_THAT(start.koerper, Not(HasSubstr("class=\"disziplinen-tabelle\"")));
    EXPECT_THAT(start.koerper, HasSubstr("aria-disabled=\"true\" title=\"Bitte zuerst Disziplinen anlegen.\""));
    EXPECT_THAT(start.koerper, HasSubstr("<details class=\"erweitert-bereich\" id=\"erweitert-section\">"));
}

TEST(Verwaltungsseite, DisziplinenNachWertungssystem) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    hier.get("/");
    {
        // The block closes this connection before the pages are requested.
        auto v = oeffnen(u);
        // The two rows differ on purpose. The first has no Kennwert, which is shown as a hyphen,
        // and covers a range, 3 to 4, which is shown as "Klassen 3" and onward. The second covers
        // only 5 and becomes "Klasse 5"; its fields not set here come from the helper's defaults,
        // which supply the girls, 50m and seconds cells.
        ASSERT_TRUE(v.stapel(zuq::test::disziplin_sql(
            {{.config_key = "a",
              .name = "Weitsprung",
              .kategorie = "SPRUNG",
              .einheit = "meter",
              .wertungsrichtung = "GROESSER_IST_BESSER",
              .kennwert = nullptr,
              .geschlecht = "M",
              .altersklasse_von = 3,
              .altersklasse_bis = 4},
             {.config_key = "b", .kategorie = "SPRINT", .altersklasse_von = 5, .altersklasse_bis = 5}})));
    }
    // Each case also names the column heading that must not appear, since the same column is
    // headed differently in the two systems.
    struct Fall {
        std::string system, spalte, titel, andere_spalte;
        std::vector<std::string> zellen;
    };
    const Fall faelle[] = {
        {"wettkampf",
         "Alter",
         "Wettkampfdisziplinen",
         "Klassenstufe",
         {"<td data-label=\"Kategorie\">Sprint</td>", "<td data-label=\"Geschlecht\">Mädchen</td>",
          "<td data-label=\"Kennwert\">50m</td>", "<td data-label=\"Geschlecht\">Jungen</td>",
          "<td data-label=\"Kennwert\">-</td>", "<td data-label=\"Einheit\">Sekunden</td>",
          "<td data-label=\"Alter\">"}},
        {"wettbewerb",
         "Klassenstufe",
         "Wettbewerbsdisziplinen",
         "Alter",
         {"<td data-label=\"Klassenstufe\">Klasse 5</td>", "<td data-label=\"Klassenstufe\">Klassen 3"}},
        // The upper-case spelling is wettbewerb on this page as on every other, and the form keeps it chosen:
        // a save must not switch the event to the first option.
        {"WETTBEWERB",
         "Klassenstufe",
         "Wettbewerbsdisziplinen",
         "Alter",
         {"<td data-label=\"Klassenstufe\">Klasse 5</td>", "<td data-label=\"Klassenstufe\">Klassen 3"}},
    };
    for (const auto &f : faelle) {
        // Only the setting changes between the cases, while the disciplines stay the same, so each
        // difference in the table comes from the system.
        ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(u.kontext(), {{"wertungssystem", f.system}}));
        auto seite = hier.get("/veranstaltung").koerper;
        auto tabelle = abschnitt(seite, "disziplinen-section");
        EXPECT_THAT(tabelle, HasSubstr("<th>" + f.spalte + "</th>")) << f.system;
        EXPECT_THAT(tabelle, Not(HasSubstr("<th>" + f.andere_spalte + "</th>"))) << f.system;
        EXPECT_THAT(tabelle, HasSubstr(f.titel)) << f.system;
        for (const auto &z : f.zellen)
            EXPECT_THAT(tabelle, HasSubstr(z)) << f.system;
        // Query order: kategorie as stored, so SPRINT before SPRUNG.
        EXPECT_LT(tabelle.find(">Sprint<"), tabelle.find(">Weitsprung<")) << f.system;
        // With disciplines present the button is a working link, unlike the disabled one of a
        // fresh event.
        EXPECT_THAT(seite, HasSubstr("href=\"/veranstaltung/riegen-bilden\">Riegen bilden</a>")) << f.system;
        // Derived from the heading and not from the stored text, because the upper-case spelling
        // must select the lower-case option.
        const std::string gewaehlt = f.titel == "Wettbewerbsdisziplinen" ? "wettbewerb" : "wettkampf";
        EXPECT_THAT(seite, HasSubstr("<option value=\"" + gewaehlt + "\" selected>")) << f.system;
    }
}

// The category of a message decides where it appears: those with a section's prefix go into that
// section's card, the others into the general area above the heading.
TEST(Verwaltungsseite, ErgebniskartenStehenInIhremAbschnitt) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    // The store keeps a session once something was written into it.
    hier.post("/veranstaltung/testdaten", "bestaetigung=nein");
    // Loading a page uses up messages, so nothing left over from the request before mixes with the
    // ones set below.
    hier.get("/");
    // Covers a result with a hint, an error beside a next-step message, a result with a warning,
    // and one general message.
    flashen(u, {{"riegen-ergebnis", "12 Riegen gebildet."},
                {"riegen-hinweis", "3 Disziplinen ohne Teilnehmer."},
                {"import-fehler", "Datei nicht lesbar."},
                {"import-weiter", "riegen"},
                {"erweitert-ergebnis", "Testdaten erzeugt."},
                {"erweitert-hinweis-warnung", "Nur zum Testen."},
                {"success", "Allgemein."}});
    auto seite = hier.get("/veranstaltung").koerper;

    // Everything before the heading is the general message area. The section messages must not be
    // repeated there.
    auto allgemein = seite.substr(0, seite.find("<h1>"));
    EXPECT_THAT(allgemein, HasSubstr("<div class=\"flash flash-success\">Allgemein.</div>"));
    for (std::string text : {"gebildet", "Datei nicht lesbar.", "Testdaten erzeugt.", "Nur zum Testen."})
        EXPECT_THAT(allgemein, Not(HasSubstr(text))) << text;

    auto riegen = abschnitt(seite, "riegen-section");
    EXPECT_THAT(riegen,
                HasSubstr("class=\"ergebnis-karte ergebnis-karte--ok\" id=\"riegen-ergebnis\" role=\"status\""));
    EXPECT_THAT(riegen, HasSubstr("<p class=\"ergebnis-karte__kopf\">12 Riegen gebildet.</p>"));
    EXPECT_THAT(riegen, HasSubstr("<p class=\"ergebnis-karte__zeile\">3 Disziplinen ohne Teilnehmer.</p>"));
    // The two links depend on the word "gebildet" in the result text. Rewording that message would
    // make them disappear, as the last check of this test shows with a text about deleted squads.
    EXPECT_THAT(riegen, HasSubstr(">Ergebnisse erfassen</a>"));
    EXPECT_THAT(riegen, HasSubstr(">Riegen ansehen und drucken</a>"));

    // An import error card takes no next step, even with an "import-weiter" message beside it.
    auto import = abschnitt(seite, "schueler-import-section");
    EXPECT_THAT(import, HasSubstr("ergebnis-karte--fehler\" id=\"import-ergebnis\""));
    EXPECT_THAT(import, Not(HasSubstr("Nächster Schritt")));

    // Cut by hand up to the end of the page, since abschnitt would stop at the next section or
    // details element.
    auto erweitert = seite.substr(seite.find("id=\"erweitert-section\""));
    EXPECT_THAT(erweitert, HasSubstr("ergebnis-karte__zeile ergebnis-karte__zeile--warnung\">Nur zum Testen."));
    EXPECT_THAT(erweitert, HasSubstr(">Leistungsdaten wieder löschen</a>"));

    // Shown once: the next page has no cards.
    auto danach = hier.get("/veranstaltung").koerper;
    // The class name is searched for in the whole page, so no card may be left in any section.
    EXPECT_THAT(danach, Not(HasSubstr("ergebnis-karte")));

    // A squad message without the word gets no next step.
    flashen(u, {{"riegen-ergebnis", "Alle Riegen gelöscht."}});
    EXPECT_THAT(abschnitt(hier.get("/").koerper, "riegen-section"), Not(HasSubstr("Ergebnisse erfassen")));
}

// Both clients talk to the same server and differ only in their address. The page itself is open
// to the other device, but the key, the form field for it and the delete actions must be missing
// there.
TEST(Verwaltungsseite, SchluesselNurFuerDenHauptrechner) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    Sitzungsclient geraet(u, "127.0.0.2");
    auto eigene = hier.get("/");
    EXPECT_THAT(eigene.koerper, HasSubstr("id=\"db-schluessel-wert\" value=\"" + SEITEN_SCHLUESSEL + "\""));
    // The page contains the key, so the browser must not store it in its cache.
    EXPECT_EQ(eigene.kopf("cache-control"), "no-store");
    EXPECT_THAT(eigene.koerper, HasSubstr("Schlüssel ersetzen"));
    EXPECT_THAT(eigene.koerper, HasSubstr("Alle Riegen löschen"));
    // The warning is worded for exactly one event here; the next test has two and expects the
    // plural.
    EXPECT_THAT(eigene.koerper, HasSubstr("Die eine hier gespeicherte Veranstaltung wird dadurch unlesbar"));

    auto fremde = geraet.get("/");
    EXPECT_EQ(fremde.status, 200u);
    // The key is searched for in the whole body, not just in its input field, so it may not leak
    // through any other part of the page.
    EXPECT_EQ(fremde.koerper.find(SEITEN_SCHLUESSEL), std::string::npos);
    EXPECT_THAT(fremde.koerper, Not(HasSubstr("db-schluessel-wert")));
    EXPECT_THAT(fremde.koerper, Not(HasSubstr("Alle Riegen löschen")));
    EXPECT_THAT(fremde.koerper, Not(HasSubstr("name=\"bestaetigung\" value=\"alles-loeschen\"")));
    EXPECT_THAT(fremde.koerper, HasSubstr("<div class=\"info-box\">"));
    EXPECT_THAT(fremde.koerper, HasSubstr("Den Datenbank-Schlüssel ersetzen geht nur direkt an diesem Rechner."));
    EXPECT_THAT(fremde.koerper, HasSubstr("title=\"IP-Adresse neu ermitteln\""));
}

TEST(Verwaltungsseite, SchluesselAusDerUmgebungOhneErsetzen) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    Sitzungsclient geraet(u, "127.0.0.2");
    daten::lege_veranstaltung_an(u.kontext(), {{"veranstaltungsname", "Zweite"}}, false);
    // The server runs in this process and therefore sees the variable. Both pages are fetched
    // while it is set and checked after its removal, so it cannot influence later tests.
    ASSERT_EQ(setenv("ZUQ_DB_KEY", "gesetzt", 1), 0);
    auto eigene = hier.get("/").koerper;
    auto fremde = geraet.get("/").koerper;
    unsetenv("ZUQ_DB_KEY");
    // While the key comes from the environment, neither device is offered a replacement, nor the
    // note that replacing it works only at the main computer.
    for (const auto *seite : {&eigene, &fremde}) {
        EXPECT_THAT(*seite, HasSubstr("<strong>Hinweis:</strong>"));
        EXPECT_THAT(*seite, Not(HasSubstr("Schlüssel ersetzen")));
        EXPECT_THAT(*seite, Not(HasSubstr("Den Datenbank-Schlüssel ersetzen")));
    }
    EXPECT_THAT(eigene, HasSubstr("Schlüssel-Datei herunterladen"));
    // Without the variable the same session is offered the replacement again, now with the count
    // of both events in the warning.
    auto ohne = hier.get("/").koerper;
    EXPECT_THAT(ohne, HasSubstr("Alle 2 hier gespeicherten Veranstaltungen werden dadurch unlesbar"));
}

// ---------------------------------------------------------------------------------------------------
// Settings save

TEST(Speichern, NurDerNameAendertSichUndAchtSchluessel) {
    // A form that sends one field must leave the others as they are, and the file must contain
    // exactly the eight known keys.
    Seitenumgebung u;
    Sitzungsclient hier(u);
    hier.get("/");
    // Gives three other fields values of their own, so that a save which resets missing fields
    // would be noticed.
    ASSERT_TRUE(daten::speichere_veranstaltungskonfiguration(
        u.kontext(), {{"veranstalter", "Schule am See"}, {"wettkampfjahr", "2025"}, {"vergleichsgruppe", "jahrgang"}}));
    auto datei = aktiver_ordner(u) / "veranstaltung.json";
    auto vorher = daten::Json::parse(datei_lesen(datei));

    // The plus signs are decoded to blanks, and the value is saved without them.
    auto a = hier.post("/veranstaltung/speichern", "veranstaltungsname=++Neu++");
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/veranstaltung#veranstaltungsdaten-section");
    auto nachher = daten::Json::parse(datei_lesen(datei));
    std::vector<std::string> schluessel;
    for (const auto &[k, w] : nachher.items())
        schluessel.push_back(k);
    // Compared as a list, so the order of the keys in the file counts too.
    EXPECT_EQ(schluessel, (std::vector<std::string>{"veranstaltungsname", "veranstalter", "datum", "veranstaltungstyp",
                                                    "wertungssystem", "vergleichsgruppe", "wettkampfjahr",
                                                    "sprint_messgenauigkeit"}));
    EXPECT_EQ(nachher["veranstaltungsname"], "Neu");
    for (const auto &k : schluessel) {
        if (k != "veranstaltungsname") {
            EXPECT_EQ(nachher[k], vorher[k]) << k;
        }
    }
    // Saving the event data also records this step in the active event's guide file.
    auto faden = daten::Json::parse(datei_lesen(aktiver_ordner(u) / "roter_faden.json"));
    EXPECT_TRUE(faden.contains("veranstaltung_konfiguriert_am"));
    EXPECT_THAT(hier.get("/veranstaltung").koerper,
                HasSubstr("<div class=\"flash flash-success\">Veranstaltungsdaten gespeichert.</div>"));
}

TEST(Speichern, ErstesFeldZaehltUndInnereLeerzeichenBleiben) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    hier.get("/");
    // The first organiser value begins with a tab and ends with a no-break space; both are
    // trimmed, while the two blanks inside stay. The second value for the same field is ignored,
    // and the unknown field must not reach the file.
    auto a = hier.post("/veranstaltung/speichern",
                       "veranstalter=%09Schule+am++See%C2%A0&veranstalter=Zweite&datum=01.06.2026&wertungssystem="
                       "wettkampf&vergleichsgruppe=jahrgang&unbekannt=x");
    EXPECT_EQ(a.status, 302u);
    auto j = daten::Json::parse(datei_lesen(aktiver_ordner(u) / "veranstaltung.json"));
    EXPECT_EQ(j["veranstalter"], "Schule am  See");
    EXPECT_EQ(j["datum"], "01.06.2026");
    EXPECT_EQ(j["vergleichsgruppe"], "jahrgang");
    EXPECT_FALSE(j.contains("unbekannt"));
}

// The refusal must come before anything is written: neither the settings file nor the guide file
// may change.
TEST(Speichern, AnderesGeraetAendertNichts) {
    Seitenumgebung u;
    Sitzungsclient geraet(u, "127.0.0.2");
    geraet.get("/");
    auto datei = aktiver_ordner(u) / "veranstaltung.json";
    // Kept as raw text, so even a rewrite with the same values but another layout would be
    // noticed.
    auto vorher = datei_lesen(datei);
    auto a = geraet.post("/veranstaltung/speichern", "veranstaltungsname=Fremd");
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/veranstaltungen");
    EXPECT_EQ(datei_lesen(datei), vorher);
    EXPECT_FALSE(fs::exists(aktiver_ordner(u) / "roter_faden.json"));
    // The reason is shown on the list page, which is where the redirect leads.
    EXPECT_THAT(geraet.get("/veranstaltungen").koerper,
                HasSubstr("Diese Aktion ist nur direkt an diesem Rechner möglich, nicht über ein anderes Gerät im "
                          "Netzwerk."));
}

TEST(Speichern, GespeichertAuchWennDerRoteFadenScheitert) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    hier.get("/");
    // A folder where the guide file belongs: the file cannot be written.
    fs::create_directories(aktiver_ordner(u) / "roter_faden.json" / "x");
    // Capturing starts only after the preparation and ends right after the request, so the text
    // contains just what the save reports.
    testing::internal::CaptureStderr();
    auto a = hier.post("/veranstaltung/speichern", "veranstaltungsname=Trotzdem");
    auto fehler = zuq::test::gefangene_fehlerausgabe();
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(daten::Json::parse(datei_lesen(aktiver_ordner(u) / "veranstaltung.json"))["veranstaltungsname"],
              "Trotzdem");
    // The failed guide step is reported on the error output only. The user still sees the success
    // message, because the settings themselves were written.
    EXPECT_THAT(fehler, HasSubstr("Roter Faden: Schritt veranstaltung_konfiguriert_am nicht gespeichert"));
    EXPECT_THAT(hier.get("/").koerper, HasSubstr("Veranstaltungsdaten gespeichert."));
}

// The lookup takes the first pair with exactly this name, including upper and lower case.
TEST(Formularfeld, ErstesPaarOhneRandLeerraum) {
    // The value of the first pair has a blank and an ideographic space in front and a tab behind.
    // Trimming must know Unicode blanks as well, yet leave the one between x and y.
    const Paare formular = {{"a", " \u3000x y\t"}, {"a", "zweites"}, {"b", ""}};
    EXPECT_EQ(seiten::lies_formularfeld(formular, "a"), "x y");
    EXPECT_EQ(seiten::lies_formularfeld(formular, "b"), "");
    EXPECT_EQ(seiten::lies_formularfeld(formular, "A"), "");
    // A missing field and an empty one give the same result, so callers cannot tell them apart
    // through this function.
    EXPECT_EQ(seiten::lies_formularfeld(formular, "fehlt"), "");
}

} // namespace

} // namespace veranstaltungsverwaltung_test
