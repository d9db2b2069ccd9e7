/*
 * Keeps a table of path patterns and turns a request into the answer of one handler. Registration
 * cuts each pattern into typed segments; a lookup cuts the request path the same way, so the two
 * compare piece by piece. The pool-or-I/O-thread question and the actual dispatch share the same
 * two lookups, for route and for method, and so agree on what will run. Lookups return pointers
 * into the route table and nothing here locks it, so registration has to be over before requests
 * are served. Around the dispatch, the middleware layers are nested into one callable.
 */
#include "server/rahmen/router.hpp"

#include "server/rahmen/url.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zuq::server {

namespace {

// GET and HEAD first, then the other common methods, then any others in registration order.
constexpr std::array<std::string_view, 8> METHODEN_REIHE = {"GET",    "HEAD",  "POST",    "PUT",
                                                            "DELETE", "PATCH", "OPTIONS", "TRACE"};

// Drops one leading slash and splits at the others, keeping empty pieces: "/a/" gives "a" and "",
// so it differs from "/a", and "/" gives one empty piece. The result therefore has at least one
// element, which route_finden relies on. The pieces are views into `pfad`, which must outlive
// them.
std::vector<std::string_view> pfad_segmente(std::string_view pfad) {
    std::vector<std::string_view> aus;
    if (pfad.starts_with('/'))
        pfad.remove_prefix(1);
    std::size_t anfang = 0;
    for (;;) {
        auto ende = pfad.find('/', anfang);
        if (ende == std::string_view::npos) {
            aus.push_back(pfad.substr(anfang));
            return aus;
        }
        aus.push_back(pfad.substr(anfang, ende - anfang));
        anfang = ende + 1;
    }
}

} // namespace

void Router::hinzufuegen(std::string_view methode, std::string_view muster, std::string_view endpunkt, Handler handler,
                         std::uint64_t grenze, bool blockiert_nie) {
    if (!muster.starts_with('/'))
        throw std::logic_error("Routenmuster ohne fuehrenden Schraegstrich: " + std::string(muster));
    // Patterns are compared as text, so a second method joins an existing route only when its
    // parameter names are the same too.
    auto it = std::find_if(routen_.begin(), routen_.end(), [&](const Route &r) { return r.muster == muster; });
    if (it == routen_.end()) {
        Route r{std::string(muster), std::string(endpunkt), {}, {}};
        auto teile = pfad_segmente(muster);
        for (std::size_t i = 0; i < teile.size(); ++i) {
            auto t = teile[i];
            // Braces count only when they enclose the whole segment; "a{b}" is a literal.
            if (t.size() >= 2 && t.front() == '{' && t.back() == '}') {
                auto name = t.substr(1, t.size() - 2);
                if (name.starts_with('*')) {
                    if (i + 1 != teile.size())
                        throw std::logic_error("Restparameter nicht am Ende: " + std::string(muster));
                    r.segmente.push_back({Segment::Art::Rest, std::string(name.substr(1))});
                } else {
                    r.segmente.push_back({Segment::Art::Parameter, std::string(name)});
                }
            } else {
                r.segmente.push_back({Segment::Art::Literal, std::string(t)});
            }
        }
        routen_.push_back(std::move(r));
        // push_back may have moved the vector's storage, so the iterator is taken anew.
        it = std::prev(routen_.end());
    } else if (it->endpunkt != endpunkt) {
        throw std::logic_error("Route " + std::string(muster) + " mit zwei Endpunkten");
    }
    // A route just added has no methods yet, so this can only throw for an older one, which then
    // stays unchanged.
    if (std::any_of(it->methoden.begin(), it->methoden.end(), [&](const Methode &m) { return m.name == methode; }))
        throw std::logic_error("Route " + std::string(muster) + " doppelt fuer " + std::string(methode));
    it->methoden.push_back({std::string(methode), std::move(handler), grenze, blockiert_nie});
}

void Router::hinzufuegen(const Routenzeile &zeile) {
    hinzufuegen(zeile.methode, regel_als_muster(zeile.regel), zeile.endpunkt, zeile.handler, zeile.koerper_grenze,
                zeile.blockiert_nie);
}

// An empty handler brings back the default page, and the flag is then not consulted.
void Router::rueckfall_setzen(Handler handler, bool blockiert_nie) {
    rueckfall_ = std::move(handler);
    rueckfall_blockiert_nie_ = blockiert_nie;
}

// Tries every route and keeps the one with the best rank. `teile` receives views into `pfad`, and
// the caller later reads the parameter values from them by segment index. For "/a/b", the patterns
// "/a/b", "/a/{x}" and "/{*r}" rank "00", "01" and "2", so the first wins. Equal ranks keep the
// route registered earlier.
const Router::Route *Router::route_finden(std::string_view pfad, std::vector<std::string_view> &teile) const {
    if (pfad.empty())
        return nullptr;
    teile = pfad_segmente(pfad);
    const Route *bester = nullptr;
    // The kinds of the matched segments as characters ('0' literal, '1' parameter, '2' rest):
    // short enough to stay without allocation, and ordered as the precedence wants.
    std::string bester_rang;
    for (const auto &r : routen_) {
        std::string rang;
        bool passt = true;
        for (std::size_t i = 0; i < r.segmente.size() && passt; ++i) {
            const auto &s = r.segmente[i];
            if (s.art == Segment::Art::Rest) {
                // The rest takes everything from here on, and must not be empty.
                passt = i < teile.size() && !(i + 1 == teile.size() && teile[i].empty());
                rang.push_back(static_cast<char>('0' + static_cast<int>(s.art)));
                break;
            }
            if (i >= teile.size())
                passt = false;
            else if (s.art == Segment::Art::Literal)
                passt = teile[i] == s.text;
            else
                passt = !teile[i].empty();
            rang.push_back(static_cast<char>('0' + static_cast<int>(s.art)));
        }
        // The loop has only shown that the path is long enough; without a rest parameter the
        // lengths must also be equal, or "/a" would match "/a/b".
        if (passt && r.segmente.back().art != Segment::Art::Rest)
            passt = r.segmente.size() == teile.size();
        // Literal before parameter before rest, decided at the first segment that differs.
        if (passt && (!bester || rang < bester_rang)) {
            bester = &r;
            bester_rang = std::move(rang);
        }
    }
    return bester;
}

// For HEAD a GET entry is only a provisional find: the search goes on, and an explicit HEAD entry
// replaces it wherever it stands.
const Router::Methode *Router::methode_finden(const Route &route, std::string_view name) const {
    const std::string_view gesucht = name == "HEAD" ? "GET" : name;
    const Methode *methode = nullptr;
    for (const auto &m : route.methoden)
        if (m.name == name || m.name == gesucht) {
            methode = &m;
            if (m.name == name)
                break;
        }
    return methode;
}

bool Router::blockiert_nie(const Anfrage &anfrage) const {
    std::vector<std::string_view> teile;
    const Route *route = route_finden(anfrage.pfad, teile);
    if (!route)
        return rueckfall_ ? rueckfall_blockiert_nie_ : true;
    const Methode *methode = methode_finden(*route, anfrage.methode);
    // No method means a 405, which is built from memory alone.
    return !methode || methode->blockiert_nie;
}

Antwort Router::bearbeiten(Zustand &zustand, Anfrage &anfrage) const {
    std::vector<std::string_view> teile;
    const Route *bester = route_finden(anfrage.pfad, teile);
    if (!bester)
        return rueckfall_ ? rueckfall_(zustand, anfrage) : seite_nicht_gefunden();

    const Methode *methode = methode_finden(*bester, anfrage.methode);
    if (!methode) {
        // A route with POST and GET yields "GET,HEAD,POST", whatever the registration order.
        std::vector<std::string> erlaubt;
        for (auto bekannt : METHODEN_REIHE) {
            bool da = std::any_of(bester->methoden.begin(), bester->methoden.end(),
                                  [&](auto &m) { return m.name == bekannt || (bekannt == "HEAD" && m.name == "GET"); });
            if (da)
                erlaubt.emplace_back(bekannt);
        }
        for (const auto &m : bester->methoden)
            if (std::find(erlaubt.begin(), erlaubt.end(), m.name) == erlaubt.end())
                erlaubt.push_back(m.name);
        std::string allow;
        for (const auto &e : erlaubt)
            allow += (allow.empty() ? "" : ",") + e;
        Antwort a = leere_antwort(405);
        a.kopf_setzen("allow", allow);
        return a;
    }

    anfrage.parameter.clear();
    for (std::size_t i = 0; i < bester->segmente.size(); ++i) {
        const auto &s = bester->segmente[i];
        if (s.art == Segment::Art::Literal)
            continue;
        // Decoding comes after the split, so an encoded slash stays inside its value: "a%2Fb" is
        // one segment and reaches the handler as "a/b". A rest parameter is first joined again,
        // "css" and "x.css" to "css/x.css".
        std::string roh;
        if (s.art == Segment::Art::Rest) {
            for (std::size_t k = i; k < teile.size(); ++k) {
                if (k > i)
                    roh += '/';
                roh.append(teile[k]);
            }
        } else {
            roh = std::string(teile[i]);
        }
        auto wert = prozent_dekodieren(roh);
        if (!text::ist_utf8(wert))
            return text_antwort(400, "Ungueltige Adresse: der Pfad ist kein gueltiges UTF-8.");
        anfrage.parameter.emplace_back(s.text, std::move(wert));
    }
    anfrage.endpunkt = bester->endpunkt;
    // Must be set before the handler runs, since the handler is what reads the body.
    anfrage.koerper_grenze = methode->grenze;
    return methode->handler(zustand, anfrage);
}

std::vector<Router::Zeile> Router::zeilen() const {
    std::vector<Zeile> aus;
    for (const auto &r : routen_) {
        Zeile z{r.muster, r.endpunkt, {}};
        for (const auto &m : r.methoden)
            z.methoden.push_back(m.name);
        aus.push_back(std::move(z));
    }
    return aus;
}

// Wraps from the last layer inwards to the first: with layers A and B, B encloses the router and A
// encloses B, so A sees the request first and the answer last. The shared pointer in the innermost
// lambda keeps the router alive as long as the service.
Dienst dienst_bauen(std::shared_ptr<const Router> router, std::vector<Schicht> schichten) {
    Dienst dienst = [router](Zustand &z, Anfrage &a) { return router->bearbeiten(z, a); };
    for (auto it = schichten.rbegin(); it != schichten.rend(); ++it) {
        dienst = [schicht = *it, innen = std::move(dienst)](Zustand &z, Anfrage &a) { return schicht(z, a, innen); };
    }
    return dienst;
}

// Of the converters only "path" changes the result; others are dropped, so "<int:nummer>" matches
// any non-empty segment and the handler receives it as text.
std::string regel_als_muster(std::string_view regel) {
    std::string aus;
    std::size_t i = 0;
    while (i < regel.size()) {
        if (regel[i] == '<') {
            auto zu = regel.find('>', i);
            if (zu == std::string_view::npos)
                break;
            auto innen = regel.substr(i + 1, zu - i - 1);
            auto doppelpunkt = innen.find(':');
            std::string_view wandler, name = innen;
            if (doppelpunkt != std::string_view::npos) {
                wandler = innen.substr(0, doppelpunkt);
                name = innen.substr(doppelpunkt + 1);
            }
            aus += wandler == "path" ? "{*" : "{";
            aus += name;
            aus += '}';
            i = zu + 1;
        } else {
            aus += regel[i++];
        }
    }
    // After an unclosed '<' this copies the remainder unchanged; otherwise `i` equals the size and
    // nothing is added.
    aus += regel.substr(i);
    return aus;
}

} // namespace zuq::server
