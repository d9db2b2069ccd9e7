#pragma once
// The spine of the desktop program: start-up in a fixed order, then the window shell's event loop.

namespace zuq::app {

// The whole program; the result is the process's exit code (1 after a fatal start-up failure, 0 when the
// event loop or the window-less serving ends).
int hauptfunktion(int argc, char **argv);

// Blocks SIGINT and SIGTERM for the calling thread and every thread it starts afterwards, and gives both a handler
// that hands them to the program's signal thread. Called before the program's static initialisers; a thread that
// a library started even earlier still has them unblocked, and without the handler the default action would kill
// the process when the kernel chose that thread.
void beendesignale_sperren();

} // namespace zuq::app
