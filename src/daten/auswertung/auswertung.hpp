#pragma once
// The evaluation of an event's pupils: who already has a total and which certificate it gives, who cannot be
// classified yet, and which questions about pupils with a disability class are still open. It only reads; the
// pages and files built on results take it through veranstaltung_auswerten (veranstaltungsauswertung.hpp), which
// computes it once per change.
//
// Below it, for the best list: the three lists of one group of pupils, computed from rows the page has loaded.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "kern/aufzaehlungen.hpp"
#include "kern/regelwerke/wettbewerb/urkunden.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zuq::daten {

using kern::Einstufung;

inline constexpr std::string_view HINWEIS_ZWEI_DISZIPLINEN = "Auf Grund der Behinderung nur 2 Disziplinen möglich?";
inline constexpr std::string_view HINWEIS_SPORTPROTHESE = "Weitsprung ohne Sportprothese (Beinprothese)?";

// One open question; with a squad number it concerns that squad's long-jump participation, without one the
// pupil's form.
struct SonderfallHinweis {
    std::optional<std::int64_t> riege_nummer;
    std::string text;
    bool operator==(const SonderfallHinweis &) const = default;
};

struct Sonderfall {
    std::vector<SonderfallHinweis> hinweise; // never empty
    std::int64_t schueler_id = 0;
    bool operator==(const Sonderfall &) const = default;
};

// wettkampf: every evaluated pupil stands in exactly one of the first three lists; wettbewerb: in one of the
// first two, the other two stay empty. Ids that name no pupil are in no list.
struct Auswertung {
    std::vector<Einstufung> eingestuft;
    std::vector<std::int64_t> unvollstaendig;
    std::vector<std::int64_t> ohne_schwellenwert; // wettkampf: a total, but younger than 8
    std::vector<Sonderfall> sonderfaelle;         // wettkampf: pupils with a disability class
    bool operator==(const Auswertung &) const = default;
};

// Evaluates the pupils with the ids of `schueler` (only the ids count: every pupil is read afresh), in the
// given order. wettkampf sums the stored points of the three best categories and takes the certificate from
// the fixed thresholds by age in the competition year; wettbewerb ranks by the sum of places in the four
// categories within the pupil's whole comparison group, also when a single pupil is asked for. Fails only
// when the competition year or one of the four tables cannot be read.
Ergebnis<Auswertung> teilnehmer_auswerten(const Datenkontext &kontext, Verbindung &verbindung,
                                          kern::Wertungssystem wertungssystem, kern::Vergleichsgruppe vergleichsgruppe,
                                          std::span<const Schueler> schueler);

// The four tables the evaluation reads (pupils by id, disciplines by id, squads, participations by id), for
// pages that show them as well and so read each table once per request.
struct Auswertungstabellen {
    std::vector<Schueler> schueler;
    std::vector<Disziplin> disziplinen;
    std::vector<Riege> riegen;
    std::vector<Teilnahme> teilnahmen;
};
Ergebnis<Auswertungstabellen> auswertungstabellen_lesen(Verbindung &verbindung);

// The same evaluation on tables loaded before; fails only when the competition year cannot be read.
Ergebnis<Auswertung> teilnehmer_auswerten(const Datenkontext &kontext, const Auswertungstabellen &tabellen,
                                          kern::Wertungssystem wertungssystem, kern::Vergleichsgruppe vergleichsgruppe,
                                          std::span<const Schueler> schueler);
// The same under settings read before (their competition year included); cannot fail.
Auswertung teilnehmer_auswerten(const Auswertungstabellen &tabellen, const Veranstaltungseinstellungen &einstellungen,
                                std::span<const Schueler> schueler);

// ---------------------------------------------------------------------------------------------------------
// Best lists

// What the best list page loads once per request and every group reads.
struct Bestenlistenkontext {
    std::unordered_map<std::int64_t, std::vector<const Teilnahme *>> teilnahmen_nach_schueler; // id order
    std::unordered_map<std::int64_t, const Disziplin *> disziplin_nach_teilnahme;              // only joinable ones
    std::unordered_map<std::int64_t, const Einstufung *> einstufungen_nach_schueler;
    kern::Wertungssystem wertungssystem = kern::Wertungssystem::wettkampf;
};

struct Gesamtzeile {
    const Schueler *schueler = nullptr;
    std::int64_t rang = 0; // position, from 1
    std::int64_t gesamtpunkte = 0;
};

struct Urkundenzeile {
    const Schueler *schueler = nullptr;
    std::int64_t rang = 0; // competition rank over the whole group (1, 2, 2, 4)
    std::int64_t gesamtpunkte = 0;
    kern::Urkundentyp urkundentyp = kern::Urkundentyp::teilnahme;
};

struct Disziplinzeile {
    const Schueler *schueler = nullptr;
    std::int64_t rang = 0; // position, from 1
    double leistung = 0;   // as recorded
    std::string leistung_text;
};

struct Disziplinliste {
    std::string disziplin_name; // name, and the kennwert after a blank when it has a non-empty one
    std::string einheit;        // the unit column of the list's first row
    std::vector<Disziplinzeile> eintraege;
};

struct Bestenliste {
    std::vector<Gesamtzeile> gesamt;
    std::vector<Urkundenzeile> urkundenliste; // never cut to the best 10
    std::vector<Disziplinliste> je_disziplin;
};

// The three lists of one group, pupils in the page's order. `top10` keeps the best 10 and those tied with the
// 10th. Under wettkampf a pupil with a disability class is ranked in a discipline list by the performance
// times his factor (the list still shows the recorded performance). Cannot fail.
Bestenliste bestenliste_berechnen(std::span<const Schueler *const> schueler, const Bestenlistenkontext &kontext,
                                  bool top10);

} // namespace zuq::daten
