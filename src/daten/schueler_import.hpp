// Die Analyse einer hochgeladenen Schuelerliste vor dem Import: welche Spalten welche Felder tragen,
// welche fehlen oder doppelt sind, und welche Zeilen vor dem Import korrigiert werden muessen.
// Die Analyse liest nur; sie schreibt keine Datei und oeffnet keine Datenbank.
#pragma once

#include "kern/schueler_import.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::daten {

// Ob der Pfad eine Arbeitsmappe nennt: endet (voll kleingeschrieben) auf ".xlsx" oder ".xlsm".
bool ist_tabellendatei(const std::filesystem::path &pfad);

// Das aktive Tabellenblatt einer Arbeitsmappe als Tabelle von Zellwerten, oder die Meldung, warum nicht.
// Diese Version liest noch keine Arbeitsmappen und meldet das fuer jede Datei.
std::expected<kern::Tabelle, std::string> xlsx_tabelle_lesen(std::string_view bytes);

// Eine Spalte, deren Feld schon eine fruehere Spalte hat: von Hand zuzuordnen.
struct MehrdeutigeSpalte {
    std::string original;                           // der Kopftext wie gelesen
    std::vector<std::string> moegliche_zuordnungen; // das Feld der frueheren Spalte
    bool operator==(const MehrdeutigeSpalte &) const = default;
};

// Eine Zeile "divers" ohne Angabe, welche Wertung gilt.
struct UnklaresGeschlecht {
    struct Daten {
        std::string vorname, nachname, klasse; // getrimmt
        bool operator==(const Daten &) const = default;
    };
    std::uint64_t zeile = 0;
    std::string wert; // der Text der Geschlechtszelle wie gelesen
    Daten daten;
    bool operator==(const UnklaresGeschlecht &) const = default;
};

struct ImportAnalyse {
    std::vector<std::pair<std::string, std::string>> spalten_vorschlaege; // (Kopftext, Feld)
    std::vector<MehrdeutigeSpalte> mehrdeutige_spalten;
    std::vector<UnklaresGeschlecht> unklare_geschlechter;
    std::vector<std::string> fehlende_spalten;
    std::uint64_t gesamt_zeilen = 0; // Nummer der letzten betrachteten Zeile (Kopf = 1)
    std::uint64_t gueltige_zeilen = 0;
    std::vector<std::string> fehler; // hoechstens eine Meldung ueber die ganze Datei
    std::vector<kern::ProblemZeile> problematische_zeilen;
};

// Liest die gespeicherte Datei unter `pfad` und analysiert sie. Meldungen ueber die Datei stehen in
// `fehler` der Analyse; ein Fehler ist nur eine Textdatei, die sich nicht lesen laesst (der Text des
// Systems), oder deren Datensaetze der Leser ablehnt (sein Text).
std::expected<ImportAnalyse, std::string> schueler_import_analysieren(const std::filesystem::path &pfad,
                                                                      std::int64_t aktuelles_jahr);

// Der Teil fuer Arbeitsmappen, sobald die Tabelle gelesen ist (Zeilennummern sind die des Blatts).
ImportAnalyse tabelle_analysieren(kern::Tabelle tabelle, std::int64_t aktuelles_jahr);

// Der Teil fuer Textdateien, auf den Bytes der Datei.
std::expected<ImportAnalyse, std::string> text_analysieren(std::string_view bytes, std::int64_t aktuelles_jahr);

} // namespace zuq::daten
