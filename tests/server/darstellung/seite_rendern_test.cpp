// Rendering with the base context, the JSON conversions and the two template objects.
#include "hilfen/prozess.hpp"
#include "kern/version.hpp"
#include "server/darstellung/seite_rendern.hpp"

#include "daten/hilfen.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "server/darstellung/vorlagen_umgebung.hpp"
#include "server/darstellung/vorlagenobjekte.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/zustand.hpp"

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include <fstream>

namespace zuq::server {
namespace {

namespace v = vorlagen;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Gives each test a fresh folder and Zustand. Members are destroyed in reverse order, so the
// fixture releases its Zustand before ordner goes away; keep ordner declared first.
struct Seitenrendern : testing::Test {
    daten::test::TempOrdner ordner;
    std::shared_ptr<Zustand> zustand = std::make_shared<Zustand>();

    // The clock is fixed at 14 March 2026, 09:05, so no result depends on the day of the run. The
    // environment has to be set here because vorlage() adds to it.
    void SetUp() override {
        zustand->kontext = zuq::test::kontext_anlegen(ordner.pfad, daten::test::SCHLUESSEL_A,
                                                      [] { return daten::lokale_zeit(2026, 3, 14, 9, 5, 0); });
        zustand->umgebung = server::umgebung();
    }
    // ASSERT_TRUE leaves only this helper, so after a template is refused the calling test still
    // runs on and its later checks fail too.
    void vorlage(std::string name, std::string text) {
        auto r = zustand->umgebung.vorlage_hinzufuegen(std::move(name), std::move(text));
        ASSERT_TRUE(r) << r.error().ausfuehrlich();
    }
    // The defaults describe a browser on the main computer. Tests vary the address to play another
    // device and the host to change the port; make_address throws on a malformed address.
    static Anfrage anfrage(std::string pfad, std::string adresse = "127.0.0.1", std::string host = "127.0.0.1:8765") {
        return anfrage_aufbauen("GET", std::move(pfad), {{"host", std::move(host)}},
                                boost::asio::ip::make_address(adresse));
    }
    // Folds success and failure into one string, so a test can compare either with a single
    // expectation. A failed rendering starts with "FEHLER: ".
    std::string seite(std::string_view name, v::Wert kontext = v::Wert(v::Abbildung{}),
                      const Anfrage &a = anfrage("/x")) {
        auto text = rendere(*zustand, a, name, std::move(kontext));
        if (!text)
            return "FEHLER: " + text.error();
        return *text;
    }
};

TEST_F(Seitenrendern, SeiteAufBaseMitBasiskontext) {
    // Prints base context values that the test does not pass in, so each field between the bars
    // must come from rendere() itself.
    vorlage("probe.html", "{% extends \"base.html\" %}{% block title %}Probe{% endblock %}"
                          "{% block content %}<p id=\"inhalt\">{{ veranstaltung.veranstaltungsname }}|{{ version }}|"
                          "{{ pin_mindestlaenge }}|{{ ist_hauptrechner }}|{{ netzwerk_ip }}|{{ cloud_sync_hinweis }}|"
                          "{{ request.environ.SERVER_PORT }}|{{ aktive_veranstaltungs_id }}</p>{% endblock %}");
    // The angle brackets show that the notice is escaped both in the page's own block and in the
    // banner of base.html.
    zustand->cloud_sync_hinweis = "Wolke <warnung>";
    // SERVER_PORT is taken from the Host header, here 9000, and the path /schueler makes
    // Teilnehmer the current menu entry.
    auto text = seite("probe.html", v::Wert(v::Abbildung{}), anfrage("/schueler", "127.0.0.1", "localhost:9000"));
    EXPECT_NE(text.find("<title>Probe - ZUQ-Tool</title>"), std::string::npos) << text;
    EXPECT_NE(text.find("<p id=\"inhalt\">Quarzfest 2026|" + std::string(kern::PROGRAMMVERSION) +
                        "|6|True|None|Wolke &lt;warnung&gt;|9000|quarzfest-2026</p>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("aria-current=\"page\">Teilnehmer</a>"), std::string::npos);
    EXPECT_NE(text.find("<div class=\"hinweis hinweis-warnung\" role=\"alert\">Wolke &lt;warnung&gt;</div>"),
              std::string::npos);
    // Another device: no report link in the menu, no cloud notice.
    auto fremd = seite("probe.html", v::Wert(v::Abbildung{}), anfrage("/", "127.0.0.2"));
    EXPECT_EQ(fremd.find("Fehlerbericht</a>"), std::string::npos);
    EXPECT_EQ(fremd.find("hinweis-warnung"), std::string::npos);
}

TEST_F(Seitenrendern, SeitenkontextGehtVorUndPortIstText) {
    // The 5000 in get() is a number, so "is string" can only be true if SERVER_PORT is really
    // present and held as text. pin_mindestlaenge, by contrast, must be a number for 6 + 1 to give
    // 7.
    vorlage("p.html", "{{ version }}|{{ ist_hauptrechner }}|{{ request.environ.SERVER_PORT ~ '' }}|"
                      "{{ pin_mindestlaenge + 1 }}|{{ request.environ.get('SERVER_PORT', 5000) is string }}");
    auto text =
        seite("p.html", v::Wert(v::Abbildung{{"version", v::Wert("9.9")}, {"ist_hauptrechner", v::Wert(nullptr)}}),
              anfrage("/", "127.0.0.1", "127.0.0.1"));
    // A page value wins as soon as its key exists, even when it is null: ist_hauptrechner prints
    // None and does not fall back to True. A Host without a port gives 80.
    EXPECT_EQ(text, "9.9|None|80|7|True");
}

TEST_F(Seitenrendern, FlashNachrichtenEinmalJeSeite) {
    // Asks for the messages three times within one page; all three calls must see the same two
    // messages.
    vorlage("f.html", "{% for k, t in get_flashed_messages(with_categories=true) %}[{{ k }}:{{ t }}]{% endfor %}"
                      "{{ get_flashed_messages(with_categories=true)|length }}{{ get_flashed_messages() }}");
    vorlage("leer.html", "nichts");
    Sitzung sitzung{std::string(64, 'a'), zustand->sitzungen};
    flash(sitzung, "success", "Gespeichert");
    flash(sitzung, "error", "Nein <b>");
    Anfrage a = anfrage("/");
    // The request gets its own copy of sitzung, made after both flash() calls.
    a.sitzung = std::make_shared<Sitzung>(sitzung);
    // A page that never asks for the messages must leave them waiting for the next one.
    EXPECT_EQ(seite("leer.html", v::Wert(v::Abbildung{}), a), "nichts");
    EXPECT_EQ(seite("f.html", v::Wert(v::Abbildung{}), a),
              "[success:Gespeichert][error:Nein &lt;b&gt;]2[&#39;Gespeichert&#39;, &#39;Nein &lt;b&gt;&#39;]");
    // The previous page used the messages up, so the count is 0 and the list is empty.
    EXPECT_EQ(seite("f.html", v::Wert(v::Abbildung{}), a), "0[]");
}

TEST_F(Seitenrendern, FehlerAlsText) {
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(seite("gibt_es_nicht.html").rfind("FEHLER: ", 0), 0u);
    // Adding this template succeeds; the unknown endpoint is noticed only when url_for runs during
    // rendering.
    vorlage("kaputt.html", "{{ url_for('unbekannt') }}");
    EXPECT_NE(seite("kaputt.html").find("unbekannter Endpunkt unbekannt"), std::string::npos);
    Anfrage a = anfrage("/");
    auto antwort = rendere_antwort(*zustand, a, "base.html", v::Wert(v::Abbildung{}));
    ASSERT_TRUE(antwort) << antwort.error();
    EXPECT_EQ(antwort->status, 200u);
    EXPECT_EQ(antwort->kopf("content-type").value_or(""), "text/html; charset=utf-8");
    // An ordinary page carries no cache-control header, unlike the page with the key in the next
    // test.
    EXPECT_FALSE(antwort->kopf("cache-control"));
}

TEST_F(Seitenrendern, SchluesselNieAnAndereGeraete) {
    vorlage("schluessel.html", "{{ s }}");
    // This is the same key that SetUp gave to the context. For the main computer the page is
    // delivered with no-store; for another address rendering fails, and the error text must not
    // repeat the key.
    v::Wert kontext(v::Abbildung{{"s", v::Wert(daten::test::SCHLUESSEL_A)}});
    auto haupt = rendere_antwort(*zustand, anfrage("/"), "schluessel.html", kontext);
    ASSERT_TRUE(haupt);
    EXPECT_EQ(haupt->kopf("cache-control").value_or(""), "no-store");
    auto fremd = rendere_antwort(*zustand, anfrage("/", "192.168.1.30"), "schluessel.html", kontext);
    ASSERT_FALSE(fremd);
    EXPECT_EQ(fremd.error().find(daten::test::SCHLUESSEL_A), std::string::npos);
}

TEST_F(Seitenrendern, TestdatenMarkierung) {
    vorlage("m.html", "{{ testdaten_markiert }}");
    EXPECT_EQ(seite("m.html"), "False");
    auto pfad = testdaten_markierung_pfad(*zustand);
    ASSERT_TRUE(pfad);
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // next rendering. The same Zustand then switches from False to True, which means the marker is
    // looked up per page and not remembered.
    std::ofstream(*pfad) << "x";
    EXPECT_EQ(seite("m.html"), "True");
    EXPECT_EQ(pfad->filename(), "testdaten_erzeugt.txt");
}

TEST(JsonAlsVorlagenwert, Abbildungsregeln) {
    // Six pairs with "b" twice leave five entries, and "b" keeps its first place because
    // ordered_json preserves insertion order. Number kinds follow the JSON text: 5 is unsigned, -5
    // signed, and 5.0 stays floating point although it is whole.
    auto wert = wert_als_vorlagenwert(Json::parse(R"({"b": 5, "a": -5, "c": 5.0, "d": null, "e": [1, "x"], "b": 6})"));
    const auto *m = wert.abbildung();
    // m points into wert, so wert must outlive it.
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 5u);
    EXPECT_EQ(m->begin()->first, v::Wert("b"));
    EXPECT_EQ(m->finden("b")->art(), v::Wert::Art::Natuerlich);
    EXPECT_EQ(m->finden("a")->art(), v::Wert::Art::Ganzzahl);
    EXPECT_EQ(m->finden("c")->art(), v::Wert::Art::Gleitzahl);
    EXPECT_TRUE(m->finden("d")->ist_keiner());
    EXPECT_EQ(m->finden("e")->anzeige(), "[1, 'x']");
}

TEST_F(Seitenrendern, DatumZeitUndBehinderungsklassenInVorlagen) {
    using namespace std::chrono;
    // The loop prints only the first and last of the twelve classes. Index 6 is the seventh class,
    // whose key must equal a separately built object with the value B1, so the comparison goes by
    // content.
    vorlage("o.html", "{{ z }}|{{ z.strftime('%d.%m.%Y, %H:%M:%S') }}|{{ z.jahr is undefined }}|{{ z < spaeter }}|"
                      "{% for klasse, beschreibung in b.items() %}{% if loop.first or loop.last %}{{ klasse.value }}="
                      "{{ beschreibung }};{% endif %}{% endfor %}{{ b.items()|length }}|"
                      "{{ b.items()[6][0] == gewaehlt }}");
    const DatumZeit zeit{local_days{year{2024} / June / 21} + hours{9} + minutes{5} + seconds{7}};
    v::Wert kontext(v::Abbildung{
        {"z", datum_zeit_wert(zeit)},
        {"spaeter", datum_zeit_wert(DatumZeit{zeit.zeit + nanoseconds{1}})},
        {"b", behinderungsklassen_beschreibungen()},
        {"gewaehlt", wert_als_vorlagenwert(Json{{"value", "B1"}})},
    });
    EXPECT_EQ(seite("o.html", kontext), "2024-06-21 09:05:07|21.06.2024, 09:05:07|True|True|"
                                        "A1=A1 - Leichtbehinderte;E=E - Kleinwuchs;12|True");

    struct Fall {
        std::string vorlage;
        std::string erwartet;
    };
    // A wrong argument count or type is reported like a missing method; only a pattern the
    // formatter refuses has its own message.
    const Fall fehler[] = {
        {"{{ z.strftime('%Q') }}", "ungueltiges Format"},
        {"{{ z.strftime() }}", "unknown method"},
        {"{{ z.strftime('%d', '%m') }}", "unknown method"},
        {"{{ z.strftime(5) }}", "unknown method"},
        {"{{ z.isoformat() }}", "unknown method"},
        {"{{ b.items(1) }}", "unknown method"},
        {"{{ b.keys() }}", "unknown method"},
    };
    for (const auto &f : fehler) {
        // Each round reuses the name f.html, so adding a template must replace the earlier one of
        // that name.
        vorlage("f.html", f.vorlage);
        auto text = seite("f.html", kontext);
        EXPECT_EQ(text.rfind("FEHLER: ", 0), 0u) << f.vorlage << " -> " << text;
        EXPECT_NE(text.find(f.erwartet), std::string::npos) << f.vorlage << " -> " << text;
    }
}

} // namespace
} // namespace zuq::server
