#pragma once
// The certificate layout on the pages: the kinds list the templates loop over, and the layout editor's form
// carried into a layout.
//
// Form field names for layout values are `<typ>__<feld>__<attr>` (teilnahme__name__groesse): kind, field and
// property key joined by two underscores; single underscores belong to the keys. The switches are checkboxes,
// which send their field only when checked; "schriftart" is the font key.

#include "kern/urkunden_layout.hpp"
#include "server/rahmen/multipart.hpp"
#include "server/rahmen/router.hpp"
#include "vorlagen/wert.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The layout images for the preview window, shown rather than downloaded and never cached: a kind's
// background scan ("image/jpeg") and the stamp or signature ("image/png"). Another kind or field, or no stored
// file, is the 404 page; there is no fallback to the built-in background. Not limited to the main computer:
// they only read.
//
// The rows hold GET /urkunden/layout/bild-anzeigen/<feldname>. GET /urkunden/layout/vorlage/<typ> shares its
// rule with the scan upload (POST), and a rule is registered with all its methods at once, so its row
// (urkunden_layout_vorlage_zeigen) stands with the upload's rows.
std::vector<Routenzeile> urkunden_layout_routen();
Antwort urkunden_layout_vorlage_zeigen(Zustand &zustand, Anfrage &anfrage);

// The three certificate kinds for the templates as the value `urkundentypen`: a list of [key, display name]
// in the layout's order (teilnahme, sieger, ehren); templates loop over it as `typ, bezeichnung`.
vorlagen::Wert urkundentypen_liste();

// The switch properties of the layout, as checkboxes in the form: (field, property), in this order.
struct Schalter {
    std::string_view feld;
    std::string_view eigenschaft;
};
inline constexpr Schalter LAYOUT_SCHALTER[] = {
    {"schulstempel", "aktiv"}, {"unterschrift", "aktiv"}, {"klasse", "aktiv"},
    {"leistungen", "aktiv"},   {"leistungen", "alle"},
};

// Carries the form's text fields (in arrival order) into `layout`, then normalises it. Never fails and never
// creates a kind or a field:
//  - a number field sets its property (replaced in place or appended to the existing field) when its value,
//    trimmed, without "_" and with "," as the decimal point, is a finite decimal number within the property's
//    range (kern::layoutgrenze); a whole number below 9e18 in magnitude is stored as an integer. Only the
//    first field of a name counts; anything else leaves the property as it was, and a value that was typed
//    (not empty) but is no finite number or lies outside its range gives its sentence in the result.
//  - every switch of every kind that has the field is rewritten: true when its field was sent at all, false
//    otherwise. So the form must carry the checkboxes of all kinds at once.
//  - the first "schriftart" that is exactly a font key sets the font; "liberation-sans", the default, removes
//    the member instead.
std::vector<std::string> layout_formular_uebernehmen(kern::UrkundenLayout &layout, const Paare &felder);

// The same for a submitted form, but only when its body came complete: a form cut short (the route's limit,
// a broken connection) lost its later checkboxes, which would silently switch them off. Then nothing is
// changed and the result is false; the caller shows LAYOUT_FORMULAR_UNVOLLSTAENDIG.
bool layout_formular_anwenden(kern::UrkundenLayout &layout, const MehrteilFormular &formular);

inline constexpr std::string_view LAYOUT_FORMULAR_UNVOLLSTAENDIG =
    "Das Formular ist nicht vollständig angekommen, deshalb wurde nichts übernommen. Bitte noch einmal versuchen.";

} // namespace zuq::server::seiten
