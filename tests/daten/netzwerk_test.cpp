/*
 * Tests the rules by which parsed JSON turns into a network permission and into a usable salt, and
 * two lookups on the running system. The JSON cases pass documents straight to the readers, with
 * std::nullopt for one that could not be read, and so need no files. The PIN file check works on a
 * temporary folder, and the address test depends on the network of the machine.
 */
#include "daten/netzwerk.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zuq::daten {
namespace {

using Json = nlohmann::ordered_json;

TEST(Netzwerkzugriff, LeseregelAusSchalterSicher) {
    struct Fall {
        std::optional<Json> dokument;
        bool erlaubt;
    };
    // Only an object with the key "erlaubt" can allow access, and then the value counts by its
    // truthiness, not its type. So -1, 2.5 and the text "nein" allow it, while 0, 0.0, null and an
    // empty array do not. An array holding just 0 is not empty and allows it.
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
    // The salt must be text made of pairs of hex digits in either case; the hash need only be
    // text. Key order and extra keys do not matter. "0" fails for its odd length. The two bytes
    // \xc3\xa4 have an even length, so they must fail as digits.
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
    // The pairs "00", "fF" and "a1" decode to these three bytes. Encoding them again gives lower
    // case, so the original spelling survives only in `salt_text`.
    EXPECT_EQ(datei->salt, (std::vector<unsigned char>{0x00, 0xff, 0xa1}));
    EXPECT_EQ(datei->salt_text, "00fFa1");
    EXPECT_EQ(hex_kodieren(datei->salt), "00ffa1");
}

TEST(PinDatei, VorhandenAuchAlsOrdner) {
    zuq::test::TempOrdner temp;
    const auto &ordner = temp.pfad;
    EXPECT_FALSE(pin_datei_vorhanden(ordner));
    EXPECT_FALSE(pin_datei_vorhanden(ordner / "gibt-es-nicht"));
    // A folder under the file's name counts as present: the check asks whether the name exists,
    // not whether it can be read as a file.
    std::filesystem::create_directory(ordner / NETZWERK_PIN_DATEI);
    EXPECT_TRUE(pin_datei_vorhanden(ordner));
}

TEST(NetzwerkIp, NurEineLanAdresseOderNichts) {
    auto ip = netzwerk_ip_ermitteln();
    if (!ip)
        GTEST_SKIP() << "kein Netzwerk mit IPv4-Route";
    in_addr a{};
    // inet_pton returns 1 only for a well-formed dotted IPv4 address, so a host name or an IPv6
    // address fails here.
    ASSERT_EQ(inet_pton(AF_INET, ip->c_str(), &a), 1) << *ip;
    EXPECT_NE(ip->rfind("127.", 0), 0u) << *ip;
}

} // namespace
} // namespace zuq::daten
