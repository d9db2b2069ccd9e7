/*
 * Carries the fields of the editor form into a certificate layout and serves the stored layout
 * pictures. layout_formular_anwenden turns away a form that was cut short and passes a complete
 * one to layout_formular_uebernehmen, which runs over the same layout in turn: numbers, switches,
 * font, then normalisation. A field name works as a path into the layout, and a path that leads to
 * no existing object is skipped. The two picture handlers resolve the path parameter first, then
 * read the event and at last the file, and share bild_antwort for the headers.
 */
#include "server/seiten/urkunden/urkunden_layout.hpp"

#include "daten/auswertung/urkundendateien.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "pdf/schriften.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/statisch.hpp"
#include "text/utf8.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zuq::server::seiten {

namespace {

using Json = kern::UrkundenLayout;

constexpr std::string_view STANDARDSCHRIFT = pdf::STANDARDSCHRIFT;

bool ist_ziffer(char c) {
    return c >= '0' && c <= '9';
}

// Sign, digits with at most one point and digits on at least one side of it, then an optional exponent.
bool ist_dezimalzahl(std::string_view t) {
    // `i` is shared with the lambda below: each step moves it past what it accepted, and the text
    // is a number if it ends up at the end.
    std::size_t i = 0;
    auto ziffern = [&] {
        std::size_t anfang = i;
        while (i < t.size() && ist_ziffer(t[i]))
            ++i;
        return i - anfang;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    // The digits on both sides are counted separately, so "5." (1 + 0) and ".5" (0 + 1) pass,
    // while "." and "+" (0 + 0) fail.
    std::size_t vorne = ziffern(), hinten = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        hinten = ziffern();
    }
    if (vorne + hinten == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        // An exponent mark needs digits: "1e" and "1e+" are refused, although strtod would read
        // them as 1 and stop.
        if (ziffern() == 0)
            return false;
    }
    // Left-over characters refuse the whole text, as in "12mm" or "1.2.3".
    return i == t.size();
}

// Parsing in the C locale: the program's locale must not turn "." into something else.
double c_zahl(const std::string &text) {
    // Created at the first call and kept for the life of the process, so later calls pay nothing
    // for it.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

// The form value as a layout number, or nothing when it is none.
std::optional<Json> zahl_lesen(std::string_view wert) {
    std::string text;
    // " 1_000,5 " becomes "1000.5". A point used for thousands is not removed: "1.000,5" becomes
    // "1.000.5", which the check below refuses for its second point.
    for (char c : zuq::text::ohne_leerraum(wert)) {
        if (c == '_')
            continue;
        text += c == ',' ? '.' : c;
    }
    // The check has to come before strtod, which would also take "inf", "nan", "0x10" or just the
    // front part of "12abc".
    if (!ist_dezimalzahl(text))
        return std::nullopt;
    const double zahl = c_zahl(text);
    if (!std::isfinite(zahl))
        return std::nullopt; // 1e400 overflows
    // The bound keeps the cast defined, as 64-bit integers end near 9.22e18. "12,0" is stored as
    // the integer 12, "12,5" and 1e19 stay floating point.
    if (std::trunc(zahl) == zahl && std::fabs(zahl) < 9e18)
        return Json(static_cast<std::int64_t>(zahl)); // -0 becomes 0
    return Json(zahl);
}

// Tells the number pass which properties belong to the checkboxes, so that the text a checkbox
// sends is neither stored as a number nor reported as a bad one.
bool ist_schalter(std::string_view feld, std::string_view eigenschaft) {
    for (const auto &s : LAYOUT_SCHALTER)
        if (s.feld == feld && s.eigenschaft == eigenschaft)
            return true;
    return false;
}

bool ist_schriftart(std::string_view schluessel) {
    return pdf::ist_bekannte_schriftart(schluessel);
}

// Exactly three parts between the "__" separators.
std::optional<std::array<std::string_view, 3>> name_zerlegen(std::string_view name) {
    // The parts are views into `name` and hold only as long as the form field they were cut from.
    std::array<std::string_view, 3> teile;
    std::size_t n = 0;
    for (;;) {
        auto trenner = name.find("__");
        // Checked before storing, so a fourth part ends the search instead of writing past the
        // array: "a__b__c__d" gives nothing. With three underscores in a row the first two
        // separate, and the third begins the next part.
        if (n == teile.size())
            return std::nullopt;
        teile[n++] = name.substr(0, trenner);
        if (trenner == std::string_view::npos)
            break;
        name.remove_prefix(trenner + 2);
    }
    if (n != teile.size())
        return std::nullopt;
    return teile;
}

// The member of `objekt` named `schluessel` when it is an object, else null.
Json *unterobjekt(Json &objekt, std::string_view schluessel) {
    if (!objekt.is_object())
        return nullptr;
    auto it = objekt.find(std::string(schluessel));
    // Points into the layout itself, not to a copy: what the callers write through it changes the
    // layout.
    return it != objekt.end() && it->is_object() ? &*it : nullptr;
}

// Sets the number properties field by field; a refused value leaves its property untouched and
// does not stop the fields after it. The sentences gather in `abgelehnt` in arrival order.
void zahlen_uebernehmen(Json &layout, const Paare &felder, std::vector<std::string> &abgelehnt) {
    std::unordered_set<std::string_view> gesehen;
    for (const auto &[name, wert] : felder) {
        // The name is marked before its value is looked at, so an empty first field followed by a
        // second one with "12" still changes nothing.
        if (!gesehen.insert(name).second)
            continue; // only the first field of a name is used
        auto teile = name_zerlegen(name);
        if (!teile)
            continue;
        const auto [typ, feldname, eigenschaft] = *teile;
        auto *art = unterobjekt(layout, typ);
        auto *feld = art ? unterobjekt(*art, feldname) : nullptr;
        // Names that lead to no field of this layout are passed over without a sentence; switches
        // are left to schalter_uebernehmen.
        if (!feld || ist_schalter(feldname, eigenschaft))
            continue;
        auto zahl = zahl_lesen(wert);
        if (!zahl) {
            // An empty input is "leave it"; anything else typed there was meant as a value.
            if (!zuq::text::ohne_leerraum(wert).empty())
                abgelehnt.push_back(kern::layoutwert_keine_zahl(typ, feldname, eigenschaft, wert));
            continue;
        }
        // The limit check gets the parsed number for comparing and the trimmed text as it was
        // typed.
        if (auto ausserhalb = kern::layoutwert_pruefen(typ, feldname, eigenschaft, zahl->get<double>(),
                                                       zuq::text::ohne_leerraum(wert))) {
            abgelehnt.push_back(std::move(*ausserhalb));
            continue;
        }
        (*feld)[std::string(eigenschaft)] = std::move(*zahl);
    }
}

// Walks the layout rather than the form, because an unchecked box sends nothing: its absence can
// only be noticed by asking for every switch the layout has.
void schalter_uebernehmen(Json &layout, const Paare &felder) {
    if (!layout.is_object())
        return;
    // Top-level members that are no objects, such as the "schriftart" text, are not kinds and are
    // skipped.
    for (auto &[typ, art] : layout.items()) {
        if (!art.is_object())
            continue;
        for (const auto &s : LAYOUT_SCHALTER) {
            auto *feld = unterobjekt(art, s.feld);
            if (!feld)
                continue;
            // For example "teilnahme__klasse__aktiv". Only the presence of that name counts, not
            // its value, so a field sent with "0" switches on as well.
            const std::string name = typ + "__" + std::string(s.feld) + "__" + std::string(s.eigenschaft);
            bool gesendet = false;
            for (const auto &[n, w] : felder)
                if (n == name) {
                    gesendet = true;
                    break;
                }
            (*feld)[std::string(s.eigenschaft)] = gesendet;
        }
    }
}

// Removes the top-level member the way the layout file has always lost it: the last member takes its place.
void schriftart_entfernen(Json &layout) {
    auto it = layout.find("schriftart");
    if (it == layout.end())
        return;
    // The values are moved out here, so `layout` holds emptied members until the new object
    // replaces it at the end.
    std::vector<std::pair<std::string, Json>> glieder;
    std::size_t stelle = 0;
    for (auto g = layout.begin(); g != layout.end(); ++g) {
        if (g == it)
            stelle = glieder.size();
        glieder.emplace_back(g.key(), std::move(g.value()));
    }
    // With the members teilnahme, schriftart, sieger, ehren the result is teilnahme, ehren,
    // sieger. If the font already stands last, it is swapped with itself and simply dropped.
    std::swap(glieder[stelle], glieder.back());
    glieder.pop_back();
    Json neu = Json::object();
    for (auto &[k, w] : glieder)
        neu[k] = std::move(w);
    layout = std::move(neu);
}

void schriftart_uebernehmen(Json &layout, const Paare &felder) {
    if (!layout.is_object())
        return;
    for (const auto &[name, wert] : felder) {
        if (name != "schriftart")
            continue;
        // The default font is expressed by the missing member, so choosing it deletes rather than
        // writes. An unknown key matches neither branch and keeps the font there was, and a later
        // "schriftart" is not tried instead.
        if (wert == STANDARDSCHRIFT)
            schriftart_entfernen(layout);
        else if (ist_schriftart(wert))
            layout["schriftart"] = wert;
        return; // only the first "schriftart" counts
    }
}

// ---------------------------------------------------------------------------------------------------------
// The layout images

Antwort bild_antwort(std::string bytes, std::string_view inhaltstyp) {
    Antwort antwort;
    antwort.kopf_setzen("content-type", std::string(inhaltstyp));
    // An upload replaces the file under the same address; the preview must see the new one at once.
    antwort.kopf_setzen("cache-control", "no-cache");
    antwort.koerper = std::move(bytes);
    return antwort;
}

// An unknown field name is answered before the event is opened. Failing to read the event is an
// error page, whereas a picture that cannot be had is a 404.
Antwort urkunden_layout_bild_anzeigen(Zustand &zustand, Anfrage &anfrage) {
    auto feld = daten::bildfeld_aus_schluessel(anfrage.parameter_wert("feldname").value_or(""));
    if (!feld)
        return nicht_gefunden();
    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    if (!veranstaltung)
        return fehler_antwort(datenfehler_text(veranstaltung.error()));
    auto bytes = daten::bild_lesen(veranstaltung->pfade, *feld);
    if (!bytes)
        return nicht_gefunden();
    return bild_antwort(std::move(*bytes), "image/png");
}

} // namespace

// Same order of steps as for the stamp and signature, but looked up by certificate kind and sent
// as JPEG.
Antwort urkunden_layout_vorlage_zeigen(Zustand &zustand, Anfrage &anfrage) {
    auto typ = kern::urkundentyp_aus_schluessel(anfrage.parameter_wert("typ").value_or(""));
    if (!typ)
        return nicht_gefunden();
    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    if (!veranstaltung)
        return fehler_antwort(datenfehler_text(veranstaltung.error()));
    auto bytes = daten::vorlage_lesen(veranstaltung->pfade, *typ);
    if (!bytes)
        return nicht_gefunden(); // no scan uploaded: the preview draws the built-in background itself
    return bild_antwort(std::move(*bytes), "image/jpeg");
}

std::vector<Routenzeile> urkunden_layout_routen() {
    return {
        {"GET", "/urkunden/layout/bild-anzeigen/<feldname>", "urkunden.urkunden_layout_bild_anzeigen",
         urkunden_layout_bild_anzeigen},
    };
}

vorlagen::Wert urkundentypen_liste() {
    vorlagen::Liste typen;
    for (const auto &eintrag : kern::URKUNDENTYPEN)
        typen.emplace_back(vorlagen::Liste{eintrag.schluessel, eintrag.bezeichnung});
    return typen;
}

// The font pass may rebuild the top-level object, which would leave pointers into the old one
// dangling. Each pass therefore looks up its own objects and keeps none for the next.
std::vector<std::string> layout_formular_uebernehmen(kern::UrkundenLayout &layout, const Paare &felder) {
    std::vector<std::string> abgelehnt;
    zahlen_uebernehmen(layout, felder, abgelehnt);
    schalter_uebernehmen(layout, felder);
    schriftart_uebernehmen(layout, felder);
    // The layout came bounded from its loader; what the form set is within the ranges as well.
    kern::layout_normalisieren(layout);
    return abgelehnt;
}

// True says that the form was complete, not that each value was accepted: the sentences about
// refused values are not passed on here. A caller that shows them uses layout_formular_uebernehmen
// directly.
bool layout_formular_anwenden(kern::UrkundenLayout &layout, const MehrteilFormular &formular) {
    if (formular.abgeschnitten)
        return false;
    layout_formular_uebernehmen(layout, formular.felder);
    return true;
}

} // namespace zuq::server::seiten
