/*
 * Serves the layout editor, stores its form, and feeds the preview window. Saving turns the form
 * into one Layoutauftrag, hands it to the data layer and shows the outcome as messages on the
 * re-rendered page. The preview runs beside that: the editor posts its form to
 * vorschau_werte_setzen, which keeps the resulting layout in zustand.vorschauwerte without storing
 * it, and vorschau_werte_lesen answers from there or, when nothing is kept, from the stored
 * layout. Opening the editor and a successful save both discard the kept values. Handlers read the
 * event afresh for each request.
 */
#include "server/seiten/urkunden/urkunden_editor.hpp"

#include "daten/auswertung/layoutspeicherung.hpp"
#include "daten/auswertung/urkunden.hpp"
#include "daten/auswertung/urkundendateien.hpp"
#include "daten/auswertung/urkundendruck.hpp"
#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/urkunden_layout.hpp"
#include "pdf/probedruck.hpp"
#include "pdf/schriften.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/multipart.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/zustand.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "server/seiten/urkunden/urkunden_hochladen.hpp"
#include "server/seiten/urkunden/urkunden_layout.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace zuq::server::seiten {

namespace {

using Json = nlohmann::ordered_json;

// The form handling, the preview values and the editor page all loop over this list, with als_text
// giving the key of each field. A new field has to be added here to appear in any of them.
constexpr Bildfeld BILDFELDER[] = {Bildfeld::schulstempel, Bildfeld::unterschrift};

std::string_view bildfeld_anzeigename(Bildfeld feld) {
    return feld == Bildfeld::schulstempel ? "Schulstempel" : "Unterschrift";
}

// The font the layout names, when it is one the program has; every other value prints in the default.
std::string schriftart_des_layouts(const Json &layout) {
    if (layout.is_object()) {
        auto it = layout.find("schriftart");
        // The order of the tests matters: get_ref throws on a value that is not a string, so a
        // number under "schriftart" must be sorted out before it.
        if (it != layout.end() && it->is_string() && pdf::ist_bekannte_schriftart(it->get_ref<const std::string &>()))
            return it->get<std::string>();
    }
    return std::string(pdf::STANDARDSCHRIFT);
}

// Each kind becomes a pair of key and label, in the order of kern::URKUNDENTYPEN. Arrays are used
// so that the template gets a fixed order.
Json urkundentypen_json() {
    Json typen = Json::array();
    for (const auto &eintrag : kern::URKUNDENTYPEN)
        typen.push_back(Json::array({eintrag.schluessel, eintrag.bezeichnung}));
    return typen;
}

Json schriftarten_json() {
    Json liste = Json::array();
    for (const auto &schrift : pdf::SCHRIFTARTEN)
        liste.push_back(Json::array({schrift.schluessel, schrift.anzeigename}));
    return liste;
}

// The event the editor works on: its files and settings, without its database.
std::expected<daten::Veranstaltungsangaben, std::string> veranstaltung_der_anfrage(const Zustand &zustand) {
    // The data error becomes its text here already, so a caller can pass it straight to
    // fehler_antwort or wiederholter_fehler.
    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    if (!veranstaltung)
        return std::unexpected(datenfehler_text(veranstaltung.error()));
    return std::move(*veranstaltung);
}

std::expected<Antwort, std::string> vorlage_rendern(Zustand &zustand, Anfrage &anfrage,
                                                    const daten::Veranstaltungsangaben &veranstaltung,
                                                    std::string_view name, const Json &kontext) {
    // The conversion can fail, and the message then names the template, since several pages come
    // through here.
    auto wert = json_als_vorlagenwert(kontext);
    if (!wert)
        return std::unexpected(fmt::format("Seitenkontext von {}: {}", name, wert.error().detail));
    return rendere_antwort(zustand, anfrage, veranstaltung, name, std::move(*wert));
}

// Last step of the page handlers: a failure text that came up through rendering ends as the error
// answer.
Antwort als_antwort(std::expected<Antwort, std::string> ergebnis) {
    return ergebnis ? std::move(*ergebnis) : fehler_antwort(std::move(ergebnis.error()));
}

Antwort urkunden_layout_anzeigen(Zustand &zustand, Anfrage &anfrage) {
    // An open preview window falls back to the stored layout until the page posts its form again.
    vorschau_zuruecksetzen(zustand);
    // The reset above has taken effect even when this read fails and the editor is not shown.
    auto veranstaltung = veranstaltung_der_anfrage(zustand);
    if (!veranstaltung)
        return fehler_antwort(std::move(veranstaltung.error()));
    return als_antwort(layout_seite_rendern(
        zustand, anfrage, *veranstaltung,
        daten::urkunden_layout_mit_hinweisen_lesen(veranstaltung->pfade.urkunden_layout_json), false));
}

// The first file part of the field that carries a file name: an untouched file input sends an empty one.
const HochgeladeneDatei *gewaehlte_datei(const MehrteilFormular &formular, std::string_view name) {
    for (const auto &datei : formular.dateien)
        if (datei.name == name && !datei.dateiname.empty())
            return &datei;
    return nullptr;
}

// Nothing is stored before layoutformular_speichern: the handler first describes the whole change
// in `auftrag`, so layout and pictures go to the data layer in one call. What comes back is then
// sorted into an error answer, or messages above the editor page.
Antwort urkunden_layout_speichern(Zustand &zustand, Anfrage &anfrage) {
    if (auto verweigert = nur_hauptrechner(anfrage))
        return *verweigert;
    auto formular = mehrteil_formular_lesen(anfrage);

    daten::Layoutauftrag auftrag;
    // The reset is tested first because it needs no other field: a body that was cut short after
    // "aktion" still resets. Any other cut body is marked incomplete, and a whole one keeps the
    // default kind.
    if (formular.feld("aktion") == std::optional<std::string_view>("zuruecksetzen"))
        auftrag.art = daten::Layoutauftrag::Art::zuruecksetzen;
    else if (formular.abgeschnitten)
        auftrag.art = daten::Layoutauftrag::Art::unvollstaendig;
    for (auto feld : BILDFELDER) {
        const auto schluessel = std::string(als_text(feld));
        daten::Layoutbild bild{feld, std::nullopt, false};
        // A chosen file wins over the removal box. With a file in "schulstempel_datei" and
        // "schulstempel_entfernen" set to 1, the entry carries the new picture and `entfernen`
        // stays false. With neither, the entry asks for no change.
        if (const auto *datei = gewaehlte_datei(formular, schluessel + "_datei"))
            bild.neu = datei->inhalt;
        else
            bild.entfernen = formular.feld(schluessel + "_entfernen") == std::optional<std::string_view>("1");
        auftrag.bilder.push_back(bild);
    }
    // Applies the form to the layout that the data layer passes in, and returns the refused
    // values. It holds `formular` by reference, so `auftrag` must not outlive this function.
    auftrag.formular = [&formular](kern::UrkundenLayout &layout) {
        return layout_formular_uebernehmen(layout, formular.felder);
    };

    auto ausgang = daten::layoutformular_speichern(zustand.kontext, auftrag);
    if (!ausgang)
        return fehler_antwort(datenfehler_text(ausgang.error()));
    // A body cut short lost its later fields, the checkboxes among them: it was not applied.
    if (auftrag.art == daten::Layoutauftrag::Art::unvollstaendig)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::string(LAYOUT_FORMULAR_UNVOLLSTAENDIG));
    for (auto &[feld, text] : ausgang->bildfehler)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       fmt::format("{}: {}", bildfeld_anzeigename(feld), text));
    // A refused value keeps the stored one; everything else of the form is saved.
    for (auto &abgelehnt : ausgang->abgelehnt)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(abgelehnt));
    if (const auto &fehler = ausgang->nicht_geschrieben) {
        // Only a failure that counts as the user's is explained on the editor page; any other ends
        // here, before the page is rendered.
        if (!ist_nutzerfehler(*fehler))
            return fehler_antwort(datenfehler_text(*fehler));
        // The stored layout stays as it was; the editor shows it with the sentence of why.
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER,
                       "Das Layout wurde nicht gespeichert: " + fehler->anzeige());
    }
    // Without a successful save the preview keeps the values last posted, so the window still
    // shows what the user was working on.
    if (ausgang->gespeichert)
        vorschau_zuruecksetzen(zustand);
    // Event and layout come from the save itself. Reading the active event again could show
    // another one if it was switched in between.
    return als_antwort(layout_seite_rendern(zustand, anfrage, ausgang->veranstaltung, std::move(ausgang->geladen),
                                            ausgang->gespeichert));
}

// Changes only the values kept in the process; the layout file is read but never written. The
// guard stands before the body is parsed, so another device's form is not looked at.
Antwort vorschau_werte_setzen(Zustand &zustand, Anfrage &anfrage) {
    if (auto verweigert = nur_hauptrechner_json(anfrage))
        return *verweigert;
    auto formular = mehrteil_formular_lesen(anfrage);
    // A cut form is refused whole, since a lost checkbox field cannot be told from an unticked
    // box. The preview keeps its previous values.
    if (formular.abgeschnitten) {
        Json antwort;
        antwort["ok"] = false;
        antwort["fehler"] = LAYOUT_FORMULAR_UNVOLLSTAENDIG;
        return json_antwort(400, antwort);
    }
    auto veranstaltung = veranstaltung_der_anfrage(zustand);
    if (!veranstaltung)
        return fehler_antwort(std::move(veranstaltung.error()));
    // Always from the stored layout: the editor sends its whole form every time.
    auto layout = daten::urkunden_layout_lesen(veranstaltung->pfade.urkunden_layout_json);
    // Works on the local copy and must run before the layout is moved into the preview values
    // below.
    const auto abgelehnt = layout_formular_uebernehmen(layout, formular.felder);
    auto typ = formular.feld("vorschau_typ");
    // An empty kind counts as not sent, so vorschau_setzen gets no kind instead of an empty key.
    if (typ && typ->empty())
        typ.reset();
    vorschau_setzen(zustand, std::move(layout), typ);
    // The preview shows the stored value of a refused one; the editor may say why.
    Json antwort{{"ok", true}};
    // Refused values do not make the request fail: "ok" stays true, and the key is present only
    // when there is something to report.
    if (!abgelehnt.empty())
        antwort["abgelehnt"] = abgelehnt;
    return json_antwort(200, antwort);
}

// The same failure again within a minute answers 500 without a new crash report.
Antwort wiederholter_fehler(Zustand &zustand, std::string text) {
    // A monotone clock, so that setting the system time neither stretches nor shortens the minute.
    const auto jetzt = zustand.monotone_uhr();
    const bool melden = zustand.vorschauwerte.mit([&](Vorschauwerte &werte) {
        // The minute runs from the last report, as a suppressed repeat leaves the time alone:
        // reported at 0 s, silent at 40 s, reported again at 65 s. Only the latest text is
        // remembered, so two failures that alternate are reported each time.
        if (werte.letzter_fehler == text && jetzt - werte.fehler_gemeldet < std::chrono::minutes(1))
            return false;
        werte.letzter_fehler = text;
        werte.fehler_gemeldet = jetzt;
        return true;
    });
    if (melden)
        return fehler_antwort(std::move(text));
    Json antwort;
    antwort["ok"] = false;
    antwort["fehler"] = "Derselbe Fehler wie eben, schon im Fehlerprotokoll gemeldet.";
    return json_antwort(500, antwort);
}

// The preview window polls this, so a lasting failure would come back with every poll; that is why
// it goes through wiederholter_fehler instead of straight to fehler_antwort.
Antwort vorschau_werte_lesen(Zustand &zustand, Anfrage &) {
    auto veranstaltung = veranstaltung_der_anfrage(zustand);
    if (!veranstaltung)
        return wiederholter_fehler(zustand, std::move(veranstaltung.error()));
    const auto &pfade = veranstaltung->pfade;
    // Works on a copy, so the shared values are not held while files are read and the answer is
    // built.
    auto werte = zustand.vorschauwerte.kopie();
    // Without a posted layout the stored one is shown, which is the state after the editor was
    // opened or a layout was saved.
    Json layout = werte.layout ? std::move(*werte.layout) : daten::urkunden_layout_lesen(pfade.urkunden_layout_json);

    Json bilder = Json::object();
    for (auto feld : BILDFELDER)
        bilder[std::string(als_text(feld))] = daten::bild_vorhanden(pfade, feld);
    Json vorlagen = Json::object();
    for (const auto &eintrag : kern::URKUNDENTYPEN)
        vorlagen[std::string(eintrag.schluessel)] = daten::vorlage_vorhanden(pfade, eintrag.typ);

    Json antwort;
    antwort["version"] = werte.version;
    // Until a kind has been chosen the preview shows "teilnahme".
    antwort["typ"] = werte.typ.empty() ? std::string("teilnahme") : werte.typ;
    // Has to be read before the next statement moves the layout away.
    antwort["schriftart"] = schriftart_des_layouts(layout);
    antwort["layout"] = std::move(layout);
    // The key order of the answer: version, typ, layout, schriftart, bilder, vorlagen.
    Json geordnet;
    // ordered_json keeps the order of insertion, so this list fixes it: "layout" comes before
    // "schriftart" although it was set after it. The values are moved, which leaves `antwort`
    // unusable.
    for (const char *schluessel : {"version", "typ", "layout", "schriftart"})
        geordnet[schluessel] = std::move(antwort[schluessel]);
    geordnet["bilder"] = std::move(bilder);
    geordnet["vorlagen"] = std::move(vorlagen);
    return json_antwort(200, geordnet);
}

// Delivers the preview window's page with sample pupils in place of real ones. Of the layout only
// the font goes into the page here; the layout itself comes with the values of
// vorschau_werte_lesen.
Antwort vorschau_seite(Zustand &zustand, Anfrage &anfrage) {
    auto veranstaltung = veranstaltung_der_anfrage(zustand);
    if (!veranstaltung)
        return fehler_antwort(std::move(veranstaltung.error()));
    const auto vorschau = daten::urkundenvorschau_lesen(zustand.kontext, *veranstaltung);

    Json beispiele = Json::array();
    for (const auto &schueler : pdf::Beispieldatensatz)
        beispiele.push_back(Json::array({schueler.vorname, schueler.nachname, schueler.punkte}));
    // Class and results are taken from the first sample entry alone, while names and points are
    // listed for every sample.
    const auto beispiel = pdf::beispiel_eintrag(0);

    Json kontext;
    kontext["urkundentypen"] = urkundentypen_json();
    kontext["schriftarten"] = schriftarten_json();
    kontext["aktuelle_schriftart"] = schriftart_des_layouts(vorschau.layout);
    kontext["jahr_kurz"] = vorschau.jahr_kurz;
    // The preview always shows this sample organiser, whatever the event's settings name.
    kontext["veranstalter_datum"] = fmt::format("{}, {}", daten::STANDARD_VERANSTALTER, vorschau.veranstaltungsdatum);
    kontext["beispiel_daten"] = std::move(beispiele);
    kontext["beispiel_klasse"] = beispiel.klasse;
    kontext["beispiel_relevant"] = beispiel.gewertete_leistungen;
    kontext["beispiel_alle"] = beispiel.alle_leistungen;
    kontext["version"] = daten::programmversion();
    return als_antwort(vorlage_rendern(zustand, anfrage, *veranstaltung, "zusatz/urkunden_vorschau.html", kontext));
}

} // namespace

std::expected<Antwort, std::string> layout_seite_rendern(Zustand &zustand, Anfrage &anfrage,
                                                         const daten::Veranstaltungsangaben &veranstaltung,
                                                         daten::GeladenesLayout geladen, bool gespeichert) {
    // Refers into the by-value parameter `geladen`, which lives until the function returns. The
    // loop below moves only the notes out of it, not the layout.
    const auto &layout = geladen.layout;
    // Numbers of the file outside their ranges are shown as they print; the next save stores them so.
    for (auto &hinweis : geladen.hinweise)
        flash_mit_text(*anfrage.sitzung, flash_kategorie::INFO, std::move(hinweis));

    Json anzeigenamen = Json::object();
    Json vorschauen = Json::object();
    for (auto feld : BILDFELDER) {
        const auto schluessel = std::string(als_text(feld));
        anzeigenamen[schluessel] = bildfeld_anzeigename(feld);
        // The picture is embedded in the page as a data URL. A missing one gives null, so that
        // each field keeps its key and the template can tell "no picture" from an unknown field.
        auto url = bild_als_data_url(veranstaltung.pfade, feld);
        vorschauen[schluessel] = url ? Json(std::move(*url)) : Json(nullptr);
    }

    Json kontext;
    // Copied, not moved: the font look-up further down still reads `layout`.
    kontext["layout"] = layout;
    kontext["urkundentypen"] = urkundentypen_json();
    kontext["bildfeld_anzeigenamen"] = std::move(anzeigenamen);
    kontext["bild_vorschauen"] = std::move(vorschauen);
    kontext["gespeichert"] = gespeichert;
    kontext["schriftarten"] = schriftarten_json();
    kontext["aktuelle_schriftart"] = schriftart_des_layouts(layout);
    kontext["veranstalter_datum_rand_mm"] = kern::VERANSTALTER_DATUM_RAND_MM;
    kontext["version"] = daten::programmversion();
    return vorlage_rendern(zustand, anfrage, veranstaltung, "urkunden_layout.html", kontext);
}

// GET and POST of one path share their route name. Only the layout POST sets a body limit of its
// own.
std::vector<Routenzeile> urkunden_editor_routen() {
    return {
        {"GET", "/urkunden/layout", "urkunden.urkunden_layout_bearbeiten", urkunden_layout_anzeigen},
        // The form may carry a stamp or signature image (the editor's script normally sends them at once).
        {"POST", "/urkunden/layout", "urkunden.urkunden_layout_bearbeiten", nur_mit_sitzung(urkunden_layout_speichern),
         URKUNDEN_HOCHLADE_GRENZE},
        {"GET", "/urkunden/layout/vorschau-werte", "urkunden.urkunden_layout_vorschau_werte", vorschau_werte_lesen},
        {"POST", "/urkunden/layout/vorschau-werte", "urkunden.urkunden_layout_vorschau_werte", vorschau_werte_setzen},
        {"GET", "/urkunden/layout/vorschau", "urkunden.urkunden_layout_vorschau", vorschau_seite},
    };
}

} // namespace zuq::server::seiten
