#pragma once
// The checks of the self-test that the data layer makes: data folder, the active event's database and history, the
// points and the clock, in that order, each computed on its own so that one failing check never hides the others,
// and the active event's certificate layout for the test print, which src/pdf makes as the sixth row. Apart from
// the data folder's scratch file nothing is changed. Runs on the caller's thread and opens its own database
// connections, closed before it returns (the start runs it without a request).
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "kern/urkunden_layout.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

inline constexpr std::string_view SELBSTTEST_DATENORDNER = "Datenordner beschreibbar";
inline constexpr std::string_view SELBSTTEST_DATENBANK = "Datenbank lesbar und konsistent";
inline constexpr std::string_view SELBSTTEST_VERLAUF = "Änderungsverlauf";
inline constexpr std::string_view SELBSTTEST_PUNKTE = "Punkteberechnung";
inline constexpr std::string_view SELBSTTEST_UHR = "Systemuhr";
inline constexpr std::string_view SELBSTTEST_PDF = "PDF-Erzeugung";

// One row of the self-test: its name (one of the six above), whether it passed, and the sentence it shows.
struct SelbsttestZeile {
    std::string_view name;
    bool ok = false;
    std::string text;
};

struct Selbsttestbefund {
    std::vector<SelbsttestZeile> zeilen;            // the five rows, data folder to clock
    Ergebnis<kern::UrkundenLayout> urkunden_layout; // the error: the active event could not be found
};

// The five rows and the layout; never fails. The clock row reads the context's clock (the system's without one).
Selbsttestbefund selbsttest_pruefen(const Datenkontext &kontext);

// The single rows, for tests.
SelbsttestZeile selbsttest_datenordner(const std::filesystem::path &datenordner);
SelbsttestZeile selbsttest_datenbank(const Datenkontext &kontext);
SelbsttestZeile selbsttest_verlauf(const Datenkontext &kontext);
SelbsttestZeile selbsttest_punkte();
SelbsttestZeile selbsttest_uhr(std::chrono::local_time<std::chrono::nanoseconds> jetzt);

} // namespace zuq::daten
