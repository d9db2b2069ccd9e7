#pragma once
// What the event pages decide about events as a whole: when an old event should be deleted, which
// event follows a deleted active one, and the statistics map of the counts.
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/texte_lesen.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::daten {

// The months after which an event that still holds pupils is shown with the deletion hint.
inline constexpr int LOESCHHINWEIS_MONATE = 12;

// `datum` plus `monate` calendar months: the same day of the month, or the last day of the target
// month when it is shorter (29.02.2024 + 12 months = 28.02.2025).
std::chrono::year_month_day plus_monate(std::chrono::year_month_day datum, int monate);

// The date part of a creation time written "%Y-%m-%dT%H:%M:%S", with a fraction after the seconds,
// "%Y-%m-%d %H:%M:%S" or a plain "%Y-%m-%d" (ASCII digits, a real date and time of day); else nothing.
std::optional<std::chrono::year_month_day> datum_aus_erstellt_am(std::string_view erstellt_am);

// The deletion hint of one event: it holds pupils, and today is on or after its reference date plus
// LOESCHHINWEIS_MONATE months. The reference date is `datum` (lies_datum), else the date of
// `erstellt_am` when that is given; without either there is no hint.
bool zeige_loeschhinweis(std::int64_t anzahl_schueler, std::string_view datum,
                         const std::optional<std::string> &erstellt_am, std::chrono::year_month_day heute);

// The counts as the ordered map anzahl_schueler, anzahl_riegen, anzahl_teilnahmen,
// anzahl_erfasste_teilnahmen.
Json veranstaltungsstatistik_json(const Veranstaltungsstatistik &statistik);

// Deletes the event like loesche_veranstaltung; when it was the active one, the event made active is
// the first of the event list whose database opens with the key in force and passes its check (an
// event without a database counts, its first open creates one), else the first entry of the list, and
// only without any entry the new default event. So the next page never meets an active event that
// does not open while a usable one exists. Gives the event made active, or nothing when the deleted
// event was not the active one.
std::expected<std::optional<std::string>, DatenFehler> loesche_veranstaltung_mit_nachfolger(const Datenkontext &kontext,
                                                                                            std::string_view id);

} // namespace zuq::daten
