#include "daten/veranstaltung/schemapruefung.hpp"

#include "daten/speicher/datenkennung.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "text/ascii.hpp"
#include "text/maskieren.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>

namespace zuq::daten {

namespace {

// One token of an SQL text, in the form in which two definitions are compared: words (keywords and bare
// names) in lower case, quoted names with their content in lower case and one kind of quote, literals as
// written.
struct Sqltoken {
    enum class Art { Wort, Name, Literal, Zeichen };
    Art art;
    std::string text;

    bool ist(std::string_view wort) const { return art == Art::Wort && text == wort; }
    bool ist_zeichen(std::string_view zeichen) const { return art == Art::Zeichen && text == zeichen; }
};

bool ist_sql_leerraum(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool ist_wortanfang(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool ist_wortzeichen(char c) {
    return ist_wortanfang(c) || (c >= '0' && c <= '9') || c == '$';
}
bool ist_ziffer(char c) {
    return c >= '0' && c <= '9';
}

// The end of a quoted part starting at `anfang` (the opening quote), the doubled quote standing for itself;
// npos when it is not closed.
std::size_t zitatende(std::string_view sql, std::size_t anfang, char zu, std::string *inhalt) {
    for (std::size_t i = anfang + 1; i < sql.size(); ++i) {
        if (sql[i] != zu) {
            if (inhalt)
                *inhalt += sql[i];
            continue;
        }
        if (zu != ']' && i + 1 < sql.size() && sql[i + 1] == zu) {
            if (inhalt)
                *inhalt += zu;
            ++i;
            continue;
        }
        return i;
    }
    return std::string_view::npos;
}

// The tokens of `sql` as SQLite reads them; nothing for a text SQLite would not read (an unclosed quote).
std::optional<std::vector<Sqltoken>> sql_zerlegen(std::string_view sql) {
    std::vector<Sqltoken> tokens;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (ist_sql_leerraum(c)) {
            ++i;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            auto ende = sql.find('\n', i);
            i = ende == std::string_view::npos ? sql.size() : ende + 1;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            auto ende = sql.find("*/", i + 2);
            i = ende == std::string_view::npos ? sql.size() : ende + 2;
        } else if (c == '\'' || ((c == 'x' || c == 'X') && i + 1 < sql.size() && sql[i + 1] == '\'')) {
            const std::size_t anfang = c == '\'' ? i : i + 1;
            auto ende = zitatende(sql, anfang, '\'', nullptr);
            if (ende == std::string_view::npos)
                return std::nullopt;
            tokens.push_back({Sqltoken::Art::Literal, std::string(sql.substr(i, ende + 1 - i))});
            i = ende + 1;
        } else if (c == '"' || c == '`' || c == '[') {
            std::string inhalt;
            auto ende = zitatende(sql, i, c == '[' ? ']' : c, &inhalt);
            if (ende == std::string_view::npos)
                return std::nullopt;
            tokens.push_back({Sqltoken::Art::Name, text::ascii_klein(inhalt)});
            i = ende + 1;
        } else if (ist_ziffer(c) || (c == '.' && i + 1 < sql.size() && ist_ziffer(sql[i + 1]))) {
            std::size_t j = i;
            while (j < sql.size() && (ist_wortzeichen(sql[j]) || sql[j] == '.' ||
                                      ((sql[j] == '+' || sql[j] == '-') && (sql[j - 1] == 'e' || sql[j - 1] == 'E'))))
                ++j;
            tokens.push_back({Sqltoken::Art::Literal, std::string(sql.substr(i, j - i))});
            i = j;
        } else if (ist_wortanfang(c)) {
            std::size_t j = i;
            while (j < sql.size() && ist_wortzeichen(sql[j]))
                ++j;
            tokens.push_back({Sqltoken::Art::Wort, text::ascii_klein(sql.substr(i, j - i))});
            i = j;
        } else {
            std::size_t laenge = 1;
            for (std::string_view zeichen : {"->>", "||", "==", "!=", "<>", "<=", ">=", "<<", ">>", "->"})
                if (sql.substr(i, zeichen.size()) == zeichen) {
                    laenge = zeichen.size();
                    break;
                }
            tokens.push_back({Sqltoken::Art::Zeichen, std::string(sql.substr(i, laenge))});
            i += laenge;
        }
    }
    return tokens;
}

// Tokens joined by one blank, quoted names in double quotes.
std::string normalform(std::span<const Sqltoken> tokens) {
    std::string text;
    for (const auto &t : tokens) {
        if (!text.empty())
            text += ' ';
        if (t.art == Sqltoken::Art::Name)
            text += '"' + t.text + '"';
        else
            text += t.text;
    }
    return text;
}

std::optional<std::string> normalform(std::string_view sql) {
    auto tokens = sql_zerlegen(sql);
    if (!tokens)
        return std::nullopt;
    return normalform(*tokens);
}

// A table or column name: a word or a quoted name.
std::optional<std::string> name_von(const Sqltoken &t) {
    if (t.art == Sqltoken::Art::Wort || t.art == Sqltoken::Art::Name)
        return t.text;
    return std::nullopt;
}

// SQLite's affinity of a declared type, by the rules of its documentation.
std::string_view affinitaet(std::string_view typ) {
    auto hat = [&](std::string_view teil) { return typ.find(teil) != std::string_view::npos; };
    if (hat("int"))
        return "INTEGER";
    if (hat("char") || hat("clob") || hat("text"))
        return "TEXT";
    if (typ.empty() || hat("blob"))
        return "BLOB";
    if (hat("real") || hat("floa") || hat("doub"))
        return "REAL";
    return "NUMERIC";
}

// The words with which a column constraint begins; a table constraint begins with one of the first five.
bool beginnt_einschraenkung(const Sqltoken &t, bool auch_spaltenteile) {
    if (t.art != Sqltoken::Art::Wort)
        return false;
    for (std::string_view w : {"constraint", "primary", "unique", "check", "foreign"})
        if (t.text == w)
            return true;
    if (!auch_spaltenteile)
        return false;
    for (std::string_view w : {"not", "null", "default", "collate", "references", "generated", "as"})
        if (t.text == w)
            return true;
    return false;
}

struct Spaltendefinition {
    std::string name;
    std::string typ;                // the type's words, lower case, joined by blanks
    std::vector<std::string> teile; // each column constraint in normal form
};

struct Tabellendefinition {
    std::string name;
    std::vector<Spaltendefinition> spalten;
    std::vector<std::string> einschraenkungen; // table constraints in normal form
};

// Why a definition is not one of ours, for the sentence.
struct Abweichung {
    std::string text;
};

std::optional<Spaltendefinition> spalte_lesen(std::span<const Sqltoken> t) {
    if (t.empty())
        return std::nullopt;
    auto name = name_von(t[0]);
    if (!name)
        return std::nullopt;
    Spaltendefinition spalte{*name, {}, {}};
    std::size_t i = 1;
    while (i < t.size() && t[i].art == Sqltoken::Art::Wort && !beginnt_einschraenkung(t[i], true)) {
        if (!spalte.typ.empty())
            spalte.typ += ' ';
        spalte.typ += t[i].text;
        ++i;
    }
    if (i < t.size() && t[i].ist_zeichen("(")) {
        // The size of a type ("VARCHAR(120)"): numbers only; SQLite ignores them.
        for (++i; i < t.size() && !t[i].ist_zeichen(")"); ++i)
            if (t[i].art != Sqltoken::Art::Literal && !t[i].ist_zeichen(",") && !t[i].ist_zeichen("+") &&
                !t[i].ist_zeichen("-"))
                return std::nullopt;
        if (i == t.size())
            return std::nullopt;
        ++i;
    }
    // The rest split where a constraint begins outside parentheses; NOT NULL is one.
    int tiefe = 0;
    std::size_t anfang = i;
    for (std::size_t j = i; j < t.size(); ++j) {
        if (t[j].ist_zeichen("("))
            ++tiefe;
        else if (t[j].ist_zeichen(")"))
            --tiefe;
        else if (tiefe == 0 && j > anfang && beginnt_einschraenkung(t[j], true) &&
                 !(t[j].ist("null") && t[j - 1].ist("not"))) {
            spalte.teile.push_back(normalform(t.subspan(anfang, j - anfang)));
            anfang = j;
        }
    }
    if (anfang < t.size())
        spalte.teile.push_back(normalform(t.subspan(anfang)));
    return spalte;
}

constexpr std::string_view UNLESBAR = "nicht lesbare Definition";

// "CREATE TABLE name (columns and constraints)" with nothing after the closing parenthesis; for a text that
// does not have this form, why not.
std::expected<Tabellendefinition, std::string_view> tabelle_lesen(std::string_view sql) {
    const auto unlesbar = std::unexpected(UNLESBAR);
    auto zerlegt = sql_zerlegen(sql);
    if (!zerlegt)
        return unlesbar;
    std::span<const Sqltoken> t = *zerlegt;
    if (t.size() < 5 || !t[0].ist("create") || !t[1].ist("table"))
        return unlesbar;
    std::size_t i = 2;
    if (t.size() > 5 && t[2].ist("if") && t[3].ist("not") && t[4].ist("exists"))
        i = 5; // our own texts; SQLite stores them without it
    auto name = name_von(t[i]);
    if (!name || i + 1 >= t.size() || !t[i + 1].ist_zeichen("("))
        return unlesbar;
    if (!t.back().ist_zeichen(")"))
        return std::unexpected("Angaben nach der Spaltenliste");
    Tabellendefinition tabelle{*name, {}, {}};
    int tiefe = 0;
    bool geschlossen = false;
    std::size_t anfang = i + 2;
    for (std::size_t j = i + 1; j < t.size(); ++j) {
        if (t[j].ist_zeichen("(")) {
            ++tiefe;
            continue;
        }
        const bool schluss = t[j].ist_zeichen(")") && --tiefe == 0;
        if (!schluss && !(tiefe == 1 && t[j].ist_zeichen(",")))
            continue;
        // Whatever follows the list (WITHOUT ROWID, STRICT) makes it another table.
        if (schluss && j + 1 != t.size())
            return std::unexpected("Angaben nach der Spaltenliste");
        auto teil = t.subspan(anfang, j - anfang);
        if (teil.empty())
            return unlesbar;
        if (beginnt_einschraenkung(teil[0], false)) {
            tabelle.einschraenkungen.push_back(normalform(teil));
        } else {
            auto spalte = spalte_lesen(teil);
            if (!spalte)
                return unlesbar;
            tabelle.spalten.push_back(std::move(*spalte));
        }
        anfang = j + 1;
        geschlossen = schluss;
    }
    if (!geschlossen)
        return unlesbar;
    return tabelle;
}

// What a table of ours may hold: per column its affinity and every constraint any of our versions gives it,
// the table constraints of the current version, and the key all our versions have.
struct Spaltenregel {
    std::string_view affinitaet;
    std::set<std::string> teile;
};
struct Tabellenregel {
    std::map<std::string, Spaltenregel> spalten;
    std::set<std::string> einschraenkungen;
    // The primary key: a table constraint, or a part of the column `id`.
    std::string schluessel;
    bool schluessel_in_spalte = false;
};

struct Indexregel {
    std::string tabelle;
    std::string normalform;
};

struct Schemaregeln {
    std::map<std::string, Tabellenregel> tabellen;
    std::map<std::string, Indexregel> indizes;
    std::map<std::string, std::string> interne; // SQLite's own tables and their text
};

void regel_aus(Schemaregeln &regeln, std::string_view create_table) {
    auto tabelle = tabelle_lesen(create_table);
    if (!tabelle)
        return; // our own texts all read; a test holds that
    Tabellenregel &regel = regeln.tabellen[tabelle->name];
    for (auto &spalte : tabelle->spalten) {
        Spaltenregel &s = regel.spalten[spalte.name];
        s.affinitaet = affinitaet(spalte.typ);
        for (auto &teil : spalte.teile) {
            if (spalte.name == "id" && teil.starts_with("primary key")) {
                regel.schluessel = teil;
                regel.schluessel_in_spalte = true;
            }
            s.teile.insert(std::move(teil));
        }
    }
    for (auto &e : tabelle->einschraenkungen) {
        if (e.starts_with("primary key"))
            regel.schluessel = e;
        regel.einschraenkungen.insert(std::move(e));
    }
}

const Schemaregeln &schemaregeln() {
    static const Schemaregeln regeln = [] {
        Schemaregeln r;
        for (const SchemaTabelle &tabelle : schema_tabellen()) {
            regel_aus(r, tabelle.create_table);
            for (std::string_view index : tabelle.indizes) {
                auto t = sql_zerlegen(index);
                if (t && t->size() > 4)
                    r.indizes[(*t)[2].text] = {(*t)[4].text, normalform(*t)};
            }
        }
        regel_aus(r, VERLAUF_CREATE);
        regel_aus(r, DATENKENNUNG_CREATE);
        // The columns the upgrade adds, as SQLite writes them into the table's text.
        for (const NachgetrageneSpalte &n : nachgetragene_spalten()) {
            auto t = sql_zerlegen(fmt::format("{} {}", n.spalte, n.typ));
            auto spalte = t ? spalte_lesen(*t) : std::nullopt;
            if (!spalte)
                continue;
            Spaltenregel &s = r.tabellen[std::string(n.tabelle)].spalten[spalte->name];
            for (auto &teil : spalte->teile)
                s.teile.insert(std::move(teil));
        }
        // AUTOINCREMENT of the history and ANALYZE make these; their texts are SQLite's.
        for (std::string_view sql :
             {"CREATE TABLE sqlite_sequence(name,seq)", "CREATE TABLE sqlite_stat1(tbl,idx,stat)",
              "CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)"}) {
            auto t = sql_zerlegen(sql);
            r.interne[(*t)[2].text] = normalform(*t);
        }
        return r;
    }();
    return regeln;
}

// A name of the file as it may stand in a sentence: at most 60 bytes (whole characters), quoted with every
// control and invisible character spelled out.
std::string genannt(std::string_view name) {
    constexpr std::size_t HOECHSTENS = 60;
    if (name.size() <= HOECHSTENS)
        return text::zitat(name, text::Zitatform::DebugUnicode);
    std::size_t ende = HOECHSTENS;
    while (ende > 0 && (static_cast<unsigned char>(name[ende]) & 0xC0) == 0x80)
        --ende;
    return text::zitat(std::string(name.substr(0, ende)) + "…", text::Zitatform::DebugUnicode);
}

std::optional<Abweichung> tabelle_vergleichen(const Tabellenregel &regel, std::string_view name, std::string_view sql) {
    auto tabelle = tabelle_lesen(sql);
    if (!tabelle)
        return Abweichung{std::string(tabelle.error())};
    if (text::ascii_klein(name) != tabelle->name)
        return Abweichung{std::string(UNLESBAR)};
    bool hat_schluessel = false;
    std::set<std::string> gesehen;
    for (const auto &spalte : tabelle->spalten) {
        auto it = regel.spalten.find(spalte.name);
        bool passt = it != regel.spalten.end() && gesehen.insert(spalte.name).second &&
                     affinitaet(spalte.typ) == it->second.affinitaet;
        // Only a column declared INTEGER is SQLite's row id; any other key type lets ids be NULL or repeat.
        if (passt && spalte.name == "id")
            passt = spalte.typ == "integer";
        for (const auto &teil : spalte.teile) {
            if (!passt)
                break;
            passt = it->second.teile.contains(teil);
            if (regel.schluessel_in_spalte && spalte.name == "id" && teil == regel.schluessel)
                hat_schluessel = true;
        }
        if (!passt)
            return Abweichung{"Spalte " + genannt(spalte.name)};
    }
    for (const auto &e : tabelle->einschraenkungen) {
        if (!regel.einschraenkungen.contains(e))
            return Abweichung{"Einschränkung " + genannt(e)};
        if (!regel.schluessel_in_spalte && e == regel.schluessel)
            hat_schluessel = true;
    }
    if (!hat_schluessel)
        return Abweichung{"ohne ihren Primärschlüssel"};
    return std::nullopt;
}

bool ist_autoindex(std::string_view name, std::string_view tabelle) {
    const std::string anfang = "sqlite_autoindex_" + std::string(tabelle) + "_";
    if (!name.starts_with(anfang) || name.size() == anfang.size())
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(anfang.size()), name.end(), ist_ziffer);
}

struct Schemaeintrag {
    std::string typ, name, tabelle;
    std::optional<std::string> sql;
};

// Nothing when the entry is ours, else what it is.
std::optional<std::string> eintrag_beurteilen(const Schemaregeln &regeln, const Schemaeintrag &e) {
    const std::string name = text::ascii_klein(e.name);
    const std::string tabelle = text::ascii_klein(e.tabelle);
    if (e.typ == "table") {
        if (auto intern = regeln.interne.find(name); intern != regeln.interne.end())
            if (e.sql && normalform(*e.sql) == intern->second)
                return std::nullopt;
        auto regel = regeln.tabellen.find(name);
        if (regel == regeln.tabellen.end() || name != tabelle)
            return "Tabelle " + genannt(e.name);
        if (!e.sql)
            return "geänderte Tabelle " + genannt(e.name);
        if (auto abweichung = tabelle_vergleichen(regel->second, e.name, *e.sql))
            return "geänderte Tabelle " + genannt(e.name) + " (" + abweichung->text + ")";
        return std::nullopt;
    }
    if (e.typ == "index") {
        if (!e.sql && regeln.tabellen.contains(tabelle) && ist_autoindex(name, tabelle))
            return std::nullopt;
        auto regel = regeln.indizes.find(name);
        if (regel == regeln.indizes.end())
            return "Index " + genannt(e.name) + " auf Tabelle " + genannt(e.tabelle);
        if (!e.sql || tabelle != regel->second.tabelle || normalform(*e.sql) != regel->second.normalform)
            return "geänderter Index " + genannt(e.name);
        return std::nullopt;
    }
    if (e.typ == "view")
        return "Sicht " + genannt(e.name);
    if (e.typ == "trigger")
        return "Trigger " + genannt(e.name) + " auf Tabelle " + genannt(e.tabelle);
    return "Schemaeintrag " + genannt(e.name) + " der Art " + genannt(e.typ);
}

} // namespace

Ergebnis<std::vector<std::string>> fremde_schemateile(Verbindung &verbindung) {
    auto st = verbindung.vorbereiten("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
    if (!st)
        return std::unexpected(st.error());
    const Schemaregeln &regeln = schemaregeln();
    std::vector<std::string> fremde;
    for (;;) {
        auto zeile = st->schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            return fremde;
        Schemaeintrag e;
        std::string *felder[] = {&e.typ, &e.name, &e.tabelle};
        for (int i = 0; i < 3; ++i) {
            auto wert = st->optionaler_text(i);
            if (!wert)
                return std::unexpected(wert.error());
            *felder[i] = wert->value_or("");
        }
        auto sql = st->optionaler_text(3);
        if (!sql)
            return std::unexpected(sql.error());
        e.sql = std::move(*sql);
        if (auto fremd = eintrag_beurteilen(regeln, e))
            fremde.push_back(std::move(*fremd));
    }
}

Ergebnis<void> pruefe_schemaherkunft(Verbindung &verbindung) {
    auto fremde = fremde_schemateile(verbindung);
    if (!fremde)
        return std::unexpected(fremde.error());
    if (fremde->empty())
        return {};
    constexpr std::size_t GENANNT = 10;
    std::string liste;
    for (std::size_t i = 0; i < fremde->size() && i < GENANNT; ++i)
        liste += (i == 0 ? "" : ", ") + (*fremde)[i];
    if (fremde->size() > GENANNT)
        liste += fmt::format(" und {} weitere", fremde->size() - GENANNT);
    return std::unexpected(DatenFehler::veranstaltung(
        "Die Datenbank enthält Teile, die ZUQ-Tool nicht anlegt: " + liste + ". Sie wird deshalb nicht übernommen."));
}

} // namespace zuq::daten
