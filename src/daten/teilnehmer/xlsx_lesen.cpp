// Reading the active worksheet of an XLSX/XLSM workbook into a sparse table of cell values.
//
// The ZIP container is measured before any XML is touched; the XML parts are read with expat, which never
// sees a DOCTYPE (refused outright, so no entity is declared and nothing external is resolved) and keeps
// its amplification limits. Only the chosen sheet becomes cells, and only cells that hold a value are kept.
#include "daten/teilnehmer/schueler_import.hpp"
#include "text/utf8.hpp"

#include <expat.h>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace zuq::daten {

namespace {

using kern::Zellwert;

constexpr zip_int64_t HOECHSTE_TEILE = 10'000;
constexpr std::uint64_t TEIL_GRENZE = 67'108'864;    // 64 MiB entpackt je Teil
constexpr std::uint64_t GESAMT_GRENZE = 134'217'728; // 128 MiB entpackt zusammen
constexpr std::uint64_t HALTE_GRENZE = 33'554'432;   // 32 MiB entpackt behalten, ueber alle Teile
constexpr std::size_t WORKBOOK_SUCHE = 4'194'304;    // so viel von xl/workbook.xml fuer activeTab
constexpr std::uint32_t HOECHSTE_ZEILEN = 200'000;
constexpr std::uint32_t HOECHSTE_SPALTEN = 1'000;

const std::string BOMBE = "Die Datei ist entpackt viel zu gross (Zip-Bombe?).";
const std::string ZU_GROSS = "Die Tabelle ist zu gross (zu viele Zeilen oder Spalten).";

template <typename T> using Ergebnis = std::expected<T, std::string>;

// ---------------------------------------------------------------------------------------------------------
// ZIP

struct ArchivSchliesser {
    void operator()(zip_t *archiv) const { zip_discard(archiv); }
};
using Archiv = std::unique_ptr<zip_t, ArchivSchliesser>;

struct EintragSchliesser {
    void operator()(zip_file_t *eintrag) const { zip_fclose(eintrag); }
};
using Eintrag = std::unique_ptr<zip_file_t, EintragSchliesser>;

Ergebnis<Archiv> archiv_oeffnen(std::string_view bytes) {
    zip_error_t fehler;
    // libzip takes no bytes at all for an empty archive; an empty upload is no workbook.
    if (bytes.empty()) {
        zip_error_init_with_code(&fehler, ZIP_ER_NOZIP);
        std::string text = zip_error_strerror(&fehler);
        zip_error_fini(&fehler);
        return std::unexpected(std::move(text));
    }
    zip_error_init(&fehler);
    zip_source_t *quelle = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &fehler);
    if (!quelle) {
        std::string text = zip_error_strerror(&fehler);
        zip_error_fini(&fehler);
        return std::unexpected(std::move(text));
    }
    zip_t *archiv = zip_open_from_source(quelle, ZIP_RDONLY, &fehler);
    if (!archiv) {
        std::string text = zip_error_strerror(&fehler);
        zip_error_fini(&fehler);
        zip_source_free(quelle);
        return std::unexpected(std::move(text));
    }
    zip_error_fini(&fehler);
    return Archiv(archiv);
}

Ergebnis<Eintrag> eintrag_oeffnen(zip_t *archiv, zip_uint64_t index) {
    zip_file_t *eintrag = zip_fopen_index(archiv, index, 0);
    if (!eintrag)
        return std::unexpected(std::string(zip_strerror(archiv)));
    return Eintrag(eintrag);
}

// Reads the entry in pieces of at most `stueck` bytes and hands each to `ziel` (false stops the reading);
// the count of bytes read, or the read error.
template <typename Ziel>
Ergebnis<std::uint64_t> eintrag_lesen(zip_file_t *eintrag, std::uint64_t hoechstens, std::span<char> puffer,
                                      Ziel &&ziel) {
    std::uint64_t gezaehlt = 0;
    while (gezaehlt < hoechstens) {
        const auto wunsch = static_cast<zip_uint64_t>(std::min<std::uint64_t>(puffer.size(), hoechstens - gezaehlt));
        const zip_int64_t gelesen = zip_fread(eintrag, puffer.data(), wunsch);
        if (gelesen < 0)
            return std::unexpected(std::string(zip_file_strerror(eintrag)));
        if (gelesen == 0)
            break;
        gezaehlt += static_cast<std::uint64_t>(gelesen);
        if (!ziel(std::string_view(puffer.data(), static_cast<std::size_t>(gelesen))))
            break;
    }
    return gezaehlt;
}

// The inflated parts of a measured archive, by entry index; a part that did not fit under the holding limit
// is empty here and is inflated again when it is read.
struct Teile {
    std::vector<std::optional<std::string>> inhalt;
};

// Every part inflated once; what is inflated is kept while all kept parts stay under HALTE_GRENZE, so the
// parts read afterwards are not inflated a second time. Past that limit the rest is only counted through a
// small buffer: a bomb costs time, and at most HALTE_GRENZE of memory.
Ergebnis<Teile> groessen_pruefen(zip_t *archiv) {
    const zip_int64_t anzahl = zip_get_num_entries(archiv, 0);
    if (anzahl > HOECHSTE_TEILE)
        return std::unexpected(std::string("Die Datei enthaelt zu viele Teile."));
    std::array<char, 8192> puffer;
    std::uint64_t gesamt = 0, gehalten = 0;
    Teile teile;
    teile.inhalt.resize(static_cast<std::size_t>(std::max<zip_int64_t>(anzahl, 0)));
    for (zip_int64_t i = 0; i < anzahl; ++i) {
        auto eintrag = eintrag_oeffnen(archiv, static_cast<zip_uint64_t>(i));
        if (!eintrag)
            return std::unexpected(std::move(eintrag.error()));
        std::string inhalt;
        bool behalten = true;
        std::uint64_t groesse = 0;
        while (groesse < TEIL_GRENZE + 1) {
            auto wunsch = std::min<std::uint64_t>(65536, TEIL_GRENZE + 1 - groesse);
            char *ziel = puffer.data();
            if (behalten && gehalten + groesse + wunsch <= HALTE_GRENZE) {
                inhalt.resize(static_cast<std::size_t>(groesse + wunsch));
                ziel = inhalt.data() + groesse;
            } else {
                if (behalten) {
                    behalten = false;
                    inhalt = std::string();
                }
                wunsch = std::min<std::uint64_t>(wunsch, puffer.size());
            }
            const zip_int64_t gelesen = zip_fread(eintrag->get(), ziel, static_cast<zip_uint64_t>(wunsch));
            if (gelesen < 0)
                return std::unexpected(std::string(zip_file_strerror(eintrag->get())));
            if (gelesen == 0)
                break;
            groesse += static_cast<std::uint64_t>(gelesen);
        }
        if (groesse > TEIL_GRENZE)
            return std::unexpected(BOMBE);
        gesamt += groesse;
        if (gesamt > GESAMT_GRENZE)
            return std::unexpected(BOMBE);
        if (behalten) {
            inhalt.resize(static_cast<std::size_t>(groesse));
            gehalten += groesse;
            teile.inhalt[static_cast<std::size_t>(i)] = std::move(inhalt);
        }
    }
    return teile;
}

// The kept inflated part at `index`, if it was kept.
const std::string *gehaltener_teil(const Teile &teile, zip_uint64_t index) {
    if (index >= teile.inhalt.size() || !teile.inhalt[index])
        return nullptr;
    return &*teile.inhalt[index];
}

std::optional<zip_uint64_t> eintrag_finden(zip_t *archiv, const std::string &name) {
    const zip_int64_t index = zip_name_locate(archiv, name.c_str(), 0);
    if (index < 0)
        return std::nullopt;
    return static_cast<zip_uint64_t>(index);
}

// ---------------------------------------------------------------------------------------------------------
// XML

// Element names arrive as "namespace|local"; the readers below look only at local names, so a workbook
// written with prefixes ("x:row") reads like one without.
constexpr XML_Char NS_TRENNER = '\x01';

std::string_view lokal(const XML_Char *name) {
    // One pass over the long namespace part instead of measuring it and then searching it backwards.
    const char *stelle = std::strrchr(name, NS_TRENNER);
    return std::string_view(stelle ? stelle + 1 : name);
}

std::optional<std::string_view> attribut(const XML_Char **attribute, std::string_view name) {
    for (const XML_Char **a = attribute; *a; a += 2) {
        if (lokal(a[0]) == name)
            return std::string_view(a[1]);
    }
    return std::nullopt;
}

// For each of `namen` its first attribute, as `attribut` finds it, in one pass over the attributes: a cell
// asks for three of them.
template <std::size_t N>
std::array<std::optional<std::string_view>, N> attribute(const XML_Char **attribute,
                                                         const std::array<std::string_view, N> &namen) {
    std::array<std::optional<std::string_view>, N> werte;
    for (const XML_Char **a = attribute; *a; a += 2) {
        const std::string_view name = lokal(a[0]);
        for (std::size_t i = 0; i < N; ++i) {
            if (!werte[i] && name == namen[i]) {
                werte[i] = std::string_view(a[1]);
                break;
            }
        }
    }
    return werte;
}

class XmlLeser {
public:
    virtual ~XmlLeser() = default;
    virtual void anfang(std::string_view name, const XML_Char **attribute) = 0;
    virtual void ende(std::string_view name) = 0;
    virtual void zeichen(std::string_view) {}

    // A handler that finds a fault stops the parser with its text.
    void abbrechen(std::string text) {
        if (!fehler_) {
            fehler_ = std::move(text);
            XML_StopParser(parser_, XML_FALSE);
        }
    }
    bool abgebrochen() const { return fehler_.has_value(); }

    XML_Parser parser_ = nullptr;
    std::optional<std::string> fehler_;
    std::uint64_t elemente = 0;
};

struct ParserFreigabe {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// Parses the named part with `leser`; the text of the first fault (expat's, or a handler's).
Ergebnis<void> xml_lesen(zip_t *archiv, const Teile &teile, const std::string &name, XmlLeser &leser) {
    const auto index = eintrag_finden(archiv, name);
    if (!index)
        return std::unexpected(fmt::format("There is no item named '{}' in the archive", name));

    std::unique_ptr<XML_ParserStruct, ParserFreigabe> parser(XML_ParserCreateNS(nullptr, NS_TRENNER));
    if (!parser)
        throw std::bad_alloc();
    XML_Parser p = parser.get();
    leser.parser_ = p;
    XML_SetUserData(p, &leser);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler(p, [](void *daten, const XML_Char *, const XML_Char *, const XML_Char *, int) {
        static_cast<XmlLeser *>(daten)->abbrechen("");
    });
    XML_SetElementHandler(
        p,
        [](void *daten, const XML_Char *n, const XML_Char **attribute) {
            auto *l = static_cast<XmlLeser *>(daten);
            ++l->elemente;
            l->anfang(lokal(n), attribute);
        },
        [](void *daten, const XML_Char *n) { static_cast<XmlLeser *>(daten)->ende(lokal(n)); });
    XML_SetCharacterDataHandler(p, [](void *daten, const XML_Char *s, int laenge) {
        static_cast<XmlLeser *>(daten)->zeichen(std::string_view(s, static_cast<std::size_t>(laenge)));
    });

    std::array<char, 65536> puffer;
    bool doctype = false;
    auto teil_parsen = [&](std::string_view stueck, bool letztes) {
        if (XML_Parse(p, stueck.data(), static_cast<int>(stueck.size()), letztes) == XML_STATUS_OK)
            return true;
        doctype = leser.fehler_ && leser.fehler_->empty();
        return false;
    };
    bool gut = true;
    if (const std::string *gehalten = gehaltener_teil(teile, *index)) {
        // The same pieces as read from the archive, so the parser sees its input cut the same way.
        for (std::size_t stelle = 0; gut && stelle < gehalten->size(); stelle += puffer.size())
            gut = teil_parsen(std::string_view(*gehalten).substr(stelle, puffer.size()), false);
    } else {
        auto eintrag = eintrag_oeffnen(archiv, *index);
        if (!eintrag)
            return std::unexpected(std::move(eintrag.error()));
        auto gelesen = eintrag_lesen(eintrag->get(), TEIL_GRENZE + 1, puffer, [&](std::string_view stueck) {
            gut = teil_parsen(stueck, false);
            return gut;
        });
        if (!gelesen)
            return std::unexpected(std::move(gelesen.error()));
    }
    if (gut)
        gut = teil_parsen({}, true);
    if (gut)
        return {};
    if (doctype)
        return std::unexpected(fmt::format("{}: a DOCTYPE is not allowed in a workbook part", name));
    if (leser.fehler_)
        return std::unexpected(std::move(*leser.fehler_));
    return std::unexpected(fmt::format("{}: {} (line {}, column {})", name, XML_ErrorString(XML_GetErrorCode(p)),
                                       XML_GetCurrentLineNumber(p), XML_GetCurrentColumnNumber(p)));
}

// ---------------------------------------------------------------------------------------------------------
// Package: relationships, workbook, shared strings, styles

struct Beziehung {
    std::string typ, ziel;
};

struct BeziehungsLeser : XmlLeser {
    std::map<std::string, Beziehung, std::less<>> nach_id;
    std::vector<Beziehung> alle;
    void anfang(std::string_view name, const XML_Char **a) override {
        if (name != "Relationship")
            return;
        if (attribut(a, "TargetMode").value_or("") == "External")
            return;
        Beziehung b{std::string(attribut(a, "Type").value_or("")), std::string(attribut(a, "Target").value_or(""))};
        alle.push_back(b);
        nach_id.emplace(std::string(attribut(a, "Id").value_or("")), std::move(b));
    }
    void ende(std::string_view) override {}
};

// The folder of a part ("xl/" for "xl/workbook.xml").
std::string ordner_von(std::string_view teil) {
    const auto stelle = teil.rfind('/');
    return stelle == std::string_view::npos ? std::string() : std::string(teil.substr(0, stelle + 1));
}

// A relationship target as a part name: absolute from the package root, else relative to `ordner`.
std::string ziel_aufloesen(std::string_view ordner, std::string_view ziel) {
    std::string pfad = ziel.starts_with('/') ? std::string(ziel.substr(1)) : std::string(ordner) + std::string(ziel);
    std::vector<std::string> teile;
    std::size_t anfang = 0;
    while (anfang <= pfad.size()) {
        auto ende = pfad.find('/', anfang);
        if (ende == std::string::npos)
            ende = pfad.size();
        std::string teil = pfad.substr(anfang, ende - anfang);
        if (teil == "..") {
            if (!teile.empty())
                teile.pop_back();
        } else if (!teil.empty() && teil != ".") {
            teile.push_back(std::move(teil));
        }
        anfang = ende + 1;
    }
    std::string ergebnis;
    for (const auto &t : teile)
        ergebnis += (ergebnis.empty() ? "" : "/") + t;
    return ergebnis;
}

std::string rels_von(std::string_view teil) {
    const auto stelle = teil.rfind('/');
    const std::string_view datei = stelle == std::string_view::npos ? teil : teil.substr(stelle + 1);
    return ordner_von(teil) + "_rels/" + std::string(datei) + ".rels";
}

struct MappenLeser : XmlLeser {
    bool datum1904 = false;
    std::vector<std::pair<std::string, std::string>> blaetter; // (Name, Beziehungs-Id)
    void anfang(std::string_view name, const XML_Char **a) override {
        if (name == "workbookPr") {
            const auto wert = attribut(a, "date1904").value_or("");
            datum1904 = wert == "1" || wert == "true";
        } else if (name == "sheet") {
            blaetter.emplace_back(std::string(attribut(a, "name").value_or("")),
                                  std::string(attribut(a, "id").value_or("")));
        }
    }
    void ende(std::string_view) override {}
};

struct TexteLeser : XmlLeser {
    std::vector<std::string> texte;
    int in_si = 0, in_t = 0, in_rph = 0;
    void anfang(std::string_view name, const XML_Char **) override {
        if (name == "si") {
            ++in_si;
            texte.emplace_back();
        } else if (name == "t") {
            ++in_t;
        } else if (name == "rPh") {
            ++in_rph;
        }
    }
    void ende(std::string_view name) override {
        if (name == "si")
            --in_si;
        else if (name == "t")
            --in_t;
        else if (name == "rPh")
            --in_rph;
    }
    void zeichen(std::string_view s) override {
        if (in_si > 0 && in_t > 0 && in_rph == 0)
            texte.back().append(s);
    }
};

// Whether a number format code shows a date or a time: outside quotes, escapes, fill and padding
// characters and bracketed parts (colours, conditions, locales; elapsed [h], [m], [s] count), its first
// section holds one of the letters d, m, y, h, s.
bool ist_datumsformat(std::string_view code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';')
            return false;
        if (c == '"') {
            const auto ende = code.find('"', i + 1);
            if (ende == std::string_view::npos)
                return false;
            i = ende;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const auto ende = code.find(']', i + 1);
            if (ende == std::string_view::npos)
                return false;
            const std::string_view innen = code.substr(i + 1, ende - i - 1);
            if (!innen.empty() && innen.size() <= 2 && std::all_of(innen.begin(), innen.end(), [&](char z) {
                    const char k = static_cast<char>(z | 0x20);
                    return z == innen[0] && (k == 'h' || k == 'm' || k == 's');
                }))
                return true;
            i = ende;
        } else {
            const char k = static_cast<char>(c | 0x20);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                if (k == 'd' || k == 'm' || k == 'y' || k == 'h' || k == 's')
                    return true;
            }
        }
    }
    return false;
}

bool ist_eingebautes_datumsformat(std::int64_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

struct StileLeser : XmlLeser {
    std::map<std::int64_t, std::string> formate;
    std::vector<std::int64_t> xf_formate;
    int in_cellxfs = 0;
    void anfang(std::string_view name, const XML_Char **a) override {
        if (name == "numFmt") {
            std::int64_t id = 0;
            const auto text = attribut(a, "numFmtId").value_or("");
            if (std::from_chars(text.data(), text.data() + text.size(), id).ec == std::errc())
                formate[id] = std::string(attribut(a, "formatCode").value_or(""));
        } else if (name == "cellXfs") {
            ++in_cellxfs;
        } else if (name == "xf" && in_cellxfs > 0) {
            std::int64_t id = 0;
            const auto text = attribut(a, "numFmtId").value_or("0");
            std::from_chars(text.data(), text.data() + text.size(), id);
            xf_formate.push_back(id);
        }
    }
    void ende(std::string_view name) override {
        if (name == "cellXfs")
            --in_cellxfs;
    }
    std::vector<bool> datumsstile() const {
        std::vector<bool> ergebnis;
        for (std::int64_t id : xf_formate) {
            const auto eigen = formate.find(id);
            ergebnis.push_back(eigen != formate.end() ? ist_datumsformat(eigen->second)
                                                      : ist_eingebautes_datumsformat(id));
        }
        return ergebnis;
    }
};

// ---------------------------------------------------------------------------------------------------------
// Cell values

// Days since 1970-01-01 to (year, month, day) in the proleptic Gregorian calendar.
std::array<std::int64_t, 3> datum_aus_tagen(std::int64_t tage) {
    tage += 719468;
    const std::int64_t aera = (tage >= 0 ? tage : tage - 146096) / 146097;
    const std::int64_t tag_der_aera = tage - aera * 146097;
    const std::int64_t jahr_der_aera =
        (tag_der_aera - tag_der_aera / 1460 + tag_der_aera / 36524 - tag_der_aera / 146096) / 365;
    const std::int64_t tag_des_jahrs = tag_der_aera - (365 * jahr_der_aera + jahr_der_aera / 4 - jahr_der_aera / 100);
    const std::int64_t mp = (5 * tag_des_jahrs + 2) / 153;
    const std::int64_t tag = tag_des_jahrs - (153 * mp + 2) / 5 + 1;
    const std::int64_t monat = mp < 10 ? mp + 3 : mp - 9;
    return {jahr_der_aera + aera * 400 + (monat <= 2 ? 1 : 0), monat, tag};
}

// `n` (0 to 10^stellen - 1) with leading zeros; a date column costs a few of these per cell.
void ziffern_anhaengen(std::string &text, std::int64_t n, int stellen) {
    std::array<char, 4> z{};
    for (int i = stellen - 1; i >= 0; --i) {
        z[static_cast<std::size_t>(i)] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    text.append(z.data(), static_cast<std::size_t>(stellen));
}

// Of a day's milliseconds (below one day) "hh:mm:ss", with ".mmm000" when they are not whole seconds.
void uhrzeit_anhaengen(std::string &text, std::int64_t ms) {
    ziffern_anhaengen(text, ms / 3'600'000, 2);
    text += ':';
    ziffern_anhaengen(text, ms / 60'000 % 60, 2);
    text += ':';
    ziffern_anhaengen(text, ms / 1000 % 60, 2);
    if (ms % 1000 != 0) {
        text += '.';
        ziffern_anhaengen(text, ms % 1000, 3);
        text += "000";
    }
}

std::string uhrzeit_text(std::int64_t ms) {
    std::string text;
    uhrzeit_anhaengen(text, ms);
    return text;
}

std::string ohne_exponent(double wert) {
    std::array<char, 400> puffer;
    const auto ergebnis = std::to_chars(puffer.data(), puffer.data() + puffer.size(), wert, std::chars_format::fixed);
    return std::string(puffer.data(), ergebnis.ptr);
}

Zellwert datum_umwandeln(double v, bool datum1904) {
    constexpr double MS_TAG = 86'400'000.0;
    if (v >= 0 && v < 1) {
        const double ms = std::round(v * MS_TAG);
        if (ms < MS_TAG)
            return kern::Text{uhrzeit_text(static_cast<std::int64_t>(ms))};
    }
    double f = v + (datum1904 ? 1462.0 : 0.0);
    if (f < 60)
        f += 1;
    const double ms = std::round(f * MS_TAG);
    // Years 1 to 9999 only; 1899-12-30 lies 693,593 days after 0001-01-01 and 2,958,465 days before 10000-01-01.
    if (std::isfinite(ms) && ms >= -693'593.0 * MS_TAG && ms < 2'958'466.0 * MS_TAG) {
        const auto gesamt = static_cast<std::int64_t>(ms);
        std::int64_t tage = gesamt / 86'400'000, rest = gesamt % 86'400'000;
        if (rest < 0) {
            rest += 86'400'000;
            --tage;
        }
        const auto [jahr, monat, tag] = datum_aus_tagen(tage - 25'569);
        if (jahr >= 1 && jahr <= 9999) {
            std::string text;
            text.reserve(26);
            ziffern_anhaengen(text, jahr, 4);
            text += '-';
            ziffern_anhaengen(text, monat, 2);
            text += '-';
            ziffern_anhaengen(text, tag, 2);
            text += ' ';
            uhrzeit_anhaengen(text, rest);
            return kern::Datum{std::move(text), jahr};
        }
    }
    return kern::Text{ohne_exponent(v)};
}

Zellwert zahl_umwandeln(double x) {
    if (std::trunc(x) == x && std::fabs(x) < 1e15)
        return kern::Ganzzahl{static_cast<std::int64_t>(x)};
    return kern::Kommazahl{x};
}

// ---------------------------------------------------------------------------------------------------------
// The sheet

// "AB12" to (column index, row index), saturating far beyond the limits; none for anything else.
struct Position {
    std::optional<std::uint32_t> spalte, zeile;
};

std::optional<Position> position_lesen(std::string_view ref, bool zeile_noetig) {
    std::size_t i = 0;
    if (i < ref.size() && ref[i] == '$')
        ++i;
    std::uint64_t spalte = 0;
    const std::size_t buchstaben_anfang = i;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        spalte =
            std::min<std::uint64_t>(spalte * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1), 1'000'000'000);
        ++i;
    }
    if (i < ref.size() && ref[i] == '$')
        ++i;
    std::uint64_t zeile = 0;
    const std::size_t ziffern_anfang = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
        zeile = std::min<std::uint64_t>(zeile * 10 + static_cast<std::uint64_t>(ref[i] - '0'), 1'000'000'000);
        ++i;
    }
    if (i != ref.size())
        return std::nullopt;
    Position p;
    if (i > ziffern_anfang) {
        if (zeile == 0)
            return std::nullopt;
        p.zeile = static_cast<std::uint32_t>(zeile - 1);
    } else if (zeile_noetig) {
        return std::nullopt;
    }
    if (ziffern_anfang > buchstaben_anfang)
        p.spalte = static_cast<std::uint32_t>(spalte - 1);
    else if (zeile_noetig)
        return std::nullopt;
    return p;
}

bool bereich_gueltig(std::string_view ref) {
    const auto doppelpunkt = ref.find(':');
    if (doppelpunkt == std::string_view::npos)
        return position_lesen(ref, false).has_value() && !ref.empty();
    const std::string_view links = ref.substr(0, doppelpunkt), rechts = ref.substr(doppelpunkt + 1);
    return !links.empty() && !rechts.empty() && position_lesen(links, false) && position_lesen(rechts, false);
}

struct BlattLeser : XmlLeser {
    const std::vector<std::string> *texte = nullptr;
    const std::vector<bool> *datumsstile = nullptr;
    bool datum1904 = false;
    Blatttabelle tabelle;

    bool hat_blattdaten = false;
    int in_blattdaten = 0;
    std::int64_t zeile = -1;  // index of the current row
    std::int64_t spalte = -1; // index of the last cell in it
    // the open cell
    bool in_zelle = false;
    std::string typ;
    std::size_t stil = 0;
    std::optional<std::string> v;
    bool in_v = false, in_is = false, in_t = false, hat_is = false;
    int in_rph = 0;
    std::string inline_text;
    std::size_t breite = 0; // the cells of the row last written to

    void anfang(std::string_view name, const XML_Char **a) override {
        if (abgebrochen())
            return;
        if (name == "dimension" && !hat_blattdaten) {
            const auto ref = attribut(a, "ref").value_or("");
            if (!bereich_gueltig(ref))
                abbrechen(fmt::format("Invalid dimension reference '{}'", ref));
            return;
        }
        if (name == "sheetData") {
            hat_blattdaten = true;
            ++in_blattdaten;
            return;
        }
        if (in_blattdaten == 0)
            return;
        if (name == "row" && !in_zelle) {
            if (const auto r = attribut(a, "r")) {
                std::uint64_t n = 0;
                const auto [ende, ec] = std::from_chars(r->data(), r->data() + r->size(), n);
                if (ec != std::errc() || ende != r->data() + r->size() || n == 0)
                    return abbrechen(fmt::format("Invalid row number '{}'", *r));
                zeile = static_cast<std::int64_t>(std::min<std::uint64_t>(n, 1'000'000'000)) - 1;
            } else {
                ++zeile;
            }
            spalte = -1;
        } else if (name == "c") {
            in_zelle = true;
            const auto [t, s, r] = attribute<3>(a, {"t", "s", "r"});
            typ = t.value_or("n");
            v.reset();
            hat_is = false;
            inline_text.clear();
            stil = 0;
            if (s)
                std::from_chars(s->data(), s->data() + s->size(), stil);
            if (r) {
                const auto p = position_lesen(*r, true);
                if (!p)
                    return abbrechen(fmt::format("Invalid cell reference '{}'", *r));
                zeile = *p->zeile;
                spalte = *p->spalte;
            } else {
                if (zeile < 0)
                    zeile = 0;
                ++spalte;
            }
        } else if (in_zelle && name == "v") {
            in_v = true;
            v.emplace();
        } else if (in_zelle && name == "is") {
            in_is = true;
            hat_is = true;
        } else if (in_is && name == "t") {
            in_t = true;
        } else if (in_is && name == "rPh") {
            ++in_rph;
        }
    }

    void zeichen(std::string_view s) override {
        if (in_v)
            v->append(s);
        else if (in_t && in_rph == 0)
            inline_text.append(s);
    }

    void ende(std::string_view name) override {
        if (abgebrochen())
            return;
        if (name == "sheetData") {
            --in_blattdaten;
        } else if (name == "v") {
            in_v = false;
        } else if (name == "is") {
            in_is = false;
        } else if (name == "t") {
            in_t = false;
        } else if (name == "rPh") {
            --in_rph;
        } else if (name == "c" && in_zelle) {
            in_zelle = false;
            zelle_abschliessen();
        }
    }

    std::optional<Zellwert> wert_bilden() {
        if (typ == "inlineStr") {
            if (!hat_is)
                return std::nullopt;
            return kern::Text{std::move(inline_text)};
        }
        if (!v || v->empty())
            return std::nullopt;
        const std::string &text = *v;
        if (typ == "s") {
            std::size_t index = 0;
            const auto [ende, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
            if (ec != std::errc() || ende != text.data() + text.size() || index >= texte->size()) {
                abbrechen(fmt::format("Shared string index '{}' out of range", text));
                return std::nullopt;
            }
            return kern::Text{(*texte)[index]};
        }
        if (typ == "str" || typ == "d")
            return kern::Text{text};
        if (typ == "e")
            return kern::Text{text == "#GETTING_DATA" ? std::string("#DATA!") : text};
        if (typ == "b") {
            if (text == "1" || text == "true")
                return kern::Wahrheitswert{true};
            if (text == "0" || text == "false")
                return kern::Wahrheitswert{false};
            abbrechen(fmt::format("Invalid boolean value '{}'", text));
            return std::nullopt;
        }
        if (typ != "n") {
            abbrechen(fmt::format("Unsupported cell type '{}'", typ));
            return std::nullopt;
        }
        const bool datum = stil < datumsstile->size() && (*datumsstile)[stil];
        const char *anfang = text.data(), *ende = text.data() + text.size();
        if (!datum && text.find_first_of(".eE") == std::string::npos) {
            std::int64_t ganz = 0;
            const auto [stelle, ec] = std::from_chars(anfang, ende, ganz);
            if (ec == std::errc() && stelle == ende)
                return kern::Ganzzahl{ganz};
        }
        double zahl = 0;
        const auto [stelle, ec] = std::from_chars(anfang, ende, zahl);
        if (ec != std::errc() || stelle != ende) {
            abbrechen(fmt::format("Invalid numeric value '{}'", text));
            return std::nullopt;
        }
        return datum ? datum_umwandeln(zahl, datum1904) : zahl_umwandeln(zahl);
    }

    void zelle_abschliessen() {
        auto wert = wert_bilden();
        if (!wert)
            return;
        if (zeile >= HOECHSTE_ZEILEN || spalte >= HOECHSTE_SPALTEN)
            return abbrechen(ZU_GROSS);
        const auto z = static_cast<std::size_t>(zeile);
        const auto s = static_cast<std::uint32_t>(spalte);
        if (tabelle.size() <= z)
            tabelle.resize(z + 1);
        Blattzeile &reihe = tabelle[z];
        if (reihe.empty() || reihe.back().spalte < s) {
            // Rows of a list are about as wide as the one before: one allocation per row instead of several.
            if (reihe.capacity() == 0)
                reihe.reserve(std::max<std::size_t>(breite, 1));
            reihe.push_back({s, std::move(*wert)});
            breite = reihe.size();
            return;
        }
        auto stelle =
            std::lower_bound(reihe.begin(), reihe.end(), s,
                             [](const Blattzelle &zelle, std::uint32_t spalte) { return zelle.spalte < spalte; });
        if (stelle != reihe.end() && stelle->spalte == s)
            stelle->wert = std::move(*wert);
        else
            reihe.insert(stelle, {s, std::move(*wert)});
    }
};

// ---------------------------------------------------------------------------------------------------------
// activeTab

bool ist_leerraum_zeichen(UChar32 c) {
    return u_isUWhiteSpace(c);
}

std::size_t aktives_blatt(zip_t *archiv, const Teile &teile) {
    const auto index = eintrag_finden(archiv, "xl/workbook.xml");
    if (!index)
        return 0;
    std::string gelesener;
    std::string_view inhalt;
    if (const std::string *gehalten = gehaltener_teil(teile, *index)) {
        inhalt = std::string_view(*gehalten).substr(0, WORKBOOK_SUCHE);
    } else {
        auto eintrag = eintrag_oeffnen(archiv, *index);
        if (!eintrag)
            return 0;
        std::array<char, 65536> puffer;
        auto gelesen = eintrag_lesen(eintrag->get(), WORKBOOK_SUCHE, puffer, [&](std::string_view stueck) {
            gelesener.append(stueck);
            return true;
        });
        if (!gelesen)
            return 0;
        inhalt = gelesener;
    }
    if (!zuq::text::ist_utf8(inhalt))
        return 0;
    const auto anfang = inhalt.find("<workbookView");
    if (anfang == std::string::npos)
        return 0;
    const auto ende = inhalt.find('>', anfang);
    const std::string_view tag = inhalt.substr(anfang, ende == std::string::npos ? std::string::npos : ende - anfang);

    std::vector<std::string_view> stuecke;
    std::int32_t i = 0, stueck_anfang = 0;
    const auto laenge = static_cast<std::int32_t>(tag.size());
    while (i < laenge) {
        const std::int32_t vorher = i;
        UChar32 c = 0;
        U8_NEXT(tag.data(), i, laenge, c);
        if (ist_leerraum_zeichen(c)) {
            if (vorher > stueck_anfang)
                stuecke.push_back(tag.substr(static_cast<std::size_t>(stueck_anfang),
                                             static_cast<std::size_t>(vorher - stueck_anfang)));
            stueck_anfang = i;
        }
    }
    if (laenge > stueck_anfang)
        stuecke.push_back(tag.substr(static_cast<std::size_t>(stueck_anfang)));

    for (std::string_view stueck : stuecke) {
        if (!stueck.starts_with("activeTab=\""))
            continue;
        std::string_view rest = stueck.substr(11);
        while (!rest.empty() && (rest.back() == '/' || rest.back() == '"'))
            rest.remove_suffix(1);
        if (rest.starts_with('+'))
            rest.remove_prefix(1);
        if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char z) { return z >= '0' && z <= '9'; }))
            return 0;
        std::uint64_t wert = 0;
        const auto [stelle, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), wert);
        if (ec != std::errc() || stelle != rest.data() + rest.size())
            return 0;
        return static_cast<std::size_t>(std::min<std::uint64_t>(wert, std::numeric_limits<std::size_t>::max()));
    }
    return 0;
}

bool typ_ist(std::string_view typ, std::string_view endung) {
    return typ.ends_with("/" + std::string(endung));
}

} // namespace

std::expected<Blatttabelle, std::string> xlsx_tabelle_lesen(std::string_view bytes) {
    auto archiv = archiv_oeffnen(bytes);
    if (!archiv)
        return std::unexpected(std::move(archiv.error()));
    auto teile = groessen_pruefen(archiv->get());
    if (!teile)
        return std::unexpected(std::move(teile.error()));
    zip_t *z = archiv->get();

    // The main part through the package relationships; a package without them is tried at the usual place.
    std::string mappe = "xl/workbook.xml";
    if (eintrag_finden(z, "_rels/.rels")) {
        BeziehungsLeser paket;
        if (auto gelesen = xml_lesen(z, *teile, "_rels/.rels", paket); !gelesen)
            return std::unexpected(std::move(gelesen.error()));
        const auto haupt = std::find_if(paket.alle.begin(), paket.alle.end(),
                                        [](const Beziehung &b) { return typ_ist(b.typ, "officeDocument"); });
        if (haupt == paket.alle.end())
            return std::unexpected(std::string("The package has no office document relationship"));
        mappe = ziel_aufloesen("", haupt->ziel);
    }
    MappenLeser mappen_leser;
    if (auto gelesen = xml_lesen(z, *teile, mappe, mappen_leser); !gelesen)
        return std::unexpected(std::move(gelesen.error()));
    BeziehungsLeser mappen_beziehungen;
    if (eintrag_finden(z, rels_von(mappe))) {
        if (auto gelesen = xml_lesen(z, *teile, rels_von(mappe), mappen_beziehungen); !gelesen)
            return std::unexpected(std::move(gelesen.error()));
    }
    const std::string ordner = ordner_von(mappe);

    TexteLeser texte;
    StileLeser stile;
    for (const Beziehung &b : mappen_beziehungen.alle) {
        XmlLeser *leser = typ_ist(b.typ, "sharedStrings") ? static_cast<XmlLeser *>(&texte)
                          : typ_ist(b.typ, "styles")      ? static_cast<XmlLeser *>(&stile)
                                                          : nullptr;
        if (!leser)
            continue;
        if (auto gelesen = xml_lesen(z, *teile, ziel_aufloesen(ordner, b.ziel), *leser); !gelesen)
            return std::unexpected(std::move(gelesen.error()));
    }
    const std::vector<bool> datumsstile = stile.datumsstile();

    // Of the same workbook the sheet that was active when it was saved: read from the raw text of the main
    // part at its usual place, never failing.
    if (mappen_leser.blaetter.empty())
        return std::unexpected(std::string("Die Datei enthaelt kein Tabellenblatt"));
    std::size_t aktiv = aktives_blatt(z, *teile);
    if (aktiv >= mappen_leser.blaetter.size())
        aktiv = 0;
    const auto &[blattname, blatt_id] = mappen_leser.blaetter[aktiv];
    const auto beziehung = mappen_beziehungen.nach_id.find(blatt_id);
    if (beziehung == mappen_beziehungen.nach_id.end())
        return std::unexpected(fmt::format("Worksheet {} not found", blattname));

    BlattLeser blatt;
    blatt.texte = &texte.texte;
    blatt.datumsstile = &datumsstile;
    blatt.datum1904 = mappen_leser.datum1904;
    const std::string teil = ziel_aufloesen(ordner, beziehung->second.ziel);
    if (auto gelesen = xml_lesen(z, *teile, teil, blatt); !gelesen)
        return std::unexpected(std::move(gelesen.error()));
    if (!blatt.hat_blattdaten)
        return Blatttabelle{};
    return std::move(blatt.tabelle);
}

} // namespace zuq::daten
