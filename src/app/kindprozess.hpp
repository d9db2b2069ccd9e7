#pragma once
// Child processes without a shell: the program is found through PATH and every argument reaches it unchanged,
// so no character of a path or prompt can become a command.

#include <expected>
#include <string>
#include <vector>

namespace zuq::app {

struct KindErgebnis {
    std::string ausgabe; // everything the child wrote to standard output
    int status = -1;     // exit status, or -1 when a signal ended the child
};

// Starts `argumente[0]` (looked up in PATH) with standard input empty, standard error discarded and standard
// output captured, waits for it to end and returns what it wrote. The error text is the system's message when
// the program cannot be started at all.
std::expected<KindErgebnis, std::string> programm_ausfuehren(const std::vector<std::string> &argumente);

// Starts `argumente[0]` (looked up in PATH) detached from this process: not waited for, standard streams
// inherited. The error text is the system's message when the program cannot be started.
std::expected<void, std::string> programm_starten(const std::vector<std::string> &argumente);

// Opens a file or folder with the desktop's default application (xdg-open).
std::expected<void, std::string> mit_standardprogramm_oeffnen(const std::string &pfad);

// Opens a folder in the file manager (xdg-open) detached, with standard input, output and error connected
// to nothing, so that nothing the file manager prints reaches the program's own streams.
std::expected<void, std::string> ordner_im_dateimanager_oeffnen(const std::string &pfad);

} // namespace zuq::app
