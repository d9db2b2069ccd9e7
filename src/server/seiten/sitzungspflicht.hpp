#pragma once
// For the page families whose handlers flash or render messages: a request that reached such a handler
// without the session layer is a fault of the stack, answered like any internal error.

#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/router.hpp"

namespace zuq::server::seiten {

inline Handler nur_mit_sitzung(Antwort (*handler)(Zustand &, Anfrage &)) {
    return [handler](Zustand &zustand, Anfrage &anfrage) {
        if (!anfrage.sitzung)
            return fehler_antwort("Anfrage ohne Sitzung");
        return handler(zustand, anfrage);
    };
}

} // namespace zuq::server::seiten
