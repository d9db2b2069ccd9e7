// quellen: src/server/rahmen/url.cpp src/server/rahmen/router.cpp src/server/rahmen/anfrage.cpp
// quellen: src/server/rahmen/antworten.cpp src/server/rahmen/multipart.cpp src/server/rahmen/sitzung.cpp
// quellen: src/kern/programmfehler.cpp
// bibliotheken: zuq_vorlagen fmt::fmt ICU::uc ICU::i18n nlohmann_json::nlohmann_json Boost::headers
// Request targets from the wire: splitting, percent and form decoding, the Host port and routing.
// Decoded texts must be UTF-8 where the contract says so, and routing must never fail.
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"
#include "server/rahmen/url.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

zuq::server::Antwort echo(zuq::server::Zustand &, zuq::server::Anfrage &a) {
    for (auto &[n, w] : a.parameter)
        if (!zuq::text::ist_utf8(w))
            std::abort();
    return zuq::server::leere_antwort(200);
}

const zuq::server::Router &router() {
    static const zuq::server::Router r = [] {
        zuq::server::Router r;
        r.hinzufuegen("GET", "/", "a.start", echo);
        r.hinzufuegen("GET", "/erfassung/{nummer}", "a.riege", echo);
        r.hinzufuegen("POST", "/erfassung/{nummer}/autosave", "a.autosave", echo);
        r.hinzufuegen("GET", "/schueler/{schueler_id}/teilnahme/{teilnahme_id}/entfernen", "a.t", echo);
        r.hinzufuegen("GET", "/static/{*filename}", "static", echo);
        return r;
    }();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    std::string text(reinterpret_cast<const char *>(daten), groesse);
    auto z = zuq::server::ziel_zerlegen(text);
    if (z.pfad.empty())
        std::abort();
    auto roh = zuq::server::prozent_dekodieren(text);
    if (roh.size() > text.size())
        std::abort();
    if (!zuq::text::ist_utf8(zuq::text::utf8_verlustbehaftet(roh)))
        std::abort();
    for (auto &[n, w] : zuq::server::formular_zerlegen(text))
        if (!zuq::text::ist_utf8(n) || !zuq::text::ist_utf8(w))
            std::abort();
    auto port = zuq::server::port_aus_host(text);
    if (port.empty())
        std::abort();

    zuq::server::Zustand zustand;
    for (const char *methode : {"GET", "HEAD", "POST"}) {
        auto a = zuq::server::anfrage_aufbauen(methode, text, {{"host", text}}, std::nullopt);
        auto antwort = router().bearbeiten(zustand, a);
        if (antwort.status != 200 && antwort.status != 404 && antwort.status != 405 && antwort.status != 400)
            std::abort();
    }
    return 0;
}
