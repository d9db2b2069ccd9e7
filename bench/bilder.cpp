// schicht: daten
// Certificate picture uploads: a 24-megapixel JPEG scan (6000 × 4000) through vorlage_pruefen_und_speichern
// and a 4000 × 3000 phone photo (EXIF orientation 6) through bild_pruefen_und_speichern as a stamp. Goals:
// 1.2 s and 1 s, and a peak memory of at most 4× the decoded picture. Each run happens in a fresh child
// process of this program, so that its peak resident size is its own; the figure is the rise of that peak
// over the child's state with the upload already read.
#include "daten/auswertung/bilder.hpp"
#include "daten/speicher/dateien.hpp"
#include "messhilfen.hpp"

#include "../tests/hilfen/bilder_erzeugen.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace {

using namespace zuq;

long hoechster_rss_kb() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

// Paper with a soft gradient, grain and dark strokes: compresses like a real scan or photo, not like a flat
// picture.
std::vector<std::uint8_t> vorlage_pixel(std::uint32_t b, std::uint32_t h, unsigned saat) {
    std::vector<std::uint8_t> px(std::size_t{b} * h * 3);
    std::minstd_rand zufall(saat);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < b; ++x) {
            auto *p = px.data() + (std::size_t{y} * b + x) * 3;
            int grund = 200 + static_cast<int>(40.0 * std::sin(x / 700.0) * std::cos(y / 500.0));
            int korn = static_cast<int>(zufall() % 9) - 4;
            bool strich = (x / 40 + y / 90) % 23 == 0 && (y % 90) < 6;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::clamp(strich ? 40 + 10 * c : grund + korn + 8 * c, 0, 255));
        }
    return px;
}

int kind(const char *art, const char *datei, const char *ziel) {
    auto upload = daten::dateiinhalt_lesen(datei);
    if (!upload)
        return 2;
    long vorher = hoechster_rss_kb();
    auto beginn = std::chrono::steady_clock::now();
    auto ergebnis = std::strcmp(art, "vorlage") == 0 ? daten::vorlage_pruefen_und_speichern(ziel, *upload)
                                                     : daten::bild_pruefen_und_speichern(ziel, *upload);
    double ms = messung::ms_seit(beginn);
    if (!ergebnis) {
        std::fprintf(stderr, "%s\n", ergebnis.error().c_str());
        return 3;
    }
    std::printf("%.1f %ld\n", ms, hoechster_rss_kb() - vorher);
    return 0;
}

struct Lauf {
    double ms;
    long kb;
};

// Runs this program again with `argumente` and gives its standard output; ends the benchmark when it fails.
std::string im_kind(const std::vector<std::string> &argumente) {
    int rohr[2];
    if (pipe(rohr) != 0)
        std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(rohr[1], 1);
        close(rohr[0]);
        std::vector<char *> argv{const_cast<char *>("bench_bilder")};
        for (auto &a : argumente)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(rohr[1]);
    std::string aus;
    char puffer[256];
    for (ssize_t n; (n = read(rohr[0], puffer, sizeof puffer)) > 0;)
        aus.append(puffer, static_cast<std::size_t>(n));
    close(rohr[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "Kindprozess %s fehlgeschlagen\n", argumente[0].c_str());
        std::exit(1);
    }
    return aus;
}

Lauf gemessen(const char *art, const std::string &datei, const std::string &ziel) {
    Lauf lauf{};
    auto aus = im_kind({"kind", art, datei, ziel});
    if (std::sscanf(aus.c_str(), "%lf %ld", &lauf.ms, &lauf.kb) != 2)
        std::exit(1);
    return lauf;
}

// Writes the two uploads into `ordner` (in a child of its own: the parent stays small, and a child's peak
// resident size starts from its parent's).
int erzeugen(const std::filesystem::path &ordner) {
    test::JpegVorgabe scan;
    scan.breite = 6000;
    scan.hoehe = 4000;
    scan.pixel = vorlage_pixel(6000, 4000, 1);
    scan.qualitaet = 90;
    auto scan_bytes = test::jpeg_erzeugen(scan);
    test::JpegVorgabe foto;
    foto.breite = 4000;
    foto.hoehe = 3000;
    foto.pixel = vorlage_pixel(4000, 3000, 2);
    foto.qualitaet = 85;
    foto.halbe_farbe = true; // as phone cameras write
    foto.app1 = test::exif_block(6, true, true);
    auto foto_bytes = test::jpeg_erzeugen(foto);
    if (!daten::atomar_schreiben(ordner / "scan.jpg", scan_bytes) ||
        !daten::atomar_schreiben(ordner / "foto.jpg", foto_bytes))
        return 1;
    std::printf("Hochgeladen: Scan %.1f MiB (6000 x 4000), Foto %.1f MiB (4000 x 3000, Orientierung 6)\n",
                scan_bytes.size() / 1048576.0, foto_bytes.size() / 1048576.0);
    return 0;
}

// True when both goals hold.
bool messen(const char *titel, const char *art, const std::string &datei, const std::string &ziel, double dekodiert_mb,
            double ziel_ms) {
    std::vector<double> zeiten;
    long kb = 0;
    for (int i = 0; i < 5; ++i) {
        auto lauf = gemessen(art, datei, ziel);
        zeiten.push_back(lauf.ms);
        kb = std::max(kb, lauf.kb);
    }
    double spitze_mb = kb / 1024.0;
    const bool zeit_ok = messung::anteil(zeiten, 0.5) <= ziel_ms, speicher_ok = spitze_mb / dekodiert_mb <= 4;
    std::printf("%s: Median %.0f ms, langsamster %.0f ms (Ziel Median <= %.0f ms: %s); Speicherspitze +%.0f MiB = "
                "%.2f x das dekodierte Bild (%.0f MiB; Ziel <= 4: %s)\n",
                titel, messung::anteil(zeiten, 0.5), messung::anteil(zeiten, 1.0), ziel_ms,
                zeit_ok ? "erreicht" : "VERFEHLT", spitze_mb, spitze_mb / dekodiert_mb, dekodiert_mb,
                speicher_ok ? "erreicht" : "VERFEHLT");
    return zeit_ok && speicher_ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "kind") == 0)
        return kind(argv[2], argv[3], argv[4]);

    if (argc == 3 && std::strcmp(argv[1], "erzeugen") == 0)
        return erzeugen(argv[2]);

    // The runs on the two most idle cores (the children inherit the binding): a busy machine's other work meets
    // them as little as it can.
    if (const auto kerne = messung::auf_zwei_kernen(); !kerne.empty())
        std::printf("Auf den Prozessoren %s\n", kerne.c_str());
    auto ordner = std::filesystem::temp_directory_path() / ("zuq-bench-bilder-" + std::to_string(getpid()));
    std::filesystem::create_directories(ordner);
    std::fputs(im_kind({"erzeugen", ordner.string()}).c_str(), stdout);
    const auto scan_datei = (ordner / "scan.jpg").string(), foto_datei = (ordner / "foto.jpg").string();
    bool ok = messen("Hintergrund-Scan 24 MP -> 1800 x 1200 JPEG", "vorlage", scan_datei,
                     (ordner / "urkunden_vorlage_ehren.jpg").string(), 6000.0 * 4000 * 3 / 1048576, 1200);
    ok = messen("Stempel aus 12-MP-Foto -> 3000 x 4000 RGBA-PNG", "bild", foto_datei,
                (ordner / "schulstempel.png").string(), 4000.0 * 3000 * 3 / 1048576, 1000) &&
         ok;
    std::filesystem::remove_all(ordner);
    return ok ? 0 : 1;
}
