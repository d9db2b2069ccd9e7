// schicht: server
// Renders a 2,000-row pupil table (three url_for calls, two filters and an if per row) with the
// program's template environment and, in the same run, with Python's Jinja2 on the same template
// and data (bench/vorlagen_jinja2.py), and prints both times and their ratio.
#include "server/darstellung/vorlagen_umgebung.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace zuq::server;
using zuq::vorlagen::Abbildung;
using zuq::vorlagen::Liste;
using zuq::vorlagen::Wert;

namespace {

constexpr int ZEILEN = 2000;
constexpr int DURCHLAEUFE = 50;

const char *VORLAGE = R"({% for s in schueler %}<tr class="{{ 'markiert' if s.punkte > 30 else 'normal' }}">
<td><a href="{{ url_for('schueler.schueler_bearbeiten', schueler_id=s.id, von='liste') }}">{{ s.nachname }}, {{ s.vorname|kuerze_vornamen }}</a></td>
<td>{{ s.klasse }}</td><td>{{ s.geburtsdatum|deutsches_datum }}</td>
<td>{% if s.punkte > 0 %}{{ s.punkte }}{% else %}-{% endif %}</td>
<td><a href="{{ url_for('ergebnis_einzeln.schueler_ergebnisse', schueler_id=s.id) }}">Ergebnisse</a>
<a href="{{ url_for('urkunden.urkunden_pdf_einzeln', schueler_id=s.id) }}">Urkunde</a></td></tr>
{% endfor %})";

struct Schueler {
    int id;
    std::string vorname, nachname, klasse, geburtsdatum;
    int punkte;
};

std::vector<Schueler> daten() {
    std::vector<Schueler> s;
    const char *vornamen[] = {"Lisa Marie", "Jan Ole", "Ada", "Mehmet Ali Can", "Sophie"};
    const char *nachnamen[] = {"M\xc3\xbcller", "Schmidt & Co", "O'Brien", "Yilmaz", "<Weber>"};
    for (int i = 0; i < ZEILEN; ++i) {
        s.push_back({i + 1, vornamen[i % 5], nachnamen[(i / 5) % 5], fmt::format("{}{}", 5 + i % 6, char('a' + i % 4)),
                     fmt::format("20{:02}-{:02}-{:02}", 10 + i % 6, 1 + i % 12, 1 + i % 28), (i * 7) % 50});
    }
    return s;
}

} // namespace

int main() {
    auto zeilen = daten();
    auto u = *umgebung_bauen({});
    if (auto r = u.vorlage_hinzufuegen("liste.html", VORLAGE); !r) {
        fmt::print(stderr, "{}\n", r.error().ausfuehrlich());
        return 1;
    }
    std::string ergebnis;
    auto start = std::chrono::steady_clock::now();
    double schnellster = 1e9;
    double nur_rendern = 0;
    for (int d = 0; d < DURCHLAEUFE; ++d) {
        auto t0 = std::chrono::steady_clock::now();
        // The context is built per render, as a page handler does.
        Liste liste;
        liste.reserve(zeilen.size());
        for (auto &s : zeilen) {
            liste.emplace_back(Abbildung{{"id", s.id},
                                         {"vorname", s.vorname},
                                         {"nachname", s.nachname},
                                         {"klasse", s.klasse},
                                         {"geburtsdatum", s.geburtsdatum},
                                         {"punkte", s.punkte}});
        }
        Wert kontext(Abbildung{{"schueler", Wert(std::move(liste))}});
        auto t1 = std::chrono::steady_clock::now();
        auto r = u.rendern("liste.html", kontext);
        nur_rendern += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
        if (!r) {
            fmt::print(stderr, "{}\n", r.error().ausfuehrlich());
            return 1;
        }
        ergebnis = std::move(*r);
        schnellster = std::min(
            schnellster, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    double mittel =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / DURCHLAEUFE;
    fmt::print("ZUQ-Vorlagen: {} Zeilen, {} Bytes, Mittel {:.2f} ms (davon Rendern {:.2f} ms, Kontext bauen der Rest), "
               "bester Lauf {:.2f} ms\n",
               ZEILEN, ergebnis.size(), mittel, nur_rendern / DURCHLAEUFE, schnellster);

    // The same template and data through Jinja2: data as JSON, template as a file.
    std::string ordner = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string vorlage_pfad = ordner + "/zuq_bench_vorlage.html", daten_pfad = ordner + "/zuq_bench_daten.json",
                aus_pfad = ordner + "/zuq_bench_jinja2.html";
    std::ofstream(vorlage_pfad) << VORLAGE;
    {
        std::string j = "[";
        for (std::size_t i = 0; i < zeilen.size(); ++i) {
            auto &s = zeilen[i];
            Wert w(Abbildung{{"id", s.id},
                             {"vorname", s.vorname},
                             {"nachname", s.nachname},
                             {"klasse", s.klasse},
                             {"geburtsdatum", s.geburtsdatum},
                             {"punkte", s.punkte}});
            j += (i ? "," : "") + *zuq::vorlagen::als_json(w);
        }
        std::ofstream(daten_pfad) << j << "]";
    }
    // The script lies next to this file; skripte/messen runs from the project root.
    std::filesystem::path hier(__FILE__);
    std::string skript =
        hier.is_absolute() ? (hier.parent_path() / "vorlagen_jinja2.py").string() : "bench/vorlagen_jinja2.py";
    std::string befehl =
        fmt::format("/usr/bin/python3 '{}' '{}' '{}' '{}' {}", skript, vorlage_pfad, daten_pfad, aus_pfad, DURCHLAEUFE);
    FILE *p = popen(befehl.c_str(), "r");
    if (!p)
        return 1;
    char puffer[256];
    std::string ausgabe;
    while (std::fgets(puffer, sizeof puffer, p))
        ausgabe += puffer;
    if (pclose(p) != 0) {
        fmt::print("Jinja2: nicht ausgefuehrt ({})\n", ausgabe);
        return 0;
    }
    double jinja_mittel = 0, jinja_rendern = 0;
    std::sscanf(ausgabe.c_str(), "%lf %lf", &jinja_mittel, &jinja_rendern);
    std::ifstream jin(aus_pfad);
    std::string jinja_text((std::istreambuf_iterator<char>(jin)), std::istreambuf_iterator<char>());
    fmt::print("Jinja2:       {} Zeilen, {} Bytes, Mittel {:.2f} ms (davon Rendern {:.2f} ms)\n", ZEILEN,
               jinja_text.size(), jinja_mittel, jinja_rendern);
    fmt::print("Verhaeltnis Jinja2 / ZUQ: {:.1f}x gesamt, {:.1f}x nur Rendern (Ziel: mindestens 5x); Ausgaben {}\n",
               jinja_mittel / mittel, jinja_rendern / (nur_rendern / DURCHLAEUFE),
               jinja_text == ergebnis ? "gleich" : "verschieden");
    return 0;
}
