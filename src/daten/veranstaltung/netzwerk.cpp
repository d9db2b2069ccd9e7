/*
 * Interprets the parsed network switch and PIN documents, builds the text of both files, checks an
 * entered PIN and looks up the computer's IPv4 address. File contents are read and written by the
 * callers, so a missing or broken document arrives here as an empty optional. The PIN path runs
 * from pin_datei_aus_json, which decodes the salt, to pin_stimmt, which hashes the entry with it.
 * The address lookup asks the routing table first and walks the interfaces only when that gives
 * nothing.
 */
#include "daten/veranstaltung/netzwerk.hpp"

#include "daten/speicher/schluessel.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace zuq::daten {

namespace {

std::optional<std::string> als_text(const in_addr &adresse) {
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &adresse, text, sizeof text))
        return std::nullopt;
    return std::string(text);
}

// 127.0.0.0/8 and 0.0.0.0 are no address another device could reach.
bool erreichbar(std::uint32_t adresse) {
    return (adresse >> 24) != 127 && adresse != 0;
}

bool privat(std::uint32_t adresse) {
    return (adresse >> 24) == 10 || (adresse >> 20) == ((172u << 4) | 1u) || (adresse >> 16) == ((192u << 8) | 168u);
}

// The local address the system would send from along its default route.
std::optional<std::string> adresse_der_route() {
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return std::nullopt;
    // Closes the socket on every return below.
    struct Schliessen {
        int fd;
        ~Schliessen() { ::close(fd); }
    } schliessen{sock};

    sockaddr_in lokal{};
    lokal.sin_family = AF_INET;
    lokal.sin_addr.s_addr = htonl(INADDR_ANY);
    lokal.sin_port = 0;
    if (::bind(sock, reinterpret_cast<sockaddr *>(&lokal), sizeof lokal) != 0)
        return std::nullopt;
    timeval frist{0, 500'000};
    if (::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &frist, sizeof frist) != 0)
        return std::nullopt;

    // Any public address that the default route reaches; connecting a UDP socket sends nothing.
    sockaddr_in ziel{};
    ziel.sin_family = AF_INET;
    ziel.sin_port = htons(80);
    if (::inet_pton(AF_INET, "8.8.8.8", &ziel.sin_addr) != 1)
        return std::nullopt;
    // Fails when there is no route to the target; the empty result then sends
    // netzwerk_ip_ermitteln on to the interfaces.
    if (::connect(sock, reinterpret_cast<sockaddr *>(&ziel), sizeof ziel) != 0)
        return std::nullopt;

    sockaddr_in gefunden{};
    socklen_t laenge = sizeof gefunden;
    if (::getsockname(sock, reinterpret_cast<sockaddr *>(&gefunden), &laenge) != 0)
        return std::nullopt;
    if (gefunden.sin_family != AF_INET || !erreichbar(ntohl(gefunden.sin_addr.s_addr)))
        return std::nullopt;
    return als_text(gefunden.sin_addr);
}

// Without a default route (a hotspot the computer opens itself, a WLAN without an uplink) the devices still
// reach the computer on the address of the interface they share with it.
std::optional<std::string> adresse_einer_schnittstelle() {
    ifaddrs *liste = nullptr;
    if (::getifaddrs(&liste) != 0)
        return std::nullopt;
    // Frees the list on every return; the entries point into it, so addresses are copied out
    // before they are used.
    struct Freigeben {
        ifaddrs *liste;
        ~Freigeben() { ::freeifaddrs(liste); }
    } freigeben{liste};

    std::optional<in_addr> erste_andere;
    for (const ifaddrs *s = liste; s; s = s->ifa_next) {
        // An interface may carry no address at all, so the null test has to come before the family
        // is read.
        if (!s->ifa_addr || s->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(s->ifa_flags & IFF_UP) || (s->ifa_flags & IFF_LOOPBACK))
            continue;
        in_addr adresse{};
        std::memcpy(&adresse, &reinterpret_cast<const sockaddr_in *>(s->ifa_addr)->sin_addr, sizeof adresse);
        const std::uint32_t wert = ntohl(adresse.s_addr);
        if (!erreichbar(wert))
            continue;
        if (privat(wert))
            return als_text(adresse);
        if (!erste_andere)
            erste_andere = adresse;
    }
    if (erste_andere)
        return als_text(*erste_andere);
    return std::nullopt;
}

} // namespace

bool netzwerkzugriff_aus_json(const std::optional<nlohmann::ordered_json> &dokument) {
    // Off unless the file says on: see the header.
    if (!dokument || !dokument->is_object())
        return false;
    auto it = dokument->find("erlaubt");
    if (it == dokument->end())
        return false;
    const auto &wert = *it;
    if (wert.is_null())
        return false;
    if (wert.is_boolean())
        return wert.get<bool>();
    if (wert.is_number_unsigned())
        return wert.get<std::uint64_t>() != 0;
    // Also true for unsigned numbers, but those have returned above, so negative ones arrive here.
    if (wert.is_number_integer())
        return wert.get<std::int64_t>() != 0;
    if (wert.is_number_float())
        return wert.get<double>() != 0.0;
    // Only the length counts: the texts "false" and "0" both switch access on.
    if (wert.is_string())
        return !wert.get_ref<const std::string &>().empty();
    return !wert.empty(); // array or object
}

// Tests existence only, so a file whose content pin_datei_aus_json refuses still counts as present
// here.
bool pin_datei_vorhanden(const std::filesystem::path &datenordner) {
    std::error_code fehler;
    auto status = std::filesystem::status(datenordner / NETZWERK_PIN_DATEI, fehler);
    return !fehler && std::filesystem::exists(status);
}

std::optional<PinDatei> pin_datei_aus_json(const std::optional<nlohmann::ordered_json> &dokument) {
    if (!dokument || !dokument->is_object())
        return std::nullopt;
    auto salt = dokument->find("salt");
    auto hash = dokument->find("hash");
    if (salt == dokument->end() || !salt->is_string() || hash == dokument->end() || !hash->is_string())
        return std::nullopt;
    const auto &text = salt->get_ref<const std::string &>();
    // The loop below takes two digits at a time, so an odd length would leave the last one without
    // a partner.
    if (text.size() % 2 != 0)
        return std::nullopt;
    PinDatei datei;
    datei.salt.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto byte = lies_hex_paar(text, i);
        if (!byte)
            return std::nullopt; // one bad pair spoils the whole salt
        datei.salt.push_back(*byte);
    }
    // Kept as written, not re-encoded: "0aFF" gives the bytes 10 and 255, but the text keeps its
    // mixed case.
    datei.salt_text = text;
    datei.hash = hash->get<std::string>();
    return datei;
}

// Hex digits need no JSON escaping, so plain formatting is enough. A 16-byte salt gives 10 + 32 +
// 12 + 64 + 2 = 120 bytes.
std::string pin_datei_text(const std::vector<unsigned char> &salt, std::string_view pin) {
    return fmt::format("{{\"salt\": \"{}\", \"hash\": \"{}\"}}", hex_kodieren(salt), pin_hash(pin, salt));
}

bool pin_stimmt(const PinDatei &datei, std::string_view pin) {
    const std::string berechnet = pin_hash(pin, datei.salt);
    // Must come before the loop, which indexes both texts by the length of the computed one.
    if (datei.hash.size() != berechnet.size())
        return false; // the length is no secret: every hash we write has 64 digits
    unsigned char unterschied = 0;
    // Collects differing bits with OR instead of stopping at the first; the result stays 0 only
    // when all characters agree.
    for (std::size_t i = 0; i < berechnet.size(); ++i)
        unterschied |= static_cast<unsigned char>(datei.hash[i] ^ berechnet[i]);
    return unterschied == 0;
}

std::string netzwerkzugriff_text(bool erlaubt) {
    return erlaubt ? "{\"erlaubt\": true}" : "{\"erlaubt\": false}";
}

std::optional<std::string> netzwerk_ip_ermitteln() {
    if (auto adresse = adresse_der_route())
        return adresse;
    return adresse_einer_schnittstelle();
}

} // namespace zuq::daten
