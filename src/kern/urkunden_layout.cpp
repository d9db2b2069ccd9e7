#include "kern/urkunden_layout.hpp"

#include "kern/programmfehler.hpp"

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
    if (mass.is_number_unsigned()) {
        const auto wert = mass.get<std::uint64_t>();
        const auto r = static_cast<std::uint64_t>(rand);
        return wert < 2 * r ? UrkundenLayout(rand) : UrkundenLayout(wert - r);
    }
    if (mass.is_number_integer()) {
        const auto wert = mass.get<std::int64_t>();
        return wert < 2 * rand ? UrkundenLayout(rand) : UrkundenLayout(wert - rand);
    }
    const double differenz = mass.get<double>() - static_cast<double>(rand);
    // Written as "not at least" so that a NaN, which JSON cannot hold anyway, would also pin to the margin.
    if (!(differenz >= static_cast<double>(rand)))
        return UrkundenLayout(rand);
    return UrkundenLayout(differenz);
}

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

} // namespace

std::optional<Urkundentyp> urkundentyp_aus_schluessel(std::string_view schluessel) {
    for (const auto &eintrag : URKUNDENTYPEN)
        if (eintrag.schluessel == schluessel)
            return eintrag.typ;
    return std::nullopt;
}

UrkundenLayout standard_urkunden_layout() {
    auto layout = UrkundenLayout::parse(STANDARDLAYOUT, nullptr, false);
    if (layout.is_discarded() || !layout.is_object())
        programmfehler("Standardlayout ist gueltiges JSON");
    return layout;
}

void layout_ergaenzen(UrkundenLayout &gespeichert, const UrkundenLayout &standard) {
    for (const auto &[typ, standard_typ] : standard.items()) {
        auto art = gespeichert.find(typ);
        if (art == gespeichert.end()) {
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
            if (!feld->is_object() || !standard_feld.is_object())
                continue;
            for (const auto &[eigenschaft, standard_wert] : standard_feld.items())
                if (!feld->contains(eigenschaft))
                    (*feld)[eigenschaft] = standard_wert;
        }
    }
}

void layout_normalisieren(UrkundenLayout &layout) {
    if (!layout.is_object())
        return;
    for (auto &[typ, art] : layout.items()) {
        if (!art.is_object())
            continue;
        auto seite = art.find("seite");
        auto feld = art.find("veranstalter_datum");
        if (seite == art.end() || !seite->is_object() || feld == art.end() || !feld->is_object())
            continue;
        achse_begrenzen(*feld, "x", *seite, "breite_mm");
        achse_begrenzen(*feld, "y", *seite, "hoehe_mm");
    }
}

} // namespace zuq::kern
