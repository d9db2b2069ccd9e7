#pragma once
// The set-up the page benchmarks share, so that each states only what it measures: a fresh temp folder that goes
// at the end, a data context on it with one active event "Sportfest" (its database and competition year at hand),
// and the real server over a context on a free loopback port, stopped at the end. Each benchmark names its folder
// with a prefix of its own, so a left-over folder tells which one made it.
//
//   benchumgebung::Umgebung u("zuq-bench-auswertung");
//   { auto v = u.oeffnen(); ...fill the event... }
//   benchumgebung::Server dienst(u.kontext);     // after filling: the start-up reads the event as it is
//   messung::abrufen(dienst.port(), "/dashboard", laenge);
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "prozess.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand_anlegen.hpp"

#include "veranstaltungsdaten.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace benchumgebung {

using namespace zuq;
namespace fs = std::filesystem;
using veranstaltungsdaten::abbruch;
using veranstaltungsdaten::pruefe;

// "<praefix>-<random number>" below the system's temp folder, removed with everything in it when the object goes.
class Tempordner {
public:
    explicit Tempordner(std::string_view praefix)
        : pfad_(fs::temp_directory_path() / (std::string(praefix) + "-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(pfad_);
    }
    ~Tempordner() {
        std::error_code fehler;
        fs::remove_all(pfad_, fehler);
    }
    Tempordner(const Tempordner &) = delete;
    Tempordner &operator=(const Tempordner &) = delete;

    const fs::path &pfad() const { return pfad_; }

private:
    fs::path pfad_;
};

// A data folder of its own with the event "Sportfest" active, as the event page would create it, on the system
// clock and a fixed key.
struct Umgebung {
    explicit Umgebung(std::string_view praefix)
        : tempordner(praefix), kontext(benchzustand::kontext_anlegen(ordner, schluessel, daten::systemzeit_lokal)) {
        auto e = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Sportfest"}}, true);
        if (!e)
            abbruch("Veranstaltung nicht angelegt");
        id = (*e)["id"].get<std::string>();
        db = ordner / "veranstaltungen" / id / "zuq.db";
        auto j = daten::bestimme_wettkampfjahr(kontext);
        if (!j)
            abbruch("Wettkampfjahr nicht lesbar");
        jahr = *j;
    }

    // A connection of its own to the event's database.
    daten::Verbindung oeffnen() const {
        return pruefe(daten::oeffne_datenbank(benchzustand::prozess(), db, schluessel), "oeffnen");
    }

    Tempordner tempordner; // declared first: it goes last, after everything that may hold a file in it
    const fs::path ordner = tempordner.pfad();
    const std::string schluessel = std::string(64, 'a');
    daten::Datenkontext kontext;
    std::string id;
    fs::path db;
    std::int64_t jahr = 0;
};

// The server's state as the program's start-up builds it on `kontext`, without the start-up message: that would be
// flashed into the first page a benchmark fetches and make it unlike the rest.
inline std::shared_ptr<server::Zustand> zustand_anlegen(const daten::Datenkontext &kontext) {
    server::Schluesselstand stand;
    stand.schluesseldatei = kontext.datenordner / ".db_schluessel";
    auto zustand = server::zustand_anlegen(kontext, stand);
    server::startmeldung_setzen(*zustand, std::nullopt);
    return zustand;
}

// The real server with every route and the full middleware stack on a free port of 127.0.0.1, serving from
// construction on; stopped when the object goes (or earlier by anhalten, for a benchmark that counts on the
// database at rest afterwards).
class Server {
public:
    explicit Server(const daten::Datenkontext &kontext) : Server(zustand_anlegen(kontext)) {}
    explicit Server(std::shared_ptr<server::Zustand> zustand, server::http::Einstellungen einstellungen = {})
        : zustand_(std::move(zustand)) {
        auto s = server::server_binden(zustand_, 0, server::server_router(), "127.0.0.1", std::move(einstellungen));
        if (!s)
            abbruch(s.error().message());
        server_ = std::move(*s);
        server_->starten();
    }
    ~Server() { server_->anhalten(); }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    server::Zustand &zustand() const { return *zustand_; }
    std::uint16_t port() const { return server_->port(); }
    void anhalten() { server_->anhalten(); }

private:
    std::shared_ptr<server::Zustand> zustand_;
    std::unique_ptr<server::http::Server> server_; // declared after the state: it goes first
};

} // namespace benchumgebung
