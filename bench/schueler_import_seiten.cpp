// schicht: server
// The pupil import pages with the tails that spreadsheet exports carry, through the real server in this process:
//  1. a 976 kB CSV with one pupil and 199,998 ";;;;" records;
//  2. a sparse workbook of 200,000 rows: one pupil, then rows that hold only a cell in column ALL (every one
//     a problem row).
// Each is uploaded (the analysis page) and imported (the result page or the redirect), interleaved with the
// floor, a 30-pupil list, over three rounds. Printed: the page sizes and the medians of the growth of the peak
// resident set during each request (VmHWM after a reset through /proc/self/clear_refs, minus VmRSS before).
// Goals: every page <= 1 MB and every growth <= 100 MB; the exit status is 1 when one fails.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"

#include "../tests/daten/rohe_mappe.hpp"
#include "benchumgebung.hpp"
#include "messhilfen.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace zuq;

constexpr int RUNDEN = 3;
constexpr std::size_t ZIEL_SEITE = 1'000'000;
constexpr std::int64_t ZIEL_MB = 100;

using veranstaltungsdaten::abbruch;

struct Antwort {
    int status = 0;
    std::string kopf, koerper;
};

// A browser with its session cookie, one request per connection.
class Browser {
public:
    explicit Browser(std::uint16_t port) : port_(port) {}

    Antwort senden(const std::string &methode, const std::string &pfad, const std::string &typ = {},
                   const std::string &koerper = {}) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in ziel{};
        ziel.sin_family = AF_INET;
        ziel.sin_port = htons(port_);
        ::inet_pton(AF_INET, "127.0.0.1", &ziel.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&ziel), sizeof ziel) != 0)
            abbruch("keine Verbindung");
        const std::string host = "127.0.0.1:" + std::to_string(port_);
        std::string anfrage = methode + " " + pfad + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
        if (!cookie_.empty())
            anfrage += "Cookie: " + cookie_ + "\r\n";
        if (methode == "POST")
            anfrage += "Origin: http://" + host + "\r\nContent-Type: " + typ +
                       "\r\nContent-Length: " + std::to_string(koerper.size()) + "\r\n";
        anfrage += "\r\n" + koerper;
        for (std::string_view rest = anfrage; !rest.empty();) {
            const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0)
                abbruch("senden");
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        std::string roh;
        char block[65536];
        for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;)
            roh.append(block, static_cast<std::size_t>(n));
        ::close(fd);
        Antwort a;
        const auto ende = roh.find("\r\n\r\n");
        if (roh.size() < 12 || ende == std::string::npos)
            abbruch("keine Antwort auf " + pfad);
        a.status = std::atoi(roh.c_str() + 9);
        a.kopf = roh.substr(0, ende);
        a.koerper = roh.substr(ende + 4);
        if (auto c = a.kopf.find("Set-Cookie: "); c != std::string::npos) {
            c += 12;
            cookie_ = a.kopf.substr(c, a.kopf.find_first_of(";\r", c) - c);
        }
        return a;
    }

private:
    std::uint16_t port_;
    std::string cookie_;
};

std::string mehrteil(const std::string &dateiname, const std::string &inhalt) {
    return "--zuqGrenze\r\nContent-Disposition: form-data; name=\"schueler_datei\"; filename=\"" + dateiname +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + inhalt + "\r\n--zuqGrenze--\r\n";
}

std::string kennung_der_seite(const std::string &html) {
    const std::string vorsatz = "name=\"import_kennung\" value=\"";
    auto a = html.find(vorsatz);
    if (a == std::string::npos)
        abbruch("Analyseseite ohne Importformular");
    a += vorsatz.size();
    return html.substr(a, html.find('"', a) - a);
}

std::int64_t speicher_kb(const std::string &feld) {
    std::ifstream status("/proc/self/status");
    for (std::string zeile; std::getline(status, zeile);)
        if (zeile.starts_with(feld + ":"))
            return std::stoll(zeile.substr(feld.size() + 1));
    abbruch(feld + " fehlt in /proc/self/status");
}

// The peak resident set during `schritt` above the set before, in MB.
template <typename Schritt> std::int64_t zuwachs_mb(Schritt &&schritt) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t vorher = speicher_kb("VmRSS");
    schritt();
    return (speicher_kb("VmHWM") - vorher) / 1024;
}

std::string csv_mit_leerem_ende() {
    std::string liste = "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\nMax;Muster;5a;m;2014\n";
    for (int i = 0; i < 199'998; ++i)
        liste += ";;;;\n";
    return liste;
}

std::string kleine_liste() {
    std::string liste = "Vorname;Nachname;Klasse;Geschlecht;Geburtsjahr\n";
    for (int i = 0; i < 30; ++i)
        liste += fmt::format("Kind{};Klein{};5{};{};2014\n", i, i, static_cast<char>('a' + i % 3), i % 2 ? "w" : "m");
    return liste;
}

std::string duenne_mappe() {
    // Deflated at level 9: the upload's size is one of the figures printed, and stays what it was.
    try {
        return daten::test::duenne_schuelermappe(9);
    } catch (const std::exception &f) {
        abbruch(std::string("Mappe nicht geschrieben: ") + f.what());
    }
}

struct Messreihe {
    std::string name, dateiname, inhalt;
    std::vector<double> analyse_mb, import_mb;
    std::size_t analyse_seite = 0, import_seite = 0;
};

} // namespace

int main() {
    benchumgebung::Umgebung u("zuq-bench-importseiten");
    {
        auto v = u.oeffnen();
        if (!daten::aktualisiere_schema(v, nullptr))
            abbruch("Datenbank nicht bereit");
    }
    benchumgebung::Server dienst(u.kontext);
    Browser browser(dienst.port());
    browser.senden("GET", "/veranstaltung");

    std::vector<Messreihe> reihen = {
        {"30 Teilnehmer (Boden)", "klein.csv", kleine_liste(), {}, {}},
        {"CSV, 1 Teilnehmer + 199.998 \";;;;\"", "leeres-ende.csv", csv_mit_leerem_ende(), {}, {}},
        {"XLSX, 200.000 Zeilen, Spalte ALL", "duenn.xlsx", duenne_mappe(), {}, {}},
    };
    for (int runde = 0; runde < RUNDEN; ++runde) {
        for (auto &r : reihen) {
            const std::string koerper = mehrteil(r.dateiname, r.inhalt);
            Antwort seite;
            r.analyse_mb.push_back(static_cast<double>(zuwachs_mb([&] {
                seite = browser.senden("POST", "/veranstaltung/schueler-import/analyse",
                                       "multipart/form-data; boundary=zuqGrenze", koerper);
            })));
            if (seite.status != 200)
                abbruch(fmt::format("{}: Analyse antwortet {}", r.name, seite.status));
            r.analyse_seite = std::max(r.analyse_seite, seite.koerper.size());
            const std::string formular = "import_kennung=" + kennung_der_seite(seite.koerper);
            Antwort ergebnis;
            r.import_mb.push_back(static_cast<double>(zuwachs_mb([&] {
                ergebnis = browser.senden("POST", "/veranstaltung/schueler-import/importieren",
                                          "application/x-www-form-urlencoded", formular);
            })));
            if (ergebnis.status != 200 && ergebnis.status != 302)
                abbruch(fmt::format("{}: Import antwortet {}", r.name, ergebnis.status));
            r.import_seite = std::max(r.import_seite, ergebnis.koerper.size());
        }
    }
    dienst.anhalten();

    bool eingehalten = true;
    for (const auto &r : reihen) {
        const double analyse = messung::anteil(r.analyse_mb, 0.5), import = messung::anteil(r.import_mb, 0.5);
        const double hoechst = std::max(messung::anteil(r.analyse_mb, 1.0), messung::anteil(r.import_mb, 1.0));
        const bool gut = r.analyse_seite <= ZIEL_SEITE && r.import_seite <= ZIEL_SEITE && hoechst <= ZIEL_MB;
        eingehalten = eingehalten && gut;
        fmt::print("  {}: Datei {} kB; Analyseseite {} kB, +{:.0f} MB; Import {} kB, +{:.0f} MB (Mediane, hoechstens "
                   "+{:.0f} MB, {} Runden)\n",
                   r.name, r.inhalt.size() / 1000, r.analyse_seite / 1000, analyse, r.import_seite / 1000, import,
                   hoechst, RUNDEN);
    }
    fmt::print("  Ziel: jede Seite <= {} kB, Speicherzuwachs <= {} MB: {}\n", ZIEL_SEITE / 1000, ZIEL_MB,
               eingehalten ? "eingehalten" : "UEBERSCHRITTEN");
    return eingehalten ? 0 : 1;
}
