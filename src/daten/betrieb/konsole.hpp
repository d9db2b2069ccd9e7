#pragma once
// Lines for standard error from threads that must never wait for it (request handlers, the backup thread).
//
// A terminal that is not read, or a pipe whose reader stopped, blocks every write to standard error; a request
// thread that wrote there directly would stop with it, and with enough such threads the server answers nobody.
// So such threads only hand their line to a bounded queue, and one writer thread of its own writes it out.
//
// Invariants:
//  1. `konsolenzeile` never blocks on the file descriptor: it takes a short lock, appends or drops, and returns.
//  2. The queue holds at most KONSOLE_HOECHSTENS_ZEILEN lines and KONSOLE_HOECHSTENS_BYTES bytes; a line beyond
//     that is dropped and counted. Before the next lines that get through, the writer reports the count as
//     "(<n> Zeilen für die Fehlerausgabe verworfen)".
//  3. Lines leave in the order they were queued, each whole (the writer repeats short writes).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zuq::daten {

inline constexpr std::size_t KONSOLE_HOECHSTENS_ZEILEN = 1024;
inline constexpr std::size_t KONSOLE_HOECHSTENS_BYTES = 256 * 1024;

// Queues `zeile` (a line feed is added when it lacks one) for standard error. The writer thread starts with the
// first line; when the system refuses it, the line is dropped and counted.
void konsolenzeile(std::string zeile);

// Waits up to `frist` until the queue is written out; false when lines are still waiting (standard error does
// not take them). For the end of the process and for tests.
bool konsole_leeren(std::chrono::milliseconds frist);

} // namespace zuq::daten
