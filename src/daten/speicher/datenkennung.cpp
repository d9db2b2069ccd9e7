/*
 * Keeps one random identity text per database, in a table that can hold only the row with id 1.
 * Reading returns the stored text and creates it on first use; renewing always overwrites it. Both
 * paths write through the same helper, which makes the table if needed, so callers need no setup
 * step.
 */
#include "daten/speicher/datenkennung.hpp"

#include "daten/speicher/schluessel.hpp"

#include <array>
#include <cstdint>

namespace zuq::daten {

const std::string_view DATENKENNUNG_CREATE =
    "CREATE TABLE IF NOT EXISTS datenkennung (id INTEGER PRIMARY KEY CHECK (id = 1), kennung TEXT NOT NULL)";

namespace {

Ergebnis<std::string> neue_kennung() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto r = zufallsbytes(bytes); !r)
        return std::unexpected(r.error());
    static constexpr char ZIFFERN[] = "0123456789abcdef";
    std::string text;
    for (auto b : bytes) {
        // High half first, so each byte gives two digits and the text has 32: 0x3C becomes '3'
        // (0x3C >> 4 = 3), then 'c' (0x3C & 0xF = 12).
        text += ZIFFERN[b >> 4];
        text += ZIFFERN[b & 0xF];
    }
    return text;
}

// None: no table or no row yet.
Ergebnis<std::optional<std::string>> gespeicherte_kennung(Verbindung &verbindung) {
    // Asked first because SQLite refuses to prepare a SELECT on a table that does not exist; a new
    // database would then report an error instead of "none".
    auto tabelle = verbindung.ganzzahl_abfrage(
        "SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'datenkennung')");
    if (!tabelle)
        return std::unexpected(tabelle.error());
    if (*tabelle == 0)
        return std::optional<std::string>();
    auto st = verbindung.vorbereiten("SELECT kennung FROM datenkennung WHERE id = 1");
    if (!st)
        return std::unexpected(st.error());
    auto zeile = st->schritt();
    if (!zeile)
        return std::unexpected(zeile.error());
    if (!*zeile)
        return std::optional<std::string>();
    auto text = st->text(0);
    if (!text)
        return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

// The result is the newly drawn text, even if OR IGNORE kept an older row. It is sure to be the
// stored one only with `ersetzen`, so `datenkennung_lesen` reads the row again.
Ergebnis<std::string> kennung_schreiben(Verbindung &verbindung, bool ersetzen) {
    auto kennung = neue_kennung();
    if (!kennung)
        return std::unexpected(kennung.error());
    if (auto r = verbindung.stapel(DATENKENNUNG_CREATE); !r)
        return std::unexpected(r.error());
    auto sql = ersetzen ? "INSERT OR REPLACE INTO datenkennung (id, kennung) VALUES (1, ?1)"
                        : "INSERT OR IGNORE INTO datenkennung (id, kennung) VALUES (1, ?1)";
    if (auto r = verbindung.ausfuehren(sql, {*kennung}); !r)
        return std::unexpected(r.error());
    return kennung;
}

} // namespace

Ergebnis<std::string> datenkennung_lesen(Verbindung &verbindung) {
    auto gespeichert = gespeicherte_kennung(verbindung);
    if (!gespeichert)
        return std::unexpected(gespeichert.error());
    if (*gespeichert)
        return std::move(**gespeichert);
    // Two first readers may race: the table and the row are made under the write lock, and whichever row
    // stands afterwards is the identity.
    auto angelegt = [&]() -> Ergebnis<std::string> {
        if (auto r = kennung_schreiben(verbindung, false); !r)
            return r;
        auto nun = gespeicherte_kennung(verbindung);
        if (!nun)
            return std::unexpected(nun.error());
        if (!*nun)
            return std::unexpected(DatenFehler::veranstaltung("Die Datenkennung konnte nicht angelegt werden."));
        return std::move(**nun);
    };
    // SQLite rejects a BEGIN inside an open transaction, so the work joins the caller's; a
    // rollback there also discards the new identity.
    if (verbindung.in_transaktion())
        return angelegt();
    return in_schreibtransaktion<std::string>(verbindung, angelegt);
}

// Opens no transaction: outside one, the table and the row are committed separately. If the second
// fails, an empty table may remain, which reads as "none".
Ergebnis<std::string> datenkennung_erneuern(Verbindung &verbindung) {
    return kennung_schreiben(verbindung, true);
}

Ergebnis<void> datenkennung_in_datei_erneuern(const std::filesystem::path &datei, std::string_view schluessel) {
    auto verbindung = oeffne_datenbank(datei, schluessel);
    if (!verbindung)
        return std::unexpected(verbindung.error());
    if (auto r = datenkennung_erneuern(*verbindung); !r)
        return std::unexpected(r.error());
    return {};
}

} // namespace zuq::daten
