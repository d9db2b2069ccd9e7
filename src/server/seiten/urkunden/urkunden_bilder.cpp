#include "server/seiten/urkunden/urkunden_bilder.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "kern/modell.hpp"
#include "server/rahmen/datenfehler.hpp"

#include <fmt/format.h>

namespace zuq::server::seiten {

std::optional<Bildfeld> bildfeld_aus_schluessel(std::string_view schluessel) {
    if (schluessel == "schulstempel")
        return Bildfeld::schulstempel;
    if (schluessel == "unterschrift")
        return Bildfeld::unterschrift;
    return std::nullopt;
}

std::string_view als_text(Bildfeld feld) {
    return feld == Bildfeld::schulstempel ? "schulstempel" : "unterschrift";
}

std::expected<std::filesystem::path, std::string> bild_pfad(const daten::Datenkontext &kontext, Bildfeld feld) {
    auto pfade = daten::aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return std::unexpected(datenfehler_text(pfade.error()));
    return feld == Bildfeld::schulstempel ? pfade->schulstempel_png : pfade->unterschrift_png;
}

std::expected<std::optional<std::string>, std::string> bild_lesen(const daten::Datenkontext &kontext, Bildfeld feld) {
    auto pfad = bild_pfad(kontext, feld);
    if (!pfad)
        return std::unexpected(std::move(pfad.error()));
    auto bytes = daten::lies_datei(*pfad);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

std::expected<std::filesystem::path, std::string> vorlage_pfad(const daten::Datenkontext &kontext,
                                                               kern::Urkundentyp typ) {
    auto pfade = daten::aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return std::unexpected(datenfehler_text(pfade.error()));
    return pfade->ordner / fmt::format("urkunden_vorlage_{}.jpg", kern::als_text(typ));
}

} // namespace zuq::server::seiten
