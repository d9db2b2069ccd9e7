/*
 * Runs the inner service for a request and turns an escaped exception, or an answer that carries
 * an error report, into a written report and a 500 text answer. Both cases are first reduced to a
 * kind and an error text, so one path builds, prints, stores and logs the report. The main
 * computer is shown the whole report, another device just the program version and the report's id.
 */
#include "server/fehlerseite.hpp"

#include "daten/protokoll.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include <fmt/format.h>

namespace zuq::server {

// "a=1&&b&=2" gives a and b: the empty piece and the piece without a name are skipped. Repeated
// names stay repeated.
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
        // ende + 1 is at most the length, so a trailing "&" leaves an empty rest, which the next
        // round ends on.
        abfrage.remove_prefix(ende + 1);
    }
    return namen;
}

daten::BerichtKontext anfrage_berichtskontext(const Zustand &zustand, const Anfrage &anfrage) {
    daten::BerichtKontext k;
    // The steady clock keeps the run time right when the system time is changed while the server
    // runs.
    k.laufzeit_s = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - zustand.startzeit).count());
    k.suchparameter = suchparameter_namen(anfrage.abfrage_text.value_or(""));
    k.aufruf = anfrage.methode + " " + anfrage.pfad;
    // A header with one byte outside tab and printable ASCII is left out whole, not trimmed, so it
    // cannot bring a line break into the report.
    if (auto ua = anfrage.kopf("user-agent")) {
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

GeschriebenerBericht anfragebericht_schreiben(Zustand &zustand, const Anfrage &anfrage, daten::Berichtsart art,
                                              std::string_view fehlertext) {
    GeschriebenerBericht b;
    // The id is made first because the report text, the log line and the page shown to other
    // devices all carry it; it is what links them.
    b.kennung = daten::bericht_kennung();
    b.text = daten::bericht_erstellen(b.kennung, art, anfrage_berichtskontext(zustand, anfrage), fehlertext,
                                      zustand.datenordner);
    std::fputs(("Unbehandelter Fehler:\n" + b.text + "\n").c_str(), stderr);
    daten::fehlerbericht_anhaengen(zustand.datenordner, b.text);
    // The log line names the id, method and path but not the error text, which stays in the
    // report.
    daten::protokolliere(
        zustand.protokoll, "ERROR", "zuq_tool",
        fmt::format("Unbehandelter Fehler {} ({} {}), Bericht in error.log", b.kennung, anfrage.methode, anfrage.pfad));
    return b;
}

Antwort fehlerseite(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    daten::Berichtsart art;
    std::string fehlertext;
    try {
        Antwort antwort = innen(zustand, anfrage);
        // Without a report the answer goes back untouched, whatever its status.
        if (!antwort.fehlerbericht)
            return antwort;
        art = daten::Berichtsart::Seite;
        fehlertext = *antwort.fehlerbericht;
    } catch (...) {
        // A programming error below: the request ends with a report, the server
        // keeps serving.
        daten::panik_festhalten(std::current_exception());
        // The text is the one panik_festhalten has just recorded, so that call must come first;
        // the fallback covers the case that nothing was recorded.
        art = daten::Berichtsart::Panik;
        fehlertext = daten::letzte_panik_nehmen().value_or("Aufgabe abgebrochen: Ausnahme ohne Meldung");
    }
    auto bericht = anfragebericht_schreiben(zustand, anfrage, art, fehlertext);
    std::string gezeigt = anfrage.ist_hauptrechner ? bericht.text
                                                   : fmt::format("ZUQ-Tool v{}\nFehlernummer: {}\n\nDer vollständige "
                                                                 "Fehlerbericht wird aus "
                                                                 "Datenschutzgründen nur auf dem Hauptrechner "
                                                                 "angezeigt. Bitte die Fehlernummer notieren "
                                                                 "und den Vorgang dort erneut versuchen.",
                                                                 daten::programmversion(), bericht.kennung);
    return text_antwort(500, std::move(gezeigt));
}

} // namespace zuq::server
