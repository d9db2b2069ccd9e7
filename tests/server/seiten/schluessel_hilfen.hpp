#pragma once
// Support for the key and transfer page tests: multipart bodies as a browser sends them, events under a
// key of their own, and Debian's python3 (with python3-cryptography and zipfile) as an independent
// implementation of key files and ZIP archives.

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "hilfen/mehrteil.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuq::server::test {

inline const std::string SCHLUESSEL_B = std::string(32, 'b') + std::string(32, '0');
inline const std::string SCHLUESSEL_C = std::string(64, 'c');

using Teil = zuq::test::Formularteil;

inline const std::string GRENZE = "----zuqTestGrenze7MA4YWxkTrZu0gW";

inline std::string mehrteil(const std::vector<Teil> &teile) {
    return zuq::test::mehrteiliges_formular(teile, GRENZE, "application/octet-stream");
}

inline HttpAntwort mehrteil_senden(Sitzungsclient &c, std::string_view pfad, const std::vector<Teil> &teile) {
    return c.anfrage("POST", pfad, {{"Content-Type", "multipart/form-data; boundary=" + GRENZE}}, mehrteil(teile));
}

// Runs python3 with the script and arguments; its standard output, or an exception when it fails.
inline std::string python(const std::string &skript, const std::vector<std::string> &argumente = {}) {
    auto ordner = std::filesystem::temp_directory_path();
    auto datei = ordner / ("zuq-py-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".py");
    datei_schreiben(datei, skript);
    std::string befehl = "python3 '" + datei.string() + "'";
    for (const auto &a : argumente)
        befehl += " '" + a + "'"; // the tests pass no quotes
    std::string aus;
    FILE *rohr = ::popen(befehl.c_str(), "r");
    if (!rohr)
        throw std::runtime_error("popen");
    char puffer[4096];
    for (std::size_t n; (n = std::fread(puffer, 1, sizeof puffer, rohr)) > 0;)
        aus.append(puffer, n);
    int status = ::pclose(rohr);
    std::filesystem::remove(datei);
    if (status != 0)
        throw std::runtime_error("python3 scheiterte: " + befehl);
    return aus;
}

// The body of the flash messages as the layout shows them.
inline std::string flash_html(std::string_view kategorie, std::string_view text) {
    return "<div class=\"flash flash-" + std::string(kategorie) + "\">" + std::string(text) + "</div>";
}

// An event created through the data layer whose database is encrypted with `schluessel` and holds `schueler`
// pupils.
inline std::string veranstaltung_unter(Seitenumgebung &u, const std::string &name, const std::string &schluessel,
                                       int schueler = 0) {
    auto e = daten::lege_veranstaltung_an(u.kontext(), {{"veranstaltungsname", name}}, false);
    if (!e)
        throw std::runtime_error(e.error().anzeige());
    auto id = (*e)["id"].get<std::string>();
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", schluessel);
    if (!v || !daten::aktualisiere_schema(*v, {}))
        throw std::runtime_error("Schema");
    for (int i = 1; i <= schueler; ++i)
        if (!zuq::test::schueler_einfuegen(
                *v, {.id = i, .vorname = "Vor", .nachname = "Nach" + std::to_string(i), .nummer = i}))
            throw std::runtime_error("Schueler");
    return id;
}

inline std::int64_t schueler_zahl(const std::filesystem::path &datenbank, const std::string &schluessel) {
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), datenbank, schluessel);
    if (!v)
        throw std::runtime_error(v.error().anzeige());
    auto n = v->ganzzahl_abfrage("SELECT COUNT(*) FROM schueler");
    if (!n)
        throw std::runtime_error(n.error().anzeige());
    return *n;
}

} // namespace zuq::server::test
