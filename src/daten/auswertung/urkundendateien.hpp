#pragma once
// The files of an event's certificates beside its database: the layout (urkunden_layout.json), the school stamp
// and the signature that the certificate prints (schulstempel.png, unterschrift.png), and one background scan per
// certificate kind that only the layout preview shows (urkunden_vorlage_<typ>.jpg). Every one of them is optional:
// a missing file is the default (the built-in layout, no image, the built-in background).
//
// Field and kind come in as enumerations, never as request text: a handler reads its path parameter with
// bildfeld_aus_schluessel or kern::urkundentyp_aus_schluessel first, so no request text ever becomes part of
// a path.

#include "daten/veranstaltung/veranstaltungen.hpp"
#include "kern/aufzaehlungen.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::daten {

// The two image fields of the layout.
enum class Bildfeld { schulstempel, unterschrift };

// The field whose key is exactly `schluessel` ("schulstempel" or "unterschrift", byte for byte).
std::optional<Bildfeld> bildfeld_aus_schluessel(std::string_view schluessel);
std::string_view als_text(Bildfeld feld);

// The path of the field's image among the event's paths `pfade` (those of the request's event access). Neither
// creates nor tests the file.
std::filesystem::path bild_pfad(const VeranstaltungsPfade &pfade, Bildfeld feld);

// The path of the kind's background scan in the event's folder, whether or not it exists.
std::filesystem::path vorlage_pfad(const VeranstaltungsPfade &pfade, kern::Urkundentyp typ);

// The whole stored image or scan; nothing when the file is missing or cannot be read (the reason is not needed:
// the certificate is printed, the preview drawn without it).
std::optional<std::string> bild_lesen(const VeranstaltungsPfade &pfade, Bildfeld feld);
std::optional<std::string> vorlage_lesen(const VeranstaltungsPfade &pfade, kern::Urkundentyp typ);

// Whether an image or scan is stored: a link counts by its target, a folder or unreadable metadata as missing.
bool bild_vorhanden(const VeranstaltungsPfade &pfade, Bildfeld feld);
bool vorlage_vorhanden(const VeranstaltungsPfade &pfade, kern::Urkundentyp typ);

// An uploaded stamp or signature, or a scan, checked and stored in its place (bilder.hpp:
// bild_pruefen_und_speichern, vorlage_pruefen_und_speichern); the refusal is a sentence for the user.
std::expected<void, std::string> bild_speichern(const VeranstaltungsPfade &pfade, Bildfeld feld,
                                                std::string_view inhalt);
std::expected<void, std::string> vorlage_speichern(const VeranstaltungsPfade &pfade, kern::Urkundentyp typ,
                                                   std::string_view inhalt);

// Removes the image, the scan or the layout, which makes it the default again. Never fails: nothing there to
// remove is the wanted state as well, and what cannot be removed stays as it was.
void bild_entfernen(const VeranstaltungsPfade &pfade, Bildfeld feld);
void vorlage_entfernen(const VeranstaltungsPfade &pfade, kern::Urkundentyp typ);
void urkunden_layout_entfernen(const VeranstaltungsPfade &pfade);

} // namespace zuq::daten
