/*
 * Turns a request head into an Anfrage and reads the body later, on demand and in bounded pieces.
 * Every body reader here goes through stueck_lesen, which counts the bytes against koerper_grenze
 * and keeps the end and the over-limit state in the request. koerper_lesen and formular_lesen
 * gather the whole body in memory, while mehrteil_formular_lesen feeds a multipart body to a
 * parser piece by piece. The body can be consumed once: a second reader goes on where the first
 * stopped. koerper_grenze has to be set before the first read.
 */
#include "server/rahmen/anfrage.hpp"

#include "server/rahmen/multipart.hpp"
#include "server/rahmen/sitzung.hpp"
#include "text/ascii.hpp"

#include <algorithm>

namespace zuq::server {

namespace {

constexpr std::size_t STUECK = 64 * 1024;

// What follows the authority of an absolute-form target ("http://127.0.0.1:8765/a?b" -> "/a?b"); any
// other target as it is. Routing and logging go by the path alone, whatever form the client chose.
std::string_view ohne_schema_und_autoritaet(std::string_view ziel) {
    auto trenner = ziel.find("://");
    // An empty scheme ("://x") is left as it is; the check also keeps schema.front() below from an
    // empty view.
    if (trenner == std::string_view::npos || trenner == 0)
        return ziel;
    auto schema = ziel.substr(0, trenner);
    auto buchstabe = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!buchstabe(schema.front()) || !std::all_of(schema.begin(), schema.end(), [&](char c) {
            return buchstabe(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        }))
        return ziel;
    auto rest = ziel.substr(trenner + 3);
    auto pfad = rest.find_first_of("/?");
    return pfad == std::string_view::npos ? std::string_view() : rest.substr(pfad);
}

} // namespace

Antwort KoerperFehler::antwort() const {
    switch (art) {
    case Art::ZuGross:
        return text_antwort(413, "Die Anfrage ist zu gross.");
    case Art::FalscherTyp:
        return text_antwort(415, "Erwartet wird ein Formular (application/x-www-form-urlencoded).");
    case Art::Abgebrochen:
        break;
    }
    return text_antwort(400, "Die Anfrage konnte nicht gelesen werden.");
}

std::optional<std::string_view> Anfrage::kopf(std::string_view name) const {
    for (const auto &[n, w] : kopfzeilen)
        if (kopfname_gleich(n, name))
            return std::string_view(w);
    return std::nullopt;
}

std::optional<std::string_view> Anfrage::parameter_wert(std::string_view name) const {
    for (const auto &[n, w] : parameter)
        if (n == name)
            return std::string_view(w);
    return std::nullopt;
}

Paare Anfrage::abfrage() const {
    return abfrage_text ? formular_zerlegen(*abfrage_text) : Paare{};
}

// abfrage() decodes the query anew on each call and returns a temporary list, so the value is
// handed out as a copy and not as a view.
std::optional<std::string> Anfrage::abfrage_wert(std::string_view name) const {
    for (auto &[n, w] : abfrage())
        if (n == name)
            return w;
    return std::nullopt;
}

std::expected<std::size_t, KoerperFehler::Art> Anfrage::stueck_lesen(char *ziel, std::size_t n) {
    // Checked first so that the refusal repeats on every later call, also after a call that still
    // delivered the bytes within the limit.
    if (zu_gross_)
        return std::unexpected(KoerperFehler::Art::ZuGross);
    if (koerper_fertig_)
        return 0;
    if (!quelle) {
        koerper_fertig_ = true;
        return 0;
    }
    if (!koerper_begonnen_) {
        koerper_begonnen_ = true;
        // A declared length above the limit is refused before a byte of the body is read.
        if (auto l = quelle->laenge(); l && *l > koerper_grenze) {
            zu_gross_ = true;
            return std::unexpected(KoerperFehler::Art::ZuGross);
        }
    }
    // One byte beyond the limit tells an oversized body of unknown length from one that fits.
    std::uint64_t erlaubt = koerper_grenze + 1 - gelesen_;
    auto r = quelle->lesen(ziel, static_cast<std::size_t>(std::min<std::uint64_t>(n, erlaubt)));
    if (!r)
        return std::unexpected(KoerperFehler::Art::Abgebrochen);
    if (*r == 0) {
        koerper_fertig_ = true;
        return 0;
    }
    // With a limit of 10 and 8 bytes read, erlaubt is 3. If 3 bytes come, gelesen_ becomes 11 and
    // ueber 1: the caller gets 2 bytes now and ZuGross on the next call.
    gelesen_ += *r;
    if (gelesen_ > koerper_grenze) {
        zu_gross_ = true;
        // The read asked for at most one byte beyond the limit. What lies within it still counts, so that a
        // form keeps every part that ended before the limit; the next read reports the limit.
        const auto ueber = static_cast<std::size_t>(gelesen_ - koerper_grenze);
        // Nothing of this piece lies within the limit, as when 10 of 10 bytes had been read
        // before. Returning 0 here would look like the regular end of the body.
        if (*r <= ueber)
            return std::unexpected(KoerperFehler::Art::ZuGross);
        return *r - ueber;
    }
    return *r;
}

std::expected<std::string, KoerperFehler> Anfrage::koerper_lesen() {
    std::string koerper;
    // Only a length within the limit is reserved, so a declared size cannot ask for more memory
    // than the route allows.
    if (quelle)
        if (auto l = quelle->laenge(); l && *l <= koerper_grenze)
            koerper.reserve(static_cast<std::size_t>(*l));
    char puffer[STUECK];
    for (;;) {
        // Reads until 0 or an error: a piece cut at the limit looks like a normal one, and only
        // the following call reports ZuGross. The text gathered so far is then discarded.
        auto r = stueck_lesen(puffer, sizeof puffer);
        if (!r)
            return std::unexpected(KoerperFehler{r.error()});
        if (*r == 0)
            return koerper;
        koerper.append(puffer, *r);
    }
}

std::expected<Paare, KoerperFehler> Anfrage::formular_lesen() {
    auto typ = kopf("content-type");
    auto m = typ ? medientyp_lesen(*typ) : std::nullopt;
    if (!m || m->typ != "application" || m->untertyp != "x-www-form-urlencoded")
        return std::unexpected(KoerperFehler{KoerperFehler::Art::FalscherTyp});
    auto koerper = koerper_lesen();
    if (!koerper)
        return std::unexpected(koerper.error());
    return formular_zerlegen(*koerper);
}

MehrteilFormular mehrteil_formular_lesen(Anfrage &anfrage) {
    auto typ = anfrage.kopf("content-type");
    bool sichtbar = typ && std::all_of(typ->begin(), typ->end(), [](char c) {
                        auto b = static_cast<unsigned char>(c);
                        return (b >= 0x20 && b <= 0x7E) || b == '\t';
                    });
    if (!sichtbar || !text::ascii_klein(*typ).starts_with("multipart/form-data")) {
        MehrteilFormular f;
        // koerper_lesen gives all or nothing, so a body over the limit or broken off leaves no
        // fields but sets abgeschnitten. With a wrong type no body was read, hence nothing was cut
        // short.
        if (auto paare = anfrage.formular_lesen())
            f.felder = std::move(*paare);
        else
            f.abgeschnitten = paare.error().art != KoerperFehler::Art::FalscherTyp;
        return f;
    }
    auto m = medientyp_lesen(*typ);
    std::optional<std::string> grenze = m ? m->parameter_wert("boundary") : std::nullopt;
    if (!m || m->typ != "multipart" || m->untertyp != "form-data" || !grenze)
        return {}; // not a form at all: nothing of the body is read

    MultipartParser parser(*grenze);
    if (parser.stand() != MultipartParser::Stand::Weiter)
        return {}; // a boundary no body could use
    FormularSammler sammler;
    std::vector<char> puffer(STUECK);
    // Ends as soon as the parser leaves Weiter, whether finished or failed; what has not been read
    // by then stays with the source.
    while (parser.stand() == MultipartParser::Stand::Weiter) {
        auto r = anfrage.stueck_lesen(puffer.data(), puffer.size());
        if (!r)
            break; // limit, broken connection: what is complete stays
        if (*r == 0) {
            parser.ende();
            break;
        }
        parser.fuettern(std::string_view(puffer.data(), *r), sammler);
    }
    // After a break at a read error the parser still stands at Weiter, so everything but Fertig
    // counts as cut short.
    sammler.formular.abgeschnitten = parser.stand() != MultipartParser::Stand::Fertig;
    return std::move(sammler.formular);
}

Anfrage anfrage_aufbauen(std::string methode, std::string ziel, Paare kopfzeilen,
                         std::optional<boost::asio::ip::address> peer, unsigned version) {
    Anfrage a;
    // A CONNECT names only an authority ("host:port"): it has the empty path, which no route matches.
    if (methode != "CONNECT") {
        // The parts are views into ziel and have to be copied before ziel is moved into the
        // request below.
        auto z = ziel_zerlegen(ohne_schema_und_autoritaet(ziel));
        a.pfad = std::string(z.pfad);
        if (z.abfrage)
            a.abfrage_text = std::string(*z.abfrage);
    }
    a.methode = std::move(methode);
    a.adresse = client_adresse(peer);
    a.ist_hauptrechner = ist_hauptrechner_adresse(peer);
    a.ziel = std::move(ziel);
    a.kopfzeilen = std::move(kopfzeilen);
    a.version = version;
    a.port = port_aus_host(a.kopf("host"));
    return a;
}

std::optional<std::string> client_adresse(const std::optional<boost::asio::ip::address> &peer) {
    if (!peer)
        return std::nullopt;
    return peer->to_string();
}

bool ist_hauptrechner_adresse(const std::optional<boost::asio::ip::address> &peer) {
    // An unknown peer counts as another device, so nur_hauptrechner turns it away.
    if (!peer)
        return false;
    if (peer->is_v4())
        return peer->to_v4() == boost::asio::ip::address_v4::loopback();
    return peer->to_v6() == boost::asio::ip::address_v6::loopback();
}

std::string port_aus_host(std::optional<std::string_view> host) {
    if (!host)
        return "80";
    bool sichtbar = std::all_of(host->begin(), host->end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b >= 0x20 && b <= 0x7E) || b == '\t';
    });
    // The last colon counts: "[::1]:8765" gives "8765", while "[::1]" leaves "1]", which is not
    // all digits and so gives "80".
    auto doppelpunkt = host->rfind(':');
    if (!sichtbar || doppelpunkt == std::string_view::npos)
        return "80";
    auto rest = host->substr(doppelpunkt + 1);
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "80";
    return std::string(rest);
}

std::optional<std::int64_t> pfad_zahl_lesen(std::string_view text) {
    // No sign: the program writes these segments as plain digits, and "+7" naming row 7 would give one row two paths.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    return zuq::text::ganzzahl_lesen(text);
}

std::optional<Antwort> nur_hauptrechner(const Anfrage &anfrage) {
    if (anfrage.ist_hauptrechner)
        return std::nullopt;
    // Without a session the redirect still goes out, only without the message.
    if (anfrage.sitzung)
        flash(*anfrage.sitzung, "error",
              "Diese Aktion ist nur direkt an diesem Rechner möglich, nicht über ein anderes Gerät im Netzwerk.");
    return umleiten("/veranstaltungen");
}

} // namespace zuq::server
