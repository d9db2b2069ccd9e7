#include "server/seiten/urkunden/urkunden_druck.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "daten/auswertung/urkundendateien.hpp"
#include "daten/speicher/texte_lesen.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>

namespace zuq::server::seiten {

namespace {
std::atomic<Druckdatenbeobachter> druckdatenbeobachter{nullptr};
} // namespace

void druckdatenbeobachter_setzen_fuer_tests(Druckdatenbeobachter beobachter) {
    druckdatenbeobachter.store(beobachter);
}

UrkundenDruckdaten druckdaten_vorbereiten(const daten::Datenkontext &kontext,
                                          const daten::Veranstaltungsangaben &veranstaltung,
                                          std::optional<std::string_view> veranstalter) {
    if (auto beobachter = druckdatenbeobachter.load(std::memory_order_relaxed))
        beobachter();
    // Layout and images of the event whose pupils are printed, never of whichever event is active by now.
    const auto &pfade = veranstaltung.pfade;
    const auto &einstellungen = veranstaltung.einstellungen;
    UrkundenDruckdaten druck;
    druck.layout = daten::lade_urkunden_layout(pfade.urkunden_layout_json);
    druck.schulstempel = daten::bild_lesen(pfade, daten::Bildfeld::schulstempel);
    druck.unterschrift = daten::bild_lesen(pfade, daten::Bildfeld::unterschrift);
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
