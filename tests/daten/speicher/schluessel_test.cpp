/*
 * Checks how the database key is validated, read, replaced and carried in a file protected by a
 * passphrase. A key comes from the environment variable ZUQ_DB_KEY or from a key file, and
 * replacing that file keeps the former one beside it under a dated name. The Fernet, base64 and
 * PBKDF2 cases test the building blocks that the protected file is made from. Time, salt, IV and
 * even the writing step can be passed in, which makes names, tokens and failures repeatable. The
 * environment is shared by the whole process, so the cases set it through a guard object.
 */
#include "daten/speicher/schluessel.hpp"

#include "daten/hilfen.hpp"
#include "hilfen/dateien.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zuq::daten::test::schluessel_test {

using namespace std::chrono_literals;
using namespace std::chrono;

namespace {

using zuq::test::lies;
using zuq::test::schreibe;

// st_mode carries the file type as well; the mask keeps the nine permission bits, so 0100600
// becomes 0600.
unsigned rechte(const fs::path &p) {
    struct stat info {};
    stat(p.c_str(), &info);
    return info.st_mode & 0777;
}

// Setzt ZUQ_DB_KEY fuer die Dauer eines Falls.
struct Umgebung {
    // A null pointer means the variable is not set, which is a different case from set but empty.
    explicit Umgebung(const char *wert) {
        if (wert)
            setenv("ZUQ_DB_KEY", wert, 1);
        else
            unsetenv("ZUQ_DB_KEY");
    }
    // Removes the variable rather than restoring an earlier value. A nested guard therefore ends
    // with it unset, which suits an outer guard made with nullptr.
    ~Umgebung() { unsetenv("ZUQ_DB_KEY"); }
};

// \xC3\xBC is the letter ü in UTF-8. A hex escape takes in all hex digits that follow, so this
// spelling works because the next letters are l and s. The messages about a stored key further
// down spell the word with ue instead, so the two texts are not interchangeable.
const std::string UNGUELTIG = "Das ist kein g\xC3\xBCltiger Datenbank-Schl\xC3\xBCssel (muss aus genau 64 Hex-Zeichen "
                              "bestehen, wie er z. B. beim Schl\xC3\xBCssel anzeigen erscheint).";

TEST(Schluessel, PruefeSchluesseltext) {
    const std::string oben(64, 'C');
    // Blanks, tabs, line ends and the no-break space (C2 A0 in UTF-8) around the key are cut off;
    // upper case is kept as it is.
    EXPECT_EQ(*pruefe_schluesseltext(" \t" + oben + "\r\n\xC2\xA0"), oben);
    // One sign too few, one too many, the right length with a letter that is no hex digit, and an
    // empty text.
    for (std::string falsch : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()}) {
        auto r = pruefe_schluesseltext(falsch);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().art, DatenFehler::Art::Schluessel);
        EXPECT_EQ(r.error().anzeige(), UNGUELTIG);
    }
}

TEST(Schluessel, LadeAusDateiUndUmgebung) {
    TempOrdner ordner;
    auto datei = ordner.pfad / ".db_schluessel";
    // 32 + 32 = 64 signs in upper case, to show that a key is returned as written and not turned
    // into lower case.
    const std::string gross = std::string(32, 'A') + std::string(32, '9');
    // In a row, umgebung nullptr leaves the variable unset and datei_inhalt nullopt means there is
    // no key file.
    struct Fall {
        const char *umgebung;
        std::optional<std::string> datei_inhalt;
        std::string erwartet; // Schluessel oder Meldung
        bool ok;
    };
    const std::string pfad = datei.string();
    // An empty variable falls back to the file, but one holding just blanks counts as set: it
    // fails with a message naming the variable, although the file beside it has a good key. A good
    // variable needs no file at all. A wrong length, 65 or 63 signs, is reported with the path of
    // the file.
    const Fall faelle[] = {
        {nullptr, SCHLUESSEL_A + "\r\n", SCHLUESSEL_A, true},
        {nullptr, "  " + gross + " ", gross, true},
        {"", SCHLUESSEL_A, SCHLUESSEL_A, true},
        {gross.c_str(), std::nullopt, gross, true},
        {nullptr, SCHLUESSEL_A + "b",
         "Der Datenbank-Schluessel aus " + pfad + " hat nicht das erwartete Format (64 Hex-Zeichen).", false},
        {nullptr, SCHLUESSEL_A.substr(1),
         "Der Datenbank-Schluessel aus " + pfad + " hat nicht das erwartete Format (64 Hex-Zeichen).", false},
        {"   ", SCHLUESSEL_A,
         "Der Datenbank-Schluessel aus Umgebungsvariable ZUQ_DB_KEY hat nicht das erwartete Format (64 Hex-Zeichen).",
         false},
        {nullptr, std::nullopt, "Kein Datenbank-Schluessel gefunden (" + pfad + " fehlt).", false},
    };
    for (const auto &f : faelle) {
        // Clears the file of the row before, or a row without a file would find that key and pass
        // or fail for the wrong reason.
        fs::remove(datei);
        if (f.datei_inhalt)
            schreibe(datei, *f.datei_inhalt);
        // Must stand before the read and lives until the end of the round, when the variable is
        // removed again.
        Umgebung umgebung(f.umgebung);
        auto r = datenbank_schluessel_lesen(datei);
        if (f.ok) {
            ASSERT_TRUE(r) << r.error().anzeige();
            EXPECT_EQ(*r, f.erwartet);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().art, DatenFehler::Art::Schluessel);
            EXPECT_EQ(r.error().anzeige(), f.erwartet);
        }
    }
    // The byte FF cannot occur in UTF-8. Such a file counts as unreadable, hence the kind Datei
    // and not Schluessel.
    schreibe(datei, "\xFF" + SCHLUESSEL_A);
    Umgebung ohne(nullptr);
    EXPECT_EQ(datenbank_schluessel_lesen(datei).error().art, DatenFehler::Art::Datei);
}

TEST(Schluessel, MeldungenEnthaltenNieDenSchluessel) {
    TempOrdner ordner;
    auto datei = ordner.pfad / ".db_schluessel";
    // 63 good signs and one bad one make the text almost a key. A message quoting the rejected
    // text would give nearly all of it away.
    const std::string fast = std::string(63, '7');
    schreibe(datei, fast + "x");
    Umgebung ohne(nullptr);
    auto r = datenbank_schluessel_lesen(datei);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().anzeige().find(fast), std::string::npos);
    // The debug text is likely to end up in logs, so it is held to the same rule as the message
    // shown to the user.
    EXPECT_EQ(r.error().debug().find(fast), std::string::npos);
    auto p = pruefe_schluesseltext(fast);
    EXPECT_EQ(p.error().anzeige().find(fast), std::string::npos);
    {
        // The same text again, this time from the variable, because that source has a message of
        // its own.
        Umgebung mit((fast + "x").c_str());
        EXPECT_EQ(datenbank_schluessel_lesen(datei).error().anzeige().find(fast), std::string::npos);
    }
    auto e = ersetze_schluesseldatei(datei, fast);
    EXPECT_EQ(e.error().anzeige().find(fast), std::string::npos);
}

TEST(Schluessel, ErzeugteSchluesselSindKleinesHex) {
    auto a = erzeuge_datenbank_schluessel();
    auto b = erzeuge_datenbank_schluessel();
    ASSERT_TRUE(a && b);
    // 64 hex digits stand for 32 bytes, and they come in lower case although reading accepts both.
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*a, *b);
}

TEST(Schluessel, ErsetzenBehaeltDenVorgaenger) {
    TempOrdner ordner;
    // The folder does not exist yet; replacing the key file creates it.
    auto datei = ordner.pfad / "unter" / ".db_schluessel";
    // A fixed time makes the name of the predecessor predictable.
    const local_seconds zeit = local_days{2025y / 7 / 3} + 14h + 5min + 9s;
    auto erst = ersetze_schluesseldatei(datei, "  " + SCHLUESSEL_A + "\n", zeit);
    ASSERT_TRUE(erst) << erst.error().anzeige();
    // Success with an empty value: there was no earlier file to keep.
    EXPECT_EQ(*erst, std::nullopt);
    // The blanks around the key are trimmed before writing, and exactly one newline ends the file.
    EXPECT_EQ(lies(datei), SCHLUESSEL_A + "\n");
    EXPECT_EQ(rechte(datei), 0600u);

    auto zweit = ersetze_schluesseldatei(datei, SCHLUESSEL_B, zeit);
    ASSERT_TRUE(zweit);
    // The first star opens the result, the second the optional path inside it. The time 14:05:09
    // is written with hyphens.
    EXPECT_EQ(**zweit, ordner.pfad / "unter" / ".db_schluessel.vorherig-2025-07-03_14-05-09");
    EXPECT_EQ(lies(**zweit), SCHLUESSEL_A + "\n");
    EXPECT_EQ(rechte(**zweit), 0600u);
    EXPECT_EQ(lies(datei), SCHLUESSEL_B + "\n");

    // Gleiche Sekunde: der fruehere Vorgaenger bleibt erhalten.
    auto dritt = ersetze_schluesseldatei(datei, SCHLUESSEL_A, zeit);
    ASSERT_TRUE(dritt);
    // The name for this second is taken, so the new predecessor gets the ending -2 instead of
    // overwriting the one that holds the first key.
    EXPECT_EQ(**dritt, ordner.pfad / "unter" / ".db_schluessel.vorherig-2025-07-03_14-05-09-2");
    EXPECT_EQ(lies(**dritt), SCHLUESSEL_B + "\n");
    EXPECT_EQ(lies(**zweit), SCHLUESSEL_A + "\n");

    // Ein ungueltiger Text aendert nichts.
    EXPECT_FALSE(ersetze_schluesseldatei(datei, "kurz", zeit));
    EXPECT_EQ(lies(datei), SCHLUESSEL_A + "\n");
}

TEST(Schluessel, ScheiterndesSchreibenLegtDieAlteDateiZurueck) {
    TempOrdner ordner;
    auto datei = ordner.pfad / ".db_schluessel";
    ASSERT_TRUE(ersetze_schluesseldatei(datei, SCHLUESSEL_A));
    const local_seconds zeit = local_days{2025y / 7 / 3} + 14h;
    fs::path gesehen;
    // The last argument stands in for the step that writes the new file. It looks at the folder at
    // that moment and then reports a full disk.
    auto r = ersetze_schluesseldatei(
        datei, SCHLUESSEL_B, zeit, [&](const fs::path &temp, const fs::path &, const std::string &) -> Ergebnis<void> {
            gesehen = temp;
            // Waehrend des Schreibens steht die alte Datei an ihrem Platz, ihr Vorgaenger daneben.
            EXPECT_EQ(lies(datei), SCHLUESSEL_A + "\n");
            EXPECT_EQ(lies(ordner.pfad / ".db_schluessel.vorherig-2025-07-03_14-00-00"), SCHLUESSEL_A + "\n");
            return std::unexpected(DatenFehler::datei_errno(ENOSPC));
        });
    ASSERT_FALSE(r);
    // ENOSPC has a kind of its own, Datentraeger, apart from other file errors.
    EXPECT_EQ(r.error().art, DatenFehler::Art::Datentraeger);
    // rfind with start 0 can match at the beginning only, so a result of 0 means the text starts
    // with this sentence.
    EXPECT_EQ(r.error().anzeige().rfind("Auf dem Datenträger ist kein Platz mehr frei.", 0), 0u);
    EXPECT_EQ(lies(datei), SCHLUESSEL_A + "\n");
    EXPECT_EQ(gesehen.filename().string().rfind(".db_schluessel.neu-", 0), 0u);
    // Eight more signs follow the prefix of the temporary name.
    EXPECT_EQ(gesehen.filename().string().size(), std::string(".db_schluessel.neu-").size() + 8);
    std::size_t dateien = 0;
    for (const auto &e : fs::directory_iterator(ordner.pfad))
        ++dateien, (void)e;
    // The key file is the one left: the copy seen as predecessor during the write is removed again
    // after the failure.
    EXPECT_EQ(dateien, 1u);
}

// --- Fernet

// Der veroeffentlichte Fernet-Testvektor, mit einer unabhaengigen Umsetzung geprueft.
constexpr std::string_view FERNET_GEHEIMNIS = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
constexpr std::string_view FERNET_TOKEN =
    "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==";
constexpr std::int64_t FERNET_ZEIT = 499162800;

TEST(Fernet, Testvektor) {
    auto schluessel = FernetSchluessel::aus_text(FERNET_GEHEIMNIS);
    ASSERT_TRUE(schluessel);
    EXPECT_EQ(schluessel->als_text(), FERNET_GEHEIMNIS);
    std::array<std::uint8_t, 16> iv{};
    // The bytes 0 to 15 as IV, together with the fixed time, make the token repeatable and
    // comparable as text.
    for (std::uint8_t i = 0; i < 16; ++i)
        iv[i] = i;
    EXPECT_EQ(fernet_verschluesseln(*schluessel, "hello", FERNET_ZEIT, iv), FERNET_TOKEN);
    EXPECT_EQ(fernet_entschluesseln(*schluessel, FERNET_TOKEN, FERNET_ZEIT + 1), "hello");
    // Mehr als 60 s in der Zukunft: abgewiesen; genau 60 s: angenommen.
    EXPECT_EQ(fernet_entschluesseln(*schluessel, FERNET_TOKEN, FERNET_ZEIT - 61), std::nullopt);
    EXPECT_EQ(fernet_entschluesseln(*schluessel, FERNET_TOKEN, FERNET_ZEIT - 60), "hello");
    std::string veraendert(FERNET_TOKEN);
    // Swaps one sign for another valid base64 sign, so the token still decodes and has to fail at
    // its signature. Choosing between A and B guarantees a real change.
    veraendert[40] = veraendert[40] == 'A' ? 'B' : 'A';
    EXPECT_EQ(fernet_entschluesseln(*schluessel, veraendert, FERNET_ZEIT + 1), std::nullopt);
    // Four signs give three bytes, far less than the version, time, IV and signature of a token
    // need.
    EXPECT_EQ(fernet_entschluesseln(*schluessel, "gAAA", FERNET_ZEIT + 1), std::nullopt);
}

TEST(Fernet, Base64NurKanonisch) {
    EXPECT_EQ(base64_kodieren("ab"), "YWI=");
    EXPECT_EQ(*base64_dekodieren("YWI="), "ab");
    for (auto falsch : {"YWJ=", "YWI", "YW==x", "Y=I=", "YWI-", "YWI*"})
        EXPECT_EQ(base64_dekodieren(falsch), std::nullopt) << falsch;
}

TEST(Fernet, Pbkdf2NachRfc7914) {
    // RFC 7914, Abschnitt 11: PBKDF2-HMAC-SHA256("passwd", "salt", 1), erste 32 Bytes.
    auto bytes = pbkdf2_hmac_sha256("passwd", "salt", 1);
    std::string hex;
    for (auto b : bytes)
        hex += fmt::format("{:02x}", b);
    EXPECT_EQ(hex, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

// --- Schluesseldatei

TEST(Schluesseldatei, RundreiseUndAblehnungen) {
    const std::string salt = "0123456789abcdef";
    std::array<std::uint8_t, 16> iv{};
    iv.fill(7);
    const auto jetzt = system_clock::now();
    // The export time is taken from the same jetzt that is passed when reading, so the running
    // clock plays no part.
    const std::int64_t sekunden = duration_cast<seconds>(jetzt.time_since_epoch()).count();
    const std::string inhalt = schluesseldatei_inhalt(SCHLUESSEL_B, "geheim123", salt, iv, sekunden);
    // The 64 signs of the key are padded to 80 bytes. With 1 for the version, 8 for the time, 16
    // for the IV and 32 for the signature that makes 137 bytes, or 184 base64 signs. The salt
    // takes 24 and the JSON around them 65, together 273.
    EXPECT_EQ(inhalt.size(), 273u);
    EXPECT_EQ(inhalt.rfind("{\"verfahren\": \"pbkdf2-sha256-fernet-v1\", \"salt\": \"MDEyMzQ1Njc4OWFiY2RlZg==\", "
                           "\"daten\": \"gAAAAA",
                           0),
              0u);
    EXPECT_EQ(*lies_schluesseldatei(inhalt, "geheim123", jetzt), SCHLUESSEL_B);

    // Encrypts a free text with the right passphrase and salt, so a rejection can come only from
    // the check of the decrypted content. The other field order and the additional field mehr show
    // that reading depends on neither.
    auto token_mit = [&](std::string_view klartext) {
        auto k = fernet_schluessel_aus_passphrase("geheim123", salt);
        return fmt::format("{{\"daten\": \"{}\", \"salt\": \"MDEyMzQ1Njc4OWFiY2RlZg==\", \"verfahren\": "
                           "\"pbkdf2-sha256-fernet-v1\", \"mehr\": 1}}",
                           fernet_verschluesseln(k, klartext, sekunden, iv));
    };
    struct Fall {
        std::string inhalt, passphrase, meldung;
    };
    // KEINE covers a wrong form, FALSCH a token that cannot be opened. A wrong passphrase and a
    // damaged token look the same to the reader and share one message.
    const std::string KEINE = "Das ist keine gueltige ZUQ-Tool-Schluesseldatei.";
    const std::string FALSCH = "Falsche Passphrase oder beschaedigte Schluesseldatei.";
    // The first row shows that the passphrase is checked before the content: the same broken text
    // with a passphrase gives KEINE. "AAA" fails as base64 without padding, and 5 is not a string.
    // "kein token" has the right form and fails at decryption. The key with a blank behind it is
    // refused, since decrypted content is not trimmed, unlike typed text.
    const Fall faelle[] = {
        {"kaputt", "", "Bitte die Passphrase eingeben."},
        {inhalt, "geheim124", FALSCH},
        {"kaputt", "x", KEINE},
        {"\xFF{}", "x", KEINE},
        {"[]", "x", KEINE},
        {R"({"verfahren": "pbkdf2-sha256-fernet-v2", "salt": "AAAA", "daten": "x"})", "x", KEINE},
        {R"({"verfahren": "pbkdf2-sha256-fernet-v1", "salt": "AAA", "daten": "x"})", "x", KEINE},
        {R"({"verfahren": "pbkdf2-sha256-fernet-v1", "salt": "AAAA", "daten": 5})", "x", KEINE},
        {R"({"verfahren": "pbkdf2-sha256-fernet-v1", "salt": "AAAA"})", "x", KEINE},
        {R"({"verfahren": "pbkdf2-sha256-fernet-v1", "salt": "AAAA", "daten": "kein token"})", "x", FALSCH},
        {token_mit(SCHLUESSEL_A + " "), "geheim123",
         "Die entschluesselte Datei enthaelt keinen gueltigen Datenbank-Schluessel."},
        {token_mit(std::string(64, 'z')), "geheim123",
         "Die entschluesselte Datei enthaelt keinen gueltigen Datenbank-Schluessel."},
    };
    for (const auto &f : faelle) {
        auto r = lies_schluesseldatei(f.inhalt, f.passphrase, jetzt);
        ASSERT_FALSE(r) << f.inhalt;
        EXPECT_EQ(r.error().art, DatenFehler::Art::Schluessel);
        EXPECT_EQ(r.error().anzeige(), f.meldung) << f.inhalt;
    }
    EXPECT_EQ(*lies_schluesseldatei(token_mit(SCHLUESSEL_A), "geheim123", jetzt), SCHLUESSEL_A);
    // Eine Uhr, die beim Export mehr als eine Minute vorging: abgewiesen, bis die Zeit erreicht ist.
    EXPECT_EQ(lies_schluesseldatei(inhalt, "geheim123", jetzt - 2min).error().anzeige(), FALSCH);
}

TEST(Schluesseldatei, ZufaelligErzeugteDateiLiestSichZurueck) {
    auto inhalt = erzeuge_schluesseldatei(SCHLUESSEL_A, "passphrase");
    ASSERT_TRUE(inhalt);
    // Salt, IV and time are chosen inside here. The size still comes out at 273, because it
    // depends on the lengths and not on the values.
    EXPECT_EQ(inhalt->size(), 273u);
    EXPECT_EQ(*lies_schluesseldatei(*inhalt, "passphrase"), SCHLUESSEL_A);
}

} // namespace
} // namespace zuq::daten::test::schluessel_test
