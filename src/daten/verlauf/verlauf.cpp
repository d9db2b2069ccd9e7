#include "daten/verlauf/verlauf.hpp"

#include "daten/speicher/datenkennung.hpp"
#include "daten/speicher/schema.hpp"

#include <fmt/format.h>

#include <limits>
#include <ranges>

namespace zuq::daten {

const std::string_view VERLAUF_CREATE = "CREATE TABLE IF NOT EXISTS aenderungsverlauf (\n"
                                        "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                        "            zeitpunkt TEXT NOT NULL,\n"
                                        "            art TEXT NOT NULL,\n"
                                        "            beschreibung TEXT NOT NULL,\n"
                                        "            quelle TEXT NOT NULL,\n"
                                        "            davor TEXT,\n"
                                        "            danach TEXT,\n"
                                        "            rueckgaengig_am TEXT\n"
                                        "        )";

namespace {

// For the readers: the table made only where it is missing. A CREATE, even one that finds the table, takes the
// write queue and counts as a write, which would give the file a new data version on every look at the history
// (and drop every page kept for the old one).
Ergebnis<void> verlauf_zum_lesen(Verbindung &verbindung) {
    auto da = verbindung.ganzzahl_abfrage(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'aenderungsverlauf'");
    if (!da)
        return std::unexpected(da.error());
    if (*da > 0)
        return {};
    return verbindung.stapel(VERLAUF_CREATE);
}

} // namespace

namespace {

SqlWert als_text_oder_null(const std::optional<Json> &wert) {
    if (!wert)
        return nullptr;
    return wert->dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

Ergebnis<Verlaufseintrag> verlaufseintrag_aus_zeile(const Anweisung &zeile) {
    Verlaufseintrag e;
    auto id = zeile.ganzzahl(0);
    if (!id)
        return std::unexpected(id.error());
    e.id = *id;
    std::string *texte[] = {&e.zeitpunkt, &e.art, &e.beschreibung, &e.quelle};
    for (int i = 0; i < 4; ++i) {
        auto t = zeile.text(i + 1);
        if (!t)
            return std::unexpected(t.error());
        *texte[i] = std::move(*t);
    }
    auto r = zeile.optionaler_text(5);
    if (!r)
        return std::unexpected(r.error());
    e.rueckgaengig_am = std::move(*r);
    return e;
}

Ergebnis<std::vector<Verlaufseintrag>> verlauf_auflisten(Verbindung &verbindung, std::size_t anzahl,
                                                         const std::function<bool(std::string_view)> &passt) {
    if (auto r = verlauf_zum_lesen(verbindung); !r)
        return std::unexpected(r.error());
    auto st = verbindung.vorbereiten("SELECT id, zeitpunkt, art, beschreibung, quelle, rueckgaengig_am FROM "
                                     "aenderungsverlauf ORDER BY id DESC LIMIT ?1");
    if (!st)
        return std::unexpected(st.error());
    // Mit Filter wird jeder Eintrag gelesen (hoechstens die 2000 gehaltenen) und hier gefiltert: der Filter
    // der Seite kennt die volle Unicode-Kleinschreibung, die SQLites LIKE nicht kennt.
    const std::int64_t grenze = passt ? -1 : static_cast<std::int64_t>(anzahl);
    if (auto r = st->binde_alle({grenze}); !r)
        return std::unexpected(r.error());
    std::vector<Verlaufseintrag> eintraege;
    while (eintraege.size() < anzahl) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            break;
        auto eintrag = verlaufseintrag_aus_zeile(*st);
        if (!eintrag)
            return std::unexpected(eintrag.error());
        if (passt && !passt(eintrag->beschreibung))
            continue;
        eintraege.push_back(std::move(*eintrag));
    }
    return eintraege;
}

namespace {

// Das INSERT als "INSERT ... SELECT": dafuer fuehrt SQLite ein Anweisungsjournal, und ein SQLITE_FULL dieser
// Anweisung (die id-Folge am Ende, kein Platz fuer die Zeile) nimmt nur sie zurueck. Fuer "INSERT ... VALUES"
// fuehrt es keines; dann rollt SQLITE_FULL die ganze Transaktion des Aufrufers zurueck, mitsamt ihren
// Sicherungspunkten und der Aenderung, die der Eintrag beschreibt.
Ergebnis<void> eintrag_einfuegen(Verbindung &verbindung, std::string_view zeitpunkt, std::string_view art,
                                 std::string_view beschreibung, std::string_view quelle,
                                 const std::optional<Json> &davor, const std::optional<Json> &danach) {
    if (auto r = verbindung.stapel(VERLAUF_CREATE); !r)
        return r;
    auto eingefuegt = verbindung.ausfuehren(
        "INSERT INTO aenderungsverlauf (zeitpunkt, art, beschreibung, quelle, davor, danach) "
        "SELECT ?1, ?2, ?3, ?4, ?5, ?6",
        {zeitpunkt, art, beschreibung, quelle, als_text_oder_null(davor), als_text_oder_null(danach)});
    if (!eingefuegt) {
        auto folge = verbindung.ganzzahlen_abfrage("SELECT seq FROM sqlite_sequence WHERE name = 'aenderungsverlauf'");
        if (folge && !folge->empty() && folge->front() == std::numeric_limits<std::int64_t>::max())
            return std::unexpected(datenfehler_meldung(VERLAUF_NUMMERN_AUFGEBRAUCHT));
        return std::unexpected(eingefuegt.error());
    }
    return {};
}

} // namespace

Ergebnis<void> schreibe_verlaufseintrag(Verbindung &verbindung, std::string_view zeitpunkt, std::string_view art,
                                        std::string_view beschreibung, std::string_view quelle,
                                        const std::optional<Json> &davor, const std::optional<Json> &danach) {
    // In der Transaktion des Aufrufers ist der Eintrag ein eigener Sicherungspunkt: was von ihm misslang,
    // geht, die Aenderung des Aufrufers bleibt.
    const bool im_aufrufer = verbindung.in_transaktion();
    if (im_aufrufer)
        if (auto r = verbindung.stapel("SAVEPOINT verlaufseintrag"); !r)
            return r;
    auto eingefuegt = eintrag_einfuegen(verbindung, zeitpunkt, art, beschreibung, quelle, davor, danach);
    if (!eingefuegt) {
        // Noch in der Transaktion: nur der Eintrag geht zurueck. Ist sie weg, hat SQLite schon alles
        // zurueckgerollt; das sieht der Aufrufer an `in_transaktion`.
        if (im_aufrufer && verbindung.in_transaktion()) {
            (void)verbindung.stapel("ROLLBACK TO verlaufseintrag");
            (void)verbindung.stapel("RELEASE verlaufseintrag");
        }
        return eingefuegt;
    }
    const std::int64_t neue_id = verbindung.letzte_zeilen_id();
    if (im_aufrufer)
        if (auto r = verbindung.stapel("RELEASE verlaufseintrag"); !r)
            return r;
    // Nach Nummer, nicht nach Anzahl: ein indiziertes DELETE auf dem Primaerschluessel, kein COUNT. Schlaegt es
    // fehl, bleibt der neue Eintrag trotzdem stehen.
    auto geloescht =
        verbindung.ausfuehren("DELETE FROM aenderungsverlauf WHERE id <= ?1", {neue_id - VERLAUF_HOECHSTZAHL});
    if (!geloescht)
        return std::unexpected(geloescht.error());
    return {};
}

Ergebnis<std::int64_t> zaehle_verlaufseintraege(Verbindung &verbindung) {
    if (auto r = verlauf_zum_lesen(verbindung); !r)
        return std::unexpected(r.error());
    return verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM aenderungsverlauf");
}

Ergebnis<std::int64_t> leere_verlauf(Verbindung &verbindung) {
    if (auto r = verbindung.stapel(VERLAUF_CREATE); !r)
        return std::unexpected(r.error());
    return verbindung.ausfuehren("DELETE FROM aenderungsverlauf");
}

Ergebnis<void> setze_datenbank_zurueck(Verbindung &verbindung) {
    // SQLites DDL ist transaktional: so bleibt bei einem Fehler keine Veranstaltung ohne Tabellen zurueck.
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    for (const SchemaTabelle &tabelle : schema_tabellen() | std::views::reverse)
        if (auto r = verbindung.stapel(fmt::format("DROP TABLE IF EXISTS {}", tabelle.name)); !r)
            return r;
    if (auto r = verbindung.stapel("DROP TABLE IF EXISTS aenderungsverlauf"); !r)
        return r;
    if (auto r = lege_fehlende_tabellen_an(verbindung); !r)
        return r;
    if (auto r = datenkennung_erneuern(verbindung); !r)
        return std::unexpected(r.error());
    return transaktion->bestaetige();
}

Ergebnis<std::int64_t> loesche_leistungsdaten(Verbindung &verbindung) {
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    auto beruehrt = verbindung.ausfuehren("UPDATE teilnahme SET leistung = NULL, punkte = NULL, platzpunkte = NULL, "
                                          "gesamtpunktzahl = NULL, erfasst_am = NULL");
    if (!beruehrt)
        return std::unexpected(beruehrt.error());
    if (auto r = verbindung.ausfuehren("UPDATE riege SET abgeschlossen = 0"); !r)
        return std::unexpected(r.error());
    if (auto r = leere_verlauf(verbindung); !r)
        return std::unexpected(r.error());
    if (auto r = datenkennung_erneuern(verbindung); !r)
        return std::unexpected(r.error());
    if (auto r = transaktion->bestaetige(); !r)
        return std::unexpected(r.error());
    return *beruehrt;
}

} // namespace zuq::daten
