#pragma once
// The server's shared state: one per process, built by main and handed by reference to every
// layer and handler for the life of the server. Members that change carry their own mutex.
//
// Kept minimal on purpose: the data context, the session store, the log and the other members are
// added by the modules that own them.

namespace zuq::server {

struct Zustand {};

} // namespace zuq::server
