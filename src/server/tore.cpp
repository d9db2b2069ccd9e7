#include "server/tore.hpp"

namespace zuq::server {

// Pass-through until the gates are built; their places in the stack are fixed
// already.
Antwort datenbank_problem_seite(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    return innen(zustand, anfrage);
}

Antwort zugriff_sperre(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    return innen(zustand, anfrage);
}

Antwort netzwerk_pin_pruefen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    return innen(zustand, anfrage);
}

} // namespace zuq::server
