#pragma once
// Guards of every request: security headers on every answer, the Host check against DNS rebinding and
// the Origin/Referer check against cross-site form posts. None of them keeps state or reads the body.
// The layers themselves stand in middleware.hpp; these are their decisions and texts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::server {

// The security headers in the order they are applied: `x-zuq-tool` is always set (replacing), the
// other four are added only when the answer has no header of that name.
struct SicherheitsKopf {
    std::string_view name;
    std::string_view wert;
};
inline constexpr SicherheitsKopf MARKIERUNGS_KOPF{"x-zuq-tool", "1"};
inline constexpr SicherheitsKopf SICHERHEITS_KOEPFE[] = {
    {"x-frame-options", "SAMEORIGIN"},
    {"content-security-policy", "frame-ancestors 'self'"},
    {"x-content-type-options", "nosniff"},
    {"referrer-policy", "same-origin"},
};

// A header value as the checks see it: itself when every byte is visible ASCII or tab, else a text of
// one NUL character, which never passes a check.
std::string kopf_als_text(std::string_view roh);

// True for "localhost" (any ASCII case), a dotted-decimal IPv4 address without leading zeros, or a
// bracketed IPv6 address, each with an optional port of 1 to 5 digits (not range-checked).
bool host_erlaubt(std::string_view host);

// True when the http(s) origin or URL `wert` names exactly the authority `host` (ASCII case aside).
bool herkunft_vergleichen(std::string_view wert, std::string_view host);

// Whether the Origin check applies to the method: every method but GET, HEAD, OPTIONS and TRACE.
bool herkunft_zu_pruefen(std::string_view methode);

// The Origin decision for a tested method: the Origin decides when present, else the Referer, else pass.
// `host` is the Host value as text (empty when the request had none); origin and referer as text.
bool herkunft_erlaubt(std::string_view host, const std::optional<std::string> &origin,
                      const std::optional<std::string> &referer);

// The standard-error lines of the two refusals, each ended by a line feed.
std::string host_abgelehnt_zeile(std::string_view methode, std::string_view pfad, std::string_view host);
std::string herkunft_abgelehnt_zeile(std::string_view methode, std::string_view pfad,
                                     const std::optional<std::string> &origin,
                                     const std::optional<std::string> &referer);

// The fixed 400 page for a foreign Host (296 bytes).
extern const std::string_view ADRESSE_NICHT_ERLAUBT_SEITE;

// The eight-line HTML refusal page; title and text are inserted unescaped (callers pass fixed texts).
std::string ablehnungsseite(std::string_view titel, std::string_view text);

inline constexpr std::string_view HERKUNFT_ABGELEHNT_TITEL = "Anfrage abgelehnt";
inline constexpr std::string_view HERKUNFT_ABGELEHNT_TEXT =
    "Die Anfrage kam nicht von einer Seite dieses Programms und wurde deshalb aus Sicherheitsgründen abgelehnt. "
    "Bitte die Seite neu laden und es noch einmal versuchen.";

} // namespace zuq::server
