/*
 * Runs the blocking server function and, when it ends with an error, finds out who holds the port.
 * The same question is asked at two moments: after a failed start, and by
 * laufender_instanz_weichen before a start. In both, "address in use" alone proves nothing about
 * the holder; only the answer of laufende_instanz_pruefen separates this program from a foreign
 * one. The two helpers keep the output of both routes the same.
 */
#include "app/serverthread.hpp"

#include "app/lokal.hpp"
#include "app/serverlage.hpp"
#include "daten/betrieb/fehlerbericht.hpp"

#include <cstdio>
#include <fmt/core.h>

namespace zuq::app {
namespace {

void startfehler_zeile(std::error_code fehler) {
    std::fputs(fmt::format("Server konnte nicht starten: {}\n", fehler.message()).c_str(), stderr);
}

void laufende_instanz_melden() {
    std::fputs("ZUQ-Tool laeuft bereits, das Fenster nutzt den laufenden Server.\n", stderr);
    serverurteil_melden(Serverurteil::LaufendeInstanz);
}

} // namespace

void serverthread_ausfuehren(const std::function<std::error_code()> &starten, uint16_t port,
                             const std::filesystem::path &datenordner) {
    std::error_code fehler;
    try {
        fehler = starten();
    } catch (const std::system_error &e) {
        // The runtime could not be created (threads, sockets): a start failure like any other.
        fehler = e.code();
    }
    // A server that ended without an error reports nothing, so the verdict stays as it was.
    if (!fehler)
        return;
    serverstart_auswerten(fehler, port, datenordner);
}

void serverstart_auswerten(std::error_code fehler, uint16_t port, const std::filesystem::path &datenordner) {
    // Reported before the probe, which can take seconds: from here on serverurteil_abwarten really
    // waits for the final verdict instead of returning at once.
    serverurteil_melden(Serverurteil::Fehlgeschlagen);
    startfehler_zeile(fehler);
    bool belegt = fehler == std::errc::address_in_use;
    // The probe runs only for an occupied port. Another error, such as a refused permission, goes
    // straight to the report and ends as AndererFehler.
    if (belegt && laufende_instanz_pruefen(port)) {
        laufende_instanz_melden();
        return;
    }
    auto meldung =
        belegt ? fmt::format("Der eingebaute Server konnte nicht starten: Der Port {} wird von einem anderen Programm "
                             "benutzt ({}). Bitte andere Programme, die diesen Port belegen, beenden oder den "
                             "Rechner neu starten.",
                             port, fehler.message())
               : "Der eingebaute Server konnte nicht starten: " + fehler.message();
    daten::BerichtKontext kontext;
    kontext.kontext.emplace_back("Port", std::to_string(port));
    daten::fehlerbericht_anhaengen(datenordner,
                                   daten::bericht_erstellen(daten::bericht_kennung(), daten::Berichtsart::Programmstart,
                                                            kontext, meldung, datenordner));
    // Comes last, so a window thread woken by the final verdict finds the attempt to write the
    // report already finished.
    serverurteil_melden(belegt ? Serverurteil::FremdesProgramm : Serverurteil::AndererFehler);
}

bool laufender_instanz_weichen(uint16_t port, std::chrono::milliseconds frist) {
    // A wait of zero skips the polling. Whether the wait succeeded is not looked at, because the
    // bind test below decides.
    if (frist.count() > 0)
        auf_server_warten(port, frist, std::chrono::milliseconds(50));
    auto fehler = bindefehler(port);
    if (fehler != std::errc::address_in_use || !laufende_instanz_pruefen(port))
        return false;
    // The lines a start that went on would write once its server failed on the port.
    startfehler_zeile(fehler);
    laufende_instanz_melden();
    return true;
}

} // namespace zuq::app
