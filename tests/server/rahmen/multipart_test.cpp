#include "hilfen/http_testumgebung.hpp"
#include "server/rahmen/multipart.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuq::server {
namespace {

using test::Testserver;

const std::string GRENZE = "----zuqGrenze7MA4YWxk";

std::string teil(std::string_view kopf, std::string_view inhalt) {
    return "--" + GRENZE + "\r\n" + std::string(kopf) + "\r\n\r\n" + std::string(inhalt) + "\r\n";
}
std::string schluss() {
    return "--" + GRENZE + "--\r\n";
}

// A router with one upload route that answers with what multipart_lesen gave.
Router upload_router() {
    Router r = test::rahmen_router();
    r.hinzufuegen("POST", "/veranstaltungen/import", "veranstaltungen.veranstaltung_import", [](Zustand &, Anfrage &a) {
        auto f = a.multipart_lesen("zip_datei");
        nlohmann::ordered_json j;
        j["felder"] = nlohmann::ordered_json::array();
        for (auto &[n, w] : f.felder)
            j["felder"].push_back({n, w});
        if (f.datei)
            j["datei"] = {f.datei->dateiname, f.datei->inhalt};
        return json_antwort(200, j);
    });
    r.hinzufuegen(
        "POST", "/veranstaltung/speichern", "veranstaltungen.veranstaltung_speichern", [](Zustand &, Anfrage &a) {
            auto f = a.multipart_lesen("backup_datei");
            long datei = f.datei ? static_cast<long>(f.datei->inhalt.size()) : -1;
            return json_antwort(
                200, {{"felder", f.felder.size()}, {"datei", datei}, {"name", f.datei ? f.datei->dateiname : "-"}});
        });
    return r;
}

TEST(Multipart, FormularUeberHttp) {
    Testserver server(upload_router());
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
    auto a = server.anfrage("POST", "/veranstaltungen/import",
                            {{"Content-Type", "Multipart/Form-Data; boundary=\"" + GRENZE + "\""}}, koerper);
    ASSERT_EQ(a.status, 200u);
    auto j = nlohmann::json::parse(a.koerper);
    EXPECT_EQ(j["felder"],
              nlohmann::json::parse(R"([["passwort","geheim"],["ort","M\u00fcnchen \u20ac"],["ort","Berlin"]])"));
    ASSERT_TRUE(j.contains("datei"));
    EXPECT_EQ(j["datei"][0], "Fest \"2026\".zip");
    EXPECT_EQ(j["datei"][1], std::string("PK\x03\x04\0\r\n--x", 11));
}

TEST(Multipart, AbgeschnittenUndKaputtUeberHttp) {
    Testserver server(upload_router());
    const std::string typ = "multipart/form-data; boundary=" + GRENZE;
    std::string gut = teil("Content-Disposition: form-data; name=\"a\"", "1") +
                      teil("Content-Disposition: form-data; name=\"backup_datei\"; filename=\"b.zip\"", "DATEN");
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
        ASSERT_EQ(a.status, 200u);
        auto j = nlohmann::json::parse(a.koerper);
        EXPECT_EQ(j["felder"], f.felder);
        EXPECT_EQ(j["datei"], f.datei);
    }
}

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
        auto s = koerper.substr(i, 65536);
        if (!c.senden(fmt::format("{:x}\r\n", s.size()) + s + "\r\n"))
            break;
    }
    c.senden("0\r\n\r\n");
    auto a = c.lesen();
    ASSERT_EQ(a.status, 200u);
    auto j = nlohmann::json::parse(a.koerper);
    EXPECT_EQ(j["felder"], 1);
    EXPECT_EQ(j["datei"], -1);
}

// The parser gives the same result whatever the piece sizes of the body.
struct Protokoll : MultipartEmpfaenger {
    std::string spur;
    void teil_anfang(const TeilKopf &k) override {
        spur += "[" + k.name + (k.dateiname ? "|" + *k.dateiname : "") + "]";
    }
    void daten(std::string_view s) override { spur += s; }
    void teil_ende() override { spur += "$"; }
};

TEST(MultipartParser, StueckgroessenGleichgueltig) {
    std::string koerper =
        teil("Content-Disposition: form-data; name=a", "eins\r\n-") +
        teil("Content-Disposition: form-data; name=\"b\"; filename=\"x;y.txt\"", "--" + GRENZE.substr(0, 5)) +
        teil("Content-Disposition: form-data", "") + schluss() + "Epilog";
    const std::string erwartet = "[a]eins\r\n-$[b|x;y.txt]--" + GRENZE.substr(0, 5) + "$[]$";
    for (std::size_t groesse : {std::size_t(1), std::size_t(2), std::size_t(7), koerper.size()}) {
        MultipartParser p(GRENZE);
        Protokoll prot;
        MultipartParser::Stand s = MultipartParser::Stand::Weiter;
        for (std::size_t i = 0; i < koerper.size(); i += groesse)
            s = p.fuettern(koerper.substr(i, groesse), prot);
        EXPECT_EQ(s, MultipartParser::Stand::Fertig) << groesse;
        EXPECT_EQ(prot.spur, erwartet) << groesse;
    }
}

TEST(MultipartParser, KopfOhneEndeIstFehler) {
    MultipartParser p(GRENZE);
    Protokoll prot;
    p.fuettern("--" + GRENZE + "\r\nX: " + std::string(MultipartParser::KOPF_GRENZE + 10, 'a'), prot);
    EXPECT_EQ(p.stand(), MultipartParser::Stand::Fehler);
    EXPECT_EQ(MultipartParser("").stand(), MultipartParser::Stand::Fehler);
}

TEST(Zeichensatz, Dekodieren) {
    struct Fall {
        std::string bytes;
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
    auto m = medientyp_lesen("Multipart/Form-Data; Boundary=\"a\\\"b\"; charset=utf-8");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->typ, "multipart");
    EXPECT_EQ(m->untertyp, "form-data");
    EXPECT_EQ(m->parameter_wert("boundary"), "a\"b");
    EXPECT_EQ(m->parameter_wert("charset"), "utf-8");
    EXPECT_FALSE(medientyp_lesen("multipart"));
    EXPECT_FALSE(medientyp_lesen("/x"));
}

} // namespace
} // namespace zuq::server
