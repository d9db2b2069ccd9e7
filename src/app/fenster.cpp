/*
 * Describes and builds the main window and reacts when it goes away. The settings tie each
 * navigation of that window to navigation_abfangen, which decides whether it may go on. The start
 * address is checked before anything is handed to the window shell.
 */
#include "app/fenster.hpp"

#include "app/navigation.hpp"
#include "kern/version.hpp"

#include <fmt/core.h>
#include <glib.h>

namespace zuq::app {

Fenstereinstellungen hauptfenster_einstellungen(AppHandle app, const std::string &start_url, uint16_t port) {
    Fenstereinstellungen e;
    e.label = "haupt";
    e.url = start_url;
    e.titel = fmt::format("{} v.{}", PRODUKTNAME, kern::PROGRAMMVERSION);
    e.breite = 1280;
    e.hoehe = 860;
    e.min_breite = 900;
    e.min_hoehe = 600;
    e.init_skript = ZUQ_APP_SKRIPT;
    // A weak handle: the window shell owns the window and its handler, the handler must not own the shell.
    std::weak_ptr<Fensterschale> schwach = app;
    e.navigation = [schwach, port](const std::string &url) {
        // Once the shell is gone nobody can take a navigation over, so it is let through.
        auto stark = schwach.lock();
        return stark ? navigation_abfangen(stark, port, url) : true;
    };
    return e;
}

std::expected<void, std::string> hauptfenster_erstellen(AppHandle app, const std::string &start_url, uint16_t port) {
    GError *fehler = nullptr;
    // The parsed address is dropped right away; only the success of parsing matters.
    GUri *uri = g_uri_parse(start_url.c_str(), G_URI_FLAGS_NONE, &fehler);
    if (!uri) {
        std::string text = fehler ? fehler->message : "ungueltige Adresse";
        if (fehler)
            g_error_free(fehler);
        return std::unexpected(text);
    }
    g_uri_unref(uri);
    return app->fenster_bauen(hauptfenster_einstellungen(app, start_url, port));
}

void fenster_ereignis(AppHandle app, const std::string &label, Fensterereignis ereignis) {
    // The event loop ends only when no window is left, so an open preview would keep the program
    // running.
    if (label == "haupt" && ereignis == Fensterereignis::Zerstoert)
        app->schliessen("vorschau");
}

} // namespace zuq::app
