#pragma once
// The two peers every page benchmark measures against in the same run:
//  - nginx serving the very bytes of the page from a file (the floor: what answering over loopback costs at all),
//    started by the benchmark on a free loopback port with a configuration of its own, and fetched in turn with
//    the program's page, round by round;
//  - Python's Jinja2 rendering the page's template from the very context the program rendered it from (taken
//    from the program's render through server::renderbeobachter_setzen), beside the program's own engine on the
//    same layers in process, in alternating batches.
// Figures are medians (and p99 for the pages); a benchmark ends with status 1 when a ratio goal fails.
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/endpunkte.hpp"
#include "server/rahmen/zustand.hpp"
#include "vorlagen/umgebung.hpp"

#include "messhilfen.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef ZUQ_QUELLE
#error "ZUQ_QUELLE (the source tree) must be defined for the Jinja2 peer"
#endif

namespace seitenvergleich {

namespace fs = std::filesystem;
using namespace zuq;

// The ratio goal of the template engine against Jinja2 on the same template and context (as bench/vorlagen.cpp).
inline constexpr double ZIEL_JINJA2_FAKTOR = 5.0;

[[noreturn]] inline void abbruch(const std::string &was) {
    fmt::print(stderr, "{}: {}\n", program_invocation_short_name, was);
    std::exit(1);
}

// One GET on a fresh connection to 127.0.0.1: the status (0 when the exchange failed) and the body.
inline int abrufen(std::uint16_t port, const std::string &pfad, std::string &koerper) {
    const std::string antwort = messung::antwort_holen(port, pfad);
    const auto ende = antwort.find("\r\n\r\n");
    if (antwort.size() < 12 || ende == std::string::npos)
        return 0;
    std::string kopf = antwort.substr(0, ende);
    for (auto &c : kopf)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (kopf.find("transfer-encoding: chunked") != std::string::npos)
        abbruch("GET " + pfad + ": Antwort in Stuecken, erwartet war eine feste Laenge");
    koerper = antwort.substr(ende + 4);
    return std::atoi(antwort.c_str() + 9);
}

inline std::uint16_t freier_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0)
        abbruch("kein freier Port");
    ::close(fd);
    return ntohs(a.sin_port);
}

// nginx with one worker on a free loopback port, serving the files put into its folder; stopped with the object.
class Nginx {
public:
    explicit Nginx(fs::path ordner) : ordner_(std::move(ordner)), port_(freier_port()) {
        fs::create_directories(ordner_ / "html");
        fs::create_directories(ordner_ / "logs");
        ablegen("bereit.txt", "ok");
        std::ofstream(ordner_ / "nginx.conf") << fmt::format(
            "worker_processes 1;\npid {0}/nginx.pid;\nerror_log {0}/logs/error.log;\n"
            "events {{ worker_connections 256; }}\n"
            "http {{\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
            "  types {{ text/html html; text/csv csv; application/pdf pdf; text/plain txt;\n"
            "    application/vnd.openxmlformats-officedocument.spreadsheetml.sheet xlsx; }}\n"
            "  default_type application/octet-stream;\n"
            "  client_body_temp_path {0}/tmp_body;\n  proxy_temp_path {0}/tmp_proxy;\n"
            "  fastcgi_temp_path {0}/tmp_fcgi;\n  uwsgi_temp_path {0}/tmp_uwsgi;\n  scgi_temp_path {0}/tmp_scgi;\n"
            "  server {{\n    listen 127.0.0.1:{1};\n    root {0}/html;\n  }}\n}}\n",
            ordner_.string(), port_);
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string p = ordner_.string(), c = (ordner_ / "nginx.conf").string();
            ::execl("/usr/sbin/nginx", "nginx", "-p", p.c_str(), "-c", c.c_str(), "-g", "daemon off;",
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0)
            abbruch("nginx nicht startbar");
        std::string koerper;
        for (int i = 0; i < 200; ++i) {
            if (abrufen(port_, "/bereit.txt", koerper) == 200)
                return;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                abbruch("nginx endete beim Start (Paket nginx-light, skripte/einrichten --tests)");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        abbruch("nginx antwortet nicht");
    }
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Nginx(const Nginx &) = delete;
    Nginx &operator=(const Nginx &) = delete;

    std::uint16_t port() const { return port_; }
    // Puts `inhalt` where nginx serves it as "/<name>"; the name's ending gives the content type.
    void ablegen(const std::string &name, const std::string &inhalt) {
        std::ofstream(ordner_ / "html" / name, std::ios::binary) << inhalt;
    }

private:
    fs::path ordner_;
    std::uint16_t port_;
    pid_t pid_ = -1;
};

// The page's GET against nginx's GET of the same bytes, one each per round (the order alternating), each on a fresh
// connection; the first two rounds warm up and are not counted.
struct Abrufvergleich {
    std::vector<double> zuq, nginx;
    std::size_t bytes = 0;
};

inline Abrufvergleich abrufe_vergleichen(std::uint16_t port, const std::string &pfad, Nginx &nginx,
                                         const std::string &datei, int runden, int erwarteter_status = 200) {
    Abrufvergleich v;
    std::string koerper;
    int status = abrufen(port, pfad, koerper);
    if (status != erwarteter_status)
        abbruch(fmt::format("GET {}: Status {}", pfad, status));
    nginx.ablegen(datei, koerper);
    v.bytes = koerper.size();
    for (int runde = 0; runde < runden + 2; ++runde) {
        double ms[2] = {};
        for (int i = 0; i < 2; ++i) {
            const bool unsere = (i == 0) == (runde % 2 == 0);
            std::string k;
            auto t0 = std::chrono::steady_clock::now();
            const int s = unsere ? abrufen(port, pfad, k) : abrufen(nginx.port(), "/" + datei, k);
            ms[unsere ? 0 : 1] = messung::ms_seit(t0);
            if (s != (unsere ? erwarteter_status : 200))
                abbruch(fmt::format("GET {}: Status {}", unsere ? pfad : "/" + datei + " bei nginx", s));
            if (!unsere && k.size() != v.bytes)
                abbruch(fmt::format("nginx lieferte {} statt {} Bytes", k.size(), v.bytes));
        }
        if (runde >= 2) {
            v.zuq.push_back(ms[0]);
            v.nginx.push_back(ms[1]);
        }
    }
    return v;
}

inline void abrufe_drucken(const std::string &was, const Abrufvergleich &v) {
    const double a = messung::anteil(v.zuq, 0.5), b = messung::anteil(v.nginx, 0.5);
    fmt::print("  {} ({} Bytes, {} Runden): Median {:.2f} ms, p99 {:.2f} ms | nginx, gleiche Bytes: Median {:.3f} ms, "
               "p99 {:.3f} ms | {:.1f} x nginx, {:.2f} ms ueber dem Boden\n",
               was, v.bytes, v.zuq.size(), a, messung::anteil(v.zuq, 0.99), b, messung::anteil(v.nginx, 0.99), a / b,
               a - b);
}

// ---------------------------------------------------------------------------------------------------------
// The render of a page, taken from the program, and Jinja2 on it.

struct Mitschnitt {
    std::string vorlage;
    std::vector<vorlagen::Wert> schichten;
};

namespace intern {
inline std::mutex mitschnitt_sperre;
inline std::optional<Mitschnitt> mitschnitt;
inline void beobachten(std::string_view name, std::span<const vorlagen::Wert> schichten) {
    std::lock_guard sperre(mitschnitt_sperre);
    if (!mitschnitt)
        mitschnitt = Mitschnitt{std::string(name), {schichten.begin(), schichten.end()}};
}
} // namespace intern

// GETs `pfad` once and keeps the first render of that request: template name and its three layers.
inline Mitschnitt mitschneiden(const server::Zustand &zustand, std::uint16_t port, const std::string &pfad) {
    {
        std::lock_guard sperre(intern::mitschnitt_sperre);
        intern::mitschnitt.reset();
    }
    server::renderbeobachter_setzen(zustand, &intern::beobachten);
    std::string koerper;
    const int status = abrufen(port, pfad, koerper);
    server::renderbeobachter_setzen(zustand, nullptr);
    std::lock_guard sperre(intern::mitschnitt_sperre);
    if (status != 200 || !intern::mitschnitt)
        abbruch(fmt::format("GET {}: Status {}, keine Vorlage gerendert", pfad, status));
    return std::move(*intern::mitschnitt);
}

// The layers as JSON for bench/seite_jinja2.py: values as they are; a DatumZeit as {"__datumzeit__": ISO text}; an
// object with items() as {"__items__": [...]}; a function as {"__funktion__": its key}; undefined entries left out.
inline void als_json(const vorlagen::Wert &w, std::string &z, const std::string &schluessel = {}) {
    using A = vorlagen::Wert::Art;
    auto text = [&](const std::string &t) {
        auto j = vorlagen::als_json(vorlagen::Wert(t));
        z += j ? *j : "\"\"";
    };
    switch (w.art()) {
    case A::Liste: {
        z += '[';
        bool erst = true;
        for (const auto &e : *w.liste()) {
            if (!erst)
                z += ',';
            erst = false;
            als_json(e, z);
        }
        z += ']';
        return;
    }
    case A::Abbildung: {
        z += '{';
        bool erst = true;
        for (const auto &[k, v] : *w.abbildung()) {
            if (v.ist_undefiniert())
                continue;
            if (!erst)
                z += ',';
            erst = false;
            text(k.anzeige());
            z += ':';
            als_json(v, z, k.anzeige());
        }
        z += '}';
        return;
    }
    case A::Funktion:
    case A::Makro:
        z += "{\"__funktion__\":";
        text(schluessel);
        z += '}';
        return;
    case A::Objekt: {
        const std::string d = w.objekt()->diagnose();
        if (d.starts_with("DatumZeit(") && d.ends_with(")")) {
            z += "{\"__datumzeit__\":";
            text(d.substr(10, d.size() - 11));
            z += '}';
            return;
        }
        vorlagen::Aufruf ohne{};
        if (auto e = w.objekt()->methode("items", ohne); e && *e) {
            z += "{\"__items__\":";
            als_json(**e, z);
            z += '}';
            return;
        }
        text(w.anzeige());
        return;
    }
    default: {
        auto j = vorlagen::als_json(w);
        z += j ? *j : "null";
    }
    }
}

struct Rendervergleich {
    double zuq_ms = 0, jinja_ms = 0;
    std::size_t zuq_bytes = 0, jinja_bytes = 0;
    bool gleiche_ausgabe = false; // only then did both do the same work
    bool ziel_erreicht() const { return gleiche_ausgabe && jinja_ms / zuq_ms >= ZIEL_JINJA2_FAKTOR; }
};

// The program's engine and Jinja2 on the same template and layers: five alternating batches of `runden` renders
// each; the figures are the medians over all renders of each.
inline Rendervergleich rendern_vergleichen(const server::Zustand &zustand, const Mitschnitt &m, const fs::path &ordner,
                                           int runden) {
    const fs::path datei = ordner / "jinja2_kontext.json";
    {
        std::string z = "{\"vorlage\":";
        auto n = vorlagen::als_json(vorlagen::Wert(m.vorlage));
        z += n ? *n : "\"\"";
        z += ",\"schichten\":[";
        for (std::size_t i = 0; i < m.schichten.size(); ++i) {
            if (i)
                z += ',';
            als_json(m.schichten[i], z);
        }
        // The program's own route table (its file and the entries it adds), so the peer's url_for builds the same
        // URLs.
        nlohmann::ordered_json tabelle = nlohmann::ordered_json::array();
        for (const auto &regel : server::endpunkte())
            tabelle.push_back({{"endpunkt", regel.endpunkt}, {"regel", regel.regel}});
        z += "],\"endpunkte\":" + tabelle.dump() + "}";
        std::ofstream(datei) << z;
    }
    const std::string quelle = ZUQ_QUELLE;
    const fs::path ausgabe_datei = ordner / "jinja2_ausgabe.html";
    const std::string befehl =
        fmt::format("/usr/bin/python3 '{0}/bench/seite_jinja2.py' '{0}/src/server/ressourcen' '{1}' {2} '{3}'", quelle,
                    datei.string(), runden, ausgabe_datei.string());
    std::string unser_text;
    Rendervergleich r;
    std::vector<double> unsere, fremde;
    for (int block = 0; block < 5; ++block) {
        for (int i = 0; i < runden; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            auto text = zustand.umgebung.rendern(m.vorlage, std::span<const vorlagen::Wert>(m.schichten));
            unsere.push_back(messung::ms_seit(t0));
            if (!text)
                abbruch(m.vorlage + ": " + text.error().ausfuehrlich());
            r.zuq_bytes = text->size();
            unser_text = std::move(*text);
        }
        std::FILE *rohr = ::popen(befehl.c_str(), "r");
        if (!rohr)
            abbruch("python3 nicht startbar");
        std::string ausgabe;
        char puffer[256];
        while (std::fgets(puffer, sizeof puffer, rohr))
            ausgabe += puffer;
        if (::pclose(rohr) != 0)
            abbruch("Jinja2-Lauf fehlgeschlagen (python3-jinja2, skripte/einrichten --tests): " + ausgabe);
        // One line per render: its time in ms; the last line the size of the output.
        std::vector<double> zeiten;
        std::size_t pos = 0;
        while (pos < ausgabe.size()) {
            const auto ende = ausgabe.find('\n', pos);
            const std::string zeile = ausgabe.substr(pos, ende == std::string::npos ? std::string::npos : ende - pos);
            pos = ende == std::string::npos ? ausgabe.size() : ende + 1;
            if (!zeile.empty())
                zeiten.push_back(std::atof(zeile.c_str()));
        }
        if (zeiten.size() != static_cast<std::size_t>(runden) + 1)
            abbruch("Jinja2-Lauf: unerwartete Ausgabe: " + ausgabe);
        r.jinja_bytes = static_cast<std::size_t>(zeiten.back());
        fremde.insert(fremde.end(), zeiten.begin(), zeiten.end() - 1);
    }
    r.zuq_ms = messung::anteil(unsere, 0.5);
    r.jinja_ms = messung::anteil(fremde, 0.5);
    // The comparison is only fair on equal output: where the two differ, say where, so a shim of the peer or a
    // fault of the engine shows.
    std::string ihr_text;
    {
        std::ifstream ein(ausgabe_datei, std::ios::binary);
        ihr_text.assign(std::istreambuf_iterator<char>(ein), std::istreambuf_iterator<char>());
    }
    r.gleiche_ausgabe = ihr_text == unser_text;
    if (!r.gleiche_ausgabe) {
        std::size_t i = 0;
        while (i < ihr_text.size() && i < unser_text.size() && ihr_text[i] == unser_text[i])
            ++i;
        const std::size_t von = i < 60 ? 0 : i - 60;
        fmt::print("  Ausgaben verschieden ab Byte {}:\n    ZUQ:    {:?}\n    Jinja2: {:?}\n", i,
                   unser_text.substr(von, 160), ihr_text.substr(von, 160));
    }
    return r;
}

inline bool rendern_drucken(const Rendervergleich &r) {
    const bool ok = r.ziel_erreicht();
    fmt::print("  Rendern derselben Vorlage aus demselben Kontext: ZUQ Median {:.2f} ms ({} Bytes), Jinja2 Median "
               "{:.2f} ms ({} Bytes): {:.1f}-mal so schnell; Ziel >= {:.0f}: {}\n",
               r.zuq_ms, r.zuq_bytes, r.jinja_ms, r.jinja_bytes, r.jinja_ms / r.zuq_ms, ZIEL_JINJA2_FAKTOR,
               ok                  ? "eingehalten"
               : r.gleiche_ausgabe ? "VERFEHLT"
                                   : "VERFEHLT (verschiedene Ausgaben, kein Vergleich)");
    return ok;
}

// Both peers for one page: the GETs against nginx and the render against Jinja2; true when the ratio goal holds.
inline bool seite_vergleichen(const server::Zustand &zustand, std::uint16_t port, Nginx &nginx, const fs::path &ordner,
                              const std::string &was, const std::string &pfad, const std::string &datei, int runden,
                              int renderrunden, Abrufvergleich *ergebnis = nullptr, Rendervergleich *render = nullptr) {
    auto m = mitschneiden(zustand, port, pfad);
    auto v = abrufe_vergleichen(port, pfad, nginx, datei, runden);
    abrufe_drucken(was + " (" + m.vorlage + ")", v);
    const auto r = rendern_vergleichen(zustand, m, ordner, renderrunden);
    const bool ok = rendern_drucken(r);
    if (ergebnis)
        *ergebnis = std::move(v);
    if (render)
        *render = r;
    return ok;
}

} // namespace seitenvergleich
