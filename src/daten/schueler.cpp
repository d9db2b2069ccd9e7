/*
 * Loads pupils in two passes and supplies the key and comparison for ordering them by name.
 * lade_schueler first collects each row through lies_rohen_schueler, with gender and disability
 * class still as text, and then converts those two into enum values. The first error ends the
 * load, and no partial list is returned.
 */
#include "daten/schueler.hpp"

#include "daten/zeilen.hpp"
#include "kern/modell.hpp"

namespace zuq::daten {

namespace {

// In this state the fields of the same name inside `schueler` still hold their defaults and must
// not be used; the second pass of lade_schueler sets them.
struct RoherSchueler {
    Schueler schueler;
    std::string geschlecht;
    std::optional<std::string> behinderungsklasse;
};

// Moves the value into `ziel`, or copies the error into `fehler` and returns false, leaving `ziel`
// as it was. This lets many column reads be chained with ||.
template <class T, class Q> bool uebernimm(T &ziel, Q &&quelle, DatenFehler &fehler) {
    if (!quelle) {
        fehler = quelle.error();
        return false;
    }
    ziel = std::move(*quelle);
    return true;
}

Ergebnis<RoherSchueler> lies_rohen_schueler(const Anweisung &z) {
    RoherSchueler r;
    Schueler &s = r.schueler;
    DatenFehler f;
    std::optional<std::int64_t> nur_zwei;
    // The chain stops at the first column that fails, so its order decides which error is
    // reported: if both "id" and "nummer" are unreadable, the one for "id" comes back.
    if (!uebernimm(s.id, z.ganzzahl("id"), f) || !uebernimm(s.vorname, z.text("vorname"), f) ||
        !uebernimm(s.nachname, z.text("nachname"), f) || !uebernimm(s.klasse, z.text("klasse"), f) ||
        !uebernimm(s.geburtsjahr, z.ganzzahl("geburtsjahr"), f) || !uebernimm(s.divers, z.wahrheitswert("divers"), f) ||
        !uebernimm(nur_zwei, z.optionale_ganzzahl("nur_zwei_disziplinen_moeglich"), f) ||
        !uebernimm(s.nummer, z.ganzzahl("nummer"), f) || !uebernimm(r.geschlecht, z.text("geschlecht"), f) ||
        !uebernimm(r.behinderungsklasse, z.optionaler_text("behinderungsklasse"), f))
        return std::unexpected(std::move(f));
    // NULL stays unset, which is distinct from a stored 0 (false); any other number, such as 1 or
    // 2, gives true.
    if (nur_zwei)
        s.nur_zwei_disziplinen_moeglich = *nur_zwei != 0;
    return r;
}

} // namespace

Ergebnis<std::vector<Schueler>> lade_schueler(Verbindung &verbindung) {
    auto st = verbindung.vorbereiten("SELECT * FROM schueler ORDER BY id");
    if (!st)
        return std::unexpected(st.error());
    std::vector<RoherSchueler> rohe;
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            break;
        auto r = lies_rohen_schueler(*st);
        if (!r)
            return std::unexpected(r.error());
        rohe.push_back(std::move(*r));
    }
    std::vector<Schueler> liste;
    liste.reserve(rohe.size());
    for (auto &r : rohe) {
        auto geschlecht = geschlecht_aus_spalte(r.geschlecht, "schueler.geschlecht");
        if (!geschlecht)
            return std::unexpected(geschlecht.error());
        r.schueler.geschlecht = *geschlecht;
        // An absent class is valid and stays unset, whereas a text that maps to no class fails the
        // whole load.
        if (r.behinderungsklasse) {
            auto klasse = kern::behinderungsklasse_aus_text(*r.behinderungsklasse);
            if (!klasse)
                return std::unexpected(DatenFehler::wert("schueler.behinderungsklasse", *r.behinderungsklasse));
            r.schueler.behinderungsklasse = *klasse;
        }
        liste.push_back(std::move(r.schueler));
    }
    return liste;
}

Namensschluessel namensschluessel(const Schueler &schueler) {
    return {kern::faltschluessel(schueler.nachname), kern::faltschluessel(schueler.vorname), schueler.id};
}

std::strong_ordering vergleiche_namensschluessel(const Namensschluessel &a, const Namensschluessel &b) {
    if (auto c = a.nachname <=> b.nachname; c != 0)
        return c;
    if (auto c = a.vorname <=> b.vorname; c != 0)
        return c;
    // The id settles ties, so two pupils of identical name with ids 4 and 9 have a fixed order, 4
    // first, whatever the sorting algorithm.
    return a.zahl <=> b.zahl;
}

} // namespace zuq::daten
