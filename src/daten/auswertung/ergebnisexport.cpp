// The result export's table and files. The table is joined from the tables the event's kept evaluation was
// computed on, so a download reads nothing the evaluation has not read; the CSV is written by hand, the workbook
// through libxlsxwriter into a private working folder that is removed again before the file is handed back.
#include "daten/auswertung/ergebnisexport.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "daten/speicher/dateien.hpp"

#include <fmt/format.h>
#include <sys/statvfs.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>

namespace zuq::daten {

namespace {

std::string_view urkundenbezeichnung(kern::Urkundentyp typ) {
    switch (typ) {
    case kern::Urkundentyp::ehren:
        return "Ehrenurkunde";
    case kern::Urkundentyp::sieger:
        return "Siegerurkunde";
    case kern::Urkundentyp::teilnahme:
        return "Teilnehmerurkunde";
    }
    return "Teilnehmerurkunde";
}

std::string_view geschlechtstext(const Schueler &s) {
    // `divers` takes precedence; `geschlecht` is looked at only without it.
    if (s.divers)
        return "divers";
    return s.geschlecht == kern::Geschlecht::M ? "m" : "w";
}

// The number of Unicode characters of a UTF-8 text (every byte that does not continue a sequence).
std::size_t zeichenzahl(std::string_view text) {
    // "Größe" has 7 bytes but 5 characters, as the second bytes of ö and ß are skipped. Column
    // widths need the character count.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string xlsx_fehler(lxw_error fehler) {
    return fmt::format("Excel-Export: {}", lxw_strerror(fehler));
}

// A workbook that could not be written to its file: libxlsxwriter names only its own step ("Zip generic error
// ZIP_ERRNO"), the system's error number says why. A disk without room is named as such even when the number was
// lost on the way out of the library.
std::string xlsx_schreibfehler(lxw_error fehler, int nummer, const std::filesystem::path &ordner) {
    // The disk is asked only when no error number arrived. `ordner` must still exist at this
    // point, which holds as long as the caller keeps its working folder.
    struct statvfs platz {};
    if (nummer == 0 && ::statvfs(ordner.c_str(), &platz) == 0 && platz.f_bavail == 0)
        nummer = ENOSPC;
    if (nummer != 0)
        return fmt::format("Die Excel-Datei ließ sich nicht schreiben: {}", DatenFehler::datei_errno(nummer).anzeige());
    return fmt::format("Die Excel-Datei ließ sich nicht schreiben ({}).", lxw_strerror(fehler));
}

// The performances of the participations that have one and whose squad and discipline exist, in participation
// order.
std::vector<Leistungseintrag>
leistungseintraege_sammeln(const std::vector<Teilnahme> &teilnahmen,
                           const std::unordered_map<std::int64_t, std::int64_t> &disziplin_nach_riege,
                           const std::unordered_map<std::int64_t, const Disziplin *> &disziplinen) {
    // One label per discipline, made once: thousands of participations share a handful of disciplines.
    std::unordered_map<std::int64_t, std::string> bezeichnungen;
    std::vector<Leistungseintrag> eintraege;
    eintraege.reserve(teilnahmen.size());
    for (const auto &t : teilnahmen) {
        // Tests whether a value is stored, not what it is: a performance of 0 is exported.
        if (!t.leistung)
            continue;
        auto riege = disziplin_nach_riege.find(t.riege_id);
        if (riege == disziplin_nach_riege.end())
            continue;
        auto disziplin = disziplinen.find(riege->second);
        if (disziplin == disziplinen.end())
            continue;
        // The label is built only when the discipline is met for the first time; later
        // participations find it under the same id.
        auto [bezeichnung, neu] = bezeichnungen.try_emplace(disziplin->first);
        if (neu)
            bezeichnung->second = spaltenbezeichnung(*disziplin->second);
        eintraege.push_back({bezeichnung->second, t.schueler_id, *t.leistung});
    }
    return eintraege;
}

Einstufungsindex einstufungsindex_bauen(std::span<const kern::Einstufung> eingestuft) {
    Einstufungsindex index;
    index.reserve(eingestuft.size());
    // Each pupil maps to the certificate's name and the total points. Should an id occur twice,
    // `try_emplace` keeps the first.
    for (const auto &e : eingestuft)
        index.try_emplace(e.schueler_id, std::string(urkundenbezeichnung(e.urkundentyp)), e.gesamtpunkte);
    return index;
}

} // namespace

std::string spaltenbezeichnung(const Disziplin &disziplin) {
    // Name "Sprint", `kennwert` "50m" and unit "s" give "Sprint 50m (s)"; empty parts are left out
    // with their space or brackets. The label is also what identifies a column, so disciplines
    // with the same label share one.
    std::string bezeichnung = disziplin.name;
    if (disziplin.kennwert && !disziplin.kennwert->empty())
        bezeichnung = fmt::format("{} {}", bezeichnung, *disziplin.kennwert);
    if (!disziplin.einheit.empty())
        bezeichnung = fmt::format("{} ({})", bezeichnung, disziplin.einheit);
    return bezeichnung;
}

Exporttabelle exporttabelle_bilden(std::span<const Schueler> schueler, std::span<const Leistungseintrag> eintraege,
                                   const Einstufungsindex &einstufungen, bool hoeher_ist_besser) {
    // std::string orders by unsigned bytes, a prefix first: "Sprint 100m" before "Sprint 50m", "Ü" after "Z".
    std::vector<std::string> spalten;
    for (const auto &e : eintraege)
        spalten.push_back(e.bezeichnung);
    // `unique` removes only neighbouring duplicates, so the sort has to come first.
    std::sort(spalten.begin(), spalten.end());
    spalten.erase(std::unique(spalten.begin(), spalten.end()), spalten.end());
    // The keys are views into `spalten`, which must not change from here on.
    std::unordered_map<std::string_view, std::size_t> spalte_nach_bezeichnung;
    for (std::size_t i = 0; i < spalten.size(); ++i)
        spalte_nach_bezeichnung.emplace(spalten[i], i);

    Exporttabelle tabelle;
    tabelle.kopfzeile = {"Klasse", "Nachname", "Vorname", "Geschlecht", "Geburtsjahr"};
    // Five fixed columns, one per label, then three for the result. The data rows below are filled
    // in exactly this order, so a new column has to be added in both places.
    tabelle.kopfzeile.insert(tabelle.kopfzeile.end(), spalten.begin(), spalten.end());
    for (const char *k : {"Gesamtpunkte", "Platz gesamt", "Urkunde"})
        tabelle.kopfzeile.emplace_back(k);

    // (pupil, column) -> performance; the first entry of a pair wins.
    std::unordered_map<std::int64_t, std::vector<std::optional<double>>> leistungen;
    for (const auto &e : eintraege) {
        auto &zeile = leistungen[e.schueler_id];
        // An empty row means the pupil is new here; it is sized once for all columns. There is at
        // least one column, since the entry at hand has contributed its label.
        if (zeile.empty())
            zeile.resize(spalten.size());
        // `at` cannot miss, because the columns were collected from these same entries.
        auto &zelle = zeile[spalte_nach_bezeichnung.at(e.bezeichnung)];
        if (!zelle)
            zelle = e.leistung;
    }

    // All totals are ranked, including those of ids that have no row in `schueler`, so places
    // refer to the whole evaluation.
    std::vector<std::int64_t> summen;
    summen.reserve(einstufungen.size());
    for (const auto &[id, eintrag] : einstufungen)
        summen.push_back(eintrag.second);
    std::sort(summen.begin(), summen.end());

    tabelle.datenzeilen.reserve(schueler.size());
    for (const auto &s : schueler) {
        std::vector<Exportzelle> zeile;
        zeile.reserve(tabelle.kopfzeile.size());
        zeile.emplace_back(s.klasse);
        zeile.emplace_back(s.nachname);
        zeile.emplace_back(s.vorname);
        zeile.emplace_back(std::string(geschlechtstext(s)));
        // Stored as a number so that the workbook gets a numeric cell.
        zeile.emplace_back(static_cast<double>(s.geburtsjahr));
        auto werte = leistungen.find(s.id);
        // A missing performance still adds an empty cell; without it the later values would slide
        // under the wrong heading.
        for (std::size_t i = 0; i < spalten.size(); ++i) {
            if (werte != leistungen.end() && werte->second[i])
                zeile.emplace_back(*werte->second[i]);
            else
                zeile.emplace_back(std::monostate{});
        }
        auto einstufung = einstufungen.find(s.id);
        // A pupil without a classification keeps the row, with the three result cells empty.
        if (einstufung == einstufungen.end()) {
            for (int i = 0; i < 3; ++i)
                zeile.emplace_back(std::monostate{});
        } else {
            const auto gesamt = einstufung->second.second;
            // Counts the strictly better totals, so equal totals share a place and the next one is
            // skipped. With 700, 850, 850, 900 and higher better, one total lies above 850: both
            // get place 2, and 700 gets place 4. With lower better, the totals before the first
            // equal one are counted instead.
            const auto besser = hoeher_ist_besser
                                    ? summen.end() - std::upper_bound(summen.begin(), summen.end(), gesamt)
                                    : std::lower_bound(summen.begin(), summen.end(), gesamt) - summen.begin();
            zeile.emplace_back(static_cast<double>(gesamt));
            zeile.emplace_back(static_cast<double>(1 + besser));
            zeile.emplace_back(einstufung->second.first);
        }
        tabelle.datenzeilen.push_back(std::move(zeile));
    }
    return tabelle;
}

Exporttabelle ergebnistabelle_bilden(const Veranstaltungsauswertung &auswertung) {
    const auto &tabellen = auswertung.tabellen;
    // Holds pointers into the evaluation's own table, which outlives this call.
    std::unordered_map<std::int64_t, const Disziplin *> disziplin_nach_id;
    for (const auto &d : tabellen.disziplinen)
        disziplin_nach_id.emplace(d.id, &d);
    std::unordered_map<std::int64_t, std::int64_t> disziplin_nach_riege;
    for (const auto &r : tabellen.riegen)
        disziplin_nach_riege.emplace(r.id, r.disziplin_id);
    auto eintraege = leistungseintraege_sammeln(tabellen.teilnahmen, disziplin_nach_riege, disziplin_nach_id);
    // In a competition the lower total is the better one, hence the negation.
    return exporttabelle_bilden(auswertung.schueler, eintraege,
                                einstufungsindex_bauen(auswertung.auswertung.eingestuft),
                                !auswertung.einstellungen.ist_wettbewerb());
}

std::string ergebnisse_als_csv(const Veranstaltungsauswertung &auswertung) {
    return csv_datei(ergebnistabelle_bilden(auswertung));
}

std::expected<std::string, std::string> ergebnisse_als_xlsx(const Veranstaltungsauswertung &auswertung,
                                                            const std::filesystem::path &datenordner) {
    return xlsx_datei(ergebnistabelle_bilden(auswertung), datenordner);
}

std::string csv_feld(std::string_view text) {
    std::string feld;
    // A leading apostrophe keeps a spreadsheet from taking the text as a formula: "=1+1" becomes
    // "'=1+1". Only the first character decides. This comes before the quoting so that the
    // apostrophe ends up inside the quotes.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        feld = "'";
    feld += text;
    if (feld.find_first_of(";\"\r\n") == std::string::npos)
        return feld;
    // Quotes within the text are doubled and the whole is enclosed: '-a;"b" becomes "'-a;""b""".
    std::string zitiert = "\"";
    for (char c : feld) {
        if (c == '"')
            zitiert += '"';
        zitiert += c;
    }
    zitiert += '"';
    return zitiert;
}

std::string csv_datei(const Exporttabelle &tabelle) {
    // The UTF-8 byte order mark lets Excel recognise the encoding, so that umlauts come out right.
    std::string datei = "\xEF\xBB\xBF";
    // Header and data rows share the separators and the line end; only the way a cell is written
    // differs.
    auto zeile_anhaengen = [&](const auto &zellen, auto &&schreiben) {
        bool erste = true;
        for (const auto &zelle : zellen) {
            if (!erste)
                datei += ';';
            erste = false;
            schreiben(zelle);
        }
        datei += "\r\n";
    };
    zeile_anhaengen(tabelle.kopfzeile, [&](const std::string &text) { datei += csv_feld(text); });
    for (const auto &zeile : tabelle.datenzeilen)
        zeile_anhaengen(zeile, [&](const Exportzelle &zelle) {
            // Text goes through `csv_feld`, numbers do not, so a negative number gets no
            // apostrophe. An empty cell matches neither branch and leaves nothing between its
            // semicolons.
            if (const auto *text = std::get_if<std::string>(&zelle))
                datei += csv_feld(*text);
            else if (const auto *zahl = std::get_if<double>(&zelle))
                datei += zahl_mit_komma(*zahl);
        });
    return datei;
}

std::expected<std::string, std::string> xlsx_datei(const Exporttabelle &tabelle,
                                                   const std::filesystem::path &datenordner) {
    // This libxlsxwriter writes to a file only; the file lives in a folder of its own that only this
    // process can read, and goes with it.
    auto ordner = Arbeitsordner::anlegen(datenordner, "zuq-export-");
    if (!ordner)
        return std::unexpected("Die Excel-Datei ließ sich nicht anlegen: " +
                               DatenFehler::datei(ordner.error()).anzeige());
    const auto pfad = (ordner->pfad() / "export.xlsx").string();
    lxw_workbook_options optionen{};
    // `tmpdir` wants a writable char pointer, hence the named string. It sends the library's
    // temporary files into the same private folder, so they are removed with it.
    auto tmp = ordner->pfad().string();
    optionen.tmpdir = tmp.data();
    lxw_workbook *buch = workbook_new_opt(pfad.c_str(), &optionen);
    if (!buch)
        return std::unexpected(xlsx_fehler(LXW_ERROR_MEMORY_MALLOC_FAILED));
    // The first failure drops the workbook without writing it.
    std::unique_ptr<lxw_workbook, void (*)(lxw_workbook *)> verwerfen(buch, lxw_workbook_free);
    // Sheet and format belong to the workbook and are freed with it, so neither gets an owner of
    // its own.
    lxw_worksheet *blatt = workbook_add_worksheet(buch, "Ergebnisse");
    if (!blatt)
        return std::unexpected(xlsx_fehler(LXW_ERROR_MEMORY_MALLOC_FAILED));
    lxw_format *fett = workbook_add_format(buch);
    if (!fett)
        return std::unexpected(xlsx_fehler(LXW_ERROR_MEMORY_MALLOC_FAILED));
    format_set_bold(fett);

    for (std::size_t c = 0; c < tabelle.kopfzeile.size(); ++c) {
        // Checked before the cast, as the library's column type is narrower than size_t and a
        // large index would wrap round to a valid column.
        if (c > LXW_COL_MAX - 1)
            return std::unexpected(xlsx_fehler(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
        const auto spalte = static_cast<lxw_col_t>(c);
        const auto &text = tabelle.kopfzeile[c];
        if (auto f = worksheet_write_string(blatt, 0, spalte, text.c_str(), fett); f != LXW_NO_ERROR)
            return std::unexpected(xlsx_fehler(f));
        // Characters plus 3, but at least 12: "Klasse" gets 12 and "Gesamtpunkte" 12 + 3 = 15.
        const double breite = static_cast<double>(std::max<std::size_t>(12, zeichenzahl(text) + 3));
        if (auto f = worksheet_set_column(blatt, spalte, spalte, breite, nullptr); f != LXW_NO_ERROR)
            return std::unexpected(xlsx_fehler(f));
    }
    for (std::size_t i = 0; i < tabelle.datenzeilen.size(); ++i) {
        // Row 0 is the header, so data row i goes to sheet row i + 1, and that index has to stay
        // below the sheet's row limit.
        if (i + 1 > LXW_ROW_MAX - 1)
            return std::unexpected(xlsx_fehler(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
        const auto reihe = static_cast<lxw_row_t>(i + 1);
        const auto &zeile = tabelle.datenzeilen[i];
        for (std::size_t c = 0; c < zeile.size(); ++c) {
            const auto spalte = static_cast<lxw_col_t>(c);
            // Stays at no error for cells that write nothing, so empty ones pass the check below.
            lxw_error f = LXW_NO_ERROR;
            if (const auto *text = std::get_if<std::string>(&zeile[c]))
                f = worksheet_write_string(blatt, reihe, spalte, text->c_str(), nullptr);
            else if (const auto *zahl = std::get_if<double>(&zeile[c]); zahl && std::isfinite(*zahl))
                f = worksheet_write_number(blatt, reihe, spalte, *zahl,
                                           nullptr); // a value no sheet can hold stays empty
            if (f != LXW_NO_ERROR)
                return std::unexpected(xlsx_fehler(f));
        }
    }
    // Without a heading, size() - 1 would wrap round. The last filter row equals the number of
    // data rows because the header is row 0: 3 pupils fill rows 0 to 3.
    if (!tabelle.kopfzeile.empty())
        if (auto f = worksheet_autofilter(blatt, 0, 0, static_cast<lxw_row_t>(tabelle.datenzeilen.size()),
                                          static_cast<lxw_col_t>(tabelle.kopfzeile.size() - 1));
            f != LXW_NO_ERROR)
            return std::unexpected(xlsx_fehler(f));
    // Keeps the header row in view while the data scrolls.
    worksheet_freeze_panes(blatt, 1, 0);

    // `workbook_close` frees the workbook even when it fails, so ownership has to be given up
    // first or it would be freed twice.
    verwerfen.release();
    // Cleared so that an older error is not reported as the cause of a failed write.
    errno = 0;
    if (auto f = workbook_close(buch); f != LXW_NO_ERROR)
        return std::unexpected(xlsx_schreibfehler(f, errno, ordner->pfad()));
    // The file is read into memory while `ordner` still exists; leaving the function removes the
    // folder and the file.
    auto bytes = dateiinhalt_lesen(pfad);
    if (!bytes)
        return std::unexpected("Die Excel-Datei ließ sich nicht lesen: " + bytes.error().anzeige());
    return std::move(*bytes);
}

} // namespace zuq::daten
