#pragma once
// The uploads of the certificate layout editor, as JSON routes for the main computer only: the background
// scan of a certificate kind (sent by the preview window's script) and the school stamp and the signature
// (sent by the editor page as soon as a file is picked). Every stored upload and every removal raises the
// preview version, so that the preview window reloads its pictures; a refused upload leaves it alone.
//
// Each handler checks in this order: the local-only guard (403 JSON, also for an unknown kind or field), the
// path parameter (the 404 page), and only then reads the body, so a refused request is never read. Only the
// bytes of the first part "datei" that carries a file name decide what was uploaded (daten/auswertung/bilder.hpp).

#include "daten/auswertung/urkundendateien.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zuq::server::seiten {

using daten::Bildfeld;

// The JSON twin of nur_hauptrechner: nothing for the main computer; for another device the answer 403
// {"ok": false, "fehler": "Diese Aktion ist nur direkt an diesem Rechner möglich, ..."}.
std::optional<Antwort> nur_hauptrechner_json(const Anfrage &anfrage);

// "data:image/png;base64," and the stored image of the field among the event's paths, read back from disk (stored
// images are always PNG); nothing when there is no readable file.
std::optional<std::string> bild_als_data_url(const daten::VeranstaltungsPfade &pfade, Bildfeld feld);

// The body limit of the upload routes: room for a 15 MB scan or a phone photo in a multipart body.
inline constexpr std::uint64_t URKUNDEN_HOCHLADE_GRENZE = 20 * 1024 * 1024;

// POST /urkunden/layout/vorlage/<typ>, .../vorlage/<typ>/entfernen, /urkunden/layout/bild/<feldname> and
// .../bild/<feldname>/entfernen.
std::vector<Routenzeile> urkunden_hochladen_routen();

} // namespace zuq::server::seiten
