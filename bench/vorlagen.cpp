// schicht: server
// Renders a 2,000-row pupil table (three url_for calls, two filters and an if per row) with the
// program's template environment and, in the same run, with Python's Jinja2 on the same template
// and data (bench/vorlagen_jinja2.py), and prints both times and their ratio. That both give the
// same table is a conformance case (tests/vorlagen/faelle/seitenmessung.json), not a figure here.
#include "server/darstellung/vorlagen_umgebung.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zuq::server;
using zuq::vorlagen::Abbildung;
using zuq::vorlagen::Liste;
using zuq::vorlagen::Wert;

namespace {

// Sorts its own copy, so the caller's list keeps the order of the runs. For the 50 runs used here
// n / 2 is 25, and the result is the mean of sorted elements 24 and 25; an odd count has a single
// middle. The list must not be empty, since the even branch would then index before its start.
double median(std::vector<double> werte) {
    std::sort(werte.begin(), werte.end());
    const std::size_t n = werte.size();
    return n % 2 ? werte[n / 2] : (werte[n / 2 - 1] + werte[n / 2]) / 2;
}

constexpr int ZEILEN = 2000;
// Also handed to the Jinja2 script on its command line, so both sides are asked for the same
// number of runs.
constexpr int DURCHLAEUFE = 50;

// One literal feeds both engines: it is registered with the environment in main and later written
// to a file for Jinja2, so an edit reaches both. The names read from s must match the keys of the
// two maps built in main, one for the timed context and one for the JSON.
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

// Everything follows from the row index and nothing is random, so each start measures the same
// table. The surnames bring in an ampersand, an apostrophe, angle brackets and a two-byte UTF-8
// letter.
std::vector<Schueler> daten() {
    std::vector<Schueler> s;
    const char *vornamen[] = {"Lisa Marie", "Jan Ole", "Ada", "Mehmet Ali Can", "Sophie"};
    // A hex escape runs on as long as hex digits follow; \xbc ends here because l is none. A name
    // with a letter from a to f at that place would need the literal split.
    const char *nachnamen[] = {"M\xc3\xbcller", "Schmidt & Co", "O'Brien", "Yilmaz", "<Weber>"};
    // Row i = 7 becomes id 8, Ada, Schmidt & Co, class 6d, born 2011-08-08, with 49 points. Since
    // 7 and 50 share no factor, the points take each value from 0 to 49 equally often: 760 of the
    // 2,000 rows exceed 30 and are marked, and 40 rows have 0 and show the dash.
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
    std::vector<double> gesamt_ms, rendern_ms;
    // Three clock readings split a run: t0 to t1 builds the context, t1 to t2 renders. The context
    // is freed at the end of the loop body, after t2, so its release is in neither figure.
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
        // Read before the error check and the move of the text, which keeps both out of the
        // measured time.
        const auto t2 = std::chrono::steady_clock::now();
        rendern_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        gesamt_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
        if (!r) {
            fmt::print(stderr, "{}\n", r.error().ausfuehrlich());
            return 1;
        }
        // Only the last run's text survives, and only its size is printed.
        ergebnis = std::move(*r);
    }
    const double schnellster = *std::min_element(gesamt_ms.begin(), gesamt_ms.end());
    const double mittel = median(gesamt_ms), nur_rendern = median(rendern_ms);
    fmt::print("ZUQ-Vorlagen: {} Zeilen, {} Bytes, Median {:.2f} ms (davon Rendern {:.2f} ms, Kontext bauen der Rest), "
               "bester Lauf {:.2f} ms, {} Laeufe\n",
               ZEILEN, ergebnis.size(), mittel, nur_rendern, schnellster, DURCHLAEUFE);

    // The same template and data through Jinja2: data as JSON, template as a file, in a folder of this run's own.
    std::string muster = (std::filesystem::temp_directory_path() / "zuq-bench-vorlagen-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer, and muster
    // holds the real folder name only afterwards.
    if (!mkdtemp(muster.data()))
        return 1;
    const std::string ordner = muster;
    // Removes the folder on each return below, early or not. The error_code overload reports
    // failure without throwing, which matters inside a destructor.
    struct Aufraeumen {
        std::string ordner;
        ~Aufraeumen() {
            std::error_code e;
            std::filesystem::remove_all(ordner, e);
        }
    } aufraeumen{ordner};
    std::string vorlage_pfad = ordner + "/zuq_bench_vorlage.html", daten_pfad = ordner + "/zuq_bench_daten.json";
    // The unnamed stream dies at the end of the statement, so the file is flushed and closed
    // before Python is started.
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
            // The comma goes before each row but the first, and the closing bracket is added when
            // the file is written.
            j += (i ? "," : "") + *zuq::vorlagen::als_json(w);
        }
        std::ofstream(daten_pfad) << j << "]";
    }
    // The peer from the source tree, wherever the benchmark is started.
    const std::string skript = std::string(ZUQ_QUELLE) + "/bench/vorlagen_jinja2.py";
    std::string befehl =
        fmt::format("/usr/bin/python3 '{}' '{}' '{}' {}", skript, vorlage_pfad, daten_pfad, DURCHLAEUFE);
    FILE *p = popen(befehl.c_str(), "r");
    if (!p)
        return 1;
    char puffer[256];
    std::string ausgabe;
    // Reads until the script closes its output; waiting for its exit first could block both sides
    // once the pipe is full.
    while (std::fgets(puffer, sizeof puffer, p))
        ausgabe += puffer;
    if (pclose(p) != 0) {
        fmt::print("Jinja2: nicht ausgefuehrt ({})\n", ausgabe);
        return 1;
    }
    double jinja_mittel = 0, jinja_rendern = 0;
    std::size_t jinja_bytes = 0;
    // Expects total median, render median and byte count, in this order. Fields that cannot be
    // read stay 0, which makes the ratio 0 and the goal missed.
    std::sscanf(ausgabe.c_str(), "%lf %lf %zu", &jinja_mittel, &jinja_rendern, &jinja_bytes);
    fmt::print("Jinja2:       {} Zeilen, {} Bytes, Median {:.2f} ms (davon Rendern {:.2f} ms)\n", ZEILEN, jinja_bytes,
               jinja_mittel, jinja_rendern);
    // Both ratios must reach 5. With 60 against 10 ms in total but 36 against 9 ms for rendering,
    // the ratios are 6 and 4, so the program reports a miss and returns 1.
    const bool ok = jinja_mittel / mittel >= 5 && jinja_rendern / nur_rendern >= 5;
    fmt::print("Verhaeltnis Jinja2 / ZUQ: {:.1f}x gesamt, {:.1f}x nur Rendern (Ziel: mindestens 5x: {})\n",
               jinja_mittel / mittel, jinja_rendern / nur_rendern, ok ? "erreicht" : "VERFEHLT");
    return ok ? 0 : 1;
}
