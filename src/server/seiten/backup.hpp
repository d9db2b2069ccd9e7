#pragma once
// The backup pages of one event: the list of its automatic backups with upload and restore, the download of
// one backup, and the two restores (from the list, from an upload). All of them are for the main computer
// only, and every restore first takes a safety backup of the current state: when that fails, nothing changes.

#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/router.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The route rows of this family.
std::vector<Routenzeile> backup_routen();

// The answer for an event id that names no event: an "error" flash "Veranstaltung nicht gefunden." and 302
// to the event list; or the URL builder's text, which the caller answers as an internal error.
std::expected<Antwort, std::string> veranstaltung_nicht_gefunden(const Anfrage &anfrage);

// The URL of the event's backup page followed by `zusatz` ("#automatische-sicherungen" or nothing).
std::expected<std::string, std::string> backup_seite_url(std::string_view veranstaltungs_id, std::string_view zusatz);

} // namespace zuq::server::seiten
