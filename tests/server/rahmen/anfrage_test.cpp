/*
 * Checks how method, target, headers and peer address become an Anfrage, first over a real socket
 * through Testserver, then directly through anfrage_aufbauen. The socket test uses a route that
 * echoes the request's fields as JSON, so the assertions compare what a handler sees. The direct
 * tests need no server and cover peer addresses, the port in the Host value, the split of path and
 * query, the redirect for other devices and form decoding.
 */
#include "hilfen/http_testumgebung.hpp"
#include "server/rahmen/anfrage.hpp"

#include <gtest/gtest.h>

namespace zuq::server {
namespace {

using test::Testserver;

Router kontext_router() {
    Router r = test::rahmen_router();
    r.hinzufuegen("GET", "/erfassung", "erfassung.erfassung_suche", [](Zustand &, Anfrage &a) {
        nlohmann::ordered_json j;
        j["pfad"] = a.pfad;
        j["port"] = a.port;
        j["adresse"] = a.adresse.value_or("-");
        j["hauptrechner"] = a.ist_hauptrechner;
        j["methode"] = a.methode;
        // A "-" stands for an absent value, so a missing parameter stays distinct from an empty
        // one.
        j["nummer"] = a.abfrage_wert("nummer").value_or("-");
        return json_antwort(200, j);
    });
    return r;
}

TEST(Anfrage, KontextUeberHttp) {
    Testserver server(kontext_router());
    struct Fall {
        const char *quelle;
        const char *ziel;
        bool hauptrechner;
        const char *pfad;
        const char *nummer;
    } faelle[] = {
        {"127.0.0.1", "/erfassung?nummer=3", true, "/erfassung", "3"},
        {"127.0.0.2", "/erfassung?nummer=3", false, "/erfassung", "3"},
        {"127.0.0.1", "/erfassung?nummer=a+b%21", true, "/erfassung", "a b!"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(std::string(f.quelle) + f.ziel);
        auto a = server.get(f.ziel, f.quelle);
        ASSERT_EQ(a.status, 200u);
        auto j = nlohmann::json::parse(a.koerper);
        EXPECT_EQ(j["hauptrechner"], f.hauptrechner);
        EXPECT_EQ(j["adresse"], f.quelle);
        EXPECT_EQ(j["pfad"], f.pfad);
        EXPECT_EQ(j["nummer"], f.nummer);
        EXPECT_EQ(j["port"], std::to_string(server.port()));
        EXPECT_EQ(j["methode"], "GET");
    }
}

TEST(Anfrage, PeerAdressen) {
    namespace ip = boost::asio::ip;
    struct Fall {
        const char *adresse;
        bool hauptrechner;
        const char *text;
    } faelle[] = {
        {"127.0.0.1", true, "127.0.0.1"},        {"::1", true, "::1"},
        {"127.0.0.2", false, "127.0.0.2"},       {"::ffff:127.0.0.1", false, "::ffff:127.0.0.1"},
        {"192.168.0.10", false, "192.168.0.10"}, {"FE80:0:0:0:0:0:0:1", false, "fe80::1"},
    };
    for (const auto &f : faelle) {
        auto a = anfrage_aufbauen("GET", "/", {}, ip::make_address(f.adresse));
        EXPECT_EQ(a.ist_hauptrechner, f.hauptrechner) << f.adresse;
        EXPECT_EQ(a.adresse, f.text);
    }
    auto ohne = anfrage_aufbauen("GET", "/", {}, std::nullopt);
    EXPECT_FALSE(ohne.ist_hauptrechner);
    EXPECT_FALSE(ohne.adresse);
}

TEST(Anfrage, PortAusHost) {
    // A missing, empty or partly non-numeric port gives 80. The digits stay text, so "x:007" keeps
    // its zeros. The last literal is split because \x01 followed directly by 1 would be read as
    // one hex escape.
    struct Fall {
        std::optional<std::string_view> host;
        const char *port;
    } faelle[] = {
        {"127.0.0.1:8765", "8765"},
        {"localhost", "80"},
        {"[::1]", "80"},
        {"[::1]:8080", "8080"},
        {"localhost:", "80"},
        {"localhost:80a", "80"},
        {std::nullopt, "80"},
        {"x:007", "007"},
        {"x:\x01"
         "1",
         "80"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(port_aus_host(f.host), f.port) << f.host.value_or("(kein Host)");
}

TEST(Anfrage, PfadUnveraendertUndLeer) {
    // The path stays percent-encoded, and a target without a path becomes "/".
    EXPECT_EQ(anfrage_aufbauen("GET", "/a%20b?x=1", {}, std::nullopt).pfad, "/a%20b");
    EXPECT_EQ(anfrage_aufbauen("GET", "?x=1", {}, std::nullopt).pfad, "/");
    auto a = anfrage_aufbauen("GET", "/x?a=1&b=2&a=3", {}, std::nullopt);
    EXPECT_EQ(a.abfrage(), (Paare{{"a", "1"}, {"b", "2"}, {"a", "3"}}));
}

TEST(Anfrage, NurHauptrechner) {
    auto haupt = anfrage_aufbauen("POST", "/x", {}, boost::asio::ip::make_address("127.0.0.1"));
    // An empty result means that the handler may go on.
    EXPECT_FALSE(nur_hauptrechner(haupt));
    auto geraet = anfrage_aufbauen("POST", "/x", {}, boost::asio::ip::make_address("192.168.0.10"));
    auto a = nur_hauptrechner(geraet);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 302u);
    EXPECT_EQ(a->kopf("location"), "/veranstaltungen");
}

TEST(Formular, ZerlegenBehaeltReihenfolgeUndWiederholungen) {
    // Empty pieces between & are dropped, and a name without = gets an empty value. Broken escapes
    // such as %zz stay as text, while the invalid UTF-8 byte %FF becomes the replacement
    // character.
    struct Fall {
        const char *text;
        Paare paare;
    } faelle[] = {
        {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
        {"name=J%C3%BCrgen+M", {{"name", "J\xC3\xBCrgen M"}}},
        {"&&x&y=", {{"x", ""}, {"y", ""}}},
        {"a=%zz%4", {{"a", "%zz%4"}}},
        {"a=%FF", {{"a", "\xEF\xBF\xBD"}}},
        {"a==b", {{"a", "=b"}}},
        {"", {}},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(formular_zerlegen(f.text), f.paare) << f.text;
}

} // namespace
} // namespace zuq::server
