// The strict reader of the rule-set format and the lookups in the typed model.
//
// Two steps: lies_json_streng builds a tree that keeps repeated keys, how numbers were written and where
// each value stands; the reader here lays the record rules over it. Errors are not collected: the first one
// wins; the reader goes on after it, but its result is then thrown away, so no partial record escapes.
#include "kern/regelwerke/konfiguration.hpp"

#include "kern/json_streng.hpp"
#include "kern/modell.hpp"
#include "kern/programmfehler.hpp"

#include <array>
#include <fmt/format.h>
#include <limits>
#include <span>
#include <utility>

namespace zuq::kern {
namespace {

using Art = JsonKnoten::Art;

// A view of a table of text and value pairs. It owns nothing, so the array behind it must outlive
// it, and it must not be empty because aufzaehlung falls back to its first entry.
template <class E> using Texte = std::span<const std::pair<std::string_view, E>>;

// The scoring systems and categories with the texts of their one table (kern/modell.hpp), lower case only: a rule
// set names them exactly as written there.
template <class E, std::size_t N> std::array<std::pair<std::string_view, E>, N> texte_aus_modell() {
    // Casts 0 to N-1 to E, so the enumerators must run without gaps from 0, and the N given by the
    // caller must equal their number. A larger N makes als_text throw, and a smaller one leaves
    // out values that rule sets could then no longer name.
    std::array<std::pair<std::string_view, E>, N> texte;
    for (std::size_t i = 0; i < N; ++i)
        texte[i] = {als_text(static_cast<E>(i)), static_cast<E>(i)};
    return texte;
}
// Function-local, so that a rule set read while other files are still being initialised finds them filled.
Texte<Wertungssystem> wertungssystem_texte() {
    static const auto texte = texte_aus_modell<Wertungssystem, 2>();
    // The span points to the static array and stays valid after the return; a plain local array
    // would leave it dangling.
    return texte;
}
Texte<Kategorie> kategorie_texte() {
    static const auto texte = texte_aus_modell<Kategorie, 4>();
    return texte;
}
// The first entry is also what aufzaehlung returns after a refusal, when the result no longer
// counts.
constexpr std::array<std::pair<std::string_view, Wertungsrichtung>, 2> WERTUNGSRICHTUNG_TEXTE{{
    {"kleiner_ist_besser", Wertungsrichtung::kleiner_ist_besser},
    {"groesser_ist_besser", Wertungsrichtung::groesser_ist_besser},
}};
// Lower case only: "W" is refused although the enumerator is spelled that way.
constexpr std::array<std::pair<std::string_view, Geschlecht>, 2> GESCHLECHT_TEXTE{{
    {"w", Geschlecht::W},
    {"m", Geschlecht::M},
}};

// The field names of each record, in the order of its array form.
constexpr std::array<std::string_view, 6> REGELWERK_FELDER{"name",           "version",  "beschreibung",
                                                           "wertungssystem", "urkunden", "sportarten"};
// The position of a name is the number its reading method passes to feld, and the length of the
// list is the exact length of the array form. Inserting a name in the middle shifts both, so the
// calls in the reading method must change with it. The same holds for the other lists here.
constexpr std::array<std::string_view, 5> URKUNDEN_FELDER{"ehren_prozent", "sieger_prozent", "min_ehrenurkunden",
                                                          "min_siegerurkunden", "schwellenwerte"};
constexpr std::array<std::string_view, 2> SCHWELLEN_FELDER{"quelle", "beschreibung"};
constexpr std::array<std::string_view, 3> SPORTART_FELDER{"name", "beschreibung", "disziplinen"};
// Coupled to feld(0) to feld(16) in disziplin; the array form of a discipline needs exactly 17
// values.
constexpr std::array<std::string_view, 17> DISZIPLIN_FELDER{
    "name",         "kategorie",        "kennwert",        "distanz",    "gewicht",
    "einheit",      "nachkommastellen", "anzeige_einheit", "geschlecht", "ak_von",
    "ak_bis",       "plausibel_min",    "plausibel_max",   "hinweis",    "format",
    "eingabemaske", "wertungsrichtung"};
constexpr std::array<std::string_view, 6> MASKEN_FELDER{"typ",        "format",      "trennzeichen",
                                                        "vorlaufend", "nachlaufend", "hinweis"};

// One field of a record as the reader found it: its node (nullptr when the key is missing),
// the record that holds it (for the position of a missing field) and its path for messages.
struct Feld {
    const JsonKnoten *knoten;
    // A reference into the tree, as knoten is a pointer into it: a Feld must not outlive the tree.
    const JsonKnoten &datensatz;
    std::string pfad;

    // Optional fields treat a missing key and a written null alike. Required fields do not use
    // this: there a null counts as present and then fails the type check.
    bool fehlt_oder_null() const { return knoten == nullptr || knoten->art == Art::null; }
};

// Walks the tree from regelwerk down through sportart and disziplin to eingabemaske and hands a
// growing path along for messages. A reading method that refuses its input records the error and
// returns an empty or default value, so callers need no check after each field. A returned value
// means something only while fehler is empty.
class Leser {
public:
    explicit Leser(std::string_view text) : text_(text) {}

    // Empty as long as nothing was refused. It must be checked after the walk and before the
    // result is used.
    std::optional<std::string> fehler;

    // Points at the value. Complaints about a key use ablehnen_bei with the position of the key
    // instead.
    void ablehnen(const JsonKnoten &knoten, std::string_view pfad, std::string_view warum) {
        ablehnen_bei(knoten.stelle, pfad, warum);
    }
    void ablehnen_bei(std::size_t stelle, std::string_view pfad, std::string_view warum) {
        // Keeps the earliest refusal; a later one is often just a consequence of it.
        if (!fehler)
            fehler = fmt::format("{}: {} ({})", pfad, warum, stelle_beschreiben(text_, stelle));
    }

    // The fields of a record in the order of `namen`; refuses unknown and repeated keys and a wrong
    // array length. Returns false when the record is refused.
    template <std::size_t N>
    bool datensatz(const JsonKnoten &k, std::string_view pfad, const std::array<std::string_view, N> &namen,
                   std::array<const JsonKnoten *, N> &felder) {
        // The callers pass uninitialised arrays, and nullptr has two meanings below: the key is
        // absent, and the key has not been seen yet.
        felder.fill(nullptr);
        if (k.art == Art::liste) {
            // In the array form the position stands for the name, so no value may be left out: an
            // optional field without a value is written as null.
            if (k.kinder.size() != N) {
                ablehnen(k, pfad, fmt::format("Liste mit {} Werten statt {}", k.kinder.size(), N));
                return false;
            }
            for (std::size_t i = 0; i < N; ++i)
                felder[i] = &k.kinder[i];
            return true;
        }
        if (k.art != Art::objekt) {
            ablehnen(k, pfad, fmt::format("Objekt erwartet, gefunden {}", art_name(k.art)));
            return false;
        }
        for (const auto &kind : k.kinder) {
            std::size_t i = 0;
            // Stops at the matching name or at N, which then means that the key is unknown.
            while (i < N && namen[i] != kind.schluessel)
                ++i;
            if (i == N) {
                ablehnen_bei(kind.schluessel_stelle, pfad, fmt::format("unbekannter Schlüssel „{}“", kind.schluessel));
                return false;
            }
            // A slot already filled means the key came before; without this test the later value
            // would silently replace the earlier one.
            if (felder[i] != nullptr) {
                ablehnen_bei(kind.schluessel_stelle, pfad, fmt::format("Schlüssel „{}“ doppelt", kind.schluessel));
                return false;
            }
            felder[i] = &kind;
        }
        // Missing keys do not fail here. Their slots stay nullptr, and the method that reads the
        // field decides whether that is an error.
        return true;
    }

    bool pflicht_da(const Feld &f) {
        if (f.knoten == nullptr) {
            // A missing field has no position of its own, so the message gives that of the record
            // that should hold it.
            ablehnen(f.datensatz, f.pfad, "Pflichtfeld fehlt");
            return false;
        }
        return true;
    }

    // For required text. An empty string is accepted, while null is refused as a wrong type.
    std::string text(const Feld &f) {
        if (!pflicht_da(f))
            return {};
        if (f.knoten->art != Art::text) {
            ablehnen(*f.knoten, f.pfad, fmt::format("Text erwartet, gefunden {}", art_name(f.knoten->art)));
            return {};
        }
        return f.knoten->text;
    }

    std::optional<std::string> text_optional(const Feld &f) {
        if (f.fehlt_oder_null())
            return std::nullopt;
        // Optional covers absence only: a number in this place is still an error.
        return text(f);
    }

    // A whole number written without fraction and exponent within [min, max].
    std::int64_t ganzzahl(const Feld &f, std::int64_t min, std::int64_t max) {
        if (!pflicht_da(f))
            return 0;
        const auto &k = *f.knoten;
        // Takes the number as text because one beyond 64 bits fits no integer type. Returns 0 so
        // that the switch can pass the result straight on.
        const auto ausserhalb = [&](std::string_view geschrieben) {
            ablehnen(k, f.pfad, fmt::format("Ganzzahl {} liegt ausserhalb von {} bis {}", geschrieben, min, max));
            return std::int64_t{0};
        };
        switch (k.art) {
        case Art::ganzzahl:
            // This kind holds negative numbers and -0. With a minimum of 0, -1 is refused and -0
            // passes as 0.
            if (k.ganzzahl < min || k.ganzzahl > max)
                return ausserhalb(fmt::format("{}", k.ganzzahl));
            return k.ganzzahl;
        case Art::vorzeichenlos:
            // Compared as unsigned, so values above the int64 range are caught before the cast.
            // This needs max to be 0 or more. min is not compared, which holds as long as callers
            // pass 0 or less.
            if (k.vorzeichenlos > static_cast<std::uint64_t>(max))
                return ausserhalb(fmt::format("{}", k.vorzeichenlos));
            return static_cast<std::int64_t>(k.vorzeichenlos);
        case Art::gleitkomma:
            // The JSON reader turns integers beyond 64 bits into floating point; their text tells them apart.
            if (k.text.find_first_of(".eE") == std::string::npos)
                return ausserhalb(k.text);
            // Reached by 2.0 and 1e3 as well: the way the number is written counts, even if its
            // value is whole.
            ablehnen(k, f.pfad, fmt::format("Ganzzahl ohne Bruchteil und Exponent erwartet, gefunden {}", k.text));
            return 0;
        default:
            ablehnen(k, f.pfad, fmt::format("Ganzzahl erwartet, gefunden {}", art_name(k.art)));
            return 0;
        }
    }

    std::optional<std::int64_t> ganzzahl_optional(const Feld &f) {
        if (f.fehlt_oder_null())
            return std::nullopt;
        // With the full int64 range as limits, the check comes down to whether the number fits the
        // type.
        return ganzzahl(f, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    }

    // Takes a number in whichever form it was written, so 75 and 75.0 give the same value. Whole
    // numbers beyond 2^53 may be rounded by the conversion.
    std::optional<double> kommazahl_optional(const Feld &f) {
        if (f.fehlt_oder_null())
            return std::nullopt;
        const auto &k = *f.knoten;
        switch (k.art) {
        case Art::ganzzahl:
            return static_cast<double>(k.ganzzahl);
        case Art::vorzeichenlos:
            return static_cast<double>(k.vorzeichenlos);
        case Art::gleitkomma:
            return k.gleitkomma;
        default:
            ablehnen(k, f.pfad, fmt::format("Zahl erwartet, gefunden {}", art_name(k.art)));
            return std::nullopt;
        }
    }

    // An enumeration: its exact text, or an object whose only key is that text and whose value is null.
    template <class E> E aufzaehlung(const JsonKnoten &k, std::string_view pfad, Texte<E> texte) {
        const std::string *geschrieben = nullptr;
        if (k.art == Art::text) {
            geschrieben = &k.text;
        } else if (k.art == Art::objekt && k.kinder.size() == 1 && k.kinder[0].art == Art::null) {
            // {"sprint": null} therefore reads the same as "sprint".
            geschrieben = &k.kinder[0].schluessel;
        } else {
            ablehnen(k, pfad, fmt::format("Text erwartet, gefunden {}", art_name(k.art)));
            // An enumeration has no empty value, so the first entry stands in; the recorded error
            // keeps it from being used.
            return texte[0].second;
        }
        for (const auto &[t, wert] : texte) {
            if (t == *geschrieben)
                return wert;
        }
        // Lists the permitted texts for the message, for instance „w“, „m“, with a comma before
        // each one but the first.
        std::string erlaubt;
        for (const auto &[t, wert] : texte)
            erlaubt += fmt::format("{}„{}“", erlaubt.empty() ? "" : ", ", t);
        ablehnen(k, pfad, fmt::format("unbekannter Wert „{}“ (erlaubt: {})", *geschrieben, erlaubt));
        return texte[0].second;
    }

    // For a required field: handles the missing key, then leaves the rest to the overload for
    // nodes. List elements, which have no Feld, call that overload directly.
    template <class E> E aufzaehlung(const Feld &f, Texte<E> texte) {
        if (!pflicht_da(f))
            return texte[0].second;
        return aufzaehlung(*f.knoten, f.pfad, texte);
    }

    // An ordered map of records: a JSON object (never an array); a repeated key keeps its first place
    // and takes its last value.
    template <class T, class Lies> GeordneteAbbildung<T> abbildung(const Feld &f, Lies lies_eintrag) {
        GeordneteAbbildung<T> abb;
        if (!pflicht_da(f))
            return abb;
        if (f.knoten->art != Art::objekt) {
            ablehnen(*f.knoten, f.pfad, fmt::format("Objekt erwartet, gefunden {}", art_name(f.knoten->art)));
            return abb;
        }
        // Each pair is read, including one whose value a later pair replaces, so an error in a
        // replaced entry still refuses the whole rule set.
        for (const auto &kind : f.knoten->kinder) {
            abb.setzen(kind.schluessel, lies_eintrag(kind, fmt::format("{}.{}", f.pfad, kind.schluessel)));
        }
        return abb;
    }

    Eingabemaske eingabemaske(const JsonKnoten &k, std::string_view pfad) {
        std::array<const JsonKnoten *, MASKEN_FELDER.size()> f;
        Eingabemaske m;
        // On refusal the slots may be only partly filled, so nothing is read from them.
        if (!datensatz(k, pfad, MASKEN_FELDER, f))
            return m;
        // Pairs slot i with the path of its name, so the index must be the position in
        // MASKEN_FELDER. It refers to f and k and is used only within this call.
        const auto feld = [&](std::size_t i) { return Feld{f[i], k, fmt::format("{}.{}", pfad, MASKEN_FELDER[i])}; };
        m.typ = text(feld(0));
        m.format = text(feld(1));
        m.trennzeichen = text(feld(2));
        m.vorlaufend = text(feld(3));
        m.nachlaufend = text(feld(4));
        m.hinweis = text_optional(feld(5));
        return m;
    }

    DisziplinKonfiguration disziplin(const JsonKnoten &k, std::string_view pfad) {
        std::array<const JsonKnoten *, DISZIPLIN_FELDER.size()> f;
        DisziplinKonfiguration d;
        if (!datensatz(k, pfad, DISZIPLIN_FELDER, f))
            return d;
        // Builds paths such as "sportarten.x.disziplinen.y.einheit", which is how messages name
        // the exact field.
        const auto feld = [&](std::size_t i) { return Feld{f[i], k, fmt::format("{}.{}", pfad, DISZIPLIN_FELDER[i])}; };
        constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
        constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
        d.name = text(feld(0));
        d.kategorie = aufzaehlung<Kategorie>(feld(1), kategorie_texte());
        d.kennwert = text_optional(feld(2));
        d.distanz = text_optional(feld(3));
        d.gewicht = text_optional(feld(4));
        d.einheit = text(feld(5));
        // The limits passed to ganzzahl are those of the target type, so the cast loses nothing.
        d.nachkommastellen =
            static_cast<std::uint32_t>(ganzzahl(feld(6), 0, std::numeric_limits<std::uint32_t>::max()));
        d.anzeige_einheit = text(feld(7));
        d.geschlecht = geschlechter(feld(8));
        d.ak_von = ganzzahl(feld(9), i64_min, i64_max);
        d.ak_bis = ganzzahl(feld(10), i64_min, i64_max);
        // Each limit may be missing by itself; plausibelbereich gives a range only when both are
        // there.
        d.plausibel_min = kommazahl_optional(feld(11));
        d.plausibel_max = kommazahl_optional(feld(12));
        d.hinweis = text_optional(feld(13));
        d.format = text_optional(feld(14));
        // The mask is required. A null passes pflicht_da and is then refused by datensatz, because
        // it is neither an object nor a list.
        if (const auto maske = feld(15); pflicht_da(maske))
            d.eingabemaske = eingabemaske(*maske.knoten, maske.pfad);
        d.wertungsrichtung = aufzaehlung<Wertungsrichtung>(feld(16), WERTUNGSRICHTUNG_TEXTE);
        return d;
    }

    // Keeps the order and repetitions of the list and accepts an empty one. A wrong element is
    // reported with its index from 0, as in "geschlecht[1]".
    std::vector<Geschlecht> geschlechter(const Feld &f) {
        std::vector<Geschlecht> liste;
        if (!pflicht_da(f))
            return liste;
        if (f.knoten->art != Art::liste) {
            ablehnen(*f.knoten, f.pfad, fmt::format("Liste erwartet, gefunden {}", art_name(f.knoten->art)));
            return liste;
        }
        for (std::size_t i = 0; i < f.knoten->kinder.size(); ++i) {
            liste.push_back(
                aufzaehlung<Geschlecht>(f.knoten->kinder[i], fmt::format("{}[{}]", f.pfad, i), GESCHLECHT_TEXTE));
        }
        return liste;
    }

    Sportart sportart(const JsonKnoten &k, std::string_view pfad) {
        std::array<const JsonKnoten *, SPORTART_FELDER.size()> f;
        Sportart s;
        if (!datensatz(k, pfad, SPORTART_FELDER, f))
            return s;
        const auto feld = [&](std::size_t i) { return Feld{f[i], k, fmt::format("{}.{}", pfad, SPORTART_FELDER[i])}; };
        s.name = text(feld(0));
        s.beschreibung = text(feld(1));
        // The lambda captures this, so errors inside a discipline reach the same fehler and stop
        // the whole rule set from being accepted.
        s.disziplinen = abbildung<DisziplinKonfiguration>(
            feld(2), [this](const JsonKnoten &d, const std::string &p) { return disziplin(d, p); });
        return s;
    }

    SchwellenBeschreibung schwellen(const JsonKnoten &k, std::string_view pfad) {
        std::array<const JsonKnoten *, SCHWELLEN_FELDER.size()> f;
        SchwellenBeschreibung s;
        if (!datensatz(k, pfad, SCHWELLEN_FELDER, f))
            return s;
        // Both fields are required once the record is there; leaving out the whole record is
        // allowed by urkunden.
        s.quelle = text(Feld{f[0], k, fmt::format("{}.quelle", pfad)});
        s.beschreibung = text(Feld{f[1], k, fmt::format("{}.beschreibung", pfad)});
        return s;
    }

    // The section itself is required, but each of its five fields may be missing or null, so an
    // empty object is valid and an empty list is not.
    UrkundenKonfiguration urkunden(const Feld &feld_urkunden) {
        UrkundenKonfiguration u;
        if (!pflicht_da(feld_urkunden))
            return u;
        const auto &k = *feld_urkunden.knoten;
        std::array<const JsonKnoten *, URKUNDEN_FELDER.size()> f;
        if (!datensatz(k, feld_urkunden.pfad, URKUNDEN_FELDER, f))
            return u;
        const auto feld = [&](std::size_t i) {
            return Feld{f[i], k, fmt::format("{}.{}", feld_urkunden.pfad, URKUNDEN_FELDER[i])};
        };
        u.ehren_prozent = kommazahl_optional(feld(0));
        u.sieger_prozent = kommazahl_optional(feld(1));
        u.min_ehrenurkunden = ganzzahl_optional(feld(2));
        u.min_siegerurkunden = ganzzahl_optional(feld(3));
        if (const auto s = feld(4); !s.fehlt_oder_null())
            u.schwellenwerte = schwellen(*s.knoten, s.pfad);
        return u;
    }

    Regelwerk regelwerk(const JsonKnoten &k) {
        std::array<const JsonKnoten *, REGELWERK_FELDER.size()> f;
        Regelwerk r;
        // "Regelwerk" names the record itself in messages; the paths of its fields start without
        // it, as in "sportarten".
        if (!datensatz(k, "Regelwerk", REGELWERK_FELDER, f))
            return r;
        const auto feld = [&](std::size_t i) { return Feld{f[i], k, std::string(REGELWERK_FELDER[i])}; };
        r.name = text(feld(0));
        r.version = text(feld(1));
        r.beschreibung = text(feld(2));
        r.wertungssystem = aufzaehlung<Wertungssystem>(feld(3), wertungssystem_texte());
        r.urkunden = urkunden(feld(4));
        r.sportarten =
            abbildung<Sportart>(feld(5), [this](const JsonKnoten &s, const std::string &p) { return sportart(s, p); });
        return r;
    }

private:
    // Needed only to turn byte offsets into line and column, so it must be the same text the tree
    // was read from.
    std::string_view text_;
};

} // namespace

// Syntax comes first: a text that is not valid JSON never reaches the record rules. Both kinds of
// error come back as one sentence with the position at its end.
std::expected<Regelwerk, std::string> regelwerk_lesen(std::string_view text) {
    auto baum = lies_json_streng(text);
    if (!baum)
        return std::unexpected(
            fmt::format("{} ({})", baum.error().beschreibung, stelle_beschreiben(text, baum.error().stelle)));
    Leser leser(text);
    Regelwerk r = leser.regelwerk(*baum);
    // Has to come before r is returned, since after a refusal r holds default values that look
    // like real ones.
    if (leser.fehler)
        return std::unexpected(std::move(*leser.fehler));
    return r;
}

Regelwerk regelwerk_aus_json(std::string_view schluessel, std::string_view text) {
    auto r = regelwerk_lesen(text);
    if (!r) {
        // A built-in text that does not read is a fault of this program, not of its user: stop at once.
        programmfehler(fmt::format("Regelwerk {} fehlerhaft: {}", schluessel, r.error()));
    }
    // Reached only with a value, since programmfehler does not return. The move is written out
    // because *r is not a local variable and would otherwise be copied.
    return std::move(*r);
}

// The first sport in the order of the rule set that holds the key decides. The pointer leads into
// regelwerk and is valid only while that lives unchanged; nullptr means no sport has the key.
const DisziplinKonfiguration *disziplin_finden(const Regelwerk &regelwerk, std::string_view schluessel) {
    for (const auto &[sportart_schluessel, sportart] : regelwerk.sportarten) {
        if (const auto *d = sportart.disziplinen.finden(schluessel))
            return d;
    }
    return nullptr;
}

std::optional<Plausibelbereich> plausibelbereich(const DisziplinKonfiguration &disziplin) {
    if (!disziplin.plausibel_min || !disziplin.plausibel_max)
        return std::nullopt;
    // Widens the range by a factor of 5 at both ends: limits of 2 and 10 give 0.4 to 50.
    return Plausibelbereich{*disziplin.plausibel_min / 5, 5 * *disziplin.plausibel_max};
}

std::vector<DisziplinEintrag> alle_disziplinen(const Regelwerk &regelwerk) {
    std::vector<DisziplinEintrag> alle;
    for (const auto &[sportart_schluessel, sportart] : regelwerk.sportarten) {
        for (const auto &[schluessel, disziplin] : sportart.disziplinen) {
            // Stores the address of the discipline inside regelwerk, so the list must not outlive
            // the rule set. Disciplines follow sport by sport, and a key held by two sports
            // appears twice.
            alle.push_back({sportart_schluessel, schluessel, &disziplin});
        }
    }
    return alle;
}

// The hint of the input mask comes before that of the discipline. What counts is whether a hint is
// present, so an empty text in the mask still wins. The view points into disziplin and is empty
// when neither has a hint.
std::string_view eingabehinweis(const DisziplinKonfiguration &disziplin) {
    if (disziplin.eingabemaske.hinweis)
        return *disziplin.eingabemaske.hinweis;
    if (disziplin.hinweis)
        return *disziplin.hinweis;
    return {};
}

} // namespace zuq::kern
