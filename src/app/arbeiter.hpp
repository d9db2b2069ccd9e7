#pragma once
// The workers that take over navigations of the main window, each the whole body of one detached thread.
// They report failures as one German line on standard error and never show a message in a window. An answer
// of the server that is not the expected file goes back to the main window through `hauptfenster_navigieren`,
// which leaves the target in the pass-through slot, so the next navigation to it is let through once.

#include "app/fensterschale.hpp"

#include <cstdint>
#include <string>

namespace zuq::app {

// Stores `ziel` in the pass-through slot (replacing any earlier value).
void durchlass_setzen(std::string ziel);
// True, and the slot emptied, when it holds exactly `ziel`; otherwise the slot stays as it is.
bool durchlass_einloesen(const std::string &ziel);

// Lets the main window load `ziel` itself: stores it in the pass-through slot, then runs
// "window.location.href = <literal>;" in "haupt" (nothing further when there is no such window).
void hauptfenster_navigieren(AppHandle app, const std::string &ziel);

// The script of `hauptfenster_navigieren`.
std::string navigationsskript(const std::string &ziel);

// Fetches a certificate PDF, saves it under a free name in the Downloads folder and opens it with xdg-open.
void pdf_oeffnen(AppHandle app, std::string ziel, uint16_t port);
// Fetches an export or the error report and saves it where the user chooses (Downloads when no dialog).
void datei_speichern(AppHandle app, std::string ziel, uint16_t port);
// Brings the preview window "vorschau" forward, or builds it.
void vorschau_oeffnen(AppHandle app, uint16_t port);
// Opens the print dialog of the main window.
void drucken(AppHandle app);

// Settings of the preview window for the port.
Fenstereinstellungen vorschau_einstellungen(uint16_t port);

} // namespace zuq::app
