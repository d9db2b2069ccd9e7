/*
 * Builds the route table from a JSON resource and a fixed list, and turns endpoint names with
 * arguments into URLs. On first use, the JSON is read strictly, then its entries and the fixed
 * ones are translated into literals and placeholders. URL building searches that table from the
 * front, fills the path of the first rule it can complete and puts what is left into the query.
 * The template function checks its call, converts the values to text and adds the fragment. A bad
 * table stops the program; a bad call returns an error value.
 */
#include "server/rahmen/endpunkte.hpp"

#include "endpunkte_ressourcen.hpp"
#include "kern/json_streng.hpp"
#include "kern/programmfehler.hpp"

#include <fmt/format.h>

#include <mutex>

#include "daten/speicher/texte_lesen.hpp"
#include "text/ascii.hpp"

namespace zuq::server {

namespace {

// Entries for actions that the table file lacks, in this order after the file's entries. The
// last one is the update check, which the router serves and pages link to.
const RegelJson WEITERE[] = {
    {"verlauf.verlauf_uebersicht", "/verlauf", {"GET", "HEAD"}},
    {"verlauf.verlauf_rueckgaengig", "/verlauf/<int:eintrag_id>/rueckgaengig", {"POST"}},
    {"verlauf.verlauf_leeren", "/verlauf/leeren", {"POST"}},
    {"ergebnisbericht.ergebnisbericht_export_xlsx", "/ergebnisbericht/export.xlsx", {"GET", "HEAD"}},
    {"ergebnisbericht.ergebnisbericht_export_csv", "/ergebnisbericht/export.csv", {"GET", "HEAD"}},
    {"urkunden.urkunden_layout_vorschau", "/urkunden/layout/vorschau", {"GET", "HEAD"}},
    {"urkunden.urkunden_layout_vorschau_werte", "/urkunden/layout/vorschau-werte", {"GET", "HEAD", "POST"}},
    {"urkunden.urkunden_layout_bild_anzeigen", "/urkunden/layout/bild-anzeigen/<feldname>", {"GET", "HEAD"}},
    {"urkunden.urkunden_layout_vorlage", "/urkunden/layout/vorlage/<typ>", {"GET", "HEAD", "POST"}},
    {"urkunden.urkunden_layout_vorlage_entfernen", "/urkunden/layout/vorlage/<typ>/entfernen", {"POST"}},
    {"selbsttest.selbsttest_seite", "/selbsttest", {"GET", "HEAD", "POST"}},
    {"lizenz.update_pruefen", "/lizenz/update-pruefen", {"POST"}},
};

// Does not return, so the callers use the parsed value right after a check without an else branch.
[[noreturn]] void lesefehler(const std::string &text) {
    kern::programmfehler("endpunkte.json lesbar: " + text);
}

// Accepts a list of objects with exactly the keys endpunkt, regel and methoden, in any order.
// Empty strings and empty lists pass, so an empty outer list gives an empty table.
std::vector<RegelJson> tabelle_lesen(std::string_view text) {
    auto baum = kern::lies_json_streng(text);
    if (!baum)
        lesefehler(
            fmt::format("{} ({})", baum.error().beschreibung, kern::stelle_beschreiben(text, baum.error().stelle)));
    if (baum->art != kern::JsonKnoten::Art::liste)
        lesefehler("keine Liste");
    std::vector<RegelJson> eintraege;
    for (auto &e : baum->kinder) {
        if (e.art != kern::JsonKnoten::Art::objekt)
            lesefehler("Eintrag ist kein Objekt");
        RegelJson r;
        // Indexed like i below: 0 endpunkt, 1 regel, 2 methoden. It serves both the duplicate
        // check and the check for missing keys.
        bool gesehen[3] = {false, false, false};
        for (auto &feld : e.kinder) {
            int i = feld.schluessel == "endpunkt"   ? 0
                    : feld.schluessel == "regel"    ? 1
                    : feld.schluessel == "methoden" ? 2
                                                    : -1;
            if (i < 0)
                lesefehler(fmt::format("unbekannter Schluessel {}", feld.schluessel));
            // Without this check a second methoden list would be appended to the first, and a
            // second regel would silently replace the first.
            if (gesehen[i])
                lesefehler(fmt::format("doppelter Schluessel {}", feld.schluessel));
            gesehen[i] = true;
            if (i < 2) {
                if (feld.art != kern::JsonKnoten::Art::text)
                    lesefehler(fmt::format("{} ist kein Text", feld.schluessel));
                (i == 0 ? r.endpunkt : r.regel) = feld.text;
            } else {
                if (feld.art != kern::JsonKnoten::Art::liste)
                    lesefehler("methoden ist keine Liste");
                for (auto &m : feld.kinder) {
                    if (m.art != kern::JsonKnoten::Art::text)
                        lesefehler("Methode ist kein Text");
                    r.methoden.push_back(m.text);
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (!gesehen[i])
                lesefehler(fmt::format("fehlender Schluessel {}", i == 0 ? "endpunkt" : i == 1 ? "regel" : "methoden"));
        }
        eintraege.push_back(std::move(r));
    }
    return eintraege;
}

} // namespace

// Cuts the rule at its angle brackets from left to right: "/verlauf/<int:eintrag_id>/rueckgaengig"
// becomes the literal "/verlauf/", an Int placeholder "eintrag_id" and the literal
// "/rueckgaengig".
Regel regel_uebersetzen(const RegelJson &eintrag) {
    Regel r{eintrag.endpunkt, eintrag.regel, eintrag.methoden, {}};
    std::string_view rest = eintrag.regel;
    while (true) {
        auto auf = rest.find('<');
        if (auf == std::string_view::npos) {
            // A rule that ends in a placeholder leaves an empty rest; skipping it keeps empty
            // literals out of the parts.
            if (!rest.empty())
                r.teile.push_back({false, std::string(rest), Konverter::String});
            return r;
        }
        if (auf > 0)
            r.teile.push_back({false, std::string(rest.substr(0, auf)), Konverter::String});
        // The search starts at the opening bracket, so a '>' in the literal before it cannot be
        // taken as the end.
        auto zu = rest.find('>', auf);
        if (zu == std::string_view::npos)
            kern::programmfehler("'>' in Regel");
        std::string_view innen = rest.substr(auf + 1, zu - auf - 1);
        RegelTeil teil{true, std::string(innen), Konverter::String};
        // The first colon separates converter and name. "<typ>" has none, so the whole inner text
        // stays the name and the converter stays String.
        if (auto dp = innen.find(':'); dp != std::string_view::npos) {
            std::string_view k = innen.substr(0, dp);
            if (k == "int")
                teil.konverter = Konverter::Int;
            else if (k == "path")
                teil.konverter = Konverter::Path;
            else if (k == "string")
                teil.konverter = Konverter::String;
            else
                kern::programmfehler(fmt::format("Konverter {} in {} nicht umgesetzt", k, eintrag.regel));
            teil.text = std::string(innen.substr(dp + 1));
        }
        r.teile.push_back(std::move(teil));
        rest = rest.substr(zu + 1);
    }
}

// File entries come first, and url_bauen takes the first rule that fits, so a file entry wins over
// a further entry for the same endpoint.
std::vector<Regel> endpunkte_laden() {
    auto text = ressourcen::endpunkte_ressourcen_finden("endpunkte.json");
    if (!text)
        lesefehler("Datei fehlt");
    std::vector<Regel> tabelle;
    for (auto &e : tabelle_lesen(*text))
        tabelle.push_back(regel_uebersetzen(e));
    for (auto &e : WEITERE)
        tabelle.push_back(regel_uebersetzen(e));
    return tabelle;
}

const std::vector<Regel> &endpunkte() {
    static const std::vector<Regel> ENDPUNKTE = endpunkte_laden(); // once-only guard of the language
    return ENDPUNKTE;
}

std::string UrlFehler::text() const {
    switch (art) {
    case Art::UnbekannterEndpunkt:
        return fmt::format("unbekannter Endpunkt {}", name);
    case Art::ZuWenigWerte:
        return fmt::format("zu wenig Werte fuer Endpunkt {}", name);
    case Art::KeineGanzzahl:
        return fmt::format("{} muss eine Ganzzahl sein, nicht {}", name, wert);
    }
    // Reached only if art holds none of the three enumerators.
    return {};
}

// Works on bytes, not characters: "ä" in UTF-8 is C3 A4 and becomes "%C3%A4". A percent sign not
// listed in sicher is encoded again, so "%20" turns into "%2520". A zero byte is escaped even if
// sicher lists it.
std::string prozent_kodieren(std::string_view text, std::string_view sicher, bool leerzeichen_als_plus) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string aus;
    aus.reserve(text.size());
    for (unsigned char c : text) {
        bool bleibt = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' ||
                      (c < 0x80 && c != 0 && sicher.find(static_cast<char>(c)) != std::string_view::npos);
        if (bleibt) {
            aus += static_cast<char>(c);
        } else if (c == ' ' && leerzeichen_als_plus) {
            aus += '+';
        } else {
            aus += '%';
            // The high half of the byte comes first: 0xC3 gives index 12, 'C', then 3, '3'. The
            // unsigned loop variable keeps both indexes within 0 to 15.
            aus += hex[c >> 4];
            aus += hex[c & 15];
        }
    }
    return aus;
}

std::expected<std::string, UrlFehler> url_bauen(std::string_view endpunkt, std::span<const UrlArgument> argumente) {
    auto &tabelle = endpunkte();
    // Finds the first argument of that name that has a value; one without a value does not hide a
    // later one that has it. The pointer leads into argumente.
    auto wert_von = [&](std::string_view name) -> const std::string * {
        for (auto &a : argumente) {
            if (a.wert && a.name == name)
                return &*a.wert;
        }
        return nullptr;
    };
    // Takes the first rule of the endpoint whose placeholders all have values. A rule without
    // placeholders fits any call, so it must stand after the more specific rules of its endpoint.
    // bekannt tells an unknown name from a known one with too few values.
    const Regel *passend = nullptr;
    bool bekannt = false;
    for (auto &r : tabelle) {
        if (r.endpunkt != endpunkt)
            continue;
        bekannt = true;
        bool alle = true;
        for (auto &t : r.teile) {
            if (t.platzhalter && !wert_von(t.text))
                alle = false;
        }
        if (alle) {
            passend = &r;
            break;
        }
    }
    if (!bekannt)
        return std::unexpected(UrlFehler{UrlFehler::Art::UnbekannterEndpunkt, std::string(endpunkt), {}});
    if (!passend)
        return std::unexpected(UrlFehler{UrlFehler::Art::ZuWenigWerte, std::string(endpunkt), {}});
    std::string url;
    for (auto &t : passend->teile) {
        if (!t.platzhalter) {
            url += t.text;
            continue;
        }
        // Cannot be null: the rule was chosen because each of its placeholders has a value.
        const std::string &w = *wert_von(t.text);
        if (t.konverter == Konverter::Int) {
            auto i = daten::lies_ganzzahl_wie_int(w);
            if (!i)
                return std::unexpected(UrlFehler{UrlFehler::Art::KeineGanzzahl, t.text, w});
            // Writes the parsed number, not the text as given, so the path holds plain decimal
            // digits.
            url += fmt::format("{}", *i);
        } else {
            // Slashes stay, while '?' and '#' are escaped so that a value cannot start the query
            // or fragment: "a/b c" becomes "a/b%20c".
            url += prozent_kodieren(w, "!$&'()*+,/:;=@", false);
        }
    }
    bool erstes = true;
    // Leaves out every argument named like a placeholder, even a second one whose value was not
    // used. For the undo rule above, eintrag_id 7 and seite 2 give
    // "/verlauf/7/rueckgaengig?seite=2".
    for (auto &a : argumente) {
        if (!a.wert)
            continue;
        bool platzhalter = false;
        for (auto &t : passend->teile)
            platzhalter |= t.platzhalter && t.text == a.name;
        if (platzhalter)
            continue;
        url += erstes ? '?' : '&';
        erstes = false;
        // '&', '=' and '+' are missing from the kept characters because they have a meaning in a
        // query: "a&b c" becomes "a%26b+c".
        url += prozent_kodieren(a.name, "!$'()*,/:;?@", true);
        url += '=';
        url += prozent_kodieren(*a.wert, "!$'()*,/:;?@", true);
    }
    return url;
}

std::optional<std::string> wert_als_text(const vorlagen::Wert &wert) {
    if (wert.ist_undefiniert())
        return std::nullopt;
    return wert.anzeige();
}

// Takes the endpoint as its single positional argument and passes the named ones on in their
// order; errors of url_bauen become template errors with the same text.
vorlagen::Ergebnis url_for(const vorlagen::Aufruf &aufruf) {
    using vorlagen::Fehler;
    using vorlagen::FehlerArt;
    if (aufruf.positionell.empty())
        return std::unexpected(Fehler{FehlerArt::FehlendesArgument, "url_for needs an endpoint"});
    if (aufruf.positionell.size() > 1)
        return std::unexpected(Fehler{FehlerArt::ZuVieleArgumente, ""});
    auto *endpunkt = aufruf.positionell[0].text();
    if (!endpunkt)
        return std::unexpected(vorlagen::fehler_ungueltig("the endpoint must be a string"));
    std::vector<UrlArgument> argumente;
    argumente.reserve(aufruf.benannt.size());
    std::optional<std::string> anker;
    bool anker_gesehen = false;
    for (auto &b : aufruf.benannt) {
        // None and undefined both leave the text empty. url_bauen then drops the argument, or
        // reports too few values if a placeholder needs it.
        std::optional<std::string> text;
        if (!b.wert.ist_keiner())
            text = wert_als_text(b.wert);
        // The first _anchor is kept out of the query even when it has no value; a further one
        // would be an ordinary argument.
        if (!anker_gesehen && b.name == "_anchor") {
            anker_gesehen = true;
            anker = std::move(text);
            continue;
        }
        argumente.push_back({std::string(b.name), std::move(text)});
    }
    auto url = url_bauen(*endpunkt, argumente);
    if (!url)
        return std::unexpected(vorlagen::fehler_ungueltig(url.error().text()));
    // The fragment must follow the query. An _anchor with empty text still adds the '#'.
    if (anker) {
        *url += '#';
        *url += *anker;
    }
    return vorlagen::Wert(std::move(*url));
}

} // namespace zuq::server
