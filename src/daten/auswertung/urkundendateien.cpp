/*
 * Maps an image field or a certificate kind to its file among the event's paths, and reads, tests,
 * stores or deletes what lies there. The functions for images and scans build the path with
 * bild_pfad or vorlage_pfad and hand it to a local helper or to the checking store functions of
 * bilder.hpp, so each path is decided in one place. Nothing is kept between calls: each one goes
 * to the disk again.
 */
#include "daten/auswertung/urkundendateien.hpp"

#include "daten/auswertung/bilder.hpp"
#include "daten/speicher/dateien.hpp"
#include "kern/modell.hpp"

#include <fmt/format.h>

#include <system_error>

namespace zuq::daten {

namespace {

namespace fs = std::filesystem;

// Whatever keeps dateiinhalt_lesen from giving the bytes ends as nullopt, so a caller cannot tell
// the causes apart.
std::optional<std::string> urkundendatei_lesen(const fs::path &pfad) {
    auto bytes = dateiinhalt_lesen(pfad);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

bool urkundendatei_vorhanden(const fs::path &pfad) {
    // The overload with an error code returns false instead of throwing when the status cannot be
    // determined, so the code itself needs no look.
    std::error_code fehler;
    return fs::is_regular_file(pfad, fehler);
}

void urkundendatei_entfernen(const fs::path &pfad) {
    // Without the error code fs::remove would throw, for example on a denied deletion.
    std::error_code ignoriert;
    fs::remove(pfad, ignoriert);
}

} // namespace

std::optional<Bildfeld> bildfeld_aus_schluessel(std::string_view schluessel) {
    if (schluessel == "schulstempel")
        return Bildfeld::schulstempel;
    if (schluessel == "unterschrift")
        return Bildfeld::unterschrift;
    return std::nullopt;
}

// Must give the texts that bildfeld_aus_schluessel accepts. Here and in bild_pfad every value but
// schulstempel counts as the signature, so a further field needs its own branch in both.
std::string_view als_text(Bildfeld feld) {
    return feld == Bildfeld::schulstempel ? "schulstempel" : "unterschrift";
}

fs::path bild_pfad(const VeranstaltungsPfade &pfade, Bildfeld feld) {
    return feld == Bildfeld::schulstempel ? pfade.schulstempel_png : pfade.unterschrift_png;
}

fs::path vorlage_pfad(const VeranstaltungsPfade &pfade, kern::Urkundentyp typ) {
    // The kind's text is part of the file name: with another text, scans already stored would no
    // longer be found.
    return pfade.ordner / fmt::format("urkunden_vorlage_{}.jpg", kern::als_text(typ));
}

std::optional<std::string> bild_lesen(const VeranstaltungsPfade &pfade, Bildfeld feld) {
    return urkundendatei_lesen(bild_pfad(pfade, feld));
}

std::optional<std::string> vorlage_lesen(const VeranstaltungsPfade &pfade, kern::Urkundentyp typ) {
    return urkundendatei_lesen(vorlage_pfad(pfade, typ));
}

bool bild_vorhanden(const VeranstaltungsPfade &pfade, Bildfeld feld) {
    return urkundendatei_vorhanden(bild_pfad(pfade, feld));
}

bool vorlage_vorhanden(const VeranstaltungsPfade &pfade, kern::Urkundentyp typ) {
    return urkundendatei_vorhanden(vorlage_pfad(pfade, typ));
}

std::expected<void, std::string> bild_speichern(const VeranstaltungsPfade &pfade, Bildfeld feld,
                                                std::string_view inhalt) {
    return bild_pruefen_und_speichern(bild_pfad(pfade, feld), inhalt);
}

std::expected<void, std::string> vorlage_speichern(const VeranstaltungsPfade &pfade, kern::Urkundentyp typ,
                                                   std::string_view inhalt) {
    return vorlage_pruefen_und_speichern(vorlage_pfad(pfade, typ), inhalt);
}

void bild_entfernen(const VeranstaltungsPfade &pfade, Bildfeld feld) {
    urkundendatei_entfernen(bild_pfad(pfade, feld));
}

void vorlage_entfernen(const VeranstaltungsPfade &pfade, kern::Urkundentyp typ) {
    urkundendatei_entfernen(vorlage_pfad(pfade, typ));
}

void urkunden_layout_entfernen(const VeranstaltungsPfade &pfade) {
    urkundendatei_entfernen(pfade.urkunden_layout_json);
}

} // namespace zuq::daten
