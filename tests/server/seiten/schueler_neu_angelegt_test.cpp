// A row is the pupil it shows, against the real server. The main computer deletes the pupil added last and
// creates a late-comer in the same class: SQLite hands him the same pupil id, the same participation id and
// the same number, and the data keep their identity. A tablet's pages opened before still name the old pupil;
// every save from them (squad autosave, per-pupil autosave, squad form, per-pupil form) must be refused, and
// nothing of it may land at the new pupil.
#include "daten/speicher/datenbank.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "kern/suchmuster.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace schueler_neu_angelegt_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

using Json = nlohmann::ordered_json;

// The value of the attribute `name` of the element whose id is `id` on a page; "" without one.
std::string attribut(const std::string &seite, const std::string &id, const std::string &name) {
    auto anfang = seite.find(fmt::format("id=\"{}\"", id));
    if (anfang == std::string::npos)
        return {};
    auto ende = seite.find('>', anfang);
    const auto g = kern::Suchmuster(" " + name + "=\"([^\"]*)\"").gruppen(seite.substr(anfang, ende - anfang));
    return g ? (*g)[0] : std::string();
}

// The value of the hidden field `name`; "" without one.
std::string versteckt(const std::string &seite, const std::string &name) {
    const auto g = kern::Suchmuster(fmt::format(R"re(name="{}" value="([^"]*)")re", name)).gruppen(seite);
    return g ? (*g)[0] : std::string();
}

// Every hidden field of a page's form as the browser posts it (in page order).
std::string formularfelder(const std::string &seite) {
    std::string felder;
    const kern::Suchmuster versteckt(R"re(<input type="hidden" name="([^"]*)" value="([^"]*)">)re");
    kern::Suchmuster::Fund fund;
    for (std::size_t ab = 0; versteckt.suche(seite, ab, 0, fund) == kern::Suchmuster::Ausgang::treffer;
         ab = fund.ende) {
        const auto g = *versteckt.gruppen(std::string_view(seite).substr(fund.anfang, fund.ende - fund.anfang));
        felder += fmt::format("{}{}={}", felder.empty() ? "" : "&", g[0], url_kodiert(g[1]));
    }
    return felder;
}

// Class 5a with Ada and Bea (added last), squads formed by class and sex: one girls' 50 m squad.
struct NeuAngelegterSchueler : ::testing::Test {
    Seitenumgebung u;
    Sitzungsclient hier{u};
    Sitzungsclient tablett{u, "127.0.0.2"};
    std::string veranstaltung;
    std::int64_t riege = 0, ada = 0, bea = 0, t_ada = 0, t_bea = 0;

    void SetUp() override {
        ASSERT_EQ(hier.get("/schueler").status, 200);
        veranstaltung = Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
        auto v = db();
        ASSERT_TRUE(v.stapel(zuq::test::disziplin_sql({{.id = 1}})));
        for (auto [id, vorname, nachname] : {std::tuple{1, "Ada", "Alt"}, std::tuple{2, "Bea", "Bär"}})
            ASSERT_TRUE(zuq::test::schueler_einfuegen(v, {.id = id,
                                                          .vorname = vorname,
                                                          .nachname = nachname,
                                                          .klasse = "5a",
                                                          .geschlecht = "W",
                                                          .geburtsjahr = 2014}));
        const std::vector<std::string> kriterien = {"klasse", "geschlecht"};
        ASSERT_TRUE(daten::riegen_bilden(v, kriterien, 2026,
                                         daten::KriterienWahl{daten::KriterienWahl::Liste{kriterien}},
                                         kern::Wertungssystem::wettkampf));
        ASSERT_EQ(daten::nummeriere_schueler(v).value_or(0), 2u);
        riege = zahl("SELECT nummer FROM riege");
        ada = 1;
        bea = 2;
        t_ada = zahl("SELECT id FROM teilnahme WHERE schueler_id = 1");
        t_bea = zahl("SELECT id FROM teilnahme WHERE schueler_id = 2");
        ASSERT_EQ(tablett.get("/schueler").status, 200);
    }

    daten::Verbindung db() {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / veranstaltung / "zuq.db",
                                         SEITEN_SCHLUESSEL);
        if (!v)
            throw std::runtime_error(v.error().anzeige());
        return std::move(*v);
    }
    std::int64_t zahl(const std::string &sql) {
        auto r = db().ganzzahl_abfrage(sql);
        if (!r)
            throw std::runtime_error(r.error().anzeige());
        return *r;
    }
    // The late-comer replaces Bea under the same ids: the setting in which a value could go astray.
    void bea_durch_nachzuegler_ersetzen() {
        ASSERT_EQ(hier.post(fmt::format("/schueler/{}/loeschen", bea), "bestaetigung=schueler-loeschen").status, 302u);
        ASSERT_EQ(
            hier.post("/schueler/neu", "vorname=Cleo&nachname=Cyan&klasse=5a&geschlecht=w&geburtsjahr=2014").status,
            302u);
        ASSERT_EQ(zahl("SELECT id FROM schueler WHERE vorname = 'Cleo'"), bea);
        ASSERT_EQ(zahl("SELECT nummer FROM schueler WHERE vorname = 'Cleo'"), 2);
        ASSERT_EQ(zahl(fmt::format("SELECT COUNT(*) FROM teilnahme WHERE id = {} AND schueler_id = {}", t_bea, bea)),
                  1);
    }
    HttpAntwort json(const std::string &pfad, const Json &koerper) {
        return tablett.anfrage("POST", pfad, {{"Content-Type", "application/json"}}, koerper.dump());
    }
    std::string gespeichert() {
        auto v = db();
        auto st = v.vorbereiten(fmt::format(
            "SELECT COALESCE(CAST(leistung AS TEXT), 'leer') || '|' || messmethode FROM teilnahme WHERE id = {}",
            t_bea));
        return st && st->schritt().value_or(false) ? *st->text(0) : "<keine Zeile>";
    }
};

TEST_F(NeuAngelegterSchueler, AlteSeitenSpeichernNichtBeimNeuen) {
    // Both pages as the tablet opened them, while Bea was still there.
    const auto riegenseite = tablett.get(fmt::format("/erfassung/{}", riege));
    const auto einzelseite = tablett.get(fmt::format("/schueler/{}/ergebnisse", bea));
    ASSERT_EQ(riegenseite.status, 200);
    ASSERT_EQ(einzelseite.status, 200);
    // What the entry script sends with a value, read from the field as the page wrote it.
    const auto autosave_koerper = [&](const std::string &seite, const std::string &wert) {
        const auto feld = fmt::format("leistung_{}", t_bea);
        Json k = Json::object();
        k["teilnahme_id"] = attribut(seite, feld, "data-teilnahme-id");
        k["wert"] = wert;
        k["basis"] = "";
        k["veranstaltungs_id"] = veranstaltung;
        k["datenkennung"] = versteckt(seite, "datenkennung");
        k["schueler_id"] = attribut(seite, feld, "data-schueler-id");
        k["schueler_nummer"] = attribut(seite, feld, "data-schueler-nummer");
        k["schueler_name"] = attribut(seite, feld, "data-schueler-name");
        return k;
    };
    EXPECT_EQ(attribut(riegenseite.koerper, fmt::format("leistung_{}", t_bea), "data-schueler-name"), "Bär, Bea");
    EXPECT_EQ(attribut(einzelseite.koerper, fmt::format("leistung_{}", t_bea), "data-schueler-nummer"), "2");

    bea_durch_nachzuegler_ersetzen();

    struct Fall {
        const char *name;
        std::function<HttpAntwort()> senden;
        unsigned status;
        std::string meldung; // of the JSON refusal, or the flash after the form
    };
    const std::string anderer = "Diese Zeile gehört inzwischen zu einem anderen Teilnehmer";
    const std::vector<Fall> faelle = {
        {"Autosave der Riegenseite",
         [&] {
             return json(fmt::format("/erfassung/{}/autosave", riege), autosave_koerper(riegenseite.koerper, "9,1"));
         },
         409, anderer},
        {"Autosave der Einzelseite",
         [&] {
             return json(fmt::format("/schueler/{}/ergebnisse/autosave", bea),
                         autosave_koerper(einzelseite.koerper, "9,2"));
         },
         409, anderer},
        {"Formular der Riegenseite",
         [&] {
             return tablett.post(
                 fmt::format("/erfassung/{}", riege),
                 formularfelder(riegenseite.koerper) +
                     fmt::format("&leistung_{}=8%2C4&leistung_{}=9%2C3&aktion=speichern", t_ada, t_bea));
         },
         200, "eingegeben für Bär, Bea: 9,3."},
        {"Formular der Einzelseite",
         [&] {
             return tablett.post(fmt::format("/schueler/{}/ergebnisse", bea),
                                 formularfelder(einzelseite.koerper) +
                                     fmt::format("&leistung_{}=9%2C4&aktion=speichern", t_bea));
         },
         302, "eingegeben für Bär, Bea: 9,4."},
    };
    for (const auto &f : faelle) {
        auto a = f.senden();
        EXPECT_EQ(a.status, f.status) << f.name << ": " << a.koerper;
        if (a.kopf("content-type").value_or("").starts_with("application/json")) {
            auto j = Json::parse(a.koerper);
            EXPECT_EQ(j.value("grund", ""), "teilnehmer") << f.name;
            EXPECT_THAT(j.value("fehler", ""), HasSubstr(f.meldung)) << f.name;
        } else {
            const auto ziel = a.kopf("location").value_or("/");
            const auto seite = a.status == 302 ? tablett.get(ziel.substr(0, ziel.find('#'))).koerper : a.koerper;
            EXPECT_THAT(fehlermeldungen(seite),
                        testing::Contains(
                            AllOf(HasSubstr("Nicht gespeichert, weil die Zeile inzwischen zu einem anderen Teilnehmer"),
                                  HasSubstr(f.meldung))))
                << f.name;
            EXPECT_THAT(seite, Not(HasSubstr("✓ Gespeichert"))) << f.name;
        }
        EXPECT_EQ(gespeichert(), "leer|MANUELL") << f.name;
    }
    // The other row of the squad form is Ada's as shown, and is saved.
    EXPECT_EQ(zahl(fmt::format("SELECT CAST(leistung * 10 AS INTEGER) FROM teilnahme WHERE id = {}", t_ada)), 84);
    EXPECT_EQ(zahl(fmt::format("SELECT COUNT(*) FROM aenderungsverlauf WHERE art = 'ergebnis' AND beschreibung LIKE "
                               "'%Cyan%'")),
              0);

    // A page that names Cleo saves for her; a request without the pupil as shown is taken as before.
    const auto neue_seite = tablett.get(fmt::format("/erfassung/{}", riege));
    auto a = json(fmt::format("/erfassung/{}/autosave", riege), autosave_koerper(neue_seite.koerper, "9,5"));
    EXPECT_EQ(a.status, 200) << a.koerper;
    auto alt = autosave_koerper(riegenseite.koerper, "9,6");
    alt.erase("schueler_nummer");
    alt.erase("schueler_name");
    alt["basis"] = "9,5";
    a = json(fmt::format("/erfassung/{}/autosave", riege), alt);
    EXPECT_EQ(a.status, 200) << a.koerper;
    EXPECT_EQ(gespeichert(), "9.6|MANUELL");
}

} // namespace

} // namespace schueler_neu_angelegt_test
