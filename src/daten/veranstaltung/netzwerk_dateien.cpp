/*
 * Connects the rules of netzwerk.cpp with the data folder: the readers pass the parsed file, or
 * nothing, to the matching _aus_json function, and the writers create the folder and then replace
 * the file in one step. No state is kept between calls, so each call sees what is on disk at that
 * moment.
 */
#include "daten/veranstaltung/netzwerk.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/schluessel.hpp"

#include <span>
#include <system_error>

namespace zuq::daten {

namespace {

Ergebnis<void> ordner_anlegen(const std::filesystem::path &ordner) {
    std::error_code fehler;
    std::filesystem::create_directories(ordner, fehler);
    // The error code decides, not the return value, which is also false when the folder already
    // exists.
    if (fehler)
        return std::unexpected(DatenFehler::datei(fehler));
    return {};
}

} // namespace

bool netzwerkzugriff_lesen(const std::filesystem::path &datenordner) {
    return netzwerkzugriff_aus_json(json_datei_lesen(datenordner / NETZWERK_ZUGRIFF_DATEI));
}

std::optional<PinDatei> pin_datei_lesen(const std::filesystem::path &datenordner) {
    return pin_datei_aus_json(json_datei_lesen(datenordner / NETZWERK_PIN_DATEI));
}

std::optional<std::string> pin_kennung(const std::filesystem::path &datenordner) {
    auto datei = pin_datei_lesen(datenordner);
    if (!datei)
        return std::nullopt;
    return std::move(datei->salt_text);
}

Ergebnis<void> pin_datei_schreiben(const std::filesystem::path &datenordner, std::string_view pin) {
    std::vector<unsigned char> salt(PIN_SALT_LAENGE);
    if (auto zufall = zufallsbytes(std::span<std::uint8_t>(salt.data(), salt.size())); !zufall)
        return std::unexpected(DatenFehler::datei(zufall.error().text));
    // Salt and text are complete before the disk is touched, so a failing random source leaves an
    // earlier PIN file as it was.
    const std::string text = pin_datei_text(salt, pin);
    if (auto angelegt = ordner_anlegen(datenordner); !angelegt)
        return angelegt;
    return atomar_schreiben(datenordner / NETZWERK_PIN_DATEI, text);
}

Ergebnis<void> pin_datei_entfernen(const std::filesystem::path &datenordner) {
    const auto pfad = datenordner / NETZWERK_PIN_DATEI;
    std::error_code fehler;
    std::filesystem::remove(pfad, fehler);
    // What counts is that nothing is left: a folder of that name or a refused deletion keeps the PIN in force.
    std::error_code pruefung;
    // Does not follow links, so a link left behind counts as still there even when its target is
    // gone.
    auto status = std::filesystem::symlink_status(pfad, pruefung);
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    // Something is left although the removal reported no error; an error code is still needed,
    // from the check if it has one.
    if (!fehler)
        fehler = pruefung ? pruefung : std::make_error_code(std::errc::directory_not_empty);
    return std::unexpected(DatenFehler::datei(fehler));
}

Ergebnis<void> netzwerkzugriff_schreiben(const std::filesystem::path &datenordner, bool erlaubt) {
    if (auto angelegt = ordner_anlegen(datenordner); !angelegt)
        return angelegt;
    return atomar_schreiben(datenordner / NETZWERK_ZUGRIFF_DATEI, netzwerkzugriff_text(erlaubt));
}

} // namespace zuq::daten
