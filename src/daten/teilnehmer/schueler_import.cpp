/*
 * Turns an uploaded pupil list into rows of the table schueler in two passes over the same stored
 * file. The first pass only analyses: it maps header texts to fields and sorts data rows into
 * valid and problematic ones without a database connection. The second reads the file again,
 * builds one raw row per data row, applies corrections and choices, and stores what converts.
 * Workbooks and delimited text have separate readers that meet in shared row functions. Both
 * passes must number rows alike, because a correction is looked up by its row number. Storing is
 * one transaction; numbering the pupils follows it separately.
 */
#include "daten/teilnehmer/schueler_import.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "kern/import_text.hpp"
#include "kern/modell.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cassert>

namespace zuq::daten {

namespace {

using kern::Zellwert;

// Wraps a refusal as an ordinary analysis whose only content is the message. Callers return it
// where the upload is to be answered with a sentence, while errors that end the analysis itself
// travel as the unexpected value.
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

// The checks every data row gets, whichever file it came from. The texts are trimmed; they are copied only into
// a row that is kept for the form. Of the gender and birth cells the caller gives what the checks read (the text
// of the one as `kern::lese_zelle_als_text` has it, its reading, the year of the other); the cells themselves
// (`zellen()`, both as a pair) only a listed row needs, and only then are they asked for.
template <typename Zellen>
void zeile_bewerten(ImportAnalyse &analyse, std::uint64_t zeile, std::string_view vorname, std::string_view nachname,
                    std::string_view klasse, std::string_view geschlecht_text, const kern::Geschlechtsangabe &angabe,
                    std::optional<std::int64_t> jahr, const Zellen &zellen, std::int64_t aktuelles_jahr) {
    // An unclear gender has to be tested before the validity check, so that such a row goes on to
    // the list below instead of being counted as valid. Valid rows leave nothing but the count;
    // their texts are not copied.
    if (!angabe.unklar && kern::zeile_gueltig(!vorname.empty(), !nachname.empty(), !klasse.empty(), angabe.geschlecht,
                                              jahr, aktuelles_jahr)) {
        ++analyse.gueltige_zeilen;
        return;
    }
    // Beyond the list a row is only counted.
    if (analyse.problematische_zeilen.size() >= kern::HOECHSTE_PROBLEMZEILEN) {
        ++analyse.weitere_problemzeilen;
        return;
    }
    // For a workbook row the call gives a pair of references to the caller's cells, for a text row
    // a pair of newly built cells. Binding the result to a const reference keeps that pair alive
    // until the end of the function, so both kinds can be used in the same way below.
    const auto &[geschlecht_zelle, geburt_zelle] = zellen();
    // The message for an unclear gender replaces the other checks: a row that also lacks its
    // surname is listed with the gender message alone, because the function returns before
    // `zeile_pruefen` runs.
    if (angabe.unklar) {
        UnklaresGeschlecht unklar{
            zeile, std::string(geschlecht_text), {std::string(vorname), std::string(nachname), std::string(klasse)}};
        // Only a listed row has a form to settle its gender in.
        if (kern::problemzeile_merken(
                analyse.problematische_zeilen, analyse.weitere_problemzeilen,
                kern::problemzeile_bilden(
                    zeile, std::string(vorname), std::string(nachname), std::string(klasse), geschlecht_zelle,
                    geburt_zelle,
                    fmt::format(
                        "Geschlecht unklar (Wert: \u201E{}\u201C) - bitte weiblich oder m\u00E4nnlich w\u00E4hlen",
                        kern::import_trimmen(geschlecht_text)))))
            analyse.unklare_geschlechter.push_back(std::move(unklar));
        return;
    }
    auto meldungen = kern::zeile_pruefen(!vorname.empty(), !nachname.empty(), !klasse.empty(), angabe.geschlecht, jahr,
                                         geschlecht_zelle, geburt_zelle, aktuelles_jahr);
    kern::problemzeile_merken(analyse.problematische_zeilen, analyse.weitere_problemzeilen,
                              kern::problemzeile_bilden(zeile, std::string(vorname), std::string(nachname),
                                                        std::string(klasse), geschlecht_zelle, geburt_zelle,
                                                        fmt::format("{}", fmt::join(meldungen, "; "))));
}

// Empty means no cell at all, or only `Leer` cells and texts of length zero. A number counts as
// content, and so does a text made of blanks, since nothing is trimmed here.
bool zeile_leer(const Blattzeile &zeile) {
    return std::all_of(zeile.begin(), zeile.end(), [](const Blattzelle &z) {
        if (std::holds_alternative<kern::Leer>(z.wert))
            return true;
        const auto *t = std::get_if<kern::Text>(&z.wert);
        return t && t->wert.empty();
    });
}

// Every text cell in NFC, as `kern::zellen_normalisieren` does for a written-out table.
void normalisieren(Blatttabelle &tabelle) {
    // Each text is moved into a table of one cell and back, so that the rule of `kern` is used
    // without writing out the sparse table. The cell is moved from in between and must get its
    // value back before anyone reads it. Columns and row order stay as they were.
    for (Blattzeile &zeile : tabelle) {
        for (Blattzelle &zelle : zeile) {
            if (std::holds_alternative<kern::Text>(zelle.wert)) {
                kern::Tabelle eine{{std::move(zelle.wert)}};
                zelle.wert = std::move(kern::zellen_normalisieren(std::move(eine))[0][0]);
            }
        }
    }
}

// How much of a data row the mapping reads: up to its rightmost column.
std::size_t zuordnungsbreite(const kern::Spaltenzuordnung &zuordnung) {
    // The width is one more than the highest mapped column: fields in columns 0 and 3 give 4. A
    // mapping without any column gives 0, and `ausschreiben` then returns rows without cells.
    std::size_t breite = 0;
    for (const auto &[spalte, feld] : zuordnung)
        breite = std::max(breite, spalte + 1);
    return breite;
}

} // namespace

// Only the ending of the name decides, not the content. Analysis and import both ask this
// function, so a file takes the same path in both. Any other ending leads to the text path, where
// `mappe_statt_text` still looks at the bytes first.
bool ist_tabellendatei(const std::filesystem::path &pfad) {
    const std::string klein = kern::import_klein(zuq::text::utf8_verlustbehaftet(pfad.native()));
    return klein.ends_with(".xlsx") || klein.ends_with(".xlsm");
}

// Writes a sparse row out so that the index is the column, cut off at `breite`. The cells must be
// in ascending order of column: the last one sets the length, and the loop stops at the first one
// beyond it. With cells in columns 0 and 5 and a width of 3, the length is min(6, 3) = 3, cell 0
// is copied, cell 5 ends the loop, and positions 1 and 2 keep the default value.
kern::Tabellenzeile ausschreiben(const Blattzeile &zeile, std::size_t breite) {
    kern::Tabellenzeile dicht;
    if (zeile.empty())
        return dicht;
    dicht.resize(std::min<std::size_t>(zeile.back().spalte + std::size_t{1}, breite));
    for (const Blattzelle &zelle : zeile) {
        if (zelle.spalte >= dicht.size())
            break;
        dicht[zelle.spalte] = zelle.wert;
    }
    return dicht;
}

kern::Tabelle ausschreiben(const Blatttabelle &tabelle) {
    kern::Tabelle dicht;
    dicht.reserve(tabelle.size());
    for (const Blattzeile &zeile : tabelle)
        dicht.push_back(ausschreiben(zeile));
    return dicht;
}

// The reverse of `ausschreiben`: drops the `Leer` cells and notes the column of each remaining
// one, in ascending order as `ausschreiben` requires. There is one sparse row for each dense one,
// even when it ends up without cells, because the row number of the file is taken from the index.
Blatttabelle verdichten(const kern::Tabelle &tabelle) {
    Blatttabelle duenn(tabelle.size());
    for (std::size_t z = 0; z < tabelle.size(); ++z) {
        for (std::size_t s = 0; s < tabelle[z].size(); ++s) {
            if (!std::holds_alternative<kern::Leer>(tabelle[z][s]))
                duenn[z].push_back({static_cast<std::uint32_t>(s), tabelle[z][s]});
        }
    }
    return duenn;
}

ImportAnalyse tabelle_analysieren(kern::Tabelle tabelle, std::int64_t aktuelles_jahr) {
    return blatt_analysieren(verdichten(tabelle), aktuelles_jahr);
}

// Takes the first row as the header and every later one as data. The texts are normalised before
// anything else, so the header is matched and the cells are judged in the same form the import
// uses. A table without rows gives only the message; missing mandatory fields are noted, but the
// rows are still judged.
ImportAnalyse blatt_analysieren(Blatttabelle tabelle, std::int64_t aktuelles_jahr) {
    normalisieren(tabelle);
    if (tabelle.empty())
        return nur_fehler("Keine Daten");
    ImportAnalyse analyse;
    const kern::Tabellenzeile kopf = ausschreiben(tabelle.front());
    const kern::Spaltenzuordnung zuordnung = kern::spalten_nach_stichworten(kopf);
    const std::size_t breite = zuordnungsbreite(zuordnung);
    // The suggestions are keyed by header text, so two columns with the same text share one entry,
    // and the field that comes later in the mapping replaces the earlier one. Reading the rows is
    // not affected by this, since it goes by column through `zuordnung`.
    for (const auto &[spalte, feld] : zuordnung) {
        if (spalte >= kopf.size())
            continue;
        std::string text = kern::lese_zelle_als_text(kopf[spalte]);
        auto vorhanden = std::find_if(analyse.spalten_vorschlaege.begin(), analyse.spalten_vorschlaege.end(),
                                      [&](const auto &p) { return p.first == text; });
        if (vorhanden != analyse.spalten_vorschlaege.end())
            vorhanden->second = feld;
        else
            analyse.spalten_vorschlaege.emplace_back(std::move(text), feld);
    }
    // The fields come from the mapping and not from the suggestions. When two columns with equal
    // header text carry different fields, the suggestions keep only one of them, and the other
    // would be reported as missing although its column is read.
    std::vector<std::string> felder;
    for (const auto &[spalte, feld] : zuordnung)
        felder.push_back(feld);
    analyse.fehlende_spalten = kern::fehlende_pflichtfelder(felder);
    for (std::size_t i = 1; i < tabelle.size(); ++i) {
        // Blank rows are skipped but keep their number, because the number comes from the index:
        // index 4 is row 5. `gesamt_zeilen` therefore ends as the number of the last row with
        // content. With a header, data in row 2, a blank row 3 and data in row 4 it is 4, not 2.
        if (zeile_leer(tabelle[i]))
            continue;
        const kern::Tabellenzeile zeile = ausschreiben(tabelle[i], breite);
        const std::uint64_t nummer = i + 1;
        analyse.gesamt_zeilen = nummer;
        const Zellwert geschlecht = kern::zelle_holen(zeile, zuordnung, kern::FELD_GESCHLECHT);
        // A filled birth year wins over the birth date; the date column is consulted only when the
        // year cell is not filled. The import chooses in the same order.
        Zellwert geburt = kern::zelle_holen(zeile, zuordnung, kern::FELD_GEBURTSJAHR);
        if (!kern::ist_gefuellt(geburt))
            geburt = kern::zelle_holen(zeile, zuordnung, kern::FELD_GEBURTSDATUM);
        const std::string geschlecht_text = kern::lese_zelle_als_text(geschlecht);
        zeile_bewerten(
            analyse, nummer, kern::text_holen(zeile, zuordnung, kern::FELD_VORNAME),
            kern::text_holen(zeile, zuordnung, kern::FELD_NACHNAME),
            kern::text_holen(zeile, zuordnung, kern::FELD_KLASSE), geschlecht_text,
            kern::geschlecht_erkennen(geschlecht_text), kern::geburtsjahr_erkennen(geburt),
            [&] { return std::pair<const Zellwert &, const Zellwert &>(geschlecht, geburt); }, aktuelles_jahr);
    }
    return analyse;
}

namespace {

// The analysis of an upload decoded by `kern::erkenne_kodierung` (or its failure).
std::expected<ImportAnalyse, std::string> dekodiert_analysieren(std::expected<std::string, std::string> text,
                                                                std::int64_t aktuelles_jahr) {
    // A text that cannot be decoded, and below a file without a header, are answered with a
    // message inside the analysis. An error of the CSV reader ends the analysis with the
    // unexpected value instead, even when earlier records were already judged.
    if (!text)
        return nur_fehler("Encoding-Fehler: " + text.error());
    // The semicolon stands in when no separator is recognised in the text. The import falls back
    // to the same one, so both passes split the records alike.
    kern::CsvLeser leser{.text = *text, .trennzeichen = kern::trennzeichen_erkennen(*text).value_or(';')};
    auto kopfsatz = kern::lese_csv_datensaetze(leser);
    if (!kopfsatz)
        return std::unexpected(std::move(kopfsatz.error()));
    if (!*kopfsatz || (*kopfsatz)->empty())
        return nur_fehler("Keine Kopfzeile");
    const std::vector<std::string> &kopf = **kopfsatz;

    ImportAnalyse analyse;
    kern::Kopfzuordnung &vorschlaege = analyse.spalten_vorschlaege;
    // The first column recognised for a field keeps it. A later column recognised for the same
    // field is listed as ambiguous and gets no suggestion: with two headers A and B that both
    // stand for the surname, A is suggested and B is reported together with that field.
    for (const std::string &kopftext : kopf) {
        auto feld = kern::spalte_erkennen(kopftext);
        if (!feld)
            continue;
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

    // What `kern::naechster_datensatz` and `kern::datensatz_zuordnen` make of every record, worked out once
    // from the header: a pair per header text in the order the texts first appear, holding the last column
    // of that text; a field from the last pair whose text the suggestions map to it.
    std::vector<std::size_t> paar_spalten;
    std::vector<std::string_view> paar_texte;
    // For the header texts A, B, A this leaves the texts A and B with the columns 2 and 1, so
    // column 0 is not read at all. The texts are views into `kopf`, which has to stay unchanged
    // while they are in use.
    for (std::size_t i = 0; i < kopf.size(); ++i) {
        const auto gleich = std::find(paar_texte.begin(), paar_texte.end(), std::string_view(kopf[i]));
        if (gleich != paar_texte.end()) {
            paar_spalten[static_cast<std::size_t>(gleich - paar_texte.begin())] = i;
        } else {
            paar_texte.push_back(kopf[i]);
            paar_spalten.push_back(i);
        }
    }
    auto feldspalte = [&](std::string_view feld) {
        std::optional<std::size_t> spalte;
        for (std::size_t p = 0; p < paar_texte.size(); ++p) {
            const auto k = std::find_if(vorschlaege.begin(), vorschlaege.end(),
                                        [&](const auto &v) { return v.first == paar_texte[p]; });
            if (k != vorschlaege.end() && k->second == feld)
                spalte = paar_spalten[p];
        }
        return spalte;
    };
    const auto spalte_vorname = feldspalte(kern::FELD_VORNAME), spalte_nachname = feldspalte(kern::FELD_NACHNAME),
               spalte_klasse = feldspalte(kern::FELD_KLASSE), spalte_geschlecht = feldspalte(kern::FELD_GESCHLECHT),
               spalte_jahr = feldspalte(kern::FELD_GEBURTSJAHR), spalte_datum = feldspalte(kern::FELD_GEBURTSDATUM);

    kern::CsvSatz satz;
    const std::vector<std::string_view> &felder = satz.felder;
    // A field of the record: none when the header has no column for it or the record ends before it.
    auto wert = [&](const std::optional<std::size_t> &spalte) -> std::optional<std::string_view> {
        if (!spalte || *spalte >= felder.size())
            return std::nullopt;
        return felder[*spalte];
    };
    // A field without a column, or one the record is too short for, reads as an empty text, so
    // `zeile_bewerten` treats it in the same way as a cell left blank.
    auto feldtext = [&](const std::optional<std::size_t> &spalte) {
        const auto w = wert(spalte);
        return w ? kern::import_trimmen(*w) : std::string_view();
    };
    // A gender column holds a few spellings: each is read once.
    std::vector<std::pair<std::string, kern::Geschlechtsangabe>> geschlechter;
    // Looks the exact, untrimmed text up in a short list before it is recognised. The list stops
    // growing at 16 entries, which bounds the search when the column holds arbitrary text: a 17th
    // spelling is still recognised, but worked out again each time it occurs.
    auto geschlecht_lesen = [&](std::string_view text) {
        for (const auto &[gelesen, angabe] : geschlechter) {
            if (gelesen == text)
                return angabe;
        }
        const kern::Geschlechtsangabe angabe = kern::geschlecht_erkennen(text);
        if (geschlechter.size() < 16)
            geschlechter.emplace_back(text, angabe);
        return angabe;
    };
    // The header counts as row 1, so the first record is number 2. `text_importieren` starts at
    // the same value, and the two counts have to stay in step: a correction entered for row 7 of
    // the analysis is applied to row 7 of the import.
    std::uint64_t nummer = 1;
    for (;;) {
        auto gelesen = kern::lese_csv_felder(leser, satz);
        if (!gelesen)
            return std::unexpected(std::move(gelesen.error()));
        if (!*gelesen)
            break;
        // A record without any field does not get a number, whereas one made only of empty fields
        // is numbered first and skipped afterwards. Moving the increment would shift the numbers
        // of all later rows.
        if (felder.empty())
            continue;
        ++nummer;
        // Only the columns kept in `paar_spalten` decide whether a record is empty. Under a header
        // of three different texts, a record with three empty fields and a filled fourth one is
        // skipped, because no header stands above the fourth.
        if (std::all_of(paar_spalten.begin(), paar_spalten.end(),
                        [&](std::size_t s) { return s >= felder.size() || felder[s].empty(); }))
            continue;
        analyse.gesamt_zeilen = nummer;
        // The cells as a table row would hold them: without a gender column an empty `Text`, which reads as "";
        // a record that ends before the column `Leer`, which reads as "None".
        std::optional<std::string_view> geschlecht = std::string_view();
        if (geschlecht_erkannt)
            geschlecht = wert(spalte_geschlecht);
        const std::string_view geschlecht_text = geschlecht ? *geschlecht : std::string_view("None");
        std::optional<std::string_view> geburt;
        // The year is passed over only when it has no characters at all; a year field made of
        // blanks still keeps the date from being used.
        if (const auto jahr = wert(spalte_jahr); jahr && !jahr->empty())
            geburt = jahr;
        else
            geburt = wert(spalte_datum);
        // Builds owned cells from the views of the record. `zeile_bewerten` calls this only for a
        // row it may list, so valid rows and rows beyond the list cost no copies here.
        const auto zellen = [&] {
            const auto zelle = [](const std::optional<std::string_view> &w) -> Zellwert {
                if (w)
                    return kern::Text{std::string(*w)};
                return kern::Leer{};
            };
            return std::pair<Zellwert, Zellwert>(zelle(geschlecht), zelle(geburt));
        };
        zeile_bewerten(analyse, nummer, feldtext(spalte_vorname), feldtext(spalte_nachname), feldtext(spalte_klasse),
                       geschlecht_text, geschlecht_lesen(geschlecht_text),
                       geburt ? kern::geburtsjahr_aus_text(*geburt) : std::nullopt, zellen, aktuelles_jahr);
    }
    return analyse;
}

} // namespace

// Chooses the reader by the file name and decides how a failure is reported. A workbook that
// cannot be read gives an analysis with a message, while a text file that cannot be read gives the
// unexpected value.
std::expected<ImportAnalyse, std::string> schueler_import_analysieren(const std::filesystem::path &pfad,
                                                                      std::int64_t aktuelles_jahr) {
    const bool tabelle = ist_tabellendatei(pfad);
    auto bytes = dateiinhalt_lesen(pfad);
    if (!bytes) {
        if (tabelle)
            return nur_fehler("Datei nicht lesbar: " + bytes.error().text);
        return std::unexpected(std::move(bytes.error().text));
    }
    if (tabelle) {
        auto gelesen = lies_xlsx_tabelle(*bytes);
        if (!gelesen) {
            // The short message is meant for the analysis, and the details of the reader are kept
            // beside it in a field of their own; `upload_analysieren` later passes them to the
            // log.
            ImportAnalyse analyse = nur_fehler("Datei nicht lesbar: " + gelesen.error().meldung);
            analyse.fehler_einzelheiten = std::move(gelesen.error().einzelheiten);
            return analyse;
        }
        return blatt_analysieren(std::move(*gelesen), aktuelles_jahr);
    }
    // A workbook under another file name is refused here, before its bytes are taken for text. The
    // check has to come before the decoding, which moves the bytes away.
    if (auto satz = mappe_statt_text(*bytes))
        return nur_fehler("Datei nicht lesbar: " + *satz);
    return dekodiert_analysieren(kern::erkenne_kodierung_aus(std::move(*bytes)), aktuelles_jahr);
}

// ---------------------------------------------------------------------------------------------------------
// Der Import

namespace {

// Inserts inside the caller's transaction; the database's own text on the first failure.
std::expected<void, std::string> einfuegen(Verbindung &verbindung, const std::vector<kern::ImportSchueler> &schueler) {
    // One statement is prepared and used again for all pupils. The number is stored as 0, which is
    // what `nummeriere_schueler` looks for. The function opens no transaction of its own: pupils
    // inserted before a failure are undone only if the caller rolls back.
    auto anweisung = verbindung.vorbereiten(
        "INSERT INTO schueler (vorname, nachname, klasse, geschlecht, geburtsjahr, divers, behinderungsklasse, "
        "nur_zwei_disziplinen_moeglich, nummer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, 0)");
    if (!anweisung)
        return std::unexpected(anweisung.error().text);
    for (const kern::ImportSchueler &s : schueler) {
        // This is the disability class, not the school class, which is bound from `s.klasse`. It
        // stays without a value when the pupil has none.
        std::optional<std::string_view> klasse;
        if (s.behinderungsklasse)
            klasse = kern::als_text(*s.behinderungsklasse);
        // SQLite refuses new values on a statement that has run and was not reset, so without this
        // line the second pupil could not be bound.
        anweisung->zuruecksetzen();
        auto r =
            anweisung->binde_alle({s.vorname, s.nachname, s.klasse, s.geschlecht == kern::Geschlecht::M ? "M" : "W",
                                   static_cast<long long>(s.geburtsjahr), s.divers, klasse});
        if (r)
            r = anweisung->ausfuehren();
        if (!r)
            return std::unexpected(r.error().text);
    }
    return {};
}

// The pupils of one file row: from its correction when there is one (keeping the class read from the
// file, which the correction forms do not carry), else from its cells.
struct Rohzeile {
    std::string vorname, nachname, klasse;
    // Kept as cells rather than texts, because the conversion distinguishes an empty `Text` from
    // `Leer`, and a birth cell of a workbook need not be a text.
    Zellwert geschlecht, geburt, behinderung;
};

// Both file kinds end here once their raw row is built. A correction for this row number replaces
// the names, the school class, the gender and the birth value, while the disability class still
// comes from the file. The recorded gender choices are passed on only when there is no correction.
// An empty result means that the row gives no pupil to store.
std::optional<kern::ImportSchueler> zeile_importieren(kern::ImportErgebnis &ergebnis, std::uint64_t nummer,
                                                      const Rohzeile &roh, const ImportVorgaben &vorgaben,
                                                      std::int64_t aktuelles_jahr) {
    std::optional<kern::ImportSchueler> schueler;
    // The length before the conversion shows whether this very row added an entry to the failed
    // ones. Without the comparison, `back()` below could be the entry of an earlier row, which
    // would then receive the class of this one.
    const std::size_t fehlzeilen = ergebnis.fehlgeschlagene_zeilen.size();
    if (auto korrektur = vorgaben.korrekturen.find(nummer); korrektur != vorgaben.korrekturen.end()) {
        const ZeilenKorrektur &k = korrektur->second;
        schueler = kern::zeile_umwandeln(ergebnis, nummer, k.vorname, k.nachname, k.klasse, k.geschlecht,
                                         k.geburtsdatum, aktuelles_jahr);
        if (schueler)
            schueler->behinderungsklasse = kern::behinderungsklasse_der_zelle(roh.behinderung);
    } else {
        schueler = kern::tabelle_importieren(ergebnis, nummer, roh.vorname, roh.nachname, roh.klasse, roh.geschlecht,
                                             roh.geburt, roh.behinderung, vorgaben.geschlechter, aktuelles_jahr);
    }
    // A failed row carries its class on to the result page, whose correction stores it again.
    if (ergebnis.fehlgeschlagene_zeilen.size() > fehlzeilen)
        if (auto klasse = kern::behinderungsklasse_der_zelle(roh.behinderung))
            ergebnis.fehlgeschlagene_zeilen.back().behinderungsklasse = std::string(kern::als_text(*klasse));
    return schueler;
}

// Repeats the steps of `blatt_analysieren` up to the mapping, and takes the row number from the
// index in the same way, so corrections meet the rows they were made for. An empty table leaves a
// message in the result and gives no pupils, which is not an error for the caller.
std::vector<kern::ImportSchueler> blatt_importieren(kern::ImportErgebnis &ergebnis, Blatttabelle tabelle,
                                                    const ImportVorgaben &vorgaben, std::int64_t aktuelles_jahr) {
    std::vector<kern::ImportSchueler> zeilen;
    normalisieren(tabelle);
    if (tabelle.empty()) {
        ergebnis.fehler.emplace_back("Keine Daten");
        return zeilen;
    }
    const kern::Spaltenzuordnung zuordnung = kern::spalten_nach_stichworten(ausschreiben(tabelle.front()));
    const std::size_t breite = zuordnungsbreite(zuordnung);
    for (std::size_t i = 1; i < tabelle.size(); ++i) {
        if (tabelle[i].empty() || zeile_leer(tabelle[i]))
            continue;
        const kern::Tabellenzeile zeile = ausschreiben(tabelle[i], breite);
        std::vector<std::pair<std::string, Zellwert>> felder;
        // A column beyond the end of the row is entered as `Leer`, so each mapped field has an
        // entry even when the row is short.
        for (const auto &[spalte, feld] : zuordnung)
            felder.emplace_back(feld, spalte < zeile.size() ? zeile[spalte] : Zellwert{kern::Leer{}});
        auto zelle = [&](std::string_view feld) -> const Zellwert * {
            for (const auto &[name, wert] : felder) {
                if (name == feld)
                    return &wert;
            }
            return nullptr;
        };
        Rohzeile roh{kern::feldtext_zelle(felder, kern::FELD_VORNAME),
                     kern::feldtext_zelle(felder, kern::FELD_NACHNAME),
                     kern::feldtext_zelle(felder, kern::FELD_KLASSE),
                     kern::Text{},
                     kern::Leer{},
                     kern::Leer{}};
        // A `Leer` gender cell leaves the empty `Text` set above, so in a workbook an empty cell
        // and a missing column are treated alike. `text_importieren` keeps the two apart.
        if (const Zellwert *g = zelle(kern::FELD_GESCHLECHT); g && !std::holds_alternative<kern::Leer>(*g))
            roh.geschlecht = kern::Text{kern::lese_zelle_als_text(*g)};
        if (const Zellwert *j = zelle(kern::FELD_GEBURTSJAHR); j && kern::ist_gefuellt(*j))
            roh.geburt = *j;
        else if (const Zellwert *d = zelle(kern::FELD_GEBURTSDATUM))
            roh.geburt = *d;
        if (const Zellwert *b = zelle(kern::FELD_BEHINDERUNGSKLASSE))
            roh.behinderung = *b;
        if (auto schueler = zeile_importieren(ergebnis, i + 1, roh, vorgaben, aktuelles_jahr))
            zeilen.push_back(std::move(*schueler));
    }
    return zeilen;
}

// The mapping of a text file: the recognised one (the first column of a field wins), then each chosen
// pair sets its header's field, an empty choice taking the column out. Reading through the chosen pairs
// alone would leave every other column unread and fail every row of a file with two candidate columns.
kern::Kopfzuordnung kopfzuordnung(const std::vector<std::string> &kopf, const kern::Kopfzuordnung &gewaehlt) {
    kern::Kopfzuordnung zuordnung;
    for (const std::string &kopftext : kopf) {
        auto feld = kern::spalte_erkennen(kopftext);
        if (!feld)
            continue;
        if (std::any_of(zuordnung.begin(), zuordnung.end(), [&](const auto &p) { return p.second == *feld; }))
            continue;
        if (std::none_of(zuordnung.begin(), zuordnung.end(), [&](const auto &p) { return p.first == kopftext; }))
            zuordnung.emplace_back(kopftext, std::move(*feld));
    }
    // The choices are applied in their order, and the entry is searched again for each, since an
    // erase shifts the entries. If A was recognised as the surname and the choices are A with an
    // empty field and B with the surname, A is erased, B is appended, and only B remains for the
    // surname. Choosing B alone would leave both mapped to it.
    for (const auto &[kopftext, feld] : gewaehlt) {
        auto vorhanden =
            std::find_if(zuordnung.begin(), zuordnung.end(), [&](const auto &p) { return p.first == kopftext; });
        if (feld.empty()) {
            if (vorhanden != zuordnung.end())
                zuordnung.erase(vorhanden);
        } else if (vorhanden != zuordnung.end()) {
            vorhanden->second = feld;
        } else {
            zuordnung.emplace_back(kopftext, feld);
        }
    }
    return zuordnung;
}

// Unlike the analysis, a text that cannot be decoded comes back as the unexpected value here. Only
// a missing header becomes a message in the result. When a later record cannot be read, the pupils
// collected so far are dropped with it, and nothing has been stored yet.
std::expected<std::vector<kern::ImportSchueler>, std::string> text_importieren(kern::ImportErgebnis &ergebnis,
                                                                               std::string_view bytes,
                                                                               const ImportVorgaben &vorgaben,
                                                                               std::int64_t aktuelles_jahr) {
    std::vector<kern::ImportSchueler> zeilen;
    auto text = kern::erkenne_kodierung(bytes);
    if (!text)
        return std::unexpected(std::move(text.error()));
    kern::CsvLeser leser{.text = *text, .trennzeichen = kern::trennzeichen_erkennen(*text).value_or(';')};
    auto kopfsatz = kern::lese_csv_datensaetze(leser);
    if (!kopfsatz)
        return std::unexpected(std::move(kopfsatz.error()));
    if (!*kopfsatz || (*kopfsatz)->empty()) {
        ergebnis.fehler.emplace_back("Keine Kopfzeile");
        return zeilen;
    }
    const std::vector<std::string> &kopf = **kopfsatz;
    const kern::Kopfzuordnung zuordnung = kopfzuordnung(kopf, vorgaben.spalten_zuordnung);
    const bool geschlecht_zugeordnet = std::any_of(zuordnung.begin(), zuordnung.end(),
                                                   [](const auto &p) { return p.second == kern::FELD_GESCHLECHT; });
    std::uint64_t nummer = 1;
    for (;;) {
        auto satz = kern::naechster_datensatz(kopf, leser);
        if (!satz)
            return std::unexpected(std::move(satz.error()));
        if (!*satz)
            break;
        // Counted before the test for emptiness, as in the analysis, so that an empty record uses
        // up its number.
        ++nummer;
        if (kern::datensatz_leer(**satz))
            continue;
        const kern::Datensatz zugeordnet = kern::datensatz_zuordnen(**satz, zuordnung);
        Rohzeile roh{kern::feldtext(zugeordnet, kern::FELD_VORNAME),
                     kern::feldtext(zugeordnet, kern::FELD_NACHNAME),
                     kern::feldtext(zugeordnet, kern::FELD_KLASSE),
                     kern::Text{},
                     kern::geburtsfeld(zugeordnet),
                     kern::Leer{}};
        // With a gender column the value starts as `Leer`, without one it stays an empty `Text`.
        // The analysis draws the same line, so a record that ends before the gender column is
        // judged alike in both passes.
        if (geschlecht_zugeordnet)
            roh.geschlecht = kern::Leer{};
        // The loop does not stop at the first match: when several columns are mapped to the
        // gender, the last one decides, even if it has no value. For the disability class, the
        // last one with a value does.
        for (const auto &[feld, wert] : zugeordnet) {
            if (feld == kern::FELD_GESCHLECHT && geschlecht_zugeordnet)
                roh.geschlecht = wert ? Zellwert{kern::Text{*wert}} : Zellwert{kern::Leer{}};
            else if (feld == kern::FELD_BEHINDERUNGSKLASSE && wert)
                roh.behinderung = kern::Text{*wert};
        }
        if (auto schueler = zeile_importieren(ergebnis, nummer, roh, vorgaben, aktuelles_jahr))
            zeilen.push_back(std::move(*schueler));
    }
    return zeilen;
}

} // namespace

// Collects first name, surname, school class and birth year of every stored pupil, the four parts
// by which `schueler_speichern` sorts out duplicates. The texts are moved out of the loaded list,
// which is not used afterwards. A pupil row that cannot be loaded fails the whole set, so no
// import runs against a partial one.
std::expected<kern::Identitaetsmenge, std::string> bestehende_identitaeten(Verbindung &verbindung) {
    auto schueler = schueler_lesen(verbindung);
    if (!schueler)
        return std::unexpected(schueler.error().anzeige());
    kern::Identitaetsmenge menge;
    menge.reserve(schueler->size());
    for (Schueler &s : *schueler)
        menge.insert({std::move(s.vorname), std::move(s.nachname), std::move(s.klasse), s.geburtsjahr});
    return menge;
}

// Stores the given pupils all together or not at all. It neither sorts out duplicates nor assigns
// numbers; `schueler_speichern` does both.
std::expected<void, std::string> schueler_einfuegen(Verbindung &verbindung,
                                                    const std::vector<kern::ImportSchueler> &schueler) {
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error().text);
    if (auto r = einfuegen(verbindung, schueler); !r)
        return r; // the transaction rolls back when it goes
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(r.error().text);
    return {};
}

// Tells whether at least one pupil has a number. While nobody has one, an import leaves its pupils
// at 0 and does not start the numbering by itself.
std::expected<bool, std::string> schueler_nummeriert(Verbindung &verbindung) {
    auto wert = verbindung.ganzzahl_abfrage("SELECT EXISTS(SELECT 1 FROM schueler WHERE nummer > 0)");
    if (!wert)
        return std::unexpected(wert.error().text);
    return *wert != 0;
}

// The result has three outcomes. The unexpected value means that the rows were not stored. A text
// means that they were stored but the numbering after it failed. An empty optional means that both
// went through, or that no numbering was due.
std::expected<std::optional<std::string>, std::string>
schueler_speichern(Verbindung &verbindung, kern::ImportErgebnis &ergebnis, std::vector<kern::ImportSchueler> zeilen) {
    {
        auto transaktion = Transaktion::beginne(verbindung);
        if (!transaktion)
            return std::unexpected(transaktion.error().text);
        // Read inside the transaction that also inserts, so the duplicates are sorted out against
        // the same state the new rows are added to.
        auto bekannt = bestehende_identitaeten(verbindung);
        if (!bekannt)
            return std::unexpected(std::move(bekannt.error()));
        // The counts are collected aside and added to the result only after the commit. Otherwise
        // a rollback would leave a result that reports pupils as imported who are not in the
        // table.
        kern::ImportErgebnis zaehlung;
        std::vector<kern::ImportSchueler> neu;
        for (kern::ImportSchueler &s : zeilen)
            kern::doppelte_aussortieren(zaehlung, neu, *bekannt, std::move(s));
        if (auto r = einfuegen(verbindung, neu); !r)
            return std::unexpected(std::move(r.error()));
        if (auto r = transaktion->bestaetige(); !r)
            return std::unexpected(r.error().text);
        ergebnis.importiert += zaehlung.importiert;
        ergebnis.uebersprungen += zaehlung.uebersprungen;
    }
    // The block above has ended, so its transaction is over and `nummeriere_schueler` opens one of
    // its own. A failure here does not take the stored pupils back; they keep the number 0 and are
    // picked up by the next numbering.
    auto nummeriert = schueler_nummeriert(verbindung);
    if (!nummeriert)
        return std::optional<std::string>(std::move(nummeriert.error()));
    if (*nummeriert) {
        auto anzahl = nummeriere_schueler(verbindung);
        if (!anzahl)
            return std::optional<std::string>(anzahl.error().anzeige());
        // Counts every pupil who was at 0, including those left over from earlier. If the highest
        // number is 120, with two new pupils and one older pupil without a number, they receive
        // 121 to 123 and the value is 3.
        ergebnis.neu_nummeriert = *anzahl;
    }
    return std::optional<std::string>();
}

// Reads the file anew, by the same choice of reader as the analysis, and hands the converted
// pupils to `schueler_speichern`. Rows that fail are recorded in the result and do not hold back
// the others. An unreadable workbook is a message in the result, an unreadable text file the
// unexpected value.
std::expected<ImportAusgang, std::string> schueler_importieren(Verbindung &verbindung,
                                                               const std::filesystem::path &pfad,
                                                               const ImportVorgaben &vorgaben,
                                                               std::int64_t aktuelles_jahr) {
    ImportAusgang ausgang;
    kern::ImportErgebnis &ergebnis = ausgang.ergebnis;
    const bool tabelle = ist_tabellendatei(pfad);
    auto bytes = dateiinhalt_lesen(pfad);
    if (!bytes) {
        if (!tabelle)
            return std::unexpected(std::move(bytes.error().text));
        ergebnis.fehler.push_back("Datei nicht lesbar: " + bytes.error().text);
        return ausgang;
    }
    std::vector<kern::ImportSchueler> zeilen;
    if (tabelle) {
        auto gelesen = lies_xlsx_tabelle(*bytes);
        if (!gelesen) {
            ergebnis.fehler.push_back("Datei nicht lesbar: " + gelesen.error().meldung);
            ausgang.fehler_einzelheiten = std::move(gelesen.error().einzelheiten);
        } else
            zeilen = blatt_importieren(ergebnis, std::move(*gelesen), vorgaben, aktuelles_jahr);
    } else if (auto satz = mappe_statt_text(*bytes)) {
        ergebnis.fehler.push_back("Datei nicht lesbar: " + *satz);
    } else {
        auto gelesen = text_importieren(ergebnis, *bytes, vorgaben, aktuelles_jahr);
        if (!gelesen)
            return std::unexpected(std::move(gelesen.error()));
        zeilen = std::move(*gelesen);
    }
    // Also reached with no rows, for example after a refused workbook. Nothing is inserted then,
    // but pupils still at 0 are numbered if others already have numbers.
    auto gespeichert = schueler_speichern(verbindung, ergebnis, std::move(zeilen));
    if (!gespeichert)
        return std::unexpected(std::move(gespeichert.error()));
    ausgang.nummerierung_fehler = std::move(*gespeichert);
    return ausgang;
}

namespace {

// The year comes from the clock of the context, not directly from the system. Callers take it once
// and pass it on, so all rows of one run are checked against the same year, even across midnight
// on New Year's Eve.
std::int64_t jahr_der_uhr(const Datenkontext &kontext) {
    return static_cast<int>(datum_von(kontext.jetzt()).year());
}

// Runs after the import has been stored, so a failing count must not turn the outcome into an
// error. Pupils and classes fall back to 0, while the disciplines stay without a value, which
// keeps an unknown count apart from a real 0.
Importbestand bestand_zaehlen(Verbindung &verbindung) {
    return {zaehle_schueler(verbindung).value_or(0), klassen_zaehlen(verbindung).value_or(0),
            [&]() -> std::optional<std::int64_t> {
                auto anzahl = disziplinen_zaehlen(verbindung);
                return anzahl ? std::optional(*anzahl) : std::nullopt;
            }()};
}

// The page names why a workbook was refused in a sentence of its own; what libzip or the XML reader said goes
// to the log, one line however the archive named its parts.
void ablehnung_protokollieren(const Anwendungsprotokoll &protokoll, std::string_view kennung,
                              const std::vector<std::string> &fehler, std::string_view einzelheiten) {
    // Writes nothing unless there are both details and a message, so an ordinary refusal without
    // reader details leaves no line. Only the first message is logged.
    if (einzelheiten.empty() || fehler.empty())
        return;
    std::string zeile = fmt::format("Upload {}: {} ({})", kennung, fehler.front(), einzelheiten);
    // Line breaks and other control characters become blanks, which keeps the entry on one line.
    // The cast matters where `char` is signed: the first byte of a UTF-8 umlaut, 0xC3, would be
    // -61 there, hence below 0x20, and would be replaced too.
    std::replace_if(
        zeile.begin(), zeile.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    protokolliere(protokoll, "INFO", "zuq_tool.schueler_import", zeile);
}

} // namespace

// The order matters: the store is tidied and the previous upload discarded before the new
// reception is looked at, so the old file is gone even when the new upload was broken off. If the
// previous upload cannot be looked up, the call ends there and the new one is not stored. A
// previous upload that no longer exists is simply passed over.
Uploadausgang upload_analysieren(const Datenkontext &kontext, const Anwendungsprotokoll &protokoll,
                                 Importannahme &annahme, std::optional<std::string_view> vorige_kennung) {
    importablage_aufraeumen(kontext.datenordner);
    // The session's previous upload goes before a new one is stored: one session, one current upload.
    if (vorige_kennung) {
        auto vorige = abgelegter_import(kontext.datenordner, *vorige_kennung);
        if (!vorige)
            return Uploadfehler{vorige.error().anzeige()};
        if (*vorige)
            abgelegten_import_verwerfen(**vorige);
    }
    if (annahme.abbruch == Importannahme::Abbruch::Zufall)
        return Uploadabbruch::kein_zufall;
    if (annahme.abbruch != Importannahme::Abbruch::Keiner)
        return Uploadfehler{annahme.fehlertext};
    // A complete file part with a name that nothing stopped was begun: only `anfang` makes the reception.
    assert(annahme.empfang);
    auto pfad = annahme.empfang->ablegen();
    if (!pfad)
        return Uploadfehler{pfad.error().anzeige()};
    // The path is moved into the record, so the next line has to read it from there. The record
    // also carries the year used for the checks. An analysis that fails is returned inside the
    // record too, not as an upload error.
    Uploadanalyse analyse{annahme.empfang->kennung(), std::move(*pfad), jahr_der_uhr(kontext), {}};
    analyse.analyse = schueler_import_analysieren(analyse.pfad, analyse.jahr);
    if (analyse.analyse)
        ablehnung_protokollieren(protokoll, analyse.kennung, analyse.analyse->fehler,
                                 analyse.analyse->fehler_einzelheiten);
    return analyse;
}

std::expected<Importabschluss, Importfehler>
abgelegten_import_uebernehmen(const Datenkontext &kontext, const Anwendungsprotokoll &protokoll,
                              const std::filesystem::path &pfad,
                              const std::expected<ImportVorgaben, std::string> &vorgaben) {
    // The steps run inside a lambda so that each of its early returns still reaches the discarding
    // of the file below. Missing settings, an event that cannot be opened and a failed import thus
    // all use up the upload, and another attempt needs a new one. This is also why the settings
    // arrive with their possible error instead of being checked by the caller.
    auto ausgang = [&]() -> std::expected<Importabschluss, Importfehler> {
        if (!vorgaben)
            return std::unexpected(vorgaben.error());
        auto zugang = veranstaltung_zugreifen(kontext);
        if (!zugang)
            return std::unexpected(std::move(zugang.error()));
        const std::int64_t jahr = jahr_der_uhr(kontext);
        auto importiert = schueler_importieren(zugang->verbindung, pfad, *vorgaben, jahr);
        if (!importiert)
            return std::unexpected(std::move(importiert.error()));
        ablehnung_protokollieren(protokoll, pfad.stem().string(), importiert->ergebnis.fehler,
                                 importiert->fehler_einzelheiten);
        // The access is copied and not moved, because the count further along in the same list
        // still uses its connection. The count is taken after the import and includes the new
        // pupils.
        return Importabschluss{*zugang, std::move(importiert->ergebnis), std::move(importiert->nummerierung_fehler),
                               bestand_zaehlen(zugang->verbindung), jahr};
    }();
    abgelegten_import_verwerfen(pfad);
    return ausgang;
}

// Takes the rows from the correction forms instead of a file, so there is no upload to read or
// discard. Each row keeps the number it had in the file, and rows that fail again are recorded
// under it. The valid rows are stored even if others fail, with the same check for duplicates and
// the same numbering as an import.
std::expected<Importabschluss, Importfehler> importzeilen_korrigieren(const Datenkontext &kontext,
                                                                      std::span<const Korrekturzeile> zeilen) {
    auto zugang = veranstaltung_zugreifen(kontext);
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    const std::int64_t jahr = jahr_der_uhr(kontext);
    kern::ImportErgebnis ergebnis;
    std::vector<kern::ImportSchueler> gueltig;
    for (const Korrekturzeile &z : zeilen) {
        const ZeilenKorrektur &k = z.felder;
        const auto klasse = kern::behinderungsklasse_der_zelle(kern::Text{z.behinderungsklasse});
        // As in `zeile_importieren`, the length before the conversion makes sure that the class is
        // attached only to an entry that this row has added.
        const std::size_t fehlzeilen = ergebnis.fehlgeschlagene_zeilen.size();
        auto schueler = kern::zeile_umwandeln(ergebnis, z.zeile, k.vorname, k.nachname, k.klasse, k.geschlecht,
                                              k.geburtsdatum, jahr);
        if (schueler) {
            schueler->behinderungsklasse = klasse;
            gueltig.push_back(std::move(*schueler));
        } else if (klasse && ergebnis.fehlgeschlagene_zeilen.size() > fehlzeilen) {
            // The row goes back to the result page with its class, whose next correction stores it again.
            ergebnis.fehlgeschlagene_zeilen.back().behinderungsklasse = std::string(kern::als_text(*klasse));
        }
    }
    auto gespeichert = schueler_speichern(zugang->verbindung, ergebnis, std::move(gueltig));
    if (!gespeichert)
        return std::unexpected(std::move(gespeichert.error()));
    return Importabschluss{*zugang, std::move(ergebnis), std::move(*gespeichert), bestand_zaehlen(zugang->verbindung),
                           jahr};
}

} // namespace zuq::daten
