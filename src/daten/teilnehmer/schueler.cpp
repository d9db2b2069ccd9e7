#include "daten/teilnehmer/schueler.hpp"

#include "daten/teilnehmer/schueler_riegen.hpp"
#include "kern/behinderung.hpp"
#include "kern/modell.hpp"
#include "kern/schueler_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zuq::daten {

// ---------------------------------------------------------------------------------------------------------
// Reading

Ergebnis<std::int64_t> zaehle_schueler(Verbindung &verbindung) {
    return verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM schueler");
}

Ergebnis<std::int64_t> klassen_zaehlen(Verbindung &verbindung) {
    return verbindung.ganzzahl_abfrage("SELECT COUNT(DISTINCT klasse) FROM schueler");
}

Ergebnis<std::int64_t> disziplinen_zaehlen(Verbindung &verbindung) {
    return verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM disziplin");
}

Ergebnis<bool> schueler_doppelt(Verbindung &verbindung, std::string_view vorname, std::string_view nachname,
                                std::string_view klasse, std::int64_t geburtsjahr,
                                std::optional<std::int64_t> eigene_id) {
    auto anzahl = verbindung.ganzzahl_abfrage(
        "SELECT COUNT(*) FROM schueler WHERE vorname = ?1 AND nachname = ?2 AND klasse = ?3 AND geburtsjahr = ?4 "
        "AND (?5 IS NULL OR id != ?5)",
        {vorname, nachname, klasse, geburtsjahr, eigene_id});
    if (!anzahl)
        return std::unexpected(anzahl.error());
    return *anzahl > 0;
}

Ergebnis<void> loesche_schueler(Verbindung &verbindung, std::int64_t schueler_id) {
    const auto loeschen = [&]() -> Ergebnis<void> {
        if (auto r = verbindung.ausfuehren("DELETE FROM teilnahme WHERE schueler_id = ?1", {schueler_id}); !r)
            return std::unexpected(r.error());
        if (auto r = verbindung.ausfuehren("DELETE FROM schueler WHERE id = ?1", {schueler_id}); !r)
            return std::unexpected(r.error());
        return {};
    };
    if (verbindung.in_transaktion())
        return loeschen();
    return in_schreibtransaktion<void>(verbindung, loeschen);
}

Ergebnis<std::vector<TeilnahmeMitRiege>> teilnahmen_des_schuelers(Verbindung &verbindung, std::int64_t schueler_id) {
    // Squads, disciplines, participations in this order, so the first failure is the same as when the
    // whole tables are read; each query reads only what this pupil's participations refer to.
    auto riegen = riegen_des_schuelers_lesen(verbindung, schueler_id);
    if (!riegen)
        return std::unexpected(riegen.error());
    auto disziplinen = disziplinen_des_schuelers_lesen(verbindung, schueler_id);
    if (!disziplinen)
        return std::unexpected(disziplinen.error());
    auto teilnahmen = teilnahmen_abfrage_lesen(verbindung, "SELECT * FROM teilnahme WHERE schueler_id = ?1 ORDER BY id",
                                               {schueler_id});
    if (!teilnahmen)
        return std::unexpected(teilnahmen.error());

    std::unordered_map<std::int64_t, const Riege *> riege_nach_id;
    for (const auto &r : *riegen)
        riege_nach_id.emplace(r.id, &r);
    std::unordered_map<std::int64_t, const Disziplin *> disziplin_nach_id;
    for (const auto &d : *disziplinen)
        disziplin_nach_id.emplace(d.id, &d);

    std::vector<TeilnahmeMitRiege> liste;
    liste.reserve(teilnahmen->size());
    for (auto &t : *teilnahmen) {
        auto r = riege_nach_id.find(t.riege_id);
        if (r == riege_nach_id.end())
            continue;
        auto d = disziplin_nach_id.find(r->second->disziplin_id);
        if (d == disziplin_nach_id.end())
            continue;
        liste.push_back({std::move(t), *r->second, kopiere_disziplin(*d->second)});
    }
    // std::string compares like memcmp on unsigned bytes, a prefix first.
    std::stable_sort(liste.begin(), liste.end(), [](const TeilnahmeMitRiege &a, const TeilnahmeMitRiege &b) {
        if (auto c = a.disziplin.name.compare(b.disziplin.name); c != 0)
            return c < 0;
        return a.riege.klasse < b.riege.klasse;
    });
    return liste;
}

Disziplin kopiere_disziplin(const Disziplin &disziplin) {
    return disziplin;
}

// ---------------------------------------------------------------------------------------------------------
// Order

Namensschluessel namensschluessel(const Schueler &schueler) {
    return {kern::faltschluessel(schueler.nachname), kern::faltschluessel(schueler.vorname), schueler.id};
}

std::strong_ordering vergleiche_namensschluessel(const Namensschluessel &a, const Namensschluessel &b) {
    if (auto c = a.nachname <=> b.nachname; c != 0)
        return c;
    if (auto c = a.vorname <=> b.vorname; c != 0)
        return c;
    return a.zahl <=> b.zahl;
}

void sortiere_schueler(std::vector<Schueler> &schueler) {
    if (schueler.size() < 2)
        return;
    // Pupils of one class share the class part: its key is built once per class text, and the classes are put in
    // order once, so that comparing two pupils' classes compares two ranks.
    std::vector<std::string_view> klassentexte;
    std::unordered_map<std::string_view, std::size_t> klasse_nach_text;
    // The order of `vergleiche_namensschluessel`, with only the folded texts kept aside: the pupils hold the
    // texts themselves.
    struct Eintrag {
        std::size_t klasse;
        std::string nachname;
        std::string vorname;
    };
    std::vector<Eintrag> eintraege;
    eintraege.reserve(schueler.size());
    for (const Schueler &s : schueler) {
        auto [it, neu] = klasse_nach_text.try_emplace(s.klasse, klassentexte.size());
        if (neu)
            klassentexte.push_back(s.klasse);
        eintraege.push_back({it->second, kern::gefalteter_text(s.nachname), kern::gefalteter_text(s.vorname)});
    }
    std::vector<kern::Sortierschluessel> klassen;
    klassen.reserve(klassentexte.size());
    for (std::string_view text : klassentexte)
        klassen.push_back(kern::sortierschluessel(text));
    std::vector<std::size_t> folge_der_klassen(klassen.size());
    for (std::size_t k = 0; k < folge_der_klassen.size(); ++k)
        folge_der_klassen[k] = k;
    // Equal keys stand only for equal texts (the whole text is their last part), and the texts here differ.
    std::sort(folge_der_klassen.begin(), folge_der_klassen.end(),
              [&](std::size_t a, std::size_t b) { return klassen[a] < klassen[b]; });
    std::vector<std::size_t> rang(klassen.size());
    for (std::size_t r = 0; r < folge_der_klassen.size(); ++r)
        rang[folge_der_klassen[r]] = r;
    for (auto &e : eintraege)
        e.klasse = rang[e.klasse];

    std::vector<std::uint32_t> folge(schueler.size());
    for (std::size_t i = 0; i < folge.size(); ++i)
        folge[i] = static_cast<std::uint32_t>(i);
    std::sort(folge.begin(), folge.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Eintrag &x = eintraege[a], &y = eintraege[b];
        if (x.klasse != y.klasse)
            return x.klasse < y.klasse;
        if (int c = x.nachname.compare(y.nachname); c != 0)
            return c < 0;
        if (int c = schueler[a].nachname.compare(schueler[b].nachname); c != 0)
            return c < 0;
        if (int c = x.vorname.compare(y.vorname); c != 0)
            return c < 0;
        if (int c = schueler[a].vorname.compare(schueler[b].vorname); c != 0)
            return c < 0;
        if (schueler[a].id != schueler[b].id)
            return schueler[a].id < schueler[b].id;
        return a < b;
    });
    // The order applied in place, cycle by cycle: no second list of pupils.
    for (std::size_t start = 0; start < folge.size(); ++start) {
        if (folge[start] == start)
            continue;
        Schueler halter = std::move(schueler[start]);
        std::size_t ziel = start;
        while (folge[ziel] != start) {
            const std::size_t quelle = folge[ziel];
            schueler[ziel] = std::move(schueler[quelle]);
            folge[ziel] = static_cast<std::uint32_t>(ziel);
            ziel = quelle;
        }
        schueler[ziel] = std::move(halter);
        folge[ziel] = static_cast<std::uint32_t>(ziel);
    }
}

Ergebnis<Schuelerliste> schuelerliste_lesen(Verbindung &verbindung, std::optional<std::int64_t> nummer) {
    auto alle = schueler_lesen(verbindung);
    if (!alle)
        return std::unexpected(alle.error());
    Schuelerliste liste;
    if (nummer)
        for (const auto &s : *alle)
            if (s.nummer == *nummer) {
                liste.treffer = s.id;
                return liste;
            }
    sortiere_schueler(*alle);
    liste.schueler = std::move(*alle);
    return liste;
}

SeitenspeicherFuerLauf::SeitenspeicherFuerLauf(Verbindung &verbindung) : verbindung_(verbindung) {
    constexpr std::int64_t HOECHSTENS_KIB = 64 * 1024;
    auto bisher = verbindung.ganzzahl_abfrage("PRAGMA cache_size");
    auto seiten = verbindung.ganzzahl_abfrage("PRAGMA page_count");
    auto seitengroesse = verbindung.ganzzahl_abfrage("PRAGMA page_size");
    if (!bisher || !seiten || !seitengroesse)
        return;
    // A negative cache_size is a size in KiB, a positive one a number of pages.
    const std::int64_t bisher_kib = *bisher < 0 ? -*bisher : *bisher * *seitengroesse / 1024;
    // Twice the file: the run adds about as much as there is when it forms every squad anew.
    const std::int64_t noetig_kib = std::min(HOECHSTENS_KIB, 2 * *seiten * *seitengroesse / 1024);
    if (noetig_kib <= bisher_kib)
        return;
    if (verbindung.stapel(fmt::format("PRAGMA cache_size = {}", -noetig_kib)))
        vorher_ = *bisher;
}

SeitenspeicherFuerLauf::~SeitenspeicherFuerLauf() {
    if (vorher_)
        (void)verbindung_.stapel(fmt::format("PRAGMA cache_size = {}", *vorher_));
}

Ergebnis<std::uint64_t> nummeriere_schueler(Verbindung &verbindung) {
    // Most runs (after every squad formation) find everybody numbered. That look needs no write lock and no
    // read of every pupil, and an empty write transaction would still count as a change of the file (the data
    // state, datenstand.hpp) and void what is kept for it. A pupil added after the look is numbered by the next
    // run, as he would be after a run under the lock.
    auto ohne_nummer = verbindung.ganzzahl_abfrage("SELECT EXISTS (SELECT 1 FROM schueler WHERE nummer = 0)");
    if (!ohne_nummer)
        return std::unexpected(ohne_nummer.error());
    if (*ohne_nummer == 0)
        return 0;
    const SeitenspeicherFuerLauf seitenspeicher(verbindung);
    const auto nummerieren = [&]() -> Ergebnis<std::uint64_t> {
        // Read under the write lock, so two runs never hand out the same number.
        auto hoechste = verbindung.ganzzahl_abfrage("SELECT COALESCE(MAX(nummer), 0) FROM schueler");
        if (!hoechste)
            return std::unexpected(hoechste.error());
        auto alle = schueler_lesen(verbindung);
        if (!alle)
            return std::unexpected(alle.error());
        std::vector<Schueler> neue;
        for (auto &s : *alle)
            if (s.nummer == 0)
                neue.push_back(std::move(s));
        sortiere_schueler(neue);
        auto st = verbindung.vorbereiten("UPDATE schueler SET nummer = ?1 WHERE id = ?2");
        if (!st)
            return std::unexpected(st.error());
        std::int64_t nummer = *hoechste;
        for (const auto &s : neue) {
            st->zuruecksetzen();
            if (auto b = st->binde_alle({++nummer, s.id}); !b)
                return std::unexpected(b.error());
            if (auto r = st->ausfuehren(); !r)
                return std::unexpected(r.error());
        }
        return static_cast<std::uint64_t>(neue.size());
    };
    if (verbindung.in_transaktion())
        return nummerieren();
    return in_schreibtransaktion<std::uint64_t>(verbindung, nummerieren);
}

// ---------------------------------------------------------------------------------------------------------
// Update

bool teilnahme_passt_noch(const TeilnahmeMitRiege &t, const Schueler &schueler, std::span<const std::string> kriterien,
                          const Veranstaltungseinstellungen &einstellungen) {
    const std::int64_t wettkampfjahr = einstellungen.wettkampfjahr;
    const Disziplin &d = t.disziplin;
    if (d.geschlecht != schueler.geschlecht)
        return false;
    if (einstellungen.ist_wettbewerb()) {
        auto stufe = kern::klassenstufe(schueler.klasse);
        if (!stufe || *stufe < d.altersklasse_von || *stufe > d.altersklasse_bis)
            return false;
    } else {
        // In 128 bits: stored years are any 64-bit values.
        const __int128 alter = static_cast<__int128>(wettkampfjahr) - schueler.geburtsjahr;
        if (alter < d.altersklasse_von || alter > d.altersklasse_bis)
            return false;
        if (schueler.behinderungsklasse) {
            const kern::DisziplinMerkmale merkmale{d.name, d.kennwert, d.kategorie, d.geschlecht};
            if (kern::disziplin_ohne_faktor(merkmale, schueler.geschlecht, *schueler.behinderungsklasse))
                return false;
        }
    }
    return riegenbeschreibung_fuer_schueler(schueler, kriterien, wettkampfjahr) == t.riege.klasse;
}

} // namespace zuq::daten
