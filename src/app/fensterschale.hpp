#pragma once
// The window shell as the rest of the desktop shell sees it: windows found by label and driven from any
// thread. The GTK implementation carries every call out on the event-loop thread; tests put a recording
// implementation in its place.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zuq::app {

struct Fenstereinstellungen {
    std::string label;
    std::string url;
    std::optional<std::string> html; // shown instead of loading `url` (a page of the shell itself)
    std::string titel;
    int breite = 0; // inner size in logical pixels
    int hoehe = 0;
    int min_breite = 0; // minimum inner size in logical pixels
    int min_hoehe = 0;
    std::optional<std::string> init_skript; // run at the start of every page, before the page's own scripts
    // Asked before every navigation with its absolute URL; false cancels it. Empty: every navigation goes.
    std::function<bool(const std::string &url)> navigation;
};

class Fensterschale {
public:
    virtual ~Fensterschale() = default;
    // Builds a web-view window; a window with this label that exists already is only brought forward.
    virtual std::expected<void, std::string> fenster_bauen(Fenstereinstellungen einstellungen) = 0;
    // Runs a script in the window's web view; false when there is no such window. The script's outcome is not
    // waited for.
    virtual bool skript_ausfuehren(const std::string &label, const std::string &skript) = 0;
    // Replaces the page of the window by `html` (a page of the shell itself); false when there is no such window.
    virtual bool html_zeigen(const std::string &label, const std::string &html) = 0;
    // Shows the window and gives it the focus; false when there is no such window.
    virtual bool zeigen_und_fokussieren(const std::string &label) = 0;
    // The ordinary close request of a window (as if the user closed it); false when there is no such window.
    virtual bool schliessen(const std::string &label) = 0;
    // Opens the print dialog for the page the window shows; false when there is no such window, an error when
    // the dialog fails.
    virtual std::expected<bool, std::string> druckdialog_oeffnen(const std::string &label) = 0;
};

// The copyable application handle that hooks and workers get.
using AppHandle = std::shared_ptr<Fensterschale>;

} // namespace zuq::app
