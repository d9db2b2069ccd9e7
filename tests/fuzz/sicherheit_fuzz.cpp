// quellen: src/server/rahmen/sicherheit.cpp src/server/rahmen/sitzung.cpp src/text/*.cpp
// bibliotheken: ICU::uc
// Host and Origin decisions and the session cookie reader on arbitrary header bytes.
#include "server/rahmen/sicherheit.hpp"
#include "server/rahmen/sitzung.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    using namespace zuq::server;
    std::string_view eingabe(reinterpret_cast<const char *>(daten), groesse);
    // First byte 0x01 separates the Origin value from the Host value.
    auto trenner = eingabe.find('\x01');
    std::string_view wert = eingabe.substr(0, trenner);
    std::string_view host = trenner == std::string_view::npos ? eingabe : eingabe.substr(trenner + 1);

    if (host_erlaubt(host)) {
        // Only digits, hex letters, dots, colons, brackets and the letters of "localhost" can pass.
        for (char c : host)
            if (std::string_view("0123456789abcdefABCDEF.:[]lLoOcChHsStT").find(c) == std::string_view::npos)
                std::abort();
    }
    if (host_erlaubt(kopf_als_text(host)) && kopf_als_text(host) != host)
        std::abort();
    if (herkunft_vergleichen(wert, host) && host.empty())
        std::abort();
    (void)herkunft_erlaubt(host, std::string(wert), std::string(host));
    (void)host_abgelehnt_zeile("POST", "/", kopf_als_text(host));

    if (auto cookie = sitzungs_cookie_lesen(eingabe)) {
        if (eingabe.find(*cookie) == std::string_view::npos)
            std::abort();
        (void)sitzungs_id_form_gueltig(*cookie);
    }
    return 0;
}
