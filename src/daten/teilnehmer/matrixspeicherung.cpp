/*
 * Saves the sprint precision and the discipline matrix of one event. The event read at the start
 * is carried through: its settings are refreshed after the precision is written, its scoring
 * system picks the columns the selection is checked against, and it is finally handed over to open
 * the event's database. The check turns each selected set of columns into a first and last column,
 * and one refused entry keeps the whole matrix from being applied.
 */
#include "daten/teilnehmer/matrixspeicherung.hpp"

#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace zuq::daten {

std::vector<std::string> spaltenwahl_pruefen(std::span<const Spaltenwahl> wahl, kern::Wertungssystem wertungssystem,
                                             std::span<const std::int64_t> spalten, MatrixAuswahl &auswahl) {
    std::vector<std::string> fehler;
    for (const auto &w : wahl) {
        auto positionen = spaltenpositionen(w.spalten, spalten);
        if (positionen.empty()) {
            fehler.push_back(fmt::format("{}: Auswahl passt nicht mehr zum aktuellen Wertungssystem - bitte Seite neu "
                                         "laden und erneut auswählen.",
                                         disziplinname_im_regelwerk(wertungssystem, w.config_key)));
            continue;
        }
        // The gap test compares neighbours, so the positions must ascend. Positions 0, 1, 3 are
        // refused because 3 is not 1 + 1.
        std::sort(positionen.begin(), positionen.end());
        bool luecke = false;
        for (std::size_t i = 1; i < positionen.size(); ++i)
            luecke = luecke || positionen[i] != positionen[i - 1] + 1;
        if (luecke) {
            fehler.push_back(fmt::format("{}: Auswahl enthält eine Lücke - bitte einen zusammenhängenden Bereich "
                                         "wählen.",
                                         disziplinname_im_regelwerk(wertungssystem, w.config_key)));
            continue;
        }
        // Assignment, not insertion: a later entry for the same discipline and sex replaces the
        // earlier range.
        auswahl[{w.config_key, w.geschlecht}] = {spalten[positionen.front()], spalten[positionen.back()]};
    }
    return fehler;
}

Ergebnis<Matrixausgang> matrix_speichern(const Datenkontext &kontext, const Matrixauftrag &auftrag) {
    auto veranstaltung = veranstaltung_lesen(kontext);
    if (!veranstaltung)
        return std::unexpected(std::move(veranstaltung.error()));

    if (const auto &genauigkeit = auftrag.sprint_messgenauigkeit;
        genauigkeit && sprintgenauigkeit_aus_text(*genauigkeit)) {
        if (auto ok = speichere_veranstaltungskonfiguration(kontext, veranstaltung->id,
                                                            {{"sprint_messgenauigkeit", *genauigkeit}});
            !ok)
            return MatrixNichtGespeichert{std::move(ok.error())};
        // The event was read before the write above, so its settings are brought up to date before
        // anything below uses them.
        if (auto ok = einstellungen_auffrischen(kontext, *veranstaltung); !ok)
            return std::unexpected(std::move(ok.error()));
    }

    // Taken out now because the event is moved away when its database is opened.
    const auto wertungssystem = veranstaltung->einstellungen.wertungssystem;
    MatrixAuswahl auswahl;
    if (auto fehler = spaltenwahl_pruefen(auftrag.wahl, wertungssystem, matrix_spalten(wertungssystem), auswahl);
        !fehler.empty())
        return MatrixAbgelehnt{std::move(fehler)};

    auto zugang = veranstaltung_zugreifen(kontext, std::move(*veranstaltung));
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    auto ergebnis = matrix_anwenden(zugang->verbindung, wertungssystem, auswahl);
    if (!ergebnis)
        return MatrixNichtGespeichert{std::move(ergebnis.error())};
    return std::move(*ergebnis);
}

} // namespace zuq::daten
