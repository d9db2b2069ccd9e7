#pragma once
// The certificate layout editor and its live preview: the editor page, which saves or resets the layout of
// the active event, and the preview values that the editor's script posts after every change and the
// preview window polls.
//
// The preview values live in Zustand (rahmen/zustand.hpp: vorschau_setzen, vorschau_zuruecksetzen,
// vorschau_version_erhoehen) and belong to the process, not to an event. Every write, the preview feed
// included, is for the main computer only: another device could otherwise replace what the main
// computer's preview window shows.

#include "daten/auswertung/urkunden.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "server/rahmen/router.hpp"

#include <expected>
#include <string>
#include <vector>

namespace zuq::server::seiten {

// GET and POST /urkunden/layout, GET and POST /urkunden/layout/vorschau-werte, GET /urkunden/layout/vorschau.
std::vector<Routenzeile> urkunden_editor_routen();

// The editor page for the event `veranstaltung` (the handler's access) with its stored layout as read for the
// request (its sentences become messages); `gespeichert` shows the saved mark. The failure text for fehler_antwort.
std::expected<Antwort, std::string> layout_seite_rendern(Zustand &zustand, Anfrage &anfrage,
                                                         const daten::Veranstaltungsangaben &veranstaltung,
                                                         daten::GeladenesLayout geladen, bool gespeichert);

} // namespace zuq::server::seiten
