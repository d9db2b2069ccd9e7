#pragma once
// The page families' test harness: the real start-up (zustand_anlegen on a fresh data folder, a fixed clock
// a test may move) and the full middleware stack over every page route, on a free loopback port; and a
// browser-like client that keeps the session cookie, so a flash stored by one request shows on the next page.
//
//   Seitenumgebung u;                           // clock at 2026-03-14 09:05:00
//   Sitzungsclient hier(u);                     // the main computer (127.0.0.1)
//   Sitzungsclient geraet(u, "127.0.0.2");      // another device (network access is on)
//   auto a = hier.post("/veranstaltungen/neu", "veranstaltungsname=Fest");
//   auto b = hier.get("/veranstaltungen");      // shows the flash of `a`

#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/http_testumgebung.hpp"
#include "hilfen/prozess.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand_anlegen.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::test {

inline const std::string SEITEN_SCHLUESSEL(64, 'a');

class Seitenumgebung {
public:
    // `schluessel`: the key in force of this run (two runs with different keys stand for two computers).
    explicit Seitenumgebung(daten::LokaleZeit start = daten::lokale_zeit(2026, 3, 14, 9, 5, 0),
                            const std::string &schluessel = SEITEN_SCHLUESSEL)
        : zeit_(start) {
        std::random_device z;
        ordner_ =
            std::filesystem::temp_directory_path() / ("zuq-seiten-" + std::to_string(z()) + "-" + std::to_string(z()));
        std::filesystem::create_directories(ordner_);
        auto kontext = zuq::test::kontext_anlegen(ordner_, schluessel, [this] { return jetzt(); });
        Schluesselstand stand;
        stand.schluesseldatei = ordner_ / ".db_schluessel";
        zustand_ = zustand_anlegen(kontext, stand);
        // A start-up message would be flashed into the first session; the pages under test want their own.
        startmeldung_setzen(*zustand_, std::nullopt);
        zustand_->netzwerkzugriff_erlaubt = true;
        auto s = server_binden(zustand_, 0, server_router(), "127.0.0.1");
        if (!s)
            throw std::runtime_error("Seitenumgebung: " + s.error().message());
        server_ = std::move(*s);
        server_->starten();
    }
    ~Seitenumgebung() {
        server_->anhalten();
        server_.reset();
        zustand_.reset();
        std::error_code ec;
        std::filesystem::remove_all(ordner_, ec);
    }
    Seitenumgebung(const Seitenumgebung &) = delete;
    Seitenumgebung &operator=(const Seitenumgebung &) = delete;

    std::uint16_t port() const { return server_->port(); }
    Zustand &zustand() { return *zustand_; }
    const daten::Datenkontext &kontext() const { return zustand_->kontext; }
    const std::filesystem::path &datenordner() const { return ordner_; }
    std::filesystem::path veranstaltungen() const { return ordner_ / "veranstaltungen"; }

    void uhr_stellen(daten::LokaleZeit zeit) {
        std::lock_guard sperre(uhr_sperre_);
        zeit_ = zeit;
    }
    daten::LokaleZeit jetzt() const {
        std::lock_guard sperre(uhr_sperre_);
        return zeit_;
    }

private:
    std::filesystem::path ordner_;
    mutable std::mutex uhr_sperre_;
    daten::LokaleZeit zeit_;
    std::shared_ptr<Zustand> zustand_;
    std::unique_ptr<http::Server> server_;
};

// One client with its session cookie, speaking from `quelle`.
class Sitzungsclient {
public:
    explicit Sitzungsclient(Seitenumgebung &umgebung, std::string quelle = "127.0.0.1")
        : umgebung_(umgebung), quelle_(std::move(quelle)) {}

    HttpAntwort anfrage(std::string_view methode, std::string_view pfad, Paare kopf = {},
                        std::string_view koerper = {}) {
        if (!cookie_.empty())
            kopf.emplace_back("Cookie", cookie_);
        kopf.emplace_back("Connection", "close");
        Testclient c(umgebung_.port(), quelle_, frist);
        auto a = c.anfrage(roh_anfrage(methode, pfad, umgebung_.port(), kopf, koerper, methode == "POST"),
                           methode == "HEAD");
        for (const auto &[name, wert] : a.kopfzeilen)
            if (name == "set-cookie")
                cookie_ = wert.substr(0, wert.find(';'));
        return a;
    }
    HttpAntwort get(std::string_view pfad) { return anfrage("GET", pfad); }
    // The "name=value" of the session cookie, for requests sent by hand; empty before the first answer.
    const std::string &cookie() const { return cookie_; }
    // A URL-encoded form body.
    HttpAntwort post(std::string_view pfad, std::string_view formular = {}, Paare kopf = {}) {
        kopf.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        return anfrage("POST", pfad, std::move(kopf), formular);
    }

    // How long each answer may take (the client's receive time-out).
    std::chrono::seconds frist = ANTWORT_FRIST;

private:
    Seitenumgebung &umgebung_;
    std::string quelle_;
    std::string cookie_;
};

// A form value as a browser encodes it: letters, digits and "-_." as they are, every other byte as %XX.
inline std::string url_kodiert(std::string_view text) {
    static constexpr char ZIFFERN[] = "0123456789ABCDEF";
    std::string aus;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.') {
            aus += static_cast<char>(c);
        } else {
            aus += '%';
            aus += ZIFFERN[c >> 4];
            aus += ZIFFERN[c & 0xF];
        }
    }
    return aus;
}

inline std::string datei_lesen(const std::filesystem::path &pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    return {std::istreambuf_iterator<char>(ein), std::istreambuf_iterator<char>()};
}

inline void datei_schreiben(const std::filesystem::path &pfad, std::string_view inhalt) {
    std::filesystem::create_directories(pfad.parent_path());
    std::ofstream(pfad, std::ios::binary) << inhalt;
}

// The refusal another device gets for what only the main computer may do.
inline const std::string NUR_HIER =
    "Diese Aktion ist nur direkt an diesem Rechner möglich, nicht über ein anderes Gerät im Netzwerk.";

// The texts of the page's error flashes, in page order.
inline std::vector<std::string> fehlermeldungen(const std::string &seite) {
    std::vector<std::string> meldungen;
    const std::string anfang = "<div class=\"flash flash-error\">";
    for (auto p = seite.find(anfang); p != std::string::npos; p = seite.find(anfang, p + 1)) {
        auto start = p + anfang.size();
        meldungen.push_back(seite.substr(start, seite.find("</div>", start) - start));
    }
    return meldungen;
}

// The active event's id as aktiv.json names it.
inline std::string aktive_id(Seitenumgebung &u) {
    return daten::Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
}

// The active event's folder.
inline std::filesystem::path ordner_der_aktiven(Seitenumgebung &u) {
    auto pfade = daten::aktive_veranstaltungspfade(u.kontext());
    if (!pfade)
        throw std::runtime_error(pfade.error().anzeige());
    return pfade->ordner;
}

} // namespace zuq::server::test
