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

constexpr std::string_view SITZUNGSSCHLUESSEL = "schueler_import_kennung";

constexpr std::string_view IMPORT_FEHLER = "import-fehler";
constexpr std::string_view IMPORT_ERGEBNIS = "import-ergebnis";
constexpr std::string_view IMPORT_HINWEIS = "import-hinweis";
constexpr std::string_view IMPORT_WARNUNG = "import-hinweis-warnung";
constexpr std::string_view IMPORT_WEITER = "import-weiter";

constexpr std::string_view KEINE_TEILNEHMERDATEI = "Bitte eine Teilnehmerdatei auswählen.";
constexpr std::string_view FALSCHE_ENDUNG = "Erlaubt sind .csv, .xlsx und .xlsm.";
constexpr std::string_view KEIN_ZUFALL = "Das Betriebssystem liefert keine Zufallszahlen; der Import ist gerade nicht "
                                         "möglich. Bitte den Rechner neu starten.";
constexpr std::string_view NICHT_GEFUNDEN =
    "Die hochgeladene Datei wurde nicht (mehr) gefunden - bitte die Teilnehmerdatei erneut auswählen.";
constexpr std::string_view NICHT_NUMMERIERT =
    "Die neuen Teilnehmer sind gespeichert, konnten aber nicht nummeriert werden: {}";

std::int64_t aktuelles_jahr(const Zustand &zustand) {
    return static_cast<int>(daten::datum_von(zustand.kontext.jetzt()).year());
}

Antwort umleitung_oder_fehler(std::expected<std::string, std::string> url) {
    return url ? umleiten(*url) : fehler_antwort(std::move(url.error()));
}

Antwort import_fehler_umleitung(const Anfrage &anfrage, std::string text) {
    flash_mit_text(*anfrage.sitzung, IMPORT_FEHLER, std::move(text));
    return umleitung_oder_fehler(zur_importsektion());
}

// The uploaded list could not be kept in the data folder until its import (a full disk, a folder that cannot be
// made): the teacher is told, and may try again once there is room.
std::string ablagefehler(std::string_view grund) {
    return fmt::format("Die hochgeladene Liste ließ sich nicht zwischenspeichern: {}", grund);
}

void importkennung_vergessen(const Anfrage &anfrage, const fs::path &pfad) {
    sitzungswert_entfernen(*anfrage.sitzung, SITZUNGSSCHLUESSEL);
    daten::abgelegten_import_verwerfen(pfad);
}

// Each name once, with its first value, in the order of first occurrence.
Paare eindeutige_namen(const Paare &formular) {
    std::unordered_set<std::string_view> gesehen;
    Paare ergebnis;
    for (const auto &[name, wert] : formular)
        if (gesehen.insert(name).second)
            ergebnis.emplace_back(name, wert);
    return ergebnis;
}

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
    Json liste = Json::array();
    for (const auto &z : zeilen)
        liste.push_back(problemzeile_json(z));
    return liste;
}

Json analyse_json(const daten::ImportAnalyse &a) {
    Json analyse = Json::object();
    Json vorschlaege = Json::array();
    for (const auto &[kopf, feld] : a.spalten_vorschlaege)
        vorschlaege.push_back(Json::array({kopf, feld}));
    analyse["spalten_vorschlaege"] = std::move(vorschlaege);
    Json mehrdeutig = Json::array();
    for (const auto &m : a.mehrdeutige_spalten)
        mehrdeutig.push_back(Json{{"original", m.original}, {"moegliche_zuordnungen", m.moegliche_zuordnungen}});
    analyse["mehrdeutige_spalten"] = std::move(mehrdeutig);
    Json unklar = Json::array();
    for (const auto &u : a.unklare_geschlechter) {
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

std::expected<Antwort, std::string> import_seite_analyse(const Zustand &zustand, const Anfrage &anfrage,
                                                         const daten::ImportAnalyse &analyse, std::int64_t jahr,
                                                         const std::string &kennung) {
    Json seite = Json::object();
    seite["analyse"] = analyse_json(analyse);
    seite["import_kennung"] = kennung;
    seite["version"] = std::string(daten::programmversion());
    seite["geburtsjahr_von"] = jahr - 20;
    seite["geburtsjahr_bis"] = jahr - 5;
    return rendere_antwort(zustand, anfrage, "schueler_import_interaktiv.html", wert_als_vorlagenwert(seite));
}

std::expected<Antwort, std::string> import_seite_ergebnis(const Zustand &zustand, const Anfrage &anfrage,
                                                          const daten::Veranstaltungsangaben &veranstaltung,
                                                          const kern::ImportErgebnis &e, bool wurde_korrigiert) {
    const std::int64_t jahr = aktuelles_jahr(zustand);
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
    seite["version"] = std::string(daten::programmversion());
    seite["geburtsjahr_von"] = jahr - 20;
    seite["geburtsjahr_bis"] = jahr - 5;
    if (wurde_korrigiert)
        seite["wurde_korrigiert"] = true;
    return rendere_antwort(zustand, anfrage, veranstaltung, "schueler_import_ergebnis.html",
                           wert_als_vorlagenwert(seite));
}

// ---------------------------------------------------------------------------------------------------------
// Messages after an import or a correction

void import_zusatzhinweise(const Anfrage &anfrage, const kern::ImportErgebnis &e, bool keine_fehlzeilen) {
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
    if (fehler)
        flash_mit_text(*anfrage.sitzung, zur_importsektion ? IMPORT_WARNUNG : flash_kategorie::FEHLER,
                       fmt::format(fmt::runtime(NICHT_NUMMERIERT), *fehler));
}

// The counts of the event the import went into, on its access.
void import_hinweise(daten::Veranstaltungszugang &zugang, const Anfrage &anfrage, const kern::ImportErgebnis &e) {
    auto *verbindung = &zugang.verbindung;
    const std::int64_t schueler = daten::zaehle_schueler(*verbindung).value_or(0);
    const std::int64_t klassen = daten::klassen_zaehlen(*verbindung).value_or(0);
    const auto disziplinen = daten::disziplinen_zaehlen(*verbindung);
    if (e.importiert == 0 && e.uebersprungen > 0)
        flash(*anfrage.sitzung, IMPORT_HINWEIS, "Es gab nichts Neues: Alle Zeilen waren bereits vorhanden.");
    flash_mit_text(*anfrage.sitzung, IMPORT_HINWEIS,
                   fmt::format("Insgesamt sind jetzt {} Teilnehmer in {} {} angelegt.", schueler, klassen,
                               klassen == 1 ? "Klasse" : "Klassen"));
    if (schueler > 0)
        flash(*anfrage.sitzung, IMPORT_WEITER, (!disziplinen || *disziplinen == 0) ? "disziplinen" : "riegen");
}

// ---------------------------------------------------------------------------------------------------------
// Upload and analysis

// The file part's way into the holding folder: the extension is checked here, the reception is daten's. What
// stopped it stays for the handler, which answers only after the clean-up and the session's previous upload.
class Ablage : public DateiZiel {
public:
    enum class Abbruch { Keiner, Endung, Ordner, Zufall, Schreiben };

    explicit Ablage(fs::path datenordner) : datenordner_(std::move(datenordner)) {}

    bool anfang(const std::string &name) override {
        dateiname = name;
        if (name.empty())
            return false; // no file chosen
        auto endung = daten::importendung_von(name);
        if (!endung)
            return halt(Abbruch::Endung);
        auto begonnen = daten::Importempfang::beginnen(datenordner_, *endung);
        if (!begonnen)
            return halt(begonnen.error());
        empfang.emplace(std::move(*begonnen));
        return true;
    }

    bool schreiben(std::string_view stueck) override {
        if (auto ok = empfang->schreiben(stueck); !ok)
            return halt(ok.error());
        return true;
    }

    std::string dateiname, fehlertext;
    std::optional<daten::Importempfang> empfang;
    Abbruch abbruch = Abbruch::Keiner;

private:
    bool halt(Abbruch grund, std::string text = {}) {
        abbruch = grund;
        fehlertext = std::move(text);
        return false;
    }
    bool halt(daten::Importempfang::Fehler fehler) {
        using A = daten::Importempfang::Abbruch;
        const Abbruch grund = fehler.abbruch == A::Ordner   ? Abbruch::Ordner
                              : fehler.abbruch == A::Zufall ? Abbruch::Zufall
                                                            : Abbruch::Schreiben;
        return halt(grund, std::move(fehler.systemtext));
    }

    fs::path datenordner_;
};

// The session's previous upload goes before a new one is stored: one session, one current upload.
std::optional<Antwort> vorige_ablage_verwerfen(const Zustand &zustand, const Anfrage &anfrage) {
    auto bisher = sitzungswert_lesen(*anfrage.sitzung, SITZUNGSSCHLUESSEL);
    auto datei = importdatei_der_sitzung(zustand.kontext.datenordner, anfrage, bisher);
    if (!datei)
        return import_fehler_umleitung(anfrage, ablagefehler(datei.error()));
    sitzungswert_entfernen(*anfrage.sitzung, SITZUNGSSCHLUESSEL);
    if (*datei)
        daten::abgelegten_import_verwerfen(**datei);
    return std::nullopt;
}

// The page names why a workbook was refused in a sentence of its own; what libzip or the XML reader said goes
// to the log, one line however the archive named its parts.
void ablehnung_protokollieren(const Zustand &zustand, std::string_view kennung, const std::vector<std::string> &fehler,
                              std::string_view einzelheiten) {
    if (einzelheiten.empty() || fehler.empty())
        return;
    std::string zeile = fmt::format("Upload {}: {} ({})", kennung, fehler.front(), einzelheiten);
    std::replace_if(
        zeile.begin(), zeile.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    daten::protokolliere(zustand.protokoll, "INFO", "zuq_tool.schueler_import", zeile);
}

Antwort schueler_import_analyse(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // a refused upload is never read
    Ablage ablage(zustand.kontext.datenordner);
    const DateiteilStand stand = multipart_datei_streamen(anfrage, "schueler_datei", ablage);
    if (stand == DateiteilStand::KeineDatei || stand == DateiteilStand::Unvollstaendig || ablage.dateiname.empty())
        return import_fehler_umleitung(anfrage, std::string(KEINE_TEILNEHMERDATEI));
    switch (ablage.abbruch) {
    case Ablage::Abbruch::Endung:
        return import_fehler_umleitung(anfrage, std::string(FALSCHE_ENDUNG));
    case Ablage::Abbruch::Ordner:
        return import_fehler_umleitung(anfrage, ablagefehler(ablage.fehlertext));
    case Ablage::Abbruch::Zufall:
    case Ablage::Abbruch::Schreiben:
    case Ablage::Abbruch::Keiner:
        break;
    }
    daten::importablage_aufraeumen(zustand.kontext.datenordner);
    if (auto weg = vorige_ablage_verwerfen(zustand, anfrage))
        return *weg;
    if (ablage.abbruch == Ablage::Abbruch::Zufall)
        return import_fehler_umleitung(anfrage, std::string(KEIN_ZUFALL));
    if (ablage.abbruch == Ablage::Abbruch::Schreiben)
        return import_fehler_umleitung(anfrage, ablagefehler(ablage.fehlertext));
    // A complete file part with a name that nothing stopped was begun: only `anfang` makes the reception.
    assert(ablage.empfang);
    auto pfad = ablage.empfang->ablegen();
    if (!pfad)
        return import_fehler_umleitung(anfrage, ablagefehler(pfad.error().anzeige()));
    const std::string &kennung = ablage.empfang->kennung();
    sitzungswert_setzen(*anfrage.sitzung, SITZUNGSSCHLUESSEL, kennung);

    const std::int64_t jahr = aktuelles_jahr(zustand);
    auto analyse = daten::schueler_import_analysieren(*pfad, jahr);
    if (analyse)
        ablehnung_protokollieren(zustand, kennung, analyse->fehler, analyse->fehler_einzelheiten);
    std::expected<Antwort, std::string> seite = analyse
                                                    ? import_seite_analyse(zustand, anfrage, *analyse, jahr, kennung)
                                                    : std::unexpected(std::move(analyse.error()));
    if (seite)
        return std::move(*seite);
    importkennung_vergessen(anfrage, *pfad);
    return import_fehler_umleitung(anfrage, "Fehler bei der Analyse: " + seite.error());
}

// ---------------------------------------------------------------------------------------------------------
// Import action

Antwort schueler_import_durchfuehren(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    auto datei =
        importdatei_der_sitzung(zustand.kontext.datenordner, anfrage, erstes_feld(*formular, "import_kennung"));
    if (!datei)
        return import_fehler_umleitung(anfrage, ablagefehler(datei.error()));
    if (!*datei) // a stale page leaves the session's current upload alone
        return import_fehler_umleitung(anfrage, std::string(NICHT_GEFUNDEN));
    const fs::path pfad = std::move(**datei);
    // Taken away before the import runs: a second post of the same page finds nothing, even a simultaneous one.
    sitzungswert_entfernen(*anfrage.sitzung, SITZUNGSSCHLUESSEL);

    const std::int64_t jahr = aktuelles_jahr(zustand);
    std::optional<daten::Veranstaltungszugang> zugang;
    std::expected<daten::ImportAusgang, std::string> ausgang =
        [&]() -> std::expected<daten::ImportAusgang, std::string> {
        auto vorgaben = importvorgaben_bilden(*formular);
        if (!vorgaben)
            return std::unexpected(std::move(vorgaben.error()));
        auto gelesen = daten::veranstaltung_zugreifen(zustand.kontext);
        if (!gelesen)
            return std::unexpected(gelesen.error().anzeige());
        zugang.emplace(std::move(*gelesen));
        return daten::schueler_importieren(zugang->verbindung, pfad, *vorgaben, jahr);
    }();
    daten::abgelegten_import_verwerfen(pfad);
    if (!ausgang)
        return import_fehler_umleitung(anfrage, "Fehler beim Import: " + ausgang.error());

    const kern::ImportErgebnis &ergebnis = ausgang->ergebnis;
    ablehnung_protokollieren(zustand, pfad.stem().string(), ergebnis.fehler, ausgang->fehler_einzelheiten);
    const bool keine_fehlzeilen = ergebnis.fehlgeschlagene_zeilen.empty();
    import_zusatzhinweise(anfrage, ergebnis, keine_fehlzeilen);
    nummerierung_melden(anfrage, ausgang->nummerierung_fehler, keine_fehlzeilen);
    for (const auto &text : ergebnis.fehler)
        flash(*anfrage.sitzung, IMPORT_FEHLER, text);
    if (!keine_fehlzeilen) {
        auto seite = import_seite_ergebnis(zustand, anfrage, *zugang, ergebnis, false);
        return seite ? std::move(*seite) : fehler_antwort(std::move(seite.error()));
    }
    if (ergebnis.fehler.empty()) {
        flash_mit_text(
            *anfrage.sitzung, IMPORT_ERGEBNIS,
            fmt::format("{} Teilnehmer importiert, {} übersprungen.", ergebnis.importiert, ergebnis.uebersprungen));
        import_hinweise(*zugang, anfrage, ergebnis);
    }
    return umleitung_oder_fehler(zur_importsektion("Import abgeschlossen."));
}

// ---------------------------------------------------------------------------------------------------------
// Row correction

Antwort schueler_import_zeilen_korrigieren(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg;
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    std::vector<std::uint64_t> zeilen = korrekturzeilen_finden(*formular);
    std::sort(zeilen.begin(), zeilen.end());
    // "zeile_07_…" and "zeile_7_…" read the same fields: one row is stored once.
    zeilen.erase(std::unique(zeilen.begin(), zeilen.end()), zeilen.end());
    if (zeilen.empty())
        return import_fehler_umleitung(anfrage, "Keine Zeilen zum Speichern übermittelt.");

    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext);
    if (!zugang)
        return import_fehler_umleitung(anfrage, "Fehler beim Speichern: " + zugang.error().anzeige());
    auto *verbindung = &zugang->verbindung;
    const std::int64_t jahr = aktuelles_jahr(zustand);
    kern::ImportErgebnis ergebnis;
    std::vector<kern::ImportSchueler> gueltig;
    for (std::uint64_t zeile : zeilen) {
        const daten::ZeilenKorrektur k = zeilenkorrektur_lesen(*formular, zeile);
        const auto klasse =
            kern::behinderungsklasse_der_zelle(kern::Text{korrekturfeld_lesen(*formular, zeile, "behinderungsklasse")});
        const std::size_t fehlzeilen = ergebnis.fehlgeschlagene_zeilen.size();
        auto schueler =
            kern::zeile_umwandeln(ergebnis, zeile, k.vorname, k.nachname, k.klasse, k.geschlecht, k.geburtsdatum, jahr);
        if (schueler) {
            schueler->behinderungsklasse = klasse;
            gueltig.push_back(std::move(*schueler));
        } else if (klasse && ergebnis.fehlgeschlagene_zeilen.size() > fehlzeilen) {
            // The row goes back to the result page with its class, whose next correction stores it again.
            ergebnis.fehlgeschlagene_zeilen.back().behinderungsklasse = std::string(kern::als_text(*klasse));
        }
    }
    auto gespeichert = daten::schueler_speichern(*verbindung, ergebnis, std::move(gueltig));
    if (!gespeichert)
        return import_fehler_umleitung(anfrage, "Fehler beim Speichern: " + gespeichert.error());

    const std::uint64_t fehlend = ergebnis.fehlzeilen_gesamt();
    import_zusatzhinweise(anfrage, ergebnis, fehlend == 0);
    nummerierung_melden(anfrage, *gespeichert, fehlend == 0);
    if (fehlend > 0) {
        flash_mit_text(*anfrage.sitzung, ergebnis.importiert > 0 ? flash_kategorie::INFO : flash_kategorie::FEHLER,
                       fmt::format("{} Zeile(n) gespeichert, {} weiterhin fehlerhaft.", ergebnis.importiert, fehlend));
        auto seite = import_seite_ergebnis(zustand, anfrage, *zugang, ergebnis, true);
        return seite ? std::move(*seite) : fehler_antwort(std::move(seite.error()));
    }
    const std::string zusatz =
        ergebnis.uebersprungen > 0 ? fmt::format(", {} bereits vorhanden.", ergebnis.uebersprungen) : ".";
    flash_mit_text(*anfrage.sitzung, IMPORT_ERGEBNIS,
                   fmt::format("{} Zeile(n) erfolgreich gespeichert{}", ergebnis.importiert, zusatz));
    import_hinweise(*zugang, anfrage, ergebnis);
    return umleitung_oder_fehler(zur_importsektion("Korrektur abgeschlossen."));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The session's upload

std::expected<std::optional<fs::path>, std::string>
importdatei_der_sitzung(const fs::path &datenordner, const Anfrage &anfrage, std::optional<std::string_view> kennung) {
    if (!kennung)
        return std::nullopt;
    auto gemerkt = sitzungswert_lesen(*anfrage.sitzung, SITZUNGSSCHLUESSEL);
    if (!gemerkt || *gemerkt != *kennung)
        return std::nullopt;
    auto datei = daten::abgelegter_import(datenordner, *kennung);
    if (!datei)
        return std::unexpected(datei.error().anzeige());
    return std::move(*datei);
}

// ---------------------------------------------------------------------------------------------------------
// Form readers

std::vector<std::uint64_t> korrekturzeilen_finden(const Paare &formular) {
    constexpr std::string_view VORSATZ = "zeile_", NACHSATZ = "_vorname";
    std::vector<std::uint64_t> zeilen;
    for (const auto &[name, wert] : eindeutige_namen(formular)) {
        std::string_view n = name;
        if (n.size() <= VORSATZ.size() + NACHSATZ.size() || !n.starts_with(VORSATZ) || !n.ends_with(NACHSATZ))
            continue;
        const std::string_view ziffern = n.substr(VORSATZ.size(), n.size() - VORSATZ.size() - NACHSATZ.size());
        if (!std::all_of(ziffern.begin(), ziffern.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (auto zahl = daten::ganzzahl_wie_int_lesen(ziffern))
            zeilen.push_back(static_cast<std::uint64_t>(*zahl));
    }
    return zeilen;
}

std::string korrekturfeld_lesen(const Paare &formular, std::uint64_t zeile, std::string_view feld) {
    return std::string(erstes_feld(formular, fmt::format("zeile_{}_{}", zeile, feld)).value_or(""));
}

daten::ZeilenKorrektur zeilenkorrektur_lesen(const Paare &formular, std::uint64_t zeile) {
    return {korrekturfeld_lesen(formular, zeile, "vorname"), korrekturfeld_lesen(formular, zeile, "nachname"),
            korrekturfeld_lesen(formular, zeile, "klasse"), korrekturfeld_lesen(formular, zeile, "geschlecht"),
            korrekturfeld_lesen(formular, zeile, "geburtsdatum")};
}

std::expected<daten::ImportVorgaben, std::string> importvorgaben_bilden(const Paare &formular) {
    daten::ImportVorgaben vorgaben;
    const Paare namen = eindeutige_namen(formular);
    for (const auto &[name, wert] : namen)
        if (name.starts_with("spalte_") && !wert.empty())
            vorgaben.spalten_zuordnung.emplace_back(ohne_jedes(name, "spalte_"), wert);
    for (const auto &[name, wert] : namen) {
        if (!name.starts_with("geschlecht_"))
            continue;
        const std::string rest = ohne_jedes(name, "geschlecht_");
        auto zeile = daten::ganzzahl_wie_int_lesen(rest);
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

std::expected<std::string, std::string> zur_importsektion(std::optional<std::string_view> status) {
    std::vector<std::pair<std::string, std::string>> paare;
    if (status)
        paare.emplace_back("status", std::string(*status));
    auto url = url_erzeugen("veranstaltungen.veranstaltung_verwalten", paare);
    if (!url)
        return std::unexpected(std::move(url.error()));
    return *url + "#schueler-import-section";
}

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
