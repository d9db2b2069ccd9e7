/*
 * Builds the event value of a request in two stages, first the id, paths and settings from files,
 * then the pooled connection with its data version. Each stage hands on the first error it meets.
 * The settings are filled in by einstellungen_auffrischen both on the first read and after a
 * change, so the two cannot differ in how they read them.
 */
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/datenkennung.hpp"
#include "daten/speicher/datenstand.hpp"

#include <utility>

namespace zuq::daten {

Veranstaltungszugang::Veranstaltungszugang(Veranstaltungsangaben angaben, Verbindung verbindung,
                                           std::uint64_t datenstand)
    : Veranstaltungsangaben(std::move(angaben)), verbindung(std::move(verbindung)), datenstand(datenstand) {}

// A failed read is handed out but not kept, so the next call queries again; only a successful one
// fills `datenkennung_`.
Ergebnis<std::string> Veranstaltungszugang::datenkennung() {
    if (!datenkennung_) {
        auto kennung = datenkennung_lesen(verbindung);
        if (!kennung)
            return kennung;
        datenkennung_ = std::move(*kennung);
    }
    return *datenkennung_;
}

Ergebnis<Veranstaltungsangaben> veranstaltung_lesen(const Datenkontext &kontext) {
    auto id = aktive_veranstaltung_id(kontext);
    if (!id)
        return std::unexpected(std::move(id.error()));
    auto pfade = veranstaltungspfade(kontext, *id);
    if (!pfade)
        return std::unexpected(std::move(pfade.error()));
    // The id is moved only now, after the paths were made from it. The two settings parts start
    // empty and are filled by the next call, which uses these paths.
    Veranstaltungsangaben angaben{std::move(*id), std::move(*pfade), {}, {}};
    if (auto ok = einstellungen_auffrischen(kontext, angaben); !ok)
        return std::unexpected(std::move(ok.error()));
    return angaben;
}

Ergebnis<Veranstaltungszugang> veranstaltung_zugreifen(const Datenkontext &kontext) {
    auto angaben = veranstaltung_lesen(kontext);
    if (!angaben)
        return std::unexpected(std::move(angaben.error()));
    return veranstaltung_zugreifen(kontext, std::move(*angaben));
}

Ergebnis<Veranstaltungszugang> veranstaltung_zugreifen(const Datenkontext &kontext, Veranstaltungsangaben angaben) {
    // From the file's pool: the WAL and the decrypted pages stay warm between two requests.
    auto verbindung = hole_datenbank(*kontext.prozess, angaben.pfade.datenbank, kontext.schluessel);
    if (!verbindung)
        return std::unexpected(std::move(verbindung.error()));
    // Before anything is read through the connection (invariant 3).
    const auto stand =
        daten::datenstand(verbindung->prozess(), dateiwaechter_schluessel(verbindung->prozess(), verbindung->pfad()));
    // `stand` needed the process and path of the connection, so the connection can be moved away
    // only here.
    return Veranstaltungszugang(std::move(angaben), std::move(*verbindung), stand);
}

Ergebnis<void> einstellungen_auffrischen(const Datenkontext &kontext, Veranstaltungsangaben &angaben) {
    // The paths were made from the id when the event was read; an event given by its id alone is looked up.
    if (angaben.pfade.veranstaltung_json.empty()) {
        // Only this way can fail, and it returns before `angaben` is touched, so the old settings
        // then stay whole.
        auto konfiguration = veranstaltungskonfiguration_lesen(kontext, angaben.id);
        if (!konfiguration)
            return std::unexpected(std::move(konfiguration.error()));
        angaben.konfiguration = std::move(*konfiguration);
    } else {
        angaben.konfiguration = veranstaltungskonfiguration_lesen(kontext, angaben.pfade);
    }
    // Derived from the configuration just stored, so it has to come second; otherwise the typed
    // reading would lag behind the texts.
    angaben.einstellungen = einstellungen_lesen(kontext, angaben.konfiguration);
    return {};
}

// With the active id "a", a named "b" gives true, while "a", an empty name or none gives false.
// With a null `id`, any non-empty name gives true, but an unnamed page still gives false.
bool andere_veranstaltung(const std::string *id, std::optional<std::string_view> genannt) {
    return genannt && !genannt->empty() && (!id || *id != *genannt);
}

} // namespace zuq::daten
