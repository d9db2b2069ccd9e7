// schicht: server
// The pupil pages through the real server, on one event with 2,000 pupils in 80 mixed classes and 66
// disciplines (every pupil fits exactly four), squads formed by klasse and geschlecht, pupils numbered.
//  1. GET /schueler (the whole list) on fresh loopback connections: median and p99; goal median <= 60 ms. The
//     share of it spent rendering schueler.html (template engine with the base context) is measured in the same
//     run by rendering the same context in process.
//  2. POST /schueler/neu with squads formed: insert, re-formation, numbering and history entry; goal median
//     <= 200 ms.
//  3. POST /schueler/riegen-vorschau with a complete pupil: goal median <= 5 ms.
#include "daten/datenbank.hpp"
#include "daten/datenkontext.hpp"
#include "daten/fehlerbericht.hpp"
#include "daten/riegenbildung.hpp"
#include "daten/schema.hpp"
#include "daten/schueler.hpp"
#include "daten/veranstaltungen.hpp"
#include "daten/veranstaltungskonfiguration.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand.hpp"

#include "messhilfen.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zuq;
using Uhr = std::chrono::steady_clock;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr int SCHUELER = 2000;
constexpr int KLASSEN = 80;
constexpr int GET_RUNDEN = 40;
constexpr int NEU_RUNDEN = 30;
constexpr int VORSCHAU_RUNDEN = 200;
constexpr int AUFWAERMEN = 3;
constexpr double ZIEL_GET_MS = 60.0;
constexpr double ZIEL_NEU_MS = 200.0;
constexpr double ZIEL_VORSCHAU_MS = 5.0;

[[noreturn]] void abbruch(const std::string &was) {
    fmt::print(stderr, "bench_schueler_seiten: {}\n", was);
    std::exit(1);
}

template <class T> T pruefe(daten::Ergebnis<T> ergebnis, const char *wo) {
    if (!ergebnis)
        abbruch(fmt::format("{}: {}", wo, ergebnis.error().anzeige()));
    if constexpr (!std::is_void_v<T>)
        return std::move(*ergebnis);
}

using messung::anteil;
using messung::ms_seit;

// One request on a fresh connection; the status, or 0 when the exchange failed.
int abrufen(std::uint16_t port, const std::string &methode, const std::string &pfad, const std::string &typ,
            const std::string &koerper, std::size_t &laenge) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in ziel{};
    ziel.sin_family = AF_INET;
    ziel.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &ziel.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&ziel), sizeof ziel) != 0) {
        ::close(fd);
        return 0;
    }
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::string anfrage = methode + " " + pfad + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    if (methode == "POST")
        anfrage += "Origin: http://" + host + "\r\nContent-Type: " + typ +
                   "\r\nContent-Length: " + std::to_string(koerper.size()) + "\r\n";
    anfrage += "\r\n" + koerper;
    ::send(fd, anfrage.data(), anfrage.size(), MSG_NOSIGNAL);
    std::string antwort;
    char block[65536];
    for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;)
        antwort.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    laenge = antwort.size();
    return antwort.size() > 12 ? std::atoi(antwort.c_str() + 9) : 0;
}

// 66 disciplines: per sex one single-age row per category for the ages 10 to 17, and a high jump for all
// ages that the single-age jumps win against, so each pupil fits exactly four.
void disziplinen_anlegen(daten::Verbindung &v) {
    pruefe(daten::aktualisiere_schema(v, nullptr), "schema");
    auto t = pruefe(daten::Transaktion::beginne(v), "begin");
    const char *kategorien[] = {"SPRINT", "SPRUNG", "WURF", "AUSDAUER"};
    const char *namen[] = {"Sprint", "Weitsprung", "Ballwurf", "Ausdauerlauf"};
    for (const char *g : {"W", "M"}) {
        for (int k = 0; k < 4; ++k)
            for (int alter = 10; alter <= 17; ++alter)
                pruefe(v.ausfuehren("INSERT INTO disziplin (config_key, name, kategorie, einheit, wertungsrichtung, "
                                    "geschlecht, altersklasse_von, altersklasse_bis, kennwert) VALUES "
                                    "(?1, ?2, ?3, 'meter', 'GROESSER_IST_BESSER', ?4, ?5, ?5, NULL)",
                                    {fmt::format("{}_{}_{}", namen[k], g, alter), namen[k], kategorien[k], g, alter}),
                       "disziplin");
        pruefe(v.ausfuehren("INSERT INTO disziplin (config_key, name, kategorie, einheit, wertungsrichtung, "
                            "geschlecht, altersklasse_von, altersklasse_bis, kennwert) VALUES "
                            "(?1, 'Hochsprung', 'SPRUNG', 'meter', 'GROESSER_IST_BESSER', ?2, 8, 99, NULL)",
                            {fmt::format("hochsprung_{}", g), g}),
               "disziplin");
    }
    pruefe(t.bestaetige(), "commit");
}

// 2,000 pupils in 80 mixed classes of the levels 5 to 12, aged level + 5, numbered.
void schueler_einsetzen(daten::Verbindung &v, std::int64_t jahr) {
    auto t = pruefe(daten::Transaktion::beginne(v), "begin");
    for (int i = 0; i < SCHUELER; ++i) {
        int klasse = i % KLASSEN;
        int stufe = 5 + klasse / 10;
        pruefe(v.ausfuehren("INSERT INTO schueler (vorname, nachname, klasse, geschlecht, geburtsjahr, divers, nummer) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)",
                            {fmt::format("Vorname{}", (i * 7919) % 2000), fmt::format("Nachname{}", (i * 104729) % 997),
                             fmt::format("{}{}", stufe, static_cast<char>('a' + klasse % 10)),
                             (i / KLASSEN) % 2 ? "W" : "M", jahr - (stufe + 5), static_cast<std::int64_t>(i + 1)}),
               "schueler");
    }
    pruefe(t.bestaetige(), "commit");
}

// The overview's page context as its handler builds it (the list, sorted; no error).
Json uebersicht_kontext(daten::Verbindung &v) {
    auto liste = pruefe(daten::lade_schueler(v), "lade_schueler");
    daten::sortiere_schueler(liste);
    Json zeilen = Json::array();
    for (const auto &s : liste)
        zeilen.push_back({{"id", s.id},
                          {"nummer", s.nummer},
                          {"nachname", s.nachname},
                          {"vorname", s.vorname},
                          {"klasse", s.klasse},
                          {"geschlecht", {{"value", s.geschlecht == kern::Geschlecht::M ? "M" : "W"}}},
                          {"divers", s.divers},
                          {"geburtsjahr", s.geburtsjahr}});
    Json seite = Json::object();
    seite["schueler"] = std::move(zeilen);
    seite["fehler"] = nullptr;
    seite["version"] = std::string(daten::programmversion());
    return seite;
}

void zeile(const char *was, const std::vector<double> &zeiten, double ziel, const std::string &zusatz) {
    const double median = anteil(zeiten, 0.5);
    fmt::print("  {}: Median {:.2f} ms, p99 {:.2f} ms ({} Runden{}); Ziel Median <= {:.0f} ms: {}\n", was, median,
               anteil(zeiten, 0.99), zeiten.size(), zusatz, ziel, median <= ziel ? "eingehalten" : "UEBERSCHRITTEN");
}

} // namespace

int main() {
    std::random_device zufall;
    const fs::path ordner = fs::temp_directory_path() / ("zuq-bench-schuelerseiten-" + std::to_string(zufall()));
    fs::create_directories(ordner);
    const std::string schluessel(64, 'a');
    auto kontext = daten::datenkontext_anlegen(ordner, schluessel, daten::systemzeit_lokal);
    auto e = daten::lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Sportfest"}}, true);
    if (!e)
        abbruch("Veranstaltung nicht angelegt");
    const fs::path db = ordner / "veranstaltungen" / (*e)["id"].get<std::string>() / "zuq.db";
    auto jahr = daten::bestimme_wettkampfjahr(kontext);
    auto einstellungen = daten::lade_veranstaltungskonfiguration(kontext);
    if (!jahr || !einstellungen)
        abbruch("Konfiguration nicht lesbar");
    auto v = pruefe(daten::oeffne_datenbank(db, schluessel), "oeffnen");
    disziplinen_anlegen(v);
    schueler_einsetzen(v, *jahr);
    const std::vector<std::string> kriterien = {"klasse", "geschlecht"};
    auto gebildet =
        pruefe(daten::riegen_bilden(v, kriterien, *jahr, daten::KriterienWahl{daten::KriterienWahl::Liste{kriterien}},
                                    einstellungen->wertungssystem),
               "Riegen");

    server::Schluesselstand stand;
    stand.schluesseldatei = ordner / ".db_schluessel";
    auto zustand = server::zustand_anlegen(kontext, stand);
    server::startmeldung_setzen(*zustand, std::nullopt);
    auto server = server::server_binden(zustand, 0, server::server_router(), "127.0.0.1");
    if (!server)
        abbruch(server.error().message());
    (*server)->starten();
    const auto port = (*server)->port();
    std::size_t laenge = 0;

    // 1. The overview, and beside it the render of the same context alone.
    std::vector<double> get_zeiten, render_zeiten;
    server::Anfrage anfrage;
    anfrage.pfad = "/schueler";
    anfrage.ziel = "/schueler";
    anfrage.methode = "GET";
    anfrage.adresse = "127.0.0.1";
    anfrage.ist_hauptrechner = true;
    anfrage.endpunkt = "schueler.schueler_uebersicht";
    const Json seite = uebersicht_kontext(v);
    std::size_t html = 0;
    for (int runde = 0; runde < GET_RUNDEN + AUFWAERMEN; ++runde) {
        auto t0 = Uhr::now();
        int status = abrufen(port, "GET", "/schueler", "", "", laenge);
        double ms = ms_seit(t0);
        if (status != 200)
            abbruch(fmt::format("GET /schueler: Status {}", status));
        anfrage.gelesen.reset();
        t0 = Uhr::now();
        auto gerendert = server::rendere(*zustand, anfrage, "schueler.html", server::wert_als_vorlagenwert(seite));
        double render_ms = ms_seit(t0);
        if (!gerendert)
            abbruch("schueler.html: " + gerendert.error());
        html = gerendert->size();
        if (runde >= AUFWAERMEN) {
            get_zeiten.push_back(ms);
            render_zeiten.push_back(render_ms);
        }
    }
    const std::size_t seitenlaenge = laenge;

    // 2. New pupils into the formed squads.
    std::vector<double> neu_zeiten;
    const auto vorher = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme"), "zaehlen");
    for (int runde = 0; runde < NEU_RUNDEN + AUFWAERMEN; ++runde) {
        const std::string koerper = fmt::format("vorname=Neu{}&nachname=Messung&klasse=7c&geschlecht={}&geburtsjahr={}",
                                                runde, runde % 2 ? "m" : "w", *jahr - 12);
        auto t0 = Uhr::now();
        int status = abrufen(port, "POST", "/schueler/neu", "application/x-www-form-urlencoded", koerper, laenge);
        double ms = ms_seit(t0);
        if (status != 302)
            abbruch(fmt::format("POST /schueler/neu: Status {}", status));
        if (runde >= AUFWAERMEN)
            neu_zeiten.push_back(ms);
    }
    const auto nachher = pruefe(v.ganzzahl_abfrage("SELECT COUNT(*) FROM teilnahme"), "zaehlen");
    if (nachher - vorher != 4 * (NEU_RUNDEN + AUFWAERMEN))
        abbruch(fmt::format("{} neue Teilnahmen statt {}", nachher - vorher, 4 * (NEU_RUNDEN + AUFWAERMEN)));

    // 3. The squad preview of a complete pupil.
    std::vector<double> vorschau_zeiten;
    const std::string vorschau =
        fmt::format(R"({{"geschlecht": "w", "klasse": "7c", "geburtsjahr": "{}", "vorname": "Lea"}})", *jahr - 12);
    for (int runde = 0; runde < VORSCHAU_RUNDEN + AUFWAERMEN; ++runde) {
        auto t0 = Uhr::now();
        int status = abrufen(port, "POST", "/schueler/riegen-vorschau", "application/json", vorschau, laenge);
        double ms = ms_seit(t0);
        if (status != 200)
            abbruch(fmt::format("POST /schueler/riegen-vorschau: Status {}", status));
        if (runde >= AUFWAERMEN)
            vorschau_zeiten.push_back(ms);
    }

    (*server)->anhalten();
    server->reset();
    zustand.reset();
    fs::remove_all(ordner);

    const double get_median = anteil(get_zeiten, 0.5), render_median = anteil(render_zeiten, 0.5);
    fmt::print("Schuelerseiten, {} Schueler, {} Riegen, {} Teilnahmen:\n", SCHUELER, gebildet.neue_riegen,
               gebildet.neue_teilnahmen);
    zeile("GET /schueler", get_zeiten, ZIEL_GET_MS, fmt::format(", {} Bytes", seitenlaenge));
    fmt::print(
        "    davon schueler.html rendern (Vorlagen mit Basiskontext, {} Bytes HTML): Median {:.2f} ms = {:.0f} %\n",
        html, render_median, 100.0 * render_median / get_median);
    zeile("POST /schueler/neu mit Neubildung", neu_zeiten, ZIEL_NEU_MS, "");
    zeile("POST /schueler/riegen-vorschau", vorschau_zeiten, ZIEL_VORSCHAU_MS, "");
    const bool ok = get_median <= ZIEL_GET_MS && anteil(neu_zeiten, 0.5) <= ZIEL_NEU_MS &&
                    anteil(vorschau_zeiten, 0.5) <= ZIEL_VORSCHAU_MS;
    return ok ? 0 : 1;
}
