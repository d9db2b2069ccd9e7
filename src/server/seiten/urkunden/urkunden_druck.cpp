/*
 * Collects in one pass what the certificates of a request share. druckdaten_vorbereiten loads the
 * layout first, because its widths decide whether and at what size stamp and signature are
 * fetched, then adds organiser, date and year with the two text helpers below. bildeingabe turns
 * each fetched picture into the form the PDF takes. The one piece of shared state is the test
 * observer, which hangs on the context's process state.
 */
#include "server/seiten/urkunden/urkunden_druck.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "daten/speicher/texte_lesen.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>

namespace zuq::server::seiten {

namespace {
// A part of the process state, so that a test's observer sees only its own server's prints.
struct Druckbeobachtung {
    // Atomic, since a test may set it while a request on another thread loads it; null means no
    // call.
    std::atomic<Druckdatenbeobachter> beobachter{nullptr};
};
} // namespace

void druckdatenbeobachter_setzen_fuer_tests(const daten::Datenkontext &kontext, Druckdatenbeobachter beobachter) {
    kontext.prozess->teil<Druckbeobachtung>().beobachter.store(beobachter);
}

UrkundenDruckdaten druckdaten_vorbereiten(const daten::Datenkontext &kontext,
                                          const daten::Veranstaltungsangaben &veranstaltung,
                                          std::optional<std::string_view> veranstalter,
                                          const std::function<bool()> &abgebrochen) {
    if (auto beobachter = kontext.prozess->teil<Druckbeobachtung>().beobachter.load(std::memory_order_relaxed))
        beobachter();
    // Layout and images of the event whose pupils are printed, never of whichever event is active by now.
    const auto &pfade = veranstaltung.pfade;
    const auto &einstellungen = veranstaltung.einstellungen;
    UrkundenDruckdaten druck;
    // Has to stand before the pictures: both width queries below read this layout.
    druck.layout = daten::lade_urkunden_layout(pfade.urkunden_layout_json);
    // A picture that no kind prints is not even looked at; the one printed widest sets the kept size.
    if (auto breite = pdf::groesste_bildbreite_mm(druck.layout, "schulstempel"))
        druck.schulstempel =
            daten::druckbild_holen(kontext, pfade, daten::Bildfeld::schulstempel, *breite, abgebrochen);
    if (auto breite = pdf::groesste_bildbreite_mm(druck.layout, "unterschrift"))
        druck.unterschrift =
            daten::druckbild_holen(kontext, pfade, daten::Bildfeld::unterschrift, *breite, abgebrochen);
    // Only an absent organiser is replaced; a given but empty one would be printed empty.
    druck.veranstalter = std::string(veranstalter.value_or(STANDARD_VERANSTALTER));
    druck.datum = veranstaltungsdatum_text(kontext, einstellungen);
    druck.jahr = jahr_kurz_ermitteln(einstellungen);
    return druck;
}

pdf::Bildeingabe bildeingabe(const daten::Druckbildstand &stand) {
    if (stand.bild)
        return pdf::Bildpixel{stand.bild->breite, stand.bild->hoehe, stand.bild->rgba};
    // No pixels but a reason marks the picture as unreadable. With neither, as for a picture that
    // no kind prints, the PDF gets an empty input.
    if (!stand.grund.empty())
        return pdf::Bildeingabe::unlesbar(stand.grund);
    return {};
}

std::string jahr_kurz_ermitteln(const daten::Veranstaltungseinstellungen &einstellungen) {
    auto text = fmt::format("{}", einstellungen.wettkampfjahr);
    // Short years are returned whole, as size() - 2 would wrap around for a single digit. 2107 has
    // four characters, so substr(2) gives "07" with its zero kept.
    return text.size() <= 2 ? text : text.substr(text.size() - 2);
}

std::string veranstaltungsdatum_text(const daten::Datenkontext &kontext,
                                     const daten::Veranstaltungseinstellungen &einstellungen) {
    auto datum = daten::lies_datum(einstellungen.datum);
    // An unreadable or empty date is no error. floor drops the time of day, because year_month_day
    // is built from whole days.
    if (!datum)
        datum = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(kontext.jetzt()));
    // The casts turn the calendar types into plain numbers that take the zero padding: 5 March
    // 2025 becomes "05.03.2025".
    return fmt::format("{:02}.{:02}.{:04}", static_cast<unsigned>(datum->day()), static_cast<unsigned>(datum->month()),
                       static_cast<int>(datum->year()));
}

} // namespace zuq::server::seiten
