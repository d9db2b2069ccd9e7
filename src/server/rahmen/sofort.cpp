#include "server/rahmen/sofort.hpp"

#include "server/rahmen/sicherheit.hpp"

namespace zuq::server {

bool sofort_beantwortbar(const Router &router, const Zustand &zustand, const Anfrage &anfrage) {
    if (anfrage.methode != "GET" && anfrage.methode != "HEAD")
        return false;
    if (auto host = anfrage.kopf("host"); host && !host_erlaubt(kopf_als_text(*host)))
        return false;
    const bool statisch = anfrage.pfad.starts_with("/static/");
    if (zustand.datenbank_problem && !statisch)
        return !anfrage.ist_hauptrechner; // the short notice for another device is a fixed page
    if (!anfrage.ist_hauptrechner) {
        if (!zustand.netzwerkzugriff_erlaubt.load())
            return true; // the fixed refusal page, whatever the route
        if (!statisch && anfrage.pfad != "/netzwerk-pin")
            return false;
    }
    return router.blockiert_nie(anfrage);
}

} // namespace zuq::server
