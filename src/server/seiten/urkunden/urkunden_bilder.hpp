#pragma once
// The certificate images in an event's folder: the school stamp and the signature that the
// certificate prints (schulstempel.png, unterschrift.png), and one background scan per certificate kind that
// only the layout preview shows (urkunden_vorlage_<typ>.jpg). All of them are optional.
//
// Field and kind come in as enumerations, never as request text: a handler reads its path parameter with
// bildfeld_aus_schluessel or kern::urkundentyp_aus_schluessel first, so no request text ever becomes part of
// a path.

#include "daten/veranstaltung/veranstaltungen.hpp"
#include "kern/aufzaehlungen.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::server::seiten {

// The two image fields of the layout.
enum class Bildfeld { schulstempel, unterschrift };

// The field whose key is exactly `schluessel` ("schulstempel" or "unterschrift", byte for byte).
std::optional<Bildfeld> bildfeld_aus_schluessel(std::string_view schluessel);
std::string_view als_text(Bildfeld feld);

// The path of the field's image among the event's paths `pfade` (those of the request's event access). Neither
// creates nor tests the file.
std::filesystem::path bild_pfad(const daten::VeranstaltungsPfade &pfade, Bildfeld feld);

// The whole stored image; nothing when the file is missing or cannot be read (the reason is not needed: the
// certificate is printed without it).
std::optional<std::string> bild_lesen(const daten::VeranstaltungsPfade &pfade, Bildfeld feld);

// The path of the kind's background scan in the event's folder, whether or not it exists.
std::filesystem::path vorlage_pfad(const daten::VeranstaltungsPfade &pfade, kern::Urkundentyp typ);

} // namespace zuq::server::seiten
