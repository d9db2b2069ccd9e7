#pragma once
// Which requests may be answered on the I/O thread, without the hand-off to the blocking pool.
//
// An I/O thread serves every connection of its loop: one handler that waits for a database, a file or a
// lock stalls them all. So a request is answered there only when every middleware layer on its way and
// its route are known to compute from the request and memory alone; everything else goes to the pool.
// The rules follow the layer list in middleware.hpp and must change with it:
//
//   1 the request log writes a file for every method but GET, HEAD and OPTIONS   -> only GET and HEAD
//   2 security headers, 3 sessions (memory), 7 start-up message (memory)           -> never wait
//   4 the database problem page reads error.log for the main computer              -> pool
//   5 a refused Host writes a line to stderr                                       -> pool
//   6 only checks changing methods                                                 -> not reached
//   8 the access lock answers another device from memory                           -> answered here
//   9 the PIN gate looks at the PIN file for another device                        -> pool
//  10 the error page wraps only the handler                                        -> the route decides
//  11 the kept answers for the I/O thread (memory)                                  -> never wait
//
// The route decides through Router::blockiert_nie. A request with a body never comes here: the body
// would have to be read through the I/O thread that runs the handler.

#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"
#include "server/rahmen/zustand.hpp"

namespace zuq::server {

// True when middleware_stapel over `router` answers this request without waiting.
bool sofort_beantwortbar(const Router &router, const Zustand &zustand, const Anfrage &anfrage);

// A kept page (sofortseiten.hpp) is answered here too, when the layers on its way wait for nothing: a GET or HEAD
// of the main computer with an allowed Host, no database problem, no start-up message pending and no flash message
// waiting in its session (those go to the pool, which puts them into the page). Then the answer is put into
// `anfrage.sofort_antwort` and the result is true.
bool gemerkte_seite_vorab(const Zustand &zustand, Anfrage &anfrage);

// Under which key the answer to `anfrage` is kept for the I/O thread: the target as sent and the port; none for a
// request the I/O thread never answers from there.
std::optional<std::string> sofortschluessel(const Anfrage &anfrage);

// The stand of what pages are made from, now (sofortseiten.hpp).
Sofortstand sofortstand(const Zustand &zustand);

// The innermost layer: gives the kept answer found on the I/O thread in place of the route; else runs the route
// and afterwards keeps its answer for the I/O thread when it was a kept page as it is kept, or else, for a request
// the pool ran, tells Sofortseiten that something may have changed.
Antwort sofortseiten_pflegen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);

} // namespace zuq::server
