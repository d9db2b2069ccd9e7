/*
 * Holds the one process-wide verdict about the server's start and carries it between the server
 * thread and the window. Reporting a verdict stores it and then looks for the window; handing over
 * the window stores it and then reads the verdict. Both pairs run under the same mutex, so
 * whichever side comes second sees the other's value. The two page builders share no state.
 */
#include "app/serverlage.hpp"

#include "text/maskieren.hpp"

#include <condition_variable>
#include <fmt/core.h>
#include <mutex>

namespace zuq::app {
namespace {

struct Lage {
    std::mutex sperre;
    std::condition_variable geaendert;
    Serverurteil urteil = Serverurteil::Offen;
    // Weak, so this static state does not keep the window shell alive until the process ends.
    std::weak_ptr<Fensterschale> app;
    uint16_t port = 8765;
};

Lage &lage() {
    static Lage l;
    return l;
}

} // namespace

void serverurteil_melden(Serverurteil urteil) {
    auto &l = lage();
    AppHandle app;
    {
        std::lock_guard s(l.sperre);
        l.urteil = urteil;
        // Null before the hand-over or once the shell is gone. Otherwise the strong reference
        // keeps the shell alive for the call made after the lock is released.
        app = l.app.lock();
    }
    l.geaendert.notify_all();
    // Never called with the lock held: the window shell waits for the event-loop thread.
    if (urteil == Serverurteil::FremdesProgramm && app)
        app->html_zeigen("haupt", port_belegt_seite(l.port));
}

Serverurteil serverurteil() {
    std::lock_guard s(lage().sperre);
    return lage().urteil;
}

Serverurteil serverurteil_abwarten(std::chrono::milliseconds frist) {
    auto &l = lage();
    std::unique_lock s(l.sperre);
    // Fehlgeschlagen is the one interim value, so with any other verdict, Offen included, this
    // returns at once. If the time runs out, the caller gets Fehlgeschlagen back.
    l.geaendert.wait_for(s, frist, [&] { return l.urteil != Serverurteil::Fehlgeschlagen; });
    return l.urteil;
}

Serverurteil serverlage_fenster_setzen(AppHandle app) {
    std::lock_guard s(lage().sperre);
    lage().app = app;
    return lage().urteil;
}

std::string port_belegt_seite(uint16_t port) {
    // The doubled braces are for fmt, which turns them into the single ones of the CSS; {0} places
    // the same port twice.
    return fmt::format(
        "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>ZUQ-Tool - Port belegt</title>"
        "<style>body{{font-family:sans-serif;max-width:40em;margin:3em auto;padding:0 1em;line-height:1.5}}"
        "</style></head><body><h1>Port {0} ist belegt</h1><p>Der eingebaute Server konnte nicht starten: Der "
        "Port {0} wird von einem anderen Programm benutzt. Dieses Fenster zeigt dessen Seiten deshalb nicht "
        "an.</p><p>Bitte andere Programme, die diesen Port belegen, beenden oder den Rechner neu starten, und "
        "ZUQ-Tool dann erneut starten.</p></body></html>",
        port);
}

std::string ordner_belegt_seite(const std::string &satz) {
    std::string seite = "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>ZUQ-Tool - Datenordner "
                        "belegt</title><style>body{font-family:sans-serif;max-width:40em;margin:3em auto;padding:0 1em;"
                        "line-height:1.5;overflow-wrap:anywhere}</style></head><body><h1>ZUQ-Tool läuft schon</h1><p>";
    text::html_anhaengen(seite, satz);
    seite += "</p><p>Dieses Fenster kann geschlossen werden.</p></body></html>";
    return seite;
}

} // namespace zuq::app
