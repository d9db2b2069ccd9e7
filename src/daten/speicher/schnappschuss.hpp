// Schnappschuesse: Datenbankzeilen als JSON-Objekte nach Spaltennamen, genau wie gespeichert (nach der
// Speicherklasse jedes einzelnen Werts, nicht nach dem erklaerten Spaltentyp). Der Aenderungsverlauf
// speichert sie vor und nach jeder Aenderung; das Rueckgaengigmachen vergleicht und schreibt sie zurueck.
// Keine Funktion hier schreibt oder oeffnet eine Transaktion; innerhalb der Transaktion des Aufrufers sehen
// sie dessen eigene, noch nicht bestaetigte Aenderungen.
#pragma once

#include "daten/speicher/datenbank.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zuq::daten {

using Json = nlohmann::ordered_json;

// Die Zeilen von `sql` mit den Werten ?1, ?2, ... (ihre Anzahl muss der Parameterzahl entsprechen, sonst
// laeuft nichts). Schluessel: die Spaltennamen in Ergebnisfolge (ein doppelter Name behaelt seinen ersten
// Platz und den letzten Wert). Werte: NULL -> null, INTEGER -> Ganzzahl (nicht-negative als unsigned),
// REAL -> Kommazahl (NaN/Unendlich -> null), TEXT -> String (ungueltiges UTF-8 als U+FFFD), BLOB -> null.
Ergebnis<std::vector<Json>> zeilen_als_json(Verbindung &verbindung, std::string_view sql,
                                            std::span<const SqlWert> werte = {});
Ergebnis<std::vector<Json>> zeilen_als_json(Verbindung &verbindung, std::string_view sql,
                                            std::initializer_list<SqlWert> werte);

// {"schueler": <Zeile>, "teilnahmen": [<Zeilen nach id>]}; leer, wenn es den Schueler nicht gibt.
Ergebnis<std::optional<Json>> schueler_schnappschuss(Verbindung &verbindung, std::int64_t schueler_id);

// {"teilnahme_id", "leistung", "messmethode", "ohne_sportprothese", "erfasst_am"}; leer ohne Teilnahme.
Ergebnis<std::optional<Json>> ergebnis_schnappschuss(Verbindung &verbindung, std::int64_t teilnahme_id);

// {"riegen": [alle Riegen nach id], "teilnahmen": [alle Teilnahmen nach id]}.
Ergebnis<Json> riegen_schnappschuss(Verbindung &verbindung);

} // namespace zuq::daten
