// The squad entry. The search page reads the three tables once and joins them in memory. The page body loads the squad, runs the form save when a form came, loads again and
// renders; the autosave endpoint checks its request and hands the save to the shared core (autosave.hpp).
#include "server/seiten/erfassung.hpp"

#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/leistungen_uebernehmen.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/datenkennung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "kern/modell.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/anfrage_veranstaltung.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/seiten/autosave.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "text/ascii.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

namespace zuq::server::seiten {

namespace {

using daten::Json;

constexpr std::string_view RIEGE_NICHT_GEFUNDEN = "Riege nicht gefunden.";
constexpr std::string_view AUTOSAVE_FREMDE_VERANSTALTUNG =
    "Diese Seite gehört zu einer anderen Veranstaltung - bitte die Riege neu öffnen.";
constexpr std::string_view FORMULAR_FREMDE_VERANSTALTUNG =
    "Nicht gespeichert: Diese Seite gehört zu einer anderen Veranstaltung als der inzwischen aktiven. Bitte die "
    "Riege neu öffnen und die Werte dort eintragen.";
constexpr std::string_view AUTOSAVE_DATEN_ERSETZT =
    "Die Daten dieser Veranstaltung wurden inzwischen ersetzt (Sicherung eingespielt, importiert oder gelöscht) - "
    "bitte die Riege neu öffnen.";
constexpr std::string_view AUTOSAVE_ANDERER_TEILNEHMER =
    "Diese Zeile gehört inzwischen zu einem anderen Teilnehmer - bitte die Riege neu öffnen.";
constexpr std::string_view FORMULAR_DATEN_ERSETZT =
    "Nicht gespeichert: Die Daten dieser Veranstaltung wurden inzwischen ersetzt (Sicherung eingespielt, importiert "
    "oder gelöscht). Bitte die Riege neu öffnen und die Werte dort eintragen.";
constexpr Ablehnungssaetze SAETZE{AUTOSAVE_FREMDE_VERANSTALTUNG, AUTOSAVE_DATEN_ERSETZT, AUTOSAVE_ANDERER_TEILNEHMER};

std::expected<Antwort, std::string> zur_suche_umleiten(std::optional<std::int64_t> nummer) {
    std::vector<std::pair<std::string, std::string>> paare;
    if (nummer)
        paare.emplace_back("nummer", std::to_string(*nummer));
    auto url = url_erzeugen("erfassung.erfassung_suche", paare);
    if (!url)
        return std::unexpected(std::move(url.error()));
    return umleiten(*url);
}

// ---------------------------------------------------------------------------------------------------
// Autosave

Antwort riege_autosave(Zustand &zustand, Anfrage &anfrage) {
    auto nummer = pfad_zahl_lesen(anfrage.parameter_wert("nummer").value_or(""));
    if (!nummer)
        return nicht_gefunden();
    auto vorspann = autosave_vorspann(zustand, anfrage, SAETZE);
    if (auto *antwort = std::get_if<Antwort>(&vorspann))
        return std::move(*antwort);
    auto &[werte, seite] = std::get<Autosavevorspann>(vorspann);
    // Only the squad and its discipline: the row itself is read once, by the save under the write lock.
    auto riege = daten::riege_mit_disziplin_laden(seite.verbindung, *nummer);
    if (!riege)
        return autosave_fehlgeschlagen(zustand, anfrage, werte, riege.error(), SAETZE);
    if (!*riege)
        return json_fehler_antwort(404, RIEGE_NICHT_GEFUNDEN);
    if (!werte.typen_gueltig)
        return json_fehler_antwort(400, UNGUELTIGE_ANFRAGE);
    if (!werte.teilnahme_id)
        return json_fehler_antwort(404, TEILNAHME_NICHT_GEFUNDEN);
    // Participation ids are reused once rows are deleted: a value typed for one pupil never lands at another.
    daten::Teilnahmeauswahl ziel{*werte.teilnahme_id, (*riege)->riege.id, std::nullopt, std::move((*riege)->disziplin),
                                 werte.schueler_id};
    return autosave_ausfuehren(zustand, anfrage, seite.verbindung, seite.einstellungen, ziel, werte,
                               daten::Leerwert::pruefen, SAETZE);
}

// ---------------------------------------------------------------------------------------------------
// Form save

struct Gespeichert {
    std::map<std::int64_t, std::string> fehlerhafte_eingaben;
};
using Speicherergebnis = std::variant<Gespeichert, Antwort, std::string>;

Speicherergebnis formular_speichern(Zustand &zustand, Anfrage &anfrage, daten::Verbindung &verbindung,
                                    const daten::Veranstaltungseinstellungen &einstellungen, std::int64_t nummer,
                                    const Paare &formular) {
    const auto abweisen = [&](std::string_view satz) -> Speicherergebnis {
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, satz);
        auto weg = zur_suche_umleiten(std::nullopt);
        if (!weg)
            return std::move(weg.error());
        return std::move(*weg);
    };
    auto veranstaltung = erstes_feld(formular, "veranstaltungs_id");
    if (fremde_veranstaltung(zustand, anfrage,
                             veranstaltung ? std::optional<std::string>(*veranstaltung) : std::nullopt))
        return abweisen(FORMULAR_FREMDE_VERANSTALTUNG);
    const auto kennung = datenkennung_des_formulars(formular);
    const auto jetzt = daten::erfassungszeit(zustand.kontext.jetzt());
    auto quelle = daten::verlaufsquelle_bilden(zustand.kontext, anfrage.ist_hauptrechner, anfrage.adresse);
    const bool abschliessen = erstes_feld(formular, "aktion") == std::optional<std::string_view>("abschliessen");
    auto uebernahme = daten::riegenformular_speichern(
        verbindung, einstellungen, nummer, leistungsfelder_lesen(formular), abschliessen, jetzt, quelle, kennung);
    if (!uebernahme)
        return datenfehler_text(uebernahme.error());
    if (uebernahme->regelfehler)
        return datenfehler_text(*uebernahme->regelfehler);
    if (uebernahme->daten_ersetzt)
        return abweisen(FORMULAR_DATEN_ERSETZT);
    Gespeichert ergebnis;
    if (!uebernahme->gefunden)
        return ergebnis; // gone meanwhile: the page body sends the user to the search

    const auto schueler_der_teilnahme = [&](std::int64_t id) -> const daten::Schueler & {
        auto zeile = std::find_if(uebernahme->zeilen.begin(), uebernahme->zeilen.end(),
                                  [&](const daten::Uebernahmezeile &z) { return z.teilnahme.id == id; });
        return *zeile->schueler;
    };
    for (const auto &abgelehnt : uebernahme->abgelehnt) {
        const auto &schueler = schueler_der_teilnahme(abgelehnt.teilnahme_id);
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format("Ungültiger Wert für {}, {}: {}. {}", schueler.nachname, schueler.vorname,
                                   abgelehnt.eingabe, abgelehnt.meldung));
        ergebnis.fehlerhafte_eingaben.emplace(abgelehnt.teilnahme_id, abgelehnt.eingabe);
    }
    // A refused value replaced nothing, so its conflict is not reported here.
    std::string liste;
    for (const auto &konflikt : uebernahme->konflikte) {
        if (konflikt.feld == daten::Eingabefeld::wert && ergebnis.fehlerhafte_eingaben.contains(konflikt.teilnahme_id))
            continue;
        const auto &schueler = schueler_der_teilnahme(konflikt.teilnahme_id);
        liste += fmt::format("{}{}, {} (vorher {})", liste.empty() ? "" : "; ", schueler.nachname, schueler.vorname,
                             konflikt_text(konflikt));
    }
    if (!liste.empty())
        flash_mit_text(*anfrage.sitzung, flash_kategorie::INFO, konflikt_hinweis(liste));
    return ergebnis;
}

// ---------------------------------------------------------------------------------------------------
// Page

std::expected<Antwort, std::string> erfassungsseite(Zustand &zustand, Anfrage &anfrage,
                                                    const std::optional<Paare> &formular) {
    auto nummer = pfad_zahl_lesen(anfrage.parameter_wert("nummer").value_or(""));
    if (!nummer)
        return nicht_gefunden();
    auto geoeffnet = eingabeseite_oeffnen(zustand, anfrage);
    if (!geoeffnet)
        return std::unexpected(std::move(geoeffnet.error()));
    auto *verbindung = &geoeffnet->verbindung;
    const auto *einstellungen = &geoeffnet->einstellungen;
    const bool wettbewerb = einstellungen->ist_wettbewerb();
    if (formular) {
        // Data replaced meanwhile may hold no squad of this number, or another one: the form is refused
        // before the squad is looked up, as the save would refuse it.
        if (auto kennung = datenkennung_des_formulars(*formular)) {
            auto gespeichert = daten::datenkennung_lesen(*verbindung);
            if (!gespeichert)
                return std::unexpected(datenfehler_text(gespeichert.error()));
            if (*gespeichert != *kennung) {
                flash(*anfrage.sitzung, flash_kategorie::FEHLER, FORMULAR_DATEN_ERSETZT);
                return zur_suche_umleiten(std::nullopt);
            }
        }
    }
    auto geladen = daten::riegenteilnahmen_laden(*verbindung, *nummer);
    if (!geladen)
        return std::unexpected(datenfehler_text(geladen.error()));
    if (!*geladen)
        return zur_suche_umleiten(*nummer);

    bool gespeichert = false;
    std::map<std::int64_t, std::string> fehlerhaft;
    if (formular) {
        auto ergebnis = formular_speichern(zustand, anfrage, *verbindung, *einstellungen, *nummer, *formular);
        if (auto *antwort = std::get_if<Antwort>(&ergebnis))
            return std::move(*antwort);
        if (auto *fehler = std::get_if<std::string>(&ergebnis))
            return std::unexpected(std::move(*fehler));
        fehlerhaft = std::move(std::get<Gespeichert>(ergebnis).fehlerhafte_eingaben);
        gespeichert = true;
        geladen = daten::riegenteilnahmen_laden(*verbindung, *nummer);
        if (!geladen)
            return std::unexpected(datenfehler_text(geladen.error()));
        if (!*geladen)
            return zur_suche_umleiten(*nummer);
    }
    const auto &riege = **geladen;
    const auto genauigkeit = einstellungen->sprint_messgenauigkeit;

    auto wirksam = daten::disziplinregel_mit_genauigkeit(wettbewerb, riege.disziplin, std::nullopt, genauigkeit);
    if (!wirksam)
        return std::unexpected(datenfehler_text(wirksam.error()));
    auto info = daten::eingabeinfo_bilden(wettbewerb, riege.disziplin.config_key, *wirksam);

    Json kopf = Json::object();
    kopf["nummer"] = riege.riege.nummer;
    auto status = daten::riegenstatus_bestimmen(riege.riege.abgeschlossen, riege.teilnahmen);
    kopf["status"] = std::string(daten::riegenstatus_farbe(status));
    kopf["status_text"] = std::string(daten::riegenstatus_text(status));
    kopf["druck_beschreibung"] =
        daten::riegentitel_bilden(riege.disziplin, riege.riege.klasse, riege.riege.kriterien, wettbewerb);
    kopf["abgeschlossen"] = riege.riege.abgeschlossen;
    Json disziplin = Json::object();
    disziplin["name"] = riege.disziplin.name;
    disziplin["kategorie"] = Json{{"value", std::string(kern::als_text(riege.disziplin.kategorie))}};
    kopf["disziplin"] = std::move(disziplin);

    Json eintraege = Json::array();
    for (const auto &[teilnahme, schueler] : riege.teilnahmen) {
        auto regel =
            daten::disziplinregel_mit_genauigkeit(wettbewerb, riege.disziplin, teilnahme.messmethode, genauigkeit);
        if (!regel)
            return std::unexpected(datenfehler_text(regel.error()));
        Json s = Json::object();
        s["nummer"] = schueler.nummer;
        s["nachname"] = schueler.nachname;
        s["vorname"] = schueler.vorname;
        s["behinderungsklasse"] = schueler.behinderungsklasse
                                      ? Json(std::string(kern::als_text(*schueler.behinderungsklasse)))
                                      : Json(nullptr);
        Json t = Json::object();
        t["id"] = teilnahme.id;
        t["schueler_id"] = teilnahme.schueler_id;
        t["schueler"] = std::move(s);
        t["messmethode"] = Json{{"value", std::string(daten::messmethode_text(teilnahme.messmethode))}};
        t["ohne_sportprothese"] = teilnahme.ohne_sportprothese ? Json(*teilnahme.ohne_sportprothese) : Json(nullptr);
        auto orig = daten::formatiere_leistung(teilnahme.leistung, *regel);
        auto abgelehnt = fehlerhaft.find(teilnahme.id);
        Json e = Json::object();
        e["teilnahme"] = std::move(t);
        e["wert_text"] = abgelehnt != fehlerhaft.end() ? abgelehnt->second : orig;
        e["orig_text"] = orig;
        auto punkte = daten::angezeigte_punkte(teilnahme, wettbewerb);
        e["punkte"] = punkte ? Json(*punkte) : Json(nullptr);
        e["eingabemaske"] = eingabemaske_als_wert(*regel);
        e["abgelehnt"] = abgelehnt != fehlerhaft.end();
        eintraege.push_back(std::move(e));
    }
    Json fehlerhafte_eingaben = Json::object();
    for (const auto &[id, text] : fehlerhaft)
        fehlerhafte_eingaben[std::to_string(id)] = text;

    Json seite = Json::object();
    seite["riege"] = std::move(kopf);
    seite["eintraege"] = std::move(eintraege);
    seite["eingabe_info"] = eingabeinfo_als_wert(info);
    seite["gespeichert"] = gespeichert;
    seite["zeige_messmethode"] = !wettbewerb;
    seite["fehlerhafte_eingaben"] = std::move(fehlerhafte_eingaben);
    seite["version"] = std::string(daten::programmversion());
    auto kennung = daten::datenkennung_lesen(*verbindung);
    if (!kennung)
        return std::unexpected(datenfehler_text(kennung.error()));
    seite["datenkennung"] = std::move(*kennung);
    return rendere_antwort(zustand, anfrage, "erfassung.html", wert_als_vorlagenwert(seite));
}

Antwort riege_zeigen(Zustand &zustand, Anfrage &anfrage) {
    return seite_oder_fehler(erfassungsseite(zustand, anfrage, std::nullopt));
}

Antwort riege_speichern(Zustand &zustand, Anfrage &anfrage) {
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    return seite_oder_fehler(erfassungsseite(zustand, anfrage, *formular));
}

// ---------------------------------------------------------------------------------------------------
// Search and progress

std::optional<std::int64_t> gesuchte_nummer(const Paare &abfrage) {
    for (const auto &[name, wert] : abfrage)
        if (name == "nummer")
            return daten::ganzzahl_wie_int_lesen(wert);
    return std::nullopt;
}

// A squad is implausible when its rule-set entry has both bounds and a stored value lies outside them;
// a squad whose discipline or entry cannot be found is simply not checked.
bool hat_unplausiblen_wert(const std::vector<std::optional<double>> &werte, const daten::Disziplin *disziplin,
                           bool wettbewerb) {
    if (!disziplin)
        return false;
    auto regel = daten::disziplinregel_finden(wettbewerb, *disziplin);
    if (!regel || !(*regel)->plausibel_min || !(*regel)->plausibel_max)
        return false;
    const double min = *(*regel)->plausibel_min;
    const double max = *(*regel)->plausibel_max;
    for (const auto &wert : werte)
        if (wert && (*wert < min || *wert > max))
            return true;
    return false;
}

std::expected<Antwort, std::string> suchseite(Zustand &zustand, Anfrage &anfrage) {
    const auto abfrage = anfrage.abfrage();
    auto geoeffnet = eingabeseite_oeffnen(zustand, anfrage);
    if (!geoeffnet)
        return std::unexpected(std::move(geoeffnet.error()));
    auto *verbindung = &geoeffnet->verbindung;
    const auto *einstellungen = &geoeffnet->einstellungen;
    const auto gesucht = gesuchte_nummer(abfrage);

    auto riegen = daten::lade_riegen(*verbindung);
    if (!riegen)
        return std::unexpected(datenfehler_text(riegen.error()));
    std::stable_sort(riegen->begin(), riegen->end(),
                     [](const daten::Riege &a, const daten::Riege &b) { return a.nummer < b.nummer; });

    Json fehler = nullptr;
    if (gesucht) {
        for (const auto &riege : *riegen)
            if (riege.nummer == *gesucht) {
                auto url = url_erzeugen("erfassung.erfassung_riege", {{"nummer", std::to_string(*gesucht)}});
                if (!url)
                    return std::unexpected(std::move(url.error()));
                return umleiten(*url);
            }
        fehler = fmt::format("Riege Nr. {} wurde nicht gefunden.", *gesucht);
    }

    auto disziplinen = daten::lade_disziplinen(*verbindung);
    if (!disziplinen)
        return std::unexpected(datenfehler_text(disziplinen.error()));
    std::unordered_map<std::int64_t, const daten::Disziplin *> disziplin_nach_id;
    for (const auto &d : *disziplinen)
        disziplin_nach_id.emplace(d.id, &d);
    auto teilnahmen = daten::lade_teilnahmen(*verbindung);
    if (!teilnahmen)
        return std::unexpected(datenfehler_text(teilnahmen.error()));
    std::unordered_map<std::int64_t, std::vector<std::optional<double>>> werte_nach_riege;
    for (const auto &t : *teilnahmen)
        werte_nach_riege[t.riege_id].push_back(t.leistung);

    const std::vector<std::optional<double>> keine;
    std::int64_t fertig = 0;
    Json zeilen = Json::array();
    Json unplausibel = Json::array();
    for (const auto &riege : *riegen) {
        auto gefunden = werte_nach_riege.find(riege.id);
        const auto &werte = gefunden == werte_nach_riege.end() ? keine : gefunden->second;
        // std::vector<bool> has no bool storage to make a span of.
        auto hat_wert = std::make_unique<bool[]>(werte.size());
        for (std::size_t i = 0; i < werte.size(); ++i)
            hat_wert[i] = werte[i].has_value();
        auto status =
            daten::riegenstatus_bestimmen(riege.abgeschlossen, std::span<const bool>(hat_wert.get(), werte.size()));
        if (daten::riegenstatus_erledigt(status))
            ++fertig;
        auto disziplin = disziplin_nach_id.find(riege.disziplin_id);
        if (hat_unplausiblen_wert(werte, disziplin == disziplin_nach_id.end() ? nullptr : disziplin->second,
                                  einstellungen->ist_wettbewerb()))
            unplausibel.push_back(riege.nummer);
        Json zeile = Json::object();
        zeile["nummer"] = riege.nummer;
        zeile["status"] = std::string(daten::riegenstatus_farbe(status));
        zeile["status_text"] = std::string(daten::riegenstatus_text(status));
        zeilen.push_back(std::move(zeile));
    }

    const auto gesamt = static_cast<std::int64_t>(riegen->size());
    Json seite = Json::object();
    seite["fortschritt_gesamt"] = gesamt;
    seite["fortschritt_fertig"] = fertig;
    seite["fortschritt_prozent"] = prozent_ganzzahl(fertig, gesamt);
    seite["fehler"] = std::move(fehler);
    seite["riegen"] = std::move(zeilen);
    seite["unplausible_riegen_nummern"] = std::move(unplausibel);
    seite["version"] = std::string(daten::programmversion());
    return rendere_antwort(zustand, anfrage, "erfassung_suche.html", wert_als_vorlagenwert(seite));
}

Antwort suche_zeigen(Zustand &zustand, Anfrage &anfrage) {
    return seite_oder_fehler(suchseite(zustand, anfrage));
}

} // namespace

daten::Json eingabemaske_als_wert(const kern::DisziplinKonfiguration &regel) {
    auto felder = daten::eingabefelder_kopieren(regel);
    Json maske = Json::object();
    maske["typ"] = felder.typ;
    maske["format"] = felder.format;
    maske["trennzeichen"] = felder.trennzeichen;
    maske["vorlaufend"] = felder.vorlaufend;
    maske["nachlaufend"] = felder.nachlaufend;
    maske["hinweis"] = felder.hinweis;
    return maske;
}

daten::Json eingabeinfo_als_wert(const daten::Eingabeinfo &info) {
    Json wert = Json::object();
    wert["nachkommastellen"] = info.nachkommastellen;
    wert["anzeige_einheit"] = info.anzeige_einheit;
    wert["hinweis"] = info.hinweis;
    wert["format"] = info.format;
    wert["plausibel_min"] = info.plausibel_min ? *info.plausibel_min : Json(nullptr);
    wert["plausibel_max"] = info.plausibel_max ? *info.plausibel_max : Json(nullptr);
    return wert;
}

std::vector<daten::Leistungseingabe> leistungsfelder_lesen(const Paare &formular) {
    struct Felder {
        std::optional<std::string> wert, gezeigt, messmethode, messmethode_gezeigt, ohne_sportprothese,
            ohne_sportprothese_gezeigt;
    };
    constexpr std::pair<std::string_view, std::optional<std::string> Felder::*> NAMEN[] = {
        {"leistung_", &Felder::wert},
        {"leistung_orig_", &Felder::gezeigt},
        {"messmethode_", &Felder::messmethode},
        {"messmethode_orig_", &Felder::messmethode_gezeigt},
        {"ohne_sportprothese_", &Felder::ohne_sportprothese},
        {"ohne_sportprothese_orig_", &Felder::ohne_sportprothese_gezeigt},
    };
    std::map<std::int64_t, Felder> nach_id;
    for (const auto &[name, wert] : formular)
        for (const auto &[praefix, glied] : NAMEN) {
            if (!std::string_view(name).starts_with(praefix))
                continue;
            const auto rest = std::string_view(name).substr(praefix.size());
            // Only the name the page writes for a row counts ("leistung_7", not "leistung_07").
            auto id = zuq::text::ganzzahl_lesen(rest);
            if (!id || std::to_string(*id) != rest)
                continue;
            auto &feld = nach_id[*id].*glied;
            if (!feld)
                feld = wert;
        }
    std::vector<daten::Leistungseingabe> felder;
    for (auto &[id, roh] : nach_id) {
        daten::Leistungseingabe e;
        e.teilnahme_id = id;
        e.wert = std::move(roh.wert);
        e.gezeigt = std::move(roh.gezeigt);
        if (roh.messmethode)
            e.messmethode = daten::messmethode_lesen(*roh.messmethode);
        if (roh.messmethode_gezeigt)
            e.messmethode_gezeigt = daten::messmethode_lesen(*roh.messmethode_gezeigt);
        const auto prothese = [](const std::optional<std::string> &text, std::optional<std::optional<bool>> &ziel) {
            if (!text)
                return;
            if (text->empty())
                ziel.emplace(std::nullopt);
            else if (*text == "ja")
                ziel = true;
            else if (*text == "nein")
                ziel = false;
        };
        prothese(roh.ohne_sportprothese, e.ohne_sportprothese);
        prothese(roh.ohne_sportprothese_gezeigt, e.ohne_sportprothese_gezeigt);
        felder.push_back(std::move(e));
    }
    return felder;
}

std::optional<std::string> datenkennung_des_formulars(const Paare &formular) {
    auto kennung = erstes_feld(formular, "datenkennung");
    if (!kennung || kennung->empty())
        return std::nullopt;
    return std::string(*kennung);
}

std::string konflikt_hinweis(std::string_view liste) {
    return fmt::format("Hinweis: Diese Werte waren inzwischen von einem anderen Gerät gespeichert worden und wurden "
                       "durch deine Eingabe ersetzt: {}",
                       liste);
}

std::string konflikt_text(const daten::Konflikt &konflikt) {
    switch (konflikt.feld) {
    case daten::Eingabefeld::messmethode:
        return "Messmethode " + konflikt.vorher;
    case daten::Eingabefeld::ohne_sportprothese:
        return "ohne Sportprothese: " + konflikt.vorher;
    case daten::Eingabefeld::wert:
        break;
    }
    return konflikt.vorher;
}

std::int64_t prozent_ganzzahl(std::int64_t teil, std::int64_t gesamt) {
    if (gesamt == 0)
        return 0;
    // nearbyint under the default rounding mode sends halves to the even neighbour.
    return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(teil) / static_cast<double>(gesamt) * 100.0));
}

std::vector<Routenzeile> erfassung_routen() {
    return {
        {"GET", "/erfassung", "erfassung.erfassung_suche", nur_mit_sitzung(suche_zeigen)},
        {"GET", "/erfassung/<int:nummer>", "erfassung.erfassung_riege", nur_mit_sitzung(riege_zeigen)},
        {"POST", "/erfassung/<int:nummer>", "erfassung.erfassung_riege", nur_mit_sitzung(riege_speichern)},
        {"POST", "/erfassung/<int:nummer>/autosave", "erfassung.erfassung_riege_autosave",
         nur_mit_sitzung(riege_autosave)},
    };
}

} // namespace zuq::server::seiten
