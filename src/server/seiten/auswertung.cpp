// The evaluation pages. Every request takes the event's evaluation (daten/auswertung/veranstaltungsauswertung.hpp),
// computed afresh only after a change, and the three pages are kept as their rendered bytes for that evaluation
// (rendere_antwort_gemerkt): while nothing changes, a request costs what sending the page costs. The pages only
// read, apart from the printed mark of the report and the best list's remembered filter.
#include "server/seiten/auswertung.hpp"

#include "daten/auswertung/bestenlisten.hpp"
#include "daten/auswertung/dashboardzahlen.hpp"
#include "daten/auswertung/veranstaltungsauswertung.hpp"
#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/veranstaltung/roter_faden.hpp"
#include "kern/modell.hpp"
#include "server/darstellung/seite_rendern.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/endpunkte.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/seiten/gemerkte_filter.hpp"
#include "server/seiten/sitzungspflicht.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zuq::server::seiten {

// Under the settings of the access, which the page then shows beside the figures.
std::expected<Ausgewertet, std::string> auswerten(const Zustand &zustand, daten::Veranstaltungszugang zugang) {
    // The access is still needed here, so it goes in as an lvalue and is moved into the result
    // only after the evaluation exists. Swapping the two steps would evaluate a moved-from access.
    // On failure the access ends with the parameter and the caller gets only the text.
    auto auswertung = daten::veranstaltung_auswerten(zustand.kontext, zugang);
    if (!auswertung)
        return std::unexpected(datenfehler_text(auswertung.error()));
    return Ausgewertet{std::move(zugang), std::move(*auswertung)};
}

// Opens exactly one access and passes it on, so the settings a page shows and the evaluation it
// shows come from the same access. A failed opening ends here, before any evaluation is requested.
std::expected<Ausgewertet, std::string> auswerten(const Zustand &zustand) {
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext);
    if (!zugang)
        return std::unexpected(datenfehler_text(zugang.error()));
    return auswerten(zustand, std::move(*zugang));
}

namespace {

using vorlagen::Abbildung;
using vorlagen::Liste;
using vorlagen::Wert;

// ---------------------------------------------------------------------------------------------------------
// Dashboard

Wert dashboard_kontext(const daten::Veranstaltungsauswertung *a) {
    // `a` is dereferenced unchecked, so callers must pass the pointer of a successful auswerten.
    const auto z = daten::dashboardzahlen_zaehlen(*a);
    const auto &u = z.urkunden;
    Liste klassenwerte;
    klassenwerte.reserve(z.klassen.size());
    // Class percentages are taken of the pupils in that class, not of the event. Each is rounded
    // on its own, so a row need not add up to 100: three pupils with one each in ehren, sieger and
    // teilnahme give 33 + 33 + 33 = 99.
    for (const auto &k : z.klassen) {
        const auto &ku = k.urkunden;
        klassenwerte.push_back(Abbildung{
            {"klasse", k.klasse},
            {"schueler_anzahl", k.schueler},
            {"ehren", ku.ehren},
            {"sieger", ku.sieger},
            {"teilnahme", ku.teilnahme},
            {"unvollstaendig", ku.unvollstaendig},
            {"eingestuft", ku.eingestuft()},
            {"eingestuft_prozent", prozent(ku.eingestuft(), k.schueler)},
            {"ehren_prozent", prozent(ku.ehren, k.schueler)},
            {"sieger_prozent", prozent(ku.sieger, k.schueler)},
            {"teilnahme_prozent", prozent(ku.teilnahme, k.schueler)},
            {"unvollstaendig_prozent", prozent(ku.unvollstaendig, k.schueler)},
        });
    }
    // The event figures use three different totals: riegen_* percentages are of all riegen,
    // teilnahmen_prozent is of all teilnahmen, and the urkunden_* percentages are of all pupils. A
    // new figure must pick the matching one. An event without data yields 0 everywhere, because
    // prozent catches a total of 0.
    Abbildung werte{
        {"schueler_gesamt", z.schueler},
        {"riegen_gesamt", z.riegen},
        {"riegen_fertig", z.riegen_fertig},
        {"riegen_teilweise", z.riegen_teilweise},
        {"riegen_offen", z.riegen_offen},
        {"riegen_fertig_prozent", prozent(z.riegen_fertig, z.riegen)},
        {"riegen_teilweise_prozent", prozent(z.riegen_teilweise, z.riegen)},
        {"riegen_offen_prozent", prozent(z.riegen_offen, z.riegen)},
        {"teilnahmen_gesamt", z.teilnahmen},
        {"teilnahmen_erfasst", z.teilnahmen_erfasst},
        {"teilnahmen_prozent", prozent(z.teilnahmen_erfasst, z.teilnahmen)},
        {"urkunden_ehren", u.ehren},
        {"urkunden_sieger", u.sieger},
        {"urkunden_teilnahme", u.teilnahme},
        {"urkunden_unvollstaendig", u.unvollstaendig},
        {"urkunden_eingestuft_gesamt", u.eingestuft()},
        {"urkunden_eingestuft_prozent", prozent(u.eingestuft(), z.schueler)},
        {"urkunden_ehren_prozent", prozent(u.ehren, z.schueler)},
        {"urkunden_sieger_prozent", prozent(u.sieger, z.schueler)},
        {"urkunden_teilnahme_prozent", prozent(u.teilnahme, z.schueler)},
        {"urkunden_unvollstaendig_prozent", prozent(u.unvollstaendig, z.schueler)},
        {"klassen", Wert(std::move(klassenwerte))},
    };
    return Abbildung{{"daten", Wert(std::move(werte))}, {"version", std::string(daten::programmversion())}};
}

// The kept page is the one of this very evaluation: a change of the data or the settings makes a new one.
std::expected<Antwort, std::string> dashboard(Zustand &zustand, Anfrage &anfrage) {
    auto ausgewertet = auswerten(zustand);
    if (!ausgewertet)
        return std::unexpected(std::move(ausgewertet.error()));
    const auto &a = ausgewertet->auswertung;
    // The context function reads nothing but the evaluation, so the evaluation pointer alone
    // identifies the page. If the dashboard ever shows a setting or a choice from the query, that
    // value has to go into the second part of the key. The lambda captures locals by reference and
    // is valid only during this call.
    return rendere_antwort_gemerkt(zustand, anfrage, ausgewertet->zugang, "dashboard.html", {a, {}},
                                   [&]() -> std::expected<Wert, std::string> { return dashboard_kontext(a.get()); });
}

// Gives the page function the shape of a Handler: seite_oder_fehler takes either the finished
// answer or the failure text and makes one Antwort of it.
Antwort dashboard_uebersicht(Zustand &zustand, Anfrage &anfrage) {
    return seite_oder_fehler(dashboard(zustand, anfrage));
}

// ---------------------------------------------------------------------------------------------------------
// Result report

// Each part with its length in front, so that no two different sets of parts give the same text.
std::string auswahltext(std::initializer_list<std::string_view> teile) {
    // {"ab", "c"} becomes "2:ab1:c" and {"a", "bc"} becomes "1:a2:bc", while plain joining would
    // give "abc" for both and mix up two kept pages. An empty part still leaves its mark as "0:".
    // Lengths count bytes, not characters.
    std::string text;
    for (auto teil : teile)
        text.append(std::to_string(teil.size())).append(":").append(teil);
    return text;
}

Wert ergebnisbericht_kontext(const daten::Veranstaltungsauswertung *a,
                             const daten::VeranstaltungsKonfiguration &konfiguration) {
    // The map holds pointers into a->schueler and is used only while the evaluation is alive and
    // unchanged. It spares a search through the pupils for every evaluated entry.
    std::unordered_map<std::int64_t, const daten::Schueler *> nach_id;
    for (const auto &s : a->schueler)
        nach_id.emplace(s.id, &s);
    std::uint64_t weiblich = 0, maennlich = 0;
    daten::Urkundenzahlen urkunden;
    // Certificates and genders are counted in one pass over the evaluated entries, not over all
    // pupils. An entry whose pupil id is not in the map still counts towards the certificates but
    // towards neither gender.
    for (const auto &e : a->auswertung.eingestuft) {
        urkunden.zaehlen(e.urkundentyp);
        // The conditional picks one of the two counters as an lvalue and increments it; every
        // value other than W goes to maennlich. The total below is the sum of the two, so the
        // three participant figures always agree.
        if (auto it = nach_id.find(e.schueler_id); it != nach_id.end())
            ++(it->second->geschlecht == kern::Geschlecht::W ? weiblich : maennlich);
    }
    Abbildung bericht{
        {"teilnehmer_weiblich", weiblich},           {"teilnehmer_maennlich", maennlich},
        {"teilnehmer_gesamt", weiblich + maennlich}, {"urkunden_teilnahme", urkunden.teilnahme},
        {"urkunden_sieger", urkunden.sieger},        {"urkunden_ehren", urkunden.ehren},
        {"urkunden_gesamt", urkunden.eingestuft()},
    };
    return Abbildung{
        {"bericht", Wert(std::move(bericht))},
        {"veranstalter", konfiguration.veranstalter},
        {"veranstaltungsdatum", konfiguration.datum},
        {"wettkampfbezeichnung", konfiguration.veranstaltungstyp},
        {"version", std::string(daten::programmversion())},
    };
}

std::expected<Antwort, std::string> ergebnisbericht(Zustand &zustand, Anfrage &anfrage) {
    auto ausgewertet = auswerten(zustand);
    if (!ausgewertet)
        return std::unexpected(std::move(ausgewertet.error()));
    // Both references point into `ausgewertet`, which therefore has to outlive the render call
    // below.
    const auto &konfiguration = ausgewertet->zugang.konfiguration;
    const auto &a = ausgewertet->auswertung;
    // The report prints three settings beside the figures, so they are part of the key: a changed
    // organiser, date or event type leads to a different kept page. Any further setting added to
    // ergebnisbericht_kontext must be added to this list too, or a kept page could go on showing
    // its old value.
    return rendere_antwort_gemerkt(
        zustand, anfrage, ausgewertet->zugang, "ergebnisbericht.html",
        {a, auswahltext({konfiguration.veranstalter, konfiguration.datum, konfiguration.veranstaltungstyp})},
        [&]() -> std::expected<Wert, std::string> { return ergebnisbericht_kontext(a.get(), konfiguration); });
}

Antwort ergebnisbericht_uebersicht(Zustand &zustand, Anfrage &anfrage) {
    return seite_oder_fehler(ergebnisbericht(zustand, anfrage));
}

// A report printed from a tablet is normal, so every admitted device may set the mark; it writes one time stamp.
Antwort ergebnisbericht_gedruckt_markieren(Zustand &zustand, Anfrage &) {
    // A mark the disk had no room for is logged and leaves the report printed; only a fault is a crash report.
    if (auto r = daten::bericht_gedruckt_vermerken(zustand.kontext); !r && !ist_nutzerfehler(r.error()))
        return fehler_antwort(datenfehler_text(r.error()));
    return leere_antwort(204);
}

// ---------------------------------------------------------------------------------------------------------
// Best list

struct Vorlagenschueler {
    // Converted pupils by id, shared by all tables of one page. The same pupil can stand in the
    // overall list, the certificate list and several discipline lists, and is converted only once.
    std::unordered_map<std::int64_t, Wert> nach_id;
    // `s` must not be null. The returned reference stays valid while further pupils are added,
    // since an unordered_map keeps its elements in place when it rehashes; it ends with this
    // object.
    const Wert &operator()(const daten::Schueler *s) {
        // One lookup serves both cases: a new id gets an empty value that is filled at once, a
        // known id leaves the stored value untouched.
        auto [it, neu] = nach_id.try_emplace(s->id);
        if (neu)
            it->second = schueler_als_vorlagenwert(*s);
        return it->second;
    }
};

// Turns the finished tables of one group into template rows. Order and ranks are taken over as
// they come; nothing is sorted, ranked or cut here, so such changes belong in the code that builds
// the tables.
Wert gruppenwert(std::string gruppe, std::string_view geschlecht, std::size_t anzahl, const daten::Bestenliste &l,
                 Vorlagenschueler &schueler) {
    Liste gesamt;
    gesamt.reserve(l.gesamt.size());
    for (const auto &z : l.gesamt)
        gesamt.push_back(
            Abbildung{{"rang", z.rang}, {"schueler", schueler(z.schueler)}, {"gesamtpunkte", z.gesamtpunkte}});
    Liste urkundenliste;
    urkundenliste.reserve(l.urkundenliste.size());
    for (const auto &z : l.urkundenliste)
        urkundenliste.push_back(Abbildung{{"rang", z.rang},
                                          {"schueler", schueler(z.schueler)},
                                          {"gesamtpunkte", z.gesamtpunkte},
                                          {"urkundentyp", kern::als_text(z.urkundentyp)}});
    Liste je_disziplin;
    je_disziplin.reserve(l.je_disziplin.size());
    // Each discipline carries its own unit and rows. An entry has both the raw `leistung` and its
    // ready text, so the template need not format results itself.
    for (const auto &d : l.je_disziplin) {
        Liste eintraege;
        eintraege.reserve(d.eintraege.size());
        for (const auto &e : d.eintraege)
            eintraege.push_back(Abbildung{{"rang", e.rang},
                                          {"schueler", schueler(e.schueler)},
                                          {"leistung", e.leistung},
                                          {"leistung_text", e.leistung_text}});
        je_disziplin.push_back(Abbildung{
            {"disziplin_name", d.disziplin_name}, {"einheit", d.einheit}, {"eintraege", Wert(std::move(eintraege))}});
    }
    // An empty gender label becomes null, which the template can tell apart from a text. The
    // number of pupils is the caller's `anzahl` and is not derived from the length of any list.
    return Abbildung{
        {"gruppe", std::move(gruppe)},
        {"geschlecht_anzeige", geschlecht.empty() ? Wert(nullptr) : Wert(geschlecht)},
        {"anzahl_schueler", static_cast<std::uint64_t>(anzahl)},
        {"gesamt", Wert(std::move(gesamt))},
        {"urkundenliste", Wert(std::move(urkundenliste))},
        {"je_disziplin", Wert(std::move(je_disziplin))},
    };
}

// Builds the heading from the key's type first and the grouping second: the number 2012 gives
// "Jahrgang 2012" when grouping by birth year, the number 7 gives "Klassenstufe 7" otherwise, and
// a text key is used unchanged. A new grouping with number keys needs its own word here, or it
// would be headed "Klassenstufe".
std::string gruppenname(const daten::Bestenlistenschluessel &schluessel, daten::Bestenlistengruppierung gruppierung) {
    if (const auto *zahl = std::get_if<std::int64_t>(&schluessel))
        return (gruppierung == daten::Bestenlistengruppierung::geburtsjahr ? "Jahrgang " : "Klassenstufe ") +
               std::to_string(*zahl);
    return std::get<std::string>(schluessel);
}

// The page's rows from the tables daten builds. Kept are only the rendered bytes (Zustand::seitenvorrat), whose key
// is the evaluation object and the three choices.
Wert bestenliste_kontext(const daten::Veranstaltungsauswertung &a, const daten::Bestenlistenwahl &wahl) {
    // Declared outside the loop so that all groups share the converted pupils.
    Vorlagenschueler schueler;
    Liste gruppen;
    for (const auto &t : daten::bestenlisten_bilden(a, wahl))
        gruppen.push_back(gruppenwert(gruppenname(t.schluessel, wahl.gruppierung), t.geschlecht_anzeige, t.anzahl,
                                      t.listen, schueler));
    // The labels in `gruppierungen` are a fixed list, so a new grouping has to be added here as
    // well.
    return Abbildung{
        {"gruppen", Wert(std::move(gruppen))},
        {"gruppierung", als_text(wahl.gruppierung)},
        {"gruppierungen",
         Abbildung{{"klasse", "Klasse"}, {"klassenstufe", "Klassenstufe"}, {"geburtsjahr", "Geburtsjahrgang"}}},
        {"nach_geschlecht", wahl.nach_geschlecht},
        {"top10", wahl.top10},
    };
}

// Never fails: a grouping that is not recognised falls back to class, and the two switches are on
// only for exactly "1". A query of nach_geschlecht=1&top10=true therefore separates by gender but
// leaves top10 off, and a missing field compares unequal and counts as off.
daten::Bestenlistenwahl bestenlistenwahl_lesen(const Paare &paare) {
    return {daten::bestenlistengruppierung_aus_text(erstes_feld(paare, "gruppierung").value_or(""))
                .value_or(daten::Bestenlistengruppierung::klasse),
            erstes_feld(paare, "nach_geschlecht") == "1", erstes_feld(paare, "top10") == "1"};
}

std::expected<Antwort, std::string> bestenliste(Zustand &zustand, Anfrage &anfrage) {
    const auto paare = anfrage.abfrage();
    // Comes before the evaluation, so a request that is only redirected costs no computation. The
    // redirect leads back to this same page, so merke_filter must return nothing for the query it
    // produced itself, or the browser would go round in circles.
    if (auto gemerkt = merke_filter(zustand, "bestenliste", paare)) {
        // The endpoint name must match the one in auswertung_routen.
        auto pfad = url_bauen("bestenliste.bestenliste_uebersicht", std::span<const UrlArgument>{});
        if (!pfad)
            return std::unexpected(url_for_fehlertext(pfad.error()));
        // The remembered text is appended as it is, so it has to be a finished query string,
        // already encoded and without a leading question mark.
        return umleiten(*pfad + "?" + *gemerkt);
    }
    auto ausgewertet = auswerten(zustand);
    if (!ausgewertet)
        return std::unexpected(std::move(ausgewertet.error()));
    const daten::Bestenlistenwahl wahl = bestenlistenwahl_lesen(paare);
    const auto &a = ausgewertet->auswertung;
    // The page depends on the query only through the three choices in force, so every spelling of one choice
    // shares its kept page.
    return rendere_antwort_gemerkt(
        zustand, anfrage, ausgewertet->zugang, "bestenliste.html",
        {a, auswahltext({als_text(wahl.gruppierung), wahl.nach_geschlecht ? "1" : "0", wahl.top10 ? "1" : "0"})},
        [&]() -> std::expected<Wert, std::string> { return bestenliste_kontext(*a, wahl); });
}

} // namespace

// Shares bestenliste_kontext with the page, so equal choices give equal rows. It works without a
// request: no remembered filter, no redirect and no kept page, which means the context is built
// again on every call.
std::expected<vorlagen::Wert, std::string> bestenliste_seitenkontext(const daten::Datenkontext &datenkontext,
                                                                     daten::Verbindung verbindung,
                                                                     std::string_view gruppierung, bool nach_geschlecht,
                                                                     bool top10) {
    auto auswertung = daten::veranstaltung_auswerten(datenkontext, verbindung);
    if (!auswertung)
        return std::unexpected(datenfehler_text(auswertung.error()));
    // The first star unwraps the expected, the second the shared pointer. The local `auswertung`
    // keeps the evaluation alive while the context is built from it.
    return bestenliste_kontext(
        **auswertung,
        {daten::bestenlistengruppierung_aus_text(gruppierung).value_or(daten::Bestenlistengruppierung::klasse),
         nach_geschlecht, top10});
}

namespace {

// Stands in a reopened unnamed namespace because the function before it needs external linkage;
// both blocks are the same namespace, so `bestenliste` is visible here.
Antwort bestenliste_uebersicht(Zustand &zustand, Anfrage &anfrage) {
    return seite_oder_fehler(bestenliste(zustand, anfrage));
}

} // namespace

std::int64_t prozent(std::uint64_t teil, std::uint64_t gesamt) {
    // Without this check 0 / 0 would be NaN, and converting that to an integer is undefined
    // behaviour.
    if (gesamt == 0)
        return 0;
    // The default rounding mode sends halves to the even neighbour.
    return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(teil) / static_cast<double>(gesamt) * 100.0));
}

// Gender and disability class are wrapped in an object with a "value" field, so templates read
// them one level deeper than the plain fields. A missing disability class is null instead of such
// an object. Both branches name Wert explicitly because the conditional needs a common type.
Wert schueler_als_vorlagenwert(const daten::Schueler &s) {
    return Abbildung{
        {"nachname", s.nachname},
        {"vorname", s.vorname},
        {"klasse", s.klasse},
        {"geschlecht", Abbildung{{"value", s.geschlecht == kern::Geschlecht::W ? "w" : "m"}}},
        {"divers", s.divers},
        {"behinderungsklasse",
         s.behinderungsklasse ? Wert(Abbildung{{"value", kern::als_text(*s.behinderungsklasse)}}) : Wert(nullptr)},
    };
}

// The three pages are wrapped in nur_mit_sitzung; the printed mark is registered without it,
// following the rule stated at its handler. The endpoint names are also what url_bauen looks up,
// so renaming one means changing its uses too.
std::vector<Routenzeile> auswertung_routen() {
    return {
        {"GET", "/dashboard", "dashboard.dashboard_uebersicht", nur_mit_sitzung(dashboard_uebersicht)},
        {"GET", "/ergebnisbericht", "ergebnisbericht.ergebnisbericht_uebersicht",
         nur_mit_sitzung(ergebnisbericht_uebersicht)},
        {"POST", "/ergebnisbericht/gedruckt-markieren", "ergebnisbericht.ergebnisbericht_gedruckt_markieren",
         ergebnisbericht_gedruckt_markieren},
        {"GET", "/bestenliste", "bestenliste.bestenliste_uebersicht", nur_mit_sitzung(bestenliste_uebersicht)},
    };
}

} // namespace zuq::server::seiten
