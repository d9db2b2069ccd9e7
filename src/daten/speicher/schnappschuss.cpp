/*
 * Turns SQLite result rows into ordered JSON objects and builds from them the snapshots of one
 * pupil, one result and all groups. The snapshots run their SELECT through zeilen_als_json, which
 * prepares, binds and steps the statement and hands each value to wert_als_json. A database error
 * ends the call and is passed up, while a lookup by id that finds no row succeeds with an empty
 * optional.
 */
#include "daten/speicher/schnappschuss.hpp"

#include "text/utf8.hpp"

#include <sqlite3.h>

#include <cmath>

namespace zuq::daten {

namespace {

Json wert_als_json(const Anweisung &st, int i) {
    sqlite3_stmt *roh = st.roh();
    switch (sqlite3_column_type(roh, i)) {
    case SQLITE_INTEGER: {
        std::int64_t w = sqlite3_column_int64(roh, i);
        // nlohmann's parser also stores non-negative integers as unsigned, so 7 has the same JSON
        // type here as after it is read back from text.
        if (w < 0)
            return Json(w);
        return Json(static_cast<std::uint64_t>(w));
    }
    case SQLITE_FLOAT: {
        double w = sqlite3_column_double(roh, i);
        if (!std::isfinite(w))
            return Json(nullptr);
        return Json(w);
    }
    case SQLITE_TEXT: {
        // The text is fetched before its length: sqlite3_column_text may convert the value, and
        // the byte count must be that of the converted text. The explicit length also keeps a text
        // with a NUL byte whole.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(roh, i));
        std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(roh, i)));
        return Json(text::utf8_verlustbehaftet(text));
    }
    default:
        return Json(nullptr); // NULL und BLOB
    }
}

} // namespace

Ergebnis<std::vector<Json>> zeilen_als_json(Verbindung &verbindung, std::string_view sql,
                                            std::span<const SqlWert> werte) {
    auto st = verbindung.vorbereiten(sql);
    if (!st)
        return std::unexpected(st.error());
    if (auto r = st->binde_alle(werte); !r)
        return std::unexpected(r.error());
    // The names after the first step: a statement kept from an earlier request learns a changed table only then.
    int n = 0;
    std::vector<std::string> namen;
    std::vector<Json> zeilen;
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            return zeilen;
        // True for the first row alone, since each pass adds one; n and the names are then set for
        // the rest.
        if (zeilen.empty()) {
            n = st->spaltenanzahl();
            for (int i = 0; i < n; ++i)
                namen.push_back(st->spaltenname(i));
        }
        Json objekt = Json::object();
        for (int i = 0; i < n; ++i)
            objekt[namen[static_cast<std::size_t>(i)]] = wert_als_json(*st, i);
        zeilen.push_back(std::move(objekt));
    }
}

Ergebnis<std::vector<Json>> zeilen_als_json(Verbindung &verbindung, std::string_view sql,
                                            std::initializer_list<SqlWert> werte) {
    return zeilen_als_json(verbindung, sql, std::span<const SqlWert>(werte.begin(), werte.size()));
}

Ergebnis<std::optional<Json>> schueler_schnappschuss(Verbindung &verbindung, std::int64_t schueler_id) {
    auto schueler = zeilen_als_json(verbindung, "SELECT * FROM schueler WHERE id = ?1", {schueler_id});
    if (!schueler)
        return std::unexpected(schueler.error());
    if (schueler->empty())
        return std::optional<Json>{};
    auto teilnahmen =
        zeilen_als_json(verbindung, "SELECT * FROM teilnahme WHERE schueler_id = ?1 ORDER BY id", {schueler_id});
    if (!teilnahmen)
        return std::unexpected(teilnahmen.error());
    Json objekt = Json::object();
    objekt["schueler"] = std::move(schueler->front());
    // Created before the loop, so a pupil without entries gets [] and not a missing key.
    objekt["teilnahmen"] = Json::array();
    for (auto &t : *teilnahmen)
        objekt["teilnahmen"].push_back(std::move(t));
    return std::optional<Json>(std::move(objekt));
}

Ergebnis<std::optional<Json>> ergebnis_schnappschuss(Verbindung &verbindung, std::int64_t teilnahme_id) {
    // The columns are listed instead of taken with *, which keeps the points and the ids of pupil
    // and group out of this snapshot.
    auto zeilen = zeilen_als_json(verbindung,
                                  "SELECT id AS teilnahme_id, leistung, messmethode, ohne_sportprothese, erfasst_am "
                                  "FROM teilnahme WHERE id = ?1",
                                  {teilnahme_id});
    if (!zeilen)
        return std::unexpected(zeilen.error());
    if (zeilen->empty())
        return std::optional<Json>{};
    return std::optional<Json>(std::move(zeilen->front()));
}

// Runs two statements, so both lists surely show the same state only inside a transaction of the
// caller.
Ergebnis<Json> riegen_schnappschuss(Verbindung &verbindung) {
    auto riegen = zeilen_als_json(verbindung, "SELECT * FROM riege ORDER BY id");
    if (!riegen)
        return std::unexpected(riegen.error());
    auto teilnahmen = zeilen_als_json(verbindung, "SELECT * FROM teilnahme ORDER BY id");
    if (!teilnahmen)
        return std::unexpected(teilnahmen.error());
    Json objekt = Json::object();
    objekt["riegen"] = Json::array();
    for (auto &r : *riegen)
        objekt["riegen"].push_back(std::move(r));
    objekt["teilnahmen"] = Json::array();
    for (auto &t : *teilnahmen)
        objekt["teilnahmen"].push_back(std::move(t));
    return objekt;
}

} // namespace zuq::daten
