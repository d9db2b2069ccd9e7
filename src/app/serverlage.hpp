#pragma once
// What the server thread found out about the port, for the main window.
//
// The verdict "a foreign program holds the port" can arrive before or after the main window exists: before,
// the window is built on the local error page; after, the window is switched to it. Either way the window
// never keeps showing the foreign program's pages.

#include "app/fensterschale.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace zuq::app {

enum class Serverurteil { Offen, Fehlgeschlagen, LaufendeInstanz, FremdesProgramm, AndererFehler };

// Called by the server thread: first Fehlgeschlagen when the start failed, then the final verdict.
void serverurteil_melden(Serverurteil urteil);
// The verdict so far.
Serverurteil serverurteil();
// After a failed start, waits up to `frist` for the final verdict; returns the verdict then known.
Serverurteil serverurteil_abwarten(std::chrono::milliseconds frist);
// Hands over the window shell whose "haupt" shows the error page when the verdict FremdesProgramm arrives
// later; returns the verdict known at the moment of the hand-over.
Serverurteil serverlage_fenster_setzen(AppHandle app);

// The local page that the main window shows while a foreign program holds the port.
std::string port_belegt_seite(uint16_t port);

// The page of the window when another program holds the data folder: `satz` (escaped) and what to do.
std::string ordner_belegt_seite(const std::string &satz);

} // namespace zuq::app
