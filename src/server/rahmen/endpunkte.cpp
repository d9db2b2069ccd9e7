#include "server/rahmen/endpunkte.hpp"

#include "endpunkte_ressourcen.hpp"
#include "kern/json_streng.hpp"
#include "kern/programmfehler.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <mutex>

#include "daten/speicher/dateien.hpp"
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

[[noreturn]] void lesefehler(const std::string &text) {
    kern::programmfehler("endpunkte.json lesbar: " + text);
}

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
        bool gesehen[3] = {false, false, false};
        for (auto &feld : e.kinder) {
            int i = feld.schluessel == "endpunkt"   ? 0
                    : feld.schluessel == "regel"    ? 1
                    : feld.schluessel == "methoden" ? 2
                                                    : -1;
            if (i < 0)
                lesefehler(fmt::format("unbekannter Schluessel {}", feld.schluessel));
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

Regel regel_uebersetzen(const RegelJson &eintrag) {
    Regel r{eintrag.endpunkt, eintrag.regel, eintrag.methoden, {}};
    std::string_view rest = eintrag.regel;
    while (true) {
        auto auf = rest.find('<');
        if (auf == std::string_view::npos) {
            if (!rest.empty())
                r.teile.push_back({false, std::string(rest), Konverter::String});
            return r;
        }
        if (auf > 0)
            r.teile.push_back({false, std::string(rest.substr(0, auf)), Konverter::String});
        auto zu = rest.find('>', auf);
        if (zu == std::string_view::npos)
            kern::programmfehler("'>' in Regel");
        std::string_view innen = rest.substr(auf + 1, zu - auf - 1);
        RegelTeil teil{true, std::string(innen), Konverter::String};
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
    return {};
}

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
            aus += hex[c >> 4];
            aus += hex[c & 15];
        }
    }
    return aus;
}

std::expected<std::string, UrlFehler> url_bauen(std::string_view endpunkt, std::span<const UrlArgument> argumente) {
    auto &tabelle = endpunkte();
    auto wert_von = [&](std::string_view name) -> const std::string * {
        for (auto &a : argumente) {
            if (a.wert && a.name == name)
                return &*a.wert;
        }
        return nullptr;
    };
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
        const std::string &w = *wert_von(t.text);
        if (t.konverter == Konverter::Int) {
            auto i = daten::ganzzahl_wie_int_lesen(w);
            if (!i)
                return std::unexpected(UrlFehler{UrlFehler::Art::KeineGanzzahl, t.text, w});
            url += fmt::format("{}", *i);
        } else {
            url += prozent_kodieren(w, "!$&'()*+,/:;=@", false);
        }
    }
    bool erstes = true;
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
        std::optional<std::string> text;
        if (!b.wert.ist_keiner())
            text = wert_als_text(b.wert);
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
    if (anker) {
        *url += '#';
        *url += *anker;
    }
    return vorlagen::Wert(std::move(*url));
}

std::expected<std::vector<std::string>, std::string> json_liste_lesen(std::string_view &leser) {
    std::size_t i = 0;
    const std::string_view s = leser;
    auto leer = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
    };
    auto fehler = [&](std::string_view was) { return std::unexpected(fmt::format("Zeichen {}: {}", i + 1, was)); };
    leer();
    if (i >= s.size() || s[i] != '[')
        return fehler("'[' erwartet");
    ++i;
    std::vector<std::string> texte;
    leer();
    if (i < s.size() && s[i] == ']') {
        leser.remove_prefix(i + 1);
        return texte;
    }
    while (true) {
        leer();
        if (i >= s.size() || s[i] != '"')
            return fehler("Text erwartet");
        ++i;
        std::string t;
        while (true) {
            if (i >= s.size())
                return fehler("Text nicht beendet");
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                ++i;
                break;
            }
            if (c < 0x20)
                return fehler("Steuerzeichen im Text");
            if (c == '\\') {
                if (i + 1 >= s.size())
                    return fehler("Text nicht beendet");
                char e = s[i + 1];
                i += 2;
                switch (e) {
                case '"':
                    t += '"';
                    break;
                case '\\':
                    t += '\\';
                    break;
                case '/':
                    t += '/';
                    break;
                case 'b':
                    t += '\b';
                    break;
                case 'f':
                    t += '\f';
                    break;
                case 'n':
                    t += '\n';
                    break;
                case 'r':
                    t += '\r';
                    break;
                case 't':
                    t += '\t';
                    break;
                case 'u': {
                    auto hex4 = [&](std::size_t p) -> std::optional<std::uint32_t> {
                        if (p + 4 > s.size())
                            return std::nullopt;
                        std::uint32_t v = 0;
                        for (std::size_t k = p; k < p + 4; ++k) {
                            int d = text::hexwert(s[k]);
                            if (d < 0)
                                return std::nullopt;
                            v = v * 16 + static_cast<std::uint32_t>(d);
                        }
                        return v;
                    };
                    auto v = hex4(i);
                    if (!v)
                        return fehler("ungueltige \\u-Folge");
                    i += 4;
                    std::uint32_t cp = *v;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (i + 1 >= s.size() || s[i] != '\\' || s[i + 1] != 'u')
                            return fehler("einzelnes Ersatzzeichen");
                        auto w = hex4(i + 2);
                        if (!w || *w < 0xDC00 || *w > 0xDFFF)
                            return fehler("einzelnes Ersatzzeichen");
                        i += 6;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*w - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return fehler("einzelnes Ersatzzeichen");
                    }
                    char puffer[4];
                    std::int32_t n = 0;
                    UBool f = false;
                    U8_APPEND(puffer, n, 4, static_cast<UChar32>(cp), f);
                    t.append(puffer, static_cast<std::size_t>(n));
                    break;
                }
                default:
                    return fehler("ungueltige Escape-Folge");
                }
                continue;
            }
            // One UTF-8 character, checked.
            std::int32_t p = static_cast<std::int32_t>(i);
            UChar32 cp;
            U8_NEXT(s.data(), p, static_cast<std::int32_t>(s.size()), cp);
            if (cp < 0)
                return fehler("ungueltiges UTF-8");
            t.append(s.substr(i, static_cast<std::size_t>(p) - i));
            i = static_cast<std::size_t>(p);
        }
        texte.push_back(std::move(t));
        leer();
        if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
        }
        if (i < s.size() && s[i] == ']') {
            leser.remove_prefix(i + 1);
            return texte;
        }
        return fehler("',' oder ']' erwartet");
    }
}

} // namespace zuq::server
