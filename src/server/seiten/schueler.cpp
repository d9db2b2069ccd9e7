// The pupil pages. Handlers open the active event per request, call the pupil data layer and answer with a
// page, a redirect with a flash (also for a data error that is a sentence for the user, a full disk), the 404 page
// for a pupil or participation that is not there, or fehler_antwort for a data error that carries no such sentence.
//
// Creating and editing are one data operation each (duplicate check, insert or update, squad placement,
// numbering, history entry in one transaction): a failure or a kill leaves the pupil as he was, or not there.
#include "server/seiten/schueler.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/erfassung/erfassung.hpp"
#include "daten/erfassung/schuelerseiten.hpp"
#include "daten/erfassung/schuelerverwaltung.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "daten/speicher/texte_lesen.hpp"
#include "daten/teilnehmer/schueler_riegen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/behinderungsklassen.hpp"
#include "kern/modell.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/darstellung/vorlagenobjekte.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/json_antworten.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zuq::server::seiten {

namespace {

using daten::Json;
using daten::Schueler;

constexpr std::string_view DOPPELT_NEU = "Ein Teilnehmer mit gleichem Vor- und Nachnamen, gleicher Klasse und "
                                         "gleichem Geburtsjahr existiert bereits.";
constexpr std::string_view DOPPELT_ANDERER = "Ein anderer Teilnehmer mit gleichem Vor- und Nachnamen, gleicher "
                                             "Klasse und gleichem Geburtsjahr existiert bereits.";
// This text and the next begin with a blank because riegenhinweis() returns them as the tail of
// the success sentence.
constexpr std::string_view KRITERIEN_UNKLAR =
    " Die bisher für die Riegenbildung verwendeten Kriterien konnten nicht eindeutig ermittelt werden - bitte "
    "nach dem nächsten Klick auf \"Riegen bilden\" prüfen, ob dieser Teilnehmer korrekt einsortiert ist.";
constexpr std::string_view NOCH_KEINE_RIEGEN = " Riegen sind noch nicht gebildet - der Teilnehmer wird bei der "
                                               "nächsten Riegenbildung automatisch berücksichtigt.";
constexpr std::string_view UNGUELTIGE_NUMMER = "Bitte eine gültige Teilnehmernummer eingeben. Nummern werden erst "
                                               "nach der Riegenbildung vergeben.";
// The value the delete form has to post as "bestaetigung"; schueler_loeschen compares it exactly,
// without trimming.
constexpr std::string_view SCHUELER_LOESCHWORT = "schueler-loeschen";

// A missing field and one holding nothing but blanks both come back as an empty string, so callers
// need a single empty() check for the two.
std::string getrimmt(const Paare &paare, std::string_view name) {
    return std::string(zuq::text::ohne_leerraum(erstes_feld(paare, name).value_or("")));
}

Json mit_version(Json kontext) {
    kontext["version"] = std::string(daten::programmversion());
    return kontext;
}

Antwort zur_schueleruebersicht_umleiten() {
    return umleiten_zu("schueler.schueler_uebersicht");
}

// These letters are also what pruefe_schuelerformular accepts from the form, so a value shown by
// the page can be posted back unchanged.
std::string_view geschlecht_buchstabe(kern::Geschlecht g) {
    return g == kern::Geschlecht::M ? "m" : "w";
}

// Gives the text as an object with the one member "value", the same shape that geschlecht_wert
// builds for the overview rows.
Json wert_objekt(std::string_view wert) {
    Json o = Json::object();
    o["value"] = std::string(wert);
    return o;
}

// A whole number as the pages' JSON contexts hand it to templates: unsigned unless negative.
vorlagen::Wert zahlwert(std::int64_t zahl) {
    return zahl >= 0 ? vorlagen::Wert(static_cast<std::uint64_t>(zahl)) : vorlagen::Wert(zahl);
}

// wert_objekt(geschlecht_buchstabe(g)) as a template value; the two are built once.
const vorlagen::Wert &geschlecht_wert(kern::Geschlecht g) {
    // Function-local statics are initialised once, even with several threads, and live until the
    // program ends, so the returned reference stays valid for the callers.
    static const vorlagen::Wert m(vorlagen::Abbildung{{"value", "m"}}), w(vorlagen::Abbildung{{"value", "w"}});
    return g == kern::Geschlecht::M ? m : w;
}

// One row of the overview. Its keys are texts made once and shared by every row, rather than 8 new texts per pupil.
vorlagen::Wert uebersichtszeile(Schueler s) {
    static const vorlagen::Wert ID("id"), NUMMER("nummer"), NACHNAME("nachname"), VORNAME("vorname"), KLASSE("klasse"),
        GESCHLECHT("geschlecht"), DIVERS("divers"), GEBURTSJAHR("geburtsjahr");
    vorlagen::Abbildung zeile;
    // Eight entries are set below. Adding a column means raising this number too, so that the map
    // does not have to grow for each pupil.
    zeile.reserve(8);
    zeile.setzen(ID, zahlwert(s.id));
    zeile.setzen(NUMMER, zahlwert(s.nummer));
    // The pupil was taken by value, so his texts can be moved into the row. The caller's element
    // is used up if it was moved in, as uebersicht_kontext does.
    zeile.setzen(NACHNAME, std::move(s.nachname));
    zeile.setzen(VORNAME, std::move(s.vorname));
    zeile.setzen(KLASSE, std::move(s.klasse));
    zeile.setzen(GESCHLECHT, geschlecht_wert(s.geschlecht));
    zeile.setzen(DIVERS, s.divers);
    zeile.setzen(GEBURTSJAHR, zahlwert(s.geburtsjahr));
    return vorlagen::Wert(std::move(zeile));
}

// The pupil as the form and delete pages show him: only id and the three texts.
Json schueler_kurz(const Schueler &s) {
    return Json{{"id", s.id}, {"vorname", s.vorname}, {"nachname", s.nachname}, {"klasse", s.klasse}};
}

// The pupil id of the path; none answers with the 404 page.
std::optional<std::int64_t> schueler_id_lesen(const Anfrage &anfrage, std::string_view name = "schueler_id") {
    // The default name reads the pupil's id; schueler_teilnahme_entfernen passes "teilnahme_id" to
    // read the second number of its path.
    return pfad_zahl_lesen(anfrage.parameter_wert(name).value_or(""));
}

// The outcome of `operation` (one data operation) for the pupil of the path, or the answer in its place: the 404 page
// when the path names no pupil or the operation found none, the crash page for a data error.
template <class Operation>
auto fuer_schueler_des_pfads(const Anfrage &anfrage, Operation operation)
    -> std::expected<typename std::invoke_result_t<Operation, std::int64_t>::value_type::value_type, Antwort> {
    // The operation returns an expected around an optional, and the two value_type steps in the
    // return type peel off both layers. Callers thus get the bare result or a finished answer.
    // Without a readable id the operation is not run at all.
    const auto id = schueler_id_lesen(anfrage);
    if (!id)
        return std::unexpected(nicht_gefunden());
    auto ausgang = operation(*id);
    // The outer test asks whether the data layer failed, the one after it whether the pupil was
    // found. Swapping them would look into an expected that holds an error.
    if (!ausgang)
        return std::unexpected(fehler_antwort(datenfehler_text(ausgang.error())));
    if (!*ausgang)
        return std::unexpected(nicht_gefunden());
    return std::move(**ausgang);
}

// Says who is asking, by main computer flag and address. The handlers hand it to the data
// operations that create, change or delete, but not to those that merely read.
daten::Anfragequelle anfragequelle(const Anfrage &anfrage) {
    return {anfrage.ist_hauptrechner, anfrage.adresse};
}

// ---------------------------------------------------------------------------------------------------------
// The form page

Json formular_als_json(const Schuelerformular &f) {
    Json w = Json::object();
    w["vorname"] = f.vorname;
    w["nachname"] = f.nachname;
    w["klasse"] = f.klasse;
    // Optional values that are not set become null and are not left out, so the template finds the
    // same members for an empty form as for a filled one.
    w["geschlecht"] = f.geschlecht ? wert_objekt(geschlecht_buchstabe(*f.geschlecht)) : Json(nullptr);
    w["geburtsjahr"] = f.geburtsjahr ? Json(*f.geburtsjahr) : Json(nullptr);
    w["divers"] = f.divers;
    w["behinderungsklasse"] = f.behinderungsklasse ? wert_objekt(kern::als_text(*f.behinderungsklasse)) : Json(nullptr);
    // This value has three states: true, false and null for not answered. Turning it into a plain
    // bool would lose the last one.
    w["nur_zwei_disziplinen_moeglich"] =
        f.nur_zwei_disziplinen_moeglich ? Json(*f.nur_zwei_disziplinen_moeglich) : Json(nullptr);
    w["fehler"] = f.fehler;
    return w;
}

// A stored performance as the entry pages show it, with its unit ("4:24 min", "2,78 m"); a discipline the rule
// set no longer knows shows the bare number with a comma.
std::string leistung_anzeigen(const daten::TeilnahmeMitRiege &t, double leistung,
                              const daten::Veranstaltungseinstellungen &einstellungen) {
    // The rule depends on the way of measuring stored with the participation and on the event's
    // sprint accuracy, so the same number can be shown differently in two events.
    auto regel = daten::disziplinregel_mit_genauigkeit(einstellungen.wertungssystem, t.disziplin,
                                                       t.teilnahme.messmethode, einstellungen.sprint_messgenauigkeit);
    return regel ? daten::leistung_mit_einheit(leistung, *regel) : daten::zahl_mit_komma(leistung);
}

// The squad assignments of the pupil as stored, each with its fit mark.
Json moegliche_disziplinen(const std::vector<daten::TeilnahmeMitPassung> &teilnahmen,
                           const daten::Veranstaltungseinstellungen &einstellungen) {
    Json liste = Json::array();
    for (const auto &[t, passt] : teilnahmen) {
        const auto &leistung = t.teilnahme.leistung;
        // JSON has no notation for NaN or infinity. A stored value of that kind is therefore shown
        // like a missing one, with null for both the number and its text.
        const bool vorhanden = leistung && std::isfinite(*leistung);
        Json eintrag = Json::object();
        eintrag["teilnahme"] = {
            {"id", t.teilnahme.id},
            {"leistung", vorhanden ? Json(*leistung) : Json(nullptr)},
            {"leistung_text", vorhanden ? Json(leistung_anzeigen(t, *leistung, einstellungen)) : Json(nullptr)},
            {"riege", {{"nummer", t.riege.nummer}, {"disziplin", {{"name", t.disziplin.name}}}}},
        };
        eintrag["passt"] = passt;
        liste.push_back(std::move(eintrag));
    }
    return liste;
}

std::expected<Antwort, std::string> schuelerformular_seite(Zustand &zustand, Anfrage &anfrage,
                                                           const daten::Veranstaltungsangaben &veranstaltung,
                                                           const Schueler *schueler, const Schuelerformular &werte,
                                                           const Json *teilnahmen, bool von_urkunden) {
    Json seite = Json::object();
    // schueler and teilnahmen are null when a new pupil is being created. Their members are then
    // missing from the page context altogether, rather than being null.
    if (schueler)
        seite["schueler"] = schueler_kurz(*schueler);
    seite["werte"] = formular_als_json(werte);
    seite["von_urkunden"] = von_urkunden;
    if (teilnahmen)
        seite["teilnahmen"] = *teilnahmen;
    seite = mit_version(std::move(seite));
    vorlagen::Abbildung kontext;
    // The JSON members are turned into template values one by one, so that the descriptions below,
    // which already are a template value, can join the same map without passing through JSON.
    for (const auto &[schluessel, wert] : seite.items())
        json_objekt_als_vorlagenwert(kontext, schluessel, wert);
    kontext.setzen(vorlagen::Wert(std::string("behinderungsklasse_beschreibungen")),
                   behinderungsklassen_beschreibungen());
    return rendere_antwort(zustand, anfrage, veranstaltung, "schueler_form.html", vorlagen::Wert(std::move(kontext)));
}

// ---------------------------------------------------------------------------------------------------------
// Create

// What the squad placement did, as the end of the success text.
std::string riegenhinweis(const daten::Schueleranlage &anlage) {
    // Without a placement there are two reasons: squads exist but their criteria are unclear, or
    // there are no squads yet. With 3 assignments and 1 new squad the text is " 3
    // Riegen-Zuordnung(en) übernommen. (1 neue Riege(n) dafür angelegt.)". With no new squad the
    // part in brackets is left out.
    if (!anlage.einordnung)
        return std::string(anlage.riegen_vorhanden ? KRITERIEN_UNKLAR : NOCH_KEINE_RIEGEN);
    auto text = fmt::format(" {} Riegen-Zuordnung(en) übernommen.", anlage.einordnung->neue_teilnahmen);
    if (anlage.einordnung->neue_riegen > 0)
        text += fmt::format(" ({} neue Riege(n) dafür angelegt.)", anlage.einordnung->neue_riegen);
    return text;
}

Antwort schueler_anlegen_zeigen(Zustand &zustand, Anfrage &anfrage) {
    // The empty form needs the event's data for the page, so an event that cannot be read ends in
    // the error page even though no pupil is involved yet.
    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    if (!veranstaltung)
        return fehler_antwort(datenfehler_text(veranstaltung.error()));
    return seite_oder_fehler(
        schuelerformular_seite(zustand, anfrage, *veranstaltung, nullptr, Schuelerformular{}, nullptr, false));
}

Antwort schueler_anlegen(Zustand &zustand, Anfrage &anfrage) {
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    auto werte = pruefe_schuelerformular(*formular);
    // daten stays empty as soon as the form has one error. The operation below is called all the
    // same, because its outcome also brings the event data needed to show the form again.
    const auto daten = werte.fehler.empty() ? schuelerdaten_aus_formular(werte) : std::nullopt;
    auto ausgang = daten::schueleranlage_speichern(zustand.kontext, daten, anfragequelle(anfrage));
    if (!ausgang)
        return fehler_antwort(datenfehler_text(ausgang.error()));
    // A write error without a sentence for the user ends the request here. One with a sentence,
    // such as a full disk, joins the form errors, so the user gets his input back and can try
    // again.
    if (ausgang->schreibfehler && !ist_nutzerfehler(*ausgang->schreibfehler))
        return fehler_antwort(datenfehler_text(*ausgang->schreibfehler));
    if (ausgang->schreibfehler)
        werte.fehler.push_back("Der Teilnehmer wurde nicht angelegt: " + ausgang->schreibfehler->anzeige());
    if (ausgang->anlage) {
        if (!ausgang->anlage->doppelt) {
            // daten is dereferenced without a check. This rests on the operation reporting an
            // anlage without doppelt only when it was given data.
            flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG,
                           fmt::format("Teilnehmer {} {} angelegt.", daten->vorname, daten->nachname) +
                               riegenhinweis(*ausgang->anlage));
            // A redirect after the successful post keeps a reload of the page from sending the
            // form a second time.
            return zur_schueleruebersicht_umleiten();
        }
        werte.fehler.emplace_back(DOPPELT_NEU);
    }
    for (const auto &meldung : werte.fehler)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, meldung);
    // Errors are answered with the page itself and not with a redirect, because the typed values
    // exist only in this request and would be lost.
    return seite_oder_fehler(
        schuelerformular_seite(zustand, anfrage, ausgang->veranstaltung, nullptr, werte, nullptr, false));
}

// ---------------------------------------------------------------------------------------------------------
// Overview

// The page context of the list: the rows go straight into template values (a JSON document of the whole school in
// between would be built, copied and freed again for every render, and for a big school that costs more than the
// list itself).
vorlagen::Wert uebersicht_kontext(daten::Schuelerliste liste, std::optional<std::string> fehler) {
    vorlagen::Liste zeilen;
    // The number of rows is known, so the list is allocated once. Each pupil is then moved into
    // his row, which empties the list that was passed in.
    zeilen.reserve(liste.schueler.size());
    for (auto &s : liste.schueler)
        zeilen.push_back(uebersichtszeile(std::move(s)));
    return vorlagen::Abbildung{
        {"schueler", vorlagen::Wert(std::move(zeilen))},
        {"fehler", fehler ? vorlagen::Wert(std::move(*fehler)) : vorlagen::Wert(nullptr)},
        {"version", std::string(daten::programmversion())},
    };
}

// The whole list, unsearched, is kept as its rendered bytes for the data version of the access: while nothing
// changes, a request costs what sending the page costs. A search by number reads the database and is rendered for
// itself alone.
Antwort schueler_uebersicht(Zustand &zustand, Anfrage &anfrage) {
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext);
    if (!zugang)
        return fehler_antwort(datenfehler_text(zugang.error()));
    auto *verbindung = &zugang->verbindung;
    std::optional<std::string> fehler;
    std::optional<std::int64_t> gesucht;
    const auto abfrage = anfrage.abfrage();
    // There are three cases: "12" searches for number 12, "0" shows the whole list with an error
    // text, and a value that is no whole number is ignored, as if the parameter were absent.
    if (auto wert = erstes_feld(abfrage, "nummer")) {
        if (auto nummer = daten::lies_ganzzahl_wie_int(*wert)) {
            if (*nummer < 1)
                fehler = std::string(UNGUELTIGE_NUMMER);
            else
                gesucht = *nummer;
        }
    }
    // Serves both branches below. It captures gesucht by reference and reads the whole list while
    // that is empty, which includes the case of a number below 1.
    auto liste_lesen = [&]() { return daten::schuelerliste_lesen(*verbindung, gesucht); };
    // The remembered page is meant for every caller alike, so a request with an error text or a
    // search must not get here. Otherwise one user's message would be kept for the others.
    if (!gesucht && !fehler) {
        Seitenherkunft herkunft;
        // The page is tied to the data version of this very access. Taking the version from a
        // later access could label older rows as newer.
        herkunft.datenstand = zugang->datenstand;
        return seite_oder_fehler(rendere_antwort_gemerkt(
            zustand, anfrage, *zugang, "schueler.html", herkunft, [&]() -> std::expected<vorlagen::Wert, std::string> {
                auto liste = liste_lesen();
                // A failed read leaves the callback as an error text, so no page is built from it
                // and seite_oder_fehler gives the error answer.
                if (!liste)
                    return std::unexpected(datenfehler_text(liste.error()));
                return uebersicht_kontext(std::move(*liste), std::nullopt);
            }));
    }
    auto liste = liste_lesen();
    if (!liste)
        return fehler_antwort(datenfehler_text(liste.error()));
    // The search is for the pupil's number, but the results page is addressed by his id, which is
    // what treffer holds.
    if (liste->treffer)
        return umleiten_zu("ergebnis_einzeln.schueler_ergebnisse", {{"schueler_id", std::to_string(*liste->treffer)}});
    // A search that gets this far had no hit. Nothing is overwritten, since fehler and gesucht are
    // set in opposite branches above.
    if (gesucht)
        fehler = fmt::format("Teilnehmer Nr. {} wurde nicht gefunden.", *gesucht);
    return seite_oder_fehler(rendere_antwort(zustand, anfrage, *zugang, "schueler.html",
                                             uebersicht_kontext(std::move(*liste), std::move(fehler))));
}

// ---------------------------------------------------------------------------------------------------------
// Edit

bool von_urkunden(const Anfrage &anfrage) {
    // Looks through all pairs of the query string, so a second "von" counts as well, unlike with
    // erstes_feld, which takes the first. The form must post to an address that still carries the
    // parameter, because the saving handler asks for it again.
    for (const auto &[name, wert] : anfrage.abfrage())
        if (name == "von" && wert == "urkunden")
            return true;
    return false;
}

Antwort schueler_bearbeiten_zeigen(Zustand &zustand, Anfrage &anfrage) {
    auto seite = fuer_schueler_des_pfads(
        anfrage, [&](std::int64_t id) { return daten::schuelerbearbeitung_lesen(zustand.kontext, id); });
    if (!seite)
        return std::move(seite.error());
    const auto &s = *seite;
    // The form page takes the list by pointer, so it needs a name here and has to live until the
    // page is rendered.
    const Json liste = moegliche_disziplinen(s.teilnahmen, s.zugang.einstellungen);
    return seite_oder_fehler(schuelerformular_seite(zustand, anfrage, s.zugang, &s.schueler,
                                                    formular_aus_schueler(s.schueler), &liste, von_urkunden(anfrage)));
}

Antwort schueler_bearbeiten(Zustand &zustand, Anfrage &anfrage) {
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    const bool urkunden = von_urkunden(anfrage);
    auto werte = pruefe_schuelerformular(*formular);
    const auto daten = werte.fehler.empty() ? schuelerdaten_aus_formular(werte) : std::nullopt;
    // This runs even when the form has errors and daten is empty: it finds out whether the pupil
    // exists and brings a.seite for showing the form again. An unknown pupil therefore gets the
    // 404 page, whatever was typed.
    auto ausgang = fuer_schueler_des_pfads(anfrage, [&](std::int64_t id) {
        return daten::schuelerbearbeitung_speichern(zustand.kontext, id, daten, anfragequelle(anfrage));
    });
    if (!ausgang)
        return std::move(ausgang.error());
    const auto &a = *ausgang;
    // Same split as when creating: an error without a sentence for the user ends the request, one
    // with a sentence goes back to the form.
    if (a.schreibfehler && !ist_nutzerfehler(*a.schreibfehler))
        return fehler_antwort(datenfehler_text(*a.schreibfehler));
    if (a.schreibfehler)
        werte.fehler.push_back("Die Änderung wurde nicht gespeichert: " + a.schreibfehler->anzeige());
    if (a.aenderung) {
        const auto &aenderung = *a.aenderung;
        if (!aenderung.doppelt) {
            auto meldung = fmt::format("Teilnehmer {} {} aktualisiert.", daten->vorname, daten->nachname);
            // Unlike the text after creating, this one mentions assignments only if some were
            // added, so that correcting a typing error in a name does not report "0 neue".
            if (aenderung.einordnung && aenderung.einordnung->neue_teilnahmen > 0)
                meldung +=
                    fmt::format(" {} neue Riegen-Zuordnung(en) übernommen.", aenderung.einordnung->neue_teilnahmen);
            // The text tells the user that assignments still without a result were taken away by
            // the change.
            if (aenderung.entfernt > 0)
                meldung += fmt::format(" {} veraltete, noch nicht erfasste Riegen-Zuordnung(en) entfernt.",
                                       aenderung.entfernt);
            flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG, std::move(meldung));
            // Leads back to the page the user came from: the certificates if the address carried
            // von=urkunden, otherwise the pupil list.
            return urkunden ? umleiten_zu("urkunden.urkunden_uebersicht") : zur_schueleruebersicht_umleiten();
        }
        werte.fehler.emplace_back(DOPPELT_ANDERER);
    }
    for (const auto &meldung : werte.fehler)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, meldung);
    // The page is put together from two sources: pupil and assignments as the operation returned
    // them, the input fields from what was just typed.
    const auto &s = a.seite;
    const Json liste = moegliche_disziplinen(s.teilnahmen, s.zugang.einstellungen);
    return seite_oder_fehler(schuelerformular_seite(zustand, anfrage, s.zugang, &s.schueler, werte, &liste, urkunden));
}

// ---------------------------------------------------------------------------------------------------------
// Delete

Antwort schueler_loeschen_zeigen(Zustand &zustand, Anfrage &anfrage) {
    auto loeschung = fuer_schueler_des_pfads(
        anfrage, [&](std::int64_t id) { return daten::schuelerloeschung_lesen(zustand.kontext, id); });
    if (!loeschung)
        return std::move(loeschung.error());
    Json seite = Json::object();
    seite["schueler"] = schueler_kurz(loeschung->schueler);
    // The number of results lets the page say what would be lost along with the pupil before the
    // user confirms.
    seite["anzahl_ergebnisse"] = loeschung->ergebnisse;
    return seite_oder_fehler(rendere_antwort(zustand, anfrage, loeschung->zugang, "schueler_loeschen.html",
                                             wert_als_vorlagenwert(mit_version(std::move(seite)))));
}

Antwort schueler_loeschen(Zustand &zustand, Anfrage &anfrage) {
    auto formular = anfrage.formular_lesen();
    if (!formular)
        return formular.error().antwort();
    // A missing field compares unequal and so counts as not confirmed. The flag goes into the
    // operation, which looks up the pupil in either case, so an unknown id gives the 404 page even
    // without confirmation.
    const bool bestaetigt = erstes_feld(*formular, "bestaetigung") == SCHUELER_LOESCHWORT;
    auto ausgang = fuer_schueler_des_pfads(anfrage, [&](std::int64_t id) {
        return daten::schuelerloeschung_ausfuehren(zustand.kontext, id, bestaetigt, anfragequelle(anfrage));
    });
    if (!ausgang)
        return std::move(ausgang.error());
    // A reference into ausgang, which supplies the id for the redirects and the name for the
    // success text once the pupil himself is gone.
    const auto &schueler = ausgang->schueler;
    // The write error is looked at before geloescht. A failed deletion would otherwise be answered
    // with the request to confirm, although the user had done so.
    if (const auto &fehler = ausgang->schreibfehler) {
        if (!ist_nutzerfehler(*fehler))
            return fehler_antwort(datenfehler_text(*fehler));
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       "Der Teilnehmer wurde nicht gelöscht: " + fehler->anzeige());
        return umleiten_zu("schueler.schueler_loeschen", {{"schueler_id", std::to_string(schueler.id)}});
    }
    if (!ausgang->geloescht) {
        flash(*anfrage.sitzung, flash_kategorie::FEHLER, "Bitte das Löschen bestätigen.");
        return umleiten_zu("schueler.schueler_loeschen", {{"schueler_id", std::to_string(schueler.id)}});
    }
    flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG,
                   fmt::format("Teilnehmer {} {} gelöscht.", schueler.vorname, schueler.nachname));
    return zur_schueleruebersicht_umleiten();
}

// ---------------------------------------------------------------------------------------------------------
// Removal of one participation

Antwort schueler_teilnahme_entfernen(Zustand &zustand, Anfrage &anfrage) {
    auto schueler_id = schueler_id_lesen(anfrage);
    auto teilnahme_id = schueler_id_lesen(anfrage, "teilnahme_id");
    // Both numbers must be readable before the database is touched; one missing is enough for the
    // 404 page.
    if (!schueler_id || !teilnahme_id)
        return nicht_gefunden();
    auto entfernt =
        daten::schuelerteilnahme_entfernen(zustand.kontext, *schueler_id, *teilnahme_id, anfragequelle(anfrage));
    // Three outcomes have to be kept apart: an error the user can act on returns to the edit page,
    // any other error gives the error page, and a successful call that removed nothing gives the
    // 404 page.
    if (!entfernt && ist_nutzerfehler(entfernt.error())) {
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       "Die Riegen-Zuordnung wurde nicht entfernt: " + entfernt.error().anzeige());
        return umleiten_zu("schueler.schueler_bearbeiten", {{"schueler_id", std::to_string(*schueler_id)}});
    }
    if (!entfernt)
        return fehler_antwort(datenfehler_text(entfernt.error()));
    if (!entfernt->entfernt)
        return nicht_gefunden();
    const bool mit_ergebnis = entfernt->mit_ergebnis;
    std::string meldung = "Riegen-Zuordnung entfernt.";
    // The result is stored with the participation and goes with it, so the user is told when there
    // was one.
    if (mit_ergebnis)
        meldung += " Das darin erfasste Ergebnis wurde damit ebenfalls gelöscht.";
    flash_mit_text(*anfrage.sitzung, flash_kategorie::ERFOLG, std::move(meldung));
    return umleiten_zu("schueler.schueler_bearbeiten", {{"schueler_id", std::to_string(*schueler_id)}});
}

// ---------------------------------------------------------------------------------------------------------
// Squad preview

// A double as Python's repr writes it.
std::string kommazahl_als_text(double x) {
    // NaN and infinity have no digits or exponent to take apart, so they must leave before the
    // splitting below.
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x < 0 ? "-inf" : "inf";
    // The longest text of a double in this form has 24 characters, such as
    // -1.7976931348623157e+308, so the buffer is large enough and ec needs no check.
    char puffer[64];
    // Without a given precision, to_chars writes the fewest digits that read back as the same
    // double. 12.5 becomes "1.25e+01", from which the code below takes the digits "125" and the
    // exponent 1.
    auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, x, std::chars_format::scientific);
    std::string_view s(puffer, static_cast<std::size_t>(ende - puffer));
    std::string vorzeichen;
    // The sign is put aside and set in front again at the end. Negative zero keeps it this way and
    // gives "-0.0".
    if (s.front() == '-') {
        vorzeichen = "-";
        s.remove_prefix(1);
    }
    auto e = s.find('e');
    std::string ziffern;
    for (char c : s.substr(0, e))
        if (c != '.')
            ziffern += c;
    int exponent = 0;
    auto exp_text = s.substr(e + 1);
    // to_chars writes a plus before exponents that are not negative, but from_chars does not
    // accept one, so it has to go first. A minus may stay.
    if (exp_text.front() == '+')
        exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // From 1e16 upwards and below 0.0001 Python changes to exponent notation. 1e16 gives "1e+16"
    // and 0.00001 gives "1e-05", with at least two exponent digits and no ".0" after a single
    // digit, while 0.0001 is still written out.
    if (exponent >= 16 || exponent < -4) {
        std::string aus = vorzeichen + ziffern.substr(0, 1);
        if (ziffern.size() > 1)
            aus += "." + ziffern.substr(1);
        return aus + fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    }
    std::string ganz, bruch;
    if (exponent < 0) {
        ganz = "0";
        // 0.05 arrives with the digit "5" and the exponent -2, so one zero goes in front of it and
        // the result is "0.05".
        bruch = std::string(static_cast<std::size_t>(-exponent - 1), '0') + ziffern;
    } else {
        const auto stellen = static_cast<std::size_t>(exponent) + 1;
        // Short numbers are filled up with zeros to the decimal point: 1500 has the digits "15"
        // and the exponent 3, so 4 places are needed and "15" becomes "1500". For 12.5 two places
        // are needed, and "125" splits into "12" and "5".
        if (ziffern.size() < stellen)
            ziffern.append(stellen - ziffern.size(), '0');
        ganz = ziffern.substr(0, stellen);
        bruch = ziffern.substr(stellen);
    }
    // Python writes whole doubles with ".0", so an empty fraction becomes "0" and 1500 ends as
    // "1500.0".
    if (bruch.empty())
        bruch = "0";
    return vorzeichen + ganz + "." + bruch;
}

// Appends the node to aus as JSON without blanks, calling itself for the children, so nested
// values are written into one string. The depth of the calls follows the nesting of the input.
void kompakt_schreiben(std::string &aus, const kern::JsonKnoten &k) {
    using Art = kern::JsonKnoten::Art;
    switch (k.art) {
    case Art::null:
        aus += "null";
        break;
    case Art::wahrheitswert:
        aus += k.wahrheitswert ? "true" : "false";
        break;
    case Art::ganzzahl:
        aus += std::to_string(k.ganzzahl);
        break;
    case Art::vorzeichenlos:
        aus += std::to_string(k.vorzeichenlos);
        break;
    case Art::gleitkomma:
        aus += kommazahl_als_text(k.gleitkomma);
        break;
    case Art::text:
        // dump() adds the quotation marks and escapes special characters; appending the raw text
        // would break the notation at the first quotation mark inside it.
        aus += Json(k.text).dump();
        break;
    case Art::liste:
        aus += '[';
        for (std::size_t i = 0; i < k.kinder.size(); ++i) {
            if (i)
                aus += ',';
            kompakt_schreiben(aus, k.kinder[i]);
        }
        aus += ']';
        break;
    case Art::objekt:
        aus += '{';
        // Members are written in the order they were read, and repeated names are kept, as kinder
        // is a plain list.
        for (std::size_t i = 0; i < k.kinder.size(); ++i) {
            if (i)
                aus += ',';
            aus += Json(k.kinder[i].schluessel).dump();
            aus += ':';
            kompakt_schreiben(aus, k.kinder[i]);
        }
        aus += '}';
        break;
    }
}

// Builds the answer for four situations. Incomplete input has riegen_gebildet null and no
// kriterien_unklar; without squads both are false; with unclear criteria both are true; otherwise
// riegen_gebildet is true, kriterien_unklar false and treffer filled. The list is present in each
// of them, if need be empty.
Json vorschau_antwort(std::optional<bool> kriterien_unklar, Json gebildet, Json treffer = Json::array()) {
    Json a = Json::object();
    if (kriterien_unklar)
        a["kriterien_unklar"] = *kriterien_unklar;
    a["riegen_gebildet"] = std::move(gebildet);
    a["treffer"] = std::move(treffer);
    return a;
}

Antwort schueler_riegen_vorschau(Zustand &zustand, Anfrage &anfrage) {
    // Stays empty if the content type is not JSON, the text cannot be parsed or the top level is
    // no object. The fields then read as empty texts and the request is answered like incomplete
    // input, not as an error.
    std::optional<kern::JsonKnoten> wurzel;
    if (json_inhaltstyp(anfrage.kopf("content-type"))) {
        auto koerper = anfrage.koerper_lesen();
        if (!koerper)
            return koerper.error().antwort();
        if (auto gelesen = kern::lies_json_streng(*koerper); gelesen && gelesen->art == kern::JsonKnoten::Art::objekt)
            wurzel = std::move(*gelesen);
    }
    // The last of repeated members counts, as in a parsed dictionary.
    auto mitglied = [&](std::string_view name) -> const kern::JsonKnoten * {
        // Points into wurzel, which therefore must not be changed or moved while a result is in
        // use.
        const kern::JsonKnoten *gefunden = nullptr;
        if (wurzel)
            for (const auto &k : wurzel->kinder)
                if (k.schluessel == name)
                    gefunden = &k;
        return gefunden;
    };
    // The values pass through text, so a year sent as the number 2012 and one sent as "2012" are
    // treated alike. Class and year are trimmed, the gender is not and must be exactly "w" or "m".
    const auto geschlecht = wert_als_text(mitglied("geschlecht"));
    const auto klasse = std::string(daten::trimme_leerraum(wert_als_text(mitglied("klasse"))));
    const auto jahr = daten::lies_ganzzahl_wie_int(daten::trimme_leerraum(wert_als_text(mitglied("geburtsjahr"))));
    // A year of 0 counts as not given. This check stands before the database access, so incomplete
    // input costs no read, and its answer has status 200.
    if ((geschlecht != "w" && geschlecht != "m") || klasse.empty() || !jahr || *jahr == 0)
        return json_antwort(200, vorschau_antwort(std::nullopt, nullptr));

    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext);
    if (!zugang)
        return fehler_antwort(datenfehler_text(zugang.error()));
    auto *verbindung = &zugang->verbindung;
    const auto *einstellungen = &zugang->einstellungen;
    auto vorschau = daten::riegenvorschau_lesen(
        *verbindung, geschlecht == "m" ? kern::Geschlecht::M : kern::Geschlecht::W, klasse, *jahr, *einstellungen);
    if (!vorschau)
        return fehler_antwort(datenfehler_text(vorschau.error()));
    // Whether there are squads is asked first, because criteria can be unclear only for squads
    // that exist. Both early answers leave the list of hits empty.
    if (!vorschau->riegen_gebildet)
        return json_antwort(200, vorschau_antwort(false, false));
    if (vorschau->kriterien_unklar)
        return json_antwort(200, vorschau_antwort(true, true));
    Json liste = Json::array();
    for (const auto &t : vorschau->treffer) {
        Json eintrag = Json::object();
        eintrag["disziplin_name"] = t.disziplin_name;
        eintrag["neu"] = t.neu;
        // A hit may come without a squad number, which is passed on as null and not as 0, so that
        // it cannot be taken for a real number.
        eintrag["riege_nummer"] = t.riege_nummer ? Json(*t.riege_nummer) : Json(nullptr);
        liste.push_back(std::move(eintrag));
    }
    return json_antwort(200, vorschau_antwort(false, true, std::move(liste)));
}

} // namespace

Schuelerformular pruefe_schuelerformular(const Paare &formular) {
    Schuelerformular f;
    // Any other value leaves the gender unset and is reported below in the same words as a missing
    // one.
    if (auto g = erstes_feld(formular, "geschlecht")) {
        if (*g == "w")
            f.geschlecht = kern::Geschlecht::W;
        else if (*g == "m")
            f.geschlecht = kern::Geschlecht::M;
    }
    const auto behinderung = getrimmt(formular, "behinderungsklasse");
    // Only codes from the table are taken over. An unknown code leaves the field empty and adds no
    // error, just as if no class had been chosen.
    for (const auto &b : kern::BEHINDERUNGSKLASSEN_BESCHREIBUNGEN)
        if (behinderung == b.code)
            f.behinderungsklasse = b.klasse;
    // The answer about two disciplines counts only together with a class. A "ja" posted without
    // one is dropped, so the stored pupil cannot have the one without the other through this form.
    if (f.behinderungsklasse) {
        if (auto n = erstes_feld(formular, "nur_zwei_disziplinen_moeglich")) {
            if (*n == "ja")
                f.nur_zwei_disziplinen_moeglich = true;
            else if (*n == "nein")
                f.nur_zwei_disziplinen_moeglich = false;
        }
    }
    f.vorname = getrimmt(formular, "vorname");
    f.nachname = getrimmt(formular, "nachname");
    f.klasse = getrimmt(formular, "klasse");
    // Browsers send "on" for a ticked checkbox without a value of its own and nothing for an
    // unticked one; the missing field compares as false.
    f.divers = erstes_feld(formular, "divers") == "on";

    // The checks do not stop at the first error, so the user sees what is wrong in one go. The
    // messages are shown in the order they are added here.
    if (f.vorname.empty())
        f.fehler.emplace_back("Bitte einen Vornamen eingeben.");
    if (f.nachname.empty())
        f.fehler.emplace_back("Bitte einen Nachnamen eingeben.");
    if (f.klasse.empty())
        f.fehler.emplace_back("Bitte eine Klasse eingeben.");
    if (!f.geschlecht)
        f.fehler.emplace_back("Bitte ein Geschlecht auswählen.");
    const auto jahr = getrimmt(formular, "geburtsjahr");
    // Blank and unreadable years get different sentences. In both cases geburtsjahr stays empty,
    // so a form without errors is certain to have a year and a gender.
    if (jahr.empty()) {
        f.fehler.emplace_back("Bitte ein Geburtsjahr eingeben.");
    } else if (auto zahl = daten::lies_ganzzahl_wie_int(jahr)) {
        f.geburtsjahr = *zahl;
    } else {
        f.fehler.emplace_back("Das Geburtsjahr muss eine Zahl sein.");
    }
    return f;
}

std::optional<daten::Schuelerdaten> schuelerdaten_aus_formular(const Schuelerformular &formular) {
    // Protects the two dereferences below. The handlers convert only a form without errors, where
    // both values are set, but the function can also be called with an unchecked form.
    if (!formular.geschlecht || !formular.geburtsjahr)
        return std::nullopt;
    daten::Schuelerdaten d;
    d.vorname = formular.vorname;
    d.nachname = formular.nachname;
    d.klasse = formular.klasse;
    d.geburtsjahr = *formular.geburtsjahr;
    d.geschlecht = *formular.geschlecht;
    d.divers = formular.divers;
    d.nur_zwei_disziplinen_moeglich = formular.nur_zwei_disziplinen_moeglich;
    d.behinderungsklasse = formular.behinderungsklasse;
    return d;
}

// The opposite direction, used to fill the edit page with the stored values. A new form field has
// to be added here, in pruefe_schuelerformular, in schuelerdaten_aus_formular and in
// formular_als_json, or it gets lost on one of these ways.
Schuelerformular formular_aus_schueler(const Schueler &schueler) {
    Schuelerformular f;
    f.vorname = schueler.vorname;
    f.nachname = schueler.nachname;
    f.klasse = schueler.klasse;
    f.geschlecht = schueler.geschlecht;
    f.geburtsjahr = schueler.geburtsjahr;
    f.divers = schueler.divers;
    f.behinderungsklasse = schueler.behinderungsklasse;
    f.nur_zwei_disziplinen_moeglich = schueler.nur_zwei_disziplinen_moeglich;
    return f;
}

std::string wert_als_text(const kern::JsonKnoten *wert) {
    // A missing member gives an empty text, which is different from a member that is null and
    // gives "None".
    if (!wert)
        return {};
    using Art = kern::JsonKnoten::Art;
    switch (wert->art) {
    case Art::null:
        return "None";
    case Art::wahrheitswert:
        // Single values follow Python's spelling with a capital letter, while true and false
        // inside a list or object keep the JSON spelling, because kompakt_schreiben writes those.
        return wert->wahrheitswert ? "True" : "False";
    case Art::ganzzahl:
        return std::to_string(wert->ganzzahl);
    case Art::vorzeichenlos:
        // Numbers beyond the signed 64-bit range are written like a double. 9223372036854775808
        // gives "9.223372036854776e+18", which no longer has the form of a whole number.
        if (wert->vorzeichenlos <= static_cast<std::uint64_t>(INT64_MAX))
            return std::to_string(wert->vorzeichenlos);
        return kommazahl_als_text(static_cast<double>(wert->vorzeichenlos));
    case Art::gleitkomma:
        return kommazahl_als_text(wert->gleitkomma);
    case Art::text:
        return wert->text;
    case Art::liste:
    case Art::objekt: {
        std::string aus;
        kompakt_schreiben(aus, *wert);
        return aus;
    }
    }
    return {};
}

std::vector<Routenzeile> schueler_routen() {
    // The names after "int:" must match those given to schueler_id_lesen, or the handler finds no
    // id and answers with the 404 page. Showing a form and sending it share one endpoint name, so
    // a redirect back to the form needs nothing but that name and the id.
    return {
        {"GET", "/schueler", "schueler.schueler_uebersicht", nur_mit_sitzung(schueler_uebersicht)},
        {"GET", "/schueler/neu", "schueler.schueler_anlegen", nur_mit_sitzung(schueler_anlegen_zeigen)},
        {"POST", "/schueler/neu", "schueler.schueler_anlegen", nur_mit_sitzung(schueler_anlegen)},
        {"GET", "/schueler/<int:schueler_id>/bearbeiten", "schueler.schueler_bearbeiten",
         nur_mit_sitzung(schueler_bearbeiten_zeigen)},
        {"POST", "/schueler/<int:schueler_id>/bearbeiten", "schueler.schueler_bearbeiten",
         nur_mit_sitzung(schueler_bearbeiten)},
        {"GET", "/schueler/<int:schueler_id>/loeschen", "schueler.schueler_loeschen",
         nur_mit_sitzung(schueler_loeschen_zeigen)},
        {"POST", "/schueler/<int:schueler_id>/loeschen", "schueler.schueler_loeschen",
         nur_mit_sitzung(schueler_loeschen)},
        {"POST", "/schueler/<int:schueler_id>/teilnahme/<int:teilnahme_id>/entfernen",
         "schueler.schueler_teilnahme_entfernen", nur_mit_sitzung(schueler_teilnahme_entfernen)},
        // Reads neither session nor form: only the JSON body.
        {"POST", "/schueler/riegen-vorschau", "schueler.schueler_riegen_vorschau", schueler_riegen_vorschau},
    };
}

} // namespace zuq::server::seiten
