#pragma once
// The key pages: the passphrase-protected key file as a download, replacing this computer's key (pasted or
// from a key file), and taking over an event whose database was encrypted with another computer's key.
// All of them are for the main computer only and refuse other devices before the body is read. The key
// and the passphrases never reach a log line, a page or a file other than the key files themselves.

#include "server/rahmen/antworten.hpp"
#include "server/rahmen/router.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The extension of key files, handed to the upload fields as `schluesseldatei_endung`.
inline constexpr std::string_view SCHLUESSELDATEI_ENDUNG = ".zuqkey";

// The shortest passphrase a key file is written with: the file can be guessed at offline, so the form's
// minimum is also the server's.
inline constexpr std::size_t PASSPHRASE_MINDESTLAENGE = 8;

// The route rows of this family.
std::vector<Routenzeile> schluessel_routen();

// 302 to the key section of the event management page, or the url_for text when that URL cannot be built.
std::expected<Antwort, std::string> schluessel_seite_zurueck();

} // namespace zuq::server::seiten
