#pragma once
// The answer a handler gives and the common answers every page family uses. An Antwort is plain
// data: the connection turns it into HTTP (it sets Content-Length itself and drops the body for HEAD).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zuq::server {

struct Antwort {
    unsigned status = 200;
    // Header lines in sending order; names in lower case. Content-Length is never set here.
    std::vector<std::pair<std::string, std::string>> kopfzeilen;
    // Either owned bytes or a view of bytes that live for the whole process (built-in files),
    // so static files go out without a copy.
    std::variant<std::string, std::string_view> koerper;
    // The error text of an internal failure; the error page layer turns such an answer into a
    // report and the error page.
    std::optional<std::string> fehlerbericht;

    std::string_view koerper_bytes() const;
    // First value of the header (name compared without regard to ASCII case).
    std::optional<std::string_view> kopf(std::string_view name) const;
    // Replaces every line of that name by one line.
    void kopf_setzen(std::string_view name, std::string wert);
    void kopf_hinzufuegen(std::string_view name, std::string wert);
    void kopf_entfernen(std::string_view name);
};

// Case-insensitive comparison of ASCII header names.
bool kopfname_gleich(std::string_view a, std::string_view b);

// Status and nothing else: no content type, empty body.
Antwort leere_antwort(unsigned status);

// A plain-text answer ("text/plain; charset=utf-8").
Antwort text_antwort(unsigned status, std::string text);

// 302 with `location` and an empty body. A target holding a control byte (below 0x20 other than
// tab, or 0x7F) is not a valid header value: the answer is then 302 without `location`.
Antwort umleiten(std::string_view ziel);

// The text form of a JSON value for json_antwort: two spaces of indent per level, object keys in
// ascending byte order, everything outside printable ASCII as \u escapes (surrogate pairs beyond
// U+FFFF), floats in their shortest round-trip form (whole ones keep ".0"), non-finite ones as null.
// No final line feed.
std::string json_text(const nlohmann::ordered_json &wert);

// The given status, "application/json" and json_text of the value followed by one line feed.
Antwort json_antwort(unsigned status, const nlohmann::ordered_json &wert);

// A download: 200, the given content type and "Content-Disposition: attachment; filename=...".
// A name of token characters stands as it is; another ASCII name in double quotes with "\" and
// '"' escaped; a name with other bytes gets an ASCII stand-in in quotes (each such byte and
// each control byte as "_") followed by "; filename*=UTF-8''" and its percent-encoded bytes.
Antwort datei_antwort(std::string koerper, std::string_view inhaltstyp, std::string_view dateiname);
// datei_antwort with "application/pdf".
Antwort pdf_antwort(std::string koerper, std::string_view dateiname);

// The fixed 227-byte not-found page.
extern const std::string_view SEITE_NICHT_GEFUNDEN;

// The router's fallback for every path without a route, whatever the method: 404,
// "text/html; charset=utf-8" and the fixed page.
Antwort seite_nicht_gefunden();
// The same answer for handlers that find no record for a path parameter.
Antwort nicht_gefunden();

} // namespace zuq::server
