#pragma once
// The middleware stack: the eleven layers every request passes, in one fixed order, outermost first:
//
//   1 anfragen_protokollieren   the request log (sees every request first and every answer last)
//   2 sicherheits_kopfzeilen    security headers on every answer, refusals included
//   3 sitzung_middleware        attaches the Sitzung, sends the cookie after the first write
//   4 datenbank_problem_seite   (access gates, tore.hpp)
//   5 host_pruefen              400 for a foreign Host, against DNS rebinding
//   6 herkunft_pruefen          403 for a foreign Origin/Referer on changing methods, against CSRF
//   7 startmeldung_zustellen    the pending start-up message into the main computer's session
//   8 zugriff_sperre            (access gates, tore.hpp)
//   9 netzwerk_pin_pruefen      (access gates, tore.hpp)
//  10 fehlerseite               exceptions and Fehlerbericht answers become a report (fehlerseite.hpp)
//  11 sofortseiten_pflegen      the kept answer the I/O thread found, or the route; keeps a kept page's answer
//                              for the I/O thread (sofort.hpp, sofortseiten.hpp)
//
// Consequences the pages rely on: the logged status is the status the client receives; every answer
// carries the security headers; the refusals of 4, 5, 6, 8 and 9 store nothing in the session, so they
// never send a cookie; only what the handler produces passes the error page layer.

#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/router.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/zustand.hpp"

#include <memory>
#include <vector>

namespace zuq::server {

// The eleven layers above, outermost first, ready for dienst_bauen / server_starten; the session layer
// is handed `speicher` (the Zustand's store).
std::vector<Schicht> middleware_schichten(SitzungsSpeicherHandle speicher);

// The router wrapped in middleware_schichten: the service the server runs.
Dienst middleware_stapel(std::shared_ptr<const Router> router, Zustand &zustand);

// 1: after the answer, one INFO line "<method> <path> -> <status>
// (Hauptrechner|anderes Geraet)" with target zuq_tool.anfragen for every method
// but GET, HEAD and OPTIONS.
Antwort anfragen_protokollieren(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);

// 2: sets x-zuq-tool and adds the four security headers the answer lacks.
Antwort sicherheits_kopfzeilen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);
void sicherheits_kopfzeilen_anwenden(Antwort &antwort);

// 3: the session layer; state is the store handle.
Antwort sitzung_middleware(const SitzungsSpeicherHandle &speicher, Zustand &zustand, Anfrage &anfrage,
                           const Dienst &innen);

// 5 and 6.
Antwort host_pruefen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);
Antwort herkunft_pruefen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);

// 7: from the main computer, the pending start-up message becomes an "error"
// flash message before the handler runs. Never for a path below "/static/": the
// running-instance probe or a style sheet would otherwise take the only
// on-screen reason for a failed start into a session no one looks at.
Antwort startmeldung_zustellen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);

} // namespace zuq::server
