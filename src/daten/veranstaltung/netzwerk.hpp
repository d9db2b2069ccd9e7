#pragma once
// The network files of the data folder and the computer's LAN address.
//
//  - netzwerk_zugriff.json: whether other devices may use the server. Read at start only. A file that is
//    missing, unreadable or unparsable, a top level that is not an object, or a missing `erlaubt` mean
//    OFF: a fresh installation must not serve pupil data to every device of the school network. A present
//    `erlaubt` counts as on unless it is null, false, the number 0, the empty text, the empty list or the
//    empty object.
//  - netzwerk_pin.json: its existence means a network PIN is set; its salt identifies the PIN in force,
//    so that an admission given under one PIN ends when the PIN is set anew, changed or removed.

#include "daten/speicher/fehler.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

inline constexpr std::string_view NETZWERK_ZUGRIFF_DATEI = "netzwerk_zugriff.json";
inline constexpr std::string_view NETZWERK_PIN_DATEI = "netzwerk_pin.json";

// The reading rule above, on the outcome of reading the file (nothing: missing, unreadable, unparsable).
bool netzwerkzugriff_aus_json(const std::optional<nlohmann::ordered_json> &dokument);

// The switch as the start reads it from the data folder.
bool netzwerkzugriff_lesen(const std::filesystem::path &datenordner);

// True when something whose metadata can be read exists at netzwerk_pin.json of the data folder (a file,
// even a folder of that name); false otherwise and on every error. Links are followed.
bool pin_datei_vorhanden(const std::filesystem::path &datenordner);

// A usable PIN file: the decoded salt, its text as stored, and the stored hash text.
struct PinDatei {
    std::vector<unsigned char> salt;
    std::string salt_text;
    std::string hash;
};

// Any JSON object with a text `salt` of even length, ASCII only and hexadecimal (either case), and a text
// `hash`; other keys are ignored. Nothing for every other document.
std::optional<PinDatei> pin_datei_aus_json(const std::optional<nlohmann::ordered_json> &dokument);

// The PIN file of the data folder, read anew; nothing when it is missing or not usable.
std::optional<PinDatei> pin_datei_lesen(const std::filesystem::path &datenordner);

// What a session stores when the PIN page admits it, and what the PIN gate compares: the salt text of the
// PIN in force (a fresh random salt is written with every new PIN). Nothing while no usable PIN file exists.
std::optional<std::string> pin_kennung(const std::filesystem::path &datenordner);

inline constexpr std::size_t PIN_SALT_LAENGE = 16;

// The 120 bytes of netzwerk_pin.json: {"salt": "<32 hex digits>", "hash": "<64 hex digits>"}, one line
// without a line break.
std::string pin_datei_text(const std::vector<unsigned char> &salt, std::string_view pin);

// True exactly when the entered PIN derives the stored hash. The comparison looks at every byte whatever
// it finds, so its time tells nothing about how much of the hash matched; upper-case hex never matches.
bool pin_stimmt(const PinDatei &datei, std::string_view pin);

// Writes a new PIN with a fresh random salt (creating the data folder first); an earlier PIN file is
// replaced atomically. Fails on the random source or on the file.
Ergebnis<void> pin_datei_schreiben(const std::filesystem::path &datenordner, std::string_view pin);

// Removes the PIN file. Success exactly when nothing is left at its path afterwards (a missing file counts
// as removed); otherwise the system's error, and the PIN stays in force.
Ergebnis<void> pin_datei_entfernen(const std::filesystem::path &datenordner);

// The 17 or 18 bytes of netzwerk_zugriff.json for the switch: {"erlaubt": true} or {"erlaubt": false}.
std::string netzwerkzugriff_text(bool erlaubt);

// Writes the switch (creating the data folder first), atomically.
Ergebnis<void> netzwerkzugriff_schreiben(const std::filesystem::path &datenordner, bool erlaubt);

// The computer's IPv4 address in the local network as dotted decimal, or nothing (only loopback or IPv6).
// First the address of the default route: a UDP socket is connected to a public address, which sends no
// packet and makes no name lookup; it only lets the system choose the route and with it the local address.
// Without such a route, the first IPv4 address of an interface that is up and not loopback, an address of the
// private ranges (10/8, 172.16/12, 192.168/16) before any other.
std::optional<std::string> netzwerk_ip_ermitteln();

} // namespace zuq::daten
