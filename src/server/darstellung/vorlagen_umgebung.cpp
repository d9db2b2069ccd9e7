/*
 * Turns the template sources embedded in the program into a compiled engine environment and
 * supplies the output formatter, filters and functions that templates call. Building runs one way:
 * each tree becomes name and source pairs, the pairs of all trees are sorted together, then added
 * one by one to an environment that already has its helpers registered. The first failure ends the
 * build with a text, which umgebung turns into a program stop. The filters and functions keep no
 * state between calls; a bad call comes back as an engine error value.
 */
#include "server/darstellung/vorlagen_umgebung.hpp"

#include "daten/speicher/texte_lesen.hpp"
#include "kern/modell.hpp"
#include "kern/programmfehler.hpp"
#include "server/rahmen/endpunkte.hpp"
#include "text/maskieren.hpp"
#include "text/utf8.hpp"
#include "vorlagen_haupt.hpp"
#include "vorlagen_zusatz.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

namespace zuq::server {

using vorlagen::Aufruf;
using vorlagen::Ergebnis;
using vorlagen::Fehler;
using vorlagen::FehlerArt;
using vorlagen::Wert;

namespace {

// The entries are views into the resource table, not copies, so the table must outlive the result.
std::vector<VorlagenDatei> dateien_von(std::span<const ressourcen::Datei> tabelle) {
    std::vector<VorlagenDatei> d;
    for (auto &f : tabelle)
        d.push_back({f.name, f.inhalt});
    return d;
}

// A filter gets its piped value apart from the call, so whatever stands in the brackets is
// surplus: komma(1) fails, plain komma passes.
std::expected<void, Fehler> nur_der_wert(const Aufruf &a) {
    if (!a.positionell.empty() || !a.benannt.empty())
        return std::unexpected(Fehler{FehlerArt::ZuVieleArgumente, ""});
    return {};
}

// Two positional 64-bit integers; texts, none and undefined are refused.
std::expected<std::pair<std::int64_t, std::int64_t>, Fehler> zwei_ganzzahlen(const Aufruf &a) {
    // Named arguments count as surplus, and this test comes first: one positional and one named
    // argument report too many, not a missing one.
    if (a.positionell.size() > 2 || !a.benannt.empty())
        return std::unexpected(Fehler{FehlerArt::ZuVieleArgumente, ""});
    if (a.positionell.size() < 2)
        return std::unexpected(Fehler{FehlerArt::FehlendesArgument, ""});
    std::int64_t z[2];
    for (int i = 0; i < 2; ++i) {
        const Wert &w = a.positionell[static_cast<std::size_t>(i)];
        std::optional<std::int64_t> v = w.als_ganzzahl();
        // A float counts when it has no fraction: 12.0 gives 12, 12.5 is refused. The bound lies
        // just under 2^63 (about 9.223e18), so the cast cannot overflow. NaN fails the comparison
        // with itself, infinity fails the bound.
        if (!v && w.art() == Wert::Art::Gleitzahl) {
            double d = *w.als_gleitzahl();
            if (std::trunc(d) == d && std::fabs(d) < 9.2e18)
                v = static_cast<std::int64_t>(d);
        }
        if (!v) {
            return std::unexpected(vorlagen::fehler_ungueltig(fmt::format("{} is not an integer", w.artname())));
        }
        z[i] = *v;
    }
    return std::pair{z[0], z[1]};
}

} // namespace

std::expected<void, Fehler> ausgabe_formatieren(std::string &ausgabe, vorlagen::Maskierung modus, const Wert &wert) {
    // Strings are written without the copy that wert_als_text makes; the result is the same.
    if (auto *t = wert.text()) {
        if (modus == vorlagen::Maskierung::Aus || wert.ist_sicher())
            ausgabe += *t;
        else
            text::html_anhaengen(ausgabe, *t);
        return {};
    }
    // No text means nothing is appended and the call still succeeds, so an undefined value leaves
    // a gap in the page instead of failing the render.
    auto text = wert_als_text(wert);
    if (!text)
        return {};
    if (modus == vorlagen::Maskierung::Aus || wert.ist_sicher()) {
        ausgabe += *text;
    } else {
        text::html_anhaengen(ausgabe, *text);
    }
    return {};
}

// Keeps the first word and cuts each later one to its first character and a dot, joined by single
// spaces: "Anna Maria Luise" becomes "Anna M. L.", while "Anna-Lena" is one word and stays whole.
// A value that is not text gives an empty text.
Ergebnis kuerze_vornamen(const Wert &wert, const Aufruf &aufruf) {
    if (auto r = nur_der_wert(aufruf); !r)
        return std::unexpected(r.error());
    auto *t = wert.text();
    if (!t)
        return Wert(std::string());
    // Words at runs of Unicode white space.
    std::vector<std::string_view> woerter;
    std::int32_t i = 0, n = static_cast<std::int32_t>(t->size());
    std::int32_t anfang = -1;
    while (i < n) {
        // U8_NEXT moves i past the character it reads, so its start is kept here; a word then ends
        // before the white space even when that takes several bytes.
        std::int32_t vorher = i;
        UChar32 c;
        U8_NEXT(t->data(), i, n, c);
        // U8_NEXT gives a negative c for ill-formed bytes. They are not looked up as characters
        // and count as part of a word.
        bool leer = c >= 0 && u_isUWhiteSpace(c);
        if (leer && anfang >= 0) {
            woerter.push_back(std::string_view(*t).substr(static_cast<std::size_t>(anfang),
                                                          static_cast<std::size_t>(vorher - anfang)));
            anfang = -1;
        } else if (!leer && anfang < 0) {
            anfang = vorher;
        }
    }
    // The last word has no white space after it to close it, so it is added here.
    if (anfang >= 0)
        woerter.push_back(std::string_view(*t).substr(static_cast<std::size_t>(anfang)));
    // With no word or just one the value itself goes back, so white space around a single name
    // stays, whereas the joined form below drops it.
    if (woerter.size() <= 1)
        return wert;
    std::string aus(woerter[0]);
    for (std::size_t k = 1; k < woerter.size(); ++k) {
        // After U8_NEXT, p is the byte length of the first character: 2 for "Özlem", so the cut
        // gives "Ö." and never splits a character.
        std::int32_t p = 0;
        UChar32 c;
        U8_NEXT(woerter[k].data(), p, static_cast<std::int32_t>(woerter[k].size()), c);
        aus += ' ';
        aus += woerter[k].substr(0, static_cast<std::size_t>(p));
        aus += '.';
    }
    return Wert(std::move(aus));
}

// 3 May 2024 becomes "03.05.2024". Text that lies_datum cannot read passes through unchanged, and
// a value that is not text gives an empty text.
Ergebnis deutsches_datum(const Wert &wert, const Aufruf &aufruf) {
    if (auto r = nur_der_wert(aufruf); !r)
        return std::unexpected(r.error());
    auto *t = wert.text();
    if (!t)
        return Wert(std::string());
    auto d = daten::lies_datum(*t);
    if (!d)
        return Wert(*t);
    return Wert(fmt::format("{:02}.{:02}.{:04}", static_cast<unsigned>(d->day()), static_cast<unsigned>(d->month()),
                            static_cast<int>(d->year())));
}

// The decimal point is swapped in numbers and booleans but not in text, so the number 7.25 shows
// as 7,25 while a text such as "10.5.2024" keeps its dots.
Ergebnis komma(const Wert &wert, const Aufruf &aufruf) {
    if (auto r = nur_der_wert(aufruf); !r)
        return std::unexpected(r.error());
    std::string s = wert.anzeige();
    if (wert.ist_zahl() || wert.art() == Wert::Art::Wahrheit)
        std::replace(s.begin(), s.end(), '.', ',');
    return Wert(std::move(s));
}

// Four exact lower-case unit names get a capital, "meter" becoming "Meter"; any other value keeps
// its display text. The shift works on one ASCII letter, which holds for all four names.
Ergebnis einheit_name(const Wert &wert, const Aufruf &aufruf) {
    if (auto r = nur_der_wert(aufruf); !r)
        return std::unexpected(r.error());
    std::string s = wert.text() ? *wert.text() : wert.anzeige();
    if (s == "meter" || s == "punkte" || s == "minuten" || s == "sekunden")
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return Wert(std::move(s));
}

Ergebnis altersangabe_funktion(const Aufruf &aufruf) {
    auto z = zwei_ganzzahlen(aufruf);
    if (!z)
        return std::unexpected(z.error());
    return Wert(kern::altersangabe(z->first, z->second));
}

Ergebnis klassenangabe_funktion(const Aufruf &aufruf) {
    auto z = zwei_ganzzahlen(aufruf);
    if (!z)
        return std::unexpected(z.error());
    return Wert(kern::klassenangabe(z->first, z->second));
}

// The returned trees are spans over these vectors, so the vectors are static: built on the first
// call and alive until the program ends.
std::array<Vorlagenbaum, 2> eingebaute_vorlagenbaeume() {
    static const std::vector<VorlagenDatei> haupt = dateien_von(ressourcen::vorlagen_haupt());
    static const std::vector<VorlagenDatei> zusatz = dateien_von(ressourcen::vorlagen_zusatz());
    return {Vorlagenbaum{"", haupt}, Vorlagenbaum{"zusatz/", zusatz}};
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string>
vorlagen_sammeln(const Vorlagenbaum &baum) {
    std::vector<std::pair<std::string, std::string>> paare;
    for (auto &d : baum.dateien) {
        std::string pfad(d.pfad);
        std::replace(pfad.begin(), pfad.end(), '\\', '/');
        // One file that is not UTF-8 fails the whole tree; the pairs collected so far are dropped.
        if (!text::ist_utf8(d.inhalt))
            return std::unexpected(fmt::format("Template {} ist kein UTF-8", pfad));
        paare.emplace_back(std::string(baum.praefix) + pfad, std::string(d.inhalt));
    }
    return paare;
}

std::expected<vorlagen::Umgebung, std::string> umgebung_bauen(std::span<const Vorlagenbaum> baeume) {
    vorlagen::Umgebung u;
    u.methoden_setzen(vorlagen::kompatible_methode);
    u.formatierer_setzen(ausgabe_formatieren);
    u.filter_setzen("kuerze_vornamen", kuerze_vornamen);
    u.filter_setzen("deutsches_datum", deutsches_datum);
    u.filter_setzen("komma", komma);
    u.filter_setzen("einheit_name", einheit_name);
    u.funktion_setzen("url_for", url_for);
    u.funktion_setzen("altersangabe", altersangabe_funktion);
    u.funktion_setzen("klassenangabe", klassenangabe_funktion);
    std::vector<std::pair<std::string, std::string>> alle;
    for (auto &b : baeume) {
        auto p = vorlagen_sammeln(b);
        if (!p)
            return std::unexpected(p.error());
        for (auto &x : *p)
            alle.push_back(std::move(x));
    }
    // Sorting across all trees makes the order of adding, and so which of several broken templates
    // is reported, independent of the order in which the trees were passed.
    std::sort(alle.begin(), alle.end());
    for (auto &[name, inhalt] : alle) {
        if (auto r = u.vorlage_hinzufuegen(name, inhalt); !r) {
            return std::unexpected(fmt::format("Template {} fehlerhaft: {}", name, r.error().ausfuehrlich()));
        }
    }
    return u;
}

vorlagen::Umgebung umgebung() {
    auto baeume = eingebaute_vorlagenbaeume();
    auto u = umgebung_bauen(baeume);
    // The dereference below relies on programmfehler not returning, since u holds no environment
    // in that case.
    if (!u)
        kern::programmfehler(u.error());
    return std::move(*u);
}

} // namespace zuq::server
