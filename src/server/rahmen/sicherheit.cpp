/*
 * Decides from header texts alone whether a request's Host and origin are acceptable, and builds
 * the log lines and HTML pages for refusals. Small form checks for ports, IPv4 and IPv6 feed the
 * Host decision, while the origin decision compares the authority inside Origin or Referer with
 * the Host text. The functions work on their arguments only and share no state, so they can be
 * called in any order. Raw header values go through kopf_als_text first.
 */
#include "server/rahmen/sicherheit.hpp"
#include "text/ascii.hpp"
#include "text/maskieren.hpp"

#include <algorithm>

#include <arpa/inet.h>

namespace zuq::server {

namespace {

bool ziffer(char c) {
    return c >= '0' && c <= '9';
}

// Needs at least one digit: "localhost:8765" passes, "localhost:" does not.
bool port_form(std::string_view p) {
    return p.size() >= 1 && p.size() <= 5 && std::all_of(p.begin(), p.end(), ziffer);
}

bool ipv4_form(std::string_view s) {
    for (int teil = 0; teil < 4; ++teil) {
        if (teil > 0) {
            if (s.empty() || s.front() != '.')
                return false;
            s.remove_prefix(1);
        }
        std::size_t n = 0;
        while (n < s.size() && ziffer(s[n]))
            ++n;
        if (n == 0 || n > 3)
            return false;
        // A lone "0" is fine, but "010" is refused because some address parsers read a leading
        // zero as octal.
        if (n > 1 && s[0] == '0')
            return false;
        int wert = 0;
        for (std::size_t i = 0; i < n; ++i)
            wert = wert * 10 + (s[i] - '0');
        if (wert > 255)
            return false;
        s.remove_prefix(n);
    }
    // Anything left over fails the form, such as the ".5" of "1.2.3.4.5".
    return s.empty();
}

// The text forms of RFC 4291 section 2.2, without zone index.
bool ipv6_form(std::string_view s) {
    // 45 characters is the longest IPv6 text: six full groups with their colons (30) and a dotted
    // IPv4 part (15).
    if (s.empty() || s.size() > 45)
        return false;
    // inet_pton knows exactly these forms; it needs a terminated copy and rejects "%zone".
    std::string kopie(s);
    // inet_pton stops at the first NUL, so without this test only the part before it would be
    // judged.
    if (kopie.find('\0') != std::string::npos)
        return false;
    unsigned char puffer[16];
    return inet_pton(AF_INET6, kopie.c_str(), puffer) == 1;
}

bool standardmethode(std::string_view m) {
    return m == "GET" || m == "HEAD" || m == "OPTIONS" || m == "TRACE";
}

// Keeps a missing header (None) apart from an empty one (Some around an empty quoted text) in the
// log line.
std::string feld(const std::optional<std::string> &wert) {
    return wert ? "Some(" + text::zitat(*wert, text::Zitatform::Debug) + ")" : std::string("None");
}

} // namespace

std::string kopf_als_text(std::string_view roh) {
    bool sauber = std::all_of(roh.begin(), roh.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
    return sauber ? std::string(roh) : std::string(1, '\0');
}

bool host_erlaubt(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        auto zu = host.find(']');
        if (zu == std::string_view::npos)
            return false;
        if (!ipv6_form(host.substr(1, zu - 1)))
            return false;
        if (zu + 1 == host.size())
            return true;
        // For "[::1]:8765" `zu` is 4, the address is "::1" and the port starts at index 6. The
        // test above guarantees a character at zu + 1; after a final colon the port is empty and
        // port_form refuses it.
        return host[zu + 1] == ':' && port_form(host.substr(zu + 2));
    }
    std::string_view name = host;
    // The first colon splits, so an IPv6 address without brackets fails here: "::1" would have the
    // port ":1".
    if (auto doppelpunkt = host.find(':'); doppelpunkt != std::string_view::npos) {
        if (!port_form(host.substr(doppelpunkt + 1)))
            return false;
        name = host.substr(0, doppelpunkt);
    }
    return text::ascii_gleich(name, "localhost") || ipv4_form(name);
}

bool herkunft_vergleichen(std::string_view wert, std::string_view host) {
    if (wert.empty() || host.empty())
        return false;
    auto trenner = wert.find("://");
    if (trenner == std::string_view::npos)
        return false;
    auto schema = wert.substr(0, trenner);
    if (!text::ascii_gleich(schema, "http") && !text::ascii_gleich(schema, "https"))
        return false;
    auto rest = wert.substr(trenner + 3);
    auto autoritaet = rest.substr(0, rest.find_first_of("/?#"));
    if (autoritaet.empty())
        return false;
    return text::ascii_gleich(autoritaet, host);
}

bool herkunft_zu_pruefen(std::string_view methode) {
    return !standardmethode(methode);
}

bool herkunft_erlaubt(std::string_view host, const std::optional<std::string> &origin,
                      const std::optional<std::string> &referer) {
    // An Origin that does not match is final; a matching Referer cannot rescue it.
    if (origin)
        return herkunft_vergleichen(*origin, host);
    if (referer)
        return herkunft_vergleichen(*referer, host);
    return true;
}

std::string host_abgelehnt_zeile(std::string_view methode, std::string_view pfad, std::string_view host) {
    std::string z = "Anfrage mit fremdem Host-Namen abgelehnt: ";
    z += methode;
    z += ' ';
    z += pfad;
    z += " (Host=";
    z += text::zitat(host, text::Zitatform::Debug);
    z += ")\n";
    return z;
}

std::string herkunft_abgelehnt_zeile(std::string_view methode, std::string_view pfad,
                                     const std::optional<std::string> &origin,
                                     const std::optional<std::string> &referer) {
    std::string z = "Anfrage fremder Herkunft abgelehnt: ";
    z += methode;
    z += ' ';
    z += pfad;
    z += " (Origin=";
    z += feld(origin);
    z += ", Referer=";
    z += feld(referer);
    z += ")\n";
    return z;
}

// Each "ü" takes two bytes in UTF-8, so a change of wording must be counted in bytes to keep the
// size given in the header true.
const std::string_view ADRESSE_NICHT_ERLAUBT_SEITE =
    "<!doctype html>\n"
    "<html lang=\"de\">\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Adresse nicht erlaubt</title>\n"
    "<h1>Adresse nicht erlaubt</h1>\n"
    "<p>ZUQ-Tool ist nur über die IP-Adresse erreichbar, die auf dem Hauptrechner angezeigt wird "
    "(z. B. http://192.168.1.20:8765/), oder dort über http://127.0.0.1:8765/.</p>\n";

// The title goes in twice, as window title and as heading. The style is inline, so the page needs
// no further request.
std::string ablehnungsseite(std::string_view titel, std::string_view text) {
    std::string s;
    s += "<!doctype html>\n";
    s += "<html lang=\"de\">\n";
    s += "<meta charset=\"utf-8\">\n";
    s += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    s += "<title>";
    s += titel;
    s += "</title>\n";
    s += "<style>body{font-family:system-ui,sans-serif;max-width:36rem;margin:3rem auto;padding:0 1rem;"
         "line-height:1.5;font-size:1.1rem}</style>\n";
    s += "<h1>";
    s += titel;
    s += "</h1>\n";
    s += "<p>";
    s += text;
    s += "</p>\n";
    return s;
}

} // namespace zuq::server
