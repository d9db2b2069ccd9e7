#pragma once
// The error page layer, innermost around the router: an exception escaping the
// handler, or an answer that carries a Fehlerbericht, becomes one crash report
// (standard error, error.log, one ERROR line in the application log) and a 500
// answer. Every other answer passes unchanged.
//
// The page itself is still the plain shown text; the rendered
// "fehlerseite.html" follows with the template engine.

#include "daten/fehlerbericht.hpp"
#include "server/anfrage.hpp"
#include "server/antworten.hpp"
#include "server/router.hpp"
#include "server/zustand.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zuq::server {

Antwort fehlerseite(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);

// The names of the query parameters in order: split at "&", the text before the
// first "=", empty names skipped, bytes copied as they are. Values never reach
// a report.
std::vector<std::string> suchparameter_namen(std::string_view abfrage);

// The report context of a request: call, query names, origin, run time, browser
// (visible ASCII only).
daten::BerichtKontext anfrage_berichtskontext(const Zustand &zustand, const Anfrage &anfrage);

// Writes the report of a failed request (steps: id, report, standard error,
// error.log, log line) and returns it with its id.
struct GeschriebenerBericht {
    std::string kennung;
    std::string text;
};
GeschriebenerBericht anfragebericht_schreiben(Zustand &zustand, const Anfrage &anfrage, daten::Berichtsart art,
                                              std::string_view fehlertext);

} // namespace zuq::server
