// The layout editor page and the preview values against the real server.
#include "server/seiten/urkunden/urkunden_editor.hpp"

#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/bilder_erzeugen.hpp"
#include "hilfen/mehrteil.hpp"
#include "hilfen/seiten_testumgebung.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace urkunden_editor_test {

using namespace zuq;
using namespace zuq::server::test;

namespace fs = std::filesystem;

namespace {

using JsonWert = nlohmann::json; // compared as values: the frame writes keys in byte order

// Used in the body and in the Content-Type header. Both have to carry the same text, or the server
// cannot find the parts, and no field value may contain it.
const std::string LAYOUTGRENZE = "----zuqEditorGrenze42";

using Layoutteil = zuq::test::Formularteil;

std::string layoutformular(const std::vector<Layoutteil> &teile) {
    return zuq::test::mehrteiliges_formular(teile, LAYOUTGRENZE, "image/png");
}

// Sends the form as the editor page would. A part with a third member, the file name, is a file
// field; the others are plain fields.
HttpAntwort formular_senden(Sitzungsclient &c, const std::vector<Layoutteil> &teile) {
    return c.anfrage("POST", "/urkunden/layout", {{"Content-Type", "multipart/form-data; boundary=" + LAYOUTGRENZE}},
                     layoutformular(teile));
}

daten::VeranstaltungsPfade pfade(Seitenumgebung &u) {
    auto p = daten::aktive_veranstaltungspfade(u.kontext());
    // Throws because ASSERT is not possible in a function with a return value.
    if (!p)
        throw std::runtime_error(p.error().anzeige());
    return *p;
}

// Reads the preview feed. Reading does not raise the version, so tests can call this before and
// after a step and compare the two numbers. If the body is not JSON, parse throws and the test
// ends there.
JsonWert werte(Sitzungsclient &c) {
    auto a = c.get("/urkunden/layout/vorschau-werte");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.kopf("Content-Type").value_or(""), "application/json");
    return JsonWert::parse(a.koerper);
}

std::string kleines_png() {
    zuq::test::PngVorgabe v;
    v.breite = 2;
    v.hoehe = 1;
    // Three samples for each pixel: 2 x 1 x 3 = 6 values, one red and one blue pixel. Unlike a
    // bare signature this is a complete image, which the upload accepts.
    v.proben = {255, 0, 0, 0, 0, 255};
    return zuq::test::png_erzeugen(v);
}

bool enthaelt(const std::string &text, std::string_view teil) {
    return text.find(teil) != std::string::npos;
}

TEST(LayoutEditor, SpeichernVomHauptrechner) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    const auto datei = pfade(u).urkunden_layout_json;
    // Tests compare with a version read beforehand, since earlier requests in the same environment
    // may have raised it.
    const auto vorher = werte(hier)["version"].get<std::uint64_t>();

    // The number is typed with a decimal comma, stored as 80.5 and shown with the comma again. The
    // file part with empty name and content is what a browser sends for an untouched file field;
    // it must not stop the save.
    auto a = formular_senden(hier, {{"teilnahme__name__x", "80,5"},
                                    {"teilnahme__klasse__aktiv", "1"},
                                    {"schriftart", "roboto"},
                                    {"schulstempel_datei", "", std::string("")},
                                    {"aktion", "speichern"}});
    ASSERT_EQ(a.status, 200u) << a.koerper;
    EXPECT_TRUE(enthaelt(a.koerper, "✓ Gespeichert"));
    EXPECT_TRUE(enthaelt(a.koerper, "value=\"80,5\""));

    const auto gespeichert = JsonWert::parse(datei_lesen(datei));
    EXPECT_EQ(gespeichert["teilnahme"]["name"]["x"], 80.5);
    EXPECT_EQ(gespeichert["teilnahme"]["klasse"]["aktiv"], true);
    // The tick was sent for teilnahme alone and must not spread to another kind.
    EXPECT_EQ(gespeichert["sieger"]["klasse"]["aktiv"], false);
    EXPECT_EQ(gespeichert["schriftart"], "roboto");
    // The whole layout is written, defaults included.
    EXPECT_EQ(gespeichert["ehren"]["seite"]["breite_mm"], 298.25);

    const auto danach = werte(hier);
    // Saving also moves the preview on, by exactly one step, although the same request renders the
    // page again.
    EXPECT_EQ(danach["version"].get<std::uint64_t>(), vorher + 1);
    EXPECT_EQ(danach["layout"]["teilnahme"]["name"]["x"], 80.5);
    EXPECT_EQ(danach["schriftart"], "roboto");
}

TEST(LayoutEditor, AnderesGeraetWirdAbgewiesen) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    Sitzungsclient geraet(u, "127.0.0.2");
    const auto datei = pfade(u).urkunden_layout_json;
    // A sparse file on purpose: a save would write the whole layout with its defaults, so
    // comparing the text shows even a rewrite that changes no value.
    datei_schreiben(datei, R"({"teilnahme":{"seite":{"breite_mm":148}}})");
    const auto vorher = werte(hier)["version"];

    auto a = formular_senden(geraet, {{"teilnahme__name__x", "10"}, {"aktion", "speichern"}});
    // The form is answered with a redirect, and the reason appears on the next page of the same
    // session. The feed, posted to further down, answers with status 403 and JSON instead.
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.kopf("Location").value_or(""), "/veranstaltungen");
    EXPECT_EQ(datei_lesen(datei), R"({"teilnahme":{"seite":{"breite_mm":148}}})");
    auto seite = geraet.get("/veranstaltungen");
    EXPECT_TRUE(enthaelt(seite.koerper, "nur direkt an diesem Rechner möglich"));

    // The preview feed is the main computer's as well: another device cannot replace what it shows.
    auto w = geraet.post("/urkunden/layout/vorschau-werte", "teilnahme__name__x=1&vorschau_typ=ehren");
    EXPECT_EQ(w.status, 403u);
    EXPECT_EQ(JsonWert::parse(w.koerper)["ok"], false);
    // Neither refused request may leave a trace: the version is the same, and the kind is not the
    // ehren that was posted.
    const auto danach = werte(hier);
    EXPECT_EQ(danach["version"], vorher);
    EXPECT_EQ(danach["typ"], "teilnahme");
    // Looking at the page is allowed from every device.
    EXPECT_EQ(geraet.get("/urkunden/layout").status, 200u);
}

TEST(LayoutEditor, ZuruecksetzenLoeschtDieDatei) {
    struct Fall {
        const char *name;
        bool datei_da;
    } faelle[] = {{"mit Datei", true}, {"ohne Datei", false}};
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        // A new environment for each case, so the second one really starts without a layout file
        // and with a preview of its own.
        Seitenumgebung u;
        Sitzungsclient hier(u);
        const auto datei = pfade(u).urkunden_layout_json;
        if (f.datei_da)
            datei_schreiben(datei, R"({"schriftart":"roboto","teilnahme":{"name":{"x":33}}})");
        const auto vorher = werte(hier)["version"].get<std::uint64_t>();
        // The first aktion decides; nothing else of the form is applied.
        auto a =
            formular_senden(hier, {{"aktion", "zuruecksetzen"}, {"aktion", "speichern"}, {"teilnahme__name__x", "50"}});
        ASSERT_EQ(a.status, 200u);
        EXPECT_TRUE(enthaelt(a.koerper, "✓ Gespeichert"));
        // Resetting removes the file instead of writing the defaults into it, and it succeeds just
        // the same when there was none.
        EXPECT_FALSE(fs::exists(datei));
        // In the first case the file said roboto, so the checked default font shows that the page
        // was built after the deletion.
        EXPECT_TRUE(enthaelt(a.koerper, "value=\"liberation-sans\" checked"));
        EXPECT_EQ(werte(hier)["version"].get<std::uint64_t>(), vorher + 1);
    }
}

TEST(LayoutEditor, BilderImFormular) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    const auto p = pfade(u);
    // The signature image has to exist first, or its removal below would prove nothing.
    datei_schreiben(p.unterschrift_png, kleines_png());

    // A file wins over the removal flag; the flag "1" alone removes; the rest of the form is saved either way.
    auto a = formular_senden(hier, {{"schulstempel_datei", kleines_png(), std::string("stempel.png")},
                                    {"schulstempel_entfernen", "1"},
                                    {"unterschrift_entfernen", "1"},
                                    {"teilnahme__jahr__x", "99"}});
    ASSERT_EQ(a.status, 200u);
    EXPECT_TRUE(fs::exists(p.schulstempel_png));
    EXPECT_FALSE(fs::exists(p.unterschrift_png));
    EXPECT_TRUE(enthaelt(a.koerper, "data:image/png;base64,"));
    EXPECT_EQ(JsonWert::parse(datei_lesen(p.urkunden_layout_json))["teilnahme"]["jahr"]["x"], 99);

    // A refused image is a flash on the page; the layout is still saved.
    auto b = formular_senden(hier,
                             {{"unterschrift_datei", "kein Bild", std::string("x.png")}, {"teilnahme__jahr__x", "98"}});
    ASSERT_EQ(b.status, 200u);
    EXPECT_TRUE(enthaelt(b.koerper, "Unterschrift: "));
    EXPECT_TRUE(enthaelt(b.koerper, "flash-error"));
    EXPECT_EQ(JsonWert::parse(datei_lesen(p.urkunden_layout_json))["teilnahme"]["jahr"]["x"], 98);
}

TEST(LayoutEditor, AbgeschnittenesFormularAendertNichts) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    const auto datei = pfade(u).urkunden_layout_json;
    datei_schreiben(datei, R"({"teilnahme":{"klasse":{"aktiv":true}}})");
    auto koerper = layoutformular({{"teilnahme__name__x", "12"}, {"teilnahme__klasse__aktiv", "1"}});
    // Ten bytes are less than the closing line, which holds the 22 characters of the boundary and
    // four dashes. Both fields are therefore complete in the body and only the end is damaged;
    // even so, none of them may be applied.
    koerper.resize(koerper.size() - 10); // no closing delimiter
    auto a = hier.anfrage("POST", "/urkunden/layout",
                          {{"Content-Type", "multipart/form-data; boundary=" + LAYOUTGRENZE}}, koerper);
    // The page comes back with status 200 and a message, so only the text and the untouched file
    // show that nothing was saved.
    ASSERT_EQ(a.status, 200u);
    EXPECT_FALSE(enthaelt(a.koerper, "✓ Gespeichert"));
    EXPECT_TRUE(enthaelt(a.koerper, "nicht vollständig angekommen"));
    EXPECT_EQ(datei_lesen(datei), R"({"teilnahme":{"klasse":{"aktiv":true}}})");
}

TEST(Vorschauwerte, StartwerteUndGespeichertesLayout) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    // The font is not one of the known ones and has to give way to the default, while the page
    // width of the same file is kept.
    datei_schreiben(pfade(u).urkunden_layout_json, R"({"teilnahme":{"seite":{"breite_mm":148}},"schriftart":"comic"})");
    const auto w = werte(hier);
    // The version starts at 0, and this first read of the feed does not count as a change.
    EXPECT_EQ(w["version"], 0);
    EXPECT_EQ(w["typ"], "teilnahme");
    // Checked apart from the value, because the JSON library treats 148 and 148.0 as equal.
    EXPECT_TRUE(w["layout"]["teilnahme"]["seite"]["breite_mm"].is_number_integer());
    EXPECT_EQ(w["layout"]["teilnahme"]["seite"]["breite_mm"], 148);
    EXPECT_EQ(w["schriftart"], "liberation-sans");
    // The six are version, typ, layout, schriftart, bilder and vorlagen; a further member would
    // change the count.
    EXPECT_EQ(w.size(), 6u);
    EXPECT_EQ(w["bilder"], JsonWert::parse(R"({"schulstempel":false,"unterschrift":false})"));
    EXPECT_EQ(w["vorlagen"], JsonWert::parse(R"({"teilnahme":false,"sieger":false,"ehren":false})"));
}

TEST(Vorschauwerte, PostSetztLayoutUndArt) {
    struct Fall {
        const char *formular;
        const char *typ_danach;
    } faelle[] = {
        {"vorschau_typ=ehren&teilnahme__name__x=61", "ehren"},
        {"vorschau_typ=Ehren&teilnahme__name__x=61", "sieger"},
        {"vorschau_typ=schriftart&teilnahme__name__x=61", "sieger"},
        {"vorschau_typ=&vorschau_typ=ehren&teilnahme__name__x=61", "sieger"},
        {"teilnahme__name__x=61", "sieger"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.formular);
        Seitenumgebung u;
        Sitzungsclient hier(u);
        // Sets a kind other than the initial teilnahme, so that keeping the old kind can be told
        // from falling back to the start value.
        ASSERT_EQ(hier.post("/urkunden/layout/vorschau-werte", "vorschau_typ=sieger").status, 200u);
        const auto vorher = werte(hier)["version"].get<std::uint64_t>();
        auto a = hier.post("/urkunden/layout/vorschau-werte", f.formular);
        ASSERT_EQ(a.status, 200u);
        EXPECT_EQ(JsonWert::parse(a.koerper), JsonWert::parse(R"({"ok":true})"));
        const auto w = werte(hier);
        // One step for each post, also when its kind was refused, because the layout changed.
        EXPECT_EQ(w["version"].get<std::uint64_t>(), vorher + 1);
        EXPECT_EQ(w["typ"], f.typ_danach);
        EXPECT_EQ(w["layout"]["teilnahme"]["name"]["x"], 61);
        // Nothing of the preview reaches the disk.
        EXPECT_FALSE(fs::exists(pfade(u).urkunden_layout_json));
    }
}

// Preview values and a layout file nested far deeper than any layout: a posted value is no number and
// changes nothing, a file that deep is no layout and the default stands in; the program answers on.
TEST(Vorschauwerte, TiefVerschachtelteWerteAendernNichts) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    // 200,000 brackets open and as many close. Encoded for a form, each takes three characters, so
    // the first two bodies are about 1.2 million characters long.
    const std::string tief = std::string(200'000, '[') + std::string(200'000, ']');
    std::string kodiert;
    for (char c : tief)
        kodiert += c == '[' ? "%5B" : "%5D";
    // Taken before the first post, when there is no layout file, so it is the plain default that
    // every case is measured against.
    const auto standard = werte(hier)["layout"];
    struct Fall {
        const char *name;
        std::string inhaltstyp;
        std::string koerper;
    };
    // The same nesting by each way in: as a form value, as a field name, in a multipart form and
    // as a JSON body.
    const Fall faelle[] = {
        {"Formularwert", "application/x-www-form-urlencoded", "teilnahme__name__x=" + kodiert + "&vorschau_typ=ehren"},
        {"Formularname", "application/x-www-form-urlencoded", kodiert + "=1"},
        {"mehrteilig", "multipart/form-data; boundary=" + LAYOUTGRENZE, layoutformular({{"teilnahme__name__x", tief}})},
        {"JSON", "application/json", R"({"teilnahme": )" + tief + "}"},
    };
    for (const auto &f : faelle) {
        auto a = hier.anfrage("POST", "/urkunden/layout/vorschau-werte", {{"Content-Type", f.inhaltstyp}}, f.koerper);
        EXPECT_EQ(a.status, 200u) << f.name << " " << a.koerper;
        // Only the layout is compared: the first case also carries a valid kind, which may well be
        // taken over.
        EXPECT_EQ(werte(hier)["layout"], standard) << f.name;
    }

    // Restored or copied in, a layout file as deep reads as none.
    datei_schreiben(pfade(u).urkunden_layout_json, R"({"teilnahme": )" + tief + "}");
    ASSERT_EQ(hier.post("/urkunden/layout/vorschau-werte", "vorschau_typ=sieger").status, 200u);
    EXPECT_EQ(werte(hier)["layout"], standard);
    // The editor page reads the same file and has to open with it too.
    EXPECT_EQ(hier.get("/urkunden/layout").status, 200u);
}

TEST(Vorschauwerte, EditorSeiteSetztZurueck) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    datei_schreiben(pfade(u).urkunden_layout_json, R"({"teilnahme":{"name":{"x":44}}})");
    // The preview now shows 61 while the file still says 44, so the two sources can be told apart
    // below.
    ASSERT_EQ(hier.post("/urkunden/layout/vorschau-werte", "teilnahme__name__x=61&vorschau_typ=ehren").status, 200u);
    EXPECT_EQ(werte(hier)["layout"]["teilnahme"]["name"]["x"], 61);
    const auto vorher = werte(hier)["version"].get<std::uint64_t>();

    // This GET changes state: opening the editor drops the unsaved preview values, loads the
    // stored layout into the feed and raises the version by one.
    auto seite = hier.get("/urkunden/layout");
    ASSERT_EQ(seite.status, 200u);
    EXPECT_TRUE(enthaelt(seite.koerper, "<title>Urkunden-Positionen - ZUQ-Tool</title>"));
    EXPECT_TRUE(enthaelt(seite.koerper, "name=\"teilnahme__name__x\" value=\"44\""));
    EXPECT_FALSE(enthaelt(seite.koerper, "✓ Gespeichert"));
    EXPECT_TRUE(enthaelt(seite.koerper, "Noch kein Bild hochgeladen."));
    const auto w = werte(hier);
    EXPECT_EQ(w["version"].get<std::uint64_t>(), vorher + 1);
    EXPECT_EQ(w["layout"]["teilnahme"]["name"]["x"], 44);
    EXPECT_EQ(w["typ"], "ehren"); // the kind stays
}

TEST(Vorschauwerte, DateienDerVeranstaltung) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    const auto p = pfade(u);
    fs::create_directories(p.schulstempel_png); // a folder is no image
    datei_schreiben(p.unterschrift_png, kleines_png());
    // One letter is no JPEG, yet the feed reports the scan as there: for a background it goes by
    // the file's presence, not by its content.
    datei_schreiben(p.ordner / "urkunden_vorlage_ehren.jpg", "x");
    const auto w = werte(hier);
    EXPECT_EQ(w["bilder"], JsonWert::parse(R"({"schulstempel":false,"unterschrift":true})"));
    EXPECT_EQ(w["vorlagen"], JsonWert::parse(R"({"teilnahme":false,"sieger":false,"ehren":true})"));
}

// Counts how often the feed's name occurs in the error log. One report may contain it more than
// once, so the numbers are only good for comparing with each other.
std::size_t berichte(Seitenumgebung &u) {
    const auto log = datei_lesen(u.datenordner() / "protokoll" / "error.log");
    std::size_t n = 0;
    for (auto i = log.find("vorschau-werte"); i != std::string::npos; i = log.find("vorschau-werte", i + 1))
        ++n;
    return n;
}

TEST(Vorschauwerte, WiederholterFehlerEinmalJeMinuteGemeldet) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    std::atomic<int> sekunden{0};
    const auto basis = std::chrono::steady_clock::now();
    // The test's own clock: a fixed start plus the seconds set below, so a minute passes without
    // waiting. Both locals are captured by reference and have to outlive the requests.
    u.zustand().monotone_uhr = [&] { return basis + std::chrono::seconds(sekunden.load()); };
    // No event can be found or made any more: the events folder is a file.
    fs::remove_all(u.veranstaltungen());
    datei_schreiben(u.veranstaltungen(), "kein Ordner");

    // The first failure, at second 0, is reported and starts the minute.
    EXPECT_EQ(hier.get("/urkunden/layout/vorschau-werte").status, 500u);
    const auto nach_erstem = berichte(u);
    EXPECT_GT(nach_erstem, 0u);
    for (int i = 0; i < 5; ++i) {
        // Seconds 0, 10, 20, 30 and 40, all inside the minute. Each request still gets its error
        // answer; only the log entry is held back.
        sekunden = 10 * i;
        auto a = hier.get("/urkunden/layout/vorschau-werte");
        EXPECT_EQ(a.status, 500u);
        EXPECT_EQ(JsonWert::parse(a.koerper)["ok"], false);
    }
    EXPECT_EQ(berichte(u), nach_erstem);
    // One second past the minute, so the same error is reported again.
    sekunden = 61;
    EXPECT_EQ(hier.get("/urkunden/layout/vorschau-werte").status, 500u);
    EXPECT_GT(berichte(u), nach_erstem);
}

TEST(Vorschauseite, KontextUndSkript) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto a = hier.get("/urkunden/layout/vorschau");
    ASSERT_EQ(a.status, 200u);
    EXPECT_EQ(a.kopf("Content-Type").value_or(""), "text/html; charset=utf-8");
    for (std::string_view teil : {
             "<title>Urkunden-Vorschau ZUQ-Tool</title>",
             "class=\"vorschau-seite\"",
             "data-typ=\"ehren\"",
             "<option value=\"0\">Vev Rezevider</option>",
             R"(beispiele: [["Vev","Rezevider",812],)",
             R"(urlWerte: "/urkunden/layout/vorschau-werte")",
             R"(urlBild: "/urkunden/layout/bild-anzeigen/FELD")",
             R"(urlVorlage: "/urkunden/layout/vorlage/TYP")",
             R"(urlStandardVorlage: "/static/images/urkunden/vorlage-TYP.jpg")",
             "Quarzrat für Sport, ",
             R"(relevant: ["Sprint 50)",
             "Ballwurf 80\u202fg: 38,5\u202fm",
             "/static/js/urkunden_vorschau.js",
         })
        EXPECT_TRUE(enthaelt(a.koerper, teil)) << teil;
    // Static files the page and its script need are built in.
    for (std::string_view pfad :
         {"/static/js/urkunden_vorschau.js", "/static/css/urkunden_vorschau.css", "/static/css/urkunden_layout.css",
          "/static/js/urkunden_layout.js", "/static/images/urkunden/vorlage-teilnahme.jpg",
          "/static/images/urkunden/vorlage-sieger.jpg", "/static/images/urkunden/vorlage-ehren.jpg"})
        EXPECT_EQ(hier.get(pfad).status, 200u) << pfad;
}

} // namespace

} // namespace urkunden_editor_test
