/*
 * Analyses a pupil list for import: which column feeds which field, which mandatory fields are
 * missing, and which rows are valid or need attention. schueler_import_analysieren picks the route
 * by file ending; tabelle_analysieren works on cells, text_analysieren on CSV bytes. Both map the
 * header first, because rows are read through that mapping, and then pass each row to
 * zeile_bewerten, which updates the shared ImportAnalyse. Problems with the input come back either
 * as a message inside the analysis or as an unexpected value, so a caller has to look at both.
 */
#include "daten/schueler_import.hpp"
#include "daten/dateien.hpp"
#include "kern/import_text.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace zuq::daten {

namespace {

using kern::Zellwert;

// The result counts as a success for std::expected; only the entry in `fehler` shows that nothing
// was analysed, as all counts and lists keep their defaults.
ImportAnalyse nur_fehler(std::string meldung) {
    ImportAnalyse analyse;
    analyse.fehler.push_back(std::move(meldung));
    return analyse;
}

std::vector<std::string> felder_von(const std::vector<std::pair<std::string, std::string>> &vorschlaege) {
    std::vector<std::string> felder;
    for (const auto &[kopf, feld] : vorschlaege)
        felder.push_back(feld);
    return felder;
}

// The checks every data row gets, whichever file it came from.
void zeile_bewerten(ImportAnalyse &analyse, std::uint64_t zeile, std::string vorname, std::string nachname,
                    std::string klasse, const Zellwert &geschlecht_zelle, const Zellwert &geburt_zelle,
                    std::int64_t aktuelles_jahr) {
    const std::string geschlecht_text = kern::lese_zelle_als_text(geschlecht_zelle);
    const kern::Geschlechtsangabe angabe = kern::geschlecht_erkennen(geschlecht_text);
    // An unclear gender ends the checks for this row, so other defects, such as a missing class,
    // are not reported along with it. The row is entered in both lists and not counted as valid.
    if (angabe.unklar) {
        // This entry copies the three names and has to come before the next statement, which moves
        // them away.
        analyse.unklare_geschlechter.push_back({zeile, geschlecht_text, {vorname, nachname, klasse}});
        analyse.problematische_zeilen.push_back(kern::problemzeile_bilden(
            zeile, std::move(vorname), std::move(nachname), std::move(klasse), geschlecht_zelle, geburt_zelle,
            fmt::format("Geschlecht unklar (Wert: \u201E{}\u201C) - bitte weiblich oder m\u00E4nnlich w\u00E4hlen",
                        kern::import_trimmen(geschlecht_text))));
        return;
    }
    const auto jahr = kern::geburtsjahr_erkennen(geburt_zelle);
    // Only the presence of the names is passed on, so the strings are still intact for the problem
    // row below.
    auto meldungen = kern::zeile_pruefen(!vorname.empty(), !nachname.empty(), !klasse.empty(), angabe.geschlecht, jahr,
                                         geschlecht_zelle, geburt_zelle, aktuelles_jahr);
    if (meldungen.empty()) {
        ++analyse.gueltige_zeilen;
        return;
    }
    // All messages for a row are joined into one entry, so a row with three defects appears once.
    analyse.problematische_zeilen.push_back(kern::problemzeile_bilden(zeile, std::move(vorname), std::move(nachname),
                                                                      std::move(klasse), geschlecht_zelle, geburt_zelle,
                                                                      fmt::format("{}", fmt::join(meldungen, "; "))));
}

// A row without cells is empty too. Any cell that is neither Leer nor an empty text counts as
// content, whatever its value.
bool zeile_leer(const kern::Tabellenzeile &zeile) {
    return std::all_of(zeile.begin(), zeile.end(), [](const Zellwert &z) {
        if (std::holds_alternative<kern::Leer>(z))
            return true;
        const auto *t = std::get_if<kern::Text>(&z);
        return t && t->wert.empty();
    });
}

} // namespace

bool ist_tabellendatei(const std::filesystem::path &pfad) {
    // The lossy conversion gives even a path that is not valid UTF-8 an answer. Only the ending is
    // examined, not the content.
    const std::string klein = kern::import_klein(zuq::text::utf8_verlustbehaftet(pfad.native()));
    return klein.ends_with(".xlsx") || klein.ends_with(".xlsm");
}

std::expected<kern::Tabelle, std::string> xlsx_tabelle_lesen(std::string_view bytes) {
    return std::unexpected(std::string("Arbeitsmappen (XLSX/XLSM) kann diese Version noch nicht lesen; "
                                       "bitte die Liste als CSV-Datei speichern."));
}

ImportAnalyse tabelle_analysieren(kern::Tabelle tabelle, std::int64_t aktuelles_jahr) {
    // Has to happen before `kopf` and `zeile` refer into the table, and gives the header and the
    // data rows the same treatment.
    tabelle = kern::zellen_normalisieren(std::move(tabelle));
    if (tabelle.empty())
        return nur_fehler("Keine Daten");
    ImportAnalyse analyse;
    const kern::Tabellenzeile &kopf = tabelle.front();
    const kern::Spaltenzuordnung zuordnung = kern::spalten_nach_stichworten(kopf);
    for (const auto &[spalte, feld] : zuordnung) {
        // A column number beyond the header has no text to show and would read out of bounds.
        if (spalte >= kopf.size())
            continue;
        std::string text = kern::lese_zelle_als_text(kopf[spalte]);
        auto vorhanden = std::find_if(analyse.spalten_vorschlaege.begin(), analyse.spalten_vorschlaege.end(),
                                      [&](const auto &p) { return p.first == text; });
        // Suggestions are keyed by header text: if two columns share a heading, there is one entry
        // and the later field replaces the earlier.
        if (vorhanden != analyse.spalten_vorschlaege.end())
            vorhanden->second = feld;
        else
            analyse.spalten_vorschlaege.emplace_back(std::move(text), feld);
    }
    // Taken from the mapping and not from the suggestions, because columns with the same heading
    // collapse into one suggestion there, and a field that is present would be reported missing.
    std::vector<std::string> felder;
    for (const auto &[spalte, feld] : zuordnung)
        felder.push_back(feld);
    analyse.fehlende_spalten = kern::fehlende_pflichtfelder(felder);
    for (std::size_t i = 1; i < tabelle.size(); ++i) {
        const kern::Tabellenzeile &zeile = tabelle[i];
        if (zeile_leer(zeile))
            continue;
        // Counts from 1 with the header as row 1, and skipped empty rows keep their number. With
        // rows 2 and 4 filled and row 3 empty, the reported numbers are 2 and 4, and gesamt_zeilen
        // ends at 4: the number of the last filled row, not a count of pupils.
        const std::uint64_t nummer = i + 1;
        analyse.gesamt_zeilen = nummer;
        const Zellwert geschlecht = kern::zelle_holen(zeile, zuordnung, kern::FELD_GESCHLECHT);
        Zellwert geburt = kern::zelle_holen(zeile, zuordnung, kern::FELD_GEBURTSJAHR);
        // The birth date is consulted only when the year cell is not filled; a filled but unusable
        // year is not replaced by it and goes on to the checks.
        if (!kern::ist_gefuellt(geburt))
            geburt = kern::zelle_holen(zeile, zuordnung, kern::FELD_GEBURTSDATUM);
        zeile_bewerten(analyse, nummer, kern::text_holen(zeile, zuordnung, kern::FELD_VORNAME),
                       kern::text_holen(zeile, zuordnung, kern::FELD_NACHNAME),
                       kern::text_holen(zeile, zuordnung, kern::FELD_KLASSE), geschlecht, geburt, aktuelles_jahr);
    }
    return analyse;
}

std::expected<ImportAnalyse, std::string> text_analysieren(std::string_view bytes, std::int64_t aktuelles_jahr) {
    auto text = kern::erkenne_kodierung(bytes);
    // Undecodable text is reported inside the analysis, while a failure of the CSV reader further
    // down is returned as unexpected.
    if (!text)
        return nur_fehler("Encoding-Fehler: " + text.error());
    // The same reader serves the header and then the records, so the header must be taken from it
    // first. A semicolon is assumed when no separator can be detected.
    kern::CsvLeser leser{.text = *text, .trennzeichen = kern::trennzeichen_erkennen(*text).value_or(';')};
    auto kopfsatz = kern::lese_csv_datensaetze(leser);
    if (!kopfsatz)
        return std::unexpected(std::move(kopfsatz.error()));
    // Covers both input without any record and a first record without fields.
    if (!*kopfsatz || (*kopfsatz)->empty())
        return nur_fehler("Keine Kopfzeile");
    const std::vector<std::string> &kopf = **kopfsatz;

    ImportAnalyse analyse;
    kern::Kopfzuordnung &vorschlaege = analyse.spalten_vorschlaege;
    for (const std::string &kopftext : kopf) {
        auto feld = kern::spalte_erkennen(kopftext);
        if (!feld)
            continue;
        // The first column recognised for a field keeps it. If two headings are both taken for the
        // class, the second is listed as ambiguous and supplies no values.
        if (std::any_of(vorschlaege.begin(), vorschlaege.end(), [&](const auto &p) { return p.second == *feld; })) {
            analyse.mehrdeutige_spalten.push_back({kopftext, {*feld}});
            continue;
        }
        auto gleich =
            std::find_if(vorschlaege.begin(), vorschlaege.end(), [&](const auto &p) { return p.first == kopftext; });
        if (gleich != vorschlaege.end())
            gleich->second = std::move(*feld);
        else
            vorschlaege.emplace_back(kopftext, std::move(*feld));
    }
    analyse.fehlende_spalten = kern::fehlende_pflichtfelder(felder_von(vorschlaege));
    const bool geschlecht_erkannt = std::any_of(vorschlaege.begin(), vorschlaege.end(),
                                                [](const auto &p) { return p.second == kern::FELD_GESCHLECHT; });

    // The header is number 1, so the first record gets 2, and three records leave gesamt_zeilen at
    // 4. Records are counted, not lines of the file.
    std::uint64_t nummer = 1;
    for (;;) {
        auto satz = kern::naechster_datensatz(kopf, leser);
        // A read error in the middle discards everything gathered so far; the caller gets only the
        // error.
        if (!satz)
            return std::unexpected(std::move(satz.error()));
        if (!*satz)
            break;
        analyse.gesamt_zeilen = ++nummer;
        const kern::Datensatz zugeordnet = kern::datensatz_zuordnen(**satz, vorschlaege);
        // Three cases are kept apart for the checks: no gender column gives an empty text, a
        // column without a value in this record gives Leer, and otherwise the cell holds the text
        // as read.
        Zellwert geschlecht = kern::Text{};
        if (geschlecht_erkannt) {
            geschlecht = kern::Leer{};
            for (const auto &[feld, wert] : zugeordnet) {
                if (feld == kern::FELD_GESCHLECHT) {
                    if (wert)
                        geschlecht = kern::Text{*wert};
                    // The first entry for the field decides, even when it has no value.
                    break;
                }
            }
        }
        zeile_bewerten(analyse, nummer, kern::feldtext(zugeordnet, kern::FELD_VORNAME),
                       kern::feldtext(zugeordnet, kern::FELD_NACHNAME), kern::feldtext(zugeordnet, kern::FELD_KLASSE),
                       geschlecht, kern::geburtsfeld(zugeordnet), aktuelles_jahr);
    }
    return analyse;
}

std::expected<ImportAnalyse, std::string> schueler_import_analysieren(const std::filesystem::path &pfad,
                                                                      std::int64_t aktuelles_jahr) {
    // Determined before reading, because a failed read is reported differently for the two kinds:
    // inside the analysis for a workbook, as unexpected for a text file.
    const bool tabelle = ist_tabellendatei(pfad);
    auto bytes = lies_datei(pfad);
    if (!bytes) {
        if (tabelle)
            return nur_fehler("Datei nicht lesbar: " + bytes.error().text);
        return std::unexpected(std::move(bytes.error().text));
    }
    if (tabelle) {
        auto gelesen = xlsx_tabelle_lesen(*bytes);
        if (!gelesen)
            return nur_fehler("Datei nicht lesbar: " + gelesen.error());
        return tabelle_analysieren(std::move(*gelesen), aktuelles_jahr);
    }
    return text_analysieren(*bytes, aktuelles_jahr);
}

} // namespace zuq::daten
