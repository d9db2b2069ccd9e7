/*
 * Answers repeated page requests of the main computer from remembered answers, and tells which
 * requests can be answered without blocking. gemerkte_seite_vorab looks for a remembered answer
 * and leaves it in the request; sofortseiten_pflegen hands it out or runs the inner service, then
 * remembers the result or reports a change. Both use the same key and the same kind of state
 * snapshot, so the two must stay in step.
 */
#include "server/rahmen/sofort.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenstand.hpp"
#include "server/rahmen/sicherheit.hpp"
#include "server/rahmen/sitzung.hpp"

#include <vector>

namespace zuq::server {

bool sofort_beantwortbar(const Router &router, const Zustand &zustand, const Anfrage &anfrage) {
    if (anfrage.methode != "GET" && anfrage.methode != "HEAD")
        return false;
    if (auto host = anfrage.kopf("host"); host && !host_erlaubt(kopf_als_text(*host)))
        return false;
    const bool statisch = anfrage.pfad.starts_with("/static/");
    // With a database problem only static files go on to the checks below; the main computer's
    // other requests get false.
    if (zustand.datenbank_problem && !statisch)
        return !anfrage.ist_hauptrechner; // the short notice for another device is a fixed page
    if (!anfrage.ist_hauptrechner) {
        if (!zustand.netzwerkzugriff_erlaubt.load())
            return true; // the fixed refusal page, whatever the route
        // With network access on, another device reaches the router's verdict only for static
        // files and the PIN page.
        if (!statisch && anfrage.pfad != "/netzwerk-pin")
            return false;
    }
    return router.blockiert_nie(anfrage);
}

namespace {

// Only looks: the messages stay in the record for the page that will show them. The cookies are
// parsed before the lock is taken.
bool flash_wartet(SitzungsSpeicher &speicher, const Anfrage &anfrage) {
    std::vector<std::string_view> cookie_felder;
    for (const auto &[name, wert] : anfrage.kopfzeilen)
        if (kopfname_gleich(name, "cookie"))
            cookie_felder.push_back(wert);
    if (cookie_felder.empty())
        return false;
    auto id = sitzungs_cookie_finden(cookie_felder);
    if (!id)
        return false;
    std::lock_guard sperre(speicher.sperre);
    auto it = speicher.eintraege.find(*id);
    return it != speicher.eintraege.end() && !it->second.flash_nachrichten.empty();
}

} // namespace

// Port 8765 and target "/liste" give "8765 /liste"; GET and HEAD share the key.
std::optional<std::string> sofortschluessel(const Anfrage &anfrage) {
    if (!anfrage.ist_hauptrechner || (anfrage.methode != "GET" && anfrage.methode != "HEAD"))
        return std::nullopt;
    std::string schluessel;
    schluessel.reserve(anfrage.ziel.size() + anfrage.port.size() + 1);
    schluessel.append(anfrage.port).append(1, ' ').append(anfrage.ziel);
    return schluessel;
}

Sofortstand sofortstand(const Zustand &zustand) {
    Sofortstand stand;
    stand.rahmen = zustand.sofortseiten.rahmenstand();
    if (zustand.kontext.prozess)
        stand.daten = daten::datenstand_zuletzt(*zustand.kontext.prozess);
    stand.dateien = daten::dateien_geschrieben();
    return stand;
}

bool gemerkte_seite_vorab(const Zustand &zustand, Anfrage &anfrage) {
    auto schluessel = sofortschluessel(anfrage);
    if (!schluessel || zustand.datenbank_problem)
        return false;
    if (auto host = anfrage.kopf("host"); host && !host_erlaubt(kopf_als_text(*host)))
        return false;
    // A waiting start or flash message has to appear in a freshly rendered page, so a remembered
    // one is not used.
    if (startmeldung_kopie(zustand) || (zustand.sitzungen && flash_wartet(*zustand.sitzungen, anfrage)))
        return false;
    auto antwort = zustand.sofortseiten.finden(*schluessel, sofortstand(zustand), zustand.monotone_uhr());
    if (!antwort)
        return false;
    anfrage.sofort_antwort = std::move(antwort);
    return true;
}

Antwort sofortseiten_pflegen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    if (anfrage.sofort_antwort) {
        // A message that came in meanwhile (another request of the same session) waits for the next page.
        Antwort antwort = std::move(*anfrage.sofort_antwort);
        // Moving out of an optional leaves it filled, so it is emptied explicitly.
        anfrage.sofort_antwort.reset();
        return antwort;
    }
    // Before the route reads anything (invariant 1 of sofortseiten.hpp).
    const auto stand = sofortstand(zustand);
    const auto beginn = zustand.monotone_uhr();
    Antwort antwort = innen(zustand, anfrage);
    // Null when the body is of another kind. The comparison below is between pointers, not texts:
    // only the very bytes noted in the request count, and an equal copy does not.
    const auto *bytes = std::get_if<std::shared_ptr<const std::string>>(&antwort.koerper);
    const bool wie_gemerkt = anfrage.gemerkt_geliefert && bytes && *bytes == anfrage.gemerkt_geliefert &&
                             antwort.status == 200 && !antwort.fehlerbericht;
    if (wie_gemerkt) {
        // `stand` dates from before the route ran: if the data changes while it runs, the page is
        // remembered under the older state.
        if (auto schluessel = sofortschluessel(anfrage))
            zustand.sofortseiten.merken(std::move(*schluessel), antwort, stand, beginn);
    } else if (!anfrage.auf_io_thread) {
        // Any other answer made off the I/O thread counts as a possible change, even a failed one.
        zustand.sofortseiten.geaendert();
    }
    return antwort;
}

} // namespace zuq::server
