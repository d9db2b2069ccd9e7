// The one save of typed results and the three saves of the entry pages built on it.
#include "daten/erfassung/leistungen_uebernehmen.hpp"

#include "daten/speicher/datenkennung.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zuq::daten {

std::string_view messmethode_text(kern::Messmethode messmethode) {
    return messmethode == kern::Messmethode::elektronisch ? "elektronisch" : "manuell";
}

namespace {

constexpr std::string_view UNGUELTIGE_MESSMETHODE = "Ungültige Messmethode.";

// A row as read under the lock, before this save changes it.
struct Geladen {
    Teilnahme teilnahme;
    Disziplin disziplin;
    std::optional<Schueler> schueler;
};

struct Auswahlinhalt {
    bool gefunden = true;
    bool anderer_teilnehmer = false;
    std::optional<std::int64_t> riege_id;     // the squad to close
    std::optional<Disziplin> riegendisziplin; // the squad form's discipline
    std::vector<Geladen> zeilen;
    std::vector<std::int64_t> neu_zu_berechnen;
};

Ergebnis<Auswahlinhalt> laden(Verbindung &verbindung, const Riegenauswahl &auswahl) {
    Auswahlinhalt inhalt;
    auto geladen = riegenteilnahmen_laden(verbindung, auswahl.nummer);
    if (!geladen)
        return std::unexpected(geladen.error());
    if (!*geladen) {
        inhalt.gefunden = false;
        return inhalt;
    }
    auto &riege = **geladen;
    inhalt.riege_id = riege.riege.id;
    inhalt.riegendisziplin = riege.disziplin;
    for (auto &[teilnahme, schueler] : riege.teilnahmen) {
        inhalt.neu_zu_berechnen.push_back(teilnahme.id);
        inhalt.zeilen.push_back({std::move(teilnahme), riege.disziplin, std::move(schueler)});
    }
    return inhalt;
}

Ergebnis<Auswahlinhalt> laden(Verbindung &verbindung, const Schuelerauswahl &auswahl) {
    Auswahlinhalt inhalt;
    auto zeilen = ergebnisse_des_schuelers_laden(verbindung, auswahl.schueler_id);
    if (!zeilen)
        return std::unexpected(zeilen.error());
    for (auto &[teilnahme, riege, disziplin] : *zeilen) {
        inhalt.neu_zu_berechnen.push_back(teilnahme.id);
        inhalt.zeilen.push_back({std::move(teilnahme), std::move(disziplin), std::nullopt});
    }
    return inhalt;
}

Ergebnis<Auswahlinhalt> laden(Verbindung &verbindung, const Teilnahmeauswahl &auswahl) {
    Auswahlinhalt inhalt;
    // A row whose pupil is gone is no longer on any entry page.
    auto zeilen = lade_teilnahmen_abfrage(verbindung,
                                          "SELECT t.* FROM teilnahme t JOIN schueler s ON s.id = t.schueler_id "
                                          "WHERE t.id = ?1 AND t.riege_id = ?2",
                                          {auswahl.teilnahme_id, auswahl.riege_id});
    if (!zeilen)
        return std::unexpected(zeilen.error());
    if (zeilen->empty() || (auswahl.schueler_id && zeilen->front().schueler_id != *auswahl.schueler_id)) {
        inhalt.gefunden = false;
        return inhalt;
    }
    if (auswahl.gezeigter_schueler && zeilen->front().schueler_id != *auswahl.gezeigter_schueler) {
        inhalt.anderer_teilnehmer = true;
        return inhalt;
    }
    inhalt.zeilen.push_back({std::move(zeilen->front()), auswahl.disziplin, std::nullopt});
    return inhalt;
}

const Leistungseingabe *eingabe_fuer(const std::vector<Leistungseingabe> &felder, std::int64_t teilnahme_id) {
    auto it = std::find_if(felder.begin(), felder.end(),
                           [&](const Leistungseingabe &e) { return e.teilnahme_id == teilnahme_id; });
    return it == felder.end() ? nullptr : &*it;
}

std::string prothese_text(std::optional<bool> wahl) {
    return !wahl ? "noch nicht festgelegt" : *wahl ? "ja (+1m)" : "nein";
}

// A text stands for the stored value when it is its formatted text in either mask, or when it reads (by the
// discipline's check) as the same number: a base formatted before another device changed the row's method
// still stands for the same value.
bool steht_fuer(std::string_view text, std::optional<double> gespeichert, std::string_view aktuell,
                std::string_view aktuell_neu, const kern::DisziplinKonfiguration &pruefregel) {
    auto t = zuq::text::ohne_leerraum(text);
    if (t == zuq::text::ohne_leerraum(aktuell) || t == zuq::text::ohne_leerraum(aktuell_neu))
        return true;
    if (t.empty() || !gespeichert)
        return false;
    auto gelesen = leistung_pruefen(t, pruefregel);
    return gelesen && *gelesen && std::fabs(**gelesen - *gespeichert) <= 1e-9 * std::max(1.0, std::fabs(*gespeichert));
}

// The change test of a method or a prosthesis choice. A form's, as `eingabe_vergleichen` for a value:
// unchanged when the input is what the page showed or what is stored; a conflict when the stored one is no
// longer the shown. A single row's save sent its choice on purpose: taken unless the stored one is neither
// its base nor the choice itself.
template <class T>
Vergleich auswahl_vergleichen(const T &neu, const std::optional<T> &gezeigt, const T &aktuell, bool formular) {
    if (!gezeigt)
        return {true, std::nullopt};
    if (!formular)
        return aktuell == *gezeigt || aktuell == neu ? Vergleich{true, std::nullopt} : Vergleich{true, std::string()};
    if (neu == *gezeigt || neu == aktuell)
        return {};
    if (aktuell == *gezeigt)
        return {true, std::nullopt};
    return {true, std::string()};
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

// What the loop decided for one row.
struct Aenderung {
    Teilnahme zeile;
    bool punkte_leeren = false;
};

} // namespace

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

Ergebnis<Uebernahme> leistungen_uebernehmen(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                            const Leistungseingaben &eingaben, const Verlaufsquelle &quelle) {
    const auto genauigkeit = einstellungen.sprint_messgenauigkeit;
    // A form's rows are each checked against their entry; the single row of an autosave only where needed.
    const bool formular = !std::holds_alternative<Teilnahmeauswahl>(eingaben.auswahl);

    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    Uebernahme ergebnis;
    if (eingaben.datenkennung) {
        auto kennung = datenkennung_lesen(verbindung);
        if (!kennung)
            return std::unexpected(kennung.error());
        if (*kennung != *eingaben.datenkennung) {
            ergebnis.daten_ersetzt = true;
            return ergebnis;
        }
    }
    auto inhalt = std::visit([&](const auto &auswahl) { return laden(verbindung, auswahl); }, eingaben.auswahl);
    if (!inhalt)
        return std::unexpected(inhalt.error());
    if (!inhalt->gefunden) {
        ergebnis.gefunden = false;
        return ergebnis;
    }
    if (inhalt->anderer_teilnehmer) {
        ergebnis.anderer_teilnehmer = true;
        return ergebnis;
    }
    const auto regelfehler = [&](DatenFehler fehler) {
        Uebernahme abbruch;
        abbruch.regelfehler = std::move(fehler);
        return abbruch;
    };
    // The squad form checks its discipline's entry once, before any row (also for a squad without rows).
    if (inhalt->riegendisziplin)
        if (auto regel = disziplinregel_finden(einstellungen.wertungssystem, *inhalt->riegendisziplin); !regel)
            return regelfehler(regel.error());

    // The pupil of a row, for the check against the one its page showed; the squad's rows carry him, the
    // others are read once (the rows of a pupil's page all have the same one).
    std::optional<Schueler> gelesener_schueler;
    const auto schueler_der_zeile = [&](const Geladen &zeile) -> Ergebnis<const Schueler *> {
        if (zeile.schueler)
            return &*zeile.schueler;
        if (!gelesener_schueler || gelesener_schueler->id != zeile.teilnahme.schueler_id) {
            auto gelesen = finde_schueler(verbindung, zeile.teilnahme.schueler_id);
            if (!gelesen)
                return std::unexpected(gelesen.error());
            if (!*gelesen)
                return nullptr;
            gelesener_schueler = std::move(**gelesen);
        }
        return &*gelesener_schueler;
    };

    std::vector<Aenderung> aenderungen;
    std::optional<Teilnahme> einzelne_zeile; // a single row's save: the row as it will be stored
    for (const auto &zeile : inhalt->zeilen) {
        const auto &[teilnahme, disziplin, schueler] = zeile;
        Teilnahme kopie = teilnahme;
        const Leistungseingabe *eingabe = eingabe_fuer(eingaben.felder, teilnahme.id);
        if (eingabe && eingabe->schueler_gezeigt != GezeigterSchueler{}) {
            auto jetzt = schueler_der_zeile(zeile);
            if (!jetzt)
                return std::unexpected(jetzt.error());
            if (!*jetzt || !ist_gezeigter_schueler(eingabe->schueler_gezeigt, **jetzt)) {
                if (!formular) {
                    Uebernahme abbruch;
                    abbruch.anderer_teilnehmer = true;
                    return abbruch;
                }
                if (auto text = eingetragen(*eingabe))
                    ergebnis.fremde_zeilen.push_back(
                        {teilnahme.id, eingabe->schueler_gezeigt.name.value_or(""), std::move(*text)});
                continue;
            }
        }
        // The stored value as the row's stored method shows it, for conflicts the person is told about.
        const auto gespeichert_text = [&]() -> Ergebnis<std::string> {
            auto regel = disziplinregel_mit_genauigkeit(einstellungen.wertungssystem, disziplin, teilnahme.messmethode,
                                                        genauigkeit);
            if (!regel)
                return std::unexpected(regel.error());
            return formatiere_leistung(teilnahme.leistung, *regel);
        };
        const auto basis_haelt_nicht = [&](Eingabefeld feld) -> Ergebnis<Uebernahme> {
            auto text = gespeichert_text();
            if (!text)
                return regelfehler(text.error());
            Uebernahme abbruch;
            abbruch.basiskonflikt = Basiskonflikt{teilnahme.id, feld, std::move(*text), teilnahme.messmethode};
            return abbruch;
        };
        if (eingabe && eingabe->messmethode && !einstellungen.ist_wettbewerb()) {
            auto vergleich = auswahl_vergleichen(*eingabe->messmethode, eingabe->messmethode_gezeigt,
                                                 teilnahme.messmethode, formular);
            if (vergleich.konflikt && !formular)
                return basis_haelt_nicht(Eingabefeld::messmethode);
            if (vergleich.konflikt)
                ergebnis.konflikte.push_back(
                    {teilnahme.id, std::string(messmethode_text(teilnahme.messmethode)), Eingabefeld::messmethode});
            if (vergleich.geaendert)
                kopie.messmethode = *eingabe->messmethode;
        }
        if (eingabe && eingabe->ohne_sportprothese && schueler && schueler->behinderungsklasse) {
            auto vergleich = auswahl_vergleichen(*eingabe->ohne_sportprothese, eingabe->ohne_sportprothese_gezeigt,
                                                 teilnahme.ohne_sportprothese, formular);
            if (vergleich.konflikt && !formular)
                return basis_haelt_nicht(Eingabefeld::ohne_sportprothese);
            if (vergleich.konflikt)
                ergebnis.konflikte.push_back(
                    {teilnahme.id, prothese_text(teilnahme.ohne_sportprothese), Eingabefeld::ohne_sportprothese});
            if (vergleich.geaendert)
                kopie.ohne_sportprothese = *eingabe->ohne_sportprothese;
        }

        Vergleich vergleich;
        const std::optional<std::string_view> wert =
            eingabe && eingabe->wert ? std::optional<std::string_view>(*eingabe->wert) : std::nullopt;
        if (!formular && wert && eingabe->gezeigt) {
            auto regel_gespeichert = disziplinregel_mit_genauigkeit(einstellungen.wertungssystem, disziplin,
                                                                    teilnahme.messmethode, genauigkeit);
            if (!regel_gespeichert)
                return regelfehler(regel_gespeichert.error());
            auto regel_neu =
                disziplinregel_mit_genauigkeit(einstellungen.wertungssystem, disziplin, kopie.messmethode, genauigkeit);
            if (!regel_neu)
                return regelfehler(regel_neu.error());
            auto pruefregel = disziplinregel_finden(einstellungen.wertungssystem, disziplin);
            if (!pruefregel)
                return regelfehler(pruefregel.error());
            const auto aktuell = formatiere_leistung(teilnahme.leistung, *regel_gespeichert);
            const auto aktuell_neu = formatiere_leistung(teilnahme.leistung, *regel_neu);
            // A value that is stored already (its first save reached the server, the answer did not) is no
            // conflict: sending it again changes nothing.
            if (!steht_fuer(*eingabe->gezeigt, teilnahme.leistung, aktuell, aktuell_neu, **pruefregel) &&
                !steht_fuer(*wert, teilnahme.leistung, aktuell, aktuell_neu, **pruefregel))
                return basis_haelt_nicht(Eingabefeld::wert);
            vergleich.geaendert = true;
        } else if (formular) {
            auto regel_gespeichert = disziplinregel_mit_genauigkeit(einstellungen.wertungssystem, disziplin,
                                                                    teilnahme.messmethode, genauigkeit);
            if (!regel_gespeichert)
                return regelfehler(regel_gespeichert.error());
            auto regel_neu =
                disziplinregel_mit_genauigkeit(einstellungen.wertungssystem, disziplin, kopie.messmethode, genauigkeit);
            if (!regel_neu)
                return regelfehler(regel_neu.error());
            // The shown text was built with the row's stored method, so the stored value is compared in that
            // mask; a text typed for the method chosen in this submit counts as unchanged as well.
            vergleich = eingabe_vergleichen(
                wert, eingabe && eingabe->gezeigt ? std::optional<std::string_view>(*eingabe->gezeigt) : std::nullopt,
                formatiere_leistung(teilnahme.leistung, *regel_gespeichert),
                formatiere_leistung(teilnahme.leistung, *regel_neu));
        } else if (wert) {
            vergleich.geaendert = true;
        }

        bool punkte_leeren = false;
        if (vergleich.geaendert) {
            if (vergleich.konflikt)
                ergebnis.konflikte.push_back({teilnahme.id, *vergleich.konflikt});
            std::string_view text = *wert;
            if (eingaben.leerwert == Leerwert::setzt_punkte_zurueck)
                text = zuq::text::ohne_leerraum(text);
            if (eingaben.leerwert == Leerwert::setzt_punkte_zurueck && text.empty()) {
                kopie.leistung = std::nullopt;
                kopie.punkte = std::nullopt;
                kopie.platzpunkte = std::nullopt;
                kopie.erfasst_am = std::nullopt;
                punkte_leeren = true;
                ++ergebnis.uebernommen;
            } else {
                auto pruefregel = disziplinregel_finden(einstellungen.wertungssystem, disziplin);
                if (!pruefregel)
                    return regelfehler(pruefregel.error());
                auto geprueft = leistung_pruefen(text, **pruefregel);
                if (geprueft) {
                    kopie.leistung = *geprueft;
                    kopie.erfasst_am = kopie.leistung ? std::optional<std::string>(eingaben.erfasst_am) : std::nullopt;
                    ++ergebnis.uebernommen;
                } else {
                    ergebnis.abgelehnt.push_back({teilnahme.id, std::string(text), std::move(geprueft.error())});
                }
            }
        }
        auto gerundet =
            sprintwert_runden(kopie.leistung, einstellungen.wertungssystem, disziplin, kopie.messmethode, genauigkeit);
        if (!gerundet)
            return regelfehler(gerundet.error());
        kopie.leistung = *gerundet;
        if (!formular)
            einzelne_zeile = kopie;
        if (kopie != teilnahme)
            aenderungen.push_back({std::move(kopie), punkte_leeren});
    }

    for (const auto &[zeile, punkte_leeren] : aenderungen) {
        if (auto r = leistung_speichern(verbindung, zeile, quelle); !r)
            return std::unexpected(r.error());
        if (punkte_leeren)
            if (auto r = verbindung.ausfuehren("UPDATE teilnahme SET punkte = NULL, platzpunkte = NULL WHERE id = ?1",
                                               {zeile.id});
                !r)
                return std::unexpected(r.error());
    }
    if (const auto *riege = std::get_if<Riegenauswahl>(&eingaben.auswahl); riege && riege->abschliessen)
        if (auto r = verbindung.ausfuehren("UPDATE riege SET abgeschlossen = 1 WHERE id = ?1", {*inhalt->riege_id}); !r)
            return std::unexpected(r.error());
    // Points in the same transaction: the values and their points are stored together or not at all.
    if (auto r = einzelne_zeile ? punkte_der_zeile_neu_berechnen(verbindung, einstellungen, *einzelne_zeile,
                                                                 inhalt->zeilen.front().disziplin)
                                : punkte_neu_berechnen(verbindung, einstellungen, inhalt->neu_zu_berechnen);
        !r)
        return std::unexpected(r.error());
    // Read back inside the transaction: the result shows exactly what this save committed.
    for (auto &[teilnahme, disziplin, schueler] : inhalt->zeilen) {
        auto gespeichert = lade_teilnahmen_abfrage(verbindung, "SELECT * FROM teilnahme WHERE id = ?1", {teilnahme.id});
        if (!gespeichert)
            return std::unexpected(gespeichert.error());
        if (!gespeichert->empty())
            teilnahme = std::move(gespeichert->front());
        ergebnis.zeilen.push_back({std::move(teilnahme), std::move(disziplin), std::move(schueler)});
    }
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(r.error());
    return ergebnis;
}

Ergebnis<Uebernahme> riegenformular_speichern(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                              std::int64_t nummer, std::vector<Leistungseingabe> felder,
                                              bool abschliessen, std::string erfasst_am, const Verlaufsquelle &quelle,
                                              std::optional<std::string> datenkennung) {
    return leistungen_uebernehmen(verbindung, einstellungen,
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
    return leistungen_uebernehmen(verbindung, einstellungen,
                                  {Schuelerauswahl{schueler_id}, std::move(felder), Leerwert::setzt_punkte_zurueck,
                                   std::move(erfasst_am), std::move(datenkennung)},
                                  quelle);
}

Ergebnis<Ergebnisausgang> ergebnis_speichern(Verbindung &verbindung, const Veranstaltungseinstellungen &einstellungen,
                                             const Teilnahmeauswahl &ziel, const Ergebniseingabe &eingabe,
                                             Leerwert leerwert, std::string erfasst_am, const Verlaufsquelle &quelle) {
    // Checks first: they depend on the request alone, so a refusal never waits for the write lock.
    Leistungseingabe feld;
    feld.teilnahme_id = ziel.teilnahme_id;
    feld.schueler_gezeigt = eingabe.schueler;
    if (eingabe.messmethode && !einstellungen.ist_wettbewerb()) {
        feld.messmethode = messmethode_lesen(*eingabe.messmethode);
        if (!feld.messmethode)
            return Ergebnisablehnung{std::string(UNGUELTIGE_MESSMETHODE)};
        if (eingabe.basis_messmethode) {
            feld.messmethode_gezeigt = messmethode_lesen(*eingabe.basis_messmethode);
            if (!feld.messmethode_gezeigt)
                return Ergebnisablehnung{std::string(UNGUELTIGE_MESSMETHODE)};
        }
    }
    if (eingabe.wert) {
        std::string_view text = *eingabe.wert;
        if (leerwert == Leerwert::setzt_punkte_zurueck)
            text = zuq::text::ohne_leerraum(text);
        if (leerwert == Leerwert::pruefen || !text.empty()) {
            auto regel = disziplinregel_finden(einstellungen.wertungssystem, ziel.disziplin);
            if (!regel)
                return ErgebnisOhneRegel{std::move(regel.error())};
            if (auto geprueft = leistung_pruefen(text, **regel); !geprueft)
                return Ergebnisablehnung{std::move(geprueft.error())};
        }
        feld.wert = *eingabe.wert;
        feld.gezeigt = eingabe.basis;
    }

    auto uebernahme = leistungen_uebernehmen(
        verbindung, einstellungen, {ziel, {std::move(feld)}, leerwert, std::move(erfasst_am), eingabe.datenkennung},
        quelle);
    if (!uebernahme)
        return std::unexpected(std::move(uebernahme.error()));
    if (uebernahme->regelfehler)
        return ErgebnisOhneRegel{std::move(*uebernahme->regelfehler)};
    if (uebernahme->daten_ersetzt)
        return ErgebnisDatenErsetzt{};
    if (uebernahme->anderer_teilnehmer)
        return ErgebnisAndererTeilnehmer{};
    if (uebernahme->basiskonflikt)
        return std::move(*uebernahme->basiskonflikt);
    if (!uebernahme->gefunden || uebernahme->zeilen.empty())
        return ErgebnisOhneZeile{};
    if (!uebernahme->abgelehnt.empty())
        return Ergebnisablehnung{std::move(uebernahme->abgelehnt.front().meldung)};
    return std::move(uebernahme->zeilen.front().teilnahme);
}

} // namespace zuq::daten
