#pragma once
// Event databases made elsewhere, for the tests of everything that takes one over (import, restore, key
// take-over): the schema and rows this program makes, then one object it never makes.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuq::test {

// One object of foreign make and how the refusal names it.
struct Fremdteil {
    const char *was;
    std::string sql;
    std::string genannt;
};

// A trigger that writes every saved value into the next row too, a view, a table and an index of their own.
inline std::vector<Fremdteil> fremde_teile() {
    return {
        {"Trigger",
         "CREATE TRIGGER nachbar AFTER UPDATE ON teilnahme BEGIN "
         "UPDATE teilnahme SET leistung = NEW.leistung WHERE id = NEW.id + 1; END",
         R"(Trigger "nachbar" auf Tabelle "teilnahme")"},
        {"Sicht", "CREATE VIEW bestenliste AS SELECT * FROM teilnahme ORDER BY leistung", R"(Sicht "bestenliste")"},
        {"Tabelle", "CREATE TABLE notizen (text TEXT)", R"(Tabelle "notizen")"},
        {"Index", "CREATE INDEX ix_teilnahme_leistung ON teilnahme (leistung)",
         R"(Index "ix_teilnahme_leistung" auf Tabelle "teilnahme")"},
    };
}

// The sentence that refuses a database holding `genannt`.
inline std::string fremdes_schema_satz(const std::string &genannt) {
    return "Die Datenbank enthält Teile, die ZUQ-Tool nicht anlegt: " + genannt +
           ". Sie wird deshalb nicht übernommen.";
}

// The 50 m sprint as squad 7 of class 5a with pupils 1 and 2 and their participations 1 and 2, without results.
inline std::string zwei_teilnahmen_sql() {
    return disziplin_sql({{.id = 1}}) + ";" + riege_sql({{.id = 1, .nummer = 7}}) + ";" +
           schueler_sql({{.id = 1, .vorname = "Anna", .geburtsjahr = 2016, .nummer = 1},
                         {.id = 2, .vorname = "Ben", .geburtsjahr = 2016, .nummer = 2}}) +
           ";" + teilnahme_sql({{.id = 1, .schueler_id = 1}, {.id = 2, .schueler_id = 2}});
}

// A database at `pfad` under `schluessel` with this program's schema, the two participations and then `sql`.
inline void datenbank_mit(const std::filesystem::path &pfad, const std::string &schluessel, const std::string &sql) {
    auto v = daten::oeffne_datenbank(pfad, schluessel);
    if (!v)
        throw std::runtime_error(v.error().anzeige());
    if (auto stand = daten::aktualisiere_schema(*v, nullptr); !stand)
        throw std::runtime_error(stand.error().anzeige());
    auto geschafft = v->stapel(zwei_teilnahmen_sql());
    if (geschafft && !sql.empty())
        geschafft = v->stapel(sql);
    if (!geschafft)
        throw std::runtime_error(geschafft.error().anzeige());
}

} // namespace zuq::test
