#pragma once
// The spine of the desktop program: start-up in a fixed order, then the window shell's event loop.

namespace zuq::app {

// The whole program; the result is the process's exit code (1 after a fatal start-up failure, 0 when the
// event loop or the window-less serving ends).
int hauptfunktion(int argc, char **argv);

// Blocks SIGINT and SIGTERM for the calling thread and every thread it starts afterwards. Called before the
// program's static initialisers, when no thread exists yet: a thread that still had them unblocked would let the
// default action kill the process.
void beendesignale_sperren();

} // namespace zuq::app
