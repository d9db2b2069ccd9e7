#pragma once
// Internal errors and the error page.
//
// A handler reports an internal failure by returning fehler_antwort(text). The error page layer, innermost
// around the router, turns every such answer, and every exception escaping the chain below it, into one
// crash report (standard error, error.log, one ERROR line in the application log) and the page
// "fehlerseite.html" with status 500: the whole report on the main computer, only the version and the error
// number on another device. Every other answer passes unchanged. Layers and handlers already run on the
// blocking pool (the HTTP core), so the chain below runs right here and may block.

#include "daten/betrieb/fehlerbericht.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/router.hpp"
#include "server/rahmen/zustand.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server {

// 500, "text/plain; charset=utf-8", "Interner Fehler" (15 bytes), with `text` attached as the error report.
Antwort fehler_antwort(std::string text);

// The page, or the internal-error answer with the failure text of the page's building.
Antwort seite_oder_fehler(std::expected<Antwort, std::string> seite);

// The layer.
Antwort fehlerseite(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);

// The names of the query parameters in order: split at "&", the text before the
// first "=", empty names skipped, bytes copied as they are. Values never reach
// a report.
std::vector<std::string> suchparameter_namen(std::string_view abfrage);

// The report context of a request: call, query names, active event, origin, run time, browser (visible
// ASCII only). The active event is looked up only when the state has a data folder.
daten::BerichtKontext anfrage_berichtskontext(const Zustand &zustand, const Anfrage &anfrage);

// Writes the report of a failed request (steps: id, report, standard error,
// error.log, log line) and returns it with its id.
struct GeschriebenerBericht {
    std::string kennung;
    std::string text;
};
GeschriebenerBericht anfragebericht_schreiben(Zustand &zustand, const Anfrage &anfrage, daten::Berichtsart art,
                                              std::string_view fehlertext);
// The same with a context taken before the chain ran.
GeschriebenerBericht anfragebericht_schreiben(Zustand &zustand, daten::BerichtKontext kontext, std::string_view methode,
                                              std::string_view pfad, daten::Berichtsart art,
                                              std::string_view fehlertext);

// The text another device sees instead of the report (four lines).
std::string kurztext_fuer_anderes_geraet(std::string_view kennung);

// The one-line page used when "fehlerseite.html" cannot be rendered; `text` is escaped.
std::string fehlerseite_rueckfall(std::string_view kontakt, std::string_view text);

} // namespace zuq::server
