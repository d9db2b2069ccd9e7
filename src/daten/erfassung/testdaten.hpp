#pragma once
// Sample results for trying out an event before the real competition. The generator creates no pupils,
// squads or participations: it fills the participations that squad formation made, with plain random
// performances and fresh place points under "wettbewerb", and under "wettkampf" with performances derived
// from chosen point totals, among them totals exactly on the certificate thresholds. Some pupils stay
// without results, some get one; every seventh squad is closed.
//
// Everything is computed in memory first; one short "BEGIN IMMEDIATE" transaction then writes only the
// squads it closes and the participations it changed (leistung, punkte, platzpunkte; `erfasst_am` and
// `gesamtpunktzahl` keep their stored values). Every random number comes from one SplitMix64 state owned
// by the caller and every loop runs in a fixed order, so the same data and seed give the same values.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zuq::daten {

// ---------------------------------------------------------------------------------------------------------
// Random source

// One SplitMix64 step: advances `zustand` by 0x9E3779B97F4A7C15 (wrapping) and returns its mixed value.
std::uint64_t splitmix64(std::uint64_t &zustand);
// A draw in [0, 1): the top 53 bits of one step.
double zufall_einheit(std::uint64_t &zustand);
// One step modulo `grenze` (raised to 1 when 0), without rejecting the bias.
std::uint64_t zufall_unter(std::uint64_t &zustand, std::uint64_t grenze);

// ---------------------------------------------------------------------------------------------------------
// Generator

// Counts of pupils, except `abgeschlossene_riegen` and `belegte_teilnahmen`.
struct Testdatenergebnis {
    std::uint64_t grenzfaelle = 0;           // three disciplines summed exactly to a boundary total (wettkampf)
    std::uint64_t leer_gelassen = 0;         // left without any result
    std::uint64_t teilweise_belegt = 0;      // given exactly one result
    std::uint64_t voll_belegt = 0;           // handled as complete (also without participations)
    std::uint64_t abgeschlossene_riegen = 0; // squads marked closed
    std::uint64_t belegte_teilnahmen = 0;    // participations (not pupils) written with a performance
    bool operator==(const Testdatenergebnis &) const = default;
};

// `system`: the event's scoring system. `jahr`: the current calendar year (the
// caller's clock, not the event's competition year), for the ages of the wettkampf path. `vergleichsgruppe`:
// for the place points of the wettbewerb path. `zufall`: the caller's seeded state, advanced in place.
// A performance that no fallback can give fails with the message of the points inverse (`Veranstaltung`);
// a participation whose squad or discipline is missing fails with `Sqlite`. Either way nothing is written.
Ergebnis<Testdatenergebnis> testdaten_erzeugen(Verbindung &verbindung, kern::Wertungssystem system, std::int64_t jahr,
                                               kern::Vergleichsgruppe vergleichsgruppe, std::uint64_t &zufall);

// ---------------------------------------------------------------------------------------------------------
// Marker of an event that holds test data

// testdaten_erzeugt.txt in the active event's folder; none when the active event's paths cannot be had.
std::optional<std::filesystem::path> testdaten_markierung_pfad(const Datenkontext &kontext);
// The same for the event `veranstaltungs_id` (a page that has read the active id once passes it).
std::optional<std::filesystem::path> testdaten_markierung_pfad(const Datenkontext &kontext,
                                                               const std::string &veranstaltungs_id);
// The same in the folder of an event already read (no path of the data folder is looked at again).
std::filesystem::path testdaten_markierung_pfad(const VeranstaltungsPfade &pfade);
// Writes "Testdaten erzeugt\n" into the marker of the event `veranstaltung` (plain create or truncate); every failure
// is ignored.
void markiere_testdaten(const Veranstaltungsangaben &veranstaltung);
// Deletes the marker of the event `veranstaltung`; every failure, a missing file included, is ignored.
void entferne_testdaten_markierung(const Veranstaltungsangaben &veranstaltung);

} // namespace zuq::daten
