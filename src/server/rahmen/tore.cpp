#include "server/rahmen/tore.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/veranstaltung/netzwerk.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/sicherheit.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/rahmen/zustand.hpp"
#include "text/maskieren.hpp"

namespace zuq::server {

namespace {

constexpr std::string_view PROBLEM_KOPF =
    "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>ZUQ-Tool - Datenbank-Problem</title>"
    "<style>body{font-family:sans-serif;max-width:40rem;margin:3rem auto;padding:0 1rem;line-height:1.5}"
    "h1{color:#b91c1c}code{background:#f3f4f6;padding:.15em .4em;border-radius:.25em}</style></head><body>";

constexpr std::string_view ZUGRIFF_GESPERRT_TEXT =
    "Der Zugriff von anderen Geräten ist auf dem Hauptrechner gerade ausgeschaltet. Bitte dort unter "
    "„Veranstaltung“ → „Erweitert“ → „Netzwerkzugriff“ einschalten und diese Seite danach neu laden.";

bool ist_statisch(std::string_view pfad) {
    return pfad.starts_with("/static/");
}

Antwort html(unsigned status, std::string koerper) {
    Antwort antwort;
    antwort.status = status;
    antwort.kopf_setzen("content-type", "text/html; charset=utf-8");
    antwort.koerper = std::move(koerper);
    return antwort;
}

} // namespace

Antwort datenbank_problem_seite(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    if (!zustand.datenbank_problem)
        return innen(zustand, anfrage);
    // Styles, scripts and fonts still load, so the page looks like the program.
    if (ist_statisch(anfrage.pfad))
        return innen(zustand, anfrage);

    std::string seite(PROBLEM_KOPF);
    if (!anfrage.ist_hauptrechner) {
        seite += "<h1>ZUQ-Tool ist gerade nicht einsatzbereit</h1><p>Auf dem Hauptrechner konnte keine Veranstaltung "
                 "geöffnet werden. Die Ursache wird dort direkt im Browser angezeigt.</p></body></html>";
        return html(503, std::move(seite));
    }
    // The message stays pending; only the start-up message layer further in takes it out.
    const std::string meldung = startmeldung_kopie(zustand).value_or("");
    const std::string bericht = daten::letzten_fehlerbericht_lesen(zustand.kontext.datenordner).value_or("");
    seite += "<h1>ZUQ-Tool konnte keine Veranstaltung öffnen</h1><p>";
    text::html_anhaengen(seite, meldung);
    seite += "</p>";
    seite += zustand.schluessel_hinweis; // HTML of our own, with its paths escaped
    seite += "<h2>Fehlerbericht</h2><p>Bitte den folgenden Bericht kopieren und per E-Mail an ";
    seite += zustand.kontakt;
    seite += " schicken. Er liegt außerdem als Datei <code>error.log</code> im Ordner <code>protokoll</code> des "
             "Datenordners.</p><textarea readonly rows=\"16\" style=\"width:100%;box-sizing:border-box;font-family:"
             "monospace;font-size:.85rem\" onclick=\"this.select()\">";
    text::html_anhaengen(seite, bericht);
    seite += "</textarea></body></html>";
    return html(500, std::move(seite));
}

Antwort zugriff_sperre(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    if (anfrage.ist_hauptrechner)
        return innen(zustand, anfrage);
    if (zustand.netzwerkzugriff_erlaubt.load())
        return innen(zustand, anfrage);
    // Off means off for every path, static files and the PIN page included.
    return html(403, ablehnungsseite("Zugriff gesperrt", ZUGRIFF_GESPERRT_TEXT));
}

bool pin_bestaetigung_setzen(const Zustand &zustand, const Sitzung &sitzung) {
    auto kennung = daten::pin_kennung(zustand.kontext.datenordner);
    if (!kennung)
        return false;
    sitzung_zulassen(sitzung, NETZWERK_PIN_BESTAETIGT, *kennung);
    return true;
}

bool pin_bestaetigt(const Zustand &zustand, const Anfrage &anfrage) {
    if (!anfrage.sitzung)
        return false;
    auto gespeichert = sitzungswert_lesen(*anfrage.sitzung, NETZWERK_PIN_BESTAETIGT);
    if (!gespeichert)
        return false;
    // Bound to the PIN in force: an admission under an earlier PIN (or a PIN file that cannot be used) fails.
    auto kennung = daten::pin_kennung(zustand.kontext.datenordner);
    return kennung && *kennung == *gespeichert;
}

Antwort netzwerk_pin_pruefen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    const bool ausgenommen = ist_statisch(anfrage.pfad) || anfrage.pfad == "/netzwerk-pin";
    if (ausgenommen || anfrage.ist_hauptrechner)
        return innen(zustand, anfrage);
    // Looked at on every request: setting or removing the PIN acts at once.
    if (!daten::pin_datei_vorhanden(zustand.kontext.datenordner))
        return innen(zustand, anfrage);
    if (pin_bestaetigt(zustand, anfrage))
        return innen(zustand, anfrage);

    anfrage.abgewiesen = true;
    // The query of the refused request is not carried over.
    auto ziel = url_erzeugen("netzwerk_pin.pin_eingeben", {{"naechste", anfrage.pfad}});
    if (!ziel)
        return fehler_antwort(std::move(ziel.error())); // answered as it is: this layer lies outside the error page
    return umleiten(*ziel);
}

} // namespace zuq::server
