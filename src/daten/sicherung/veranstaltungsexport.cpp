/*
 * Gathers the ZIP bytes and the download name of one event. A refusal comes back as a value inside
 * a successful result, while a failing archive or guide mark comes back as the error. The checks
 * go from folder to settings to name, each relying on the one before.
 */
#include "daten/sicherung/veranstaltungsexport.hpp"

#include "daten/sicherung/sicherung.hpp"
#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/veranstaltung/roter_faden.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungsbestand.hpp"

#include <utility>

namespace zuq::daten {

Ergebnis<Exportausgang> veranstaltung_exportieren(const Datenkontext &kontext, std::string_view veranstaltungs_id) {
    auto pfade = veranstaltungspfade(kontext, veranstaltungs_id);
    if (!pfade || !veranstaltungsordner_belegt(*pfade))
        return Exportabbruch::veranstaltung_fehlt;
    auto einstellungen = json_datei_lesen(*kontext.prozess, pfade->veranstaltung_json);
    if (!einstellungen)
        return Exportabbruch::einstellungen_unlesbar;
    if (!einstellungen->is_object())
        return Exportabbruch::ohne_namen;
    auto name = einstellungen->find("veranstaltungsname");
    if (name == einstellungen->end() || !name->is_string())
        return Exportabbruch::ohne_namen;
    auto archiv = sicherung_zip_bauen(kontext, veranstaltungs_id);
    if (!archiv)
        return std::unexpected(std::move(archiv.error()));
    if (auto ok = markiere_sicherung_erstellt(kontext, veranstaltungs_id); !ok)
        return std::unexpected(std::move(ok.error()));
    // `name` still points into `einstellungen`, which must therefore stay unchanged and alive up
    // to here.
    return Veranstaltungsexport{std::move(*archiv), backup_dateiname(name->get<std::string>(), kontext.jetzt())};
}

} // namespace zuq::daten
