/*
 * Exercises form reading at two levels. The HTTP tests send hand-built bodies to a Testserver
 * whose routes call mehrteil_formular_lesen and return the result as JSON, so a test sees
 * decoding, file selection and the body limit together. The other tests call the parser, the
 * character set decoder and the media type reader directly. Request bodies are joined from teil()
 * and schluss(), which share one boundary string with the Content-Type header. Leaving out
 * schluss() is how a test makes a body that breaks off.
 */
#include "hilfen/http_testumgebung.hpp"
#include "server/rahmen/multipart.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuq::server {
namespace {

using test::Testserver;

// Held without the two leading dashes of a delimiter line. The Content-Type header needs it in
// this bare form, while teil() and schluss() add the dashes themselves.
const std::string GRENZE = "----zuqGrenze7MA4YWxk";

// kopf may hold several header lines joined by CRLF but must not end in one, because the blank
// line is added here. The last CRLF belongs to the delimiter that follows and not to the content:
// teil(k, "1") carries a content of exactly one byte.
std::string teil(std::string_view kopf, std::string_view inhalt) {
    return "--" + GRENZE + "\r\n" + std::string(kopf) + "\r\n\r\n" + std::string(inhalt) + "\r\n";
}
// The two dashes after the boundary mark the end of the form. A body without them counts as cut
// short, even if its last part looks whole.
std::string schluss() {
    return "--" + GRENZE + "--\r\n";
}

// A router with two upload routes that answer with what mehrteil_formular_lesen gave, as the first file of
// one field.
Router upload_router() {
    Router r = test::rahmen_router();
    r.hinzufuegen("POST", "/veranstaltungen/import", "veranstaltungen.veranstaltung_import", [](Zustand &, Anfrage &a) {
        auto f = mehrteil_formular_lesen(a);
        nlohmann::ordered_json j;
        // Set before the loop so that a form without fields answers with [] and not with null.
        j["felder"] = nlohmann::ordered_json::array();
        // Pairs in an array, not keys of an object, so that repeated names and their order survive
        // into the answer.
        for (auto &[n, w] : f.felder)
            j["felder"].push_back({n, w});
        // A null pointer means no file part has this name, and the key "datei" is then missing
        // from the answer.
        if (auto *d = f.datei("zip_datei"))
            j["datei"] = {d->dateiname, d->inhalt};
        return json_antwort(200, j);
    });
    r.hinzufuegen("POST", "/veranstaltung/speichern", "veranstaltungen.veranstaltung_speichern",
                  [](Zustand &, Anfrage &a) {
                      auto f = mehrteil_formular_lesen(a);
                      auto *d = f.datei("backup_datei");
                      // -1 stands for no file, since 0 is already the size of an empty one. The
                      // cast keeps the expression signed; mixed with the unsigned size, -1 would
                      // turn into a huge number.
                      long datei = d ? static_cast<long>(d->inhalt.size()) : -1;
                      return json_antwort(200, {{"felder", f.felder.size()},
                                                {"datei", datei},
                                                {"name", d ? d->dateiname : "-"},
                                                {"dateien", f.dateien.size()},
                                                {"abgeschnitten", f.abgeschnitten}});
                  });
    return r;
}

// One body that combines a preamble, a part with its own character set, a lower-case header name,
// a repeated file field, a file under another name and a repeated text field.
TEST(Multipart, FormularUeberHttp) {
    Testserver server(upload_router());
    // The zip content is built with an explicit length because it contains a null byte. The 11
    // bytes are the ten written ones plus the literal's own terminator. Its CRLF and two dashes
    // look like the start of a delimiter but must stay content.
    std::string koerper =
        "Praeambel wird ignoriert\r\n" + teil("Content-Disposition: form-data; name=\"passwort\"", "geheim") +
        teil("Content-Disposition: form-data; name=\"ort\"\r\nContent-Type: text/plain; charset=windows-1252",
             "M\xFCnchen \x80") +
        teil("content-disposition: form-data; name=\"zip_datei\"; filename=\"Fest \\\"2026\\\".zip\"\r\n"
             "Content-Type: application/zip",
             std::string("PK\x03\x04\0\r\n--x", 11)) +
        teil("Content-Disposition: form-data; name=\"zip_datei\"; filename=\"zweite.zip\"", "nein") +
        teil("Content-Disposition: form-data; name=\"andere\"; filename=\"a.txt\"", "weg") +
        teil("Content-Disposition: form-data; name=\"ort\"", "Berlin") + schluss();
    // Mixed case in the type and quotes around the boundary must both be accepted.
    auto a = server.anfrage("POST", "/veranstaltungen/import",
                            {{"Content-Type", "Multipart/Form-Data; boundary=\"" + GRENZE + "\""}}, koerper);
    ASSERT_EQ(a.status, 200u);
    auto j = nlohmann::json::parse(a.koerper);
    // Text arrives as UTF-8 whatever the part declared: in windows-1252 the byte FC becomes U+00FC
    // and 80 becomes U+20AC. Both "ort" values stay in body order, and no file part shows up among
    // the fields.
    EXPECT_EQ(j["felder"],
              nlohmann::json::parse(R"([["passwort","geheim"],["ort","M\u00fcnchen \u20ac"],["ort","Berlin"]])"));
    ASSERT_TRUE(j.contains("datei"));
    // The first of the two zip_datei parts wins, and the backslashes before the quotes in its file
    // name are removed.
    EXPECT_EQ(j["datei"][0], "Fest \"2026\".zip");
    EXPECT_EQ(j["datei"][1], std::string("PK\x03\x04\0\r\n--x", 11));
}

// Damaged or unsuitable bodies must still give a normal answer that holds whatever was complete.
TEST(Multipart, AbgeschnittenUndKaputtUeberHttp) {
    Testserver server(upload_router());
    const std::string typ = "multipart/form-data; boundary=" + GRENZE;
    // One field and one file of 5 bytes, left without the closing delimiter so that the cases can
    // add it, omit it or cut further.
    std::string gut = teil("Content-Disposition: form-data; name=\"a\"", "1") +
                      teil("Content-Disposition: form-data; name=\"backup_datei\"; filename=\"b.zip\"", "DATEN");
    // A part counts only once the delimiter after it has been read. Without schluss() the field
    // "a" is kept, as the file's delimiter completes it, but the file is dropped. Cutting 4 bytes
    // from gut removes "EN" and the CRLF, which leaves "DAT" and the same result. An empty file
    // name still makes a file part, hence 0 and not -1 in that case.
    struct Fall {
        const char *name;
        std::string typ;
        std::string koerper;
        int felder;
        int datei; // bytes of the kept file, -1 for none
    } faelle[] = {
        {"vollstaendig", typ, gut + schluss(), 1, 5},
        {"ohne Schluss", typ, gut, 1, -1},
        {"mitten in der Datei", typ, gut.substr(0, gut.size() - 4), 1, -1},
        {"kaputter Teilkopf", typ,
         teil("Content-Disposition: form-data; name=\"a\"", "1") + "--" + GRENZE + "\r\nkein Kopf\r\n\r\nx\r\n" +
             schluss(),
         1, -1},
        {"ohne boundary", "multipart/form-data", gut + schluss(), 0, -1},
        {"anderer Untertyp", "multipart/mixed; boundary=" + GRENZE, gut + schluss(), 0, -1},
        {"text/plain", "text/plain", "a=1", 0, -1},
        {"url-kodiert", "application/x-www-form-urlencoded", "a=1&b=2", 2, -1},
        {"leere Datei", typ,
         teil("Content-Disposition: form-data; name=\"backup_datei\"; filename=\"\"", "") + schluss(), 0, 0},
        {"Datei ohne Feldnamen", typ, teil("Content-Disposition: form-data; filename=\"x\"", "abc") + schluss(), 0, -1},
        {"Muell", typ, std::string(1000, '-'), 0, -1},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        auto a = server.anfrage("POST", "/veranstaltung/speichern", {{"Content-Type", f.typ}}, f.koerper);
        // The status stays 200 for the broken bodies too: the reader reports trouble through its
        // result and not through an error answer.
        ASSERT_EQ(a.status, 200u);
        auto j = nlohmann::json::parse(a.koerper);
        EXPECT_EQ(j["felder"], f.felder);
        EXPECT_EQ(j["datei"], f.datei);
    }
}

// The route sets no limit of its own, so the 3 MiB file has to go beyond the default one. The
// field before it is already complete by then and must survive.
TEST(Multipart, UeberGrenzeBehaeltFelderDavor) {
    Testserver server(upload_router());
    std::string koerper = teil("Content-Disposition: form-data; name=\"a\"", "1") +
                          teil("Content-Disposition: form-data; name=\"backup_datei\"; filename=\"b.zip\"",
                               std::string(3 * 1024 * 1024, 'b')) +
                          schluss();
    test::Testclient c(server.port());
    // Chunked, so the limit is met while reading and not already at the declared length.
    c.senden("POST /veranstaltung/speichern HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
             "Content-Type: multipart/form-data; boundary=" +
             GRENZE + "\r\n\r\n");
    for (std::size_t i = 0; i < koerper.size(); i += 65536) {
        // substr shortens the last piece by itself. Each chunk is its size in hex, CRLF, the data
        // and CRLF, so a full piece of 65536 bytes starts with "10000".
        auto s = koerper.substr(i, 65536);
        // The server may answer before it has taken the whole body. A failed send therefore only
        // ends the loop, and the answer is still read below.
        if (!c.senden(fmt::format("{:x}\r\n", s.size()) + s + "\r\n"))
            break;
    }
    // The chunk of size zero ends a chunked body; without it the server could go on waiting for
    // more.
    c.senden("0\r\n\r\n");
    auto a = c.lesen();
    ASSERT_EQ(a.status, 200u);
    auto j = nlohmann::json::parse(a.koerper);
    EXPECT_EQ(j["felder"], 1);
    // The file was begun but not finished, so it is left out entirely and not handed over
    // shortened.
    EXPECT_EQ(j["datei"], -1);
}

// The whole form as JSON: every text field, every file part, and whether the body was cut short.
nlohmann::ordered_json formular_json(const MehrteilFormular &f) {
    nlohmann::ordered_json j;
    // Both lists are created even when they stay empty, because the expected texts spell them out
    // as [].
    j["felder"] = nlohmann::ordered_json::array();
    for (const auto &[n, w] : f.felder)
        j["felder"].push_back({n, w});
    j["dateien"] = nlohmann::ordered_json::array();
    // Three values for each file, with the field name first, so parts that share a name can still
    // be told apart by file name and content.
    for (const auto &d : f.dateien)
        j["dateien"].push_back({d.name, d.dateiname, d.inhalt});
    j["abgeschnitten"] = f.abgeschnitten;
    return j;
}

// The layout form's limit is large; a small one here makes the limit cheap to reach.
constexpr std::uint64_t KLEINE_GRENZE = 4096;

// The handler returns the complete form, so a case can compare everything at once. The small limit
// is the last argument of the route and holds for this route alone.
Router formular_router() {
    Router r = test::rahmen_router();
    r.hinzufuegen(
        "POST", "/urkunden/layout", "urkunden.urkunden_layout_bearbeiten",
        [](Zustand &, Anfrage &a) { return json_antwort(200, formular_json(mehrteil_formular_lesen(a))); },
        KLEINE_GRENZE);
    return r;
}

// Compares the whole form, so a lost, added or reordered part fails the case, as does a wrong
// cut-off flag.
TEST(MehrteilFormular, JedeDateiUndJedesFeldInIhrerFolge) {
    Testserver server(formular_router());
    const std::string typ = "multipart/form-data; boundary=" + GRENZE;
    // Header of a text field "t". Cases append further header lines to it, each led by its own
    // CRLF.
    const std::string textteil = "Content-Disposition: form-data; name=\"t\"";
    // An unknown character set falls back to UTF-8, where the lone byte E4 is invalid and becomes
    // U+FFFD. The last case sends 2 + 4096 = 4098 bytes, just over the limit: a URL-encoded form
    // is then dropped as a whole, while a multipart form keeps its finished parts. A missing
    // boundary or a foreign type gives an empty form that does not count as cut short.
    struct Fall {
        const char *name;
        std::string typ;
        std::string koerper;
        const char *erwartet; // formular_json as text
    } faelle[] = {
        {"leere Dateiauswahl und zwei Dateien eines Namens", typ,
         teil("Content-Disposition: form-data; name=\"schulstempel_datei\"; filename=\"\"\r\n"
              "Content-Type: application/octet-stream",
              "") +
             teil("Content-Disposition: form-data; name=\"datei\"; filename=\"a.png\"", "A") +
             teil("Content-Disposition: form-data; name=\"aktion\"", "speichern") +
             teil("Content-Disposition: form-data; name=\"datei\"; filename=\"b.png\"", "BB") + schluss(),
         R"({"felder":[["aktion","speichern"]],"dateien":[["schulstempel_datei","",""],["datei","a.png","A"],)"
         R"(["datei","b.png","BB"]],"abgeschnitten":false})"},
        {"Teile ohne Namen", typ,
         teil("Content-Disposition: form-data", "x") + teil("Content-Disposition: form-data; filename=\"f\"", "y") +
             schluss(),
         R"({"felder":[["","x"]],"dateien":[["","f","y"]],"abgeschnitten":false})"},
        {"Zeichensatz des Teils", typ,
         teil(textteil + "\r\nContent-Type: text/plain; charset=iso-8859-1", "\xE4") +
             teil(textteil + "\r\nContent-Type: text/plain; charset=klingonisch", "\xE4") + schluss(),
         R"({"felder":[["t","\u00e4"],["t","\ufffd"]],"dateien":[],"abgeschnitten":false})"},
        {"Byte-Order-Mark", typ, teil(textteil, "\xEF\xBB\xBFohne Marke") + schluss(),
         R"({"felder":[["t","ohne Marke"]],"dateien":[],"abgeschnitten":false})"},
        {"Grossschreibung des Typs", "Multipart/Form-Data; Boundary=" + GRENZE, teil(textteil, "1") + schluss(),
         R"({"felder":[["t","1"]],"dateien":[],"abgeschnitten":false})"},
        {"ohne schliessende Grenze", typ,
         teil(textteil, "1") + teil("Content-Disposition: form-data; name=\"datei\"; filename=\"a\"", "A"),
         R"({"felder":[["t","1"]],"dateien":[],"abgeschnitten":true})"},
        {"mitten im Teil abgebrochen", typ, teil(textteil, "1") + "--" + GRENZE + "\r\n" + textteil + "\r\n\r\nhal",
         R"({"felder":[["t","1"]],"dateien":[],"abgeschnitten":true})"},
        {"kaputte Rahmung", typ, teil(textteil, "1") + "--" + GRENZE + "\r\nkein Kopf\r\n\r\nx\r\n" + schluss(),
         R"({"felder":[["t","1"]],"dateien":[],"abgeschnitten":true})"},
        {"ohne boundary", "multipart/form-data", teil(textteil, "1") + schluss(),
         R"({"felder":[],"dateien":[],"abgeschnitten":false})"},
        {"JSON", "application/json", "{\"a\": 1}", R"({"felder":[],"dateien":[],"abgeschnitten":false})"},
        {"URL-kodiert", "application/x-www-form-urlencoded", "a=1&b=x+y&a=2",
         R"({"felder":[["a","1"],["b","x y"],["a","2"]],"dateien":[],"abgeschnitten":false})"},
        {"URL-kodiert ueber der Grenze", "application/x-www-form-urlencoded", "a=" + std::string(KLEINE_GRENZE, 'x'),
         R"({"felder":[],"dateien":[],"abgeschnitten":true})"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        auto a = server.anfrage("POST", "/urkunden/layout", {{"Content-Type", f.typ}}, f.koerper);
        ASSERT_EQ(a.status, 200u);
        // Both sides are parsed first, so key order and escapes do not matter, but the order
        // inside the arrays does.
        EXPECT_EQ(nlohmann::json::parse(a.koerper), nlohmann::json::parse(f.erwartet));
    }
}

TEST(MehrteilFormular, GrenzeMittenInDerDateiBehaeltNurDasVorige) {
    Testserver server(formular_router());
    // The two small parts fit well within 4096 bytes, and the 8192 bytes of "gross" cross the
    // limit. Field "b" comes after that point and must be missing from the result.
    const std::string koerper = teil("Content-Disposition: form-data; name=\"a\"", "1") +
                                teil("Content-Disposition: form-data; name=\"klein\"; filename=\"k.png\"", "KLEIN") +
                                teil("Content-Disposition: form-data; name=\"gross\"; filename=\"g.png\"",
                                     std::string(2 * KLEINE_GRENZE, 'g')) +
                                teil("Content-Disposition: form-data; name=\"b\"", "2") + schluss();
    test::Testclient c(server.port());
    // Chunked, so the limit is met while reading and not already at a declared length.
    c.senden("POST /urkunden/layout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
             "Content-Type: multipart/form-data; boundary=" +
             GRENZE + "\r\n\r\n");
    // Pieces of 1000 bytes (3e8 in hex) spread the body over several chunks. The first holds both
    // small parts whole, and the limit falls inside the file content of a later one.
    for (std::size_t i = 0; i < koerper.size(); i += 1000) {
        auto s = koerper.substr(i, 1000);
        if (!c.senden(fmt::format("{:x}\r\n", s.size()) + s + "\r\n"))
            break;
    }
    c.senden("0\r\n\r\n");
    auto a = c.lesen();
    ASSERT_EQ(a.status, 200u);
    EXPECT_EQ(
        nlohmann::json::parse(a.koerper),
        nlohmann::json::parse(R"({"felder":[["a","1"]],"dateien":[["klein","k.png","KLEIN"]],"abgeschnitten":true})"));
}

// The parser gives the same result whatever the piece sizes of the body.
struct Protokoll : MultipartEmpfaenger {
    // Everything the parser reported, in call order. A part "a" with the content "1" leaves
    // "[a]1$".
    std::string spur;
    void teil_anfang(const TeilKopf &k) override {
        // The bar is written only if the part has a file name, so an empty file name gives "[b|]"
        // and a missing one "[b]".
        spur += "[" + k.name + (k.dateiname ? "|" + *k.dateiname : "") + "]";
    }
    // Content may come in any number of pieces. They are joined without a mark, so the trace does
    // not depend on where the parser splits them.
    void daten(std::string_view s) override { spur += s; }
    void teil_ende() override { spur += "$"; }
};

TEST(MultipartParser, StueckgroessenGleichgueltig) {
    // The contents end in, or consist of, the beginning of a delimiter: "eins", CRLF and a dash,
    // then "--" with the first five boundary characters. The parser has to hold such bytes back
    // and release them once they turn out to be content. The semicolon inside the quoted file name
    // must not end the parameter.
    std::string koerper =
        teil("Content-Disposition: form-data; name=a", "eins\r\n-") +
        teil("Content-Disposition: form-data; name=\"b\"; filename=\"x;y.txt\"", "--" + GRENZE.substr(0, 5)) +
        teil("Content-Disposition: form-data", "") + schluss() + "Epilog";
    const std::string erwartet = "[a]eins\r\n-$[b|x;y.txt]--" + GRENZE.substr(0, 5) + "$[]$";
    // Size 1 splits every delimiter and header at each possible place, and the last size feeds the
    // body in one call.
    for (std::size_t groesse : {std::size_t(1), std::size_t(2), std::size_t(7), koerper.size()}) {
        // A fresh parser for each size, since its state carries over from one call to the next.
        MultipartParser p(GRENZE);
        Protokoll prot;
        MultipartParser::Stand s = MultipartParser::Stand::Weiter;
        // Feeding goes on after the closing delimiter. The epilogue must neither change the
        // finished state nor add to the trace.
        for (std::size_t i = 0; i < koerper.size(); i += groesse)
            s = p.fuettern(koerper.substr(i, groesse), prot);
        EXPECT_EQ(s, MultipartParser::Stand::Fertig) << groesse;
        EXPECT_EQ(prot.spur, erwartet) << groesse;
    }
}

TEST(MultipartParser, KopfOhneEndeIstFehler) {
    MultipartParser p(GRENZE);
    Protokoll prot;
    // The header runs past KOPF_GRENZE with no blank line to end it. The parser has to give up
    // here, or it would collect an endless header without bound.
    p.fuettern("--" + GRENZE + "\r\nX: " + std::string(MultipartParser::KOPF_GRENZE + 10, 'a'), prot);
    EXPECT_EQ(p.stand(), MultipartParser::Stand::Fehler);
    // An empty boundary cannot delimit anything, so the parser is in the error state before any
    // input.
    EXPECT_EQ(MultipartParser("").stand(), MultipartParser::Stand::Fehler);
}

TEST(Zeichensatz, Dekodieren) {
    // A byte order mark outranks the label: bytes that start with EF BB BF are read as UTF-8 even
    // under "windows-1252". Labels ignore case and surrounding blanks, and latin1 is read as
    // windows-1252, so 80 becomes the euro sign. Strings with null bytes need an explicit length,
    // or they would end at the first one.
    struct Fall {
        std::string bytes;
        // nullopt means that no character set was declared. UTF-8 is then assumed unless a byte
        // order mark says otherwise.
        std::optional<std::string_view> etikett;
        std::string text;
    } faelle[] = {
        {"M\xFC", "windows-1252", "M\xC3\xBC"},
        {"M\xFC", "ISO-8859-1", "M\xC3\xBC"},
        {"\x80\x81", " latin1 ", "\xE2\x82\xAC\xC2\x81"},
        {"\xA4", "iso-8859-15", "\xE2\x82\xAC"},
        {"M\xC3\xBC", std::nullopt, "M\xC3\xBC"},
        {"M\xFC", std::nullopt, "M\xEF\xBF\xBD"},
        {"M\xFC", "unbekannt", "M\xEF\xBF\xBD"},
        {"\xEF\xBB\xBFM\xC3\xBC", "windows-1252", "M\xC3\xBC"},
        {std::string("\xFF\xFEM\0", 4), "windows-1252", "M"},
        {std::string("\xFE\xFF\0M", 4), std::nullopt, "M"},
        {std::string("M\0", 2), "utf-16le", "M"},
        {"\xE0", "koi8-r", "\xD0\xAE"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(text_dekodieren(f.bytes, f.etikett), f.text) << f.etikett.value_or("-");
}

TEST(Medientyp, Lesen) {
    // Seen by the reader, the boundary value is a quoted string with an escaped quote inside, and
    // it has to come out as three characters.
    auto m = medientyp_lesen("Multipart/Form-Data; Boundary=\"a\\\"b\"; charset=utf-8");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->typ, "multipart");
    EXPECT_EQ(m->untertyp, "form-data");
    EXPECT_EQ(m->parameter_wert("boundary"), "a\"b");
    EXPECT_EQ(m->parameter_wert("charset"), "utf-8");
    // A type without a slash or with nothing before it gives no result, not a half-filled one.
    EXPECT_FALSE(medientyp_lesen("multipart"));
    EXPECT_FALSE(medientyp_lesen("/x"));
}

} // namespace
} // namespace zuq::server
