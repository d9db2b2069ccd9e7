#include "daten/speicher/zeilen.hpp"

#include "kern/modell.hpp"

namespace zuq::daten {

namespace {

std::optional<kern::Wertungsrichtung> wertungsrichtung_aus_spalte(std::string_view text) {
    if (text == "kleiner_ist_besser" || text == "KLEINER_IST_BESSER")
        return kern::Wertungsrichtung::kleiner_ist_besser;
    if (text == "groesser_ist_besser" || text == "GROESSER_IST_BESSER")
        return kern::Wertungsrichtung::groesser_ist_besser;
    return std::nullopt;
}

struct RoheDisziplin {
    std::int64_t id, von, bis;
    std::string config_key, name, kategorie, einheit, wertungsrichtung, geschlecht;
    std::optional<std::string> kennwert;
};

#define ZUQ_LIES(ziel, ausdruck)                                                                                       \
    do {                                                                                                               \
        auto wert_ = (ausdruck);                                                                                       \
        if (!wert_)                                                                                                    \
            return std::unexpected(wert_.error());                                                                     \
        ziel = std::move(*wert_);                                                                                      \
    } while (false)

Ergebnis<RoheDisziplin> lies_rohe_disziplin(const Anweisung &z) {
    RoheDisziplin r;
    ZUQ_LIES(r.id, z.ganzzahl("id"));
    ZUQ_LIES(r.config_key, z.text("config_key"));
    ZUQ_LIES(r.name, z.text("name"));
    ZUQ_LIES(r.kategorie, z.text("kategorie"));
    ZUQ_LIES(r.einheit, z.text("einheit"));
    ZUQ_LIES(r.wertungsrichtung, z.text("wertungsrichtung"));
    ZUQ_LIES(r.kennwert, z.optionaler_text("kennwert"));
    ZUQ_LIES(r.geschlecht, z.text("geschlecht"));
    ZUQ_LIES(r.von, z.ganzzahl("altersklasse_von"));
    ZUQ_LIES(r.bis, z.ganzzahl("altersklasse_bis"));
    return r;
}

Ergebnis<Riege> lies_riege(const Anweisung &z) {
    Riege r;
    ZUQ_LIES(r.id, z.ganzzahl("id"));
    ZUQ_LIES(r.disziplin_id, z.ganzzahl("disziplin_id"));
    ZUQ_LIES(r.klasse, z.text("klasse"));
    ZUQ_LIES(r.kriterien, z.optionaler_text("kriterien"));
    ZUQ_LIES(r.nummer, z.ganzzahl("nummer"));
    ZUQ_LIES(r.abgeschlossen, z.wahrheitswert("abgeschlossen"));
    return r;
}

#undef ZUQ_LIES

} // namespace

std::string_view disziplin_abfrage(DisziplinReihenfolge reihenfolge) {
    switch (reihenfolge) {
    case DisziplinReihenfolge::fuer_verwaltung:
        return "SELECT * FROM disziplin ORDER BY kategorie, name, geschlecht, altersklasse_von";
    case DisziplinReihenfolge::nach_id:
        break;
    }
    return "SELECT * FROM disziplin ORDER BY id";
}

Ergebnis<kern::Geschlecht> geschlecht_aus_spalte(std::string_view text, std::string_view spalte) {
    if (text == "W" || text == "w")
        return kern::Geschlecht::W;
    if (text == "M" || text == "m")
        return kern::Geschlecht::M;
    return std::unexpected(DatenFehler::wert(std::string(spalte), std::string(text)));
}

namespace {

Ergebnis<std::vector<Disziplin>> disziplinen_lesen(Ergebnis<Anweisung> st) {
    if (!st)
        return std::unexpected(st.error());
    std::vector<RoheDisziplin> rohe;
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            break;
        auto r = lies_rohe_disziplin(*st);
        if (!r)
            return std::unexpected(r.error());
        rohe.push_back(std::move(*r));
    }
    std::vector<Disziplin> liste;
    liste.reserve(rohe.size());
    for (auto &r : rohe) {
        auto kategorie = kern::kategorie_aus_text(r.kategorie);
        if (!kategorie)
            return std::unexpected(DatenFehler::wert("disziplin.kategorie", r.kategorie));
        auto richtung = wertungsrichtung_aus_spalte(r.wertungsrichtung);
        if (!richtung)
            return std::unexpected(DatenFehler::wert("disziplin.wertungsrichtung", r.wertungsrichtung));
        auto geschlecht = geschlecht_aus_spalte(r.geschlecht, "disziplin.geschlecht");
        if (!geschlecht)
            return std::unexpected(geschlecht.error());
        liste.push_back(Disziplin{r.id, std::move(r.config_key), std::move(r.name), *kategorie, std::move(r.einheit),
                                  *richtung, std::move(r.kennwert), *geschlecht, r.von, r.bis});
    }
    return liste;
}

Ergebnis<std::vector<Riege>> riegen_lesen(Ergebnis<Anweisung> st) {
    if (!st)
        return std::unexpected(st.error());
    std::vector<Riege> liste;
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            return liste;
        auto r = lies_riege(*st);
        if (!r)
            return std::unexpected(r.error());
        liste.push_back(std::move(*r));
    }
}

// Binds the pupil id, keeping the first error.
Ergebnis<Anweisung> mit_schueler(Ergebnis<Anweisung> st, std::int64_t schueler_id) {
    if (st) {
        if (auto b = st->binde_alle({schueler_id}); !b)
            return std::unexpected(b.error());
    }
    return st;
}

} // namespace

Ergebnis<std::vector<Disziplin>> lade_disziplinen(Verbindung &verbindung, DisziplinReihenfolge reihenfolge) {
    return disziplinen_lesen(verbindung.vorbereiten(disziplin_abfrage(reihenfolge)));
}

Ergebnis<std::vector<Riege>> lade_riegen(Verbindung &verbindung) {
    return riegen_lesen(verbindung.vorbereiten("SELECT * FROM riege ORDER BY id"));
}

Ergebnis<std::optional<Riege>> finde_riege_mit_nummer(Verbindung &verbindung, std::int64_t nummer) {
    // mit_schueler binds any one integer.
    auto liste = riegen_lesen(
        mit_schueler(verbindung.vorbereiten("SELECT * FROM riege WHERE nummer = ?1 ORDER BY id LIMIT 1"), nummer));
    if (!liste)
        return std::unexpected(liste.error());
    if (liste->empty())
        return std::optional<Riege>{};
    return std::optional<Riege>{std::move(liste->front())};
}

Ergebnis<std::vector<Riege>> lade_riegen_des_schuelers(Verbindung &verbindung, std::int64_t schueler_id) {
    return riegen_lesen(mit_schueler(
        verbindung.vorbereiten(
            "SELECT * FROM riege WHERE id IN (SELECT riege_id FROM teilnahme WHERE schueler_id = ?1) ORDER BY id"),
        schueler_id));
}

Ergebnis<std::vector<Disziplin>> lade_disziplinen_des_schuelers(Verbindung &verbindung, std::int64_t schueler_id) {
    return disziplinen_lesen(
        mit_schueler(verbindung.vorbereiten("SELECT * FROM disziplin WHERE id IN (SELECT r.disziplin_id FROM riege r "
                                            "JOIN teilnahme t ON t.riege_id = r.id WHERE t.schueler_id = ?1) "
                                            "ORDER BY id"),
                     schueler_id));
}

} // namespace zuq::daten
