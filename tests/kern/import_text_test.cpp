#include "kern/import_text.hpp"
#include "kern/suchmuster.hpp"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuq::kern {
namespace {

using Felder = std::vector<std::string>;

TEST(ErkenneKodierung, WaehltNachDenBuchstabenUndGibtNfc) {
    struct Fall {
        std::string bytes;
        std::expected<std::string, std::string> erwartet;
    };
    const Fall faelle[] = {
        {"", std::unexpected(std::string("Datei ist leer"))},
        {"M\xFCller", "M\u00FCller"},                               // 1252 und ISO-8859-1 gleich gut: 1252 bleibt
        {"\x80 M\xFCller", "\u20AC M\u00FCller"},                   // je 1 von 2: 1252 vor den anderen
        {"\xEF\xBB\xBFVorname;Nachname", "Vorname;Nachname"},       // BOM faellt weg
        {"\xEF\xBB\xBF", ""},                                       // nur die BOM
        {"\xEF\xBB\xBFJ\xFCrgen", "\u00EF\u00BB\u00BFJ\u00FCrgen"}, // BOM vor ungueltigem UTF-8 bleibt Text
        {"Gr\x8A\x81", "Gr\u00E4\u00C5"},                           // 0x81: 1252 scheitert, Mac Roman 2 von 2
        {"M\xFCller \xE4\x81", "M\u00FCller \u00E4\u0081"},         // Mac Roman 1 von 3, ISO-8859-1 2 von 3
        {"M\xFCller\x81", "M\u00B8ller\u00C5"},                     // 1 zu 1 von 2: Mac Roman vor ISO-8859-1
        {"Jose\xCC\x81", "Jos\u00E9"},                              // NFD in UTF-8 wird NFC
        {"Jose\x81\xCC", "Jose\u00C5\u00C3"},                       // Mac Roman 2 von 2, ISO-8859-1 1 von 2
        // Nordische Buchstaben zaehlen: als Mac Roman waeren sie "\u00CA", "\u00AF", "\u2206", "\u00FF".
        {"S\xF8ren J\xF8rgensen, N\xE6ss, \xC6r\xF8, \xD8ie",
         "S\u00F8ren J\u00F8rgensen, N\u00E6ss, \u00C6r\u00F8, \u00D8ie"},
        {"N\xE6ss", "N\u00E6ss"}, // 1252 und Mac Roman ("\u00CA") je 1 von 1: 1252 bleibt
        // Mac Roman mit Umlauten bleibt Mac Roman, auch mit nordischen Buchstaben darin.
        {"J\x9Frgen M\x9Fller, K\x8Athe Wei\xA7", "J\u00FCrgen M\u00FCller, K\u00E4the Wei\u00DF"},
        {"J\x9Frgen S\xBFren N\xBEss", "J\u00FCrgen S\u00F8ren N\u00E6ss"},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(erkenne_kodierung(f.bytes), f.erwartet) << f.bytes;
    }
}

// Dieselbe Liste in UTF-8, in UTF-16 und UTF-32 (mit und ohne BOM, beide Byte-Reihenfolgen), jeweils mit ICU
// umkodiert.
std::string umkodiert(const std::string &utf8, const char *kodierung) {
    UErrorCode fehler = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> k(ucnv_open(kodierung, &fehler), &ucnv_close);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    std::string aus(static_cast<std::size_t>(text.length()) * 4 + 8, '\0');
    aus.resize(static_cast<std::size_t>(text.extract(aus.data(), static_cast<int32_t>(aus.size()), k.get(), fehler)));
    EXPECT_TRUE(U_SUCCESS(fehler));
    return aus;
}

TEST(ErkenneKodierung, UnicodeTextWieUtf8) {
    // Zeichen ueber U+FFFF und zerlegte (NFD) inklusive: gelesen wird in NFC wie in UTF-8.
    const std::string liste = "Vorname;Nachname;Klasse\r\nJ\u00FCrgen;Wei\u00DF;5a\r\n\u0141ucja;N\u00E6ss;5b\r\n"
                              "Zoe\u0308;\U0001F3C3;6a\r\n\u4E00\u3000;\u0100;7\r\n";
    const std::string nfc = in_nfc(liste);
    ASSERT_NE(nfc, liste);
    using namespace std::string_literals;
    struct Fall {
        std::string was, bytes;
    };
    const Fall faelle[] = {
        {"UTF-16LE mit BOM", "\xFF\xFE" + umkodiert(liste, "UTF-16LE")},
        {"UTF-16BE mit BOM", "\xFE\xFF" + umkodiert(liste, "UTF-16BE")},
        {"UTF-16LE ohne BOM", umkodiert(liste, "UTF-16LE")},
        {"UTF-16BE ohne BOM", umkodiert(liste, "UTF-16BE")},
        {"UTF-32LE mit BOM", "\xFF\xFE\0\0"s + umkodiert(liste, "UTF-32LE")},
        {"UTF-32BE mit BOM", "\0\0\xFE\xFF"s + umkodiert(liste, "UTF-32BE")},
        {"UTF-32LE ohne BOM", umkodiert(liste, "UTF-32LE")},
        {"UTF-32BE ohne BOM", umkodiert(liste, "UTF-32BE")},
        {"UTF-16LE, nur ASCII", umkodiert("a;b\n", "UTF-16LE")},
    };
    for (const auto &f : faelle) {
        const std::string erwartet = f.was.ends_with("nur ASCII") ? "a;b\n" : nfc;
        EXPECT_EQ(erkenne_kodierung(f.bytes), erwartet) << f.was;
        EXPECT_EQ(erkenne_kodierung_aus(f.bytes), erwartet) << f.was;
    }
    EXPECT_EQ(erkenne_kodierung("\xFF\xFE"), "");

    // Was sich so nicht ganz lesen laesst, wird mit dem Namen der Kodierung abgelehnt, nie geraten.
    const std::string utf16 = "Die Datei ist als Unicode-Text (UTF-16) gespeichert, aber unvollst\u00E4ndig oder "
                              "besch\u00E4digt; so kann sie nicht gelesen werden. Bitte die Liste im Tabellenprogramm "
                              "als \u201ECSV UTF-8\u201C speichern und diese Datei hochladen.";
    std::string utf32 = utf16;
    utf32.replace(utf32.find("UTF-16"), 6, "UTF-32");
    const Fall abgelehnt[] = {
        {"UTF-16 ungerade", "\xFF\xFE" + umkodiert(liste, "UTF-16LE") + "x"},
        {"UTF-16 halbes Paar", "\xFF\xFE" + umkodiert("a;", "UTF-16LE") + "\x3D\xD8" + umkodiert(";b", "UTF-16LE")},
        {"UTF-16 ohne BOM ungerade", umkodiert(liste, "UTF-16LE") + "x"},
        {"UTF-32 zu gross", "\xFF\xFE\0\0"s + umkodiert("a", "UTF-32LE") + "\0\0\x11\0"s},
    };
    for (const auto &f : abgelehnt)
        EXPECT_EQ(erkenne_kodierung(f.bytes), std::unexpected(f.was.starts_with("UTF-32") ? utf32 : utf16)) << f.was;

    // Einzelne NUL-Bytes ohne das Muster machen aus einer Liste keinen Unicode-Text.
    EXPECT_EQ(erkenne_kodierung("a;b\n\0c;d\n\0\0"s), "a;b\n\0c;d\n\0\0"s);
    EXPECT_EQ(erkenne_kodierung("M\xFCller\0\0"s), "M\u00FCller\0\0"s);
}

// Mac Roman folgt dem WHATWG-Index "macintosh", wie ICU ihn hat: vor jedes Byte "\x8A\x81" gesetzt
// (1252 scheitert an 0x81, Mac Roman hat damit mindestens 2 von 3 Buchstaben, ISO-8859-1 hoechstens 1).
// Whether a text needs ICU is decided sixteen bytes at a time: a combining mark (U+0301, bytes CC 81) at every
// place of such a block and after it is composed, and bytes just below 0xCC never start ICU's work.
TEST(ErkenneKodierung, KombinationszeichenAnJederStelle) {
    for (std::size_t vorne = 0; vorne < 40; ++vorne) {
        const std::string davor(vorne, 'a');
        EXPECT_EQ(in_nfc(davor + "e\u0301" + davor), davor + "\u00E9" + davor) << vorne;
        EXPECT_EQ(erkenne_kodierung_aus(davor + "e\u0301x"), davor + "\u00E9x") << vorne;
    }
    const std::string knapp = "\u02FF\u02FF\u02FF\u02FF\u02FF"; // CB BF, the last two-byte lead below 0xCC
    EXPECT_EQ(in_nfc(knapp), knapp);
}

TEST(ErkenneKodierung, MacRomanWieIcu) {
    UErrorCode fehler = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> mac(ucnv_open("macintosh", &fehler), &ucnv_close);
    ASSERT_TRUE(U_SUCCESS(fehler));
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string bytes = "\x8A\x81";
        bytes.push_back(static_cast<char>(b));
        UChar puffer[8];
        fehler = U_ZERO_ERROR;
        int32_t n = ucnv_toUChars(mac.get(), puffer, 8, bytes.data(), 3, &fehler);
        ASSERT_TRUE(U_SUCCESS(fehler));
        std::string erwartet;
        icu::UnicodeString(puffer, n).toUTF8String(erwartet);
        EXPECT_EQ(erkenne_kodierung(bytes), in_nfc(erwartet)) << std::hex << b;
    }
}

TEST(TrennzeichenErkennen, AnfuehrungszeichenDannHaeufigkeit) {
    std::string lang_mit_kommas = "x;\"" + std::string(1900, ',') + "\";y\n";
    struct Fall {
        std::string text;
        std::optional<char> erwartet;
    };
    const Fall faelle[] = {
        {"\"Muster, Max\";5a\n", ';'},          // Muster 2: ";" nach dem schliessenden Zeichen
        {"Max;Muster;5a\nAnna;Berg;5b\n", ';'}, // Haeufigkeit
        {"Max,Muster,5a\nAnna,Berg,5b\n", ','},
        {"a,b;c\nd,e;f\n", ','},                            // gleich oft, ohne Anfuehrungszeichen: ","
        {"Vorname\tNachname\nMax\tMuster\n", std::nullopt}, // Tab wird nie erkannt
        {"", std::nullopt},
        {"\n\n\n", std::nullopt},
        {"a;b\na;b;c\na,b\n", std::nullopt}, // keine Folge hat einen Modus ueber null
        {lang_mit_kommas, ';'},              // Muster 1 ueber 1900 Zeichen, trotz der Kommas
        {"1;'x';2,'y',3,'z',4\n", ','},      // Muster 1: zweimal ",", einmal ";"
        {"'a';'b'\n", ';'},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(trennzeichen_erkennen(f.text), f.erwartet) << f.text.substr(0, 60);
    }
}

// Unfreundliche Texte aus Anfuehrungszeichen und Kommas: die Suche endet (die Dauer misst bench/).
TEST(TrennzeichenErkennen, EndetAufBoesartigenMustern) {
    const std::string muster[] = {
        std::string(2000, '"'), std::string(2000, ','), "-\"x", ",\"", "\",\"\"", ",'\"", "\n\"", ",\"\n"};
    for (const auto &stueck : muster) {
        std::string text;
        while (text.size() < 2000)
            text += stueck;
        auto c = trennzeichen_erkennen(text);
        EXPECT_TRUE(!c || *c == ',' || *c == ';');
    }
}

TEST(Suchmuster, GrenzeIstKeinKeinTreffer) {
    Suchmuster::Fund fund;
    for (bool jit : {true, false}) {
        Suchmuster explodiert("^(a+)+$", {.treffer = 10'000, .tiefe = 10'000, .halde_kib = 20'480, .jit = jit});
        const std::string boese = std::string(40, 'a') + "b";
        EXPECT_EQ(explodiert.suche(boese, 0, 0, fund), Suchmuster::Ausgang::grenze);
        EXPECT_EQ(explodiert.suche("b", 0, 0, fund), Suchmuster::Ausgang::kein_treffer);
        EXPECT_EQ(explodiert.suche("aaa", 0, 0, fund), Suchmuster::Ausgang::treffer);
    }

    Suchmuster tief("(?:(a)|b)*c", {.treffer = 1'000'000, .tiefe = 50, .halde_kib = 20'480, .jit = false});
    EXPECT_EQ(tief.suche(std::string(5000, 'a') + "c", 0, 0, fund), Suchmuster::Ausgang::grenze);
    EXPECT_EQ(tief.suche("abac", 0, 0, fund), Suchmuster::Ausgang::treffer);

    Suchmuster benannt("x(?P<g>y)?z");
    const int g = benannt.gruppennummer("g");
    EXPECT_EQ(g, 1);
    EXPECT_EQ(benannt.gruppennummer("fehlt"), 0);
    ASSERT_EQ(benannt.suche("..xyz", 0, g, fund), Suchmuster::Ausgang::treffer);
    EXPECT_EQ(fund.anfang, 2u);
    EXPECT_EQ(fund.gruppe, (std::pair<std::size_t, std::size_t>{3, 4}));
    ASSERT_EQ(benannt.suche("xz", 0, g, fund), Suchmuster::Ausgang::treffer);
    EXPECT_FALSE(fund.gruppe);
}

TEST(Suchmuster, KurzformenPruefenUtf8UndDollar) {
    const Suchmuster ende("^(\\d{4})-(\\d{2})$", Suchmuster::Dollar::nur_am_ende);
    const Suchmuster zeilenende("^(\\d{4})-(\\d{2})$");
    EXPECT_EQ(ende.gruppen("2024-06"), (std::vector<std::string>{"2024", "06"}));
    EXPECT_FALSE(ende.passt("2024-06\n")) << "only at the very end";
    EXPECT_TRUE(zeilenende.passt("2024-06\n"));
    EXPECT_FALSE(ende.passt("2024-\xff"));
    EXPECT_FALSE(ende.gruppen("\xc3"));

    const Suchmuster optional("a(b)?(c)");
    EXPECT_EQ(optional.gruppen("xac"), (std::vector<std::string>{"", "c"}));

    const Suchmuster nicht_id("[^a-z0-9]+");
    EXPECT_EQ(nicht_id.ersetze_alle("sommer  fest 2024!", "-"), "sommer-fest-2024-");
    EXPECT_EQ(nicht_id.ersetze_alle("abc", "-"), "abc");
    const std::string kaputt = std::string("a\xff") + "b";
    EXPECT_EQ(nicht_id.ersetze_alle(kaputt, "-"), kaputt) << "invalid UTF-8 comes back unchanged";
    const Suchmuster leer("x*");
    EXPECT_EQ(leer.ersetze_alle("a\u00fcb", "-"), "-a-\u00fc-b-") << "an empty match steps a whole character";

    const Suchmuster explodiert("^(a+)+$", {.treffer = 10'000, .tiefe = 10'000, .halde_kib = 20'480, .jit = false});
    EXPECT_FALSE(explodiert.passt(std::string(40, 'a') + "b")) << "a reached limit is no match";
}

// The records of both readers, which must agree: the one that copies each record, and the one that reuses one
// record whose fields are views (the records copied here before the next read overwrites them).
std::expected<std::vector<Felder>, std::string> alle_saetze(std::string_view text, char trenner = ';') {
    CsvLeser leser{.text = text, .trennzeichen = trenner};
    std::vector<Felder> saetze;
    std::expected<std::vector<Felder>, std::string> ergebnis;
    for (;;) {
        auto satz = lese_csv_datensaetze(leser);
        if (!satz) {
            ergebnis = std::unexpected(satz.error());
            break;
        }
        if (!*satz) {
            ergebnis = std::move(saetze);
            break;
        }
        saetze.push_back(std::move(**satz));
    }
    CsvLeser ansichten{.text = text, .trennzeichen = trenner};
    CsvSatz satz;
    std::vector<Felder> gesehen;
    for (;;) {
        auto gelesen = lese_csv_felder(ansichten, satz);
        if (!gelesen) {
            EXPECT_EQ(ergebnis, std::unexpected(gelesen.error())) << text;
            EXPECT_EQ(ansichten.position, leser.position) << text;
            break;
        }
        if (!*gelesen) {
            EXPECT_TRUE(satz.felder.empty());
            EXPECT_EQ(ergebnis, gesehen) << text;
            break;
        }
        gesehen.emplace_back(satz.felder.begin(), satz.felder.end());
    }
    return ergebnis;
}

TEST(LeseCsvDatensaetze, Zustandstabelle) {
    struct Fall {
        std::string text;
        std::expected<std::vector<Felder>, std::string> erwartet;
    };
    const auto fehler = std::unexpected(std::string(ZEILENENDE_FEHLER));
    const Fall faelle[] = {
        {"", std::vector<Felder>{}},
        {"a;b\r\n", std::vector<Felder>{{"a", "b"}}},
        {"a;;b\n", std::vector<Felder>{{"a", "", "b"}}},
        {"a;\n", std::vector<Felder>{{"a", ""}}},
        {"a;b", std::vector<Felder>{{"a", "b"}}},
        {"\"x;y\";z\n", std::vector<Felder>{{"x;y", "z"}}},
        {"\"a\"\"b\"\n", std::vector<Felder>{{"a\"b"}}},
        {"\"ab\"c;d\n", std::vector<Felder>{{"abc", "d"}}},
        {"a\"b;c\n", std::vector<Felder>{{"a\"b", "c"}}},
        {"\"a\nb\";c\nd\n", std::vector<Felder>{{"a\nb", "c"}, {"d"}}},
        {"\"a\r\nb\"\r\n", std::vector<Felder>{{"a\r\nb"}}},
        {"a\rb\n", fehler},
        {"a;b\rc;d\re;f", fehler},                           // Mac-Zeilenenden
        {"a\n\nb\n", std::vector<Felder>{{"a"}, {}, {"b"}}}, // leere Zeile: Satz ohne Felder
        {"\r\n", std::vector<Felder>{{}}},
        {"x\n\"abc", std::vector<Felder>{{"x"}, {"abc"}}}, // offenes Anfuehrungszeichen bis zum Ende
        {"x;\"", std::vector<Felder>{{"x", ""}}},
        {" a; b\n", std::vector<Felder>{{" a", " b"}}},
        {"\"\"\n", std::vector<Felder>{{""}}},
        {"a\r\n\r\nb", std::vector<Felder>{{"a"}, {}, {"b"}}},
        {"\"a\"\rb\n", fehler},
        {"a;b\r", std::vector<Felder>{{"a", "b"}}},               // a carriage return at the very end
        {"a;b\r\r\nc\n", std::vector<Felder>{{"a", "b"}, {"c"}}}, // two before the line feed
        {";\n", std::vector<Felder>{{"", ""}}},
        // A quote or a lone carriage return late in a long line, after separators already seen, is read from the
        // line's start again.
        {"abcdefghijklmnopq;rstuvwxyz;\"x\"\"y\";z\n0\n",
         std::vector<Felder>{{"abcdefghijklmnopq", "rstuvwxyz", "x\"y", "z"}, {"0"}}},
        {"abcdefghijklmnopq;rstuvwxyz\r0123456789\n", fehler},
        {"abcdefghijklmnopq;rstuvwxyz;\"0123456789\n0123456789\";x\r\ny",
         std::vector<Felder>{{"abcdefghijklmnopq", "rstuvwxyz", "0123456789\n0123456789", "x"}, {"y"}}},
        // Several fields of one record put together, the first long enough that the buffer grows after it.
        {std::string(1, '"') + std::string(100, 'x') + "\"\"\";\"a\"\"b\";\"c\"d;e\n",
         std::vector<Felder>{{std::string(100, 'x') + "\"", "a\"b", "cd", "e"}}},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(alle_saetze(f.text), f.erwartet) << f.text;
    }
    EXPECT_EQ(alle_saetze("a,b;c\n", ','), (std::vector<Felder>{{"a", "b;c"}}));
}

// Lines are scanned sixteen bytes at a time: the separator, a line end, a lone carriage return and a quote at
// every place of such a block, beside bytes with the top bit set, are found where they stand.
TEST(LeseCsvDatensaetze, FeldendenAnJederStelle) {
    for (std::size_t n = 1; n < 40; ++n) {
        const std::string lang(n, 'x'), hoch = std::string(n, 'x') + "\xC3\xBC\xFF";
        EXPECT_EQ(alle_saetze(lang + ";" + hoch + ";\n" + lang + "\r\n"),
                  (std::vector<Felder>{{lang, hoch, ""}, {lang}}))
            << n;
        EXPECT_EQ(alle_saetze(hoch + "," + lang + ";" + lang + "\n", ','),
                  (std::vector<Felder>{{hoch, lang + ";" + lang}}))
            << n;
        EXPECT_EQ(alle_saetze(lang + "\rb\n"), std::unexpected(std::string(ZEILENENDE_FEHLER))) << n;
        EXPECT_EQ(alle_saetze(lang + ";\"q;\"\r\n" + lang), (std::vector<Felder>{{lang, "q;"}, {lang}})) << n;
        EXPECT_EQ(alle_saetze(lang + "\";x\n"), (std::vector<Felder>{{lang + "\"", "x"}})) << n;
    }
}

TEST(LeseCsvDatensaetze, NachDemFehlerIstSchluss) {
    CsvLeser leser{.text = "a\rb\nc\n"};
    EXPECT_FALSE(lese_csv_datensaetze(leser).has_value());
    auto danach = lese_csv_datensaetze(leser);
    ASSERT_TRUE(danach.has_value());
    EXPECT_FALSE(danach->has_value());
}

} // namespace
} // namespace zuq::kern
