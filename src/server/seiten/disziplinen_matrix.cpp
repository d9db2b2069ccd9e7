// The discipline matrix page. The matrix itself (its cells, their kinds and pre-selection, and how a
// selection becomes rows of `disziplin`) is the data layer's; this page reads the form, checks the ranges
// and reports the outcome.
#include "server/seiten/disziplinen_matrix.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/speicher/texte_lesen.hpp"
#include "daten/speicher/zeilen.hpp"
#include "daten/teilnehmer/matrixspeicherung.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/modell.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace zuq::server::seiten {

namespace {

using daten::Json;

// Every redirecting end of a save goes through here. The address is built from the route's name,
// so the path itself stands only in the route table at the end. A name that can't be resolved ends
// in the error page.
Antwort zur_matrix() {
    auto url = url_erzeugen("veranstaltungen.disziplinen_matrix");
    return url ? umleiten(*url) : fehler_antwort(std::move(url.error()));
}

// A save that the data layer refused with a sentence for the user (a full disk): the matrix shows it.
Antwort nicht_gespeichert(const Anfrage &anfrage, const daten::DatenFehler &fehler) {
    // Only an error meant for the user goes back to the matrix as a message. Any other one gets
    // the error page, so a technical fault doesn't look like something the user can put right in
    // the form.
    if (!ist_nutzerfehler(fehler))
        return fehler_antwort(datenfehler_text(fehler));
    flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, "Nicht gespeichert: " + fehler.anzeige());
    return zur_matrix();
}

Json zeile_als_json(const daten::MatrixZeile &zeile) {
    Json z = Json::object();
    z["config_key"] = zeile.config_key;
    z["name"] = zeile.name;
    // The key is written even without a value, as null, so the template finds the same set of keys
    // in every row.
    z["kennwert"] = zeile.kennwert ? Json(*zeile.kennwert) : Json(nullptr);
    z["kategorie"] = std::string(zeile.kategorie);
    z["kategorie_label"] = zeile.kategorie_label;
    z["neue_gruppe"] = zeile.neue_gruppe;
    z["aktiv"] = zeile.aktiv;
    Json zellen = Json::array();
    for (const auto &zelle : zeile.zellen) {
        Json c = Json::object();
        c["config_key"] = zelle.config_key;
        c["key_aktiv"] = zelle.key_aktiv;
        c["spalte"] = zelle.spalte;
        c["art"] = std::string(daten::als_text(zelle.art));
        c["checked"] = zelle.checked;
        zellen.push_back(std::move(c));
    }
    z["zellen"] = std::move(zellen);
    return z;
}

Json zeilen_als_json(const std::vector<daten::MatrixZeile> &zeilen) {
    Json liste = Json::array();
    for (const auto &zeile : zeilen)
        liste.push_back(zeile_als_json(zeile));
    return liste;
}

// Both sexes share the one list of columns; their rows are kept apart because each sex has its own
// disciplines and selection.
Json ansicht_als_json(const MatrixAnsicht &ansicht) {
    Json spalten = Json::array();
    for (const auto &s : ansicht.spalten) {
        Json spalte = Json::object();
        spalte["wert"] = s.wert;
        spalte["label"] = s.label;
        spalten.push_back(std::move(spalte));
    }
    Json matrix = Json::object();
    matrix["wertungssystem"] = kern::als_text(ansicht.wertungssystem);
    matrix["spalten"] = std::move(spalten);
    matrix["zeilen_w"] = zeilen_als_json(ansicht.zeilen_w);
    matrix["zeilen_m"] = zeilen_als_json(ansicht.zeilen_m);
    return matrix;
}

std::expected<Seitenkontext, std::string> matrix_kontext(daten::Veranstaltungszugang &zugang) {
    const auto *gespeichert = &zugang.konfiguration;
    const auto *einstellungen = &zugang.einstellungen;
    auto *verbindung = &zugang.verbindung;
    // Read once and used for both sexes below, so the two halves of the page come from the same
    // rows. A failed read gives up before anything is built.
    auto disziplinen = daten::disziplinen_lesen(*verbindung);
    if (!disziplinen)
        return std::unexpected(datenfehler_text(disziplinen.error()));

    MatrixAnsicht ansicht;
    ansicht.wertungssystem = einstellungen->wertungssystem;
    ansicht.spalten = matrix_spalten_mit_label(*einstellungen);
    // Each sex is built and merged on its own with the scoring system already stored in `ansicht`,
    // so that member has to be set before these calls.
    ansicht.zeilen_w = daten::matrixzeilen_zusammenfassen(
        daten::matrix_aufbauen(*disziplinen, ansicht.wertungssystem, kern::Geschlecht::W));
    ansicht.zeilen_m = daten::matrixzeilen_zusammenfassen(
        daten::matrix_aufbauen(*disziplinen, ansicht.wertungssystem, kern::Geschlecht::M));

    Json seite = Json::object();
    seite["werte"] = daten::konfiguration_fuer_seiten(*gespeichert);
    seite["matrix"] = ansicht_als_json(ansicht);
    seite["version"] = std::string(daten::programmversion());
    return wert_als_vorlagenwert(seite);
}

// Kept for the data version; the settings it shows are in the key with the base layer.
Antwort disziplinen_matrix(Zustand &zustand, Anfrage &anfrage) {
    // The empty selection says that the page depends on no parameter. A page that varies with one
    // has to pass it here, as the squad page does with its number.
    return gemerkte_seite_der_veranstaltung(zustand, anfrage, "disziplinen_matrix.html", {},
                                            [](auto &zugang) { return matrix_kontext(zugang); });
}

Antwort disziplinen_matrix_speichern(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // refused before the body is read: not even the precision changes
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    daten::Matrixauftrag auftrag;
    // An absent field leaves the member at its default. A present one is handed on as posted, and
    // the data layer judges it.
    if (auto genauigkeit = erstes_feld(*formular, "sprint_messgenauigkeit"))
        auftrag.sprint_messgenauigkeit = std::string(*genauigkeit);
    auftrag.wahl = spaltenwahl_lesen(*formular);
    // The result has two levels: an error of the call itself leads to the error page, while the
    // alternatives inside a successful call tell whether the save was refused or carried out. They
    // are tested one after the other below.
    auto ausgang = daten::matrix_speichern(zustand.kontext, auftrag);
    if (!ausgang)
        return fehler_antwort(datenfehler_text(ausgang.error()));
    if (const auto *nicht = std::get_if<daten::MatrixNichtGespeichert>(&*ausgang))
        return nicht_gespeichert(anfrage, nicht->fehler);
    if (const auto *abgelehnt = std::get_if<daten::MatrixAbgelehnt>(&*ausgang)) {
        // All reasons go into one message, joined with "; ", so the user can correct them in one
        // go.
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format("Fehler: {}", fmt::join(abgelehnt->fehler, "; ")));
        return zur_matrix();
    }

    // The two refusals have returned by now; `std::get` would throw for any alternative but this
    // one, so a new outcome needs its own branch above. The pointer looks into `ausgang` and is
    // good only while that lives.
    const auto *ergebnis = &std::get<daten::MatrixErgebnis>(*ausgang);
    // Counts of zero are left out: 3 created, 0 updated and 1 removed give "Disziplinen
    // gespeichert: 3 angelegt, 1 entfernt.", and three zeros give "Keine Änderungen."
    std::vector<std::string> teile;
    if (ergebnis->angelegt > 0)
        teile.push_back(fmt::format("{} angelegt", ergebnis->angelegt));
    if (ergebnis->aktualisiert > 0)
        teile.push_back(fmt::format("{} aktualisiert", ergebnis->aktualisiert));
    if (ergebnis->entfernt > 0)
        teile.push_back(fmt::format("{} entfernt", ergebnis->entfernt));
    flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG,
                   teile.empty() ? std::string("Keine Änderungen.")
                                 : fmt::format("Disziplinen gespeichert: {}.", fmt::join(teile, ", ")));
    // This comes in addition to the success message, because a save can go through while some
    // disciplines stay for the sake of their squads. The user then sees both.
    if (!ergebnis->nicht_entfernt.empty())
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format("Nicht entfernt, da bereits Riegen existieren: {}. Bitte zuerst die "
                                   "zugehörigen Riegen löschen.",
                                   fmt::join(ergebnis->nicht_entfernt, ", ")));
    return zur_matrix();
}

// The name split at every "__".
std::vector<std::string_view> namensteile(std::string_view name) {
    std::vector<std::string_view> teile;
    // There is always at least one part, and empty parts are kept: "a__" gives "a" and "". The
    // parts are views into `name`, so they must not outlive it.
    for (std::size_t anfang = 0;;) {
        auto ende = name.find("__", anfang);
        if (ende == std::string_view::npos) {
            teile.push_back(name.substr(anfang));
            return teile;
        }
        teile.push_back(name.substr(anfang, ende - anfang));
        // Steps over both underscores. At the very end `anfang` equals the length, which `substr`
        // still accepts and answers with an empty part.
        anfang = ende + 2;
    }
}

} // namespace

std::vector<MatrixSpalte> matrix_spalten_mit_label(const daten::Veranstaltungseinstellungen &einstellungen) {
    const bool klassen = einstellungen.ist_wettbewerb();
    std::vector<MatrixSpalte> spalten;
    // In a competition the value 3 becomes "Kl. 3". Otherwise 12 stays "12" and 99 is shown as
    // "20+"; only the label changes, `wert` remains 99.
    for (auto wert : daten::matrix_spalten(einstellungen.wertungssystem))
        spalten.push_back({klassen ? fmt::format("Kl. {}", wert) : wert == 99 ? "20+" : fmt::format("{}", wert), wert});
    return spalten;
}

std::vector<daten::Spaltenwahl> spaltenwahl_lesen(const Paare &formular) {
    std::vector<daten::Spaltenwahl> wahl;
    std::unordered_set<std::string_view> gesehen;
    for (const auto &[name, wert] : formular) {
        // The name is marked as seen before any other check, so a first field that is skipped
        // further down still blocks later ones of the same name.
        if (!gesehen.insert(name).second)
            continue;
        auto teile = namensteile(name);
        // The four parts are kind, key or category, sex and column, as in "zelle_fix__K1__W__12".
        // A key that contains "__" itself would give more parts, and its field would be dropped.
        if (teile.size() != 4)
            continue;
        auto spalte = daten::lies_ganzzahl_wie_int(teile[3]);
        if (!spalte)
            continue;
        std::string_view schluessel;
        // For these two kinds the key stands in the name and the posted value is not looked at:
        // the presence of the field is the selection. A radio field carries the key in its value,
        // and an empty value means that nothing was chosen.
        if (teile[0] == "zelle_fix" || teile[0] == "zelle_multi")
            schluessel = teile[1];
        else if (teile[0] == "zelle_radio" && !wert.empty())
            schluessel = wert; // the chosen discipline; the category in the name plays no part
        else
            continue;
        // Fields of the same key and sex are gathered in one entry: "zelle_fix__K1__W__12" and
        // "zelle_multi__K1__W__13" give K1, W with the columns 12 and 13.
        auto eintrag = std::find_if(wahl.begin(), wahl.end(), [&](const daten::Spaltenwahl &w) {
            return w.config_key == schluessel && w.geschlecht == teile[2];
        });
        // The iterator is taken anew from `insert`, since growing the vector may invalidate the
        // old one. Key and sex are copied here, so the result no longer depends on the form.
        if (eintrag == wahl.end())
            eintrag = wahl.insert(wahl.end(), daten::Spaltenwahl{std::string(schluessel), std::string(teile[2]), {}});
        eintrag->spalten.insert(*spalte);
    }
    return wahl;
}

std::vector<Routenzeile> disziplinen_matrix_routen() {
    // The save handler uses `anfrage.sitzung` without testing it, so it has to stay wrapped in
    // `nur_mit_sitzung`. The name of the first row is the one `zur_matrix` looks up.
    return {
        {"GET", "/veranstaltung/disziplinen/matrix", "veranstaltungen.disziplinen_matrix",
         nur_mit_sitzung(disziplinen_matrix)},
        {"POST", "/veranstaltung/disziplinen/matrix/speichern", "veranstaltungen.disziplinen_matrix_speichern",
         nur_mit_sitzung(disziplinen_matrix_speichern)},
    };
}

} // namespace zuq::server::seiten
