// The certificate overview and the certificate PDFs. Every request takes the event's evaluation, computed afresh
// only after a change (daten/auswertung/veranstaltungsauswertung.hpp), and only reads, apart from the printed mark
// of an unfiltered print and the page's remembered filter.
#include "server/seiten/urkunden/urkunden.hpp"

#include "daten/auswertung/auswertung.hpp"
#include "daten/auswertung/urkunden.hpp"
#include "daten/auswertung/urkundendruck.hpp"
#include "daten/auswertung/urkundenuebersicht.hpp"
#include "daten/auswertung/veranstaltungsauswertung.hpp"
#include "daten/erfassung/erfassung.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "kern/modell.hpp"
#include "kern/urkunden_layout.hpp"
#include "pdf/urkunde.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/endpunkte.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/seiten/auswertung.hpp"
#include "server/seiten/gemerkte_filter.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "server/seiten/urkunden/urkunden_layout.hpp"
#include "server/seiten/urkunden/urkunden_pdfdaten.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

namespace zuq::server::seiten {

namespace {

using vorlagen::Abbildung;
using vorlagen::Liste;
using vorlagen::Wert;

// Looks the type up in the table by linear search; a type without an entry gets "teilnahme", so
// callers always have a key to put into the page.
std::string_view typ_schluessel(kern::Urkundentyp typ) {
    for (const auto &eintrag : kern::URKUNDENTYPEN)
        if (eintrag.typ == typ)
            return eintrag.schluessel;
    return "teilnahme";
}

// A print of several certificates: no document (an empty list) gives no bytes.
std::expected<std::string, std::string> pdf_text(std::expected<std::optional<std::string>, pdf::PdfFehler> pdf) {
    if (!pdf)
        return std::unexpected(std::move(pdf.error().nachricht));
    return std::move(*pdf).value_or(std::string());
}

// The overview, with the query values of a print by kind.
std::expected<Antwort, std::string> zur_uebersicht(std::span<const UrlArgument> argumente) {
    // An empty span gives the plain overview address. A failed URL is returned as text and is
    // answered by seite_oder_fehler in the outer handlers.
    auto ziel = url_bauen("urkunden.urkunden_uebersicht", argumente);
    if (!ziel)
        return std::unexpected(url_for_fehlertext(ziel.error()));
    return umleiten(*ziel);
}

// The download; for a stamp, signature or layout value that keeps the certificates from being printed the
// overview with the sentence that says which; a print nobody waits for any more ends without a crash report.
std::expected<Antwort, std::string> urkunden_antwort(const Anfrage &anfrage, daten::Urkundendruck &druck) {
    // The print stops between two pages once the request's client has gone away.
    auto pdf = pdf::urkunde_pdf_erzeugen(
        druck.eintraege, urkunden_pdf_daten(druck.druck, [&anfrage] { return anfrage.client_gegangen(); }));
    // Only image and layout errors take this way back to the overview. The message goes into the
    // session first, because the redirect itself carries no text.
    if (!pdf && (pdf.error().art == pdf::PdfFehler::Art::bild || pdf.error().art == pdf::PdfFehler::Art::layout)) {
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(pdf.error().nachricht));
        return zur_uebersicht({});
    }
    // Must come before the conversion below, which keeps only the message of an error and would
    // turn a cancelled print into an ordinary failure.
    if (!pdf && pdf.error().art == pdf::PdfFehler::Art::abgebrochen)
        return text_antwort(503, pdf.error().nachricht);
    return pdf_antwort(pdf_text(std::move(pdf)), druck.dateiname);
}

// The request read, the one operation called, its outcome answered. A stamp being decoded stops once the client
// went away.
std::expected<Antwort, std::string> urkunden_ausgeben(const Zustand &zustand, const Anfrage &anfrage,
                                                      const daten::Urkundenauftrag &auftrag,
                                                      std::span<const UrlArgument> keine_urkunde) {
    // The callback holds the request by reference, so it must not be kept beyond this call.
    auto ausgang = daten::urkunden_drucken(zustand.kontext, auftrag, [&anfrage] { return anfrage.client_gegangen(); });
    if (!ausgang)
        return std::unexpected(datenfehler_text(ausgang.error()));
    if (std::holds_alternative<daten::SchuelerFehlt>(*ausgang))
        return nicht_gefunden();
    if (std::holds_alternative<daten::KeineUrkunde>(*ausgang))
        return zur_uebersicht(keine_urkunde);
    // The two other outcomes have returned above, so the print is the one left. A further
    // alternative in the result type needs its own branch before this line, otherwise std::get
    // throws.
    return urkunden_antwort(anfrage, std::get<daten::Urkundendruck>(*ausgang));
}

// An unknown type key is answered as not found before any data is read. The class comes from the
// query and may be missing, in which case it is passed on as empty text.
std::expected<Antwort, std::string> pdf_typ(Zustand &zustand, Anfrage &anfrage) {
    const std::string typ(anfrage.parameter_wert("typ").value_or(""));
    const auto art = kern::urkundentyp_aus_schluessel(typ);
    if (!art)
        return nicht_gefunden();
    const std::string klasse(erstes_feld(anfrage.abfrage(), "klasse").value_or(""));
    // Used only when there is no certificate to print: the browser then returns to the overview
    // filtered by the same class and type that were asked for.
    const UrlArgument argumente[] = {{"klasse", klasse}, {"urkundentyp", typ}};
    return urkunden_ausgeben(zustand, anfrage, daten::UrkundenEinerArt{*art, klasse}, argumente);
}

// A missing or unreadable id gives not found, and so does a pupil the data layer does not know. A
// pupil without a certificate leads to the overview without query values.
std::expected<Antwort, std::string> pdf_einzeln(Zustand &zustand, Anfrage &anfrage) {
    auto id = pfad_zahl_lesen(anfrage.parameter_wert("schueler_id").value_or(""));
    if (!id)
        return nicht_gefunden();
    return urkunden_ausgeben(zustand, anfrage, daten::UrkundeEinesSchuelers{*id}, {});
}

// ---------------------------------------------------------------------------------------------------------
// Overview

Wert schueler_wert(const daten::Schueler &s) {
    return Abbildung{{"id", s.id}, {"nachname", s.nachname}, {"vorname", s.vorname}, {"klasse", s.klasse}};
}

// Turns the evaluated overview into the value tree the template reads. The keys are the contract
// with urkunden.html, so renaming one here means changing the template too. The pupil pointers in
// the entries are dereferenced without a test and must not be null.
Wert urkundenuebersicht_kontext(const daten::Urkundenuebersicht &u, kern::Wertungssystem wertungssystem,
                                const std::string &klasse, const std::string &urkundentyp) {
    Liste eingestuft_liste;
    eingestuft_liste.reserve(u.eingestuft.size());
    for (const auto &e : u.eingestuft)
        eingestuft_liste.push_back(Abbildung{{"schueler", schueler_wert(*e.schueler)},
                                             {"gesamtpunkte", e.gesamtpunkte},
                                             {"urkundentyp", std::string(typ_schluessel(e.urkundentyp))}});
    Liste unvollstaendig_liste;
    unvollstaendig_liste.reserve(u.unvollstaendig.size());
    // Here the pupil's fields lie directly in the entry beside "fehlend", whereas the lists before
    // and after nest them under "schueler"; the template has to address them differently.
    for (const auto &z : u.unvollstaendig) {
        const auto &s = *z.schueler;
        unvollstaendig_liste.push_back(Abbildung{{"id", s.id},
                                                 {"nachname", s.nachname},
                                                 {"vorname", s.vorname},
                                                 {"klasse", s.klasse},
                                                 {"fehlend", z.fehlend}});
    }
    Liste sonderfall_liste;
    for (const auto &f : u.zu_pruefen) {
        // Each hint carries the key "riege_nummer" even without a number; its value is then null,
        // so the template can test it without the key being absent.
        Liste hinweise;
        for (const auto &h : *f.hinweise)
            hinweise.push_back(
                Abbildung{{"text", h.text}, {"riege_nummer", h.riege_nummer ? Wert(*h.riege_nummer) : Wert(nullptr)}});
        sonderfall_liste.push_back(
            Abbildung{{"schueler", schueler_wert(*f.schueler)}, {"hinweise", std::move(hinweise)}});
    }
    Liste klassen_liste(u.klassen.begin(), u.klassen.end());
    // The grade levels are widened to 64-bit integers, the number type handed to the template
    // values.
    Liste stufen_liste;
    for (auto s : u.jahrgangsstufen)
        stufen_liste.push_back(static_cast<std::int64_t>(s));
    Abbildung kontext{
        {"eingestuft", std::move(eingestuft_liste)},
        {"unvollstaendig", std::move(unvollstaendig_liste)},
        {"sonderfall_zu_pruefen", std::move(sonderfall_liste)},
        {"urkundentypen", urkundentypen_liste()},
        {"wertungssystem", std::string(kern::als_text(wertungssystem))},
        {"alle_klassen", std::move(klassen_liste)},
        {"jahrgangsstufen", std::move(stufen_liste)},
        {"filter_klasse", klasse},
        {"filter_urkundentyp", urkundentyp},
    };
    return Wert(std::move(kontext));
}

// Settles the filter first, then fetches the evaluation, then renders. A redirect to the
// remembered filter therefore costs no evaluation.
std::expected<Antwort, std::string> uebersicht(Zustand &zustand, Anfrage &anfrage) {
    const auto paare = anfrage.abfrage();
    // A returned text ends this request with a redirect that carries it as the query, so the
    // filter stands in the address and the next request reads it like one chosen by hand. The path
    // is built without arguments because the "?" is appended by hand.
    if (auto gemerkt = merke_filter(zustand, "urkunden", paare)) {
        auto pfad = url_bauen("urkunden.urkunden_uebersicht", std::span<const UrlArgument>{});
        if (!pfad)
            return std::unexpected(url_for_fehlertext(pfad.error()));
        return umleiten(*pfad + "?" + *gemerkt);
    }
    const std::string klasse(erstes_feld(paare, "klasse").value_or(""));
    // Stays empty unless the query names a known type, so the page never shows a filter that is
    // not applied.
    std::string urkundentyp;
    daten::Urkundenfilter filter{klasse, std::nullopt};
    // Only the first "urkundentyp" counts, even when it is unknown: with "urkundentyp=xyz"
    // followed by a valid second value the loop stops at xyz and the page is shown without a type
    // filter. Unlike the PDF route, an unknown key is no error here.
    for (const auto &[n, w] : paare)
        if (n == "urkundentyp") {
            filter.urkundentyp = kern::urkundentyp_aus_schluessel(w);
            if (filter.urkundentyp)
                urkundentyp = w;
            break;
        }

    auto ausgewertet = auswerten(zustand);
    if (!ausgewertet)
        return std::unexpected(std::move(ausgewertet.error()));
    // Kept for the evaluation, its data version and the filter: the overview is built from nothing else.
    Seitenherkunft herkunft;
    herkunft.grundlage = ausgewertet->auswertung;
    herkunft.datenstand = ausgewertet->zugang.datenstand;
    // The length in front keeps class and type apart. Class "5a" with type "x" gives "2:5ax",
    // while class "5ax" without a type gives "3:5ax"; joined without the length both would be
    // "5ax" and one filter could be served the page of the other.
    herkunft.auswahl = std::to_string(klasse.size()) + ":" + klasse + urkundentyp;
    // The builder uses the local variables by reference and so has to run before this function
    // returns. If it ever reads a further input, that input must also go into the origin above, or
    // a kept page would be shown for the wrong values.
    return rendere_antwort_gemerkt(zustand, anfrage, ausgewertet->zugang, "urkunden.html", herkunft,
                                   [&]() -> std::expected<Seitenkontext, std::string> {
                                       const auto &a = *ausgewertet->auswertung;
                                       return urkundenuebersicht_kontext(daten::urkundenuebersicht_bilden(a, filter),
                                                                         a.einstellungen.wertungssystem, klasse,
                                                                         urkundentyp);
                                   });
}

// The three wrappers turn a result or error text into a response, which gives them the plain
// function signature that nur_mit_sitzung accepts.
Antwort urkunden_uebersicht(Zustand &zustand, Anfrage &anfrage) {
    return seite_oder_fehler(uebersicht(zustand, anfrage));
}
Antwort urkunden_pdf_typ(Zustand &zustand, Anfrage &anfrage) {
    return seite_oder_fehler(pdf_typ(zustand, anfrage));
}
Antwort urkunden_pdf_einzeln(Zustand &zustand, Anfrage &anfrage) {
    return seite_oder_fehler(pdf_einzeln(zustand, anfrage));
}

} // namespace

std::vector<Routenzeile> urkunden_routen() {
    // The wrapper guarantees the session that urkunden_antwort dereferences for its message. The
    // overview's endpoint name is also used by the redirects above, and "typ" and "schueler_id" in
    // the paths must match the names the handlers ask for.
    return {
        {"GET", "/urkunden", "urkunden.urkunden_uebersicht", nur_mit_sitzung(urkunden_uebersicht)},
        {"GET", "/urkunden/pdf/typ/<typ>", "urkunden.urkunden_pdf_typ", nur_mit_sitzung(urkunden_pdf_typ)},
        {"GET", "/urkunden/pdf/schueler/<int:schueler_id>", "urkunden.urkunden_pdf_einzeln",
         nur_mit_sitzung(urkunden_pdf_einzeln)},
    };
}

} // namespace zuq::server::seiten
