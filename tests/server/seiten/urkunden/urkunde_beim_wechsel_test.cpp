// One pupil's certificate while the main computer switches the active event: the PDF is built from the event the
// request opened alone, its pupil, stamp, signature and layout, never half from the event switched to.
#include "daten/auswertung/urkundendruck.hpp"
#include "hilfen/prozess.hpp"

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/bilder_erzeugen.hpp"
#include "hilfen/ergebnisveranstaltung.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"
#include "pdf/pdf_pruefen.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <utility>

namespace urkunde_beim_wechsel_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// An image of that size, which the PDF lists with its size.
std::string bild(std::uint32_t breite, std::uint32_t hoehe) {
    zuq::test::PngVorgabe v;
    v.breite = breite;
    v.hoehe = hoehe;
    v.proben.assign(std::size_t(breite) * hoehe * 3, 128);
    return zuq::test::png_erzeugen(v);
}

struct Dateien {
    std::pair<int, int> stempel, unterschrift;
    double name_x; // where the participation certificate puts the name
};

void dateien_ablegen(const daten::VeranstaltungsPfade &pfade, const Dateien &d) {
    datei_schreiben(pfade.schulstempel_png, bild(d.stempel.first, d.stempel.second));
    datei_schreiben(pfade.unterschrift_png, bild(d.unterschrift.first, d.unterschrift.second));
    Json layout;
    layout["teilnahme"]["schulstempel"]["aktiv"] = true;
    layout["teilnahme"]["unterschrift"]["aktiv"] = true;
    layout["teilnahme"]["name"]["x"] = d.name_x;
    datei_schreiben(pfade.urkunden_layout_json, layout.dump());
}

// The pupil of event `pfade`: one with a participation certificate.
void schueler_anlegen(const daten::VeranstaltungsPfade &pfade, const std::string &nachname) {
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), pfade.datenbank, SEITEN_SCHLUESSEL);
    ASSERT_TRUE(v) << v.error().anzeige();
    ASSERT_TRUE(daten::aktualisiere_schema(*v, {}));
    const auto sql =
        disziplinen_mit_riegen_sql({sprint_50m(1), weitsprung(2), ballwurf_200g(3)}, "a") + ";" +
        zuq::test::schueler_sql({{.id = 1, .vorname = "Ida", .nachname = nachname, .klasse = "5a", .nummer = 1}}) +
        ";" +
        zuq::test::teilnahme_sql({{.schueler_id = 1, .riege_id = 1, .leistung = 12.5, .punkte = 10},
                                  {.schueler_id = 1, .riege_id = 2, .leistung = 1.5, .punkte = 10},
                                  {.schueler_id = 1, .riege_id = 3, .leistung = 5.0, .punkte = 10}});
    auto r = v->stapel(sql);
    ASSERT_TRUE(r) << r.error().anzeige();
}

// What tells two certificates apart: the words with their places (not the document's creation time), and the sizes
// of the images.
struct Urkundeninhalt {
    std::string text;
    std::multiset<std::pair<std::string, std::string>> bilder;
    bool operator==(const Urkundeninhalt &) const = default;
};

Urkundeninhalt inhalt(const std::string &pdf) {
    Urkundeninhalt i;
    for (const auto &z : zuq::test::zeilen(zuq::test::pdf_werkzeug(pdf, "pdftotext -bbox -enc UTF-8 {} -").text))
        if (z.find("<word ") != std::string::npos)
            i.text += z + "\n";
    for (const auto &z : zuq::test::zeilen(zuq::test::pdf_werkzeug(pdf, "pdfimages -list {}").text)) {
        auto w = zuq::test::woerter_der_zeile(z);
        if (w.size() >= 5 && w[2] == "image")
            i.bilder.emplace(w[3], w[4]);
    }
    return i;
}

// The switch the test makes while the certificate is built: from the hook, on the thread of the request.
const daten::Datenkontext *wechsel_kontext = nullptr;
std::string wechsel_ziel;
std::atomic<int> wechsel_anzahl{0};

void wechseln() {
    if (!wechsel_kontext)
        return;
    (void)daten::setze_aktive_veranstaltung(*wechsel_kontext, wechsel_ziel);
    ++wechsel_anzahl;
}

struct Beobachter {
    const daten::Datenkontext &kontext;
    explicit Beobachter(const daten::Datenkontext &k) : kontext(k) {
        daten::druckdatenbeobachter_setzen_fuer_tests(kontext, wechseln);
    }
    ~Beobachter() {
        daten::druckdatenbeobachter_setzen_fuer_tests(kontext, nullptr);
        wechsel_kontext = nullptr;
    }
};

TEST(UrkundeBeimWechsel, EineVeranstaltungJeUrkunde) {
    Seitenumgebung u;
    Sitzungsclient hier{u};
    ASSERT_EQ(hier.get("/veranstaltungen").status, 200u);
    auto aktiv = daten::aktive_veranstaltung_id(u.kontext());
    ASSERT_TRUE(aktiv);
    const std::string a = *aktiv;
    auto angelegt = daten::lege_veranstaltung_an(u.kontext(), {{"veranstaltungsname", "Herbstfest"}}, false);
    ASSERT_TRUE(angelegt) << angelegt.error().anzeige();
    const std::string b = (*angelegt)["id"].get<std::string>();
    const auto pfade_a = daten::veranstaltungspfade(u.kontext(), a);
    const auto pfade_b = daten::veranstaltungspfade(u.kontext(), b);
    ASSERT_TRUE(pfade_a && pfade_b);
    schueler_anlegen(*pfade_a, "Aalberg");
    schueler_anlegen(*pfade_b, "Bergmann");
    dateien_ablegen(*pfade_a, {{40, 20}, {50, 10}, 96});
    dateien_ablegen(*pfade_b, {{30, 60}, {12, 34}, 60});

    // Each event's certificate built alone.
    auto allein = [&](const std::string &id) {
        EXPECT_TRUE(daten::setze_aktive_veranstaltung(u.kontext(), id));
        auto antwort = hier.get("/urkunden/pdf/schueler/1");
        EXPECT_EQ(antwort.status, 200u) << antwort.koerper;
        return inhalt(antwort.koerper);
    };
    const auto nur_a = allein(a);
    const auto nur_b = allein(b);
    ASSERT_FALSE(nur_a.text.empty());
    ASSERT_NE(nur_a.text, nur_b.text);
    ASSERT_NE(nur_a.bilder, nur_b.bilder);
    EXPECT_EQ(nur_a.bilder, (std::multiset<std::pair<std::string, std::string>>{{"40", "20"}, {"50", "10"}}));
    EXPECT_NE(nur_a.text.find("Aalberg"), std::string::npos);

    // The main computer switches to the other event after the request read its pupil, before the layout and
    // the images are read.
    struct Fall {
        std::string von, nach;
        const Urkundeninhalt *erwartet;
    } faelle[] = {{a, b, &nur_a}, {b, a, &nur_b}};
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.von + " -> " + f.nach);
        ASSERT_TRUE(daten::setze_aktive_veranstaltung(u.kontext(), f.von));
        const Beobachter beobachter(u.kontext());
        wechsel_kontext = &u.kontext();
        wechsel_ziel = f.nach;
        const int vorher = wechsel_anzahl.load();
        auto antwort = hier.get("/urkunden/pdf/schueler/1");
        ASSERT_EQ(antwort.status, 200u) << antwort.koerper;
        ASSERT_EQ(wechsel_anzahl.load(), vorher + 1);
        EXPECT_EQ(daten::aktive_veranstaltung_id(u.kontext()), f.nach);
        const auto gebaut = inhalt(antwort.koerper);
        EXPECT_EQ(gebaut.bilder, f.erwartet->bilder);
        EXPECT_EQ(gebaut.text, f.erwartet->text);
    }
}

} // namespace

} // namespace urkunde_beim_wechsel_test
