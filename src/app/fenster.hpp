#pragma once
// The main window "haupt" and the window-event hook of the desktop shell.

#include "app/fensterschale.hpp"

#include <cstdint>
#include <string>

namespace zuq::app {

inline constexpr const char *PRODUKTNAME = "ZUQ-Tool";
inline constexpr const char *ZUQ_APP_SKRIPT = "window.zuqApp = true;";

enum class Fensterereignis { Zerstoert, Sonstiges };

// Settings of the main window on `start_url`, with the navigation handler bound to `app` and `port`.
Fenstereinstellungen hauptfenster_einstellungen(AppHandle app, const std::string &start_url, uint16_t port);

// Builds "haupt" on `start_url`; an error when the URL is not absolute or the window cannot be built.
std::expected<void, std::string> hauptfenster_erstellen(AppHandle app, const std::string &start_url, uint16_t port);

// Closes "vorschau" when "haupt" has been destroyed; every other event is ignored.
void fenster_ereignis(AppHandle app, const std::string &label, Fensterereignis ereignis);

} // namespace zuq::app
