/*
 * Covers the network settings of the program: the access switch and the PIN file, both read from
 * JSON, and the choice of the IPv4 address to offer. The JSON rules are checked with tables of
 * documents and need no files. The address is looked up once on the real machine and then in
 * prepared network namespaces, one per case, so that the expected result is known. The PIN tests
 * compare the written text and the hashes with fixed values, then read that text back and verify
 * PINs against it.
 */
#include "daten/speicher/schluessel.hpp"
#include "daten/speicher/texte_lesen.hpp"
#include "daten/veranstaltung/netzwerk.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char **environ;

namespace zuq::daten {
namespace {

using Json = nlohmann::ordered_json;

// Access is granted only by a truthy "erlaubt" in an object, with Python's idea of truth: null,
// zero, the empty string and empty containers deny, everything else grants. So -1 and even the
// text "nein" grant access, while a missing member or another document type denies it.
TEST(Netzwerkzugriff, LeseregelAusSchalterSicher) {
    struct Fall {
        std::optional<Json> dokument;
        bool erlaubt;
    };
    const Fall faelle[] = {
        {std::nullopt, false}, // missing, unreadable or unparsable
        {Json::array(), false},
        {Json::object(), false},
        {Json{{"anders", true}}, false},
        {Json{{"erlaubt", true}}, true},
        {Json{{"erlaubt", false}}, false},
        {Json{{"erlaubt", nullptr}}, false},
        {Json{{"erlaubt", 0}}, false},
        {Json{{"erlaubt", 0.0}}, false},
        {Json{{"erlaubt", -1}}, true},
        {Json{{"erlaubt", 2.5}}, true},
        {Json{{"erlaubt", ""}}, false},
        {Json{{"erlaubt", "nein"}}, true},
        {Json{{"erlaubt", Json::array()}}, false},
        {Json{{"erlaubt", Json::array({0})}}, true},
        {Json{{"erlaubt", Json::object()}}, false},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(netzwerkzugriff_aus_json(f.dokument), f.erlaubt) << (f.dokument ? f.dokument->dump() : "(keins)");
}

TEST(PinDatei, LeseregelDesSalzes) {
    struct Fall {
        std::optional<Json> dokument;
        bool brauchbar;
    };
    // The salt must be text made of whole hex pairs in either case; the hash must be text, but its
    // content is not checked here. The UTF-8 "ä" is two bytes long, so it passes a length check
    // and must fail on its digits. Both texts may be empty, and member order and extra members do
    // not matter.
    const Fall faelle[] = {
        {Json{{"salt", "00ff"}, {"hash", "ab"}}, true},
        {Json{{"hash", "ab"}, {"salt", "A0fF"}, {"mehr", 1}}, true},
        {Json{{"salt", ""}, {"hash", ""}}, true},
        {Json{{"salt", "0"}, {"hash", "ab"}}, false},
        {Json{{"salt", "0g"}, {"hash", "ab"}}, false},
        {Json{{"salt", "\xc3\xa4"}, {"hash", "ab"}}, false},
        {Json{{"salt", 12}, {"hash", "ab"}}, false},
        {Json{{"salt", "00"}}, false},
        {Json{{"salt", "00"}, {"hash", 1}}, false},
        {Json::array(), false},
        {std::nullopt, false},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(pin_datei_aus_json(f.dokument).has_value(), f.brauchbar)
            << (f.dokument ? f.dokument->dump() : "(keins)");
    auto datei = pin_datei_aus_json(Json{{"salt", "00fFa1"}, {"hash", "h"}});
    ASSERT_TRUE(datei);
    EXPECT_EQ(datei->salt, (std::vector<unsigned char>{0x00, 0xff, 0xa1}));
    // The salt is kept as written next to its bytes, because encoding the bytes again gives lower
    // case: "00fFa1" becomes 00 ff a1 and then "00ffa1".
    EXPECT_EQ(datei->salt_text, "00fFa1");
    EXPECT_EQ(hex_kodieren(datei->salt), "00ffa1");
}

TEST(PinDatei, VorhandenAuchAlsOrdner) {
    zuq::test::TempOrdner temp;
    const auto &ordner = temp.pfad;
    EXPECT_FALSE(pin_datei_vorhanden(ordner));
    EXPECT_FALSE(pin_datei_vorhanden(ordner / "gibt-es-nicht"));
    // Only the name has to exist: a directory counts as present although it holds no PIN.
    std::filesystem::create_directory(ordner / NETZWERK_PIN_DATEI);
    EXPECT_TRUE(pin_datei_vorhanden(ordner));
}

TEST(NetzwerkIp, NurEineLanAdresseOderNichts) {
    auto ip = netzwerk_ip_ermitteln();
    if (!ip)
        GTEST_SKIP() << "kein Netzwerk mit IPv4-Route";
    in_addr a{};
    ASSERT_EQ(inet_pton(AF_INET, ip->c_str(), &a), 1) << *ip;
    // Searching backwards from position 0 can match only at the start, so this rejects loopback
    // addresses but would accept 10.127.0.1.
    EXPECT_NE(ip->rfind("127.", 0), 0u) << *ip;
}

// Runs `ip` with these arguments in the calling thread's network namespace; true when it succeeded.
bool ip_befehl(const std::string &programm, const std::vector<std::string> &argumente) {
    std::vector<std::string> alle = {programm};
    alle.insert(alle.end(), argumente.begin(), argumente.end());
    // The pointers refer into the strings of `alle`, so that vector must be complete first and
    // must outlive the spawn; growing it later could move the strings.
    std::vector<char *> argv;
    for (auto &a : alle)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t kind = 0;
    // The function returns an error number instead of setting errno, and it does not search PATH,
    // so the program needs its full path.
    if (::posix_spawn(&kind, programm.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait; without another try the child would stay unreaped and its
    // exit status unknown.
    while (::waitpid(kind, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A computer whose network has no default route: a fresh network namespace holding only the given links
// (veth pairs, both ends in the namespace), made in a thread of its own so the rest of the process keeps its
// network.
TEST(NetzwerkIp, OhneStandardrouteDieAdresseEinerAktivenSchnittstelle) {
    std::string ip;
    for (const char *p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(p, X_OK) == 0) {
            ip = p;
            break;
        }
    if (ip.empty())
        GTEST_SKIP() << "kein ip-Programm: Namensraum lässt sich nicht einrichten";

    using Befehle = std::vector<std::vector<std::string>>;
    // One command creates both ends, v0 and v1. They start switched off and without addresses, so
    // each case sets up just what it needs.
    const Befehle paar = {{"link", "add", "v0", "type", "veth", "peer", "name", "v1"}};
    // The first list is taken by value, so `paar` stays unchanged for the next case; its commands
    // come first because the links must exist before they get addresses.
    auto mit = [](Befehle a, const Befehle &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Fall {
        const char *was;
        Befehle befehle;
        std::optional<std::string> erwartet;
    };
    const Fall faelle[] = {
        {"nur Loopback, ausgeschaltet", {}, std::nullopt},
        {"nur Loopback, eingeschaltet", {{"link", "set", "lo", "up"}}, std::nullopt},
        {"eigener Hotspot ohne Uplink",
         mit(paar, {{"link", "set", "lo", "up"},
                    {"addr", "add", "192.168.50.7/24", "dev", "v0"},
                    {"link", "set", "v0", "up"}}),
         "192.168.50.7"},
        {"ausgeschaltete Schnittstelle zählt nicht",
         mit(paar, {{"addr", "add", "10.0.0.5/24", "dev", "v0"},
                    {"addr", "add", "198.51.100.5/24", "dev", "v1"},
                    {"link", "set", "v1", "up"}}),
         "198.51.100.5"},
        {"private Adresse vor öffentlicher",
         mit(paar, {{"addr", "add", "198.51.100.5/24", "dev", "v0"},
                    {"addr", "add", "172.20.1.9/16", "dev", "v1"},
                    {"link", "set", "v0", "up"},
                    {"link", "set", "v1", "up"}}),
         "172.20.1.9"},
        {"mit Standardroute deren Adresse",
         mit(paar, {{"addr", "add", "198.51.100.5/24", "dev", "v0"},
                    {"addr", "add", "192.168.3.4/24", "dev", "v1"},
                    {"link", "set", "v0", "up"},
                    {"link", "set", "v1", "up"},
                    {"route", "add", "default", "via", "198.51.100.1", "dev", "v0"}}),
         "198.51.100.5"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.was);
        // The thread only records what happened; the test judges it after the join, because a skip
        // or a fatal assertion inside the lambda would leave just the lambda.
        std::string fehler;
        bool ohne_namensraum = false;
        std::optional<std::string> gefunden;
        std::thread([&] {
            // This moves the calling thread alone, and a new namespace starts with nothing but a
            // loopback that is off, so no case sees the links of another. It usually needs
            // privileges the test may not have.
            if (::unshare(CLONE_NEWNET) != 0) {
                ohne_namensraum = true;
                fehler = std::strerror(errno);
                return;
            }
            for (const auto &b : f.befehle)
                if (!ip_befehl(ip, b)) {
                    fehler = "ip " + b[0] + " " + b[1] + " fehlgeschlagen";
                    return;
                }
            // Must run in this thread, as the prepared network is visible only here.
            gefunden = netzwerk_ip_ermitteln();
        }).join();
        // A refused namespace is a matter of the environment and skips the whole test, remaining
        // cases included; a failed `ip` command is a real failure.
        if (ohne_namensraum)
            GTEST_SKIP() << "kein eigener Netzwerk-Namensraum möglich: " << fehler;
        ASSERT_TRUE(fehler.empty()) << fehler;
        EXPECT_EQ(gefunden, f.erwartet);
    }
}

TEST(NetzwerkPin, DateiTextUndHashWiePythonsHashlib) {
    // hashlib.pbkdf2_hmac('sha256', b'123456', bytes(range(16)), 200000, 32)
    std::vector<unsigned char> salt(16);
    for (unsigned i = 0; i < 16; ++i)
        salt[i] = static_cast<unsigned char>(i);
    const std::string text = daten::pin_datei_text(salt, "123456");
    EXPECT_EQ(text, "{\"salt\": \"000102030405060708090a0b0c0d0e0f\", \"hash\": "
                    "\"56e0f12982d8214698f473a77b69d38525948dfc7fefe58a8594e0447a4f8eea\"}");
    // 10 characters up to the salt, 32 for its hex, 12 up to the hash, 64 for its hex and 2 to
    // close make 120, so no line break follows.
    EXPECT_EQ(text.size(), 120u);
    // hashlib.pbkdf2_hmac('sha256', 'ääääää'.encode(), bytes.fromhex('f0e1d2c3b4a5968778695a4b3c2d1e0f'), 200000, 32)
    const std::vector<unsigned char> salz = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87,
                                             0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};
    // The PIN is hashed as its UTF-8 bytes: these six characters are twelve bytes.
    EXPECT_EQ(daten::pin_hash("ääääää", salz), "d1f780c53a7198970e63ac378cdcc356d85e8d5426ff1573a319699fa5994440");

    auto datei = daten::pin_datei_aus_json(daten::lies_json_text(text));
    ASSERT_TRUE(datei);
    EXPECT_TRUE(daten::pin_stimmt(*datei, "123456"));
    // The PIN is compared whole: nothing is trimmed, and neither a shorter nor a longer beginning
    // matches.
    for (const std::string falsch : {"123456 ", "12345", "", "1234567"})
        EXPECT_FALSE(daten::pin_stimmt(*datei, falsch)) << falsch;
    auto gross = *datei;
    for (auto &z : gross.hash)
        z = static_cast<char>(std::toupper(static_cast<unsigned char>(z)));
    EXPECT_FALSE(daten::pin_stimmt(gross, "123456")); // upper-case hex never matches
}

TEST(NetzwerkPin, HexPaare) {
    // Mixed case is fine within a pair, but a lone digit or a character that is no hex digit gives
    // nothing instead of a partial value.
    EXPECT_EQ(daten::lies_hex_paar("aF", 0), 0xafu);
    EXPECT_FALSE(daten::lies_hex_paar("a", 0));
    EXPECT_FALSE(daten::lies_hex_paar("0g", 0));
    EXPECT_FALSE(daten::lies_hex_paar("\xc3\xa4", 0));
    EXPECT_FALSE(daten::pin_datei_aus_json(daten::lies_json_text("{\"salt\": \"0\", \"hash\": \"\"}")));
    EXPECT_TRUE(daten::pin_datei_aus_json(daten::lies_json_text("{\"hash\": \"\", \"x\": 1, \"salt\": \"\"}")));
}

} // namespace
} // namespace zuq::daten
