/*
 * Reads the JSON layout into typed records once, so that drawing works with plain numbers. The
 * constructor of the view copies and completes the layout, normalises it and only then fills one
 * record for each kind; the readers check types but not ranges, so they depend on that order. A
 * missing or mistyped field reads as an empty object, 0 or off. The search for the largest image
 * width goes through the same readers, so it judges an image field as the records do.
 */
#include "kern/urkundendruck.hpp"

#include <algorithm>

namespace zuq::kern {

namespace {

const UrkundenLayout &leer() {
    static const UrkundenLayout objekt = UrkundenLayout::object();
    return objekt;
}

// The result refers either into `art` or to the shared empty object, so it must not be kept longer
// than `art`. The empty object lets callers read on without a check: each number in it is 0 and
// each switch off.
const UrkundenLayout &feld(const UrkundenLayout &art, std::string_view schluessel) {
    auto it = art.find(schluessel);
    return it != art.end() && it->is_object() ? *it : leer();
}

// After normalising, every property of the built-in layout is a number in its range; a property the built-in
// field lacks (the file removed it) is completed before, so 0 is only left for a field of a kind the built-in
// layout does not know.
double zahl(const UrkundenLayout &f, std::string_view schluessel) {
    auto it = f.find(schluessel);
    return it != f.end() && it->is_number() ? it->get<double>() : 0;
}

// `rechtsbuendig` on: rechts; else a present `zentriert` decides; else `standard`.
Textausrichtung ausrichtung(const UrkundenLayout &f, Textausrichtung standard) {
    if (layoutschalter(f, "rechtsbuendig"))
        return Textausrichtung::rechts;
    // Presence decides here, not the value: `zentriert` set to false forces links even for the
    // name, whose standard is zentriert.
    if (f.contains("zentriert"))
        return layoutschalter(f, "zentriert") ? Textausrichtung::zentriert : Textausrichtung::links;
    return standard;
}

Textlage textlage(const UrkundenLayout &f, Textausrichtung standard) {
    return {zahl(f, "x"), zahl(f, "y"), zahl(f, "groesse"), ausrichtung(f, standard)};
}

Strichlage strichlage(const UrkundenLayout &f) {
    return {zahl(f, "x1"), zahl(f, "x2"), zahl(f, "y")};
}

Bildlage bildlage(const UrkundenLayout &f) {
    return {layoutschalter(f, "aktiv"), zahl(f, "x"), zahl(f, "y"), zahl(f, "breite_mm")};
}

Wahlfeldlage wahlfeldlage(const UrkundenLayout &f) {
    return {layoutschalter(f, "aktiv"), layoutschalter(f, "alle"), zahl(f, "x"), zahl(f, "y"), zahl(f, "groesse")};
}

// The record keeps `typ` as a view, so its characters must outlive the record; the constructor
// passes keys from URKUNDENTYPEN.
Urkundenart art_lesen(std::string_view typ, const UrkundenLayout &art) {
    Urkundenart a;
    a.typ = typ;
    const auto &seite = feld(art, "seite");
    a.breite_mm = zahl(seite, "breite_mm");
    a.hoehe_mm = zahl(seite, "hoehe_mm");
    a.jahr = textlage(feld(art, "jahr"), Textausrichtung::links);
    a.streichung_geraetturnen = strichlage(feld(art, "streichung_geraetturnen"));
    a.streichung_schwimmen = strichlage(feld(art, "streichung_schwimmen"));
    a.punkte = textlage(feld(art, "punkte"), Textausrichtung::links);
    const auto &name = feld(art, "name");
    a.name = {textlage(name, Textausrichtung::zentriert), zahl(name, "breite_mm")};
    a.veranstalter_datum = textlage(feld(art, "veranstalter_datum"), Textausrichtung::links);
    a.schulstempel = bildlage(feld(art, "schulstempel"));
    a.unterschrift = bildlage(feld(art, "unterschrift"));
    a.klasse = wahlfeldlage(feld(art, "klasse"));
    a.leistungen = wahlfeldlage(feld(art, "leistungen"));
    return a;
}

} // namespace

bool layoutschalter(const UrkundenLayout &f, std::string_view schluessel) {
    if (!f.is_object())
        return false;
    auto it = f.find(schluessel);
    if (it == f.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0;
    // The content of a text is not interpreted: "false" and "0" both switch on.
    if (it->is_string())
        return !it->get_ref<const std::string &>().empty();
    return false;
}

bool bild_gedruckt(const Bildlage &feld) {
    return feld.aktiv && feld.breite_mm > 0;
}

std::optional<double> groesste_bildbreite_mm(const UrkundenLayout &layout, std::string_view schluessel) {
    // Calls itself once with the built-in layout, which has to be an object for this to end.
    if (!layout.is_object())
        return groesste_bildbreite_mm(standard_urkunden_layout(), schluessel);
    std::optional<double> breite;
    // With widths 30 and 45 switched on and 60 switched off the result is 45. Printed widths are
    // above 0, so starting from 0 cannot distort the maximum.
    for (const auto &typ : URKUNDENTYPEN)
        if (const auto lage = bildlage(feld(feld(layout, typ.schluessel), schluessel)); bild_gedruckt(lage))
            breite = std::max(breite.value_or(0), lage.breite_mm);
    return breite;
}

Urkundenansicht::Urkundenansicht(const UrkundenLayout &layout) {
    auto standard = standard_urkunden_layout();
    if (layout.is_object()) {
        // Completing and normalising change the layout in place, so they work on a copy and the
        // caller's object stays as it was.
        layout_ = layout;
        layout_ergaenzen(layout_, standard);
    } else {
        hinweise_.push_back("Das Urkundenlayout ist kein Objekt und wird wie voreingestellt gedruckt.");
        layout_ = std::move(standard);
    }
    auto normalisiert = layout_normalisieren(layout_);
    hinweise_.insert(hinweise_.end(), std::make_move_iterator(normalisiert.begin()),
                     std::make_move_iterator(normalisiert.end()));
    for (std::size_t i = 0; i < URKUNDENTYPEN.size(); ++i) {
        const auto typ = URKUNDENTYPEN[i].schluessel;
        arten_[i] = art_lesen(typ, feld(layout_, typ));
    }
}

const Urkundenart *Urkundenansicht::art(std::string_view typ) const {
    // The pointer refers into this view and is valid only as long as the view is.
    for (const auto &a : arten_)
        if (a.typ == typ)
            return &a;
    return nullptr;
}

} // namespace zuq::kern
