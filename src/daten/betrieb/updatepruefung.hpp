#pragma once
// The update check: one HTTPS GET of the maker's version document, the version offered there for this
// platform against the installed one, and one German sentence for the user. The program checks only when
// a user asks; it sends nothing of its own (no version, no identifier) and downloads nothing.
//
// The fetch is a value (`UpdateAbruf`) so that the evaluation can be driven without the network.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

// The settings of the update check, in one place: the update server's host, its version document and the
// page where the maker offers downloads.
inline constexpr std::string_view UPDATE_HOST = "zuq-tool.example.org";
inline constexpr std::string_view UPDATE_ADRESSE = "https://zuq-tool.example.org/version.json";
inline constexpr std::string_view DOWNLOAD_SEITE = "https://zuq-tool.example.org/download";

// A longer body is cut here; only a body of at most UPDATE_KOERPER_GRENZE bytes is parsed.
inline constexpr std::size_t UPDATE_KOERPER_GRENZE = 65'536;

// Why fetching the version document failed.
struct AbrufFehler {
    enum class Art { HttpStatus, SichereVerbindung, NichtErreichbar } art = Art::NichtErreichbar;
    std::uint16_t status = 0; // only for HttpStatus
};

// The fetch: the document's address in, its body bytes or the failure out. Holds no state; any thread may
// call it.
using UpdateAbruf = std::function<std::expected<std::string, AbrufFehler>(std::string_view adresse)>;

// What the real fetch may be told besides the address; the defaults are the program's.
struct AbrufEinstellungen {
    std::chrono::milliseconds zeitlimit{8000}; // the whole exchange, redirects and body included
    long umleitungen = 10;
    // A file of trusted roots instead of the system's store (tests with their own authority).
    std::optional<std::string> ca_datei;
};

// One blocking GET through libcurl: the operating system's trust store, https only (also for redirects),
// the user agent "ZUQ-Tool-Updatepruefung" and "Accept: application/json", the proxy of the environment
// (proxy_aus_umgebung), the body cut to UPDATE_KOERPER_GRENZE + 1 bytes. A status of 400 to 599 is
// HttpStatus, a TLS or certificate failure SichereVerbindung, everything else NichtErreichbar.
std::expected<std::string, AbrufFehler> updatepruefung(std::string_view adresse);
std::expected<std::string, AbrufFehler> updatepruefung_mit(std::string_view adresse,
                                                           const AbrufEinstellungen &einstellungen);

// The proxy of the environment, read anew: the first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy,
// HTTP_PROXY, http_proxy that is set and holds a URL libcurl can parse; and the hosts to reach directly
// (NO_PROXY, or no_proxy when NO_PROXY is not set).
struct ProxyWahl {
    std::optional<std::string> proxy;
    std::string ohne_proxy;
};
ProxyWahl proxy_aus_umgebung();

// The outcome of one check. `status`: "aktuell", "neuer", "fehler" or "unbekannt"; `verfuegbar` only for
// "aktuell" and "neuer", as the document gives it.
struct UpdateErgebnis {
    std::string status;
    std::string installiert;
    std::optional<std::string> verfuegbar;
    std::string meldung;
};

// Compact JSON with the members status, installiert, verfuegbar, meldung in this order (UTF-8 unescaped).
std::string update_ergebnis_json(const UpdateErgebnis &ergebnis);

// The dot-separated parts of a version text (trimmed of Unicode white space at both ends), each non-empty,
// ASCII digits only and within 64 bits; nothing when any part fails.
std::optional<std::vector<std::uint64_t>> version_zerlegen(std::string_view text);

// Status "fehler" for the installed version with `meldung`.
UpdateErgebnis update_fehler(std::string meldung);

// This build's platform key: "linux-arm64" on aarch64 and arm64, else "linux-x64" (an entry "linux"
// serves every "linux-" key that has none of its own).
std::string plattform_schluessel();

// The check with the program's version, platform and address; never fails.
UpdateErgebnis updatepruefung_ausfuehren(const UpdateAbruf &abruf);
// The same for the given installed version and platform key.
UpdateErgebnis updatepruefung_ausfuehren(const UpdateAbruf &abruf, std::string_view installiert,
                                         std::string_view plattform);

} // namespace zuq::daten
