// The squad pages. Building and deleting end with a redirect to the squad section of the event page, whose
// result cards show the squad flash categories; the "error" refusals appear in the page's general list.
#include "server/seiten/riegen.hpp"

#include "daten/erfassung/erfassung.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/betrieb/konsole.hpp"
#include "daten/erfassung/riegenstand.hpp"
#include "daten/sicherung/aktionssicherung.hpp"
#include "daten/sicherung/riegenloeschung.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/teilnehmer/riegenbildung.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/teilnehmer/schueler_riegen.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "kern/modell.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <concepts>
#include <utility>
#include <variant>

namespace zuq::server::seiten {

namespace {

using daten::DatenFehler;
using daten::Json;

// These categories belong to the squad section. Within this namespace a bare FEHLER means
// "riegen-fehler", while flash_kategorie::FEHLER sends a message to the general list, so swapping
// the two moves the message to another place on the page.
constexpr std::string_view ERGEBNIS = "riegen-ergebnis";
constexpr std::string_view FEHLER = "riegen-fehler";
constexpr std::string_view HINWEIS = "riegen-hinweis";
constexpr std::string_view WARNUNG = "riegen-hinweis-warnung";

constexpr std::string_view ERST_DISZIPLINEN = "Bitte zuerst über die Disziplinen-Matrix mindestens eine Disziplin "
                                              "anlegen, bevor Riegen gebildet werden können.";
constexpr std::string_view KEIN_KRITERIUM = "Bitte mindestens ein Kriterium auswählen.";
constexpr std::string_view LOESCHEN_BESTAETIGEN = "Bitte das Löschen der Riegen bestätigen.";
// Compared exactly with the form's "bestaetigung" field in riegen_loeschen, so the form must send
// precisely this value.
constexpr std::string_view RIEGEN_LOESCHWORT = "riegen-loeschen";
// The second button of the building page: form squads by other criteria beside the existing ones.
constexpr std::string_view ANDERE_KRITERIEN = "andere-kriterien";

// The fragment is appended after the URL is built, so the browser lands on the squad section,
// where the result cards are. The error is a text ready for fehler_antwort.
std::expected<std::string, std::string> zur_verwaltung_umleiten() {
    auto url = url_erzeugen("veranstaltungen.veranstaltung_verwalten");
    if (!url)
        return std::unexpected(std::move(url.error()));
    return *url + "#riegen-section";
}

Antwort zur_verwaltung() {
    auto url = zur_verwaltung_umleiten();
    return url ? umleiten(*url) : fehler_antwort(std::move(url.error()));
}

// For texts composed at run time; the fixed messages mostly go through flash directly. The session
// must exist, since it is dereferenced untested.
void melden(const Anfrage &anfrage, std::string_view kategorie, std::string text) {
    flash_mit_text(*anfrage.sitzung, kategorie, std::move(text));
}

// A count with its noun: "1 Riege", "2 Riegen".
template <std::integral Zahl> std::string anzahl(Zahl n, std::string_view eins, std::string_view mehrere) {
    return fmt::format("{} {}", n, n == 1 ? eins : mehrere);
}

// ---------------------------------------------------------------------------------------------------
// Building

// Nothing to go on; a finished answer (the redirect of "no discipline yet"); or a failure text for 500.
using Voraussetzung = std::variant<std::monostate, Antwort, std::string>;

// Squads need a discipline to be formed for: the building page sends the user to the matrix first.
Antwort erst_disziplinen_anlegen(const Anfrage &anfrage) {
    flash(*anfrage.sitzung, flash_kategorie::FEHLER, ERST_DISZIPLINEN);
    return zur_verwaltung();
}

// Does more than check: with no discipline it also leaves the flash message, because the redirect
// it returns is already the finished answer. A failed count comes back as text, so the caller can
// tell a broken database read from a count of zero.
Voraussetzung riegen_voraussetzung_pruefen(const Anfrage &anfrage, daten::Verbindung &verbindung) {
    auto anzahl = daten::disziplinen_zaehlen(verbindung);
    if (!anzahl)
        return datenfehler_text(anzahl.error());
    if (*anzahl < 1)
        return erst_disziplinen_anlegen(anfrage);
    return std::monostate{};
}

// The answer that ends the request when the precondition does not hold.
std::optional<Antwort> voraussetzung_antwort(Voraussetzung pruefung) {
    if (auto *antwort = std::get_if<Antwort>(&pruefung))
        return std::move(*antwort);
    if (auto *text = std::get_if<std::string>(&pruefung))
        return fehler_antwort(std::move(*text));
    return std::nullopt;
}

// Collects the values for the building page. The redirect for a missing discipline is returned as
// a success value, not as an error: Seitenkontext can hold a finished answer as well as template
// values, and the error side is kept for failures that end on the error page.
std::expected<Seitenkontext, std::string> riegen_bilden_kontext(const Anfrage &anfrage,
                                                                daten::Veranstaltungszugang &zugang) {
    auto *verbindung = &zugang.verbindung;
    if (auto ende = voraussetzung_antwort(riegen_voraussetzung_pruefen(anfrage, *verbindung)))
        return std::move(*ende);
    const auto *einstellungen = &zugang.einstellungen;
    auto stand = daten::riegenbildungsstand_lesen(*verbindung);
    if (!stand)
        return std::unexpected(datenfehler_text(stand.error()));
    Json seite = Json::object();
    seite["wettkampfjahr"] = einstellungen->wettkampfjahr;
    seite["version"] = std::string(daten::programmversion());
    seite["wettbewerb"] = einstellungen->ist_wettbewerb();
    seite["kriterien_zeilen"] = Json::array();
    // The rows start from the criteria used last, so that by default a further run repeats them
    // and does not run into the refusal for other criteria.
    for (const auto &z : kriterienzeilen(stand->zuletzt, einstellungen->wertungssystem))
        seite["kriterien_zeilen"].push_back(
            Json{{"schluessel", z.schluessel}, {"label", z.label}, {"angekreuzt", z.angekreuzt}});
    // One label for each criteria list found among the existing squads; the array stays empty when
    // there are none.
    seite["bestehende_kriterien"] = Json::array();
    for (const auto &liste : stand->bestehende_kriterien)
        seite["bestehende_kriterien"].push_back(daten::kriterien_bezeichnung(liste));
    seite["nummern_fest"] = stand->nummern.nummern_fest;
    // Numbering continues after the highest number in use: with 12 as the highest, the page
    // announces 13. Gaps below it are not considered.
    seite["naechste_riegennummer"] = stand->nummern.hoechste + 1;
    return wert_als_vorlagenwert(seite);
}

// Kept for the data version: the precondition held for the page that was kept under it.
Antwort riegen_bilden_zeigen(Zustand &zustand, Anfrage &anfrage) {
    return gemerkte_seite_der_veranstaltung(zustand, anfrage, "riegen_bilden.html", {},
                                            [&](auto &zugang) { return riegen_bilden_kontext(anfrage, zugang); });
}

// The outcome of a formation as the messages of the event page.
void riegenbildung_melden(const daten::Riegenbildungslauf &lauf, const Anfrage &anfrage) {
    // A run may carry a result and an error together. Then the result is reported first, the error
    // second, and the totals are left out. A run without an error must carry a result, because the
    // code after the error branch dereferences it untested.
    if (lauf.ergebnis) {
        const auto &e = *lauf.ergebnis;
        // With 1 new squad, 12 new participations and 2 disciplines without pupils, the text reads
        // "Riegen gebildet: 1 neue Riege, 12 neue Teilnahmen. 2 Disziplinen ohne Teilnehmer." The
        // names of those disciplines follow in a message of their own.
        auto text = fmt::format("Riegen gebildet: {}, {}.", anzahl(e.neue_riegen, "neue Riege", "neue Riegen"),
                                anzahl(e.neue_teilnahmen, "neue Teilnahme", "neue Teilnahmen"));
        if (!e.disziplinen_ohne_teilnehmer.empty())
            text += fmt::format(" {} ohne Teilnehmer.",
                                anzahl(e.disziplinen_ohne_teilnehmer.size(), "Disziplin", "Disziplinen"));
        melden(anfrage, ERGEBNIS, std::move(text));
    }
    if (lauf.fehler) {
        melden(anfrage, FEHLER, fmt::format("Fehler bei der Riegenbildung: {}", lauf.fehler->anzeige()));
        return;
    }
    const auto &e = *lauf.ergebnis;
    // Bound by position: the order of the members in lauf.stand decides which count is which, and
    // reordering them there would swap the numbers without a compile error.
    const auto [riegen, schueler, ohne_riege] = lauf.stand;
    // The third condition is needed because the message says that everyone is assigned. If nothing
    // new was formed but 3 pupils have no squad, this line stays silent and the warning at the end
    // speaks instead.
    if (e.neue_riegen == 0 && e.neue_teilnahmen == 0 && ohne_riege == 0)
        melden(anfrage, HINWEIS, "Es gab nichts Neues zu bilden: Alle Teilnehmer sind bereits eingeteilt.");
    // The plural is "Teilnehmern" here because it follows "mit"; the other messages use
    // "Teilnehmer".
    melden(anfrage, HINWEIS,
           fmt::format("Insgesamt gibt es jetzt {} mit {}.", anzahl(riegen, "Riege", "Riegen"),
                       anzahl(schueler, "Teilnehmer", "Teilnehmern")));
    if (lauf.nummeriert > 0)
        melden(anfrage, HINWEIS,
               fmt::format("{} Teilnehmer {} nummeriert (Teilnehmernummer, sortiert nach Klasse, Nachname, "
                           "Vorname).",
                           lauf.nummeriert, lauf.nummeriert == 1 ? "wurde" : "wurden"));
    if (!e.disziplinen_ohne_teilnehmer.empty())
        melden(anfrage, HINWEIS, fmt::format("Ohne Teilnehmer: {}.", fmt::join(e.disziplinen_ohne_teilnehmer, "; ")));
    if (ohne_riege > 0)
        melden(anfrage, WARNUNG,
               fmt::format("Achtung: {} Teilnehmer {} keiner Riege zugeordnet. Das kann an fehlenden Angaben "
                           "(z. B. Klasse, Geschlecht oder Geburtsjahr) liegen. Bitte unter \"Teilnehmer\" prüfen.",
                           ohne_riege, ohne_riege == 1 ? "ist" : "sind"));
}

// Checks run from cheap to costly: main computer, form, event access, then the formation itself.
// Once the formation has been tried, each outcome the user can act on becomes a message and a
// redirect to the squad section, while other failures end on the error page.
Antwort riegen_bilden_ausfuehren(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // refused before the body is read: nothing is formed
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext);
    if (!zugang)
        return fehler_antwort(datenfehler_text(zugang.error()));

    // A run is additive: other criteria than those of the existing squads would put every pupil into a second
    // squad of each discipline, so that takes the page's second, explicit button.
    const bool andere_bestaetigt = erstes_feld(*formular, "bestaetigung") == ANDERE_KRITERIEN;
    auto lauf = daten::riegenbildung_durchfuehren(zugang->verbindung, kriterien_aus_formular(*formular),
                                                  andere_bestaetigt, zugang->einstellungen);
    // Errors the user can correct are shown as a message on the event page; the rest, such as a
    // failed database access, go to the error page. This test must come first, since the next
    // branch treats any remaining error as the user's.
    if (!lauf && !ist_nutzerfehler(lauf.error()))
        return fehler_antwort(datenfehler_text(lauf.error()));
    if (!lauf) {
        melden(anfrage, FEHLER, "Fehler bei der Riegenbildung: " + lauf.error().anzeige());
        return zur_verwaltung();
    }
    // The first case returns by itself because its helper already builds message and redirect. The
    // other cases only leave messages and share the redirect below. There is no default, so a new
    // Ausgang value without a case would redirect without a message.
    switch (lauf->ausgang) {
    case daten::Riegenbildungslauf::Ausgang::ohne_disziplin:
        return erst_disziplinen_anlegen(anfrage);
    case daten::Riegenbildungslauf::Ausgang::ohne_kriterium:
        melden(anfrage, FEHLER, std::string(KEIN_KRITERIUM));
        break;
    case daten::Riegenbildungslauf::Ausgang::andere_kriterien: {
        std::vector<std::string> namen;
        for (const auto &liste : lauf->bestehende_kriterien)
            namen.push_back(fmt::format("„{}“", daten::kriterien_bezeichnung(liste)));
        // The format string supplies the first "nach" and the joiner the following ones: existing
        // lists A and B read "nach „A“ und nach „B“". The chosen criteria come last, for
        // comparison.
        melden(anfrage, FEHLER,
               fmt::format("Es gibt bereits Riegen nach {}. Gewählt: „{}“. Mit anderen Kriterien stünde jeder "
                           "Teilnehmer in zwei Riegen derselben Disziplin. Erst „Alle Riegen löschen“, dann neu "
                           "bilden.",
                           fmt::join(namen, " und nach "), daten::kriterien_bezeichnung(lauf->kriterien)));
        break;
    }
    case daten::Riegenbildungslauf::Ausgang::gebildet:
        riegenbildung_melden(*lauf, anfrage);
        break;
    }
    return zur_verwaltung();
}

// ---------------------------------------------------------------------------------------------------
// Deletion

Antwort riegen_loeschen(Zustand &zustand, Anfrage &anfrage) {
    if (auto weg = nur_hauptrechner(anfrage))
        return *weg; // refused before the confirmation is looked at
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    // Stays false when the field is missing, so a bare POST deletes nothing.
    bool bestaetigt = false;
    for (const auto &[name, wert] : *formular) {
        if (name == "bestaetigung") {
            bestaetigt = wert == RIEGEN_LOESCHWORT; // the first pair decides, untrimmed
            break;
        }
    }
    if (!bestaetigt) {
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, LOESCHEN_BESTAETIGEN);
        return zur_verwaltung();
    }
    // The requester's main-computer flag and address go along with the call. The result is a
    // variant that tells a missing backup, an event that could not be opened and a failed deletion
    // apart from success.
    auto ausgang = daten::alle_riegen_loeschen(zustand.kontext, {anfrage.ist_hauptrechner, anfrage.adresse});
    // The final branch takes whatever is left to be a RiegenLoeschung. If the variant gains
    // another alternative, it needs its own branch before that one, or std::get throws
    // std::bad_variant_access.
    if (std::holds_alternative<daten::RiegenOhneSicherung>(ausgang))
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, daten::SICHERUNG_VOR_AKTION_FEHLGESCHLAGEN);
    else if (const auto *zu = std::get_if<daten::RiegenNichtGeoeffnet>(&ausgang))
        melden(anfrage, FEHLER, fmt::format("Fehler beim Löschen: {}", datenfehler_text(zu->fehler)));
    else if (const auto *misslungen = std::get_if<daten::RiegenNichtGeloescht>(&ausgang))
        melden(anfrage, FEHLER, fmt::format("Fehler beim Löschen: {}", misslungen->fehler.anzeige()));
    else
        melden(
            anfrage, ERGEBNIS,
            fmt::format("{} gelöscht.", anzahl(std::get<daten::RiegenLoeschung>(ausgang).anzahl, "Riege", "Riegen")));
    return zur_verwaltung();
}

// ---------------------------------------------------------------------------------------------------
// Print view

std::expected<Seitenkontext, std::string> druckansicht_kontext(daten::Veranstaltungszugang &zugang) {
    // Builds the print page's values from one read of all squad lists. An event without squads
    // gives an empty array, not an error.
    auto *verbindung = &zugang.verbindung;
    const auto *einstellungen = &zugang.einstellungen;
    auto listen = daten::riegenlisten_lesen(*verbindung);
    if (!listen)
        return std::unexpected(datenfehler_text(listen.error()));

    Json eintraege = Json::array();
    for (const auto &l : *listen) {
        Json liste = Json::array();
        for (const auto &s : l.mitglieder) {
            Json person = Json::object();
            person["id"] = s.id;
            person["nummer"] = s.nummer;
            person["nachname"] = s.nachname;
            person["vorname"] = s.vorname;
            person["klasse"] = s.klasse;
            // The pupil sits one level down, under "schueler", so the template reaches a name as
            // teilnahme.schueler.nachname. Flattening this would break such lookups.
            Json teilnahme = Json::object();
            teilnahme["schueler"] = std::move(person);
            liste.push_back(std::move(teilnahme));
        }
        Json eintrag = Json::object();
        eintrag["nummer"] = l.riege.nummer;
        eintrag["druck_beschreibung"] =
            daten::riegentitel_bilden(l.disziplin, l.riege.klasse, l.riege.kriterien, einstellungen->wertungssystem);
        // The doubled braces matter: nlohmann reads a list of pairs that start with a string as an
        // object. With single braces around "value" and its text, the result would be an array of
        // two strings, and the lookup kategorie.value would find nothing.
        eintrag["disziplin"] = {{"kategorie", {{"value", std::string(kern::als_text(l.disziplin.kategorie))}}}};
        eintrag["teilnahmen"] = std::move(liste);
        eintraege.push_back(std::move(eintrag));
    }
    Json seite = Json::object();
    seite["riegen"] = std::move(eintraege);
    seite["version"] = std::string(daten::programmversion());
    return wert_als_vorlagenwert(seite);
}

// Kept for the data version: the whole school's squads are megabytes of page.
Antwort riegen_druckansicht(Zustand &zustand, Anfrage &anfrage) {
    return gemerkte_seite_der_veranstaltung(zustand, anfrage, "riegen.html", {},
                                            [](auto &zugang) { return druckansicht_kontext(zugang); });
}

} // namespace

// Takes one entry per "kriterien" field, in form order; repeated and unknown values are kept. From
// kriterien=klasse, bestaetigung=x, kriterien=geschlecht it returns klasse and geschlecht. With no
// such field the list is empty.
std::vector<std::string> kriterien_aus_formular(const Paare &formular) {
    std::vector<std::string> kriterien;
    for (const auto &[name, wert] : formular)
        if (name == "kriterien")
            kriterien.push_back(wert);
    return kriterien;
}

// Orders the criteria for the building page: those of `bestehend` come first, ticked and in their
// stored order, then the remaining ones unticked. For geschlecht, klasse in a Wettbewerb the rows
// are geschlecht and klasse ticked, then disziplin unticked.
std::vector<Kriteriumzeile> kriterienzeilen(const std::optional<std::vector<std::string>> &bestehend,
                                            kern::Wertungssystem wertungssystem) {
    std::vector<Kriteriumzeile> alle = {
        {"klasse", "Klasse", true}, {"disziplin", "Disziplin", true}, {"geschlecht", "Geschlecht", true}};
    // A Wettbewerb does not offer the age class; a stored "altersklasse" is therefore skipped
    // there by the search below.
    if (wertungssystem != kern::Wertungssystem::wettbewerb)
        alle.push_back({"altersklasse", "Altersklasse", true});
    // Without earlier criteria all rows are offered ticked, in the default order.
    if (!bestehend)
        return alle;
    std::vector<Kriteriumzeile> zeilen;
    for (const auto &k : *bestehend) {
        auto z = std::find_if(alle.begin(), alle.end(), [&](const Kriteriumzeile &a) { return a.schluessel == k; });
        if (z == alle.end())
            continue; // not offered here (or already taken)
        // The row is moved out and then erased from `alle`, so a criterion stored twice is found
        // only once, and what is left in `alle` at the end is exactly what was not used. Erasing
        // invalidates z, so each round searches afresh.
        zeilen.push_back(std::move(*z));
        alle.erase(z);
    }
    // Reached when the stored list is empty or names nothing on offer, for example only
    // altersklasse in a Wettbewerb. The defaults are used then, as otherwise every row would
    // appear unticked. The recursion ends at once, since nullopt returns early.
    if (zeilen.empty())
        return kriterienzeilen(std::nullopt, wertungssystem);
    for (auto &z : alle) {
        z.angekreuzt = false;
        zeilen.push_back(std::move(z));
    }
    return zeilen;
}

// The GET and POST rows for building share path and name, so both methods lead to the same URL.
// The two POST handlers ask nur_hauptrechner themselves; a new handler that changes squads has to
// do so too, as the table does not add that check.
std::vector<Routenzeile> riegen_routen() {
    return {
        {"GET", "/veranstaltung/riegen-bilden", "veranstaltungen.veranstaltung_riegen_bilden",
         nur_mit_sitzung(riegen_bilden_zeigen)},
        {"POST", "/veranstaltung/riegen-bilden", "veranstaltungen.veranstaltung_riegen_bilden",
         nur_mit_sitzung(riegen_bilden_ausfuehren)},
        {"POST", "/veranstaltung/riegen-loeschen", "veranstaltungen.veranstaltung_riegen_loeschen",
         nur_mit_sitzung(riegen_loeschen)},
        {"GET", "/riegen", "riegen.riegen_druckansicht", nur_mit_sitzung(riegen_druckansicht)},
    };
}

} // namespace zuq::server::seiten
