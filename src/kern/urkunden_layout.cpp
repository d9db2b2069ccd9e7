/*
 * Holds the built-in certificate layout as JSON text, fills gaps in stored layouts from it and
 * brings their numbers into printable ranges. The check of a single typed value and the repair of
 * a whole layout both take their ranges from `layoutgrenze`, so they judge a number alike; the
 * first refuses with a sentence, the second replaces the value and reports it. The repair goes
 * from shapes to ranges to the margin of the organiser line, and each step relies on the one
 * before. No state is kept between calls.
 */
#include "kern/urkunden_layout.hpp"

#include "kern/programmfehler.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace zuq::kern {

namespace {

// The measured positions of the school's pre-printed forms. Numbers written without a point are integers on
// purpose: the file keeps that form, and the editor shows what it reads.
constexpr std::string_view STANDARDLAYOUT = R"({
  "teilnahme": {
    "seite": {"breite_mm": 145.25, "hoehe_mm": 210},
    "jahr": {"x": 112, "y": 62.5, "groesse": 12, "zentriert": false},
    "streichung_geraetturnen": {"x1": 73, "x2": 96, "y": 81.5},
    "streichung_schwimmen": {"x1": 73, "x2": 96, "y": 92},
    "punkte": {"x": 82, "y": 107, "groesse": 12, "rechtsbuendig": true},
    "name": {"x": 96, "y": 127, "breite_mm": 92, "groesse": 14, "zentriert": true},
    "veranstalter_datum": {"x": 54.5, "y": 184, "groesse": 12, "zentriert": false},
    "schulstempel": {"aktiv": false, "x": 54.5, "y": 205, "breite_mm": 40},
    "unterschrift": {"aktiv": false, "x": 95, "y": 205, "breite_mm": 40},
    "klasse": {"aktiv": false, "x": 135.25, "y": 200, "groesse": 9, "rechtsbuendig": true}
  },
  "sieger": {
    "seite": {"breite_mm": 145.25, "hoehe_mm": 210},
    "jahr": {"x": 112, "y": 62.5, "groesse": 12, "zentriert": false},
    "streichung_geraetturnen": {"x1": 71, "x2": 96, "y": 81.5},
    "streichung_schwimmen": {"x1": 71, "x2": 96, "y": 92},
    "punkte": {"x": 82, "y": 107, "groesse": 12, "rechtsbuendig": true},
    "name": {"x": 96, "y": 127, "breite_mm": 92, "groesse": 14, "zentriert": true},
    "veranstalter_datum": {"x": 54.5, "y": 184, "groesse": 12, "zentriert": false},
    "schulstempel": {"aktiv": false, "x": 54.5, "y": 205, "breite_mm": 40},
    "unterschrift": {"aktiv": false, "x": 95, "y": 205, "breite_mm": 40},
    "klasse": {"aktiv": false, "x": 135.25, "y": 200, "groesse": 9, "rechtsbuendig": true}
  },
  "ehren": {
    "seite": {"breite_mm": 298.25, "hoehe_mm": 210},
    "jahr": {"x": 265.5, "y": 64.5, "groesse": 12, "zentriert": false},
    "streichung_geraetturnen": {"x1": 224, "x2": 249, "y": 83.5},
    "streichung_schwimmen": {"x1": 224, "x2": 249, "y": 93.5},
    "punkte": {"x": 239, "y": 109, "groesse": 12, "rechtsbuendig": true},
    "name": {"x": 248, "y": 131.5, "breite_mm": 125, "groesse": 14, "zentriert": true},
    "veranstalter_datum": {"x": 210, "y": 184, "groesse": 12, "zentriert": false},
    "schulstempel": {"aktiv": false, "x": 210, "y": 205, "breite_mm": 40},
    "unterschrift": {"aktiv": false, "x": 250, "y": 205, "breite_mm": 40},
    "klasse": {"aktiv": false, "x": 288.25, "y": 200, "groesse": 9, "rechtsbuendig": true},
    "leistungen": {"aktiv": false, "x": 30, "y": 180, "groesse": 12, "alle": false}
  }
})";

// The upper bound of one axis: the dimension minus the margin in the dimension's own form, but never below
// the margin itself (a paper narrower than twice the margin pins the line at the margin).
UrkundenLayout obergrenze(const UrkundenLayout &mass) {
    constexpr auto rand = VERANSTALTER_DATUM_RAND_MM;
    // Asked before `is_number_integer`, which is true for unsigned numbers as well. A parsed 210
    // takes this branch and gives 200.
    if (mass.is_number_unsigned()) {
        const auto wert = mass.get<std::uint64_t>();
        const auto r = static_cast<std::uint64_t>(rand);
        // Compared before subtracting, because 5 - 10 would wrap round to a huge unsigned bound.
        return wert < 2 * r ? UrkundenLayout(rand) : UrkundenLayout(wert - r);
    }
    if (mass.is_number_integer()) {
        // Reached by negative numbers and by the signed bounds of `Layoutgrenze`: a paper set to
        // 2000 gives 1990.
        const auto wert = mass.get<std::int64_t>();
        return wert < 2 * rand ? UrkundenLayout(rand) : UrkundenLayout(wert - rand);
    }
    const double differenz = mass.get<double>() - static_cast<double>(rand);
    // Written as "not at least" so that a NaN, which JSON cannot hold anyway, would also pin to the margin.
    if (!(differenz >= static_cast<double>(rand)))
        return UrkundenLayout(rand);
    return UrkundenLayout(differenz);
}

// Moves one coordinate into the span from the margin to `obergrenze`, and does nothing when either
// number is missing or no number. On a paper 145.25 wide, x = 140 becomes 135.25 and x = 3 becomes
// 10. The bound is never below the margin, so the two tests cannot contradict each other.
void achse_begrenzen(UrkundenLayout &feld, const char *achse, const UrkundenLayout &seite, const char *mass_name) {
    auto mass = seite.find(mass_name);
    if (mass == seite.end() || !mass->is_number())
        return;
    auto wert = feld.find(achse);
    if (wert == feld.end() || !wert->is_number())
        return;
    const auto grenze = obergrenze(*mass);
    if (wert->get<double>() < static_cast<double>(VERANSTALTER_DATUM_RAND_MM))
        *wert = VERANSTALTER_DATUM_RAND_MM;
    else if (wert->get<double>() > grenze.get<double>())
        *wert = grenze;
}

// The names of the editor's rows and columns; a field or property it does not show keeps its key.
std::string_view feld_anzeigename(std::string_view feld) {
    constexpr std::pair<std::string_view, std::string_view> NAMEN[] = {
        {"seite", "Papierformat"},
        {"jahr", "Jahr"},
        {"streichung_geraetturnen", "Streichung Gerätturnen"},
        {"streichung_schwimmen", "Streichung Schwimmen"},
        {"punkte", "Punkte"},
        {"name", "Name"},
        {"veranstalter_datum", "Veranstalter + Datum"},
        {"schulstempel", "Schulstempel"},
        {"unterschrift", "Unterschrift"},
        {"klasse", "Klasse"},
        {"leistungen", "Leistungen"},
    };
    // The result is either a constant or the argument itself, so for an unknown key it lives only
    // as long as the caller's text.
    for (const auto &[schluessel, name] : NAMEN)
        if (schluessel == feld)
            return name;
    return feld;
}

// As with the fields, an unlisted key such as "x" comes back as the caller's own view.
std::string_view eigenschaft_anzeigename(std::string_view eigenschaft) {
    if (eigenschaft == "groesse")
        return "Größe";
    if (eigenschaft == "breite_mm")
        return "Breite";
    if (eigenschaft == "hoehe_mm")
        return "Höhe";
    return eigenschaft;
}

// The common start of all sentences about a single value, for example "Siegerurkunde, Name,
// Größe".
std::string wertstelle(std::string_view typ, std::string_view feld, std::string_view eigenschaft) {
    return fmt::format("{}, {}, {}", urkundentyp_bezeichnung(typ), feld_anzeigename(feld),
                       eigenschaft_anzeigename(eigenschaft));
}

// A number as the editor shows it, with a decimal comma.
std::string zahltext(double wert) {
    auto text = fmt::format("{}", wert);
    for (auto &c : text)
        if (c == '.')
            c = ',';
    return text;
}

// A typed text in quotes as the user typed it; a pasted page of text is not repeated whole, and the cut falls
// between two characters.
std::string getippt_zeigen(std::string_view text) {
    constexpr std::size_t HOECHSTENS_BYTES = 24;
    std::size_t ende = std::min(text.size(), HOECHSTENS_BYTES);
    // `text[ende]` is the first byte left out. If it continues a character, the cut moves back to
    // that character's first byte: with 23 letters followed by "ö", the cut goes from 24 to 23.
    // The test for 0 ends the loop on text made only of continuation bytes.
    while (ende < text.size() && ende > 0 && (static_cast<unsigned char>(text[ende]) & 0xC0) == 0x80)
        --ende;
    std::string gezeigt = "„" + zuq::text::utf8_verlustbehaftet(text.substr(0, ende));
    if (ende < text.size())
        gezeigt += "…";
    return gezeigt + "“";
}

// Written to follow "zwischen": "7 und 200 pt".
std::string bereichstext(const Layoutgrenze &grenze) {
    return fmt::format("{} und {} {}", grenze.kleinster, grenze.groesster, grenze.einheit);
}

// Both ends belong to the range. NaN fails both comparisons and so counts as outside.
bool im_bereich(double wert, const Layoutgrenze &grenze) {
    return wert >= static_cast<double>(grenze.kleinster) && wert <= static_cast<double>(grenze.groesster);
}

// The built-in field `feld` of kind `typ`, or of the first built-in kind that has it (`leistungen` of a
// participation certificate takes the honour certificate's); null when no kind has it.
const UrkundenLayout *standardfeld(const UrkundenLayout &standard, std::string_view typ, std::string_view feld) {
    // The kind's own field comes first, because the kinds differ: `streichung_schwimmen` starts at
    // 73 for `teilnahme` but at 71 for `sieger`.
    auto art = standard.find(typ);
    if (art != standard.end()) {
        auto f = art->find(feld);
        if (f != art->end() && f->is_object())
            return &*f;
    }
    // The ordered JSON keeps the order of the text, so "first" means `teilnahme`, then `sieger`,
    // then `ehren`. The pointer returned leads into `standard` and is good only while that object
    // lives unchanged.
    for (const auto &[schluessel, andere] : standard.items()) {
        auto f = andere.find(feld);
        if (f != andere.end() && f->is_object())
            return &*f;
    }
    return nullptr;
}

// A value that is no number, named for the user by its kind.
std::string fremder_wert(const UrkundenLayout &wert) {
    if (wert.is_string())
        return "der Text " + getippt_zeigen(wert.get_ref<const std::string &>());
    if (wert.is_boolean())
        return wert.get<bool>() ? "der Wahrheitswert true" : "der Wahrheitswert false";
    if (wert.is_null())
        return "der leere Wert null";
    // A number arrives here when it stands in the place of a whole kind or field, as in `"name":
    // 5`.
    if (wert.is_number())
        return "die Zahl " + zahltext(wert.get<double>());
    if (wert.is_array())
        return "eine Liste";
    return "ein Objekt";
}

// The kinds and fields of the built-in layout as objects, and each number of the built-in layout as a number.
void formen_herstellen(UrkundenLayout &layout, const UrkundenLayout &standard, std::vector<std::string> &hinweise) {
    // Walks the built-in kinds, so a kind only the stored layout has is not touched here. Each
    // sentence is built before its value is overwritten, since it quotes the old one.
    for (auto &[typ, standard_art] : standard.items()) {
        auto art = layout.find(typ);
        // A missing kind is not an error here; adding it is the work of `layout_ergaenzen`.
        if (art == layout.end())
            continue;
        if (!art->is_object()) {
            hinweise.push_back(fmt::format("{}: {} ist kein Layout und wird wie voreingestellt gedruckt.",
                                           urkundentyp_bezeichnung(typ), fremder_wert(*art)));
            *art = standard_art;
            continue;
        }
        for (auto &[feldname, feld] : art->items()) {
            // A field that no built-in kind has offers nothing to compare with and stays as it is.
            const auto *vorgabe = standardfeld(standard, typ, feldname);
            if (!vorgabe)
                continue;
            if (!feld.is_object()) {
                hinweise.push_back(fmt::format("{}, {}: {} ist kein Feld und wird wie voreingestellt gedruckt.",
                                               urkundentyp_bezeichnung(typ), feld_anzeigename(feldname),
                                               fremder_wert(feld)));
                feld = *vorgabe;
                // The copied field already has the right form, so its properties need no look.
                continue;
            }
            for (auto &[eigenschaft, wert] : feld.items()) {
                auto standardwert = vorgabe->find(eigenschaft);
                // Only properties that are numbers in the built-in field are repaired. `zentriert`
                // and `aktiv` are truth values there and pass whatever they hold.
                if (standardwert == vorgabe->end() || !standardwert->is_number() || wert.is_number())
                    continue;
                hinweise.push_back(fmt::format("{}: {} ist keine Zahl und wird als {} gedruckt.",
                                               wertstelle(typ, feldname, eigenschaft), fremder_wert(wert),
                                               zahltext(standardwert->get<double>())));
                wert = *standardwert;
            }
        }
    }
}

// Every bounded number of every field of every kind into its range, with a sentence for each change.
void zahlen_begrenzen(UrkundenLayout &layout, const UrkundenLayout &standard, std::vector<std::string> &hinweise) {
    // Walks the kinds of the layout itself, so numbers of an unknown kind are bounded too; its
    // defaults then come from the first built-in kind with that field.
    for (auto &[typ, art] : layout.items()) {
        if (!art.is_object())
            continue;
        for (auto &[feldname, feld] : art.items()) {
            if (!feld.is_object())
                continue;
            const auto *vorgabe = standardfeld(standard, typ, feldname);
            for (auto &[eigenschaft, wert] : feld.items()) {
                if (!wert.is_number())
                    continue;
                // The range depends on the field as well as the property: `breite_mm` may be 10
                // for a name but not for `seite`.
                const auto grenze = layoutgrenze(feldname, eigenschaft);
                const double zahl = wert.get<double>();
                if (!grenze || im_bereich(zahl, *grenze))
                    continue;
                // Infinity comes from a reader that took 1e999 as it overflowed; NaN ends at the upper bound. A value
                // that is too small has no nearer sound value than the built-in one: a paper of 50 mm instead of
                // 0 would print as little as 0.
                UrkundenLayout neu =
                    zahl < static_cast<double>(grenze->kleinster) ? grenze->kleinster : grenze->groesster;
                // Only values that are too small look for a default. A `groesse` of 0 for `name`
                // becomes 14, while 500 becomes 200. An x of -3000 in a field no built-in kind has
                // becomes -2000.
                if (zahl < static_cast<double>(grenze->kleinster) && vorgabe) {
                    auto standardwert = vorgabe->find(eigenschaft);
                    // The default is taken only if it is itself within the range, so whatever is
                    // written here passes `im_bereich` afterwards.
                    if (standardwert != vorgabe->end() && standardwert->is_number() &&
                        im_bereich(standardwert->get<double>(), *grenze))
                        neu = *standardwert;
                }
                hinweise.push_back(fmt::format("{}: {} lag nicht zwischen {} und wird als {} gedruckt.",
                                               wertstelle(typ, feldname, eigenschaft), zahltext(zahl),
                                               bereichstext(*grenze), zahltext(neu.get<double>())));
                // Replaces the value of an existing member, so the loops over the layout stay
                // valid; adding or removing members here would not allow that.
                wert = std::move(neu);
            }
        }
    }
}

} // namespace

// The order of the tests matters: `groesse` has the font range in every field, then `seite` is
// settled completely, and only then do the general rules apply. Otherwise the width of the paper
// would get the range from 10 instead of the one from 50.
std::optional<Layoutgrenze> layoutgrenze(std::string_view feld, std::string_view eigenschaft) {
    if (eigenschaft == "groesse")
        return SCHRIFTGROESSE_GRENZE;
    // Every other property of `seite`, even an `x`, ends here without a range.
    if (feld == "seite")
        return eigenschaft == "breite_mm" || eigenschaft == "hoehe_mm" ? std::optional(PAPIER_GRENZE) : std::nullopt;
    if (eigenschaft == "x" || eigenschaft == "y" || eigenschaft == "x1" || eigenschaft == "x2")
        return POSITION_GRENZE;
    if (eigenschaft == "breite_mm")
        return BREITE_GRENZE;
    return std::nullopt;
}

std::string layoutwert_keine_zahl(std::string_view typ, std::string_view feld, std::string_view eigenschaft,
                                  std::string_view text) {
    return fmt::format("{}: {} ist keine endliche Zahl; der bisherige Wert bleibt.", wertstelle(typ, feld, eigenschaft),
                       getippt_zeigen(text));
}

// A property without a range accepts any number, while NaN is refused wherever a range exists. For
// `groesse`, 250.5 without typed text is reported as "250,5 liegt nicht zwischen 7 und 200 pt".
std::optional<std::string> layoutwert_pruefen(std::string_view typ, std::string_view feld, std::string_view eigenschaft,
                                              double wert, std::string_view getippt) {
    const auto grenze = layoutgrenze(feld, eigenschaft);
    if (!grenze || im_bereich(wert, *grenze))
        return std::nullopt;
    return fmt::format("{}: {} liegt nicht zwischen {}; der bisherige Wert bleibt.", wertstelle(typ, feld, eigenschaft),
                       getippt.empty() ? zahltext(wert) : getippt_zeigen(getippt), bereichstext(*grenze));
}

// For an unknown key the result is the caller's own view and not a constant, so it must not
// outlive that text.
std::string_view urkundentyp_bezeichnung(std::string_view schluessel) {
    for (const auto &eintrag : URKUNDENTYPEN)
        if (eintrag.schluessel == schluessel)
            return eintrag.bezeichnung;
    return schluessel;
}

std::optional<Urkundentyp> urkundentyp_aus_schluessel(std::string_view schluessel) {
    for (const auto &eintrag : URKUNDENTYPEN)
        if (eintrag.schluessel == schluessel)
            return eintrag.typ;
    return std::nullopt;
}

UrkundenLayout standard_urkunden_layout() {
    // The last argument turns exceptions off; a text that does not parse then gives a discarded
    // value, which the next line tests.
    auto layout = UrkundenLayout::parse(STANDARDLAYOUT, nullptr, false);
    if (layout.is_discarded() || !layout.is_object())
        programmfehler("Standardlayout ist gueltiges JSON");
    return layout;
}

// A stored `name` holding only x = 90 keeps it and gains y = 127 and the other built-in properties
// of its kind. The type of a stored value is not checked here; that is left to
// `layout_normalisieren`.
void layout_ergaenzen(UrkundenLayout &gespeichert, const UrkundenLayout &standard) {
    for (const auto &[typ, standard_typ] : standard.items()) {
        auto art = gespeichert.find(typ);
        if (art == gespeichert.end()) {
            // The ordered object keeps its members in a vector, so appending can move them and
            // `art` is no longer valid. The `continue` sees to it that it is not used again; the
            // same holds for `feld` below.
            gespeichert[typ] = standard_typ;
            continue;
        }
        if (!art->is_object() || !standard_typ.is_object())
            continue;
        for (const auto &[feldname, standard_feld] : standard_typ.items()) {
            auto feld = art->find(feldname);
            if (feld == art->end()) {
                (*art)[feldname] = standard_feld;
                continue;
            }
            // Looking for properties makes sense only between two objects; a stored number or text
            // in place of a field is passed over.
            if (!feld->is_object() || !standard_feld.is_object())
                continue;
            for (const auto &[eigenschaft, standard_wert] : standard_feld.items())
                if (!feld->contains(eigenschaft))
                    (*feld)[eigenschaft] = standard_wert;
        }
    }
}

// A layout that is already in order comes back unchanged with an empty list. The move of the
// organiser line adds no sentence, so an empty list does not prove that nothing changed.
std::vector<std::string> layout_normalisieren(UrkundenLayout &layout) {
    std::vector<std::string> hinweise;
    if (!layout.is_object())
        return hinweise;
    const auto standard = standard_urkunden_layout();
    // Must run before the ranges, which skip anything that is not a number: the text "14" would
    // otherwise stay.
    formen_herstellen(layout, standard, hinweise);
    // Must run before the margin, which measures against the paper. A `teilnahme` width of 0
    // becomes 145.25 here, and x = 54.5 stays; with the width still 0 the bound would be 10 and
    // the line would be pushed to the left margin.
    zahlen_begrenzen(layout, standard, hinweise);
    for (auto &[typ, art] : layout.items()) {
        if (!art.is_object())
            continue;
        auto seite = art.find("seite");
        auto feld = art.find("veranstalter_datum");
        // A kind without paper or without this field has nothing to measure, and neither is
        // created.
        if (seite == art.end() || !seite->is_object() || feld == art.end() || !feld->is_object())
            continue;
        achse_begrenzen(*feld, "x", *seite, "breite_mm");
        achse_begrenzen(*feld, "y", *seite, "hoehe_mm");
    }
    return hinweise;
}

} // namespace zuq::kern
