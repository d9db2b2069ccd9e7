#include "server/seiten/autosave.hpp"

#include "daten/dateien.hpp"
#include "daten/datenbank.hpp"
#include "daten/schueler.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zuq::server::seiten {

namespace {

using daten::Json;

constexpr std::string_view TEILNAHME_NICHT_GEFUNDEN = "Teilnahme nicht gefunden.";
constexpr std::string_view UNGUELTIGE_MESSMETHODE = "Ungültige Messmethode.";

std::optional<std::int64_t> zahl_aus_json(const Json &wert) {
    constexpr auto KLEINSTE = std::numeric_limits<std::int64_t>::min();
    constexpr auto GROESSTE = std::numeric_limits<std::int64_t>::max();
    if (wert.is_number_integer() && !wert.is_number_unsigned())
        return wert.get<std::int64_t>();
    if (wert.is_number_unsigned()) {
        auto u = wert.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(GROESSTE) ? GROESSTE : static_cast<std::int64_t>(u);
    }
    if (wert.is_number_float()) {
        double d = std::trunc(wert.get<double>());
        if (d >= 9223372036854775807.0)
            return GROESSTE;
        if (d <= -9223372036854775808.0)
            return KLEINSTE;
        return static_cast<std::int64_t>(d);
    }
    if (wert.is_boolean())
        return wert.get<bool>() ? 1 : 0;
    if (wert.is_string())
        return daten::lies_ganzzahl(wert.get_ref<const std::string &>());
    return std::nullopt;
}

Json eingabemaske_json(const kern::DisziplinKonfiguration &regel) {
    Json maske = Json::object();
    maske["typ"] = regel.eingabemaske.typ;
    maske["format"] = regel.eingabemaske.format;
    maske["trennzeichen"] = regel.eingabemaske.trennzeichen;
    return maske;
}

} // namespace

Antwort speichern_fehlgeschlagen(Zustand &zustand, const Anfrage &anfrage, const daten::DatenFehler &fehler) {
    anfragebericht_schreiben(zustand, anfrage, daten::Berichtsart::Seite,
                             "Automatisches Speichern fehlgeschlagen\n" + datenfehler_text(fehler));
    return json_fehler_antwort(500, "Speichern fehlgeschlagen: " + speicherfehler_satz(fehler));
}

std::optional<std::int64_t> ganzzahl_lesen(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::int64_t wert = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        int ziffer = c - '0';
        if (wert > (std::numeric_limits<std::int64_t>::max() - ziffer) / 10)
            return std::nullopt;
        wert = wert * 10 + ziffer;
    }
    return wert;
}

bool json_inhaltstyp(std::optional<std::string_view> inhaltstyp) {
    if (!inhaltstyp)
        return false;
    for (unsigned char c : *inhaltstyp)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    auto typ = zuq::text::ascii_klein(zuq::text::ascii_ohne_leerraum(inhaltstyp->substr(0, inhaltstyp->find(';'))));
    return typ == "application/json" || (typ.starts_with("application/") && typ.ends_with("+json"));
}

std::optional<Json> json_koerper_pruefen(Anfrage &anfrage) {
    if (!json_inhaltstyp(anfrage.kopf("content-type")))
        return std::nullopt;
    auto koerper = anfrage.koerper_lesen();
    if (!koerper)
        return std::nullopt;
    auto wert = Json::parse(*koerper, nullptr, false);
    if (wert.is_discarded())
        return std::nullopt;
    return wert;
}

Antwort json_fehler_antwort(unsigned status, std::string_view text) {
    Json antwort = Json::object();
    antwort["ok"] = false;
    antwort["fehler"] = std::string(text);
    return json_antwort(status, antwort);
}

std::optional<AutosaveAnfrage> autosave_anfrage_lesen(const Json &koerper) {
    if (!koerper.is_object())
        return std::nullopt;
    AutosaveAnfrage a;
    if (auto it = koerper.find("teilnahme_id"); it != koerper.end())
        a.teilnahme_id = zahl_aus_json(*it);
    if (auto it = koerper.find("veranstaltungs_id"); it != koerper.end() && !it->is_null()) {
        auto text = it->is_string() ? it->get<std::string>() : it->dump();
        if (!text.empty())
            a.veranstaltungs_id = std::move(text);
    }
    auto text_lesen = [&](const char *name, std::optional<std::string> &ziel) {
        auto it = koerper.find(name);
        if (it == koerper.end() || it->is_null())
            return;
        if (it->is_string())
            ziel = it->get<std::string>();
        else
            a.typen_gueltig = false;
    };
    text_lesen("wert", a.wert);
    text_lesen("messmethode", a.messmethode);
    return a;
}

std::string speicherfehler_satz(const daten::DatenFehler &fehler) {
    if (fehler.art == daten::DatenFehler::Art::Veranstaltung || fehler.art == daten::DatenFehler::Art::Datentraeger)
        return fehler.text;
    return "Die Datenbank konnte gerade nicht geschrieben werden. Bitte erneut versuchen.";
}

Antwort autosave_ausfuehren(Zustand &zustand, const Anfrage &anfrage, daten::Verbindung &verbindung,
                            const daten::Wertungsart &wertungsart, const AutosaveZiel &ziel,
                            const AutosaveAnfrage &werte, Wertlesart lesart) {
    const bool wettbewerb = wertungsart.ist_wettbewerb;

    // Checks first: they depend on the request alone, so a refusal never waits for the write lock.
    std::optional<kern::Messmethode> neue_methode;
    if (werte.messmethode && !wettbewerb) {
        neue_methode = daten::messmethode_lesen(*werte.messmethode);
        if (!neue_methode)
            return json_fehler_antwort(400, UNGUELTIGE_MESSMETHODE);
    }
    bool leeren = false;
    std::optional<double> neuer_wert;
    if (werte.wert) {
        std::string_view eingabe = *werte.wert;
        if (lesart == Wertlesart::leeren_setzt_punkte_zurueck) {
            eingabe = zuq::text::ohne_leerraum(eingabe);
            leeren = eingabe.empty();
        }
        if (!leeren) {
            auto regel = daten::disziplinregel_finden(wettbewerb, ziel.disziplin);
            if (!regel)
                return fehler_antwort(datenfehler_text(regel.error()));
            auto geprueft = daten::leistung_pruefen(eingabe, **regel);
            if (!geprueft)
                return json_fehler_antwort(400, geprueft.error());
            neuer_wert = *geprueft;
        }
    }

    auto transaktion = daten::Transaktion::beginne(verbindung);
    if (!transaktion)
        return speichern_fehlgeschlagen(zustand, anfrage, transaktion.error());
    // The row as it is now, under the lock: what another request stored since the page was loaded stays,
    // apart from the member this request changes.
    auto zeilen = daten::lade_teilnahmen_abfrage(verbindung, "SELECT * FROM teilnahme WHERE id = ?1 AND riege_id = ?2",
                                                 {ziel.teilnahme_id, ziel.riege_id});
    if (!zeilen)
        return speichern_fehlgeschlagen(zustand, anfrage, zeilen.error());
    if (zeilen->empty() || (ziel.schueler_id && zeilen->front().schueler_id != *ziel.schueler_id))
        return json_fehler_antwort(404, TEILNAHME_NICHT_GEFUNDEN);
    daten::Teilnahme kopie = zeilen->front();

    if (neue_methode)
        kopie.messmethode = *neue_methode;
    if (werte.wert) {
        kopie.leistung = neuer_wert;
        kopie.erfasst_am = daten::zeitstempel_jetzt(neuer_wert, zustand.kontext);
    }
    auto gerundet = daten::sprintwert_runden(kopie.leistung, wettbewerb, ziel.disziplin, kopie.messmethode,
                                             wertungsart.sprint_messgenauigkeit);
    if (!gerundet)
        return fehler_antwort(datenfehler_text(gerundet.error()));
    kopie.leistung = *gerundet;

    auto quelle = daten::verlaufsquelle_bilden(zustand.kontext, anfrage.ist_hauptrechner, anfrage.adresse);
    if (auto r = daten::leistung_speichern(verbindung, kopie, quelle); !r)
        return speichern_fehlgeschlagen(zustand, anfrage, r.error());
    if (leeren) {
        if (auto r = verbindung.ausfuehren("UPDATE teilnahme SET punkte = NULL, platzpunkte = NULL WHERE id = ?1",
                                           {kopie.id});
            !r)
            return speichern_fehlgeschlagen(zustand, anfrage, r.error());
    }
    std::vector<std::int64_t> ids;
    {
        auto anweisung = verbindung.vorbereiten("SELECT id FROM teilnahme WHERE riege_id = ?1 ORDER BY id");
        if (!anweisung)
            return speichern_fehlgeschlagen(zustand, anfrage, anweisung.error());
        if (auto r = anweisung->binde_alle({ziel.riege_id}); !r)
            return speichern_fehlgeschlagen(zustand, anfrage, r.error());
        while (true) {
            auto zeile = anweisung->schritt();
            if (!zeile)
                return speichern_fehlgeschlagen(zustand, anfrage, zeile.error());
            if (!*zeile)
                break;
            auto id = anweisung->ganzzahl(0);
            if (!id)
                return speichern_fehlgeschlagen(zustand, anfrage, id.error());
            ids.push_back(*id);
        }
    }
    if (auto r = daten::punkte_neu_berechnen(verbindung, wertungsart, ids); !r)
        return speichern_fehlgeschlagen(zustand, anfrage, r.error());
    // Read back inside the transaction: the answer shows exactly what this save committed.
    auto gespeichert = daten::lade_teilnahmen_abfrage(verbindung, "SELECT * FROM teilnahme WHERE id = ?1", {kopie.id});
    if (!gespeichert)
        return speichern_fehlgeschlagen(zustand, anfrage, gespeichert.error());
    if (auto r = transaktion->bestaetige(); !r)
        return speichern_fehlgeschlagen(zustand, anfrage, r.error());
    const auto &zeile = gespeichert->empty() ? kopie : gespeichert->front();

    auto regel = daten::disziplinregel_mit_genauigkeit(wettbewerb, ziel.disziplin, zeile.messmethode,
                                                       wertungsart.sprint_messgenauigkeit);
    if (!regel)
        return fehler_antwort(datenfehler_text(regel.error()));
    Json antwort = Json::object();
    antwort["ok"] = true;
    antwort["formatiert"] = daten::formatiere_leistung(zeile.leistung, *regel);
    auto punkte = daten::angezeigte_punkte(zeile, wettbewerb);
    antwort["punkte"] = punkte ? Json(*punkte) : Json(nullptr);
    antwort["eingabemaske"] = eingabemaske_json(*regel);
    return json_antwort(200, antwort);
}

} // namespace zuq::server::seiten
