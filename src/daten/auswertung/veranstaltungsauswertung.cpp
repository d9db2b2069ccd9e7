// The kept evaluations: a short list under one mutex, most recently used first, a part of the process state. The mutex is held only to look up
// and to store; computing happens outside it, so two requests that miss at once may both compute (the same
// result) rather than one waiting with its connection open.
#include "daten/auswertung/veranstaltungsauswertung.hpp"

#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/datenstand.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zuq::daten {

namespace {

// Everything a kept evaluation depends on (invariant 1).
struct Grundlage {
    std::string datei; // dateiwaechter_schluessel
    dev_t geraet = 0;
    ino_t inode = 0;
    std::uint64_t stand = 0;
    Veranstaltungseinstellungen einstellungen;
    bool operator==(const Grundlage &) const = default;
};

struct Gemerkt {
    Grundlage grundlage;
    std::shared_ptr<const Veranstaltungsauswertung> auswertung;
};

struct Gedaechtnis {
    std::mutex mutex;
    std::vector<Gemerkt> eintraege; // most recently used first
};

std::shared_ptr<const Veranstaltungsauswertung> nachschlagen(Gedaechtnis &g, const Grundlage &grundlage) {
    std::lock_guard sperre(g.mutex);
    auto it = std::find_if(g.eintraege.begin(), g.eintraege.end(),
                           [&](const Gemerkt &e) { return e.grundlage == grundlage; });
    if (it == g.eintraege.end())
        return nullptr;
    std::rotate(g.eintraege.begin(), it, std::next(it));
    return g.eintraege.front().auswertung;
}

void merken(Gedaechtnis &g, Grundlage grundlage, std::shared_ptr<const Veranstaltungsauswertung> auswertung) {
    std::vector<Gemerkt> weg; // released outside the mutex
    std::lock_guard sperre(g.mutex);
    // One evaluation per file: an older one of the same file cannot be current any more.
    auto it = std::find_if(g.eintraege.begin(), g.eintraege.end(),
                           [&](const Gemerkt &e) { return e.grundlage.datei == grundlage.datei; });
    if (it != g.eintraege.end()) {
        // A slower request that read an older version must not displace a newer evaluation.
        if (it->grundlage.stand > grundlage.stand)
            return;
        weg.push_back(std::move(*it));
        g.eintraege.erase(it);
    }
    g.eintraege.insert(g.eintraege.begin(), Gemerkt{std::move(grundlage), std::move(auswertung)});
    while (g.eintraege.size() > AUSWERTUNGEN_HOECHSTZAHL) {
        weg.push_back(std::move(g.eintraege.back()));
        g.eintraege.pop_back();
    }
}

// The four loads in one read transaction, so that they come from one state of the database.
Ergebnis<Auswertungstabellen> tabellen_lesen(Verbindung &verbindung) {
    if (verbindung.in_transaktion())
        return auswertungstabellen_lesen(verbindung);
    if (auto r = verbindung.stapel("BEGIN"); !r)
        return std::unexpected(r.error());
    auto tabellen = auswertungstabellen_lesen(verbindung);
    // Ending a transaction that only read cannot lose anything; a failure leaves it to the connection's end.
    (void)verbindung.stapel("COMMIT");
    return tabellen;
}

} // namespace

Ergebnis<std::shared_ptr<const Veranstaltungsauswertung>> veranstaltung_auswerten(const Datenkontext &kontext,
                                                                                  Verbindung &verbindung) {
    auto einstellungen = veranstaltungseinstellungen_lesen(kontext);
    if (!einstellungen)
        return std::unexpected(std::move(einstellungen.error()));
    return veranstaltung_auswerten(kontext, verbindung, std::move(*einstellungen));
}

namespace {

// `stand`: the data version read before anything was read through `verbindung`; none: read now.
Ergebnis<std::shared_ptr<const Veranstaltungsauswertung>> auswerten_unter(const Datenkontext &kontext,
                                                                          Verbindung &verbindung,
                                                                          Veranstaltungseinstellungen einstellungen,
                                                                          std::optional<std::uint64_t> stand) {
    auto &gedaechtnis = kontext.prozess->teil<Gedaechtnis>();
    Grundlage grundlage;
    grundlage.einstellungen = std::move(einstellungen);
    grundlage.datei = dateiwaechter_schluessel(verbindung.prozess(), verbindung.pfad());
    // Before the tables (invariant 2).
    grundlage.stand = stand ? *stand : datenstand(verbindung.prozess(), grundlage.datei);
    struct stat st {};
    const bool merkbar = ::stat(verbindung.pfad().c_str(), &st) == 0;
    grundlage.geraet = st.st_dev;
    grundlage.inode = st.st_ino;
    if (merkbar)
        if (auto gemerkt = nachschlagen(gedaechtnis, grundlage))
            return gemerkt;

    auto tabellen = tabellen_lesen(verbindung);
    if (!tabellen)
        return std::unexpected(std::move(tabellen.error()));
    auto neu = std::make_shared<Veranstaltungsauswertung>();
    neu->einstellungen = grundlage.einstellungen;
    neu->tabellen = std::move(*tabellen);
    neu->schueler = neu->tabellen.schueler;
    sortiere_schueler(neu->schueler);
    neu->auswertung = teilnehmer_auswerten(neu->tabellen, neu->einstellungen, neu->schueler);
    std::shared_ptr<const Veranstaltungsauswertung> fertig = std::move(neu);
    if (merkbar)
        merken(gedaechtnis, std::move(grundlage), fertig);
    return fertig;
}

} // namespace

Ergebnis<std::shared_ptr<const Veranstaltungsauswertung>>
veranstaltung_auswerten(const Datenkontext &kontext, Verbindung &verbindung,
                        Veranstaltungseinstellungen einstellungen) {
    return auswerten_unter(kontext, verbindung, std::move(einstellungen), std::nullopt);
}

Ergebnis<std::shared_ptr<const Veranstaltungsauswertung>> veranstaltung_auswerten(const Datenkontext &kontext,
                                                                                  Veranstaltungszugang &zugang) {
    return auswerten_unter(kontext, zugang.verbindung, zugang.einstellungen, zugang.datenstand);
}

} // namespace zuq::daten
