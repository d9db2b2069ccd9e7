#pragma once
// The start-up self-test: six rows in a fixed order, each computed on its own, so that one failing check
// never hides the others. Apart from its scratch file it changes no data.

#include "server/rahmen/zustand.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {
struct Datenkontext;
}

namespace zuq::server {

inline constexpr std::string_view SELBSTTEST_DATENORDNER = "Datenordner beschreibbar";
inline constexpr std::string_view SELBSTTEST_DATENBANK = "Datenbank lesbar und konsistent";
inline constexpr std::string_view SELBSTTEST_VERLAUF = "Änderungsverlauf";
inline constexpr std::string_view SELBSTTEST_PUNKTE = "Punkteberechnung";
inline constexpr std::string_view SELBSTTEST_UHR = "Systemuhr";
inline constexpr std::string_view SELBSTTEST_PDF = "PDF-Erzeugung";

// All six rows; never fails. `alle_schriften` adds the test print with every font of pdf::SCHRIFTARTEN (the
// self-test page's full check); the start runs without it. Runs on the caller's thread and opens its own
// database connections, closed before it returns.
std::vector<SelbsttestZeile> selbsttest_ausfuehren(const daten::Datenkontext &kontext, bool alle_schriften);

// The single rows, for the page and for tests.
SelbsttestZeile selbsttest_datenordner(const std::filesystem::path &datenordner);
SelbsttestZeile selbsttest_datenbank(const daten::Datenkontext &kontext);
SelbsttestZeile selbsttest_verlauf(const daten::Datenkontext &kontext);
SelbsttestZeile selbsttest_punkte();
SelbsttestZeile selbsttest_uhr(std::chrono::local_time<std::chrono::nanoseconds> jetzt);
SelbsttestZeile selbsttest_pdf(const daten::Datenkontext &kontext, bool alle_schriften);

} // namespace zuq::server
