// The key pages against the real server: the key file download, replacing the key, and the take-over of an
// event under another computer's key. Key files of an independent implementation come from Debian's
// python3-cryptography.
#include "hilfen/prozess.hpp"
#include "server/seiten/schluessel.hpp"

#include "daten/speicher/schluessel.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "server/seiten/schluessel_hilfen.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace schluessel_test {

using namespace zuq;
using namespace zuq::server;
using namespace zuq::server::test;

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// One wording covers two failures that these tests trigger: a wrong passphrase, and a token
// stamped too far in the future. The user can't tell the two apart from the message.
const std::string FALSCH = "Falsche Passphrase oder beschaedigte Schluesseldatei.";
// Holds a blank and an exclamation mark, so the url-encoded posts must send it through
// url_kodiert, while the multipart posts carry it as it stands. At 12 characters it clears the
// minimum of 8.
const std::string PASSPHRASE = "Sommer 2026!";
const std::string ZUM_SCHLUESSEL = "/veranstaltung#datenbank-schluessel-section";

// Python writes a key file with its own Fernet and PBKDF2 (members in another order, one more member),
// its token stamped `vorlauf` seconds ahead of now.
const std::string PY_SCHREIBEN = R"(import base64, json, os, sys, time
from cryptography.fernet import Fernet
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
schluessel, passphrase, vorlauf = sys.argv[1], sys.argv[2], int(sys.argv[3])
salt = os.urandom(16)
kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=600000)
f = Fernet(base64.urlsafe_b64encode(kdf.derive(passphrase.encode())))
token = f.encrypt_at_time(schluessel.encode(), int(time.time()) + vorlauf).decode()
sys.stdout.write(json.dumps({"daten": token, "weiteres": 1, "salt": base64.b64encode(salt).decode(),
                             "verfahren": "pbkdf2-sha256-fernet-v1"}, indent=2))
)";

// Python reads one of our key files: the decrypted key text.
const std::string PY_LESEN = R"(import base64, json, sys
from cryptography.fernet import Fernet
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
d = json.load(open(sys.argv[1]))
kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=base64.b64decode(d["salt"]), iterations=600000)
sys.stdout.write(Fernet(base64.urlsafe_b64encode(kdf.derive(sys.argv[2].encode()))).decrypt(d["daten"]).decode())
)";

// The arguments reach the script as sys.argv, and the key file is what the script prints. Each
// call draws a new random salt, so two files for the same key and passphrase differ. A vorlauf of
// 120 stamps the token two minutes ahead, which the import has to refuse.
std::string schluesseldatei_von_python(const std::string &schluessel, const std::string &passphrase, int vorlauf = 0) {
    return python(PY_SCHREIBEN, {schluessel, passphrase, std::to_string(vorlauf)});
}

unsigned rechte(const fs::path &pfad) {
    // Zeroed first, so that a path that can't be read gives 0 and fails a comparison with 0600
    // instead of comparing leftover memory.
    struct stat st {};
    ::stat(pfad.c_str(), &st);
    // Drops the file type bits: a regular file with mode 0100600 gives 0600.
    return st.st_mode & 0777;
}

// Sets ZUQ_DB_KEY for the scope (the server runs in this process).
struct Umgebungswert {
    // The 1 replaces a value that is already set. The destructor removes the variable instead of
    // restoring the earlier value, so two of these must not be nested: the end of the inner one
    // would also end the outer one.
    explicit Umgebungswert(const char *wert) { ::setenv("ZUQ_DB_KEY", wert, 1); }
    ~Umgebungswert() { ::unsetenv("ZUQ_DB_KEY"); }
};

// ---------------------------------------------------------------------------------------------------
// Export

TEST(SchluesselExport, DieDateiHat273BytesUndOeffnetSichAnderswo) {
    // The fixed clock decides the download's file name: 14:05:09 on 30 June 2025 becomes
    // 2025-06-30_14-05-09.
    Seitenumgebung u(daten::lokale_zeit(2025, 6, 30, 14, 5, 9));
    // The Windows line end must not become part of the key. The exported file is expected to hold
    // the bare SCHLUESSEL_B further down.
    datei_schreiben(u.datenordner() / ".db_schluessel", SCHLUESSEL_B + "\r\n");
    Sitzungsclient hier(u);
    auto a = hier.post("/veranstaltung/schluessel/exportieren", "export_passphrase=" + url_kodiert(" " + PASSPHRASE));
    ASSERT_EQ(a.status, 200u) << a.koerper;
    EXPECT_EQ(a.kopf("content-type"), "application/octet-stream");
    EXPECT_EQ(a.kopf("content-disposition"), "attachment; filename=zuq-schluessel_2025-06-30_14-05-09.zuqkey");
    EXPECT_FALSE(a.kopf("cache-control"));

    const std::string &inhalt = a.koerper;
    // The length is fixed because each part is: 50 bytes up to the salt, 24 of salt, 13 between
    // salt and token, 184 of token and 2 to close, 273 in all. The substr offsets below rest on
    // the same sum, so a changed blank or member order in the JSON breaks them.
    ASSERT_EQ(inhalt.size(), 273u);
    const std::string KOPF = R"({"verfahren": "pbkdf2-sha256-fernet-v1", "salt": ")";
    ASSERT_TRUE(inhalt.starts_with(KOPF));
    // 16 salt bytes in base64 are five full groups of three and one byte left over, which makes 24
    // characters ending in two padding signs.
    auto salt = inhalt.substr(KOPF.size(), 24);
    EXPECT_TRUE(salt.ends_with("=="));
    EXPECT_EQ(daten::base64_dekodieren(salt).value_or("").size(), 16u);
    EXPECT_EQ(inhalt.substr(KOPF.size() + 24, 13), R"(", "daten": ")");
    // A Fernet token holds 1 version byte, 8 of time, 16 of IV, the ciphertext and 32 of HMAC. The
    // 64 key characters are padded to 80, so 57 + 80 = 137 bytes, which base64 turns into 184
    // characters with one padding sign.
    auto token = inhalt.substr(KOPF.size() + 24 + 13, 184);
    EXPECT_TRUE(token.ends_with("="));
    EXPECT_EQ(inhalt.substr(KOPF.size() + 24 + 13 + 184), "\"}");

    // The passphrase counts with its leading blank, here and in another implementation.
    EXPECT_EQ(daten::lies_schluesseldatei(inhalt, " " + PASSPHRASE).value_or(""), SCHLUESSEL_B);
    // Without the leading blank the file must stay shut. Trimming the passphrase on export or on
    // reading would break files that are already saved.
    EXPECT_FALSE(daten::lies_schluesseldatei(inhalt, PASSPHRASE));
    auto datei = u.datenordner() / "export.zuqkey";
    // The Python script takes a path and opens the file itself, so the downloaded bytes go to disk
    // unchanged first.
    datei_schreiben(datei, inhalt);
    EXPECT_EQ(python(PY_LESEN, {datei.string(), " " + PASSPHRASE}), SCHLUESSEL_B);
}

TEST(SchluesselExport, AbweisungenSchreibenKeineDatei) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    // Without any key the key is the first thing that fails, before the passphrase is looked at.
    EXPECT_EQ(hier.post("/veranstaltung/schluessel/exportieren", "export_passphrase=").status, 500u);

    // From here on a key exists, so a refusal below can only come from the passphrase or from the
    // calling computer.
    datei_schreiben(u.datenordner() / ".db_schluessel", SCHLUESSEL_B);
    struct Fall {
        std::string quelle, formular, meldung;
    };
    // A missing field and an empty one get the same answer. The umlaut case shows that characters
    // count and not bytes: "äöüßäöü" is 7 characters but 14 bytes in UTF-8, so a byte count would
    // let it through.
    const Fall faelle[] = {
        {"127.0.0.1", "", "Bitte eine Passphrase eingeben."},
        {"127.0.0.1", "export_passphrase=", "Bitte eine Passphrase eingeben."},
        {"127.0.0.1", "export_passphrase=" + url_kodiert("1234567"),
         "Die Passphrase muss mindestens 8 Zeichen lang sein."},
        {"127.0.0.1", "export_passphrase=" + url_kodiert("äöüßäöü"),
         "Die Passphrase muss mindestens 8 Zeichen lang sein."},
        {"127.0.0.2", "export_passphrase=" + url_kodiert(PASSPHRASE), NUR_HIER},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.formular + " von " + f.quelle);
        // A new session for each case keeps the message of one case from showing up in the next,
        // and it carries the address that the request comes from.
        Sitzungsclient c(u, f.quelle);
        auto a = c.post("/veranstaltung/schluessel/exportieren", f.formular);
        EXPECT_EQ(a.status, 302u);
        // A refusal on this computer leads back to the key section. Another device is sent to the
        // list of events instead.
        EXPECT_EQ(a.kopf("location"), f.quelle == "127.0.0.1" ? ZUM_SCHLUESSEL : "/veranstaltungen");
        EXPECT_EQ(a.kopf("content-disposition"), std::nullopt);
        // The redirect itself carries no text. The message waits in the session and shows on the
        // next page that the same client loads.
        EXPECT_THAT(c.get("/veranstaltung").koerper, HasSubstr(flash_html("error", f.meldung)));
    }
    // Eight characters pass.
    EXPECT_EQ(hier.post("/veranstaltung/schluessel/exportieren", "export_passphrase=12345678").status, 200u);
}

TEST(SchluesselExport, MitUmgebungswertWirdDessenSchluesselExportiert) {
    Seitenumgebung u;
    datei_schreiben(u.datenordner() / ".db_schluessel", SCHLUESSEL_B);
    // File and variable hold different keys, so the exported key shows which one counts: the
    // variable wins. It is set after the test environment has been built, so the key has to be
    // looked up later than that.
    Umgebungswert env(SCHLUESSEL_C.c_str());
    Sitzungsclient hier(u);
    auto a = hier.post("/veranstaltung/schluessel/exportieren", "export_passphrase=" + url_kodiert(PASSPHRASE));
    ASSERT_EQ(a.status, 200u);
    EXPECT_EQ(daten::lies_schluesseldatei(a.koerper, PASSPHRASE).value_or(""), SCHLUESSEL_C);
}

// ---------------------------------------------------------------------------------------------------
// Import

TEST(SchluesselImport, ReihenfolgeDerPruefungen) {
    Seitenumgebung u;
    const auto pfad = u.datenordner() / ".db_schluessel";
    datei_schreiben(pfad, SCHLUESSEL_B + "\n");
    // Both files hold a key that isn't active and open with the right passphrase. The time stamp
    // is therefore the one thing that can make the second file fail.
    const std::string gut = schluesseldatei_von_python(SCHLUESSEL_C, PASSPHRASE);
    const std::string falsch_wegen_zeit = schluesseldatei_von_python(SCHLUESSEL_C, PASSPHRASE, 120);
    // The value must match to the letter. A case below sends it with a trailing blank and is
    // refused.
    const Teil ja{"bestaetigung", "schluessel-ersetzen"};
    struct Fall {
        std::string name;
        bool umgebung;
        std::vector<Teil> teile;
        std::string meldung;
    };
    // The cases follow the order of the checks. The first lacks the confirmation while ZUQ_DB_KEY
    // is set, and the message about the confirmation has to win. A key of blanks together with a
    // file part without name or content counts as nothing chosen. Dropping the first character of
    // SCHLUESSEL_C leaves 63, one too few. The last case wraps the active key in white space,
    // which is trimmed before the comparison.
    const std::vector<Fall> faelle = {
        {"ohne Bestaetigung, auch unter ZUQ_DB_KEY",
         true,
         {{"neuer_schluessel", SCHLUESSEL_C}},
         "Bitte das Ersetzen des Schlüssels bestätigen."},
        {"Bestaetigung mit Leerzeichen",
         false,
         {{"bestaetigung", "schluessel-ersetzen "}},
         "Bitte das Ersetzen des Schlüssels bestätigen."},
        {"unter ZUQ_DB_KEY",
         true,
         {ja, {"neuer_schluessel", SCHLUESSEL_C}},
         "Der Datenbank-Schlüssel wird auf diesem Rechner über die Umgebungsvariable ZUQ_DB_KEY festgelegt - eine "
         "hier importierte Schlüsseldatei hätte keine Wirkung. Bitte die Umgebungsvariable stattdessen von Hand "
         "anpassen."},
        {"nichts gewaehlt",
         false,
         {ja, {"neuer_schluessel", " "}, {"schluessel_datei", "", ""}},
         "Bitte entweder einen Schlüssel einfügen oder eine Schlüsseldatei hochladen."},
        {"63 Zeichen",
         false,
         {ja, {"neuer_schluessel", SCHLUESSEL_C.substr(1)}},
         "Das ist kein gültiger Datenbank-Schlüssel (muss aus genau 64 Hex-Zeichen bestehen, wie er z. B. beim "
         "Schlüssel anzeigen erscheint)."},
        {"falsche Passphrase",
         false,
         {ja, {"schluessel_datei", gut, "k.zuqkey"}, {"import_passphrase", PASSPHRASE + "x"}},
         FALSCH},
        {"Token aus der Zukunft",
         false,
         {ja, {"schluessel_datei", falsch_wegen_zeit, "k.zuqkey"}, {"import_passphrase", PASSPHRASE}},
         FALSCH},
        {"leere Passphrase", false, {ja, {"schluessel_datei", gut, "k.zuqkey"}}, "Bitte die Passphrase eingeben."},
        {"derselbe Schluessel",
         false,
         {ja, {"neuer_schluessel", "\n" + SCHLUESSEL_B + " "}},
         "Dieser Schlüssel ist bereits aktiv - nichts geändert."},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        // The optional lets the variable exist for some cases only. emplace builds the value in
        // place; assigning a temporary would unset the variable again as soon as the temporary is
        // destroyed. At the end of each round the variable is gone.
        std::optional<Umgebungswert> env;
        if (f.umgebung)
            env.emplace(SCHLUESSEL_B.c_str());
        Sitzungsclient hier(u);
        auto a = mehrteil_senden(hier, "/veranstaltung/schluessel/importieren", f.teile);
        EXPECT_EQ(a.status, 302u);
        EXPECT_EQ(a.kopf("location"), ZUM_SCHLUESSEL);
        // Importing the key that is already active changes nothing, and it is reported as
        // information, not as an error.
        auto kategorie = f.name == "derselbe Schluessel" ? "info" : "error";
        EXPECT_THAT(hier.get("/veranstaltung").koerper, HasSubstr(flash_html(kategorie, f.meldung)));
        // The comparison includes the line break, so rewriting the file with the same key in
        // another form would show as well.
        EXPECT_EQ(datei_lesen(pfad), SCHLUESSEL_B + "\n");
    }
    // Nothing was written beside the key file.
    std::size_t dateien = 0;
    // Counts by prefix, so that the key file itself and any .db_schluessel.vorherig- copy are both
    // found. The one match allowed is the key file.
    for (const auto &e : fs::directory_iterator(u.datenordner()))
        dateien += e.path().filename().string().starts_with(".db_schluessel");
    EXPECT_EQ(dateien, 1u);

    // Confirmation and key are both valid here, so the other address is the sole reason for the
    // refusal, and the file must stay as it was.
    Sitzungsclient geraet(u, "127.0.0.2");
    auto b = mehrteil_senden(geraet, "/veranstaltung/schluessel/importieren", {ja, {"neuer_schluessel", SCHLUESSEL_C}});
    EXPECT_EQ(b.kopf("location"), "/veranstaltungen");
    EXPECT_EQ(datei_lesen(pfad), SCHLUESSEL_B + "\n");
}

TEST(SchluesselImport, ErsetztDieDateiUndBehaeltDieVorige) {
    // The clock goes into the names of the saved copies. It is moved on by a minute before each
    // further import, which gives every copy a name of its own.
    Seitenumgebung u(daten::lokale_zeit(2026, 3, 14, 9, 5, 0));
    const auto pfad = u.datenordner() / ".db_schluessel";
    datei_schreiben(pfad, SCHLUESSEL_B + "\n");
    // Sets a known starting mode, because the mode of a newly written file depends on the umask.
    // The checks below then show that neither the new file nor the copy is opened up to others.
    fs::permissions(pfad, fs::perms::owner_read | fs::perms::owner_write);
    const Teil ja{"bestaetigung", "schluessel-ersetzen"};
    Sitzungsclient hier(u);
    // Path of the copy that an import at the given time leaves beside the key file.
    auto vorige = [&](const std::string &zeit) { return u.datenordner() / (".db_schluessel.vorherig-" + zeit); };
    // The success message names the full path of the copy, so finding this text also proves which
    // file name was used.
    auto erfolg = [&](const fs::path &kopie) {
        return flash_html("success", "Datenbank-Schlüssel ersetzt. Bitte starte ZUQ-Tool jetzt neu, damit er "
                                     "verwendet wird. Der bisherige Schlüssel wurde zusätzlich gesichert unter: " +
                                         kopie.string());
    };

    // A pasted key with blanks and a line break wins over a file with a wrong passphrase.
    auto a = mehrteil_senden(hier, "/veranstaltung/schluessel/importieren",
                             {ja,
                              {"neuer_schluessel", "  " + SCHLUESSEL_C + "\r\n"},
                              {"schluessel_datei", "kein Inhalt", "k.zuqkey"},
                              {"import_passphrase", "falsch"}});
    EXPECT_EQ(a.kopf("location"), ZUM_SCHLUESSEL);
    EXPECT_THAT(hier.get("/veranstaltung").koerper, HasSubstr(erfolg(vorige("2026-03-14_09-05-00"))));
    // The blanks and the CR LF around the pasted key are gone, and a single line feed ends the
    // file.
    EXPECT_EQ(datei_lesen(pfad), SCHLUESSEL_C + "\n");
    // The copy holds the old file's content including its line break, so it can be put back as it
    // is.
    EXPECT_EQ(datei_lesen(vorige("2026-03-14_09-05-00")), SCHLUESSEL_B + "\n");
    EXPECT_EQ(rechte(pfad), 0600u);
    EXPECT_EQ(rechte(vorige("2026-03-14_09-05-00")), 0600u);
    // The running program keeps its key until the restart.
    EXPECT_EQ(u.kontext().schluessel, SEITEN_SCHLUESSEL);
    // Pages that need the database still work, although the key file now holds a key that the
    // running program doesn't use.
    EXPECT_EQ(hier.get("/veranstaltungen").status, 200u);

    // The upper-case variant of the key in the file is another key text.
    std::string gross = SCHLUESSEL_C;
    // toupper is undefined for negative values other than EOF, and a plain char can be negative,
    // hence the detour through unsigned char.
    for (auto &c : gross)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    u.uhr_stellen(daten::lokale_zeit(2026, 3, 14, 9, 6, 0));
    // The file holds the lower-case text of the same key. The comparison goes by text, so this
    // counts as a replacement and not as "bereits aktiv", and the key is stored in the spelling
    // that was entered.
    mehrteil_senden(hier, "/veranstaltung/schluessel/importieren", {ja, {"neuer_schluessel", gross}});
    EXPECT_THAT(hier.get("/veranstaltung").koerper, HasSubstr(erfolg(vorige("2026-03-14_09-06-00"))));
    EXPECT_EQ(datei_lesen(pfad), gross + "\n");
    EXPECT_EQ(rechte(pfad), 0600u);

    // A key file of another implementation.
    u.uhr_stellen(daten::lokale_zeit(2026, 3, 14, 9, 7, 0));
    // The file now holds the upper-case variant, so SCHLUESSEL_B is a real change again, this time
    // by way of upload and passphrase.
    auto datei = schluesseldatei_von_python(SCHLUESSEL_B, PASSPHRASE);
    mehrteil_senden(hier, "/veranstaltung/schluessel/importieren",
                    {ja, {"schluessel_datei", datei, "zuq-schluessel.zuqkey"}, {"import_passphrase", PASSPHRASE}});
    EXPECT_THAT(hier.get("/veranstaltung").koerper, HasSubstr(erfolg(vorige("2026-03-14_09-07-00"))));
    EXPECT_EQ(datei_lesen(pfad), SCHLUESSEL_B + "\n");
}

// An import replaces an existing key and never creates the first one. With no key file to save as
// the previous one it ends in a 500, even though the confirmation and the new key are valid.
TEST(SchluesselImport, OhneSchluesseldateiIstEsEinInternerFehler) {
    Seitenumgebung u;
    Sitzungsclient hier(u);
    auto a = mehrteil_senden(hier, "/veranstaltung/schluessel/importieren",
                             {{"bestaetigung", "schluessel-ersetzen"}, {"neuer_schluessel", SCHLUESSEL_C}});
    EXPECT_EQ(a.status, 500u);
    // The error page must not repeat the key that was sent.
    EXPECT_THAT(a.koerper, Not(HasSubstr(SCHLUESSEL_C)));
    EXPECT_FALSE(fs::exists(u.datenordner() / ".db_schluessel"));
}

// ---------------------------------------------------------------------------------------------------
// Take-over

TEST(SchluesselUebernahme, SeiteUndAbweisungen) {
    Seitenumgebung u;
    // The event's database is encrypted with a key other than the running program's. The returned
    // id is also the folder name below veranstaltungen().
    auto id = veranstaltung_unter(u, "Fest am See", SCHLUESSEL_B);
    Sitzungsclient hier(u);
    auto seite = hier.get("/veranstaltungen/" + id + "/schluessel-uebernehmen");
    ASSERT_EQ(seite.status, 200u);
    EXPECT_THAT(seite.koerper, HasSubstr("<title>Veranstaltung übernehmen - ZUQ-Tool</title>"));
    EXPECT_THAT(seite.koerper, HasSubstr("<h1>Veranstaltung mit anderem Schlüssel übernehmen</h1>"));
    EXPECT_THAT(seite.koerper, HasSubstr("„Fest am See“"));
    EXPECT_THAT(seite.koerper, HasSubstr("accept=\".zuqkey\""));
    EXPECT_THAT(seite.koerper, HasSubstr("enctype=\"multipart/form-data\" action=\"/veranstaltungen/" + id +
                                         "/schluessel-uebernehmen\""));

    // The name: a number as its digits, no settings file as the id.
    datei_schreiben(u.veranstaltungen() / "zahl" / "veranstaltung.json", R"({"veranstaltungsname": 2025})");
    EXPECT_THAT(hier.get("/veranstaltungen/zahl/schluessel-uebernehmen").koerper, HasSubstr("„2025“"));
    // Without a veranstaltung.json there is no name to show, so the page falls back to the
    // folder's name.
    fs::create_directories(u.veranstaltungen() / "ohne-json");
    EXPECT_THAT(hier.get("/veranstaltungen/ohne-json/schluessel-uebernehmen").koerper, HasSubstr("„ohne-json“"));

    // None of these may lead to an event. In the third, %2F decodes to a slash, so the id would
    // read "../" followed by an existing event's id.
    const std::string pfade[] = {"/veranstaltungen/fehlt/schluessel-uebernehmen",
                                 "/veranstaltungen/Gross/schluessel-uebernehmen",
                                 "/veranstaltungen/..%2F" + id + "/schluessel-uebernehmen"};
    for (const auto &pfad : pfade) {
        SCOPED_TRACE(pfad);
        auto a = hier.get(pfad);
        EXPECT_EQ(a.kopf("location"), "/veranstaltungen");
        EXPECT_THAT(hier.get("/veranstaltung").koerper,
                    HasSubstr(flash_html("error", "Veranstaltung nicht gefunden.")));
    }

    Sitzungsclient geraet(u, "127.0.0.2");
    EXPECT_EQ(geraet.get("/veranstaltungen/" + id + "/schluessel-uebernehmen").kopf("location"), "/veranstaltungen");
    // File and passphrase are the right ones for this event. The post can therefore fail only
    // because it comes from another address.
    auto datei = daten::erzeuge_schluesseldatei(SCHLUESSEL_B, PASSPHRASE).value();
    mehrteil_senden(geraet, "/veranstaltungen/" + id + "/schluessel-uebernehmen",
                    {{"schluessel_datei", datei, "k.zuqkey"}, {"passphrase", PASSPHRASE}});
    EXPECT_THAT(geraet.get("/veranstaltung").koerper, HasSubstr(flash_html("error", NUR_HIER)));
    // The database still opens with its old key, so the refused post did not convert it.
    EXPECT_TRUE(daten::datenbank_gueltig(zuq::test::prozess(), u.veranstaltungen() / id / "zuq.db", SCHLUESSEL_B));
}

TEST(SchluesselUebernahme, FalscheEingabenAendernNichts) {
    Seitenumgebung u;
    auto id = veranstaltung_unter(u, "Fest", SCHLUESSEL_B, 2);
    // An event folder without a zuq.db, for the last case below.
    fs::create_directories(u.veranstaltungen() / "leer");
    const auto db = u.veranstaltungen() / id / "zuq.db";
    // The raw bytes are kept for comparison, so even a rewrite that leaves the data the same would
    // be noticed.
    const auto vorher = datei_lesen(db);
    const auto richtig = daten::erzeuge_schluesseldatei(SCHLUESSEL_B, PASSPHRASE).value();
    // Opens with the same passphrase as the right file but holds another valid key. It gets past
    // reading the file and fails only when the key is tried on the database.
    const auto dritter = daten::erzeuge_schluesseldatei(SCHLUESSEL_C, PASSPHRASE).value();
    struct Fall {
        std::string id;
        std::vector<Teil> teile;
        std::string meldung;
    };
    const std::vector<Fall> faelle = {
        {id, {{"passphrase", PASSPHRASE}}, "Bitte eine Schlüsseldatei hochladen."},
        {id, {{"schluessel_datei", "", ""}, {"passphrase", PASSPHRASE}}, "Bitte eine Schlüsseldatei hochladen."},
        {id, {{"schluessel_datei", richtig, "k.zuqkey"}}, "Bitte die Passphrase eingeben."},
        {id, {{"schluessel_datei", richtig, "k.zuqkey"}, {"passphrase", "falsch!!"}}, FALSCH},
        {id,
         {{"schluessel_datei", "{}", "k.zuqkey"}, {"passphrase", PASSPHRASE}},
         "Das ist keine gueltige ZUQ-Tool-Schluesseldatei."},
        {id,
         {{"schluessel_datei", dritter, "k.zuqkey"}, {"passphrase", PASSPHRASE}},
         "Dieser Schlüssel passt nicht zu dieser Veranstaltung."},
        {"leer",
         {{"schluessel_datei", richtig, "k.zuqkey"}, {"passphrase", PASSPHRASE}},
         "Diese Veranstaltung hat noch keine Datenbank."},
    };
    // Taken after the events have been set up, so a change seen in the loop comes from the
    // request.
    const auto aktiv = aktive_id(u);
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.meldung);
        Sitzungsclient hier(u);
        const std::string pfad = "/veranstaltungen/" + f.id + "/schluessel-uebernehmen";
        auto a = mehrteil_senden(hier, pfad, f.teile);
        EXPECT_EQ(a.status, 302u);
        // A failed take-over returns to its own form, where the message then appears, so the user
        // can try again.
        EXPECT_EQ(a.kopf("location"), pfad);
        EXPECT_THAT(hier.get(pfad).koerper, HasSubstr(flash_html("error", f.meldung)));
        EXPECT_EQ(datei_lesen(db), vorher);
        EXPECT_EQ(aktive_id(u), aktiv);
    }
    // The copy of the old database may be made only once the key is known to fit. A refused
    // attempt must leave none behind.
    for (const auto &e : fs::directory_iterator(u.veranstaltungen() / id))
        EXPECT_THAT(e.path().filename().string(), Not(HasSubstr("vor-uebernahme")));
}

TEST(SchluesselUebernahme, RichtigerSchluesselStelltUmUndAktiviert) {
    Seitenumgebung u(daten::lokale_zeit(2026, 3, 14, 9, 5, 0));
    // Gives the key file the same key that the program runs with, so the check further down can
    // tell whether the take-over touched it.
    datei_schreiben(u.datenordner() / ".db_schluessel", SEITEN_SCHLUESSEL + "\n");
    auto id = veranstaltung_unter(u, "Fest vom Nachbarn", SCHLUESSEL_B, 3);
    const auto db = u.veranstaltungen() / id / "zuq.db";
    Sitzungsclient hier(u);
    auto a = mehrteil_senden(hier, "/veranstaltungen/" + id + "/schluessel-uebernehmen",
                             {{"schluessel_datei", schluesseldatei_von_python(SCHLUESSEL_B, PASSPHRASE), "b.zuqkey"},
                              {"passphrase", PASSPHRASE}});
    EXPECT_EQ(a.status, 302u);
    // Success leads straight to the pupils of the event that has just become active.
    EXPECT_EQ(a.kopf("location"), "/schueler");
    const auto kopie = u.veranstaltungen() / id / "zuq.db.vor-uebernahme-2026-03-14_09-05-00";
    EXPECT_THAT(hier.get("/veranstaltung").koerper,
                HasSubstr(flash_html("success", "„Fest vom Nachbarn“ wurde erfolgreich übernommen und ist jetzt aktiv. "
                                                "Die vorherige, fremd verschlüsselte Datenbankdatei wurde zusätzlich "
                                                "gesichert unter: " +
                                                    kopie.string())));
    EXPECT_EQ(aktive_id(u), id);
    EXPECT_TRUE(daten::datenbank_gueltig(zuq::test::prozess(), db, SEITEN_SCHLUESSEL));
    // Together with the line above this proves a real change of key: the database opens with this
    // computer's key and no longer with the neighbour's.
    EXPECT_FALSE(daten::datenbank_gueltig(zuq::test::prozess(), db, SCHLUESSEL_B));
    // All three pupils survive the conversion. A new, empty database would pass the two key checks
    // above but not this one.
    EXPECT_EQ(schueler_zahl(db, SEITEN_SCHLUESSEL), 3);
    // The copy keeps its old encryption, so going back to it needs the neighbour's key.
    EXPECT_TRUE(daten::datenbank_gueltig(zuq::test::prozess(), kopie, SCHLUESSEL_B));
    // This computer's key file stays as it was.
    EXPECT_EQ(datei_lesen(u.datenordner() / ".db_schluessel"), SEITEN_SCHLUESSEL + "\n");

    // A second take-over with the same key file no longer fits.
    mehrteil_senden(hier, "/veranstaltungen/" + id + "/schluessel-uebernehmen",
                    {{"schluessel_datei", daten::erzeuge_schluesseldatei(SCHLUESSEL_B, PASSPHRASE).value(), "b.zuqkey"},
                     {"passphrase", PASSPHRASE}});
    // The database is under this computer's key by now, so SCHLUESSEL_B is refused just as any
    // other wrong key would be.
    EXPECT_THAT(hier.get("/veranstaltung").koerper,
                HasSubstr(flash_html("error", "Dieser Schlüssel passt nicht zu dieser Veranstaltung.")));
}

} // namespace

} // namespace schluessel_test
