#include "server/seiten/urkunden/urkunden_druck.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "daten/speicher/texte_lesen.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/seiten/urkunden/urkunden_bilder.hpp"

#include <fmt/format.h>

#include <chrono>

namespace zuq::server::seiten {

std::expected<UrkundenDruckdaten, std::string>
druckdaten_vorbereiten(const daten::Datenkontext &kontext, const daten::Veranstaltungseinstellungen &einstellungen,
                       std::optional<std::string_view> veranstalter) {
    auto pfade = daten::aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return std::unexpected(datenfehler_text(pfade.error()));
    UrkundenDruckdaten druck;
    druck.layout = daten::lade_urkunden_layout(pfade->urkunden_layout_json);
    auto stempel = bild_lesen(kontext, Bildfeld::schulstempel);
    if (!stempel)
        return std::unexpected(std::move(stempel.error()));
    auto unterschrift = bild_lesen(kontext, Bildfeld::unterschrift);
    if (!unterschrift)
        return std::unexpected(std::move(unterschrift.error()));
    druck.schulstempel = std::move(*stempel);
    druck.unterschrift = std::move(*unterschrift);
    druck.veranstalter = std::string(veranstalter.value_or(STANDARD_VERANSTALTER));
    druck.datum = veranstaltungsdatum_text(kontext, einstellungen);
    druck.jahr = jahr_kurz_ermitteln(einstellungen);
    return druck;
}

std::string jahr_kurz_ermitteln(const daten::Veranstaltungseinstellungen &einstellungen) {
    auto text = fmt::format("{}", einstellungen.wettkampfjahr);
    return text.size() <= 2 ? text : text.substr(text.size() - 2);
}

std::string veranstaltungsdatum_text(const daten::Datenkontext &kontext,
                                     const daten::Veranstaltungseinstellungen &einstellungen) {
    auto datum = daten::lies_datum(einstellungen.datum);
    if (!datum)
        datum = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(kontext.jetzt()));
    return fmt::format("{:02}.{:02}.{:04}", static_cast<unsigned>(datum->day()), static_cast<unsigned>(datum->month()),
                       static_cast<int>(datum->year()));
}

} // namespace zuq::server::seiten
