/*
 * Turns a print order into the entries, the shared page data and the file name that the PDF is
 * drawn from. urkunden_drucken hands the order to einer_art or eines_schuelers; both open the
 * event, take its evaluation, choose the pupils, fetch their performance texts and prepare the
 * page data last. A failed access, evaluation or read ends the print as an error, while an empty
 * selection or an unknown pupil is an ordinary outcome. The preview uses the same layout, year and
 * date functions, so it agrees with the print.
 */
#include "daten/auswertung/urkundendruck.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "daten/auswertung/urkundendateien.hpp"
#include "daten/auswertung/veranstaltungsauswertung.hpp"
#include "daten/betrieb/konsole.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "daten/speicher/texte_lesen.hpp"
#include "daten/teilnehmer/schueler.hpp"
#include "daten/veranstaltung/roter_faden.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <unordered_map>
#include <utility>

namespace zuq::daten {

namespace {

// A part of the process state, so that a test's observer sees only its own server's prints.
struct Druckbeobachtung {
    // Null means no observer. Atomic, so that it can be set while another thread loads it.
    std::atomic<Druckdatenbeobachter> beobachter{nullptr};
};

// A kind missing from the table gets the key "teilnahme". The key ends up in the entries, the
// guide and the file name of a kind's print, so all of them agree.
std::string_view typ_schluessel(kern::Urkundentyp typ) {
    for (const auto &eintrag : kern::URKUNDENTYPEN)
        if (eintrag.typ == typ)
            return eintrag.schluessel;
    return "teilnahme";
}

// Works byte by byte, which suits UTF-8: the byte of a blank never occurs inside a longer
// character. Other white space stays.
std::string leerzeichen_ersetzen(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

// The certificate of one pupil with his performance texts moved in; without any, the entry keeps none.
kern::UrkundenEintrag eintrag_bilden(std::string_view typ, const Schueler &s, std::int64_t punkte,
                                     std::unordered_map<std::int64_t, UrkundenLeistungen> &leistungen) {
    // Filled by position, so it depends on the member order of the entry; the two empty lists are
    // the performance texts set below.
    kern::UrkundenEintrag eintrag{std::string(typ), s.vorname, s.nachname, s.klasse, {}, {}, punkte};
    if (auto it = leistungen.find(s.id); it != leistungen.end()) {
        // Moving empties the texts in the map, so a pupil's entry can be built only once from the
        // same map.
        eintrag.gewertete_leistungen = std::move(it->second.gewertete_leistungen);
        eintrag.alle_leistungen = std::move(it->second.alle_leistungen);
    }
    return eintrag;
}

// The organiser the teacher entered in the event's settings, the built-in one while that is empty.
UrkundenDruckdaten druckdaten_der_urkunden(const Datenkontext &kontext, const Veranstaltungsangaben &veranstaltung,
                                           const std::function<bool()> &abgebrochen) {
    // A setting of nothing but white space counts as empty. The trimmed text stays in a local
    // because druckdaten_vorbereiten receives only a view of it, which it copies before it
    // returns.
    const auto veranstalter = zuq::text::ohne_leerraum(veranstaltung.einstellungen.veranstalter);
    return druckdaten_vorbereiten(kontext, veranstaltung,
                                  veranstalter.empty() ? std::nullopt : std::optional<std::string_view>(veranstalter),
                                  abgebrochen);
}

Ergebnis<Urkundenausgang> einer_art(const Datenkontext &kontext, const UrkundenEinerArt &auftrag,
                                    const std::function<bool()> &abgebrochen) {
    auto zugang = veranstaltung_zugreifen(kontext);
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    auto auswertung = veranstaltung_auswerten(kontext, *zugang);
    if (!auswertung)
        return std::unexpected(std::move(auswertung.error()));
    const auto &schueler = (*auswertung)->schueler;
    const auto typ = typ_schluessel(auftrag.typ);

    // The pupils arrive in pupil order; a row's place in that list is its pupil order.
    std::unordered_map<std::int64_t, std::size_t> platz;
    platz.reserve(schueler.size());
    for (std::size_t i = 0; i < schueler.size(); ++i)
        platz.try_emplace(schueler[i].id, i);
    // Place in pupil order and ranking. The pointers lead into the evaluation, so auswertung has
    // to live until the entries are built.
    std::vector<std::pair<std::size_t, const Einstufung *>> auswahl;
    for (const auto &e : (*auswertung)->auswertung.eingestuft) {
        auto p = platz.find(e.schueler_id);
        // The test for a found place comes first, since the class filter uses the place as an
        // index. A ranking whose pupil is not in the list is dropped.
        if (p != platz.end() && e.urkundentyp == auftrag.typ &&
            klassenfilter_passt(auftrag.klasse, schueler[p->second]))
            auswahl.emplace_back(p->second, &e);
    }
    // Compares the places only: rankings found at places 4, 0, 2 are printed as 0, 2, 4.
    std::stable_sort(auswahl.begin(), auswahl.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Leaves before the guide is touched, so a print without certificates is not recorded as done.
    if (auswahl.empty())
        return KeineUrkunde{};
    // Written before the PDF on purpose: the guide shows that printing was started even if it then fails. A guide
    // file that cannot be written (a full disk) must not hold back the certificates: that goes to the log only.
    if (auftrag.klasse.empty())
        if (auto gemerkt = markiere_urkunden_gedruckt(kontext, *zugang, typ); !gemerkt) {
            auto zeile =
                fmt::format("Roter Faden: Urkundendruck {} nicht vermerkt: {}", typ, gemerkt.error().anzeige());
            protokolliere(lege_protokoll_an(kontext.datenordner), "WARNING", "zuq_tool.urkunden", zeile);
            konsolenzeile(std::move(zeile));
        }

    // The order of the ids does not matter to the entries: the texts come back in a map and are
    // looked up by pupil id.
    std::vector<std::int64_t> ids;
    ids.reserve(auswahl.size());
    for (const auto &[p, e] : auswahl)
        ids.push_back(e->schueler_id);
    auto leistungen = urkunden_daten_lesen(zugang->verbindung, (*auswertung)->einstellungen.wertungssystem, ids);
    if (!leistungen)
        return std::unexpected(std::move(leistungen.error()));
    Urkundendruck druck;
    druck.eintraege.reserve(auswahl.size());
    for (const auto &[p, e] : auswahl)
        druck.eintraege.push_back(eintrag_bilden(typ, schueler[p], e->gesamtpunkte, *leistungen));
    // Done after every step that can still end the print, so that no picture is decoded for a
    // print that yields nothing.
    druck.druck = druckdaten_der_urkunden(kontext, *zugang, abgebrochen);
    // The filter text goes into the name as given: kind "teilnahme" with the filter "jahrgang_7"
    // gives "urkunden_teilnahme_jahrgang_7.pdf", with the class "7 a"
    // "urkunden_teilnahme_7_a.pdf", and without a filter "urkunden_teilnahme.pdf".
    const std::string suffix = auftrag.klasse.empty() ? std::string() : "_" + leerzeichen_ersetzen(auftrag.klasse);
    druck.dateiname = fmt::format("urkunden_{}{}.pdf", typ, suffix);
    return druck;
}

// Differs from einer_art in that the kind comes from the evaluation, not from the order, and that
// the guide records nothing: one certificate does not mean that the kind was printed.
Ergebnis<Urkundenausgang> eines_schuelers(const Datenkontext &kontext, const UrkundeEinesSchuelers &auftrag,
                                          const std::function<bool()> &abgebrochen) {
    auto zugang = veranstaltung_zugreifen(kontext);
    if (!zugang)
        return std::unexpected(std::move(zugang.error()));
    // Looked up before the evaluation, so an unknown id costs none and is told apart from a pupil
    // without a certificate.
    auto gefunden = finde_schueler(zugang->verbindung, auftrag.schueler_id);
    if (!gefunden)
        return std::unexpected(std::move(gefunden.error()));
    if (!*gefunden)
        return SchuelerFehlt{};
    // Refers into gefunden, which must therefore stay unmoved until the entry is built.
    const Schueler &s = **gefunden;
    auto auswertung = veranstaltung_auswerten(kontext, *zugang);
    if (!auswertung)
        return std::unexpected(std::move(auswertung.error()));
    // The whole event's evaluation holds this pupil's as it would be computed alone: under wettbewerb a single
    // pupil is ranked within his whole comparison group as well.
    const auto &eingestuft = (*auswertung)->auswertung.eingestuft;
    const auto einstufung =
        std::find_if(eingestuft.begin(), eingestuft.end(), [&](const Einstufung &e) { return e.schueler_id == s.id; });
    if (einstufung == eingestuft.end())
        return KeineUrkunde{};
    const std::int64_t ids[] = {s.id};
    auto leistungen = urkunden_daten_lesen(zugang->verbindung, (*auswertung)->einstellungen.wertungssystem, ids);
    if (!leistungen)
        return std::unexpected(std::move(leistungen.error()));
    Urkundendruck druck;
    druck.eintraege.push_back(
        eintrag_bilden(typ_schluessel(einstufung->urkundentyp), s, einstufung->gesamtpunkte, *leistungen));
    druck.druck = druckdaten_der_urkunden(kontext, *zugang, abgebrochen);
    // Blanks are replaced in the finished name, so those inside a name go too: surname "A B" and
    // first name "C" give "urkunde_A_B_C.pdf".
    druck.dateiname = leerzeichen_ersetzen(fmt::format("urkunde_{}_{}.pdf", s.nachname, s.vorname));
    return druck;
}

} // namespace

// Passing null removes the observer again.
void druckdatenbeobachter_setzen_fuer_tests(const Datenkontext &kontext, Druckdatenbeobachter beobachter) {
    kontext.prozess->teil<Druckbeobachtung>().beobachter.store(beobachter);
}

UrkundenDruckdaten druckdaten_vorbereiten(const Datenkontext &kontext, const Veranstaltungsangaben &veranstaltung,
                                          std::optional<std::string_view> veranstalter,
                                          const std::function<bool()> &abgebrochen) {
    // Relaxed order is enough because only the pointer itself is read; no other data is handed
    // over through it.
    if (auto beobachter = kontext.prozess->teil<Druckbeobachtung>().beobachter.load(std::memory_order_relaxed))
        beobachter();
    // Layout and images of the event whose pupils are printed, never of whichever event is active by now.
    const auto &pfade = veranstaltung.pfade;
    const auto &einstellungen = veranstaltung.einstellungen;
    UrkundenDruckdaten druck;
    // Has to come before the pictures: the layout decides whether each is needed and how wide.
    druck.layout = urkunden_layout_lesen(pfade.urkunden_layout_json);
    // A picture that no kind prints is not even looked at; the one printed widest sets the kept size.
    if (auto breite = kern::groesste_bildbreite_mm(druck.layout, "schulstempel"))
        druck.schulstempel = druckbild_holen(kontext, pfade, Bildfeld::schulstempel, *breite, abgebrochen);
    if (auto breite = kern::groesste_bildbreite_mm(druck.layout, "unterschrift"))
        druck.unterschrift = druckbild_holen(kontext, pfade, Bildfeld::unterschrift, *breite, abgebrochen);
    // Only an absent organiser is replaced; a given but empty text would be printed empty. That is
    // why druckdaten_der_urkunden turns an empty setting into nullopt.
    druck.veranstalter = std::string(veranstalter.value_or(STANDARD_VERANSTALTER));
    druck.datum = veranstaltungsdatum_text(kontext, einstellungen);
    druck.jahr = jahr_kurz_ermitteln(einstellungen);
    return druck;
}

std::string jahr_kurz_ermitteln(const Veranstaltungseinstellungen &einstellungen) {
    auto text = fmt::format("{}", einstellungen.wettkampfjahr);
    // The length test keeps size() - 2 from wrapping below zero for a one-digit year. A leading
    // zero survives because text is cut, not a number: 2007 gives "07".
    return text.size() <= 2 ? text : text.substr(text.size() - 2);
}

std::string veranstaltungsdatum_text(const Datenkontext &kontext, const Veranstaltungseinstellungen &einstellungen) {
    auto datum = lies_datum(einstellungen.datum);
    // Flooring to days drops the time of day, as a calendar date can be formed from whole days
    // only.
    if (!datum)
        datum = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(kontext.jetzt()));
    // The casts turn the calendar types into plain numbers, which the zero padding needs: 5 March
    // 2025 gives "05.03.2025".
    return fmt::format("{:02}.{:02}.{:04}", static_cast<unsigned>(datum->day()), static_cast<unsigned>(datum->month()),
                       static_cast<int>(datum->year()));
}

// Goes past druckdaten_vorbereiten, so it loads no picture and calls no observer.
Urkundenvorschau urkundenvorschau_lesen(const Datenkontext &kontext, const Veranstaltungsangaben &veranstaltung) {
    return {urkunden_layout_lesen(veranstaltung.pfade.urkunden_layout_json),
            jahr_kurz_ermitteln(veranstaltung.einstellungen),
            veranstaltungsdatum_text(kontext, veranstaltung.einstellungen)};
}

Ergebnis<Urkundenausgang> urkunden_drucken(const Datenkontext &kontext, const Urkundenauftrag &auftrag,
                                           const std::function<bool()> &abgebrochen) {
    if (const auto *art = std::get_if<UrkundenEinerArt>(&auftrag))
        return einer_art(kontext, *art, abgebrochen);
    // With two alternatives, the order must hold this one once get_if found nothing; a third would
    // make std::get throw here.
    return eines_schuelers(kontext, std::get<UrkundeEinesSchuelers>(auftrag), abgebrochen);
}

} // namespace zuq::daten
