#pragma once
// The certificate overview of an event as one operation: who gets which certificate, who still lacks results and
// which, the special cases to check, and the classes and class levels the filter offers. Built from the event's
// evaluation alone, without a read of its own, so the overview shows exactly the data version the evaluation was
// computed on and the page can keep its bytes for that evaluation.

#include "daten/auswertung/veranstaltungsauswertung.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zuq::daten {

// What the page filters by: a class filter as `klassenfilter_passt` reads it (empty: everybody), and a kind of
// certificate (none: every kind). The kind filters only the graded pupils.
struct Urkundenfilter {
    std::string klasse;
    std::optional<kern::Urkundentyp> urkundentyp;
};

// Every list in pupil order; the rows point into the evaluation, which must outlive the overview.
struct Urkundenuebersicht {
    struct Eingestuft {
        const Schueler *schueler = nullptr;
        std::int64_t gesamtpunkte = 0;
        kern::Urkundentyp urkundentyp = kern::Urkundentyp::teilnahme;
    };
    struct Unvollstaendig {
        const Schueler *schueler = nullptr;
        std::string fehlend; // `fehlende_bereiche` of the pupil's participations
    };
    struct ZuPruefen {
        const Schueler *schueler = nullptr;
        const std::vector<SonderfallHinweis> *hinweise = nullptr;
    };
    std::vector<Eingestuft> eingestuft;
    std::vector<Unvollstaendig> unvollstaendig;
    std::vector<ZuPruefen> zu_pruefen;          // not filtered
    std::vector<std::string> klassen;           // every class text once, in natural order; equal keys in pupil order
    std::vector<std::uint32_t> jahrgangsstufen; // the class levels of these classes, ascending, each once
};

Urkundenuebersicht urkundenuebersicht_bilden(const Veranstaltungsauswertung &auswertung, const Urkundenfilter &filter);

// The missing-results text (`fehlende_bereiche`) of each given pupil, from the tables of an evaluation: the
// disciplines of the pupil's participations in their squads, with or without a result.
std::unordered_map<std::int64_t, std::string> fehlende_ergebnisse(const Auswertungstabellen &tabellen,
                                                                  kern::Wertungssystem wertungssystem,
                                                                  std::span<const std::int64_t> schueler_ids);

} // namespace zuq::daten
