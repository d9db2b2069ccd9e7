#pragma once
// The access gates of the middleware stack: the database-problem page (position
// 4), the access lock (8) and the network-PIN gate (9). Until the gates are
// built they pass every request on unchanged.

#include "server/anfrage.hpp"
#include "server/antworten.hpp"
#include "server/router.hpp"
#include "server/zustand.hpp"

namespace zuq::server {

Antwort datenbank_problem_seite(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);
Antwort zugriff_sperre(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);
Antwort netzwerk_pin_pruefen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);

} // namespace zuq::server
