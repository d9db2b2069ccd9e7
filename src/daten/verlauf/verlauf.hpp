// Der Aenderungsverlauf (Tabelle aenderungsverlauf) und die Wartung der Tabellen einer Veranstaltung.
//
// Die Verlaufstabelle gehoert nicht zum Schema der Veranstaltung: jede Funktion, die sie liest oder schreibt,
// fuehrt zuerst VERLAUF_CREATE aus ("IF NOT EXISTS"; die nur lesen, nur wo die Tabelle fehlt: ein CREATE zaehlt als
// Schreiben und gaebe der Datei einen neuen Datenstand), so dass jede Datenbank sie beim ersten Gebrauch bekommt.
// Die ids sind AUTOINCREMENT: sie werden nie wieder vergeben, solange die Tabelle besteht.
// Keine Verlaufsfunktion oeffnet eine eigene Transaktion; in der Transaktion eines Aufrufers laufen sie mit (ein
// neuer Eintrag als eigener Sicherungspunkt, der ohne die Aenderung des Aufrufers zurueckgehen kann).
#pragma once

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schnappschuss.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::daten {

extern const std::string_view VERLAUF_CREATE;

// Der Grund eines Eintrags, der nicht geschrieben wurde, weil die id-Folge am Ende ist (SQLite meldet das wie
// einen vollen Datentraeger).
inline constexpr std::string_view VERLAUF_NUMMERN_AUFGEBRAUCHT =
    "Der Änderungsverlauf hat keine freie Nummer mehr: die höchste ist schon vergeben.";

// So viele Nummern bis zur neuesten behaelt der Verlauf.
inline constexpr std::int64_t VERLAUF_HOECHSTZAHL = 2000;

// Ein Eintrag, wie die Liste ihn liest (ohne Schnappschuesse).
struct Verlaufseintrag {
    std::int64_t id = 0;
    std::string zeitpunkt;
    std::string art;
    std::string beschreibung;
    std::string quelle;
    std::optional<std::string> rueckgaengig_am;
    bool operator==(const Verlaufseintrag &) const = default;
};

// Liest die Spalten 0 bis 5 der aktuellen Zeile in dieser Reihenfolge: id, zeitpunkt, art, beschreibung,
// quelle, rueckgaengig_am (NULL oder Text).
Ergebnis<Verlaufseintrag> verlaufseintrag_aus_zeile(const Anweisung &zeile);

// Die neuesten Eintraege, neueste zuerst, hoechstens `anzahl`: ohne `passt` die neuesten, mit `passt` die
// neuesten, deren Beschreibung es annimmt (dann wird gelesen, bis `anzahl` gefunden sind, hoechstens alle
// gehaltenen). Legt die Tabelle an, wenn sie fehlt.
Ergebnis<std::vector<Verlaufseintrag>> verlauf_auflisten(Verbindung &verbindung, std::size_t anzahl,
                                                         const std::function<bool(std::string_view)> &passt);

// Haengt einen Eintrag an (fehlende Schnappschuesse als NULL, vorhandene als kompaktes JSON) und loescht
// danach alle Eintraege, deren id mehr als 1999 unter der neuen liegt. In einer Transaktion des Aufrufers
// laeuft das Anhaengen in einem eigenen Sicherungspunkt: misslingt es, bleibt die Transaktion mit allem, was
// der Aufrufer darin schon geschrieben hat (auch bei SQLITE_FULL, etwa wenn die id-Folge am Ende ist).
Ergebnis<void> schreibe_verlaufseintrag(Verbindung &verbindung, std::string_view zeitpunkt, std::string_view art,
                                        std::string_view beschreibung, std::string_view quelle,
                                        const std::optional<Json> &davor, const std::optional<Json> &danach);

// Zahl der Eintraege (legt die Tabelle an, wenn sie fehlt).
Ergebnis<std::int64_t> zaehle_verlaufseintraege(Verbindung &verbindung);

// Loescht alle Eintraege; die id-Folge laeuft weiter. Ergebnis: Zahl der entfernten Eintraege.
Ergebnis<std::int64_t> leere_verlauf(Verbindung &verbindung);

// Leert eine Veranstaltung ganz: verwirft die vier Tabellen und den Verlauf und legt die vier leer wieder an,
// alles in einer Transaktion ("BEGIN IMMEDIATE"), so dass ein Fehler nichts halb zurueckgesetzt laesst.
// user_version bleibt. Nicht innerhalb einer Transaktion des Aufrufers aufrufen.
Ergebnis<void> setze_datenbank_zurueck(Verbindung &verbindung);

// Loescht alle Leistungsdaten (Leistung, Punkte, Platzpunkte, Gesamtpunktzahl, Erfassungszeit), oeffnet alle
// Riegen wieder und leert den Verlauf; alles oder nichts. Ergebnis: Zahl der beruehrten Teilnahmen.
Ergebnis<std::int64_t> loesche_leistungsdaten(Verbindung &verbindung);

} // namespace zuq::daten
