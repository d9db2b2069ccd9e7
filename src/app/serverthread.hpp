#pragma once
// The server thread: runs the server until it ends and tells a port held by a running instance of this
// program from one held by some other program.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace zuq::app {

// Runs `starten` (which blocks while it serves and gives the start error when it ends) and handles a failure
// with `serverstart_auswerten`. Never ends the process.
void serverthread_ausfuehren(const std::function<std::error_code()> &starten, uint16_t port,
                             const std::filesystem::path &datenordner);

// After a failed start: "Server konnte nicht starten: ..." on standard error; a port held by a running
// instance adds "ZUQ-Tool laeuft bereits, das Fenster nutzt den laufenden Server." and writes no report;
// every other case writes a start report with the context ("Port", port) to error.log. Tells the main
// window the verdict.
void serverstart_auswerten(std::error_code fehler, uint16_t port, const std::filesystem::path &datenordner);

// Asked before a start uses its data folder: when a running instance of this program holds the port (waited for up
// to `frist` to answer, for one that is still starting), the two lines of `serverstart_auswerten` for that case go
// to standard error, the main window learns the verdict, and the answer is true: the caller gives way to it. Else
// false, with nothing written.
bool laufender_instanz_weichen(uint16_t port, std::chrono::milliseconds frist);

} // namespace zuq::app
