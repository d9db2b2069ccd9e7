// Time stamps and sources of history entries, and the writing of one result.
#include "daten/erfassung/erfassung.hpp"

#include "daten/betrieb/konsole.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "kern/modell.hpp"
#include "kern/runden.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace zuq::daten {

namespace chr = std::chrono;

// Saves one participation's result and records what changed, with the texts for time, source and
// value that the record needs. leistung_speichern takes a snapshot before and after its UPDATE,
// and only a difference between them leads to a description and a history entry. Failed reads and
// updates are returned as errors, whereas a failed history entry is merely reported unless it
// ended the open transaction. No transaction is begun here, so a caller that wants result and
// entry stored together must hold one.
std::optional<kern::Messmethode> lies_messmethode(std::string_view text) {
    if (text == "manuell")
        return kern::Messmethode::manuell;
    if (text == "elektronisch")
        return kern::Messmethode::elektronisch;
    return std::nullopt;
}

namespace {

// Splits the time at midnight; floor, unlike a truncating cast, keeps the time of day from going
// negative for dates before the epoch. Fractions are dropped, not rounded: 59.9 seconds print as
// 59.
std::string sekundentext(LokaleZeit zeit) {
    const auto tage = chr::floor<chr::days>(zeit);
    const chr::year_month_day datum{tage};
    const chr::hh_mm_ss<chr::nanoseconds> uhrzeit{zeit - tage};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(datum.year()),
                       static_cast<unsigned>(datum.month()), static_cast<unsigned>(datum.day()),
                       uhrzeit.hours().count(), uhrzeit.minutes().count(), uhrzeit.seconds().count());
}

} // namespace

std::string erfassungszeit(LokaleZeit zeit) {
    const auto sekunden = chr::floor<chr::seconds>(zeit);
    const auto mikro = chr::duration_cast<chr::microseconds>(zeit - sekunden).count();
    // The padding keeps the fraction's place value: 1500 microseconds become ".001500".
    return fmt::format("{}.{:06}", sekundentext(zeit), mikro);
}

// The value serves only as a test: without a result there is no time of entry, but a result of 0
// does get one.
std::optional<std::string> zeitstempel_jetzt(std::optional<double> wert, const Datenkontext &kontext) {
    if (!wert)
        return std::nullopt;
    return erfassungszeit(kontext.jetzt());
}

Verlaufsquelle verlaufsquelle_bilden(const Datenkontext &kontext, bool ist_hauptrechner,
                                     const std::optional<std::string> &adresse) {
    Verlaufsquelle q;
    // The main computer takes precedence, so an address given along with it is ignored.
    if (ist_hauptrechner)
        q.quelle = "Hauptrechner";
    else if (adresse)
        q.quelle = "Gerät " + *adresse;
    else
        q.quelle = "Gerät im Netzwerk";
    // The time is fixed when the source is built, so entries written with the same source share
    // one time stamp.
    q.zeitpunkt = sekundentext(kontext.jetzt());
    q.datenordner = kontext.datenordner;
    return q;
}

std::string wert_mit_einheit(std::string_view einheit, std::optional<double> wert) {
    if (!wert)
        return "leer";
    std::string zahl;
    const double ganz = std::round(*wert);
    // Values within 1e-9 of a whole number are shown as that number, which hides floating-point
    // residue. Rounding a tiny negative value yields negative zero, so zero is replaced by a plain
    // 0.0.
    if (std::abs(*wert - ganz) < 1e-9)
        zahl = kern::kuerzester_dezimaltext(ganz == 0 ? 0.0 : ganz);
    else
        zahl = kern::kuerzester_dezimaltext(*wert);
    for (char &c : zahl)
        if (c == '.')
            c = ',';
    if (einheit.empty())
        return zahl;
    // A unit outside this list is shown unchanged. With "meter", 3.5 reads as "3,5", a narrow
    // no-break space and "m".
    std::string_view kurz = einheit == "meter"      ? "m"
                            : einheit == "minuten"  ? "min"
                            : einheit == "sekunden" ? "s"
                            : einheit == "punkte"   ? "P"
                                                    : einheit;
    return fmt::format("{}\u202F{}", zahl, kurz);
}

namespace {

// A missing key, a JSON null and any other non-number all read as no value, so they compare equal
// in ergebnis_geaendert.
std::optional<double> als_kommazahl(const Json &objekt, std::string_view schluessel) {
    auto it = objekt.find(schluessel);
    if (it == objekt.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::int64_t als_ganzzahl_oder_null(const Json &objekt, std::string_view schluessel) {
    auto it = objekt.find(schluessel);
    if (it == objekt.end() || !it->is_number_integer())
        return 0;
    return it->get<std::int64_t>();
}

bool ergebnis_geaendert(const Json &davor, const Json &danach) {
    if (als_kommazahl(davor, "leistung") != als_kommazahl(danach, "leistung"))
        return true;
    // The key is tested first because operator[] on a const JSON object requires it to exist; a
    // missing method then equals a stored null.
    const auto methode = [](const Json &o) { return o.contains("messmethode") ? o["messmethode"] : Json(); };
    if (methode(davor) != methode(danach))
        return true;
    return als_ganzzahl_oder_null(davor, "ohne_sportprothese") != als_ganzzahl_oder_null(danach, "ohne_sportprothese");
}

Ergebnis<std::string> beschreibung_bilden(Verbindung &verbindung, std::int64_t teilnahme_id, const Json &davor,
                                          const Json &danach) {
    auto st = verbindung.vorbereiten("SELECT s.nachname, s.vorname, s.klasse, d.name, d.einheit FROM teilnahme t "
                                     "JOIN schueler s ON s.id = t.schueler_id JOIN riege r ON r.id = t.riege_id "
                                     "JOIN disziplin d ON d.id = r.disziplin_id WHERE t.id = ?1");
    if (!st)
        return std::unexpected(st.error());
    if (auto b = st->binde_alle({teilnahme_id}); !b)
        return std::unexpected(b.error());
    auto zeile = st->schritt();
    if (!zeile)
        return std::unexpected(zeile.error());
    // The joins are inner ones: if the participation or a record it refers to is missing, there is
    // no row, and the text falls back to the id.
    if (!*zeile)
        return fmt::format("Ergebnis der Teilnahme {}", teilnahme_id);
    // Follows the column order of the SELECT; the unit at index 4 goes into both value texts,
    // giving for instance "leer → 3,5 m".
    std::string texte[5];
    for (int i = 0; i < 5; ++i) {
        auto t = st->text(i);
        if (!t)
            return std::unexpected(t.error());
        texte[i] = std::move(*t);
    }
    return fmt::format("{}, {} ({}), {}: {} → {}", texte[0], texte[1], texte[2], texte[3],
                       wert_mit_einheit(texte[4], als_kommazahl(davor, "leistung")),
                       wert_mit_einheit(texte[4], als_kommazahl(danach, "leistung")));
}

} // namespace

Ergebnis<void> leistung_speichern(Verbindung &verbindung, const Teilnahme &teilnahme, const Verlaufsquelle &quelle) {
    // Must be read before the UPDATE, which overwrites the values to compare with.
    auto davor = ergebnis_schnappschuss(verbindung, teilnahme.id);
    if (!davor)
        return std::unexpected(davor.error());
    // The points are not among these columns; zeile_schreiben clears them itself after this call
    // when a value is removed.
    auto r = verbindung.ausfuehren("UPDATE teilnahme SET leistung = ?1, messmethode = ?2, ohne_sportprothese = ?3, "
                                   "erfasst_am = ?4 WHERE id = ?5",
                                   {teilnahme.leistung, kern::als_text(teilnahme.messmethode),
                                    teilnahme.ohne_sportprothese, teilnahme.erfasst_am, teilnahme.id});
    if (!r)
        return std::unexpected(r.error());
    auto danach = ergebnis_schnappschuss(verbindung, teilnahme.id);
    if (!danach)
        return std::unexpected(danach.error());
    // The UPDATE has already run here. A missing snapshot or an unchanged result only skips the
    // entry, and a new erfasst_am alone is no change.
    if (!*davor || !*danach || !ergebnis_geaendert(**davor, **danach))
        return {};
    auto beschreibung = beschreibung_bilden(verbindung, teilnahme.id, **davor, **danach);
    if (!beschreibung)
        return std::unexpected(beschreibung.error());
    return schreibe_verlauf_oder_melde(quelle, verbindung, "ergebnis", *beschreibung, *davor, *danach);
}

Ergebnis<void> schreibe_verlauf_oder_melde(const Verlaufsquelle &quelle, Verbindung &verbindung, std::string_view art,
                                           std::string_view beschreibung, const std::optional<Json> &davor,
                                           const std::optional<Json> &danach) {
    // Noted before the write, because afterwards it could no longer be told whether a failure
    // ended the transaction.
    const bool in_transaktion = verbindung.in_transaktion();
    auto r = schreibe_verlaufseintrag(verbindung, quelle.zeitpunkt, art, beschreibung, quelle.quelle, davor, danach);
    if (r)
        return {};
    // SQLite can roll back the whole transaction on some errors. The result's UPDATE is then gone
    // too, so the caller must get the error instead of a success.
    if (in_transaktion && !verbindung.in_transaktion())
        return r;
    std::string zeile = "Aenderungsverlauf: Eintrag nicht geschrieben: " + r.error().anzeige();
    // The log file needs a data folder, while the console line is printed either way; it comes
    // last because it moves the text away.
    if (!quelle.datenordner.empty())
        protokolliere(lege_protokoll_an(quelle.datenordner), "WARNING", "zuq_tool.verlauf", zeile);
    konsolenzeile(std::move(zeile));
    return {};
}

std::optional<std::int64_t> angezeigte_punkte(const Teilnahme &teilnahme, kern::Wertungssystem system) {
    return system == kern::Wertungssystem::wettbewerb ? teilnahme.platzpunkte : teilnahme.punkte;
}

} // namespace zuq::daten
