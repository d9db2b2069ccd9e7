#pragma once
// The answer a handler gives and the common answers every page family uses. An Antwort is plain
// data: the connection turns it into HTTP (it sets Content-Length itself and drops the body for HEAD).

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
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
    // Owned bytes, a view of bytes that live for the whole process (built-in files), or bytes shared with a
    // store that never changes them (a kept page): static files and kept pages go out without a copy.
    std::variant<std::string, std::string_view, std::shared_ptr<const std::string>> koerper;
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

// The one download answer of the server: 200, the bytes as body, the given content type, "Cache-Control:
// no-cache" and "Content-Disposition: attachment; filename=..." built from the name:
//  - an ASCII name: filename= and dateiname_parameter of the name;
//  - any other name: filename= and dateiname_parameter of its ASCII form (NFKD with everything outside
//    ASCII dropped, so "ü" becomes "u" and "ß" vanishes), then "; filename*=UTF-8''" and its UTF-8 bytes
//    percent-encoded (A-Z, a-z, 0-9 and "-._~" stay).
// A value that would hold a control byte (below 0x20 other than tab, or 0x7F) is no valid header: the answer
// then goes out without Content-Disposition. `inhaltstyp` is a constant of the caller (visible ASCII and tab).
Antwort datei_antwort(std::string koerper, std::string_view inhaltstyp, std::string_view dateiname);

// What stands after "filename=": a non-empty name of HTTP token characters bare, any other (the empty one
// too) in double quotes with every backslash doubled and every double quote escaped by a backslash.
std::string dateiname_parameter(std::string_view dateiname);

// The download of a PDF the writer made ("application/pdf"), or, when it failed, the caller's error text
// "PDF: " followed by the writer's message.
std::expected<Antwort, std::string> pdf_antwort(std::expected<std::string, std::string> pdf,
                                                std::string_view dateiname);

// The fixed 227-byte not-found page.
extern const std::string_view SEITE_NICHT_GEFUNDEN;

// The router's fallback for every path without a route, whatever the method: 404,
// "text/html; charset=utf-8" and the fixed page.
Antwort seite_nicht_gefunden();
// The same answer for handlers that find no record for a path parameter.
Antwort nicht_gefunden();

} // namespace zuq::server
