/*
 * Restores an event through one shared helper: a safety backup first, then the archive put in
 * place. The list restore reads its archive into memory beforehand, while the upload restore is
 * handed the bytes. Outcomes the page can answer are values of the variant; the error side carries
 * a failed read or a `Wert` error.
 */
#include "daten/sicherung/wiederherstellung.hpp"

#include "daten/betrieb/konsole.hpp"
#include "daten/sicherung/sicherung.hpp"

#include <optional>
#include <span>
#include <utility>

namespace zuq::daten {

namespace {

Ergebnis<Wiederherstellung> wiederherstellen(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                             std::string_view zip, std::span<const std::string> geschuetzt) {
    auto sicherung = sicherung_anlegen(kontext, veranstaltungs_id, "wiederherstellung", true, geschuetzt);
    if (!sicherung) {
        // The returned enum value carries no text, so the reason is written out here before it is
        // dropped.
        konsolenzeile("Sicherung vor Wiederherstellung fehlgeschlagen: " + sicherung.error().anzeige());
        return Wiederherstellungsabbruch::ohne_sicherung;
    }
    auto eingespielt = sicherung_einspielen(kontext, veranstaltungs_id, zip);
    if (!eingespielt) {
        // Only `Wert` stays an error; another kind, such as a full disk, becomes a refusal with
        // its display sentence.
        if (eingespielt.error().art == DatenFehler::Art::Wert)
            return std::unexpected(std::move(eingespielt.error()));
        return WiederherstellungAbgelehnt{eingespielt.error().anzeige()};
    }
    return WiederherstellungEingespielt{std::move(*eingespielt)};
}

} // namespace

Ergebnis<Wiederherstellung> sicherung_aus_liste_wiederherstellen(const Datenkontext &kontext,
                                                                 std::string_view veranstaltungs_id,
                                                                 std::string_view dateiname) {
    auto bytes = sicherung_lesen(kontext, veranstaltungs_id, dateiname);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    // The outer level is a failed read, the inner one a name without a backup. Both return before
    // the safety backup, so a wrong name creates none.
    if (!*bytes)
        return Wiederherstellungsabbruch::sicherung_fehlt;
    // The chosen file must survive the thinning that the safety backup brings about.
    const std::string geschuetzt[] = {std::string(dateiname)};
    return wiederherstellen(kontext, veranstaltungs_id, **bytes, geschuetzt);
}

Ergebnis<Wiederherstellung> hochgeladene_sicherung_wiederherstellen(const Datenkontext &kontext,
                                                                    std::string_view veranstaltungs_id,
                                                                    std::string_view zip) {
    // No stored file is the source here, so the thinning has none to spare.
    return wiederherstellen(kontext, veranstaltungs_id, zip, {});
}

} // namespace zuq::daten
