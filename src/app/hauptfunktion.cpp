#include "app/hauptfunktion.hpp"

#include "app/kindprozess.hpp"

#include "app/dialoge.hpp"
#include "app/fenster.hpp"
#include "app/gtk_schale.hpp"
#include "app/lokal.hpp"
#include "app/serverlage.hpp"
#include "app/serverthread.hpp"
#include "app/sicherungsthread.hpp"
#include "app/start.hpp"
#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/betrieb/konsole.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/datenordner.hpp"
#include "server/rahmen/http/server.hpp"
#include "server/start/starten.hpp"
#include "server/start/zustand_anlegen.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fmt/core.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace zuq::app {
namespace {

constexpr uint16_t PORT = 8765;
constexpr std::chrono::seconds SICHERUNGSINTERVALL{1800};
// How long the start waits for its own server to answer, and a start whose folder is held for the holder's.
constexpr std::chrono::seconds SERVERFRIST{5};

sigset_t beendesignale() {
    sigset_t menge;
    sigemptyset(&menge);
    sigaddset(&menge, SIGINT);
    sigaddset(&menge, SIGTERM);
    return menge;
}

// Held by the start-up steps that write files (key file, event database, aktiv.json, the start lines), so
// that a SIGINT or SIGTERM in the middle of them waits for their end instead of cutting them off.
std::mutex &startschritte() {
    static auto *sperre = new std::mutex;
    return *sperre;
}

// How long an orderly end waits for the requests in progress (their answers included), and then for database
// connections that something else still holds. Bounded, so that a hanging request never keeps the program from
// ending; what is cut off at the bound was never confirmed.
constexpr std::chrono::seconds LAUFENDE_ANFRAGEN_FRIST{3};
constexpr std::chrono::seconds AUSGELIEHENE_VERBINDUNGEN_FRIST{2};

// Lets the signal thread and the end of the window shell stop the server thread's server.
server::Serverende &serverende() {
    static auto *ende = new server::Serverende;
    return *ende;
}

// The process state of the program's data context, once it exists: its pools are folded at the end. Never
// destroyed (the cell holds a share of it and is never freed), since connections still come back from late
// threads and destructors.
std::atomic<daten::Prozesszustand *> &programmzustand() {
    static auto *zustand = new std::atomic<daten::Prozesszustand *>(nullptr);
    return *zustand;
}

void programmzustand_setzen(const std::shared_ptr<daten::Prozesszustand> &prozess) {
    auto *behalten = new std::shared_ptr<daten::Prozesszustand>(prozess);
    programmzustand().store(behalten->get());
}

// Ends the process without running static destructors: the backup thread is never stopped and may still use
// them. First the server stops taking requests and lets those in progress finish; only then does every pooled
// database connection fold its WAL into its file and close, so that each zuq.db alone holds every confirmed
// save, also when someone copies it without its -wal: no save is confirmed after that fold. The lines queued
// for standard error get a short while to go out. Whoever comes second (a signal while the last window
// closes) waits here for the first one's exit.
[[noreturn]] void prozess_beenden(int code) {
    static auto *einmal = new std::mutex;
    einmal->lock(); // never released
    (void)serverende().beenden(LAUFENDE_ANFRAGEN_FRIST);
    if (auto *prozess = programmzustand().load())
        (void)daten::vorrat_beenden(*prozess, AUSGELIEHENE_VERBINDUNGEN_FRIST);
    daten::konsole_leeren(std::chrono::milliseconds(500));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// A library may start a thread while it loads, before anything of ours runs (WebKit's JavaScript engine does),
// and such a thread has SIGINT and SIGTERM unblocked. Under the default action a signal the kernel hands to it
// would end the process at once, even in the middle of a start-up step; so from the first constructor on both
// signals have a handler that only passes the signal on to the signal thread, or, before that thread exists,
// leaves a mark it finds when it starts. Lock-free atomics only: they are safe in a signal handler.
std::atomic<bool> signal_empfangen{false};
std::atomic<bool> signalfaden_bereit{false};
std::atomic<pthread_t> signalfaden{};
static_assert(std::atomic<pthread_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void an_signalfaden_weiterreichen(int signal) {
    const int fehler = errno;
    signal_empfangen.store(true);
    if (signalfaden_bereit.load())
        pthread_kill(signalfaden.load(), signal);
    errno = fehler;
}

// The one thread that takes SIGINT and SIGTERM (every other thread of ours has them blocked): whenever one
// arrives, also one that came before it started, the process ends with exit code 0 once no writing start-up
// step is running.
void signalwaechter_starten() {
    std::thread([] {
        signalfaden.store(pthread_self());
        signalfaden_bereit.store(true);
        // A signal whose handler found no thread yet left its mark; one after this point reaches sigwait.
        if (!signal_empfangen.load()) {
            auto menge = beendesignale();
            int signal = 0;
            while (sigwait(&menge, &signal) != 0) {
            }
        }
        startschritte().lock(); // never released: nothing else starts from here on
        prozess_beenden(0);
    }).detach();
}

// Without a display the pages are still served until the signal thread ends the process.
[[noreturn]] void ohne_fenster_bedienen(uint16_t port) {
    std::fputs(fmt::format("Kein Bildschirm gefunden: ZUQ-Tool laeuft ohne Fenster, die Seiten sind unter "
                           "http://127.0.0.1:{}/ erreichbar (beenden mit Strg+C).\n",
                           port)
                   .c_str(),
               stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

int fensterschale_ausfuehren(uint16_t port) {
    auto schale = GtkFensterschale::anlegen();
    if (!schale)
        ohne_fenster_bedienen(port);
    // With windows too, SIGINT and SIGTERM stay with the signal thread: they end the process with exit code 0.
    AppHandle app = schale;
    schale->ereignis_hook_setzen(
        [schwach = std::weak_ptr<Fensterschale>(app)](const std::string &label, Fensterereignis e) {
            if (auto stark = schwach.lock())
                fenster_ereignis(stark, label, e);
        });
    auto start_url = fmt::format("http://127.0.0.1:{}/", port);
    // A failed start usually has its verdict within milliseconds; while it is pending the window waits for it,
    // so that it does not show a foreign program's page first.
    if (serverurteil() == Serverurteil::Fehlgeschlagen)
        serverurteil_abwarten(std::chrono::seconds(5));
    std::expected<void, std::string> gebaut;
    if (serverlage_fenster_setzen(app) == Serverurteil::FremdesProgramm) {
        auto e = hauptfenster_einstellungen(app, start_url, port);
        e.html = port_belegt_seite(port);
        gebaut = app->fenster_bauen(std::move(e));
    } else {
        gebaut = hauptfenster_erstellen(app, start_url, port);
    }
    if (!gebaut) {
        std::fputs(fmt::format("Fehler beim Starten der App: {}\n", gebaut.error()).c_str(), stderr);
        startfehler_melden("Das Programmfenster konnte nicht starten: " + gebaut.error());
        return 1;
    }
    schale->ausfuehren();
    return 0;
}

// The fatal path of the steps before the threads.
int startfehler(const std::string &meldung) {
    std::fputs(fmt::format("ZUQ-Tool kann nicht starten: {}\n", meldung).c_str(), stderr);
    startfehler_melden(meldung);
    return 1;
}

// Another program holds the data folder: no fault of ours, so no report; the sentence on standard error and, with a
// display, in a window of its own. Nothing in the folder is touched.
int ordner_belegt_melden(const std::string &satz) {
    std::fputs(fmt::format("ZUQ-Tool kann nicht starten: {}\n", satz).c_str(), stderr);
    std::fflush(stderr);
    auto schale = GtkFensterschale::anlegen();
    if (!schale)
        return 1;
    AppHandle app = schale;
    auto e = hauptfenster_einstellungen(app, "about:blank", PORT);
    e.html = ordner_belegt_seite(satz);
    if (!app->fenster_bauen(std::move(e)))
        return 1;
    schale->ausfuehren();
    return 1;
}

// A program of ours serves on this computer: this start shows its pages (the window loads them from the port) and
// uses nothing of its own, so neither the key nor the log nor a backup of this process touches the data folder.
[[noreturn]] void laufender_instanz_zeigen(const std::filesystem::path &ordner) {
    // A fault of the window still leaves its report.
    daten::panik_haken_installieren(ordner);
    prozess_beenden(fensterschale_ausfuehren(PORT));
}

} // namespace

void beendesignale_sperren() {
    // The handler comes first: once this thread has the signals blocked, the kernel hands them to a thread that
    // has not (a library's), and there the default action would still end the process at once.
    struct sigaction weiter {};
    weiter.sa_handler = an_signalfaden_weiterreichen;
    sigemptyset(&weiter.sa_mask);
    weiter.sa_flags = SA_RESTART;
    sigaction(SIGINT, &weiter, nullptr);
    sigaction(SIGTERM, &weiter, nullptr);
    auto menge = beendesignale();
    pthread_sigmask(SIG_BLOCK, &menge, nullptr);
}

int hauptfunktion(int, char **) {
    // Normally done by main already; here again for callers that come without it.
    beendesignale_sperren();
    signalwaechter_starten();

    auto wahl = daten::datenordner_ermitteln(
        [](const std::string &hinweis) { return ordner_waehlen(hinweis); },
        [](const std::filesystem::path &alt, const std::filesystem::path &neu) { return ja_nein_fragen(alt, neu); });
    if (!wahl)
        return startfehler("Datenordner nicht verfuegbar: " + wahl.error());
    const std::filesystem::path &ordner = wahl->ordner;
    // A second start on this computer (a second double-click, on this folder or another one) gives way to the
    // program that serves here, before it writes anything; only the write test of the folder choice came first.
    if (laufender_instanz_weichen(PORT, std::chrono::seconds(0)))
        laufender_instanz_zeigen(ordner);
    // Held until the process ends (it never returns from here): while this program runs, another one on the
    // same folder that does not serve on this computer (another computer on a shared folder, another network) is
    // refused before it reads or writes anything in it.
    auto sperre = daten::datenordner_sperren(ordner);
    if (!sperre) {
        // The holder may be ours on this computer, still starting (two double-clicks in a row).
        if (sperre.error().belegt && laufender_instanz_weichen(PORT, SERVERFRIST))
            laufender_instanz_zeigen(ordner);
        return sperre.error().belegt ? ordner_belegt_melden(sperre.error().text) : startfehler(sperre.error().text);
    }
    std::unique_lock schritte(startschritte());
    auto schluessel = schluessel_bestimmen(ordner);
    if (!schluessel) {
        schritte.unlock();
        return startfehler(schluessel.error());
    }
    std::fputs(fmt::format("Daten liegen in: {}\n", ordner.string()).c_str(), stdout);
    std::fflush(stdout);
    // One reading of the clock gives the year and the date of the defaults.
    auto kontext = daten::datenkontext_anlegen(ordner, schluessel->schluessel, daten::systemzeit_lokal);
    programmzustand_setzen(kontext.prozess);

    // The one shared state of the process, with the start-up checks; the key record only feeds its key hint.
    server::Schluesselstand schluesselstand;
    schluesselstand.schluessel = schluessel->schluessel;
    schluesselstand.schluesseldatei = schluessel->schluesseldatei;
    schluesselstand.fehlende_schluesseldatei = schluessel->fehlende_schluesseldatei;
    schluesselstand.aus_umgebung = schluessel->aus_umgebungsvariable;
    auto zustand = server::zustand_anlegen(kontext, schluesselstand, std::move(wahl->hinweis));
    schritte.unlock();
    // The server may not start programs itself; the data folder page opens the folder through this.
    zustand->ordner_oeffnen = [](const std::filesystem::path &pfad) {
        return ordner_im_dateimanager_oeffnen(pfad.string());
    };

    // Before the threads start, so that their failures are reported.
    daten::panik_haken_installieren(kontext.datenordner);
    datenordner_global_setzen(kontext.datenordner);
    sicherungsthread_starten(kontext, SICHERUNGSINTERVALL);
    // The server thread holds the shared state from here on; it is never joined. A refused thread throws.
    std::thread([zustand = std::move(zustand), datenordner = kontext.datenordner] {
        serverthread_ausfuehren([&] { return server::server_starten(zustand, PORT, &serverende()); }, PORT,
                                datenordner);
    }).detach();

    auf_server_warten(PORT, SERVERFRIST, std::chrono::milliseconds(50));
    prozess_beenden(fensterschale_ausfuehren(PORT));
}

} // namespace zuq::app
