#include "daten/veranstaltung/zeilenpruefung.hpp"

#include "daten/verlauf/ruecknahme.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "kern/json_lesen.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace zuq::daten {

namespace {

Ergebnis<bool> tabelle_vorhanden(Verbindung &verbindung, std::string_view name) {
    auto anzahl =
        verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", {name});
    if (!anzahl)
        return std::unexpected(anzahl.error());
    return *anzahl > 0;
}

// AUTOINCREMENT gives the next history entry the sequence plus one: at its end every write would fail.
Ergebnis<std::optional<Zeilenmangel>> folgen_pruefen(Verbindung &verbindung) {
    auto da = tabelle_vorhanden(verbindung, "sqlite_sequence");
    if (!da)
        return std::unexpected(da.error());
    if (!*da)
        return std::optional<Zeilenmangel>{};
    auto st = verbindung.vorbereiten("SELECT name, seq FROM sqlite_sequence");
    if (!st)
        return std::unexpected(st.error());
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            return std::optional<Zeilenmangel>{};
        auto name = st->text(0);
        auto folge = st->ganzzahl(1);
        if (folge && *folge >= 0 && *folge <= FOLGE_HOECHSTENS)
            continue;
        std::string wert = folge ? fmt::format("{}", *folge) : std::string("keine Zahl");
        return std::optional<Zeilenmangel>{
            Zeilenmangel{"sqlite_sequence", name ? fmt::format("für „{}“", *name) : std::string("ohne lesbaren Namen"),
                         "seq", std::move(wert)}};
    }
}

std::optional<Json> schnappschuss_aus(const Anweisung &st, int index) {
    auto text = st.optionaler_text(index);
    if (!text || !*text)
        return std::nullopt;
    return kern::lies_json(**text);
}

Ergebnis<std::optional<Zeilenmangel>> verlauf_pruefen(Verbindung &verbindung) {
    auto da = tabelle_vorhanden(verbindung, "aenderungsverlauf");
    if (!da)
        return std::unexpected(da.error());
    if (!*da)
        return std::optional<Zeilenmangel>{};
    auto st = verbindung.vorbereiten("SELECT id, zeitpunkt, art, beschreibung, quelle, rueckgaengig_am, davor, danach "
                                     "FROM aenderungsverlauf ORDER BY id");
    if (!st)
        return std::unexpected(st.error());
    constexpr std::string_view SPALTEN[] = {"id", "zeitpunkt", "art", "beschreibung", "quelle", "rueckgaengig_am"};
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            return std::optional<Zeilenmangel>{};
        auto id = st->ganzzahl(0);
        const std::string genannt = id ? fmt::format("mit der id {}", *id) : std::string("ohne lesbare id");
        auto eintrag = verlaufseintrag_aus_zeile(*st);
        if (!eintrag) {
            // The list's reader stops at the first column it cannot read; which one, it does not say.
            std::size_t spalte = !id ? 0 : 5;
            for (std::size_t i = 1; i < 5 && spalte == 5; ++i)
                if (!st->text(static_cast<int>(i)))
                    spalte = i;
            return std::optional<Zeilenmangel>{
                Zeilenmangel{"aenderungsverlauf", genannt, std::string(SPALTEN[spalte]), "kein lesbarer Text"}};
        }
        if (eintrag->id < 0 || eintrag->id > FOLGE_HOECHSTENS)
            return std::optional<Zeilenmangel>{
                Zeilenmangel{"aenderungsverlauf", genannt, "id", fmt::format("{}", eintrag->id)}};
        if (eintrag->rueckgaengig_am)
            continue; // undone entries are never undone again
        auto mangel =
            ruecknahme_pruefen(verbindung, eintrag->art, schnappschuss_aus(*st, 6), schnappschuss_aus(*st, 7), genannt);
        if (!mangel)
            return std::unexpected(mangel.error());
        if (*mangel)
            return std::optional<Zeilenmangel>{
                Zeilenmangel{"aenderungsverlauf", genannt, "davor",
                             fmt::format("{} für {}.{}", (*mangel)->wert, (*mangel)->tabelle, (*mangel)->spalte)}};
    }
}

} // namespace

Ergebnis<std::optional<Zeilenmangel>> erster_zeilenmangel(Verbindung &verbindung) {
    for (auto tabelle :
         {Ereignistabelle::disziplin, Ereignistabelle::riege, Ereignistabelle::schueler, Ereignistabelle::teilnahme}) {
        auto mangel = tabelle_pruefen(verbindung, tabelle);
        if (!mangel || *mangel)
            return mangel;
    }
    auto mangel = folgen_pruefen(verbindung);
    if (!mangel || *mangel)
        return mangel;
    return verlauf_pruefen(verbindung);
}

Ergebnis<void> pruefe_zeilen(Verbindung &verbindung) {
    auto mangel = erster_zeilenmangel(verbindung);
    if (!mangel)
        return std::unexpected(mangel.error());
    if (*mangel)
        return std::unexpected(DatenFehler::veranstaltung(zeilenmangel_satz(**mangel)));
    return {};
}

} // namespace zuq::daten
