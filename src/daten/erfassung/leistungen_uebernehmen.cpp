// The two saves of typed results, the form save and the single row's save, over the steps they share: the
// rule of a row, a typed value read once, the change tests, the pupil check, the write of a row and its read-back.
#include "daten/erfassung/leistungen_uebernehmen.hpp"

#include "daten/speicher/datenkennung.hpp"
#include "kern/runden.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace zuq::daten {

std::string_view messmethode_text(kern::Messmethode messmethode) {
    return messmethode == kern::Messmethode::elektronisch ? "elektronisch" : "manuell";
}

std::string schueler_anzeigename(const Schueler &schueler) {
    return schueler.nachname + ", " + schueler.vorname;
}

bool ist_gezeigter_schueler(const GezeigterSchueler &gezeigt, const Schueler &schueler) {
    return (!gezeigt.nummer || *gezeigt.nummer == schueler.nummer) &&
           (!gezeigt.name || *gezeigt.name == schueler_anzeigename(schueler));
}

Vergleich eingabe_vergleichen(std::optional<std::string_view> neu, std::optional<std::string_view> gezeigt,
                              std::string_view aktuell, std::string_view aktuell_neu) {
    if (!neu)
        return {};
    if (!gezeigt)
        return {true, std::nullopt};
    auto a = zuq::text::ohne_leerraum(*neu);
    auto b = zuq::text::ohne_leerraum(*gezeigt);
    auto c = zuq::text::ohne_leerraum(aktuell);
    if (a == b || a == zuq::text::ohne_leerraum(aktuell_neu))
        return {};
    if (c == b)
        return {true, std::nullopt};
    return {true, c.empty() ? std::string("leer") : std::string(c)};
}

namespace {

constexpr std::string_view UNGUELTIGE_MESSMETHODE = "Ungültige Messmethode.";

// ---------------------------------------------------------------------------------------------------------
// The rule of a row

// The rule-set entry of a row's discipline, looked up once; the masks of both methods and the rounding come
// from it. A missing entry is kept rather than reported at once: only the steps that need it fail.
struct Zeilenregel {
    const Disziplin *disziplin;
    const Veranstaltungseinstellungen *einstellungen;
    Ergebnis<const kern::DisziplinKonfiguration *> eintrag;

    // The effective entry for a method (`disziplinregel_mit_genauigkeit`); the caller has checked `eintrag`.
    kern::DisziplinKonfiguration wirksam(kern::Messmethode messmethode) const {
        assert(eintrag); // every caller returns the missing entry's failure before it asks for a mask
        return genauigkeit_anwenden(**eintrag, *disziplin, einstellungen->wertungssystem, messmethode,
                                    einstellungen->sprint_messgenauigkeit);
    }

    // As `sprintwert_runden`: a sprint value rounded to the decimals of its method's mask; others as they are,
    // without the entry.
    Ergebnis<std::optional<double>> runden(std::optional<double> wert, kern::Messmethode messmethode) const {
        if (!wert || disziplin->kategorie != kern::Kategorie::sprint)
            return wert;
        if (!eintrag)
            return std::unexpected(eintrag.error());
        return std::optional<double>{kern::runde_dezimal(*wert, wirksam(messmethode).nachkommastellen)};
    }
};

Zeilenregel regel_nachschlagen(const Veranstaltungseinstellungen &einstellungen, const Disziplin &disziplin) {
    return {&disziplin, &einstellungen, disziplinregel_finden(einstellungen.wertungssystem, disziplin)};
}

// ---------------------------------------------------------------------------------------------------------
// A typed value, read once

// A typed value as the save takes it: a blank under `setzt_punkte_zurueck` clears the value with its time and
// points (without the entry); any other text is read by the check (none: nothing typed) or refused with its
// message. `text`: as checked.
struct GelesenerWert {
    std::string text;
    bool leeren = false;
    Pruefergebnis gelesen = std::optional<double>{};
};

Ergebnis<GelesenerWert> wert_lesen(std::string_view eingabe, Leerwert leerwert, const Zeilenregel &regel) {
    GelesenerWert wert;
    const std::string_view text =
        leerwert == Leerwert::setzt_punkte_zurueck ? zuq::text::ohne_leerraum(eingabe) : eingabe;
    wert.text = std::string(text);
    if (leerwert == Leerwert::setzt_punkte_zurueck && text.empty()) {
        wert.leeren = true;
        return wert;
    }
    if (!regel.eintrag)
        return std::unexpected(regel.eintrag.error());
    wert.gelesen = leistung_pruefen(text, **regel.eintrag);
    return wert;
}

// Takes a read value into the row; false when the check refused it (the row's value stays).
bool wert_eintragen(Teilnahme &zeile, const GelesenerWert &wert, const std::string &erfasst_am) {
    if (wert.leeren) {
        zeile.leistung = std::nullopt;
        zeile.punkte = std::nullopt;
        zeile.platzpunkte = std::nullopt;
        zeile.erfasst_am = std::nullopt;
        return true;
    }
    if (!wert.gelesen)
        return false;
    zeile.leistung = *wert.gelesen;
    zeile.erfasst_am = zeile.leistung ? std::optional<std::string>(erfasst_am) : std::nullopt;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The change tests

std::string prothese_text(std::optional<bool> wahl) {
    return !wahl ? "noch nicht festgelegt" : *wahl ? "ja (+1m)" : "nein";
}

// A form's change test of a method or a prosthesis choice, as `eingabe_vergleichen` for a value: unchanged
// when the input is what the page showed or what is stored; a conflict when the stored one is no longer the shown.
template <class T> Vergleich auswahl_vergleichen(const T &neu, const std::optional<T> &gezeigt, const T &aktuell) {
    if (!gezeigt)
        return {true, std::nullopt};
    if (neu == *gezeigt || neu == aktuell)
        return {};
    if (aktuell == *gezeigt)
        return {true, std::nullopt};
    return {true, std::string()};
}

// A single row's save sent its choice on purpose: it holds unless the stored one is neither its base nor the
// choice itself.
template <class T> bool basis_haelt(const T &neu, const std::optional<T> &basis, const T &aktuell) {
    return !basis || aktuell == *basis || aktuell == neu;
}

// A text stands for the stored value when it is its formatted text in either mask, or when it reads (by the
// discipline's check) as the same number: a base formatted before another device changed the row's method
// still stands for the same value. `zahl`: the text as the check read it (none: empty or refused).
bool steht_fuer(std::string_view text, std::optional<double> zahl, std::optional<double> gespeichert,
                std::string_view aktuell, std::string_view aktuell_neu) {
    auto t = zuq::text::ohne_leerraum(text);
    if (t == zuq::text::ohne_leerraum(aktuell) || t == zuq::text::ohne_leerraum(aktuell_neu))
        return true;
    return zahl && gespeichert && std::fabs(*zahl - *gespeichert) <= 1e-9 * std::max(1.0, std::fabs(*gespeichert));
}

std::optional<double> als_zahl(const Pruefergebnis &gelesen) {
    return gelesen ? *gelesen : std::nullopt;
}

// What an input of a form would have changed in its row, as the person typed it; none when it changes nothing
// the page showed.
std::optional<std::string> eingetragen(const Leistungseingabe &e) {
    if (e.wert && (!e.gezeigt || zuq::text::ohne_leerraum(*e.wert) != zuq::text::ohne_leerraum(*e.gezeigt))) {
        auto wert = zuq::text::ohne_leerraum(*e.wert);
        return wert.empty() ? std::string("leer") : std::string(wert);
    }
    if (e.messmethode && e.messmethode != e.messmethode_gezeigt)
        return "Messmethode " + std::string(messmethode_text(*e.messmethode));
    if (e.ohne_sportprothese && e.ohne_sportprothese != e.ohne_sportprothese_gezeigt)
        return "ohne Sportprothese: " + prothese_text(*e.ohne_sportprothese);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Under the write lock

// True when the save names an identity of the data and the database holds other data now.
Ergebnis<bool> daten_ersetzt(Verbindung &verbindung, const std::optional<std::string> &datenkennung) {
    if (!datenkennung)
        return false;
    auto kennung = datenkennung_lesen(verbindung);
    if (!kennung)
        return std::unexpected(kennung.error());
    return *kennung != *datenkennung;
}

// Whether a row still holds the pupil its page showed (true when the page named none). The squad's rows carry
// their pupil; for the others he is read, once for a run of rows of the same pupil (a pupil's page).
class Schuelerpruefung {
public:
    explicit Schuelerpruefung(Verbindung &verbindung) : verbindung_(&verbindung) {}

    Ergebnis<bool> zeigt(const GezeigterSchueler &gezeigt, const Teilnahme &zeile,
                         const std::optional<Schueler> &getragen) {
        if (gezeigt == GezeigterSchueler{})
            return true;
        if (getragen)
            return ist_gezeigter_schueler(gezeigt, *getragen);
        if (!gelesen_ || gelesen_->id != zeile.schueler_id) {
            auto schueler = finde_schueler(*verbindung_, zeile.schueler_id);
            if (!schueler)
                return std::unexpected(schueler.error());
            if (!*schueler)
                return false;
            gelesen_ = std::move(**schueler);
        }
        return ist_gezeigter_schueler(gezeigt, *gelesen_);
    }

private:
    Verbindung *verbindung_;
    std::optional<Schueler> gelesen_;
};

// A row this save changes, as it will be stored; `punkte_leeren`: its value was cleared with its points.
struct Aenderung {
    Teilnahme zeile;
    bool punkte_leeren = false;
};

// Writes the row with its history entry (`leistung_speichern`); a cleared value takes its points with it.
Ergebnis<void> zeile_schreiben(Verbindung &verbindung, const Aenderung &aenderung, const Verlaufsquelle &quelle) {
    if (auto r = leistung_speichern(verbindung, aenderung.zeile, quelle); !r)
        return r;
    if (aenderung.punkte_leeren)
        if (auto r = verbindung.ausfuehren("UPDATE teilnahme SET punkte = NULL, platzpunkte = NULL WHERE id = ?1",
                                           {aenderung.zeile.id});
            !r)
            return std::unexpected(r.error());
    return {};
}

// The row as this save committed it, read inside the transaction; a row gone meanwhile stays as it was read.
Ergebnis<void> zuruecklesen(Verbindung &verbindung, Teilnahme &zeile) {
    auto gespeichert = teilnahmen_abfrage_lesen(verbindung, "SELECT * FROM teilnahme WHERE id = ?1", {zeile.id});
    if (!gespeichert)
        return std::unexpected(gespeichert.error());
    if (!gespeichert->empty())
        zeile = std::move(gespeichert->front());
    return {};
}

// ---------------------------------------------------------------------------------------------------------
// The form save

// The rows a form save reads again under the lock.
struct Riegenauswahl {
    std::int64_t nummer = 0;
    bool abschliessen = false; // the squad is marked closed in the same transaction
};
struct Schuelerauswahl {
    std::int64_t schueler_id = 0;
};

struct Formulareingaben {
    std::variant<Riegenauswahl, Schuelerauswahl> auswahl;
    std::vector<Leistungseingabe> felder;
    Leerwert leerwert = Leerwert::pruefen;
    std::string erfasst_am;
    std::optional<std::string> datenkennung;
};

// The rows of the selection as read under the lock, before this save changes them.
struct Formularzeilen {
    bool gefunden = true;
    std::optional<std::int64_t> riege_id;     // the squad to close
    std::optional<Disziplin> riegendisziplin; // the squad form's discipline
    std::vector<Uebernahmezeile> zeilen;
};

Ergebnis<Formularzeilen> laden(Verbindung &verbindung, const Riegenauswahl &auswahl) {
    Formularzeilen inhalt;
    auto geladen = riegenteilnahmen_lesen(verbindung, auswahl.nummer);
    if (!geladen)
        return std::unexpected(geladen.error());
    if (!*geladen) {
        inhalt.gefunden = false;
        return inhalt;
    }
    auto &riege = **geladen;
    inhalt.riege_id = riege.riege.id;
    inhalt.riegendisziplin = riege.disziplin;
    for (auto &[teilnahme, schueler] : riege.teilnahmen)
        inhalt.zeilen.push_back({std::move(teilnahme), riege.disziplin, std::move(schueler)});
    return inhalt;
}

Ergebnis<Formularzeilen> laden(Verbindung &verbindung, const Schuelerauswahl &auswahl) {
    Formularzeilen inhalt;
    auto zeilen = ergebnisse_des_schuelers_lesen(verbindung, auswahl.schueler_id);
    if (!zeilen)
        return std::unexpected(zeilen.error());
    for (auto &[teilnahme, riege, disziplin] : *zeilen)
        inhalt.zeilen.push_back({std::move(teilnahme), std::move(disziplin), std::nullopt});
    return inhalt;
}

const Leistungseingabe *eingabe_fuer(const std::vector<Leistungseingabe> &felder, std::int64_t teilnahme_id) {
    auto it = std::find_if(felder.begin(), felder.end(),
                           [&](const Leistungseingabe &e) { return e.teilnahme_id == teilnahme_id; });
    return it == felder.end() ? nullptr : &*it;
}

Ergebnis<Uebernahme> formular_uebernehmen(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                          const Formulareingaben &eingaben, const Verlaufsquelle &quelle) {
    const auto regelfehler = [](DatenFehler fehler) {
        Uebernahme abbruch;
        abbruch.regelfehler = std::move(fehler);
        return abbruch;
    };
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    Uebernahme ergebnis;
    auto ersetzt = daten_ersetzt(verbindung, eingaben.datenkennung);
    if (!ersetzt)
        return std::unexpected(ersetzt.error());
    if (*ersetzt) {
        ergebnis.daten_ersetzt = true;
        return ergebnis;
    }
    auto inhalt = std::visit([&](const auto &auswahl) { return laden(verbindung, auswahl); }, eingaben.auswahl);
    if (!inhalt)
        return std::unexpected(inhalt.error());
    if (!inhalt->gefunden) {
        ergebnis.gefunden = false;
        return ergebnis;
    }
    // The squad form's rows share its discipline: its entry is looked up once, before any row (also for a
    // squad without rows).
    std::optional<Zeilenregel> riegenregel;
    if (inhalt->riegendisziplin) {
        riegenregel = regel_nachschlagen(einstellungen, *inhalt->riegendisziplin);
        if (!riegenregel->eintrag)
            return regelfehler(riegenregel->eintrag.error());
    }

    Schuelerpruefung schueler_pruefen(verbindung);
    std::vector<Aenderung> aenderungen;
    for (const auto &[teilnahme, disziplin, schueler] : inhalt->zeilen) {
        const Leistungseingabe *eingabe = eingabe_fuer(eingaben.felder, teilnahme.id);
        if (eingabe) {
            auto gezeigt = schueler_pruefen.zeigt(eingabe->schueler_gezeigt, teilnahme, schueler);
            if (!gezeigt)
                return std::unexpected(gezeigt.error());
            if (!*gezeigt) {
                if (auto text = eingetragen(*eingabe))
                    ergebnis.fremde_zeilen.push_back(
                        {teilnahme.id, eingabe->schueler_gezeigt.name.value_or(""), std::move(*text)});
                continue;
            }
        }
        // Every row of a form is compared in its masks, so each needs its entry.
        const Zeilenregel regel = riegenregel ? *riegenregel : regel_nachschlagen(einstellungen, disziplin);
        if (!regel.eintrag)
            return regelfehler(regel.eintrag.error());

        Teilnahme kopie = teilnahme;
        if (eingabe && eingabe->messmethode && !einstellungen.ist_wettbewerb()) {
            auto vergleich =
                auswahl_vergleichen(*eingabe->messmethode, eingabe->messmethode_gezeigt, teilnahme.messmethode);
            if (vergleich.konflikt)
                ergebnis.konflikte.push_back(
                    {teilnahme.id, std::string(messmethode_text(teilnahme.messmethode)), Eingabefeld::messmethode});
            if (vergleich.geaendert)
                kopie.messmethode = *eingabe->messmethode;
        }
        if (eingabe && eingabe->ohne_sportprothese && schueler && schueler->behinderungsklasse) {
            auto vergleich = auswahl_vergleichen(*eingabe->ohne_sportprothese, eingabe->ohne_sportprothese_gezeigt,
                                                 teilnahme.ohne_sportprothese);
            if (vergleich.konflikt)
                ergebnis.konflikte.push_back(
                    {teilnahme.id, prothese_text(teilnahme.ohne_sportprothese), Eingabefeld::ohne_sportprothese});
            if (vergleich.geaendert)
                kopie.ohne_sportprothese = *eingabe->ohne_sportprothese;
        }

        // The shown text was built with the row's stored method, so the stored value is compared in that mask;
        // a text typed for the method chosen in this submit counts as unchanged as well.
        const auto wert = eingabe && eingabe->wert ? std::optional<std::string_view>(*eingabe->wert) : std::nullopt;
        const auto vergleich = eingabe_vergleichen(
            wert, eingabe && eingabe->gezeigt ? std::optional<std::string_view>(*eingabe->gezeigt) : std::nullopt,
            formatiere_leistung(teilnahme.leistung, regel.wirksam(teilnahme.messmethode)),
            formatiere_leistung(teilnahme.leistung, regel.wirksam(kopie.messmethode)));
        bool punkte_leeren = false;
        if (vergleich.geaendert) {
            if (vergleich.konflikt)
                ergebnis.konflikte.push_back({teilnahme.id, *vergleich.konflikt});
            auto gelesen = wert_lesen(*wert, eingaben.leerwert, regel);
            if (!gelesen)
                return regelfehler(gelesen.error());
            if (wert_eintragen(kopie, *gelesen, eingaben.erfasst_am)) {
                punkte_leeren = gelesen->leeren;
                ++ergebnis.uebernommen;
            } else {
                ergebnis.abgelehnt.push_back({teilnahme.id, gelesen->text, gelesen->gelesen.error()});
            }
        }
        auto gerundet = regel.runden(kopie.leistung, kopie.messmethode);
        if (!gerundet)
            return regelfehler(gerundet.error());
        kopie.leistung = *gerundet;
        if (kopie != teilnahme)
            aenderungen.push_back({std::move(kopie), punkte_leeren});
    }

    for (const auto &aenderung : aenderungen)
        if (auto r = zeile_schreiben(verbindung, aenderung, quelle); !r)
            return std::unexpected(r.error());
    if (const auto *riege = std::get_if<Riegenauswahl>(&eingaben.auswahl); riege && riege->abschliessen)
        if (auto r = verbindung.ausfuehren("UPDATE riege SET abgeschlossen = 1 WHERE id = ?1", {*inhalt->riege_id}); !r)
            return std::unexpected(r.error());
    // Points in the same transaction: the values and their points are stored together or not at all.
    std::vector<std::int64_t> ids;
    for (const auto &zeile : inhalt->zeilen)
        ids.push_back(zeile.teilnahme.id);
    if (auto r = punkte_neu_berechnen(verbindung, einstellungen, ids); !r)
        return std::unexpected(r.error());
    // Read back inside the transaction: the outcome shows exactly what this save committed.
    for (auto &zeile : inhalt->zeilen)
        if (auto r = zuruecklesen(verbindung, zeile.teilnahme); !r)
            return std::unexpected(r.error());
    ergebnis.zeilen = std::move(inhalt->zeilen);
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(r.error());
    return ergebnis;
}

// ---------------------------------------------------------------------------------------------------------
// The single row's save

// The row under the lock: one that must still belong to this squad (and pupil) and whose pupil exists.
Ergebnis<std::variant<Teilnahme, ErgebnisOhneZeile, ErgebnisAndererTeilnehmer>>
zeile_laden(Verbindung &verbindung, const Teilnahmeauswahl &ziel) {
    // A row whose pupil is gone is no longer on any entry page.
    auto zeilen = teilnahmen_abfrage_lesen(verbindung,
                                           "SELECT t.* FROM teilnahme t JOIN schueler s ON s.id = t.schueler_id "
                                           "WHERE t.id = ?1 AND t.riege_id = ?2",
                                           {ziel.teilnahme_id, ziel.riege_id});
    if (!zeilen)
        return std::unexpected(zeilen.error());
    if (zeilen->empty() || (ziel.schueler_id && zeilen->front().schueler_id != *ziel.schueler_id))
        return ErgebnisOhneZeile{};
    if (ziel.gezeigter_schueler && zeilen->front().schueler_id != *ziel.gezeigter_schueler)
        return ErgebnisAndererTeilnehmer{};
    return std::move(zeilen->front());
}

} // namespace

Ergebnis<Uebernahme> riegenformular_speichern(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                              std::int64_t nummer, std::vector<Leistungseingabe> felder,
                                              bool abschliessen, std::string erfasst_am, const Verlaufsquelle &quelle,
                                              std::optional<std::string> datenkennung) {
    return formular_uebernehmen(verbindung, einstellungen,
                                {Riegenauswahl{nummer, abschliessen}, std::move(felder), Leerwert::pruefen,
                                 std::move(erfasst_am), std::move(datenkennung)},
                                quelle);
}

Ergebnis<Uebernahme> ergebnisse_des_schuelers_speichern(Verbindung &verbindung,
                                                        const Veranstaltungseinstellungen &einstellungen,
                                                        std::int64_t schueler_id, std::vector<Leistungseingabe> felder,
                                                        std::string erfasst_am, const Verlaufsquelle &quelle,
                                                        std::optional<std::string> datenkennung) {
    for (auto &feld : felder)
        feld.ohne_sportprothese = std::nullopt;
    return formular_uebernehmen(verbindung, einstellungen,
                                {Schuelerauswahl{schueler_id}, std::move(felder), Leerwert::setzt_punkte_zurueck,
                                 std::move(erfasst_am), std::move(datenkennung)},
                                quelle);
}

Ergebnis<Ergebnisausgang> ergebnis_speichern(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                             const Teilnahmeauswahl &ziel, const Ergebniseingabe &eingabe,
                                             Leerwert leerwert, std::string erfasst_am, const Verlaufsquelle &quelle) {
    const Zeilenregel regel = regel_nachschlagen(einstellungen, ziel.disziplin);

    // Method and value first: they depend on the request alone, so a refusal never waits for the write lock.
    std::optional<kern::Messmethode> messmethode, basis_messmethode;
    if (eingabe.messmethode && !einstellungen.ist_wettbewerb()) {
        messmethode = lies_messmethode(*eingabe.messmethode);
        if (!messmethode)
            return Ergebnisablehnung{std::string(UNGUELTIGE_MESSMETHODE)};
        if (eingabe.basis_messmethode) {
            basis_messmethode = lies_messmethode(*eingabe.basis_messmethode);
            if (!basis_messmethode)
                return Ergebnisablehnung{std::string(UNGUELTIGE_MESSMETHODE)};
        }
    }
    std::optional<GelesenerWert> wert;
    if (eingabe.wert) {
        auto gelesen = wert_lesen(*eingabe.wert, leerwert, regel);
        if (!gelesen)
            return ErgebnisOhneRegel{std::move(gelesen.error())};
        if (!gelesen->gelesen)
            return Ergebnisablehnung{std::move(gelesen->gelesen.error())};
        wert = std::move(*gelesen);
    }

    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    auto ersetzt = daten_ersetzt(verbindung, eingabe.datenkennung);
    if (!ersetzt)
        return std::unexpected(ersetzt.error());
    if (*ersetzt)
        return ErgebnisDatenErsetzt{};
    auto geladen = zeile_laden(verbindung, ziel);
    if (!geladen)
        return std::unexpected(geladen.error());
    if (const auto *ohne = std::get_if<ErgebnisOhneZeile>(&*geladen))
        return *ohne;
    if (const auto *anderer = std::get_if<ErgebnisAndererTeilnehmer>(&*geladen))
        return *anderer;
    const auto &teilnahme = std::get<Teilnahme>(*geladen);
    auto gezeigt = Schuelerpruefung(verbindung).zeigt(eingabe.schueler, teilnahme, std::nullopt);
    if (!gezeigt)
        return std::unexpected(gezeigt.error());
    if (!*gezeigt)
        return ErgebnisAndererTeilnehmer{};

    // The stored state as the row's stored method shows it, for a base that no longer holds.
    const auto basis_haelt_nicht = [&](Eingabefeld feld) -> Ergebnisausgang {
        if (!regel.eintrag)
            return ErgebnisOhneRegel{regel.eintrag.error()};
        auto wirksam = regel.wirksam(teilnahme.messmethode);
        return ErgebnisBasiskonflikt{
            {teilnahme.id, feld, formatiere_leistung(teilnahme.leistung, wirksam), teilnahme.messmethode},
            std::move(wirksam)};
    };
    Teilnahme kopie = teilnahme;
    if (messmethode) {
        if (!basis_haelt(*messmethode, basis_messmethode, teilnahme.messmethode))
            return basis_haelt_nicht(Eingabefeld::messmethode);
        kopie.messmethode = *messmethode;
    }
    bool punkte_leeren = false;
    if (wert) {
        if (eingabe.basis) {
            if (!regel.eintrag)
                return ErgebnisOhneRegel{regel.eintrag.error()};
            const auto aktuell = formatiere_leistung(teilnahme.leistung, regel.wirksam(teilnahme.messmethode));
            const auto aktuell_neu = formatiere_leistung(teilnahme.leistung, regel.wirksam(kopie.messmethode));
            const auto basis =
                teilnahme.leistung ? als_zahl(leistung_pruefen(*eingabe.basis, **regel.eintrag)) : std::nullopt;
            // A value that is stored already (its first save reached the server, the answer did not) is no
            // conflict: sending it again changes nothing.
            if (!steht_fuer(*eingabe.basis, basis, teilnahme.leistung, aktuell, aktuell_neu) &&
                !steht_fuer(*eingabe.wert, als_zahl(wert->gelesen), teilnahme.leistung, aktuell, aktuell_neu))
                return basis_haelt_nicht(Eingabefeld::wert);
        }
        [[maybe_unused]] const bool genommen = wert_eintragen(kopie, *wert, erfasst_am);
        assert(genommen); // a value the check refuses was answered before the lock
        punkte_leeren = wert->leeren;
    }
    auto gerundet = regel.runden(kopie.leistung, kopie.messmethode);
    if (!gerundet)
        return ErgebnisOhneRegel{std::move(gerundet.error())};
    kopie.leistung = *gerundet;

    if (kopie != teilnahme)
        if (auto r = zeile_schreiben(verbindung, {kopie, punkte_leeren}, quelle); !r)
            return std::unexpected(r.error());
    // Points in the same transaction: the value and its points are stored together or not at all.
    if (auto r = punkte_der_zeile_neu_berechnen(verbindung, einstellungen, kopie, ziel.disziplin); !r)
        return std::unexpected(r.error());
    GespeicherteZeile gespeichert{teilnahme, {}, {}, std::nullopt};
    if (auto r = zuruecklesen(verbindung, gespeichert.teilnahme); !r)
        return std::unexpected(r.error());
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(r.error());
    // Saved without a step that needed the entry: stored, but its text and mask cannot be shown.
    if (!regel.eintrag)
        return ErgebnisOhneRegel{regel.eintrag.error()};
    gespeichert.regel = regel.wirksam(gespeichert.teilnahme.messmethode);
    gespeichert.formatiert = formatiere_leistung(gespeichert.teilnahme.leistung, gespeichert.regel);
    gespeichert.punkte = angezeigte_punkte(gespeichert.teilnahme, einstellungen.wertungssystem);
    return gespeichert;
}

} // namespace zuq::daten
