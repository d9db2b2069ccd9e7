#pragma once
// The pure pieces of the start-up check: the cloud-folder warning, the key hint, the start log lines and
// the millisecond rule. They read files (the conflict scan) but change nothing.

#include "server/start/schluesselstand.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server {

// The words that reveal a synchronised folder, tested in this order against the lower-cased data
// folder path, and the service each names.
struct CloudDienst {
    std::string_view wort;
    std::string_view name;
};
inline constexpr CloudDienst CLOUD_DIENSTE[] = {
    {"pcloud", "pCloud"},
    {"dropbox", "Dropbox"},
    {"onedrive", "OneDrive"},
    {"google drive", "Google Drive"},
    {"googledrive", "Google Drive"},
    {"mobile documents", "iCloud Drive"},
    {"com~apple~clouddocs", "iCloud Drive"},
    {"nextcloud", "Nextcloud"},
    {"cloudstation", "Synology CloudStation"},
};

// Parts of a lower-cased file name that mark a synchronisation-conflict copy.
inline constexpr std::string_view KONFLIKT_MUSTER[] = {"[conflicted", "conflicted copy", "conflict-copy"};

inline constexpr std::size_t KONFLIKT_HOECHSTENS = 5;
inline constexpr std::size_t KONFLIKT_GENANNT = 3;

// The text in Unicode lower case, invalid UTF-8 replaced by U+FFFD first.
std::string klein_unicode(std::string_view text);

// The service whose word the data folder path contains, or nothing.
std::optional<std::string_view> cloud_dienst(const std::filesystem::path &datenordner);

// Paths (relative to the data folder, as text) of at most KONFLIKT_HOECHSTENS files whose lower-cased name
// holds a conflict pattern. Depth first: the folder pushed last is listed next, its entries in ascending
// byte order of their names. Symbolic links are never followed (a linked folder is not entered, its name
// is tested like a file's), so the scan stays inside the data folder and ends on link cycles. Folders or
// entries that cannot be read are skipped.
std::vector<std::string> konflikt_dateien(const std::filesystem::path &datenordner);

// The warning built from the two findings, or nothing when there is neither.
std::optional<std::string> cloud_hinweis(std::optional<std::string_view> dienst,
                                         const std::vector<std::string> &dateien);

// cloud_hinweis(cloud_dienst(ordner), konflikt_dateien(ordner)).
std::optional<std::string> pruefe_cloud_ordner(const std::filesystem::path &datenordner);

// The HTML fragment that explains a likely key problem; every path is HTML-escaped.
std::string schluessel_hinweis(const Schluesselstand &stand);

// Whole milliseconds from `von` to `bis`; 0 when the clock went backwards.
std::uint64_t millisekunden(std::chrono::steady_clock::time_point von, std::chrono::steady_clock::time_point bis);

// "Start: ZUQ-Tool v0.38.0 (<compiler>), linux (<architecture>)".
std::string startzeile();
// "Startdauer: Datenbank {} ms, Selbsttest bis {} ms, Cloud-Pruefung bis {} ms".
std::string startdauer_zeile(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3);

} // namespace zuq::server
