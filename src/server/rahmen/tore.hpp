#pragma once
// The three access gates of the middleware stack, each a layer (Zustand, Anfrage, inner service):
//
//  - datenbank_problem_seite: while no event could be opened at start, every request outside "/static/" gets
//    the problem page (500 with the reason for the main computer, 503 with a short notice elsewhere).
//  - zugriff_sperre: while network access is off, another device gets 403 "Zugriff gesperrt" on every path.
//  - netzwerk_pin_pruefen: while a network PIN is set, another device is sent to the PIN page until its
//    session holds the admission of the PIN in force.
//
// The main computer is the peer 127.0.0.1 or ::1 exactly (Anfrage::ist_hauptrechner); it passes the access
// lock and the PIN gate untouched.
//
// PIN admission: the PIN page stores `pin_bestaetigung_setzen` in the session after a correct PIN; the gate
// admits only when that stored value equals the identity of the PIN in force (daten::pin_kennung). Setting,
// changing or removing the PIN therefore ends every earlier admission.

#include "server/rahmen/router.hpp"

#include <string_view>

namespace zuq::server {

inline constexpr std::string_view NETZWERK_PIN_BESTAETIGT = "netzwerk_pin_bestaetigt";

Antwort datenbank_problem_seite(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);
Antwort zugriff_sperre(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);
Antwort netzwerk_pin_pruefen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen);

// For the PIN page after a correct PIN: stores the admission for the PIN in force in the session. False
// (nothing stored) when no usable PIN file exists.
bool pin_bestaetigung_setzen(const Zustand &zustand, const Sitzung &sitzung);

// Whether the session is admitted under the PIN in force.
bool pin_bestaetigt(const Zustand &zustand, const Anfrage &anfrage);

} // namespace zuq::server
