#pragma once
// The server's shared state: one per process, built by main and handed by reference to every
// layer and handler for the life of the server. Members that change carry their own mutex.
//
// Kept minimal on purpose: the data context and the other members are added by the modules that own them.

#include "daten/protokoll.hpp"
#include "server/sitzung.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zuq::server {

struct Zustand {
    // Where the log and the crash reports live.
    std::filesystem::path datenordner;
    // The application log of the process; an object without a path writes nothing.
    daten::Anwendungsprotokoll protokoll;
    // A monotonic reading taken when the state was built (the run time of crash reports).
    std::chrono::steady_clock::time_point startzeit = std::chrono::steady_clock::now();
    // The one session store; the session layer holds a further reference.
    SitzungsSpeicherHandle sitzungen = std::make_shared<SitzungsSpeicher>();
    // The pending start-up message, delivered once to the main computer (startmeldung_zustellen).
    std::mutex startmeldung_sperre;
    std::optional<std::string> startmeldung; // guarded by startmeldung_sperre
};

// Takes the pending start-up message out; the slot is empty afterwards.
inline std::optional<std::string> startmeldung_nehmen(Zustand &zustand) {
    std::lock_guard sperre(zustand.startmeldung_sperre);
    return std::exchange(zustand.startmeldung, std::nullopt);
}

} // namespace zuq::server
