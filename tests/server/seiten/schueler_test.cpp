// The pupil pages against the real server: the form and its checks, creating with and without squads,
// the overview with its number jump, editing, deleting, removing one participation and the squad preview.
#include "hilfen/prozess.hpp"
#include "server/seiten/schueler.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "kern/modell.hpp"
#include "server/rahmen/antworten.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace schueler_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

using testing::HasSubstr;
using testing::Not;

namespace {

using daten::Json;

// The active event's database (the first page request creates the event).
daten::Verbindung datenbank(Seitenumgebung &u) {
    // The request has to come first: aktiv.json is read on the next line, and its id is also the
    // name of the folder that holds zuq.db. The client is a temporary with the default address,
    // which the history records as the Hauptrechner.
    Sitzungsclient(u).get("/schueler");
    auto aktiv = Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
    // This is a second connection to the file the server works on. Rows a test writes through it
    // are there for the server's next request, and what the server has committed can be counted
    // through it.
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / aktiv / "zuq.db", SEITEN_SCHLUESSEL);
    // A failure throws instead of using ASSERT, because a gtest ASSERT only works in a function
    // that returns void.
    if (!v)
        throw std::runtime_error(v.error().anzeige());
    return std::move(*v);
}

// Puts a row straight into the table, past the form and its checks. The stored sex is a capital
// "W" or "M", while the form posts "w" or "m". A nummer of 0 means that the pupil has no number
// yet, which the overview shows as a dash.
std::int64_t schueler_einfuegen(daten::Verbindung &v, std::int64_t id, const std::string &vorname,
                                const std::string &nachname, const std::string &klasse, const std::string &geschlecht,
                                std::int64_t geburtsjahr, std::int64_t nummer = 0) {
    auto r = zuq::test::schueler_einfuegen(v, {.id = id,
                                               .vorname = vorname,
                                               .nachname = nachname,
                                               .klasse = klasse,
                                               .geschlecht = geschlecht,
                                               .geburtsjahr = geburtsjahr,
                                               .nummer = nummer});
    if (!r)
        throw std::runtime_error(r.error().anzeige());
    return id;
}

// A sprint for girls and one for boys, ages 6 to 99.
void disziplinen_anlegen(daten::Verbindung &v) {
    // The two rows differ in sex only, so a pupil between 6 and 99 fits exactly one of them. That
    // is why the tests with these two disciplines expect one participation per pupil, and none for
    // a pupil below 6.
    auto r = v.stapel(zuq::test::disziplin_sql({{.id = 1,
                                                 .config_key = "sprint_50m_w",
                                                 .name = "50m",
                                                 .kategorie = "SPRINT",
                                                 .kennwert = nullptr,
                                                 .altersklasse_von = 6,
                                                 .altersklasse_bis = 99},
                                                {.id = 2,
                                                 .config_key = "sprint_50m_m",
                                                 .name = "50m",
                                                 .kategorie = "SPRINT",
                                                 .kennwert = nullptr,
                                                 .geschlecht = "M",
                                                 .altersklasse_von = 6,
                                                 .altersklasse_bis = 99}}));
    if (!r)
        throw std::runtime_error(r.error().anzeige());
}

// The same list goes in twice, plain and wrapped as a KriterienWahl, so the two cannot differ.
// Call it after the disciplines and pupils are in, since the squads are made from what is stored
// at that moment.
daten::RiegenbildungErgebnis riegen_bilden(daten::Verbindung &v, std::vector<std::string> kriterien) {
    auto r = daten::riegen_bilden(v, kriterien, 2026, daten::KriterienWahl{daten::KriterienWahl::Liste{kriterien}},
                                  kern::Wertungssystem::wettkampf);
    if (!r)
        throw std::runtime_error(r.error().anzeige());
    return *r;
}

// A failed query throws, so a missing table or a typing error in the SQL can never pass as a count
// of 0.
std::int64_t zahl(daten::Verbindung &v, const std::string &sql) {
    auto r = v.ganzzahl_abfrage(sql);
    if (!r)
        throw std::runtime_error(r.error().anzeige());
    return *r;
}

// Loads a page in the client's own session and cuts out the text of its first success message, or
// "" without one. Call it with the client that posted, and once after each post whose message
// matters. The text stays as HTML, so a quotation mark reads &#34;.
std::string erfolg(Sitzungsclient &c, const std::string &seite = "/schueler") {
    auto a = c.get(seite);
    const std::string anfang = "<div class=\"flash flash-success\">";
    auto p = a.koerper.find(anfang);
    if (p == std::string::npos)
        return {};
    // Steps over the opening tag, so that the cut starts at the text and ends before the next
    // closing tag.
    p += anfang.size();
    return a.koerper.substr(p, a.koerper.find("</div>", p) - p);
}

// Reads the newest history entry by id as one object. The columns davor and danach hold JSON text
// or NULL, and NULL becomes JSON null, so a test can tell "no state before" from an empty object.
Json letzter_verlauf(daten::Verbindung &v) {
    auto st = v.vorbereiten("SELECT art, beschreibung, quelle, davor, danach FROM aenderungsverlauf ORDER BY id "
                            "DESC LIMIT 1");
    if (!st)
        throw std::runtime_error(st.error().anzeige());
    auto z = st->schritt();
    // An empty table and a failed step both give JSON null. Indexing into that yields null again,
    // so a test that expects an entry fails at its comparison instead of crashing.
    if (!z || !*z)
        return nullptr;
    Json e = Json::object();
    e["art"] = *st->text(0);
    e["beschreibung"] = *st->text(1);
    e["quelle"] = *st->text(2);
    auto davor = st->optionaler_text(3);
    auto danach = st->optionaler_text(4);
    // The first star takes the result of reading the column, the second the optional value in it.
    // Only a column that is not NULL is parsed.
    e["davor"] = *davor ? Json::parse(**davor) : Json(nullptr);
    e["danach"] = *danach ? Json::parse(**danach) : Json(nullptr);
    return e;
}

// Meant to be taken before and after a request: an unchanged count shows that the request left no
// entry.
std::int64_t verlaufszahl(daten::Verbindung &v) {
    return zahl(v, "SELECT COUNT(*) FROM aenderungsverlauf");
}

TEST(Schuelerpfad, NurGanzeZahlenFindenDenSchueler) {
    Seitenumgebung u;
    auto v = datenbank(u);
    schueler_einfuegen(v, 7, "Rezo", "Beck", "5a", "M", 2014);
    Sitzungsclient hier(u);
    struct Fall {
        std::string pfad;
        unsigned status;
    };
    // Leading zeros are accepted, so 007 is pupil 7, but a sign, a space (%20), a fraction or a
    // letter is not. The number 8 is well formed and merely has no pupil. The twenty nines exceed
    // the 64-bit range (at most 9223372036854775807) and must end as 404 too, not wrap round to
    // some other id.
    const Fall faelle[] = {
        {"/schueler/7/bearbeiten", 200},   {"/schueler/+7/bearbeiten", 404},
        {"/schueler/007/bearbeiten", 200}, {"/schueler/abc/bearbeiten", 404},
        {"/schueler/1.5/bearbeiten", 404}, {"/schueler/%207/bearbeiten", 404},
        {"/schueler/8/bearbeiten", 404},   {"/schueler/007/loeschen", 200},
        {"/schueler/x7/loeschen", 404},    {"/schueler/99999999999999999999/loeschen", 404},
    };
    for (const auto &f : faelle) {
        auto a = hier.get(f.pfad);
        EXPECT_EQ(a.status, f.status) << f.pfad;
        // The status alone would not show which pupil was found, so the edit page must also name
        // Rezo Beck. For the delete page the status is enough here.
        if (f.status == 404) {
            EXPECT_THAT(a.koerper, HasSubstr("Seite nicht gefunden")) << f.pfad;
        } else if (f.pfad.ends_with("bearbeiten")) {
            EXPECT_THAT(a.koerper, HasSubstr("Teilnehmer bearbeiten: Rezo Beck")) << f.pfad;
        }
    }
    // A POST to a pupil that is not there is the 404 page too, even without confirmation.
    EXPECT_EQ(hier.post("/schueler/abc/bearbeiten", "vorname=A").status, 404u);
    // For a pupil who exists, an empty confirmation leads to a redirect with a message. The 404
    // here shows that the pupil is looked up before the confirmation is checked.
    EXPECT_EQ(hier.post("/schueler/8/loeschen", "").status, 404u);
}

TEST(SchuelerAnlegen, LeeresFormularGibtFuenfMeldungenInIhrerFolge) {
    Seitenumgebung u;
    auto v = datenbank(u);
    Sitzungsclient hier(u);
    auto a = hier.post("/schueler/neu", "");
    EXPECT_EQ(a.status, 200u);
    // Comparing whole vectors fixes the order and the number of messages: every empty field is
    // reported at once, not just the first. The status 200 above means that the form is shown
    // again instead of a redirect.
    EXPECT_EQ(fehlermeldungen(a.koerper),
              (std::vector<std::string>{"Bitte einen Vornamen eingeben.", "Bitte einen Nachnamen eingeben.",
                                        "Bitte eine Klasse eingeben.", "Bitte ein Geschlecht auswählen.",
                                        "Bitte ein Geburtsjahr eingeben."}));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler"), 0);
    // Shown once: the next page has no message left.
    EXPECT_TRUE(fehlermeldungen(hier.get("/schueler").koerper).empty());
}

TEST(SchuelerAnlegen, GeburtsjahrUndAuswahlfelder) {
    struct Fall {
        std::string formular;
        std::vector<std::string> meldungen;
        std::int64_t jahr;
    };
    const std::string basis = "vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=m&geburtsjahr=";
    // In a form body + is a space and %2B a plus sign, so the first case arrives as " +2_015 " and
    // is stored as 2015: outer spaces, a sign and single underscores between digits are allowed. A
    // double underscore, a fraction or a letter is refused. There is no lower limit, as -5 shows.
    // The sex must be exactly "m" or "w", without trimming, and of a repeated field the first
    // value counts, here a blank.
    const Fall faelle[] = {
        {basis + "+%2B2_015+", {}, 2015},
        {basis + "2015", {}, 2015},
        {basis + "-5", {}, -5},
        {basis + "20__15", {"Das Geburtsjahr muss eine Zahl sein."}, 0},
        {basis + "2015.0", {"Das Geburtsjahr muss eine Zahl sein."}, 0},
        {basis + "2015a", {"Das Geburtsjahr muss eine Zahl sein."}, 0},
        {"vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=W&geburtsjahr=2015", {"Bitte ein Geschlecht auswählen."}, 0},
        {"vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=+w&geburtsjahr=2015", {"Bitte ein Geschlecht auswählen."}, 0},
        {"vorname=+&vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=w&geburtsjahr=2015",
         {"Bitte einen Vornamen eingeben."},
         0},
    };
    // Each case gets an environment of its own. The first two cases describe the same pupil born
    // in 2015, so in a shared database the second would be refused as a duplicate.
    for (const auto &f : faelle) {
        Seitenumgebung u;
        auto v = datenbank(u);
        Sitzungsclient hier(u);
        auto a = hier.post("/schueler/neu", f.formular);
        EXPECT_EQ(fehlermeldungen(a.koerper), f.meldungen) << f.formular;
        if (f.meldungen.empty()) {
            EXPECT_EQ(a.status, 302u) << f.formular;
            // The query needs no WHERE because the fresh database holds just this one pupil. In
            // the refused cases jahr is not looked at.
            EXPECT_EQ(zahl(v, "SELECT geburtsjahr FROM schueler"), f.jahr) << f.formular;
        } else {
            EXPECT_EQ(a.status, 200u) << f.formular;
            EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler"), 0) << f.formular;
        }
    }
}

TEST(SchuelerAnlegen, BehinderungsklasseUndNurZweiDisziplinen) {
    struct Fall {
        std::string zusatz;
        std::optional<std::string> klasse;
        std::optional<bool> nur_zwei;
    };
    // The class is trimmed but its case matters, so " B2 " counts while "b2" and "A7" count as no
    // class at all. An unknown class is not an error: the pupil is still created. The second field
    // has three states, with nullopt for no valid answer. "ja" and "nein" are kept with class D,
    // "Ja" is not understood, and without a valid class the answer is dropped.
    const Fall faelle[] = {
        {"&behinderungsklasse=+B2+", "B2", std::nullopt},
        {"&behinderungsklasse=b2&nur_zwei_disziplinen_moeglich=ja", std::nullopt, std::nullopt},
        {"&behinderungsklasse=A7", std::nullopt, std::nullopt},
        {"&behinderungsklasse=D&nur_zwei_disziplinen_moeglich=ja", "D", true},
        {"&behinderungsklasse=D&nur_zwei_disziplinen_moeglich=nein", "D", false},
        {"&behinderungsklasse=D&nur_zwei_disziplinen_moeglich=Ja", "D", std::nullopt},
        {"&nur_zwei_disziplinen_moeglich=ja", std::nullopt, std::nullopt},
    };
    for (const auto &f : faelle) {
        Seitenumgebung u;
        auto v = datenbank(u);
        Sitzungsclient hier(u);
        auto a = hier.post("/schueler/neu", "vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=m&geburtsjahr=2014&"
                                            "divers=on" +
                                                f.zusatz);
        ASSERT_EQ(a.status, 302u) << f.zusatz;
        auto s = daten::schueler_lesen(v);
        // The assertion guards front() on the next line, which must not be called on an empty
        // vector.
        ASSERT_TRUE(s && s->size() == 1u) << f.zusatz;
        const auto &p = s->front();
        EXPECT_EQ(p.behinderungsklasse ? std::optional<std::string>(std::string(kern::als_text(*p.behinderungsklasse)))
                                       : std::nullopt,
                  f.klasse)
            << f.zusatz;
        EXPECT_EQ(p.nur_zwei_disziplinen_moeglich, f.nur_zwei) << f.zusatz;
        // The mark divers stands beside the sex and does not replace it: the pupil keeps the M he
        // was posted with.
        EXPECT_TRUE(p.divers);
        EXPECT_EQ(p.geschlecht, kern::Geschlecht::M);
    }
}

TEST(SchuelerAnlegen, GleicheIdentitaetNurMitDerDoppeltMeldung) {
    Seitenumgebung u;
    auto v = datenbank(u);
    schueler_einfuegen(v, 1, "Rezo", "Beck", "5a", "M", 2014);
    Sitzungsclient hier(u);
    // The sex differs from the stored pupil and the first name carries spaces, yet it is a
    // duplicate. Names are trimmed before the comparison, and only first name, last name, class
    // and year of birth make up the identity.
    auto a = hier.post("/schueler/neu", "vorname=+Rezo+&nachname=Beck&klasse=5a&geschlecht=w&geburtsjahr=2014");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(fehlermeldungen(a.koerper),
              (std::vector<std::string>{"Ein Teilnehmer mit gleichem Vor- und Nachnamen, gleicher Klasse und "
                                        "gleichem Geburtsjahr existiert bereits."}));
    // The refused form comes back filled in, with the trimmed name and the posted sex still
    // selected, so nothing has to be typed again.
    EXPECT_THAT(a.koerper, HasSubstr("name=\"vorname\" value=\"Rezo\""));
    EXPECT_THAT(a.koerper, HasSubstr("value=\"w\" checked"));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler"), 1);
    // The class text decides exactly: 5A is another class.
    EXPECT_EQ(hier.post("/schueler/neu", "vorname=Rezo&nachname=Beck&klasse=5A&geschlecht=m&geburtsjahr=2014").status,
              302u);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler"), 2);
}

TEST(SchuelerAnlegen, OhneRiegenBleibtDieNummerNull) {
    Seitenumgebung u;
    auto v = datenbank(u);
    Sitzungsclient geraet(u, "127.0.0.2"); // another device may create pupils
    auto a = geraet.post("/schueler/neu", "vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=m&geburtsjahr=2014");
    ASSERT_EQ(a.status, 302u);
    // The client does not follow redirects, so the target can be checked first. The message is
    // then fetched by erfolg with the same client.
    EXPECT_EQ(a.kopf("location"), "/schueler");
    EXPECT_EQ(erfolg(geraet), "Teilnehmer Rezo Beck angelegt. Riegen sind noch nicht gebildet - der Teilnehmer wird "
                              "bei der nächsten Riegenbildung automatisch berücksichtigt.");
    EXPECT_EQ(zahl(v, "SELECT nummer FROM schueler"), 0);
    auto e = letzter_verlauf(v);
    EXPECT_EQ(e["art"], "schueler_anlegen");
    EXPECT_EQ(e["beschreibung"], "Beck, Rezo (5a) angelegt");
    // Entries from another address name the device by that address, while those from the default
    // client say Hauptrechner.
    EXPECT_EQ(e["quelle"], "Gerät 127.0.0.2");
    EXPECT_TRUE(e["davor"].is_null());
    EXPECT_EQ(e["danach"]["schueler"]["vorname"], "Rezo");
}

TEST(SchuelerAnlegen, MitRiegenUebernimmtZuordnungenUndNummer) {
    Seitenumgebung u;
    auto v = datenbank(u);
    disziplinen_anlegen(v);
    schueler_einfuegen(v, 1, "Ada", "Alt", "5a", "W", 2014);
    // Only Ada is stored at this point, so the only squad is the one for the girls of 5a. The
    // steps below depend on it: a boy needs a new squad, a girl does not.
    riegen_bilden(v, {"klasse", "geschlecht"});
    // Ada takes number 1, which makes 2 the next free number that Rezo must get.
    ASSERT_EQ(*daten::nummeriere_schueler(v), 1u);
    Sitzungsclient hier(u);

    // A boy of 5a: no boys' squad of 5a yet, so one participation in a new squad.
    ASSERT_EQ(hier.post("/schueler/neu", "vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=m&geburtsjahr=2014").status,
              302u);
    EXPECT_EQ(erfolg(hier),
              "Teilnehmer Rezo Beck angelegt. 1 Riegen-Zuordnung(en) übernommen. (1 neue Riege(n) dafür angelegt.)");
    // The server chose the id, so it is looked up by name and then compared with the participation
    // in the history entry.
    const auto id = zahl(v, "SELECT id FROM schueler WHERE vorname = 'Rezo'");
    EXPECT_EQ(zahl(v, "SELECT nummer FROM schueler WHERE vorname = 'Rezo'"), 2);
    auto e = letzter_verlauf(v);
    EXPECT_EQ(e["art"], "schueler_anlegen");
    EXPECT_EQ(e["quelle"], "Hauptrechner");
    // The entry already contains the number and the participation, so it has to be written after
    // the placement and the numbering. Written earlier, it would describe a pupil without either.
    EXPECT_EQ(e["danach"]["schueler"]["nummer"], 2);
    ASSERT_EQ(e["danach"]["teilnahmen"].size(), 1u);
    EXPECT_EQ(e["danach"]["teilnahmen"][0]["schueler_id"], id);

    // A girl joins the existing squad: the count without the part about new squads.
    ASSERT_EQ(hier.post("/schueler/neu", "vorname=Bea&nachname=Berg&klasse=5a&geschlecht=w&geburtsjahr=2014").status,
              302u);
    EXPECT_EQ(erfolg(hier), "Teilnehmer Bea Berg angelegt. 1 Riegen-Zuordnung(en) übernommen.");
    // Too young for every discipline: 0 is reported.
    ASSERT_EQ(hier.post("/schueler/neu", "vorname=Cem&nachname=Cay&klasse=5a&geschlecht=m&geburtsjahr=2024").status,
              302u);
    EXPECT_EQ(erfolg(hier), "Teilnehmer Cem Cay angelegt. 0 Riegen-Zuordnung(en) übernommen.");
}

TEST(SchuelerAnlegen, UnklareKriterienNummerierenNicht) {
    Seitenumgebung u;
    auto v = datenbank(u);
    disziplinen_anlegen(v);
    // The squad is put in by hand with just the joined text "5a - w" as its class. Squads
    // therefore exist, but it cannot be told for certain which criteria they were formed by.
    ASSERT_TRUE(v.stapel(zuq::test::riege_sql({{.id = 1, .klasse = "5a - w", .nummer = 1}})));
    Sitzungsclient hier(u);
    ASSERT_EQ(hier.post("/schueler/neu", "vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=m&geburtsjahr=2014").status,
              302u);
    auto text = erfolg(hier);
    // The quotation marks appear as &#34; because erfolg returns the page's HTML as it stands.
    EXPECT_THAT(text,
                HasSubstr("angelegt. Die bisher für die Riegenbildung verwendeten Kriterien konnten nicht "
                          "eindeutig ermittelt werden - bitte nach dem nächsten Klick auf &#34;Riegen bilden&#34; "
                          "prüfen, ob dieser Teilnehmer korrekt einsortiert ist."));
    // The pupil is created all the same, but without a number, as if there were no squads yet.
    EXPECT_EQ(zahl(v, "SELECT nummer FROM schueler"), 0);
}

// Tablets saving at the same moment: every creation waits for the write lock instead of failing with
// "database is locked", and with squads each pupil gets a number of its own.
TEST(SchuelerAnlegen, GleichzeitigeAnlagenWartenAufDieSchreibsperre) {
    struct Fall {
        const char *name;
        bool mit_riegen;
    };
    const Fall faelle[] = {{"ohne Riegen", false}, {"mit Riegen", true}};
    constexpr int ANZAHL = 16;
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        Seitenumgebung u;
        auto v = datenbank(u);
        if (f.mit_riegen) {
            disziplinen_anlegen(v);
            schueler_einfuegen(v, 1, "Ada", "Alt", "5a", "W", 2014);
            riegen_bilden(v, {"klasse", "geschlecht"});
            ASSERT_EQ(*daten::nummeriere_schueler(v), 1u);
        }
        // The count is 0 without squads and 1 with them, because Ada is already stored. Only the
        // difference is compared below.
        const auto vorher = zahl(v, "SELECT COUNT(*) FROM schueler");
        // Both vectors get their full size before the threads start, and each thread writes only
        // to its own index. They need no lock for that reason, and must not grow while the threads
        // run.
        std::vector<unsigned> status(ANZAHL, 0);
        std::vector<std::string> koerper(ANZAHL);
        {
            // The inner block matters: a jthread joins when it is destroyed, so at the closing
            // brace all requests are answered. Reading the results before that would be a data
            // race.
            std::vector<std::jthread> faeden;
            for (int i = 0; i < ANZAHL; ++i)
                faeden.emplace_back([&, i] {
                    Sitzungsclient geraet(u, "127.0.0.2");
                    auto a =
                        geraet.post("/schueler/neu", "vorname=Kind&nachname=Nr" + std::to_string(i) + "&klasse=5" +
                                                         (i % 2 ? "a" : "b") + "&geschlecht=" + (i % 3 ? "m" : "w") +
                                                         "&geburtsjahr=2014");
                    status[i] = a.status;
                    koerper[i] = a.koerper;
                });
        }
        for (int i = 0; i < ANZAHL; ++i)
            EXPECT_EQ(status[i], 302u) << koerper[i];
        EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler") - vorher, ANZAHL);
        EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM aenderungsverlauf WHERE art = 'schueler_anlegen'"), ANZAHL);
        if (f.mit_riegen) {
            // This count and the maximum below belong together: 17 different positive numbers with
            // 17 as the highest can only be 1 to 17, without gap or repetition.
            EXPECT_EQ(zahl(v, "SELECT COUNT(DISTINCT nummer) FROM schueler WHERE nummer > 0"), ANZAHL + 1);
            EXPECT_EQ(zahl(v, "SELECT MAX(nummer) FROM schueler"), ANZAHL + 1);
            // Counts the pupils without any participation. A pupil whose placement got lost
            // between two parallel requests would show up here.
            EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler s WHERE NOT EXISTS "
                              "(SELECT 1 FROM teilnahme t WHERE t.schueler_id = s.id)"),
                      0);
        }
    }
}

// A failing squad placement answers with the error page and leaves neither the new pupil nor the change
// of a stored one behind: no pupil without his squads, no change without its history entry.
TEST(SchuelerAnlegen, ScheiterndeEinordnungHinterlaesstNichts) {
    Seitenumgebung u;
    auto v = datenbank(u);
    disziplinen_anlegen(v);
    schueler_einfuegen(v, 1, "Ada", "Alt", "5a", "W", 2014);
    riegen_bilden(v, {"klasse", "geschlecht"});
    ASSERT_EQ(*daten::nummeriere_schueler(v), 1u);
    // The trigger is stored in the database file, so it also stops the server's own connection. It
    // has to be created after riegen_bilden, which could not insert Ada's participation otherwise.
    ASSERT_TRUE(v.stapel("CREATE TRIGGER verweigern BEFORE INSERT ON teilnahme BEGIN SELECT RAISE(ABORT, "
                         "'Teilnahme verweigert'); END"));
    // Without this table verlaufszahl would throw further down instead of returning 0.
    ASSERT_TRUE(daten::zaehle_verlaufseintraege(v)); // the history table, which the first entry would make
    Sitzungsclient hier(u);

    auto neu = hier.post("/schueler/neu", "vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=m&geburtsjahr=2014");
    EXPECT_EQ(neu.status, 500u);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler"), 1);
    // Moving Ada to 5b calls for a participation in another squad, and that insert fails. By then
    // her row may already have been changed, so only undoing the whole step brings back what the
    // checks below expect: class 5a and her old participation.
    auto geaendert =
        hier.post("/schueler/1/bearbeiten", "vorname=Ada&nachname=Alt&klasse=5b&geschlecht=w&geburtsjahr=2014");
    EXPECT_EQ(geaendert.status, 500u);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler WHERE klasse = '5a'"), 1);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM teilnahme WHERE schueler_id = 1"), 1);
    EXPECT_EQ(verlaufszahl(v), 0);
    // A success message must not be left waiting in the session for the next page.
    EXPECT_EQ(erfolg(hier), "");
}

// Two devices sending the same new pupil at once: one creates him, the other is shown the duplicate
// message, never the error page.
TEST(SchuelerAnlegen, GleichzeitigDerselbeSchuelerNurEinmal) {
    Seitenumgebung u;
    auto v = datenbank(u);
    constexpr int ANZAHL = 8;
    std::vector<unsigned> status(ANZAHL, 0);
    std::vector<std::string> koerper(ANZAHL);
    {
        std::vector<std::jthread> faeden;
        for (int i = 0; i < ANZAHL; ++i)
            faeden.emplace_back([&, i] {
                // Each thread has its own client and so its own session, though all share one
                // address. Nothing is seeded here, so the race is only about the pupil himself.
                Sitzungsclient geraet(u, "127.0.0.2");
                auto a = geraet.post("/schueler/neu", "vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=m&"
                                                      "geburtsjahr=2014");
                status[i] = a.status;
                koerper[i] = a.koerper;
            });
    }
    // Which thread wins is open, so the test counts the redirects instead of expecting a certain
    // index to succeed.
    int angelegt = 0;
    for (int i = 0; i < ANZAHL; ++i) {
        if (status[i] == 302u) {
            ++angelegt;
            continue;
        }
        EXPECT_EQ(status[i], 200u) << koerper[i];
        EXPECT_EQ(fehlermeldungen(koerper[i]),
                  (std::vector<std::string>{"Ein Teilnehmer mit gleichem Vor- und Nachnamen, gleicher Klasse und "
                                            "gleichem Geburtsjahr existiert bereits."}));
    }
    EXPECT_EQ(angelegt, 1);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler"), 1);
    // The losers must not leave a history entry either, or the history would report a pupil being
    // created several times.
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM aenderungsverlauf WHERE art = 'schueler_anlegen'"), 1);
}

TEST(Schueleruebersicht, OrdnungKlassenwechselUndNummernsprung) {
    Seitenumgebung u;
    auto v = datenbank(u);
    // The ids deliberately do not follow the expected order, and pupil 4 has no number. His first
    // name is markup, to see that the page shows it as text.
    schueler_einfuegen(v, 1, "Zoe Marie", "Zander", "10a", "W", 2012, 12);
    schueler_einfuegen(v, 2, "Ali", "Berg", "2b", "M", 2018, 3);
    schueler_einfuegen(v, 3, "Bo", "berg", "2b", "M", 2018, 4);
    schueler_einfuegen(v, 4, "<img src=x onerror=alert(1)>", "Xss", "5c", "W", 2015, 0);
    ASSERT_TRUE(v.stapel("UPDATE schueler SET divers = 1 WHERE id = 1"));
    Sitzungsclient hier(u);

    auto a = hier.get("/schueler");
    ASSERT_EQ(a.status, 200u);
    EXPECT_THAT(a.koerper, HasSubstr("Importierte Teilnehmer (4)"));
    auto p2 = a.koerper.find("id=\"schueler-2\""), p3 = a.koerper.find("id=\"schueler-3\"");
    auto p4 = a.koerper.find("id=\"schueler-4\""), p1 = a.koerper.find("id=\"schueler-1\"");
    // The positions in the page stand for the order of the rows: 2b, 2b, 5c, 10a. Compared as
    // plain text, "10a" would come before "2b", so the number in the class has to be sorted as a
    // number.
    EXPECT_TRUE(p2 < p3 && p3 < p4 && p4 < p1) << a.koerper;
    // The mark sits on the first row of each class. Pupil 2 opens 2b and has it, pupil 3 follows
    // in the same class and has none.
    EXPECT_THAT(a.koerper, HasSubstr("<tr id=\"schueler-2\" class=\"klassenwechsel\""));
    EXPECT_THAT(a.koerper, HasSubstr("<tr id=\"schueler-3\" data-href=\"/schueler/3/ergebnisse?von=schueler\""));
    EXPECT_THAT(a.koerper, HasSubstr("<td>Zoe M.</td>"));
    EXPECT_THAT(a.koerper, HasSubstr("<td>w (divers)</td>"));
    // Further first names are cut to their first letter, so "Zoe Marie" becomes "Zoe M.". Here the
    // three words "<img", "src=x" and "onerror=alert(1)>" become "<img s. o.", and the bracket is
    // escaped. Escaping before shortening would give a different text.
    EXPECT_THAT(a.koerper, HasSubstr("<td>&lt;img s. o.</td>"));
    EXPECT_THAT(a.koerper, Not(HasSubstr("<img src=x")));
    // One pupil with a number is enough for the hint to disappear, even though pupil 4 still has
    // none.
    EXPECT_THAT(a.koerper, Not(HasSubstr("Die Teilnehmernummern werden erst")));

    // The jump searches by number but leads to an address with the id: number 12 belongs to pupil
    // 1.
    auto sprung = hier.get("/schueler?nummer=12");
    EXPECT_EQ(sprung.status, 302u);
    EXPECT_EQ(sprung.kopf("location"), "/schueler/1/ergebnisse");
    // "+003" is read as 3, which leads to pupil 2. A query accepts the sign that a path refuses,
    // and of two values the first counts.
    EXPECT_EQ(hier.get("/schueler?nummer=%2B003&nummer=12").kopf("location"), "/schueler/2/ergebnisse");
    struct Fall {
        std::string abfrage;
        std::string meldung;
    };
    const std::string UNGUELTIG = "Bitte eine gültige Teilnehmernummer eingeben. Nummern werden erst nach der "
                                  "Riegenbildung vergeben.";
    // Zero must be refused before any search, because pupil 4 is stored with 0 and would be found
    // otherwise. A whole number that nobody has gets its own message, while text that is no number
    // and an empty value are ignored without one. In every case the list is still shown.
    const Fall faelle[] = {
        {"?nummer=0", UNGUELTIG}, {"?nummer=-3", UNGUELTIG}, {"?nummer=77", "Teilnehmer Nr. 77 wurde nicht gefunden."},
        {"?nummer=abc", ""},      {"?nummer=", ""},
    };
    for (const auto &f : faelle) {
        auto s = hier.get("/schueler" + f.abfrage);
        EXPECT_EQ(s.status, 200u) << f.abfrage;
        EXPECT_THAT(s.koerper, HasSubstr("Importierte Teilnehmer (4)")) << f.abfrage;
        if (f.meldung.empty())
            EXPECT_THAT(s.koerper, Not(HasSubstr("<p class=\"fehler\">"))) << f.abfrage;
        else
            EXPECT_THAT(s.koerper, HasSubstr("<p class=\"fehler\">" + f.meldung + "</p>")) << f.abfrage;
    }
}

TEST(Schueleruebersicht, OhneNummernDerHinweis) {
    Seitenumgebung u;
    auto v = datenbank(u);
    Sitzungsclient hier(u);
    auto leer = hier.get("/schueler");
    EXPECT_THAT(leer.koerper, HasSubstr("Importierte Teilnehmer (0)"));
    // With no pupils at all the hint would be pointless. It needs at least one pupil and nobody
    // with a number.
    EXPECT_THAT(leer.koerper, Not(HasSubstr("Die Teilnehmernummern werden erst")));
    schueler_einfuegen(v, 1, "Ada", "Alt", "", "W", 2014);
    auto a = hier.get("/schueler");
    EXPECT_THAT(a.koerper, HasSubstr("Die Teilnehmernummern werden erst nach der ersten Riegenbildung vergeben."));
    EXPECT_THAT(a.koerper, HasSubstr("<tr id=\"schueler-1\" data-href")); // empty first class: no change mark
    EXPECT_THAT(a.koerper, HasSubstr("<td class=\"schueler-nr\">–</td>"));
}

TEST(SchuelerBearbeiten, SpeichernNeuEinordnenUndVerlauf) {
    Seitenumgebung u;
    auto v = datenbank(u);
    disziplinen_anlegen(v);
    schueler_einfuegen(v, 7, "Rezo", "Beck", "5a", "M", 2014);
    schueler_einfuegen(v, 8, "Ada", "Alt", "5a", "W", 2014);
    riegen_bilden(v, {"klasse", "geschlecht"});
    ASSERT_TRUE(daten::nummeriere_schueler(v));
    Sitzungsclient hier(u);

    auto seite = hier.get("/schueler/7/bearbeiten");
    EXPECT_THAT(seite.koerper, HasSubstr("Aktuelle Riegen-Zuordnungen"));
    // Rezo's squad still matches his data, so the page marks the participation as fitting.
    EXPECT_THAT(seite.koerper, HasSubstr("<td>passt</td>"));
    EXPECT_THAT(seite.koerper, HasSubstr("value=\"m\" checked"));

    // Unchanged: success text, no history entry.
    const auto vorher = verlaufszahl(v);
    ASSERT_EQ(hier.post("/schueler/7/bearbeiten", "vorname=Rezo&nachname=Beck&klasse=5a&geschlecht=m&geburtsjahr=2014")
                  .status,
              302u);
    EXPECT_EQ(erfolg(hier), "Teilnehmer Rezo Beck aktualisiert.");
    EXPECT_EQ(verlaufszahl(v), vorher);

    // Another class: the old squad without a result goes, a new one is made and joined.
    auto a = hier.post("/schueler/7/bearbeiten?von=urkunden",
                       "vorname=Rezo&nachname=Beck&klasse=5b&geschlecht=m&geburtsjahr=2014");
    ASSERT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/urkunden");
    // Both counts are 1: the participation with the boys of 5a goes because it has no result, and
    // one with the boys of 5b is added in its place.
    EXPECT_EQ(erfolg(hier), "Teilnehmer Rezo Beck aktualisiert. 1 neue Riegen-Zuordnung(en) übernommen. 1 veraltete, "
                            "noch nicht erfasste Riegen-Zuordnung(en) entfernt.");
    auto e = letzter_verlauf(v);
    EXPECT_EQ(e["art"], "schueler_aendern");
    EXPECT_EQ(e["beschreibung"], "Beck, Rezo (5b) geändert");
    EXPECT_EQ(e["davor"]["schueler"]["klasse"], "5a");
    EXPECT_EQ(e["danach"]["schueler"]["klasse"], "5b");

    // Renaming into another pupil's identity: the duplicate message, posted values kept, nothing stored.
    auto d = hier.post("/schueler/7/bearbeiten", "vorname=Ada&nachname=Alt&klasse=5a&geschlecht=m&geburtsjahr=2014");
    EXPECT_EQ(d.status, 200u);
    EXPECT_EQ(fehlermeldungen(d.koerper),
              (std::vector<std::string>{"Ein anderer Teilnehmer mit gleichem Vor- und Nachnamen, gleicher Klasse und "
                                        "gleichem Geburtsjahr existiert bereits."}));
    EXPECT_THAT(d.koerper, HasSubstr("name=\"vorname\" value=\"Ada\""));
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler WHERE klasse = '5b'"), 1);
    // Posting his own unchanged identity is no duplicate, since a pupil is not compared with
    // himself. It also shows the other return target.
    EXPECT_EQ(hier.post("/schueler/7/bearbeiten?von=schueler",
                        "vorname=Rezo&nachname=Beck&klasse=5b&geschlecht=m&geburtsjahr=2014")
                  .kopf("location"),
              "/schueler");
}

TEST(SchuelerLoeschen, BestaetigungWarnungUndVerlauf) {
    Seitenumgebung u;
    auto v = datenbank(u);
    disziplinen_anlegen(v);
    schueler_einfuegen(v, 7, "Rezo", "Beck", "5a", "M", 2014);
    riegen_bilden(v, {"klasse"});
    Sitzungsclient hier(u);
    // The warning depends on results, not on participations: Rezo has one here, but it is still
    // empty.
    EXPECT_THAT(hier.get("/schueler/7/loeschen").koerper, Not(HasSubstr("⚠ Für diesen Teilnehmer")));
    ASSERT_TRUE(v.stapel("UPDATE teilnahme SET leistung = 8.5"));
    auto seite = hier.get("/schueler/7/loeschen");
    EXPECT_THAT(seite.koerper, HasSubstr("⚠ Für diesen Teilnehmer ist bereits 1 Ergebnis erfasst. Es geht beim "
                                         "Löschen unwiderruflich mit verloren."));
    EXPECT_THAT(seite.koerper, HasSubstr("inklusive der bereits erfassten Ergebnisse."));

    // The confirmation must match exactly. A capital letter, a trailing space (the +) or a wrong
    // first value before the right one all count as not confirmed.
    for (std::string formular : {"", "bestaetigung=Schueler-loeschen", "bestaetigung=schueler-loeschen+",
                                 "bestaetigung=nein&bestaetigung=schueler-loeschen"}) {
        auto a = hier.post("/schueler/007/loeschen", formular);
        EXPECT_EQ(a.status, 302u) << formular;
        // The redirect names 7 and not 007: it is built from the number that was read, not from
        // the text in the path.
        EXPECT_EQ(a.kopf("location"), "/schueler/7/loeschen") << formular;
        EXPECT_EQ(fehlermeldungen(hier.get("/schueler/7/loeschen").koerper),
                  std::vector<std::string>{"Bitte das Löschen bestätigen."})
            << formular;
    }
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler"), 1);

    // Deleting is not reserved for the main computer, so the second address must succeed as well.
    Sitzungsclient geraet(u, "127.0.0.2");
    auto a = geraet.post("/schueler/7/loeschen", "bestaetigung=schueler-loeschen");
    EXPECT_EQ(a.kopf("location"), "/schueler");
    EXPECT_EQ(erfolg(geraet), "Teilnehmer Rezo Beck gelöscht.");
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM schueler"), 0);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM teilnahme"), 0);
    auto e = letzter_verlauf(v);
    EXPECT_EQ(e["art"], "schueler_loeschen");
    EXPECT_EQ(e["beschreibung"], "Beck, Rezo (5a) gelöscht");
    // The entry keeps the pupil together with his participations, which are gone from the tables
    // by now. The state after is null because nothing remains.
    EXPECT_EQ(e["davor"]["schueler"]["id"], 7);
    EXPECT_EQ(e["davor"]["teilnahmen"].size(), 1u);
    EXPECT_TRUE(e["danach"].is_null());
    EXPECT_EQ(hier.get("/schueler/7/bearbeiten").status, 404u);
}

TEST(TeilnahmeEntfernen, NurEigeneTeilnahmenUndDieMeldungen) {
    Seitenumgebung u;
    auto v = datenbank(u);
    disziplinen_anlegen(v);
    schueler_einfuegen(v, 7, "Rezo", "Beck", "5a", "M", 2014);
    schueler_einfuegen(v, 8, "Ada", "Alt", "5a", "W", 2014);
    riegen_bilden(v, {"klasse"});
    const auto t7 = zahl(v, "SELECT id FROM teilnahme WHERE schueler_id = 7");
    const auto t8 = zahl(v, "SELECT id FROM teilnahme WHERE schueler_id = 8");
    // Only Rezo's participation gets a result, so the two removals below lead to the two different
    // messages.
    ASSERT_TRUE(v.ausfuehren("UPDATE teilnahme SET leistung = 8.5 WHERE id = ?1", {t7}));
    Sitzungsclient hier(u);

    const auto pfad = [](std::int64_t s, std::int64_t t) {
        return "/schueler/" + std::to_string(s) + "/teilnahme/" + std::to_string(t) + "/entfernen";
    };
    // The participation exists but belongs to Ada. Looking it up by its own id alone would delete
    // her entry through Rezo's address, so both ids have to fit together.
    EXPECT_EQ(hier.post(pfad(7, t8)).status, 404u);
    EXPECT_EQ(hier.post("/schueler/7/teilnahme/abc/entfernen").status, 404u);
    // Both numbers in the path follow the strict rule: a plus sign before either one gives the 404
    // page.
    EXPECT_EQ(hier.post("/schueler/7/teilnahme/+" + std::to_string(t7) + "/entfernen").status, 404u);
    EXPECT_EQ(hier.post("/schueler/+7/teilnahme/" + std::to_string(t7) + "/entfernen").status, 404u);
    EXPECT_EQ(hier.post(pfad(7, 999)).status, 404u);
    EXPECT_EQ(zahl(v, "SELECT COUNT(*) FROM teilnahme"), 2);

    auto a = hier.post(pfad(7, t7));
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("location"), "/schueler/7/bearbeiten");
    EXPECT_EQ(erfolg(hier, "/schueler/7/bearbeiten"),
              "Riegen-Zuordnung entfernt. Das darin erfasste Ergebnis wurde damit ebenfalls gelöscht.");
    auto e = letzter_verlauf(v);
    EXPECT_EQ(e["art"], "teilnahme_entfernen");
    EXPECT_EQ(e["beschreibung"], "Beck, Rezo (5a): Riegen-Zuordnung 50m entfernt");
    // Here the state before is the participation itself, not an object with pupil and
    // participations as when a pupil is deleted. The result is kept in it, since the row is gone.
    EXPECT_EQ(e["davor"]["id"], t7);
    EXPECT_EQ(e["davor"]["leistung"], 8.5);
    EXPECT_TRUE(e["davor"].contains("messmethode"));

    EXPECT_EQ(hier.post(pfad(8, t8)).status, 302u);
    EXPECT_EQ(erfolg(hier, "/schueler/8/bearbeiten"), "Riegen-Zuordnung entfernt.");
    // Gone already: the 404 page, no second history entry.
    const auto eintraege = verlaufszahl(v);
    EXPECT_EQ(hier.post(pfad(8, t8)).status, 404u);
    EXPECT_EQ(verlaufszahl(v), eintraege);
}

// The preview answer for a JSON body under a content type.
HttpAntwort vorschau(Seitenumgebung &u, const std::string &koerper, const std::string &typ = "application/json") {
    Sitzungsclient c(u);
    Paare kopf;
    // An empty type sends no header at all, which is a different case from a header with an
    // unsuitable type.
    if (!typ.empty())
        kopf.emplace_back("Content-Type", typ);
    return c.anfrage("POST", "/schueler/riegen-vorschau", kopf, koerper);
}

// Answers are compared as text, so spacing, key order and the closing line break count as well.
std::string json_koerper(const Json &wert) {
    return json_text(wert) + "\n";
}

TEST(Riegenvorschau, UnbrauchbareEingabenUndInhaltstypen) {
    Seitenumgebung u;
    // The connection is not needed and is dropped at once. The call is there because its page
    // request makes the server create the event.
    datenbank(u);
    // The two answers differ in riegen_gebildet: null means that the input could not be used,
    // false that it was fine but no squads exist yet. Both come with status 200.
    const Json unbrauchbar = {{"riegen_gebildet", nullptr}, {"treffer", Json::array()}};
    const Json ohne_riegen = {{"kriterien_unklar", false}, {"riegen_gebildet", false}, {"treffer", Json::array()}};
    const std::string gut = R"({"geschlecht":"w","klasse":" 5a ","geburtsjahr":"2014"})";
    struct Fall {
        std::string koerper;
        std::string typ;
        Json antwort;
    };
    // Accepted types are application/json and the +json kind, in any case and with parameters, but
    // not text/json. The year may be a whole number or text such as " 2_013 ", while 2013.0 and
    // "0" are unusable. The sex must be lower case and the class not blank. An array, a cut-off
    // object and 100000 opening brackets must give the ordinary answer too, so deep nesting must
    // not exhaust the stack.
    const Fall faelle[] = {
        {gut, "text/json", unbrauchbar},
        {gut, "", unbrauchbar},
        {gut, "application/problem+json; charset=utf-8", ohne_riegen},
        {gut, "Application/Problem+JSON", ohne_riegen},
        {gut, "application/json; charset=utf-8", ohne_riegen},
        {R"({"geschlecht":"M","klasse":"5a","geburtsjahr":2013})", "application/json", unbrauchbar},
        {R"({"geschlecht":"m","klasse":"5a","geburtsjahr":2013})", "application/json", ohne_riegen},
        {R"({"geschlecht":"m","klasse":"5a","geburtsjahr":2013.0})", "application/json", unbrauchbar},
        {R"({"geschlecht":"m","klasse":"5a","geburtsjahr":" 2_013 "})", "application/json", ohne_riegen},
        {R"({"geschlecht":"m","klasse":"5a","geburtsjahr":"0"})", "application/json", unbrauchbar},
        {R"({"geschlecht":"m","klasse":"  ","geburtsjahr":"2013"})", "application/json", unbrauchbar},
        {R"(["m","5a","2013"])", "application/json", unbrauchbar},
        {R"({"geschlecht":"m")", "application/json", unbrauchbar},
        {std::string(100000, '['), "application/json", unbrauchbar},
    };
    for (const auto &f : faelle) {
        auto a = vorschau(u, f.koerper, f.typ);
        EXPECT_EQ(a.status, 200u) << f.koerper << " " << f.typ;
        EXPECT_EQ(a.kopf("content-type"), "application/json");
        EXPECT_EQ(a.koerper, json_koerper(f.antwort)) << f.koerper.substr(0, 80) << " " << f.typ;
    }
}

TEST(Riegenvorschau, TrefferUndUnklareKriterien) {
    Seitenumgebung u;
    auto v = datenbank(u);
    disziplinen_anlegen(v);
    ASSERT_TRUE(v.stapel(zuq::test::disziplin_sql({{.id = 3,
                                                    .config_key = "weit_w",
                                                    .name = "Weitsprung",
                                                    .kategorie = "SPRUNG",
                                                    .einheit = "meter",
                                                    .wertungsrichtung = "GROESSER_IST_BESSER",
                                                    .kennwert = nullptr,
                                                    .altersklasse_von = 6,
                                                    .altersklasse_bis = 99}})));
    schueler_einfuegen(v, 1, "Ada", "Alt", "5a", "W", 2014);
    riegen_bilden(v, {"klasse", "geschlecht"});
    // This leaves the long jump as a discipline without a squad, so the preview has something to
    // announce as new. The participations go first because they refer to the squads.
    ASSERT_TRUE(v.stapel("DELETE FROM teilnahme WHERE riege_id IN (SELECT id FROM riege WHERE disziplin_id = 3); "
                         "DELETE FROM riege WHERE disziplin_id = 3"));
    auto a = vorschau(u, R"({"geschlecht":"w","klasse":" 5a ","geburtsjahr":"2014"})");
    ASSERT_EQ(a.status, 200u);
    auto j = Json::parse(a.koerper);
    EXPECT_EQ(j["kriterien_unklar"], false);
    EXPECT_EQ(j["riegen_gebildet"], true);
    // Two of the three disciplines suit a girl of this age. The boys' sprint must not appear.
    ASSERT_EQ(j["treffer"].size(), 2u) << a.koerper;
    const auto nummer = zahl(v, "SELECT nummer FROM riege WHERE disziplin_id = 1");
    // An existing squad is given with its number. One that would only be made on saving has neu
    // set to true and null as its number.
    const Json erster = {{"disziplin_name", "50m"}, {"neu", false}, {"riege_nummer", nummer}};
    const Json zweiter = {{"disziplin_name", "Weitsprung"}, {"neu", true}, {"riege_nummer", nullptr}};
    EXPECT_EQ(a.koerper, json_koerper({{"kriterien_unklar", false},
                                       {"riegen_gebildet", true},
                                       {"treffer", Json::array({erster, zweiter})}}));
    std::vector<std::string> schluessel;
    // Walks through the keys as they stand in the answer, which pins down their order apart from
    // the comparison above.
    for (const auto &[k, w] : j["treffer"][0].items())
        schluessel.push_back(k);
    EXPECT_EQ(schluessel, (std::vector<std::string>{"disziplin_name", "neu", "riege_nummer"}));

    // Takes away the stored criteria and leaves only the joined class text. The squads still
    // exist, so riegen_gebildet stays true, but no hit is offered because the criteria would have
    // to be guessed.
    ASSERT_TRUE(v.stapel("UPDATE riege SET kriterien = NULL; UPDATE riege SET klasse = '5a - w'"));
    EXPECT_EQ(vorschau(u, R"({"geschlecht":"w","klasse":"5a","geburtsjahr":2014})").koerper,
              json_koerper({{"kriterien_unklar", true}, {"riegen_gebildet", true}, {"treffer", Json::array()}}));
}

} // namespace

namespace {

TEST(WertAlsText, WieEineSkriptspracheDruckt) {
    struct Fall {
        std::string json;
        std::string text;
    };
    // Whole numbers print as they are, and -0 loses its sign. Fractions keep their point, so
    // 2013.0 does not turn into 2013. The exponent form starts at 1e16 and below 0.0001, with a
    // sign and at least two digits. 18446744073709551615 is beyond the signed 64-bit range and
    // comes out as a rounded floating-point number. Text loses its quotation marks, while lists
    // and objects are printed as compact JSON, with null instead of None inside.
    const Fall faelle[] = {
        {"null", "None"},
        {"true", "True"},
        {"false", "False"},
        {"2013", "2013"},
        {"-4", "-4"},
        {"-0", "0"},
        {"2013.0", "2013.0"},
        {"1.5", "1.5"},
        {"-0.25", "-0.25"},
        {"1e16", "1e+16"},
        {"9999999999999998.0", "9999999999999998.0"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"1.5e300", "1.5e+300"},
        {"18446744073709551615", "1.8446744073709552e+19"},
        {"\"2_013\"", "2_013"},
        {"[1, \"a\", {\"b\": null}]", "[1,\"a\",{\"b\":null}]"},
    };
    for (const auto &f : faelle) {
        auto k = kern::lies_json_streng(f.json);
        // The assertion has to come before the next line, which takes the address of the parsed
        // value. That value lives until the end of the loop body.
        ASSERT_TRUE(k) << f.json;
        EXPECT_EQ(seiten::wert_als_text(&*k), f.text) << f.json;
    }
    // A null pointer means that there is no value at all and gives empty text, unlike a JSON null,
    // which prints as None.
    EXPECT_EQ(seiten::wert_als_text(nullptr), "");
}

} // namespace

} // namespace schueler_test
