/*
 * Runs the request chain and turns its internal failures into a stored report and an error page.
 * The layer copies what the report needs before the chain starts, because handlers may change the
 * request. An answer with an attached report and an escaped exception then meet on one path:
 * complete the context, write the report, choose the text this device may see, render the page.
 * The report is written before rendering, so a failing template cannot lose it. The state supplies
 * start time, data folder, log and template environment.
 */
#include "server/rahmen/fehlerseite.hpp"

#include "daten/betrieb/konsole.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "server/rahmen/flash_vorlage.hpp"
#include "text/maskieren.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include <fmt/format.h>

namespace zuq::server {

namespace v = vorlagen;

// The attached text is the mark fehlerseite looks for, and even an empty one counts as a failure.
// The plain body is replaced there by the error page.
Antwort fehler_antwort(std::string text) {
    Antwort antwort = text_antwort(500, "Interner Fehler");
    antwort.fehlerbericht = std::move(text);
    return antwort;
}

Antwort seite_oder_fehler(std::expected<Antwort, std::string> seite) {
    return seite ? std::move(*seite) : fehler_antwort(std::move(seite.error()));
}

// "a=1&b&&=x&c=2" gives a, b and c: a piece without '=' is a name as a whole, while the empty
// piece and "=x" have no name. The names are copies and do not depend on the query text
// afterwards.
std::vector<std::string> suchparameter_namen(std::string_view abfrage) {
    std::vector<std::string> namen;
    while (true) {
        auto ende = abfrage.find('&');
        std::string_view stueck = abfrage.substr(0, ende);
        std::string_view name = stueck.substr(0, stueck.find('='));
        if (!name.empty())
            namen.emplace_back(name);
        if (ende == std::string_view::npos)
            break;
        // A '&' stood at ende, so this stays within the text. After a trailing '&' the rest is
        // empty and the next round ends the loop.
        abfrage.remove_prefix(ende + 1);
    }
    return namen;
}

namespace {

std::uint64_t laufzeit_s(const Zustand &zustand) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - zustand.startzeit).count());
}

std::string pfad_oder_wurzel(const Anfrage &anfrage) {
    return anfrage.pfad.empty() ? "/" : anfrage.pfad;
}

} // namespace

namespace {

// The context without the active event, which anfragebericht_schreiben reads when it writes the report.
daten::BerichtKontext anfrage_berichtskontext_ohne_veranstaltung(const Zustand &zustand, const Anfrage &anfrage) {
    daten::BerichtKontext k;
    k.laufzeit_s = laufzeit_s(zustand);
    // A request without a query is treated like one with an empty query and yields no names.
    k.suchparameter = suchparameter_namen(anfrage.abfrage_text.value_or(""));
    k.aufruf = anfrage.methode + " " + pfad_oder_wurzel(anfrage);
    if (auto ua = anfrage.kopf("user-agent")) {
        // One byte outside tab and 0x20 to 0x7E drops the whole browser text instead of shortening
        // it, so line feeds and other control characters stay out of the report.
        bool sichtbar = std::all_of(ua->begin(), ua->end(), [](char c) {
            auto b = static_cast<unsigned char>(c);
            return b == '\t' || (b >= 0x20 && b <= 0x7E);
        });
        if (sichtbar)
            k.browser = std::string(*ua);
    }
    k.vom_hauptrechner = anfrage.ist_hauptrechner;
    return k;
}

} // namespace

// Looks up the event at once, so call it when a report is certain, not for each request.
daten::BerichtKontext anfrage_berichtskontext(const Zustand &zustand, const Anfrage &anfrage) {
    auto k = anfrage_berichtskontext_ohne_veranstaltung(zustand, anfrage);
    if (zustand.veranstaltung_fuer_berichte)
        k.aktive_veranstaltung = zustand.veranstaltung_fuer_berichte();
    return k;
}

GeschriebenerBericht anfragebericht_schreiben(Zustand &zustand, daten::BerichtKontext kontext, std::string_view methode,
                                              std::string_view pfad, daten::Berichtsart art,
                                              std::string_view fehlertext) {
    GeschriebenerBericht b;
    // The id is made first because the report, the log line and the text for another device must
    // carry the same one.
    b.kennung = daten::bericht_kennung();
    // Replaces the value taken before the chain ran, so that the time spent in a slow handler is
    // counted.
    kontext.laufzeit_s = laufzeit_s(zustand);
    // Read when the report is written, not for every request that might need one.
    if (!kontext.aktive_veranstaltung && zustand.veranstaltung_fuer_berichte)
        kontext.aktive_veranstaltung = zustand.veranstaltung_fuer_berichte();
    b.text = daten::bericht_erstellen(b.kennung, art, kontext, fehlertext, zustand.datenordner);
    daten::konsolenzeile("Unbehandelter Fehler:\n" + b.text);
    daten::fehlerbericht_anhaengen(zustand.datenordner, b.text);
    daten::protokolliere(
        zustand.protokoll, "ERROR", "zuq_tool",
        fmt::format("Unbehandelter Fehler {} ({} {}), Bericht in error.log", b.kennung, methode, pfad));
    return b;
}

// An event found while the context is built here is not looked up again by the overload above.
GeschriebenerBericht anfragebericht_schreiben(Zustand &zustand, const Anfrage &anfrage, daten::Berichtsart art,
                                              std::string_view fehlertext) {
    return anfragebericht_schreiben(zustand, anfrage_berichtskontext(zustand, anfrage), anfrage.methode,
                                    pfad_oder_wurzel(anfrage), art, fehlertext);
}

// Takes only the id, so no part of the report can slip into this text.
std::string kurztext_fuer_anderes_geraet(std::string_view kennung) {
    return fmt::format("ZUQ-Tool v{}\nFehlernummer: {}\n\nDer vollständige Fehlerbericht wird aus Datenschutzgründen "
                       "nur auf dem Hauptrechner angezeigt. Bitte die Fehlernummer notieren und den Vorgang dort "
                       "erneut versuchen.",
                       daten::programmversion(), kennung);
}

// Joins plain strings without the template environment, so it still works when rendering has
// failed.
std::string fehlerseite_rueckfall(std::string_view kontakt, std::string_view text) {
    std::string seite =
        "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Fehler - ZUQ-Tool</title>"
        "</head><body><h1>Es ist ein Fehler aufgetreten</h1><p>Bitte den folgenden Text kopieren und "
        "per E-Mail an ";
    seite += kontakt;
    seite += " schicken:</p><pre>";
    text::html_anhaengen(seite, text);
    seite += "</pre></body></html>";
    return seite;
}

Antwort fehlerseite(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    // Snapshot before the chain below runs: it may change the request.
    const bool vom_hauptrechner = anfrage.ist_hauptrechner;
    // These must be copies: a reference into the request would show the changes made by the chain.
    const std::string methode = anfrage.methode;
    const std::string pfad = pfad_oder_wurzel(anfrage);
    // A static file does not change the request, so its context is made only when a report is written. The active
    // event is read only for a report (anfragebericht_schreiben): no page pays for reading it.
    std::optional<daten::BerichtKontext> kontext;
    if (!anfrage.pfad.starts_with("/static/"))
        kontext = anfrage_berichtskontext_ohne_veranstaltung(zustand, anfrage);

    // Both are set on each path that gets past the try block, since an answer without a report
    // returns from inside it.
    daten::Berichtsart art;
    std::string fehlertext;
    try {
        Antwort antwort = innen(zustand, anfrage);
        if (!antwort.fehlerbericht)
            return antwort;
        art = daten::Berichtsart::Seite;
        fehlertext = std::move(*antwort.fehlerbericht);
    } catch (...) {
        // A programming error below: the request ends with a report, the server keeps serving.
        daten::panik_festhalten(std::current_exception());
        art = daten::Berichtsart::Panik;
        // Takes back the message recorded just above; the fixed text stands in when there is none.
        // Exceptions thrown after this block are not caught here.
        fehlertext = daten::letzte_panik_nehmen().value_or("Aufgabe abgebrochen: Ausnahme ohne Meldung");
    }
    // Still empty here for static paths only. The other contexts get their event while the report
    // is written.
    if (!kontext)
        kontext = anfrage_berichtskontext(zustand, anfrage);
    auto bericht = anfragebericht_schreiben(zustand, std::move(*kontext), methode, pfad, art, fehlertext);
    // The full report has been written either way; another device sees only what identifies it.
    const std::string gezeigt = vom_hauptrechner ? bericht.text : kurztext_fuer_anderes_geraet(bericht.kennung);

    // Passes on gezeigt, not the report itself, so the template cannot show more than this device
    // may see.
    const v::Wert seitenkontext(v::Abbildung{
        {"bericht", v::Wert(gezeigt)},
        {"protokoll_herunterladbar", v::Wert(vom_hauptrechner)},
        {"kontakt", v::Wert(zustand.kontakt)},
        {"request", v::Wert(v::Abbildung{{"path", v::Wert(pfad)},
                                         {"environ", v::Wert(v::Abbildung{{"SERVER_PORT", v::Wert("80")}})}})},
        // The error page never takes pending messages: they stay for the next page.
        {"get_flashed_messages", flash_funktion([] { return std::vector<FlashNachricht>{}; })},
    });
    // Starts from a new answer, so headers and cookies set by the failed handler are not sent.
    Antwort antwort;
    antwort.status = 500;
    antwort.kopf_setzen("content-type", "text/html; charset=utf-8");
    auto seite = zustand.umgebung.rendern("fehlerseite.html", seitenkontext);
    if (seite) {
        antwort.koerper = std::move(*seite);
    } else {
        // This second error goes to the console only; the report already written stays as it is.
        daten::konsolenzeile("Auch die Fehlerseite liess sich nicht darstellen: " + seite.error().ausfuehrlich());
        antwort.koerper = fehlerseite_rueckfall(zustand.kontakt, gezeigt);
    }
    // A report that quotes the key in force (shown on the main computer only) must not stay in a cache.
    if (!zustand.kontext.schluessel.empty() && gezeigt.find(zustand.kontext.schluessel) != std::string::npos)
        antwort.kopf_setzen("cache-control", "no-store");
    return antwort;
}

} // namespace zuq::server
