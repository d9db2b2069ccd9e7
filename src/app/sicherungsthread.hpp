#pragma once
// The thread "automatische-sicherung": one backup of the active event at once and then one every interval.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace zuq::app {

using Sicherungsfehler = std::function<void(const daten::DatenFehler &)>;

// The thread's body: a backup of the active event (without reason, without the raw fallback) at once,
// then the next one `intervall` after the previous one ended, waiting in slices of 200 ms (or of the whole
// interval when it is shorter) and looking at `stopp` before each slice (main never sets it). Each failure
// goes to `fehler` while the loop goes on.
void sicherungsthread_hauptteil(daten::Datenkontext kontext, std::chrono::nanoseconds intervall,
                                Sicherungsfehler fehler, std::shared_ptr<std::atomic<bool>> stopp);

// Starts the named, never joined thread with a copy of `kontext`, the error callback
// `sicherungsfehler_protokollieren` and a stop flag that stays false. When the system refuses the thread, the
// refusal goes to the error callback as a file error and start-up goes on without automatic backups.
void sicherungsthread_starten(const daten::Datenkontext &kontext, std::chrono::seconds intervall);

} // namespace zuq::app
