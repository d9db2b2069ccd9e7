// The pupil import pages. The upload streams into the holding folder of daten/teilnehmer/importablage, which
// names it by its upload id only when it is complete, so a broken-off upload changes nothing (not even the
// session's previous upload). The import action takes the session's id away before it runs, so a double click
// cannot import the same file twice.
#include "server/seiten/schueler_import.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "daten/erfassung/riegenstand.hpp"
#include "daten/erfassung/schuelerverwaltung.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "daten/teilnehmer/importablage.hpp"
#include "kern/modell.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/multipart_datei.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "text/maskieren.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <unordered_set>
#include <utility>

namespace zuq::server::seiten {

namespace {

namespace fs = std::filesystem;
using daten::Json;

// Session entry holding the upload id. The analysis sets it once the upload is stored; the import,
// the next analysis and importkennung_vergessen remove it. importdatei_der_sitzung compares it
// with the id the page sends back.
constexpr std::string_view SITZUNGSSCHLUESSEL = "schueler_import_kennung";

// Flash categories of the import section. IMPORT_WEITER differs from the others: its text is not a
// sentence but the word "disziplinen" or "riegen", chosen in import_hinweise.
constexpr std::string_view IMPORT_FEHLER = "import-fehler";
constexpr std::string_view IMPORT_ERGEBNIS = "import-ergebnis";
constexpr std::string_view IMPORT_HINWEIS = "import-hinweis";
constexpr std::string_view IMPORT_WARNUNG = "import-hinweis-warnung";
constexpr std::string_view IMPORT_WEITER = "import-weiter";

constexpr std::string_view KEINE_TEILNEHMERDATEI = "Bitte eine Teilnehmerdatei auswählen.";
constexpr std::string_view FALSCHE_ENDUNG = "Erlaubt sind .csv, .xlsx und .xlsm.";
constexpr std::string_view KEIN_ZUFALL = "Das Betriebssystem liefert keine Zufallszahlen; der Import ist gerade nicht "
                                         "möglich. Bitte den Rechner neu starten.";
// Covers three cases alike: the form has no id, its id is not the session's, or no file is found
// under it.
constexpr std::string_view NICHT_GEFUNDEN =
    "Die hochgeladene Datei wurde nicht (mehr) gefunden - bitte die Teilnehmerdatei erneut auswählen.";
// Formatted through fmt::runtime, so the placeholder is not checked at compile time. A second
// placeholder would throw only when the message is due.
constexpr std::string_view NICHT_NUMMERIERT =
    "Die neuen Teilnehmer sind gespeichert, konnten aber nicht nummeriert werden: {}";

// A URL that cannot be built becomes an error page, so the handlers can return zur_importsektion's
// result directly.
Antwort umleitung_oder_fehler(std::expected<std::string, std::string> url) {
    return url ? umleiten(*url) : fehler_antwort(std::move(url.error()));
}

// The text goes into the session because the answer is a redirect and the next page has to show
// it. The session pointer is dereferenced unchecked here and in the other helpers, so the handlers
// rely on the nur_mit_sitzung wrapper in the route table.
Antwort import_fehler_umleitung(const Anfrage &anfrage, std::string text) {
    flash_mit_text(*anfrage.sitzung, IMPORT_FEHLER, std::move(text));
    return umleitung_oder_fehler(zur_importsektion());
}

// The uploaded list could not be kept in the data folder until its import (a full disk, a folder that cannot be
// made): the teacher is told, and may try again once there is room.
std::string ablagefehler(std::string_view grund) {
    return fmt::format("Die hochgeladene Liste ließ sich nicht zwischenspeichern: {}", grund);
}

// The id goes first, then the file, so the session does not name a file that is already being
// discarded.
void importkennung_vergessen(const Anfrage &anfrage, const fs::path &pfad) {
    sitzungswert_entfernen(*anfrage.sitzung, SITZUNGSSCHLUESSEL);
    daten::abgelegten_import_verwerfen(pfad);
}

std::string importfehler_text(const daten::Importfehler &fehler) {
    // Importfehler holds either a DatenFehler or a finished text. A further alternative would need
    // its own branch here, since std::get throws when the variant holds something else.
    if (const auto *datenfehler = std::get_if<daten::DatenFehler>(&fehler))
        return datenfehler->anzeige();
    return std::get<std::string>(fehler);
}

// Each name once, with its first value, in the order of first occurrence.
Paare eindeutige_namen(const Paare &formular) {
    // The set holds views of the names in formular, which outlives it and is not changed during
    // the loop.
    std::unordered_set<std::string_view> gesehen;
    Paare ergebnis;
    for (const auto &[name, wert] : formular)
        if (gesehen.insert(name).second)
            ergebnis.emplace_back(name, wert);
    return ergebnis;
}

// Removes teil wherever it occurs, not just at the front: "spalte_spalte_Name" without "spalte_"
// gives "Name". It runs once from left to right, so a match formed by joining the remains stays:
// "spspalte_alte_x" becomes "spalte_x". teil must not be empty, otherwise i would stop advancing
// and the loop would not end.
std::string ohne_jedes(std::string_view text, std::string_view teil) {
    std::string ergebnis;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with(teil)) {
            i += teil.size();
        } else {
            ergebnis += text[i];
            ++i;
        }
    }
    return ergebnis;
}

// ---------------------------------------------------------------------------------------------------------
// Page data

Json problemzeile_json(const kern::ProblemZeile &z) {
    // Used by both the analysis page and the result page, so a changed key affects two templates.
    // Sex and birth date are passed on as the raw texts of the row, so that the page can show what
    // was entered.
    Json zeile = Json::object();
    zeile["zeile"] = z.zeile;
    zeile["vorname"] = z.vorname;
    zeile["nachname"] = z.nachname;
    zeile["klasse"] = z.klasse;
    zeile["geschlecht_roh"] = z.geschlecht_roh;
    zeile["geburtsdatum_roh"] = z.geburtsdatum_roh;
    zeile["grund"] = z.grund;
    zeile["behinderungsklasse"] = z.behinderungsklasse;
    return zeile;
}

Json problemzeilen_json(const std::vector<kern::ProblemZeile> &zeilen) {
    // Starting from an explicit array makes an empty input an empty list, not null, so the
    // templates can loop over it without a special case.
    Json liste = Json::array();
    for (const auto &z : zeilen)
        liste.push_back(problemzeile_json(z));
    return liste;
}

Json analyse_json(const daten::ImportAnalyse &a) {
    Json analyse = Json::object();
    Json vorschlaege = Json::array();
    // Each suggestion becomes a pair [header, field] inside an array, which keeps the order of the
    // analysis.
    for (const auto &[kopf, feld] : a.spalten_vorschlaege)
        vorschlaege.push_back(Json::array({kopf, feld}));
    analyse["spalten_vorschlaege"] = std::move(vorschlaege);
    Json mehrdeutig = Json::array();
    for (const auto &m : a.mehrdeutige_spalten)
        mehrdeutig.push_back(Json{{"original", m.original}, {"moegliche_zuordnungen", m.moegliche_zuordnungen}});
    analyse["mehrdeutige_spalten"] = std::move(mehrdeutig);
    Json unklar = Json::array();
    for (const auto &u : a.unklare_geschlechter) {
        // The trailing underscore keeps the variable from hiding the namespace daten.
        Json daten_ = Json{{"vorname", u.daten.vorname}, {"nachname", u.daten.nachname}, {"klasse", u.daten.klasse}};
        unklar.push_back(Json{{"zeile", u.zeile}, {"wert", u.wert}, {"daten", std::move(daten_)}});
    }
    analyse["unklare_geschlechter"] = std::move(unklar);
    analyse["fehlende_spalten"] = a.fehlende_spalten;
    analyse["gesamt_zeilen"] = a.gesamt_zeilen;
    analyse["gueltige_zeilen"] = a.gueltige_zeilen;
    analyse["fehler"] = a.fehler;
    analyse["problematische_zeilen"] = problemzeilen_json(a.problematische_zeilen);
    analyse["weitere_problemzeilen"] = a.weitere_problemzeilen;
    return analyse;
}

// Builds the page on which the teacher settles columns, unclear sexes and faulty rows. The id is
// handed to the page because the import action expects it back as the form field import_kennung.
std::expected<Antwort, std::string> import_seite_analyse(const Zustand &zustand, const Anfrage &anfrage,
                                                         const daten::ImportAnalyse &analyse, std::int64_t jahr,
                                                         const std::string &kennung) {
    Json seite = Json::object();
    seite["analyse"] = analyse_json(analyse);
    seite["import_kennung"] = kennung;
    // Range of birth years given to the page, reckoned from jahr: 2025 gives 2005 to 2020.
    // import_seite_ergebnis uses the same two offsets, so both places must change together.
    seite["geburtsjahr_von"] = jahr - 20;
    seite["geburtsjahr_bis"] = jahr - 5;
    return rendere_antwort(zustand, anfrage, "schueler_import_interaktiv.html", wert_als_vorlagenwert(seite));
}

// Shows the rows that could not be stored, after an import as well as after a correction. The
// event is taken from abschluss and passed to the rendering, so that the page belongs to the event
// the rows went into.
std::expected<Antwort, std::string> import_seite_ergebnis(const Zustand &zustand, const Anfrage &anfrage,
                                                          const daten::Importabschluss &abschluss,
                                                          bool wurde_korrigiert) {
    const kern::ImportErgebnis &e = abschluss.ergebnis;
    const std::int64_t jahr = abschluss.jahr;
    Json ergebnis = Json::object();
    ergebnis["importiert"] = e.importiert;
    ergebnis["uebersprungen"] = e.uebersprungen;
    ergebnis["fehler"] = e.fehler;
    ergebnis["neu_nummeriert"] = e.neu_nummeriert;
    ergebnis["fehlgeschlagene_zeilen"] = problemzeilen_json(e.fehlgeschlagene_zeilen);
    ergebnis["behinderungsklasse_unklar"] = e.behinderungsklasse_unklar;
    ergebnis["weitere_fehlzeilen"] = e.weitere_fehlzeilen;
    Json seite = Json::object();
    seite["ergebnis"] = std::move(ergebnis);
    seite["geburtsjahr_von"] = jahr - 20;
    seite["geburtsjahr_bis"] = jahr - 5;
    // The key is left out when false, so the template has to treat a missing wurde_korrigiert as
    // false.
    if (wurde_korrigiert)
        seite["wurde_korrigiert"] = true;
    return rendere_antwort(zustand, anfrage, abschluss.veranstaltung, "schueler_import_ergebnis.html",
                           wert_als_vorlagenwert(seite));
}

// ---------------------------------------------------------------------------------------------------------
// Messages after an import or a correction

void import_zusatzhinweise(const Anfrage &anfrage, const kern::ImportErgebnis &e, bool keine_fehlzeilen) {
    // The category follows where the teacher ends up. Without failed rows the handlers redirect to
    // the import section, which has its own categories; with failed rows they render the result
    // page at once, and the general INFO category is used.
    const std::string_view kategorie = keine_fehlzeilen ? IMPORT_HINWEIS : flash_kategorie::INFO;
    if (e.neu_nummeriert > 0)
        flash_mit_text(*anfrage.sitzung, kategorie,
                       fmt::format("{} Teilnehmer wurden als Nachzügler an die bestehende Teilnehmernummerierung "
                                   "angehängt.",
                                   e.neu_nummeriert));
    if (!e.behinderungsklasse_unklar.empty())
        flash_mit_text(*anfrage.sitzung, kategorie, fmt::format("{}", fmt::join(e.behinderungsklasse_unklar, " ")));
}

// Stored, but not numbered: said apart, so that the stored pupils are not mistaken for a failed import.
void nummerierung_melden(const Anfrage &anfrage, const std::optional<std::string> &fehler, bool zur_importsektion) {
    // Makes the same choice of category as import_zusatzhinweise, so callers pass both functions
    // the same condition. Without an error nothing is reported.
    if (fehler)
        flash_mit_text(*anfrage.sitzung, zur_importsektion ? IMPORT_WARNUNG : flash_kategorie::FEHLER,
                       fmt::format(fmt::runtime(NICHT_NUMMERIERT), *fehler));
}

// The counts of the event the import went into.
void import_hinweise(const Anfrage &anfrage, const daten::Importabschluss &abschluss) {
    const kern::ImportErgebnis &e = abschluss.ergebnis;
    const std::int64_t schueler = abschluss.bestand.schueler;
    const std::int64_t klassen = abschluss.bestand.klassen;
    const auto &disziplinen = abschluss.bestand.disziplinen;
    // Both conditions are needed: a run with 0 imported and 0 skipped rows had no rows that were
    // already present, so it must not claim so.
    if (e.importiert == 0 && e.uebersprungen > 0)
        flash(*anfrage.sitzung, IMPORT_HINWEIS, "Es gab nichts Neues: Alle Zeilen waren bereits vorhanden.");
    flash_mit_text(*anfrage.sitzung, IMPORT_HINWEIS,
                   fmt::format("Insgesamt sind jetzt {} Teilnehmer in {} {} angelegt.", schueler, klassen,
                               klassen == 1 ? "Klasse" : "Klassen"));
    // Names the next step of the setup. Without pupils there is none; a missing count of
    // disciplines is treated like 0 and leads to "disziplinen", while one or more leads to
    // "riegen".
    if (schueler > 0)
        flash(*anfrage.sitzung, IMPORT_WEITER, (!disziplinen || *disziplinen == 0) ? "disziplinen" : "riegen");
}

// ---------------------------------------------------------------------------------------------------------
// Upload and analysis

// The file part goes straight into daten's sink, which checks its extension and receives it.
class Ablageziel : public DateiZiel {
public:
    // Keeps a reference, so the Importannahme must outlive this object; the analysis handler
    // declares it first for that reason. The bool results are handed back unchanged to the
    // multipart reader.
    explicit Ablageziel(daten::Importannahme &annahme) : annahme_(annahme) {}
    bool anfang(const std::string &name) override { return annahme_.anfang(name); }
    bool schreiben(std::string_view stueck) override { return annahme_.schreiben(stueck); }

private:
    daten::Importannahme &annahme_;
};

// Receives the file, has it stored and analysed, remembers its id in the session and renders the
// analysis page. Failures along the way end in a flash message and a redirect to the import
// section.
Antwort schueler_import_analyse(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // a refused upload is never read
    daten::Importannahme annahme(zustand.kontext.datenordner);
    Ablageziel ziel(annahme);
    const DateiteilStand stand = multipart_datei_streamen(anfrage, "schueler_datei", ziel);
    // The three cases share one message, since in each of them there is no complete, named file to
    // work with. Up to the end of the switch below, a return leaves the session's previous upload
    // id in place.
    if (stand == DateiteilStand::KeineDatei || stand == DateiteilStand::Unvollstaendig || annahme.dateiname.empty())
        return import_fehler_umleitung(anfrage, std::string(KEINE_TEILNEHMERDATEI));
    switch (annahme.abbruch) {
    case daten::Importannahme::Abbruch::Endung:
        return import_fehler_umleitung(anfrage, std::string(FALSCHE_ENDUNG));
    case daten::Importannahme::Abbruch::Ordner:
        return import_fehler_umleitung(anfrage, ablagefehler(annahme.fehlertext));
    // These cases are not answered here but go on to upload_analysieren, whose result is turned
    // into a message below. There is no default branch, so a compiler can warn when a new
    // enumerator is not handled.
    case daten::Importannahme::Abbruch::Zufall:
    case daten::Importannahme::Abbruch::Schreiben:
    case daten::Importannahme::Abbruch::Keiner:
        break;
    }
    // The previous id is read before it is removed, because upload_analysieren is told about it.
    // The optional view passed there points into bisher, which therefore has to live until the
    // call returns. If the call fails, the session is left without an id, and an older analysis
    // page can no longer start its import.
    const auto bisher = sitzungswert_lesen(*anfrage.sitzung, SITZUNGSSCHLUESSEL);
    sitzungswert_entfernen(*anfrage.sitzung, SITZUNGSSCHLUESSEL);
    auto ausgang = daten::upload_analysieren(zustand.kontext, zustand.protokoll, annahme,
                                             bisher ? std::optional<std::string_view>(*bisher) : std::nullopt);
    if (const auto *fehler = std::get_if<daten::Uploadfehler>(&ausgang))
        return import_fehler_umleitung(anfrage, ablagefehler(fehler->text));
    if (std::holds_alternative<daten::Uploadabbruch>(ausgang))
        return import_fehler_umleitung(anfrage, std::string(KEIN_ZUFALL));
    // The two other alternatives have returned above, so std::get finds the Uploadanalyse.
    auto &abgelegt = std::get<daten::Uploadanalyse>(ausgang);
    sitzungswert_setzen(*anfrage.sitzung, SITZUNGSSCHLUESSEL, abgelegt.kennung);
    // A failed analysis and a failed rendering end up in the same seite, so one clean-up below
    // serves both.
    std::expected<Antwort, std::string> seite =
        abgelegt.analyse ? import_seite_analyse(zustand, anfrage, *abgelegt.analyse, abgelegt.jahr, abgelegt.kennung)
                         : std::unexpected(std::move(abgelegt.analyse.error()));
    if (seite)
        return std::move(*seite);
    // By now the file is stored and its id is in the session, but the teacher gets no page from
    // which to import it. Both are therefore taken back before the message.
    importkennung_vergessen(anfrage, abgelegt.pfad);
    return import_fehler_umleitung(anfrage, "Fehler bei der Analyse: " + seite.error());
}

// ---------------------------------------------------------------------------------------------------------
// Import action

Antwort schueler_import_durchfuehren(Zustand &zustand, Anfrage &anfrage) {
    // The path from here: read the form, match its id with the session's upload, give up the id,
    // import, then either show the failed rows or redirect with the counts.
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    // The result has two layers: an error means the lookup itself failed, an empty optional means
    // that no upload matches.
    auto datei =
        importdatei_der_sitzung(zustand.kontext.datenordner, anfrage, erstes_feld(*formular, "import_kennung"));
    if (!datei)
        return import_fehler_umleitung(anfrage, ablagefehler(datei.error()));
    if (!*datei) // a stale page leaves the session's current upload alone
        return import_fehler_umleitung(anfrage, std::string(NICHT_GEFUNDEN));
    const fs::path pfad = std::move(**datei);
    // Taken away before the import runs: a second post of the same page finds nothing, even a simultaneous one.
    sitzungswert_entfernen(*anfrage.sitzung, SITZUNGSSCHLUESSEL);

    // importvorgaben_bilden returns an expected that is passed on as it is, so an unreadable form
    // is not answered before this call. On any failure the session id is already gone, and the
    // teacher has to upload the file again.
    auto ausgang = daten::abgelegten_import_uebernehmen(zustand.kontext, zustand.protokoll, pfad,
                                                        importvorgaben_bilden(*formular));
    if (!ausgang)
        return import_fehler_umleitung(anfrage, "Fehler beim Import: " + importfehler_text(ausgang.error()));

    const kern::ImportErgebnis &ergebnis = ausgang->ergebnis;
    const bool keine_fehlzeilen = ergebnis.fehlgeschlagene_zeilen.empty();
    import_zusatzhinweise(anfrage, ergebnis, keine_fehlzeilen);
    nummerierung_melden(anfrage, ausgang->nummerierung_fehler, keine_fehlzeilen);
    // Flashed before the branch below, so the messages are set whether the result page or the
    // redirect follows.
    for (const auto &text : ergebnis.fehler)
        flash(*anfrage.sitzung, IMPORT_FEHLER, text);
    // Failed rows are shown in the answer itself, not after a redirect, because their data exists
    // only in this result and is not kept in the session.
    if (!keine_fehlzeilen) {
        auto seite = import_seite_ergebnis(zustand, anfrage, *ausgang, false);
        return seite ? std::move(*seite) : fehler_antwort(std::move(seite.error()));
    }
    // The counts are reported as a success only when the import gave no error messages. The
    // redirect with its status text follows in either case.
    if (ergebnis.fehler.empty()) {
        flash_mit_text(
            *anfrage.sitzung, IMPORT_ERGEBNIS,
            fmt::format("{} Teilnehmer importiert, {} übersprungen.", ergebnis.importiert, ergebnis.uebersprungen));
        import_hinweise(anfrage, *ausgang);
    }
    return umleitung_oder_fehler(zur_importsektion("Import abgeschlossen."));
}

// ---------------------------------------------------------------------------------------------------------
// Row correction

Antwort schueler_import_zeilen_korrigieren(Zustand &zustand, Anfrage &anfrage) {
    // Works from the submitted form alone: unlike the import it needs neither the uploaded file
    // nor the session's upload id, which the import has already removed.
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    std::vector<std::uint64_t> zeilen = korrekturzeilen_finden(*formular);
    // std::unique drops only neighbouring duplicates, so the sorting has to come first. It also
    // means that rows are stored in ascending order of their numbers.
    std::sort(zeilen.begin(), zeilen.end());
    // "zeile_07_…" and "zeile_7_…" read the same fields: one row is stored once.
    zeilen.erase(std::unique(zeilen.begin(), zeilen.end()), zeilen.end());
    if (zeilen.empty())
        return import_fehler_umleitung(anfrage, "Keine Zeilen zum Speichern übermittelt.");

    std::vector<daten::Korrekturzeile> korrekturen;
    korrekturen.reserve(zeilen.size());
    // The disability class is read separately because zeilenkorrektur_lesen does not include it.
    for (std::uint64_t zeile : zeilen)
        korrekturen.push_back({zeile, zeilenkorrektur_lesen(*formular, zeile),
                               korrekturfeld_lesen(*formular, zeile, "behinderungsklasse")});
    auto ausgang = daten::importzeilen_korrigieren(zustand.kontext, korrekturen);
    if (!ausgang)
        return import_fehler_umleitung(anfrage, "Fehler beim Speichern: " + importfehler_text(ausgang.error()));

    const kern::ImportErgebnis &ergebnis = ausgang->ergebnis;
    const std::uint64_t fehlend = ergebnis.fehlzeilen_gesamt();
    import_zusatzhinweise(anfrage, ergebnis, fehlend == 0);
    nummerierung_melden(anfrage, ausgang->nummerierung_fehler, fehlend == 0);
    if (fehlend > 0) {
        // With 3 rows stored and 2 failing, the text is "3 Zeile(n) gespeichert, 2 weiterhin
        // fehlerhaft." as information; with none stored, the same sentence appears as an error.
        flash_mit_text(*anfrage.sitzung, ergebnis.importiert > 0 ? flash_kategorie::INFO : flash_kategorie::FEHLER,
                       fmt::format("{} Zeile(n) gespeichert, {} weiterhin fehlerhaft.", ergebnis.importiert, fehlend));
        auto seite = import_seite_ergebnis(zustand, anfrage, *ausgang, true);
        return seite ? std::move(*seite) : fehler_antwort(std::move(seite.error()));
    }
    // Carries the end of the sentence, full stop included: 4 stored and 1 skipped gives "4
    // Zeile(n) erfolgreich gespeichert, 1 bereits vorhanden.", and without skipped rows just the
    // full stop is added.
    const std::string zusatz =
        ergebnis.uebersprungen > 0 ? fmt::format(", {} bereits vorhanden.", ergebnis.uebersprungen) : ".";
    flash_mit_text(*anfrage.sitzung, IMPORT_ERGEBNIS,
                   fmt::format("{} Zeile(n) erfolgreich gespeichert{}", ergebnis.importiert, zusatz));
    import_hinweise(anfrage, *ausgang);
    return umleitung_oder_fehler(zur_importsektion("Korrektur abgeschlossen."));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The session's upload

std::expected<std::optional<fs::path>, std::string>
importdatei_der_sitzung(const fs::path &datenordner, const Anfrage &anfrage, std::optional<std::string_view> kennung) {
    if (!kennung)
        return std::nullopt;
    // The id from the form is compared with the session's before the folder is asked, so an id
    // from another session or an older page finds nothing here, even if its file still exists.
    auto gemerkt = sitzungswert_lesen(*anfrage.sitzung, SITZUNGSSCHLUESSEL);
    if (!gemerkt || *gemerkt != *kennung)
        return std::nullopt;
    auto datei = daten::abgelegter_import(datenordner, *kennung);
    if (!datei)
        return std::unexpected(datei.error().anzeige());
    // May still be empty, when the id matches but the folder holds no such file.
    return std::move(*datei);
}

// ---------------------------------------------------------------------------------------------------------
// Form readers

std::vector<std::uint64_t> korrekturzeilen_finden(const Paare &formular) {
    // A row is recognised by its first-name field alone. An empty first name still counts, because
    // the value is not looked at; a row without that field is not found, whatever other fields it
    // has.
    constexpr std::string_view VORSATZ = "zeile_", NACHSATZ = "_vorname";
    std::vector<std::uint64_t> zeilen;
    for (const auto &[name, wert] : eindeutige_namen(formular)) {
        std::string_view n = name;
        // The length check demands at least one character between prefix and suffix:
        // "zeile_7_vorname" has 6 + 1 + 8 = 15. It also keeps out "zeile_vorname", where the two
        // overlap in the underscore and the length computed below would wrap around.
        if (n.size() <= VORSATZ.size() + NACHSATZ.size() || !n.starts_with(VORSATZ) || !n.ends_with(NACHSATZ))
            continue;
        const std::string_view ziffern = n.substr(VORSATZ.size(), n.size() - VORSATZ.size() - NACHSATZ.size());
        // Digits only, so a sign or a space is ruled out before the number is parsed, and the cast
        // to an unsigned type below meets no negative value.
        if (!std::all_of(ziffern.begin(), ziffern.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Numbers the parser does not accept are skipped. The list can hold a row twice, since
        // "zeile_07_vorname" and "zeile_7_vorname" both give 7; the correction handler removes
        // such duplicates, and importvorgaben_bilden assigns by row number.
        if (auto zahl = daten::lies_ganzzahl_wie_int(ziffern))
            zeilen.push_back(static_cast<std::uint64_t>(*zahl));
    }
    return zeilen;
}

// The name is built from the number without leading zeros, so row 7 is read from "zeile_7_..."
// even if it was found as "zeile_07_vorname". A missing field reads as an empty text.
std::string korrekturfeld_lesen(const Paare &formular, std::uint64_t zeile, std::string_view feld) {
    return std::string(erstes_feld(formular, fmt::format("zeile_{}_{}", zeile, feld)).value_or(""));
}

// The values are given by position, so their order here has to match ZeilenKorrektur.
daten::ZeilenKorrektur zeilenkorrektur_lesen(const Paare &formular, std::uint64_t zeile) {
    return {korrekturfeld_lesen(formular, zeile, "vorname"), korrekturfeld_lesen(formular, zeile, "nachname"),
            korrekturfeld_lesen(formular, zeile, "klasse"), korrekturfeld_lesen(formular, zeile, "geschlecht"),
            korrekturfeld_lesen(formular, zeile, "geburtsdatum")};
}

// Gathers three kinds of fields: the column mapping, the sexes chosen for unclear rows, and the
// corrected rows. The first value of a repeated name counts.
std::expected<daten::ImportVorgaben, std::string> importvorgaben_bilden(const Paare &formular) {
    daten::ImportVorgaben vorgaben;
    const Paare namen = eindeutige_namen(formular);
    // "spalte_Name" with the value "vorname" becomes the pair ("Name", "vorname"). A column with
    // an empty value is left out of the mapping.
    for (const auto &[name, wert] : namen)
        if (name.starts_with("spalte_") && !wert.empty())
            vorgaben.spalten_zuordnung.emplace_back(ohne_jedes(name, "spalte_"), wert);
    for (const auto &[name, wert] : namen) {
        if (!name.starts_with("geschlecht_"))
            continue;
        const std::string rest = ohne_jedes(name, "geschlecht_");
        // The row number is parsed before the value is looked at, so a name such as "geschlecht_x"
        // rejects the whole form even when its value is empty. Values other than "m" and "w" are
        // passed over without an error.
        auto zeile = daten::lies_ganzzahl_wie_int(rest);
        if (!zeile)
            return std::unexpected("invalid literal for int() with base 10: " +
                                   text::zitat(rest, text::Zitatform::Repr));
        // A negative row names no row of any file.
        if ((wert == "m" || wert == "w") && *zeile >= 0)
            vorgaben.geschlechter[static_cast<std::uint64_t>(*zeile)] = wert;
    }
    for (std::uint64_t zeile : korrekturzeilen_finden(formular))
        vorgaben.korrekturen[zeile] = zeilenkorrektur_lesen(formular, zeile);
    return vorgaben;
}

// Address of the import section on the event page. A status travels as a query parameter; the
// fragment is appended last because it has to follow the query.
std::expected<std::string, std::string> zur_importsektion(std::optional<std::string_view> status) {
    std::vector<std::pair<std::string, std::string>> paare;
    if (status)
        paare.emplace_back("status", std::string(*status));
    auto url = url_erzeugen("veranstaltungen.veranstaltung_verwalten", paare);
    if (!url)
        return std::unexpected(std::move(url.error()));
    return *url + "#schueler-import-section";
}

// The analysis row alone sets its own body limit, since it takes the uploaded file. The wrapper
// ensures a session, while the check for the main computer is made inside each handler, so a new
// handler here has to call nur_hauptrechner itself if it is to be restricted likewise.
std::vector<Routenzeile> schueler_import_routen() {
    return {
        {"POST", "/veranstaltung/schueler-import/analyse", "veranstaltungen.schueler_import_analyse",
         nur_mit_sitzung(schueler_import_analyse), SCHUELER_IMPORT_KOERPER_GRENZE},
        {"POST", "/veranstaltung/schueler-import/importieren", "veranstaltungen.schueler_import_durchfuehren",
         nur_mit_sitzung(schueler_import_durchfuehren)},
        {"POST", "/veranstaltung/schueler-import/zeilen-korrigieren",
         "veranstaltungen.schueler_import_zeilen_korrigieren", nur_mit_sitzung(schueler_import_zeilen_korrigieren)},
    };
}

} // namespace zuq::server::seiten
