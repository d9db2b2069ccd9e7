#pragma once
// The certificate data of an event as stored in its folder, the pupil order of every list and certificate
// print, and the number and performance texts that certificates, best lists and exports share.

#include "daten/speicher/datenbank.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "kern/regelwerke/konfiguration.hpp"

#include "kern/urkunden_layout.hpp"

#include "daten/speicher/zeilen.hpp"
#include "kern/aufzaehlungen.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zuq::daten {

// The layout of the event's urkunden_layout.json at `pfad`, completed from the built-in default and
// normalised. Never fails: a missing, unreadable or broken file, or one whose top level is not an object,
// gives the default; nothing is reported and the file is left as it is. Not cached, so a saved change
// applies to the next print at once.
kern::UrkundenLayout urkunden_layout_lesen(const std::filesystem::path &pfad);

// The same, with the sentences of kern::layout_normalisieren for every number of the file that lay outside
// its range and is printed bounded (none for the default).
struct GeladenesLayout {
    kern::UrkundenLayout layout;
    std::vector<std::string> hinweise;
};
GeladenesLayout urkunden_layout_mit_hinweisen_lesen(const std::filesystem::path &pfad);

// Every pupil of the event in pupil order: the class in natural order, then surname and first name (folded,
// then exact), then id.
Ergebnis<std::vector<Schueler>> schueler_sortiert_lesen(Verbindung &verbindung);

// The shortest decimal text that reads back as the same number, never with an exponent, a whole number
// without a decimal point, with a decimal comma: 12.0 gives "12", 7.85 gives "7,85".
std::string zahl_mit_komma(double wert);

// The performance as the entry fields show it, then U+202F and the display unit when the entry has one.
std::string leistung_mit_einheit(double leistung, const kern::DisziplinKonfiguration &regel);

// Inserts a narrow no-break space (U+202F) between a digit and a following letter, replacing a blank there:
// "50m" and "50 m" give "50\u202Fm", "2x15m" gives "2\u202Fx15\u202Fm". Letters are Unicode Alphabetic.
std::string schmale_abstaende_setzen(std::string_view text);

// Squads by id. Insert or replace; the row stored before under the id comes back.
using Riegenkarte = std::unordered_map<std::int64_t, Riege>;
std::optional<Riege> riegenkarte_einfuegen(Riegenkarte &karte, std::int64_t id, Riege riege);

// An index of rows the caller owns, by id. Insert or replace.
template <typename T> using Index = std::unordered_map<std::int64_t, const T *>;
template <typename T> void index_eintragen(Index<T> &index, std::int64_t id, const T &zeile) {
    index.insert_or_assign(id, &zeile);
}

// ---------------------------------------------------------------------------------------------------------
// Certificate data

// The performance texts of one pupil ("Sprint 50\u202Fm: 8,1\u202Fs"), in certificate order: by category,
// then by label byte for byte, then in participation order.
struct UrkundenLeistungen {
    std::vector<std::string> alle_leistungen;
    std::vector<std::string> gewertete_leistungen; // the counted ones, same order
};

// The performance texts of the pupils with the given ids; a pupil without any printable result has no entry.
// Counted: wettbewerb the best of each category by the raw value; wettkampf the three best category bests by
// points, topped up with the other results by points when fewer than three categories have results.
Ergebnis<std::unordered_map<std::int64_t, UrkundenLeistungen>>
urkunden_daten_lesen(Verbindung &verbindung, kern::Wertungssystem system, std::span<const std::int64_t> schueler_ids);

// ---------------------------------------------------------------------------------------------------------
// Missing results

// One participation of a pupil, as the missing-results text needs it.
struct BereichsEintrag {
    std::string disziplin_name;
    kern::Kategorie kategorie = kern::Kategorie::sprint;
    bool hat_ergebnis = false; // wettbewerb: a performance; wettkampf: points
    bool riege_abgeschlossen = false;
};

// What a pupil still lacks: "Alle Daten fehlen" when nothing counts yet; else the disciplines without a result
// and "Bereich <area>" for each area missing altogether, joined by ", "; empty when nothing is missing.
std::string fehlende_bereiche(kern::Wertungssystem wertungssystem, std::span<const BereichsEintrag> eintraege);

// ---------------------------------------------------------------------------------------------------------
// Class filter

// Empty: everybody. "jahrgang_<n>": the pupils whose class level is n. Else the class text byte for byte.
bool klassenfilter_passt(std::string_view filter, const Schueler &schueler);

} // namespace zuq::daten
