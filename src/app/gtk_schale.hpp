#pragma once
// The window shell on GTK 3 and WebKitGTK 4.1.
//
// Invariants:
//  1. Every GTK and WebKit call happens on the thread that built the shell (the main thread); calls from other
//     threads are queued to the default main context as idle callbacks and waited for.
//  2. The label map holds exactly the windows that exist; a window leaves it in its "destroy" handler, before
//     the window-event hook runs.
//  3. When the last window has been destroyed, the event loop of `ausfuehren` ends.

#include "app/fenster.hpp"
#include "app/fensterschale.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace zuq::app {

class GtkFensterschale final : public Fensterschale, public std::enable_shared_from_this<GtkFensterschale> {
public:
    // Opens the display (gtk_init_check) on the calling thread, which becomes the shell's thread; none when no
    // display can be opened.
    static std::shared_ptr<GtkFensterschale> anlegen();
    ~GtkFensterschale() override;

    // The hook called on the shell's thread for window events.
    void ereignis_hook_setzen(std::function<void(const std::string &label, Fensterereignis)> hook);
    // Runs the event loop until the last window has been destroyed.
    void ausfuehren();

    std::expected<void, std::string> fenster_bauen(Fenstereinstellungen einstellungen) override;
    bool skript_ausfuehren(const std::string &label, const std::string &skript) override;
    bool html_zeigen(const std::string &label, const std::string &html) override;
    bool zeigen_und_fokussieren(const std::string &label) override;
    bool schliessen(const std::string &label) override;
    std::expected<bool, std::string> druckdialog_oeffnen(const std::string &label) override;

    // For checks from outside the pages: the window's title, and a script's result as JSON text (waits for
    // it by iterating the loop; shell thread only). None when there is no such window or the script fails.
    std::optional<std::string> titel(const std::string &label);
    std::optional<std::string> skript_auswerten(const std::string &label, const std::string &skript,
                                                std::chrono::milliseconds frist = std::chrono::seconds(10));
    bool vorhanden(const std::string &label);

    struct Fenster;

private:
    GtkFensterschale() = default;
    template <class F> auto im_hauptthread(F f) -> decltype(f());
    void zerstoert(Fenster *f);

    std::thread::id hauptthread_;
    std::map<std::string, Fenster *> fenster_;
    std::function<void(const std::string &, Fensterereignis)> hook_;
    bool schleife_laeuft_ = false;
};

} // namespace zuq::app
