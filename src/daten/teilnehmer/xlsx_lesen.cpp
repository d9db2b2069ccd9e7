// Reading the active worksheet of an XLSX/XLSM workbook into a sparse table of cell values.
//
// The ZIP container is measured before any XML is touched; the XML parts are read with expat, which never
// sees a DOCTYPE (refused outright, so no entity is declared and nothing external is resolved) and keeps
// its amplification limits. Only the chosen sheet becomes cells, and only cells that hold a value are kept.
//
// A refused file gets a German sentence that names the cause as the teacher can act on it (not a workbook at
// all, an old .xls or an .ods under a workbook name, password-protected, damaged); what libzip or expat say
// about it travels along for the log only.
#include "daten/teilnehmer/schueler_import.hpp"
#include "text/ascii.hpp"

#include <expat.h>
#include <fmt/format.h>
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
constexpr std::uint32_t HOECHSTE_ZEILEN = 200'000;
constexpr std::uint32_t HOECHSTE_SPALTEN = 1'000;

const std::string BOMBE = "Die Datei ist entpackt viel zu gross (Zip-Bombe?).";
const std::string ZU_GROSS = "Die Tabelle ist zu gross (zu viele Zeilen oder Spalten).";

const std::string LEER =
    "Die Datei ist leer. Bitte die Liste im Tabellenprogramm erneut speichern und noch einmal hochladen.";
const std::string KEINE_MAPPE = "Die Datei ist keine Excel-Arbeitsmappe. Bitte die Liste im Tabellenprogramm als "
                                "„.xlsx“ oder „.csv“ speichern und diese Datei hochladen.";
const std::string VERSCHLUESSELT =
    "Die Arbeitsmappe ist mit einem Kennwort geschützt (verschlüsselt) und kann nicht gelesen werden. Bitte den "
    "Kennwortschutz im Tabellenprogramm entfernen, die Mappe erneut speichern und hochladen.";
const std::string ALTES_XLS =
    "Die Datei ist trotz ihres Namens eine Arbeitsmappe im alten Excel-Format „.xls“. Bitte sie im "
    "Tabellenprogramm als „.xlsx“ oder „.csv“ speichern und diese Datei hochladen.";
const std::string ODS =
    "Die Datei ist trotz ihres Namens eine OpenDocument-Tabelle „.ods“. Bitte sie im Tabellenprogramm "
    "als „.xlsx“ oder „.csv“ speichern und diese Datei hochladen.";
const std::string BESCHAEDIGT = "Die Arbeitsmappe ist beschädigt und kann nicht gelesen werden. Bitte sie im "
                                "Tabellenprogramm erneut speichern (oder noch einmal herunterladen) und hochladen.";
const std::string OHNE_MAPPENTEIL =
    "Der Datei fehlt der Teil mit der Mappe selbst, den jede Excel-Arbeitsmappe hat; sie ist keine Arbeitsmappe "
    "oder beschädigt. Bitte die Liste im Tabellenprogramm als „.xlsx“ oder „.csv“ speichern "
    "und diese Datei hochladen.";
const std::string GEPACKT = "Die Arbeitsmappe ist auf eine Art gepackt, die nicht gelesen werden kann. Bitte sie "
                            "im Tabellenprogramm erneut als „.xlsx“ speichern und hochladen.";

template <typename T> using Ergebnis = std::expected<T, MappenFehler>;

MappenFehler eigener_fehler(std::string meldung) {
    return {std::move(meldung), {}};
}

// A fault that libzip reports, by its code: what the teacher can do about it differs only for encrypted
// entries and packing methods it does not know; everything else means the archive is damaged.
MappenFehler zip_fehler(int code, std::string text) {
    switch (code) {
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return {VERSCHLUESSELT, std::move(text)};
    case ZIP_ER_COMPNOTSUPP:
        return {GEPACKT, std::move(text)};
    default:
        return {BESCHAEDIGT, std::move(text)};
    }
}

// ---------------------------------------------------------------------------------------------------------
// OLE compound files: what an old .xls and an encrypted workbook are

constexpr std::string_view OLE_KENNUNG = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

std::uint32_t le32(std::string_view b, std::size_t stelle) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[stelle])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[stelle + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[stelle + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[stelle + 3])) << 24;
}

std::uint16_t le16(std::string_view b, std::size_t stelle) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[stelle]) | static_cast<unsigned char>(b[stelle + 1])
                                                                                  << 8);
}

// Hands the name of every stream in the directory of a compound file to `name` (ASCII characters kept,
// every other one as "?") until it returns false; nothing when the header or the directory does not read.
// Every chain is followed at most as many steps as the file has sectors, so a looping or absurd table ends
// the reading instead of running on.
template <typename Name> void verbund_stroeme(std::string_view b, Name &&name) {
    if (b.size() < 512 || !b.starts_with(OLE_KENNUNG))
        return;
    const std::uint16_t verschiebung = le16(b, 30);
    if (verschiebung != 9 && verschiebung != 12)
        return;
    const std::size_t sektor = std::size_t{1} << verschiebung;
    if (b.size() < 2 * sektor)
        return;
    const std::size_t sektoren = b.size() / sektor - 1; // sector n starts at (n + 1) * sector size
    auto sektor_da = [&](std::uint32_t n) { return n < sektoren; };
    auto sektor_von = [&](std::uint32_t n) { return b.substr((std::size_t{n} + 1) * sektor, sektor); };

    // The sectors of the allocation table: 109 in the header, more in the chain of extension sectors.
    std::vector<std::uint32_t> tafel;
    const std::uint32_t tafel_anzahl = le32(b, 44);
    for (std::size_t i = 0; i < 109 && tafel.size() < tafel_anzahl; ++i) {
        const std::uint32_t n = le32(b, 76 + 4 * i);
        if (!sektor_da(n))
            break;
        tafel.push_back(n);
    }
    std::uint32_t weiter = le32(b, 68);
    for (std::size_t schritte = 0; tafel.size() < tafel_anzahl && sektor_da(weiter) && schritte < sektoren;
         ++schritte) {
        const std::string_view erweiterung = sektor_von(weiter);
        for (std::size_t i = 0; i + 4 < sektor && tafel.size() < tafel_anzahl; i += 4) {
            const std::uint32_t n = le32(erweiterung, i);
            if (!sektor_da(n))
                break;
            tafel.push_back(n);
        }
        weiter = le32(erweiterung, sektor - 4);
    }
    const std::size_t je_sektor = sektor / 4;
    auto naechster = [&](std::uint32_t n) -> std::uint32_t {
        const std::size_t tafelsektor = n / je_sektor;
        if (tafelsektor >= tafel.size())
            return 0xFFFFFFFE;
        return le32(sektor_von(tafel[tafelsektor]), (n % je_sektor) * 4);
    };

    // The directory: 128-byte entries; a stream (type 2) carries its name in UTF-16LE with its length in bytes,
    // the closing zero included.
    std::uint32_t n = le32(b, 48);
    for (std::size_t schritte = 0; sektor_da(n) && schritte < sektoren; ++schritte, n = naechster(n)) {
        const std::string_view verzeichnis = sektor_von(n);
        for (std::size_t e = 0; e + 128 <= sektor; e += 128) {
            const std::string_view eintrag = verzeichnis.substr(e, 128);
            if (eintrag[66] != 2)
                continue;
            const std::size_t laenge = std::min<std::size_t>(le16(eintrag, 64), 64);
            std::string text;
            for (std::size_t i = 0; i + 3 < laenge; i += 2) {
                const std::uint16_t z = le16(eintrag, i);
                text += z < 128 && z >= 32 ? static_cast<char>(z) : '?';
            }
            if (!name(std::string_view(text)))
                return;
        }
    }
}

// What a compound file holds: an encrypted package is a password-protected workbook, a Workbook or Book
// stream an old .xls.
struct Verbundinhalt {
    bool verschluesselt = false, arbeitsmappe = false;
};

Verbundinhalt verbundinhalt(std::string_view bytes) {
    Verbundinhalt inhalt;
    verbund_stroeme(bytes, [&](std::string_view name) {
        inhalt.verschluesselt = inhalt.verschluesselt || text::ascii_gleich(name, "EncryptedPackage");
        inhalt.arbeitsmappe =
            inhalt.arbeitsmappe || text::ascii_gleich(name, "Workbook") || text::ascii_gleich(name, "Book");
        return !inhalt.verschluesselt;
    });
    return inhalt;
}

// Why bytes that are no ZIP archive are no workbook; a file that begins like a ZIP archive but has no
// directory was cut off or damaged.
MappenFehler keine_zip_datei(std::string_view bytes, std::string beschreibung) {
    if (bytes.starts_with("PK"))
        return {BESCHAEDIGT, std::move(beschreibung)};
    if (!bytes.starts_with(OLE_KENNUNG))
        return {KEINE_MAPPE, std::move(beschreibung)};
    const Verbundinhalt inhalt = verbundinhalt(bytes);
    if (inhalt.verschluesselt)
        return {VERSCHLUESSELT, "an OLE compound file with an EncryptedPackage stream"};
    if (inhalt.arbeitsmappe)
        return {ALTES_XLS, "an OLE compound file with a Workbook stream"};
    return {KEINE_MAPPE, "an OLE compound file without a workbook stream"};
}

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
    // libzip takes no bytes at all for an empty archive.
    if (bytes.empty())
        return std::unexpected(eigener_fehler(LEER));
    zip_error_t fehler;
    zip_error_init(&fehler);
    auto gescheitert = [&]() {
        const int code = zip_error_code_zip(&fehler);
        std::string text = zip_error_strerror(&fehler);
        zip_error_fini(&fehler);
        return code == ZIP_ER_NOZIP ? keine_zip_datei(bytes, std::move(text)) : zip_fehler(code, std::move(text));
    };
    zip_source_t *quelle = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &fehler);
    if (!quelle)
        return std::unexpected(gescheitert());
    zip_t *archiv = zip_open_from_source(quelle, ZIP_RDONLY, &fehler);
    if (!archiv) {
        zip_source_free(quelle);
        return std::unexpected(gescheitert());
    }
    zip_error_fini(&fehler);
    return Archiv(archiv);
}

Ergebnis<Eintrag> eintrag_oeffnen(zip_t *archiv, zip_uint64_t index) {
    zip_file_t *eintrag = zip_fopen_index(archiv, index, 0);
    if (!eintrag)
        return std::unexpected(zip_fehler(zip_error_code_zip(zip_get_error(archiv)), zip_strerror(archiv)));
    return Eintrag(eintrag);
}

MappenFehler lesefehler(zip_file_t *eintrag) {
    return zip_fehler(zip_error_code_zip(zip_file_get_error(eintrag)), zip_file_strerror(eintrag));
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
            return std::unexpected(lesefehler(eintrag));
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
        return std::unexpected(eigener_fehler("Die Datei enthaelt zu viele Teile."));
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
                return std::unexpected(lesefehler(eintrag->get()));
            if (gelesen == 0)
                break;
            groesse += static_cast<std::uint64_t>(gelesen);
        }
        if (groesse > TEIL_GRENZE)
            return std::unexpected(eigener_fehler(BOMBE));
        gesamt += groesse;
        if (gesamt > GESAMT_GRENZE)
            return std::unexpected(eigener_fehler(BOMBE));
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

// The entry of a part. Part names of a package are equal regardless of ASCII case, and writers differ in
// it ("xl/SharedStrings.xml" for "xl/sharedStrings.xml"); an entry of exactly the name comes first.
std::optional<zip_uint64_t> eintrag_finden(zip_t *archiv, const std::string &name) {
    const zip_int64_t index = zip_name_locate(archiv, name.c_str(), 0);
    if (index >= 0)
        return static_cast<zip_uint64_t>(index);
    const zip_int64_t anzahl = zip_get_num_entries(archiv, 0);
    for (zip_int64_t i = 0; i < anzahl; ++i) {
        const char *eintrag = zip_get_name(archiv, static_cast<zip_uint64_t>(i), 0);
        if (eintrag && text::ascii_gleich(eintrag, name))
            return static_cast<zip_uint64_t>(i);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// XML

// Names arrive as "namespace|local", or as the local name alone for a name without a namespace. What a
// workbook part means is said only by the elements of its own namespace, whatever prefix binds it: a
// writer may prefix the main namespace ("x:row"), and current spreadsheet programs add elements of their
// extension namespaces (x14, x15, xr, markup compatibility) with the same local names as the main ones,
// "x15:workbookPr" for one, which carries none of its attributes. Those are skipped with all they contain.
// A part without any namespace declaration reads as one in the main namespace.
constexpr XML_Char NS_TRENNER = '\x01';

// SpreadsheetML as transitional and as strict Office Open XML write it.
constexpr std::string_view NS_TABELLE = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view NS_TABELLE_STRIKT = "http://purl.oclc.org/ooxml/spreadsheetml/main";
// The relationship id of a sheet ("r:id").
constexpr std::string_view NS_DOKUMENTBEZIEHUNG = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view NS_DOKUMENTBEZIEHUNG_STRIKT = "http://purl.oclc.org/ooxml/officeDocument/relationships";
// The relationship parts themselves.
constexpr std::string_view NS_PAKETBEZIEHUNG = "http://schemas.openxmlformats.org/package/2006/relationships";

struct XmlName {
    std::string_view raum; // empty: no namespace
    std::string_view lokal;
};

XmlName zerlegen(const XML_Char *name) {
    // One pass over the long namespace part instead of measuring it and then searching it backwards.
    const char *stelle = std::strrchr(name, NS_TRENNER);
    if (!stelle)
        return {{}, std::string_view(name)};
    return {std::string_view(name, static_cast<std::size_t>(stelle - name)), std::string_view(stelle + 1)};
}

// The value of the attribute `name` without a namespace: the attributes of the workbook elements are
// written so, and one of the same local name in another namespace means something else.
std::optional<std::string_view> attribut(const XML_Char **attribute, std::string_view name) {
    for (const XML_Char **a = attribute; *a; a += 2) {
        if (a[0] == name)
            return std::string_view(a[1]);
    }
    return std::nullopt;
}

// The relationship id ("r:id") among the attributes.
std::optional<std::string_view> beziehungs_id(const XML_Char **attribute) {
    for (const XML_Char **a = attribute; *a; a += 2) {
        const XmlName n = zerlegen(a[0]);
        if (n.lokal == "id" && (n.raum == NS_DOKUMENTBEZIEHUNG || n.raum == NS_DOKUMENTBEZIEHUNG_STRIKT))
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
        const std::string_view name(a[0]);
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
    // `paket`: a reader of relationship parts, whose elements are in the package namespace.
    explicit XmlLeser(bool paket = false) : paket_(paket) {}
    virtual ~XmlLeser() = default;
    // Only elements of the part's own namespace arrive here, by their local names, and none inside a skipped one.
    virtual void anfang(std::string_view name, const XML_Char **attribute) = 0;
    virtual void ende(std::string_view name) = 0;
    virtual void zeichen(std::string_view) {}

    // A handler that finds a fault stops the parser with it.
    void abbrechen(MappenFehler fehler) {
        if (!fehler_) {
            fehler_ = std::move(fehler);
            XML_StopParser(parser_, XML_FALSE);
        }
    }
    // A part that does not say what a workbook part must: damaged, and the reader's detail for the log.
    void beschaedigt(std::string einzelheiten) { abbrechen({BESCHAEDIGT, std::move(einzelheiten)}); }
    bool abgebrochen() const { return fehler_.has_value(); }

    bool eigener_raum(std::string_view raum) const {
        if (raum.empty())
            return true;
        return paket_ ? raum == NS_PAKETBEZIEHUNG : raum == NS_TABELLE || raum == NS_TABELLE_STRIKT;
    }

    void element_anfang(const XML_Char *n, const XML_Char **attribute) {
        if (uebergehen_ > 0) {
            ++uebergehen_;
            return;
        }
        const XmlName name = zerlegen(n);
        const bool eigen = eigener_raum(name.raum);
        if (++elemente == 1) {
            wurzel = name.lokal;
            wurzel_eigen = eigen;
        }
        // An extension list holds nothing but extensions, whatever namespace they are written in.
        if (!eigen || name.lokal == "extLst") {
            uebergehen_ = 1;
            return;
        }
        anfang(name.lokal, attribute);
    }
    void element_ende(const XML_Char *n) {
        if (uebergehen_ > 0) {
            --uebergehen_;
            return;
        }
        ende(zerlegen(n).lokal);
    }
    void zeichen_an(std::string_view s) {
        if (uebergehen_ == 0)
            zeichen(s);
    }

    XML_Parser parser_ = nullptr;
    std::optional<MappenFehler> fehler_;
    bool doctype_ = false;
    std::uint64_t elemente = 0;
    std::string wurzel;        // the local name of the part's first element
    bool wurzel_eigen = false; // and whether it is in the part's own namespace

private:
    bool paket_;
    std::uint64_t uebergehen_ = 0; // depth inside a skipped element
};

struct ParserFreigabe {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// Parses the named part with `leser`; the text of the first fault (expat's, or a handler's).
Ergebnis<void> xml_lesen(zip_t *archiv, const Teile &teile, const std::string &name, XmlLeser &leser) {
    const auto index = eintrag_finden(archiv, name);
    if (!index)
        return std::unexpected(
            MappenFehler{BESCHAEDIGT, fmt::format("There is no item named '{}' in the archive", name)});

    std::unique_ptr<XML_ParserStruct, ParserFreigabe> parser(XML_ParserCreateNS(nullptr, NS_TRENNER));
    if (!parser)
        throw std::bad_alloc();
    XML_Parser p = parser.get();
    leser.parser_ = p;
    XML_SetUserData(p, &leser);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler(p, [](void *daten, const XML_Char *, const XML_Char *, const XML_Char *, int) {
        auto *l = static_cast<XmlLeser *>(daten);
        l->doctype_ = true;
        l->beschaedigt({});
    });
    XML_SetElementHandler(
        p,
        [](void *daten, const XML_Char *n, const XML_Char **attribute) {
            static_cast<XmlLeser *>(daten)->element_anfang(n, attribute);
        },
        [](void *daten, const XML_Char *n) { static_cast<XmlLeser *>(daten)->element_ende(n); });
    XML_SetCharacterDataHandler(p, [](void *daten, const XML_Char *s, int laenge) {
        static_cast<XmlLeser *>(daten)->zeichen_an(std::string_view(s, static_cast<std::size_t>(laenge)));
    });

    std::array<char, 65536> puffer;
    auto teil_parsen = [&](std::string_view stueck, bool letztes) {
        return XML_Parse(p, stueck.data(), static_cast<int>(stueck.size()), letztes) == XML_STATUS_OK;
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
    if (leser.doctype_)
        return std::unexpected(
            MappenFehler{BESCHAEDIGT, fmt::format("{}: a DOCTYPE is not allowed in a workbook part", name)});
    if (leser.fehler_)
        return std::unexpected(std::move(*leser.fehler_));
    return std::unexpected(
        MappenFehler{BESCHAEDIGT, fmt::format("{}: {} (line {}, column {})", name, XML_ErrorString(XML_GetErrorCode(p)),
                                              XML_GetCurrentLineNumber(p), XML_GetCurrentColumnNumber(p))});
}

// ---------------------------------------------------------------------------------------------------------
// Escaped characters in texts

// The code unit of an escape "_xHHHH_" (four hex digits, either case) at `i`, if one stands there.
std::optional<char32_t> maskierung_bei(std::string_view t, std::size_t i) {
    if (i + 7 > t.size() || t[i] != '_' || t[i + 1] != 'x' || t[i + 6] != '_')
        return std::nullopt;
    char32_t einheit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = text::hexwert(t[k]);
        if (h < 0)
            return std::nullopt;
        einheit = einheit * 16 + static_cast<char32_t>(h);
    }
    return einheit;
}

void utf8_anhaengen(std::string &aus, char32_t z) {
    if (z < 0x80) {
        aus += static_cast<char>(z);
    } else if (z < 0x800) {
        aus += static_cast<char>(0xC0 | (z >> 6));
        aus += static_cast<char>(0x80 | (z & 0x3F));
    } else if (z < 0x10000) {
        aus += static_cast<char>(0xE0 | (z >> 12));
        aus += static_cast<char>(0x80 | ((z >> 6) & 0x3F));
        aus += static_cast<char>(0x80 | (z & 0x3F));
    } else {
        aus += static_cast<char>(0xF0 | (z >> 18));
        aus += static_cast<char>(0x80 | ((z >> 12) & 0x3F));
        aus += static_cast<char>(0x80 | ((z >> 6) & 0x3F));
        aus += static_cast<char>(0x80 | (z & 0x3F));
    }
}

// Workbook texts carry what XML cannot (a carriage return, other control characters) as "_xHHHH_", one
// UTF-16 code unit in four hex digits; a literal "_x" sequence of that shape is written with its underscore
// escaped as "_x005F_", so reading from left to right leaves it literal. Decodes the escapes of `text` from
// `ab` on, in place: two escapes forming a surrogate pair give one character, a lone surrogate U+FFFD.
void maskierungen_aufloesen(std::string &text, std::size_t ab) {
    std::size_t i = text.find("_x", ab);
    if (i == std::string::npos)
        return;
    std::string aus(text, 0, i);
    while (i < text.size()) {
        const auto einheit = maskierung_bei(text, i);
        if (!einheit) {
            const std::size_t naechste = text.find("_x", i + 1);
            const std::size_t bis = naechste == std::string::npos ? text.size() : naechste;
            aus.append(text, i, bis - i);
            i = bis;
            continue;
        }
        i += 7;
        char32_t zeichen = *einheit;
        if (zeichen >= 0xD800 && zeichen <= 0xDBFF) {
            const auto tief = maskierung_bei(text, i);
            if (tief && *tief >= 0xDC00 && *tief <= 0xDFFF) {
                zeichen = 0x10000 + ((zeichen - 0xD800) << 10) + (*tief - 0xDC00);
                i += 7;
            } else {
                zeichen = 0xFFFD;
            }
        } else if (zeichen >= 0xDC00 && zeichen <= 0xDFFF) {
            zeichen = 0xFFFD;
        }
        utf8_anhaengen(aus, zeichen);
    }
    text = std::move(aus);
}

// ---------------------------------------------------------------------------------------------------------
// Package: relationships, workbook, shared strings, styles

struct Beziehung {
    std::string typ, ziel;
};

struct BeziehungsLeser : XmlLeser {
    BeziehungsLeser() : XmlLeser(true) {}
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

// The index of the active sheet from the text of `activeTab`: digits, one leading "+" allowed; anything
// else, an overflow included, is the first sheet.
std::size_t blattindex(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char z) { return z >= '0' && z <= '9'; }))
        return 0;
    std::uint64_t wert = 0;
    const auto [stelle, ec] = std::from_chars(text.data(), text.data() + text.size(), wert);
    if (ec != std::errc() || stelle != text.data() + text.size())
        return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(wert, std::numeric_limits<std::size_t>::max()));
}

struct MappenLeser : XmlLeser {
    bool datum1904 = false;
    std::vector<std::pair<std::string, std::string>> blaetter; // (Name, Beziehungs-Id)
    bool hat_ansicht = false;
    std::size_t aktiv = 0; // the sheet that was active when the workbook was saved, from its first view
    void anfang(std::string_view name, const XML_Char **a) override {
        if (name == "workbookPr") {
            const auto wert = attribut(a, "date1904").value_or("");
            datum1904 = wert == "1" || wert == "true";
        } else if (name == "sheet") {
            blaetter.emplace_back(std::string(attribut(a, "name").value_or("")),
                                  std::string(beziehungs_id(a).value_or("")));
        } else if (name == "workbookView" && !hat_ansicht) {
            hat_ansicht = true;
            aktiv = blattindex(attribut(a, "activeTab").value_or(""));
        }
    }
    void ende(std::string_view) override {}
};

struct TexteLeser : XmlLeser {
    std::vector<std::string> texte;
    int in_si = 0, in_t = 0, in_rph = 0;
    std::size_t t_anfang = 0; // where the open text element's characters begin in the last text
    bool zaehlt() const { return in_si > 0 && in_rph == 0; }
    void anfang(std::string_view name, const XML_Char **) override {
        if (name == "si") {
            ++in_si;
            texte.emplace_back();
        } else if (name == "t") {
            ++in_t;
            if (zaehlt())
                t_anfang = texte.back().size();
        } else if (name == "rPh") {
            ++in_rph;
        }
    }
    void ende(std::string_view name) override {
        if (name == "si") {
            --in_si;
        } else if (name == "t") {
            --in_t;
            // Each text element escapes on its own: runs are decoded one by one, never across a boundary.
            if (zaehlt())
                maskierungen_aufloesen(texte.back(), t_anfang);
        } else if (name == "rPh") {
            --in_rph;
        }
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
    // The number formats of the cells; those inside the differential formats of conditional formatting may
    // reuse an id for another code.
    int in_numfmts = 0;
    void anfang(std::string_view name, const XML_Char **a) override {
        if (name == "numFmts") {
            ++in_numfmts;
        } else if (name == "numFmt" && in_numfmts > 0) {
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
        else if (name == "numFmts")
            --in_numfmts;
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
    std::size_t t_anfang = 0; // where the open text element's characters begin in `inline_text`
    std::size_t breite = 0;   // the cells of the row last written to

    void anfang(std::string_view name, const XML_Char **a) override {
        if (abgebrochen())
            return;
        if (name == "dimension" && !hat_blattdaten) {
            const auto ref = attribut(a, "ref").value_or("");
            if (!bereich_gueltig(ref))
                beschaedigt(fmt::format("Invalid dimension reference '{}'", ref));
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
                    return beschaedigt(fmt::format("Invalid row number '{}'", *r));
                zeile = static_cast<std::int64_t>(std::min<std::uint64_t>(n, 1'000'000'000)) - 1;
            } else {
                ++zeile;
            }
            spalte = -1;
        } else if (name == "c") {
            in_zelle = true;
            const auto [t, s, r] = attribute<3>(a, {"t", "s", "r"});
            typ = t.value_or("n");
            // A cell that opens inside the value or text of another (a damaged part) starts with nothing open.
            v.reset();
            in_v = in_is = in_t = false;
            in_rph = 0;
            hat_is = false;
            inline_text.clear();
            stil = 0;
            if (s)
                std::from_chars(s->data(), s->data() + s->size(), stil);
            if (r) {
                const auto p = position_lesen(*r, true);
                if (!p)
                    return beschaedigt(fmt::format("Invalid cell reference '{}'", *r));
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
            t_anfang = inline_text.size();
        } else if (in_is && name == "rPh") {
            ++in_rph;
        }
    }

    void zeichen(std::string_view s) override {
        if (in_v && v)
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
            if (in_t && in_rph == 0)
                maskierungen_aufloesen(inline_text, t_anfang);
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
                beschaedigt(fmt::format("Shared string index '{}' out of range", text));
                return std::nullopt;
            }
            return kern::Text{(*texte)[index]};
        }
        if (typ == "str") { // a formula's text result is written like any other text
            std::string ergebnis = text;
            maskierungen_aufloesen(ergebnis, 0);
            return kern::Text{std::move(ergebnis)};
        }
        if (typ == "d")
            return kern::Text{text};
        if (typ == "e")
            return kern::Text{text == "#GETTING_DATA" ? std::string("#DATA!") : text};
        if (typ == "b") {
            if (text == "1" || text == "true")
                return kern::Wahrheitswert{true};
            if (text == "0" || text == "false")
                return kern::Wahrheitswert{false};
            beschaedigt(fmt::format("Invalid boolean value '{}'", text));
            return std::nullopt;
        }
        if (typ != "n") {
            beschaedigt(fmt::format("Unsupported cell type '{}'", typ));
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
            beschaedigt(fmt::format("Invalid numeric value '{}'", text));
            return std::nullopt;
        }
        return datum ? datum_umwandeln(zahl, datum1904) : zahl_umwandeln(zahl);
    }

    void zelle_abschliessen() {
        auto wert = wert_bilden();
        if (!wert)
            return;
        if (zeile >= HOECHSTE_ZEILEN || spalte >= HOECHSTE_SPALTEN)
            return abbrechen(eigener_fehler(ZU_GROSS));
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

bool typ_ist(std::string_view typ, std::string_view endung) {
    return typ.ends_with("/" + std::string(endung));
}

// A package without the workbook part: an OpenDocument file names its kind in the part "mimetype".
MappenFehler ohne_mappe(zip_t *archiv, const Teile &teile, std::string einzelheiten) {
    const auto index = eintrag_finden(archiv, "mimetype");
    const std::string *art = index ? gehaltener_teil(teile, *index) : nullptr;
    if (art && art->starts_with("application/vnd.oasis.opendocument.spreadsheet"))
        return {ODS, std::move(einzelheiten)};
    if (art && art->starts_with("application/vnd.oasis.opendocument"))
        return {KEINE_MAPPE, std::move(einzelheiten)};
    return {OHNE_MAPPENTEIL, std::move(einzelheiten)};
}

// What a file uploaded as text is instead, when it is an archive or a compound file: said as the teacher
// can act on it, with what to save instead.
const std::string STATT_TEXT = "Die Datei ist trotz ihres Namens keine Textdatei, sondern ";
const std::string ALS_TEXT_SPEICHERN = " Bitte die Liste im Tabellenprogramm als „CSV UTF-8“ oder „.xlsx“ "
                                       "speichern und diese Datei hochladen.";

std::string zip_statt_text(std::string_view bytes) {
    auto archiv = archiv_oeffnen(bytes);
    if (archiv) {
        zip_t *z = archiv->get();
        if (eintrag_finden(z, "xl/workbook.xml") || eintrag_finden(z, "[Content_Types].xml"))
            return STATT_TEXT + "eine Excel-Arbeitsmappe. Bitte sie unter einem Namen mit der Endung „.xlsx“ "
                                "hochladen oder im Tabellenprogramm als „CSV UTF-8“ speichern.";
        if (eintrag_finden(z, "mimetype") && eintrag_finden(z, "content.xml"))
            return STATT_TEXT + "eine OpenDocument-Datei (etwa eine Tabelle „.ods“)." + ALS_TEXT_SPEICHERN;
    }
    return STATT_TEXT + "ein ZIP-Archiv." + ALS_TEXT_SPEICHERN;
}

std::string verbund_statt_text(std::string_view bytes) {
    const Verbundinhalt inhalt = verbundinhalt(bytes);
    if (inhalt.verschluesselt)
        return STATT_TEXT + "eine mit einem Kennwort geschützte Arbeitsmappe. Bitte den Kennwortschutz im "
                            "Tabellenprogramm entfernen, die Liste als „CSV UTF-8“ oder „.xlsx“ speichern und "
                            "diese Datei hochladen.";
    if (inhalt.arbeitsmappe)
        return STATT_TEXT + "eine Arbeitsmappe im alten Excel-Format „.xls“." + ALS_TEXT_SPEICHERN;
    return STATT_TEXT + "ein Dokument eines Office-Programms im alten Format." + ALS_TEXT_SPEICHERN;
}

} // namespace

std::optional<std::string> mappe_statt_text(std::string_view bytes) {
    // The signatures of a ZIP archive's first entry and of an empty one.
    if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06"))
        return zip_statt_text(bytes);
    if (bytes.starts_with(OLE_KENNUNG))
        return verbund_statt_text(bytes);
    return std::nullopt;
}

std::expected<Blatttabelle, MappenFehler> lies_xlsx_tabelle(std::string_view bytes) {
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
            return std::unexpected(ohne_mappe(z, *teile, "The package has no office document relationship"));
        mappe = ziel_aufloesen("", haupt->ziel);
    }
    if (!eintrag_finden(z, mappe))
        return std::unexpected(ohne_mappe(z, *teile, fmt::format("There is no item named '{}' in the archive", mappe)));
    MappenLeser mappen_leser;
    if (auto gelesen = xml_lesen(z, *teile, mappe, mappen_leser); !gelesen)
        return std::unexpected(std::move(gelesen.error()));
    // The main part of a text document or a presentation.
    if (mappen_leser.wurzel != "workbook" || !mappen_leser.wurzel_eigen)
        return std::unexpected(MappenFehler{
            KEINE_MAPPE, fmt::format("{}: the main part is a '{}', no workbook", mappe, mappen_leser.wurzel)});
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

    // The sheet that was active when the workbook was saved; a view naming none that exists is the first.
    if (mappen_leser.blaetter.empty())
        return std::unexpected(eigener_fehler("Die Datei enthaelt kein Tabellenblatt"));
    std::size_t aktiv = mappen_leser.aktiv;
    if (aktiv >= mappen_leser.blaetter.size())
        aktiv = 0;
    const auto &[blattname, blatt_id] = mappen_leser.blaetter[aktiv];
    const auto beziehung = mappen_beziehungen.nach_id.find(blatt_id);
    if (beziehung == mappen_beziehungen.nach_id.end())
        return std::unexpected(MappenFehler{BESCHAEDIGT, fmt::format("Worksheet {} not found", blattname)});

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
