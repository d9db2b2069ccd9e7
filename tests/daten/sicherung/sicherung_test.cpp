// Backups on real files: the archive's bytes, the names, the thinning, extraction limits and restoring.
#include "daten/sicherung/sicherung.hpp"
#include "daten/sicherung/veranstaltungstransfer.hpp"
#include "hilfen/prozess.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltungs_hilfen.hpp"
#include "hilfen/riesenbild.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace zuq::daten::test::sicherung_test {

using namespace std::chrono_literals;

namespace {

// Local time equals UTC here, so file times and clock readings can be compared without a time zone.
struct UtcZone {
    // The zone applies to the whole process and stays set after the object is gone; tzset makes
    // the C library take it over at once.
    UtcZone() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

// Sets access and modification time alike. The count is split as nanoseconds, so 1.5 s becomes 1
// second and 500,000,000 nanoseconds. The retention tests depend on this, since they date empty
// files by their file time.
void setze_mtime(const fs::path &pfad, LokaleZeit zeit) {
    auto ns = zeit.time_since_epoch().count();
    timespec zeiten[2];
    zeiten[0].tv_sec = zeiten[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    zeiten[0].tv_nsec = zeiten[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ASSERT_EQ(::utimensat(AT_FDCWD, pfad.c_str(), zeiten, 0), 0);
}

// Reads two bytes, low one first: 0x34 0x12 gives 0x1234. The casts to unsigned char matter where
// char is signed, as a byte from 0x80 up would otherwise extend its sign into the high bits.
std::uint16_t le16(const std::string &b, size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8);
}
// The upper half is widened to 32 unsigned bits before the shift; as a promoted int, a set top bit
// would be shifted into the sign.
std::uint32_t le32(const std::string &b, size_t i) {
    return le16(b, i) | static_cast<std::uint32_t>(le16(b, i + 2)) << 16;
}
// Overwrites four bytes in place, low one first, so 1024 becomes 00 04 00 00. The length stays the
// same, and offsets read from the archive before remain valid.
void setze_le32(std::string &b, size_t i, std::uint32_t wert) {
    for (int k = 0; k < 4; ++k)
        b[i + k] = static_cast<char>((wert >> (8 * k)) & 0xFF);
}

// One entry as the central directory and its local header describe it.
struct Roheintrag {
    std::string name;
    // The two extra fields and the comment are held as lengths in bytes, not as contents. Central
    // and local extra length are kept apart because the ZIP format lets them differ.
    std::uint16_t methode, zeit, datum, zentral_extra, lokal_extra, kommentar;
    std::uint32_t extern_attr, unkomprimiert;
    // Byte offsets of the two headers from the start of the archive, which the extraction tests
    // use to patch single fields.
    size_t zentral_ort, lokal_ort;
};

struct Rohzip {
    std::vector<Roheintrag> eintraege;
    std::uint16_t archivkommentar = 0;
};

// Reads the archive by hand instead of through libzip, so that header fields can be checked
// exactly as written. It goes from the end record to the central directory and from there to the
// local headers. Offsets are used as they stand, so the input must be a well-formed archive.
Rohzip zerlege(const std::string &zip) {
    Rohzip r;
    // The end record stands at the back of the file, hence the search from behind. It supplies the
    // number of entries at offset 10, the start of the directory at 16 and the comment length at
    // 20.
    size_t ende = zip.rfind(std::string("PK\x05\x06", 4));
    EXPECT_NE(ende, std::string::npos);
    r.archivkommentar = le16(zip, ende + 20);
    size_t ort = le32(zip, ende + 16);
    for (unsigned i = 0; i < le16(zip, ende + 10); ++i) {
        // Signature of a central directory header. It fails as soon as the walk has lost its step,
        // for example after a wrong length in the entry before.
        EXPECT_EQ(le32(zip, ort), 0x02014b50u);
        Roheintrag e;
        e.zentral_ort = ort;
        e.methode = le16(zip, ort + 10);
        e.zeit = le16(zip, ort + 12);
        e.datum = le16(zip, ort + 14);
        e.unkomprimiert = le32(zip, ort + 24);
        std::uint16_t namenslaenge = le16(zip, ort + 28);
        e.zentral_extra = le16(zip, ort + 30);
        e.kommentar = le16(zip, ort + 32);
        e.extern_attr = le32(zip, ort + 38);
        e.lokal_ort = le32(zip, ort + 42);
        e.name = zip.substr(ort + 46, namenslaenge);
        e.lokal_extra = le16(zip, e.lokal_ort + 28);
        r.eintraege.push_back(e);
        // A central header has 46 fixed bytes followed by name, extra field and comment. For
        // "zuq.db" without the other two, the next header begins 52 bytes further on.
        ort += 46 + namenslaenge + e.zentral_extra + e.kommentar;
    }
    return r;
}

// An archive of the given entries written by libzip (stored or deflated), for the reader's tests.
std::string baue_zip(const std::vector<std::pair<std::string, std::string>> &eintraege) {
    // Builds the archive in a growing memory buffer, in the order of the given entries. The bytes
    // can be read only after zip_close, which does the actual writing.
    zip_error_t fehler;
    zip_error_init(&fehler);
    zip_source_t *puffer = zip_source_buffer_create(nullptr, 0, 0, &fehler);
    zip_t *archiv = zip_open_from_source(puffer, ZIP_TRUNCATE, &fehler);
    // Takes a second reference to the buffer. zip_close gives up the one the archive holds, and
    // without this one the buffer would be freed before its bytes are read.
    zip_source_keep(puffer);
    for (const auto &[name, inhalt] : eintraege) {
        // The 0 leaves the memory with the caller. libzip reads it only during zip_close, so the
        // entries have to live until then, which the reference parameter ensures here.
        zip_source_t *q = zip_source_buffer(archiv, inhalt.data(), inhalt.size(), 0);
        zip_file_add(archiv, name.c_str(), q, 0);
    }
    EXPECT_EQ(zip_close(archiv), 0);
    zip_stat_t st;
    // The size is known only now that the archive has been closed.
    zip_source_stat(puffer, &st);
    std::string bytes(st.size, '\0');
    zip_source_open(puffer);
    zip_source_read(puffer, bytes.data(), st.size);
    zip_source_close(puffer);
    zip_source_free(puffer);
    zip_error_fini(&fehler);
    return bytes;
}

// Tells whether the bytes are a consistent archive with a "zuq.db" at the top level. It checks the
// structure only and does not inflate the entry, so it recognises cut-off files, not wrong
// contents.
bool zip_oeffnet(const std::string &bytes) {
    zip_error_t fehler;
    zip_error_init(&fehler);
    zip_source_t *q = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &fehler);
    zip_t *a = q ? zip_open_from_source(q, ZIP_RDONLY | ZIP_CHECKCONS, &fehler) : nullptr;
    // The lookup gives -1 for a missing name, so 0, the first entry, must count as found.
    bool ok = a && zip_name_locate(a, "zuq.db", 0) >= 0;
    // An opened archive owns its source and frees it when discarded. If opening failed, the source
    // still belongs to the caller and is freed separately.
    if (a)
        zip_discard(a);
    else if (q)
        zip_source_free(q);
    zip_error_fini(&fehler);
    return ok;
}

// Serves two purposes: the names extraction may take out of an archive, and the order in which the
// archive must hold them.
constexpr std::string_view FUENF[] = {"zuq.db", "veranstaltung.json", "urkunden_layout.json", "schulstempel.png",
                                      "unterschrift.png"};

struct Sicherung : ::testing::Test {
    // Declared before the context, so the time zone is already set when the context is
    // constructed.
    UtcZone zone;
    Kontext k;
    std::string id;
    VeranstaltungsPfade pfade;
    // Only the path. The folder does not exist after SetUp, so tests that place files in it create
    // it first, and others can put a plain file in its place.
    fs::path ordner;

    // Leaves an active event with the current schema and the single pupil Anna. The connection
    // ends with the function, so tests start with the database closed.
    void SetUp() override {
        auto e = lege_veranstaltung_an(k.kontext, {{"veranstaltungsname", "Fest"}}, true);
        ASSERT_TRUE(e);
        id = (*e)["id"].get<std::string>();
        pfade = *veranstaltungspfade(k.kontext, id);
        ordner = *sicherungsordner(k.kontext, id);
        auto v = oeffne(pfade.datenbank);
        ASSERT_TRUE(aktualisiere_schema(v, nullptr));
        schueler(v, "Anna");
    }
    static void schueler(Verbindung &v, std::string vorname) {
        auto r = zuq::test::schueler_einfuegen(v, {.vorname = vorname, .nachname = "Muster"});
        ASSERT_TRUE(r) << r.error().anzeige();
    }
    // Opens a connection of its own, so it sees only committed rows. Ordering by id gives the
    // names in the order they were inserted.
    std::vector<std::string> vornamen(const fs::path &db, const std::string &schluessel = SCHLUESSEL) {
        auto v = oeffne(db, schluessel);
        auto st = v.vorbereiten("SELECT vorname FROM schueler ORDER BY id");
        std::vector<std::string> namen;
        while (*st->schritt())
            namen.push_back(*st->text(0));
        return namen;
    }
    // The last argument, false, refuses a raw copy when the database does not open with the key.
    // On failure the test is marked as failed and an empty path comes back.
    fs::path anlegen(std::optional<std::string_view> grund = std::nullopt) {
        auto pfad = sicherung_anlegen(k.kontext, id, grund, false);
        EXPECT_TRUE(pfad) << fehlertext(pfad);
        return pfad ? *pfad : fs::path();
    }
};

TEST_F(Sicherung, ArchivHaeltDatenbankUndEinstellungenMitFestenEigenschaften) {
    auto zip = sicherung_zip_bauen(k.kontext, id);
    ASSERT_TRUE(zip) << fehlertext(zip);
    Rohzip roh = zerlege(*zip);
    // Two entries, because a new event has none of the optional files yet.
    ASSERT_EQ(roh.eintraege.size(), 2u);
    EXPECT_EQ(roh.eintraege[0].name, "zuq.db");
    EXPECT_EQ(roh.eintraege[1].name, "veranstaltung.json");
    for (const auto &e : roh.eintraege) {
        SCOPED_TRACE(e.name);
        // Method 8 is deflate in the ZIP format.
        EXPECT_EQ(e.methode, 8);
        // The packed DOS date for 1 January 1980: year offset 0, month 1 shifted by 5 bits gives
        // 32, plus day 1 makes 33, or 0x21. With the time 0 it keeps the archive free of the
        // moment it was built.
        EXPECT_EQ(e.datum, 0x0021);
        EXPECT_EQ(e.zeit, 0);
        // The upper 16 bits hold the Unix mode: a regular file with permissions 0644.
        EXPECT_EQ(e.extern_attr >> 16, 0100644u);
        EXPECT_EQ(e.zentral_extra, 0) << "no ZIP64 or other extra field";
        EXPECT_EQ(e.lokal_extra, 0);
        EXPECT_EQ(e.kommentar, 0);
    }
    EXPECT_EQ(roh.archivkommentar, 0);

    TempOrdner aus;
    auto namen = zip_entpacken(*zip, aus.pfad, FUENF);
    ASSERT_TRUE(namen) << fehlertext(namen);
    EXPECT_EQ(*namen, (std::vector<std::string>{"zuq.db", "veranstaltung.json"}));
    EXPECT_EQ(vornamen(aus.pfad / "zuq.db"), std::vector<std::string>{"Anna"});
    EXPECT_EQ(lies(aus.pfad / "veranstaltung.json"), lies(pfade.veranstaltung_json));
}

TEST_F(Sicherung, WahlweiseDateienFolgenInFesterOrdnung) {
    // Written in a different order from the expected one, so the order in the archive cannot come
    // from the folder. The last file is not on the list and must stay out.
    schreibe(pfade.unterschrift_png, "U");
    schreibe(pfade.urkunden_layout_json, "{}");
    schreibe(pfade.schulstempel_png, "S");
    schreibe(pfade.ordner / "roter_faden.json", "{}");
    auto zip = sicherung_zip_bauen(k.kontext, id);
    ASSERT_TRUE(zip) << fehlertext(zip);
    std::vector<std::string> namen;
    for (const auto &e : zerlege(*zip).eintraege)
        namen.push_back(e.name);
    EXPECT_EQ(namen, std::vector<std::string>(std::begin(FUENF), std::end(FUENF)));
}

TEST_F(Sicherung, NamenZaehlenInnerhalbEinerSekundeHoch) {
    // The clock of the context stands still, so these three calls ask for the same name. The first
    // gets it without a number, the next ones _1 and _2.
    EXPECT_EQ(anlegen().filename(), "auto-backup_2026-03-14_09-05-00.zip");
    EXPECT_EQ(anlegen().filename(), "auto-backup_2026-03-14_09-05-00_1.zip");
    EXPECT_EQ(anlegen().filename(), "auto-backup_2026-03-14_09-05-00_2.zip");
    // Another prefix and reason make another name, so no counter is needed although the second is
    // the same.
    EXPECT_EQ(anlegen("Riegen löschen!").filename(), "vor-aktion_riegen-l-schen_2026-03-14_09-05-00.zip");
    // A reason without a usable character becomes empty, which leaves two underscores in a row.
    EXPECT_EQ(anlegen("!!").filename(), "vor-aktion__2026-03-14_09-05-00.zip");
    // Nothing but the backups: no temporary file stays behind.
    EXPECT_EQ(namen_im_ordner(ordner).size(), 5u);
}

TEST(AnlassNormalisieren, Faelle) {
    // A run of characters outside the permitted set becomes one hyphen, and hyphens at the ends
    // are cut. "--Import  ALT--" is thus lowered to "import-alt" with one hyphen for two spaces,
    // and the "Ä" of "ÄRGER" vanishes because its hyphen would stand first.
    struct Fall {
        std::string_view anlass, erwartet;
    } faelle[] = {
        {"riegen-loeschen", "riegen-loeschen"},
        {"wiederherstellung-roh", "wiederherstellung-roh"},
        {"Riegen löschen!", "riegen-l-schen"},
        {"--Import  ALT--", "import-alt"},
        {"ÄRGER", "rger"},
        {"!!", ""},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(anlass_normalisieren(f.anlass), f.erwartet) << f.anlass;
}

TEST_F(Sicherung, GleichzeitigeSicherungenUeberschreibenSichNie) {
    std::vector<std::thread> threads;
    // Filled with errors in advance, so a slot no thread wrote would fail below. The vector keeps
    // its size and each thread writes only its own element, which is why no lock is needed.
    std::vector<Ergebnis<fs::path>> ergebnisse(6, std::unexpected(DatenFehler::veranstaltung("-")));
    for (size_t i = 0; i < ergebnisse.size(); ++i)
        threads.emplace_back([&, i] {
            // Even indices make automatic backups, odd ones backups with a reason. With the clock
            // standing still, three threads compete for each of the two names.
            ergebnisse[i] = sicherung_anlegen(
                k.kontext, id, i % 2 ? std::optional<std::string_view>("testdaten") : std::nullopt, false);
        });
    for (auto &t : threads)
        t.join();
    // A set drops duplicates, so six paths in it prove that no two calls returned the same file.
    std::set<fs::path> pfade_geschrieben;
    for (const auto &e : ergebnisse) {
        ASSERT_TRUE(e) << fehlertext(e);
        pfade_geschrieben.insert(*e);
        EXPECT_TRUE(zip_oeffnet(lies(*e)));
    }
    EXPECT_EQ(pfade_geschrieben.size(), ergebnisse.size());
}

TEST_F(Sicherung, FehlerSchreibenKeineDatei) {
    EXPECT_EQ(fehlertext(sicherung_anlegen(k.kontext, "../x", std::nullopt, false)), VERANSTALTUNG_NICHT_GEFUNDEN);

    // Each obstacle is undone before the next one, so that every failure has a single cause. The
    // settings file is moved away here and put back after the check.
    fs::rename(pfade.veranstaltung_json, pfade.ordner / "weg.json");
    auto ohne_einstellungen = sicherung_anlegen(k.kontext, id, std::nullopt, false);
    ASSERT_FALSE(ohne_einstellungen);
    EXPECT_EQ(ohne_einstellungen.error().art, DatenFehler::Art::Datei);
    fs::rename(pfade.ordner / "weg.json", pfade.veranstaltung_json);

    // A copy of the context, so the wrong key does not affect the calls that follow.
    auto anderer = k.kontext;
    anderer.schluessel = SCHLUESSEL_B;
    EXPECT_EQ(sicherung_anlegen(anderer, id, std::nullopt, false).error(), DatenFehler::falscher_schluessel());

    // Stays moved away, since no later step in this test needs the database.
    fs::rename(pfade.datenbank, pfade.ordner / "weg.db");
    EXPECT_EQ(fehlertext(sicherung_anlegen(k.kontext, id, "testdaten", false)),
              "Die Datenbank der Veranstaltung wurde nicht gefunden.");
    // Checked once at the end and covers the four failed attempts together.
    EXPECT_TRUE(namen_im_ordner(ordner).empty());
}

TEST_F(Sicherung, UnbeschreibbarerOrdnerLaesstNichtsZurueck) {
    // The backup folder's place is taken by a file: no folder can be made there.
    schreibe(ordner, "kein Ordner");
    auto ergebnis = sicherung_anlegen(k.kontext, id, "testdaten", false);
    ASSERT_FALSE(ergebnis);
    EXPECT_EQ(ergebnis.error().art, DatenFehler::Art::Datei);
    // The file in the way must be neither replaced nor removed.
    EXPECT_EQ(lies(ordner), "kein Ordner");
    EXPECT_EQ(vornamen(pfade.datenbank), std::vector<std::string>{"Anna"});
}

TEST_F(Sicherung, VollerDatentraegerLaesstKeineHalbeDateiZurueck) {
    // Created before the limit applies, so the failure comes from writing and not from a missing
    // folder.
    fs::create_directories(ordner);
    // Files may not grow past 2 KiB: writes fail as on a full disk (EFBIG instead of ENOSPC).
    struct sigaction alt {};
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error the code can handle.
    struct sigaction ignorieren {};
    ignorieren.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignorieren, &alt);
    rlimit vorher{};
    ::getrlimit(RLIMIT_FSIZE, &vorher);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    rlimit eng = vorher;
    eng.rlim_cur = 2048;
    ::setrlimit(RLIMIT_FSIZE, &eng);
    // Limit and signal handling are restored before the first assertion, because a failing ASSERT
    // leaves the function at once and later tests would run under the limit.
    auto ergebnis = sicherung_anlegen(k.kontext, id, "testdaten", false);
    ::setrlimit(RLIMIT_FSIZE, &vorher);
    ::sigaction(SIGXFSZ, &alt, nullptr);
    ASSERT_FALSE(ergebnis);
    EXPECT_TRUE(namen_im_ordner(ordner).empty());
    EXPECT_EQ(vornamen(pfade.datenbank), std::vector<std::string>{"Anna"});
}

// The child backs up without pause and tells through a pipe each backup it finished. Each kill falls at a random
// moment after the first finished one, within twice the time that one took on this machine, so most kills land
// inside a later backup however fast or loaded the machine is.
TEST_F(Sicherung, AbgebrochenerProzessHinterlaesstNurVollstaendigeZips) {
    fs::create_directories(ordner);
    // Seeded anew in each run, so the kills fall at other moments every time.
    std::mt19937 zufall(std::random_device{}());
    for (int runde = 0; runde < 6; ++runde) {
        SCOPED_TRACE(runde);
        int rohr[2];
        ASSERT_EQ(::pipe(rohr), 0);
        const auto beginn = std::chrono::steady_clock::now();
        pid_t kind = ::fork();
        ASSERT_GE(kind, 0);
        if (kind == 0) {
            ::close(rohr[0]);
            // Runs until the parent kills it, so the child never returns into the test framework.
            // Only successful backups are reported through the pipe.
            for (;;)
                if (sicherung_anlegen(k.kontext, id,
                                      runde % 2 ? std::optional<std::string_view>("testdaten") : std::nullopt, false))
                    (void)!::write(rohr[1], "s", 1);
        }
        ::close(rohr[1]);
        // A child that dies or never finishes a backup closes the pipe or stays silent: the round fails then.
        pollfd warten{rohr[0], POLLIN, 0};
        char zeichen = 0;
        // Waits up to 300,000 ms, five minutes, for the first report. If the child dies, the read
        // gives 0 bytes and not 1. That works only because the parent closed its own writing end;
        // otherwise the end of the pipe would not show.
        const bool eine_fertig = ::poll(&warten, 1, 300'000) == 1 && ::read(rohr[0], &zeichen, 1) == 1;
        if (eine_fertig) {
            const auto erste = std::chrono::steady_clock::now() - beginn;
            // If the first backup took 40 ms, the kill comes between 0 and 80 ms after its report.
            std::uniform_int_distribution<std::int64_t> spaeter(
                0, 2 * std::chrono::duration_cast<std::chrono::microseconds>(erste).count());
            std::this_thread::sleep_for(std::chrono::microseconds(spaeter(zufall)));
        }
        ::kill(kind, SIGKILL);
        // Waiting makes sure the child is gone before the next round starts or the folder is read,
        // and leaves no zombie behind.
        int status = 0;
        ::waitpid(kind, &status, 0);
        ::close(rohr[0]);
        // Comes after the kill and the closing of the pipe, so a failed round leaves no child
        // running.
        ASSERT_TRUE(eine_fertig) << "keine Sicherung des Kindprozesses fertig";
    }
    size_t zips = 0;
    for (const auto &name : namen_im_ordner(ordner)) {
        // A killed process may leave temporary files, which is allowed. What carries the final
        // name must be complete.
        if (!name.ends_with(".zip"))
            continue;
        ++zips;
        EXPECT_TRUE(zip_oeffnet(lies(ordner / name))) << name;
    }
    // Without this the loop would also pass on a folder holding no backup.
    EXPECT_GT(zips, 0u);
}

// A raw backup of a database that does not open with the key in force carries the -wal that holds its
// committed rows, and restoring it under the database's own key brings those rows back.
TEST_F(Sicherung, RohsicherungBringtDieWalMit) {
    fs::remove(pfade.datenbank);
    // Must stay open until the archive is written. When the last connection closes, SQLite carries
    // the -wal over into the database and deletes it, and there would be nothing to test.
    auto fremd = oeffne(pfade.datenbank, SCHLUESSEL_B);
    ASSERT_TRUE(aktualisiere_schema(fremd, nullptr));
    schueler(fremd, "Nur-im-WAL");
    ASSERT_TRUE(fs::exists(pfad_mit_zusatz(pfade.datenbank, "-wal")));

    // The same situation without permission for a raw copy: the key does not fit, so no backup is
    // made.
    EXPECT_FALSE(sicherung_anlegen(k.kontext, id, "riegen-loeschen", false));
    auto pfad = sicherung_anlegen(k.kontext, id, "wiederherstellung", true);
    ASSERT_TRUE(pfad) << fehlertext(pfad);
    // The "-roh" added to the reason marks the archive as a raw copy.
    EXPECT_EQ(pfad->filename(), "vor-aktion_wiederherstellung-roh_2026-03-14_09-05-00.zip");
    std::string zip = lies(*pfad);
    std::vector<std::string> namen;
    for (const auto &e : zerlege(zip).eintraege)
        namen.push_back(e.name);
    // The companion files follow the database directly, ahead of the settings.
    EXPECT_EQ(namen, (std::vector<std::string>{"zuq.db", "zuq.db-wal", "zuq.db-shm", "veranstaltung.json"}));

    // Into a second event of an installation whose key is B.
    Kontext b;
    // The restore checks the database against the key of the target installation, so that key has
    // to be the one the raw copy was encrypted with.
    b.kontext.schluessel = SCHLUESSEL_B;
    auto ziel = lege_veranstaltung_an(b.kontext, {{"veranstaltungsname", "Ziel"}}, true);
    ASSERT_TRUE(ziel);
    auto ok = sicherung_einspielen(b.kontext, (*ziel)["id"].get<std::string>(), zip);
    ASSERT_TRUE(ok) << fehlertext(ok);
    auto ziel_db = veranstaltungspfade(b.kontext, (*ziel)["id"].get<std::string>())->datenbank;
    // The pupil was only in the -wal, so finding the name shows that it was applied during the
    // restore.
    EXPECT_EQ(vornamen(ziel_db, SCHLUESSEL_B), std::vector<std::string>{"Nur-im-WAL"});
}

// ---------------------------------------------------------------------------------------------------------
// Retention

std::vector<std::string> namen_von(const std::set<std::string> &menge) {
    // The set is already sorted, so two equal sets give equal lists.
    return {menge.begin(), menge.end()};
}

// Every 30 minutes for three weeks, thinned after each backup.
TEST(Aufbewahrung, DreiWochenHalbstuendlich) {
    const LokaleZeit start = lokale_zeit(2026, 2, 21, 9, 30, 0);
    const LokaleZeit ende = lokale_zeit(2026, 3, 14, 9, 0, 0);
    std::vector<Sicherungseintrag> ordner;
    // The loop time is both the date of the new backup and the current time of the selection.
    // Whatever is dropped in one step is missing in the next ones, so the test shows that thinning
    // step by step does not lose a backup needed later.
    for (LokaleZeit t = start; t <= ende; t += 30min) {
        ordner.push_back({t, zeit_dateiname(t)});
        auto behalten = aufbewahrung_waehlen(ordner, t);
        std::erase_if(ordner, [&](const Sicherungseintrag &e) { return !behalten.contains(e.name); });
    }
    std::set<std::string> erwartet;
    // The three newest.
    for (auto t : {ende, ende - 30min, ende - 60min})
        erwartet.insert(zeit_dateiname(t));
    // The newest of each clock hour of the last 12 hours (21:00 yesterday is exactly 12 h old; 21:30 is newer).
    for (int h = 0; h < 12; ++h)
        erwartet.insert(zeit_dateiname(lokale_zeit(2026, 3, 13, 21, 30, 0) + std::chrono::hours(h)));
    // The newest of each day of the last 14 days, 28 February (09:00 exactly 14 days ago) included.
    erwartet.insert(zeit_dateiname(lokale_zeit(2026, 2, 28, 23, 30, 0)));
    for (unsigned tag = 1; tag <= 13; ++tag)
        erwartet.insert(zeit_dateiname(lokale_zeit(2026, 3, tag, 23, 30, 0)));
    std::set<std::string> uebrig;
    for (const auto &e : ordner)
        uebrig.insert(e.name);
    EXPECT_EQ(namen_von(uebrig), namen_von(erwartet));
    // 3 newest, 12 hourly and 14 daily make 29. Two are counted twice: 08:30 today is among the
    // newest and the hourly ones, 23:30 yesterday among the hourly and the daily ones.
    EXPECT_EQ(uebrig.size(), 27u);
}

TEST(Aufbewahrung, FensterGrenzenSindEingeschlossen) {
    const LokaleZeit jetzt = lokale_zeit(2026, 3, 14, 12, 0, 0);
    // Three newer files fill the always-kept places.
    std::vector<Sicherungseintrag> basis;
    // Dated 12:00, 11:59 and 11:58. With them present, a further file is kept only if it claims an
    // hour or a day.
    for (int i = 0; i < 3; ++i)
        basis.push_back({jetzt - std::chrono::minutes(i), "neu" + std::to_string(i)});
    struct Fall {
        const char *was;
        std::chrono::nanoseconds alter;
        bool behalten;
    } faelle[] = {
        // 00:00 today, exactly 12 h: claims its hour.
        {"genau 12 h", 43'200s, true},
        // 23:59:59.5 yesterday: outside the hourly window, but still the newest of its day.
        {"12 h + 0,5 s", 43'200s + 500ms, true},
        {"genau 14 Tage", 1'209'600s, true},
        {"14 Tage + 1 ns", 1'209'600s + 1ns, false},
    };
    // 43,200 s are 12 hours and 1,209,600 s are 14 times 86,400 s. Both limits still belong to the
    // window; a single nanosecond beyond the second one drops the file.
    for (const auto &f : faelle) {
        auto eintraege = basis;
        eintraege.push_back({jetzt - f.alter, "alt"});
        EXPECT_EQ(aufbewahrung_waehlen(eintraege, jetzt).contains("alt"), f.behalten) << f.was;
    }
    // Two in the hour 00:00 today: only the newer one claims it, and the day is claimed by 12:00.
    auto eintraege = basis;
    // 41,400 s are 11.5 hours, which gives 00:30. The next entry, 43,200 s back, lies at 00:00 in
    // the same clock hour.
    eintraege.push_back({jetzt - 41'400s, "stunde-neu"});
    eintraege.push_back({jetzt - 43'200s, "stunde-alt"});
    auto behalten = aufbewahrung_waehlen(eintraege, jetzt);
    EXPECT_TRUE(behalten.contains("stunde-neu"));
    EXPECT_FALSE(behalten.contains("stunde-alt"));
    // Unreadable files carry the smallest time: outside both windows.
    EXPECT_FALSE(
        aufbewahrung_waehlen({basis[0], basis[1], basis[2], {LokaleZeit::min(), "kaputt"}}, jetzt).contains("kaputt"));
    // With only two files both are among the three newest, whatever their time, so even unreadable
    // ones remain.
    EXPECT_EQ(aufbewahrung_waehlen({{LokaleZeit::min(), "a"}, {LokaleZeit::min(), "b"}}, jetzt).size(), 2u);
}

TEST_F(Sicherung, AusduennenAufEchtenDateien) {
    fs::create_directories(ordner);
    // Three weeks of automatic backups at once, dated by their file times.
    const LokaleZeit ende = lokale_zeit(2026, 3, 14, 9, 0, 0);
    // The same times as in the test above, but thinned in one pass instead of after each backup.
    // The result must be the same 27.
    for (LokaleZeit t = lokale_zeit(2026, 2, 21, 9, 30, 0); t <= ende; t += 30min) {
        fs::path p = ordner / ("auto-backup_" + zeit_dateiname(t) + ".zip");
        schreibe(p, "");
        setze_mtime(p, t);
    }
    // Six before-action backups of several reasons, one a day; the oldest must go.
    for (unsigned tag = 1; tag <= 6; ++tag) {
        // One file has another reason, to show that the limit of five counts the reasons together
        // and not separately.
        fs::path p = ordner / fmt::format("vor-aktion_{}_2026-03-0{}_10-00-00.zip",
                                          tag == 1 ? "migration" : "riegen-loeschen", tag);
        schreibe(p, "");
        setze_mtime(p, lokale_zeit(2026, 3, tag, 10));
    }
    // Left alone: a folder named like a backup, other letter case, other names.
    const LokaleZeit uralt = lokale_zeit(2025, 1, 1);
    // Its name and age would make it a candidate, but only regular files may be removed.
    fs::create_directories(ordner / "auto-backup_2025-01-01_00-00-00.zip");
    for (const char *name : {"auto-backup_2025-01-01_00-00-00.ZIP", "Auto-backup_2025-01-01_00-00-00.zip", "notiz.txt",
                             ".auto-backup_x.zip.123456.tmp"}) {
        schreibe(ordner / name, "");
        setze_mtime(ordner / name, uralt);
    }
    ASSERT_TRUE(sicherungen_ausduennen(ordner, ende));
    auto namen = namen_im_ordner(ordner);
    // The prefix includes the year, so the untouched entries from 2025 are not counted.
    EXPECT_EQ(std::count_if(namen.begin(), namen.end(), [](auto &n) { return n.starts_with("auto-backup_2026"); }), 27);
    EXPECT_FALSE(fs::exists(ordner / "vor-aktion_migration_2026-03-01_10-00-00.zip"));
    EXPECT_EQ(std::count_if(namen.begin(), namen.end(), [](auto &n) { return n.starts_with("vor-aktion_"); }), 5);
    for (const char *name : {"auto-backup_2025-01-01_00-00-00.zip", "auto-backup_2025-01-01_00-00-00.ZIP",
                             "Auto-backup_2025-01-01_00-00-00.zip", "notiz.txt", ".auto-backup_x.zip.123456.tmp"})
        EXPECT_TRUE(fs::exists(ordner / name)) << name;
}

TEST_F(Sicherung, SechsteVorAktionSicherungVerdraengtDieAelteste) {
    fs::create_directories(ordner);
    for (unsigned i = 1; i <= 5; ++i) {
        // The days run from 10 to 14 March. The newest is dated 09:00 on the 14th, five minutes
        // before the clock of the context, so the new backup is the youngest.
        fs::path p = ordner / fmt::format("vor-aktion_testdaten_2026-03-1{}_09-00-00.zip", i - 1);
        schreibe(p, "");
        setze_mtime(p, lokale_zeit(2026, 3, 10 + i - 1, 9));
    }
    fs::path neu = anlegen("daten-loeschen");
    auto namen = namen_im_ordner(ordner);
    // Creating a backup also thins the folder: five old ones and one new one leave five.
    EXPECT_EQ(namen.size(), 5u);
    EXPECT_FALSE(fs::exists(ordner / "vor-aktion_testdaten_2026-03-10_09-00-00.zip"));
    EXPECT_TRUE(fs::exists(neu));
}

TEST_F(Sicherung, NeueUndGeschuetzteDateienUeberlebenDasAusduennen) {
    fs::create_directories(ordner);
    // Five before-action backups dated in the future (the clock was set back): the new one comes first, and the
    // one that goes is the oldest of them, the protected source.
    for (unsigned i = 0; i < 5; ++i) {
        fs::path p = ordner / fmt::format("vor-aktion_testdaten_2030-01-0{}_10-00-00.zip", i + 1);
        schreibe(p, "");
        setze_mtime(p, lokale_zeit(2030, 1, i + 1, 10));
    }
    // The oldest of the five, so the limit would remove exactly this one when the new backup
    // arrives.
    const std::string quelle = "vor-aktion_testdaten_2030-01-01_10-00-00.zip";
    const std::string geschuetzt[] = {quelle};
    auto pfad = sicherung_anlegen(k.kontext, id, "wiederherstellung", true, geschuetzt);
    ASSERT_TRUE(pfad) << fehlertext(pfad);
    EXPECT_TRUE(fs::exists(*pfad));
    EXPECT_TRUE(fs::exists(ordner / quelle));
    // Five old files and the new one. Protection does not shift the removal to the next oldest
    // file.
    EXPECT_EQ(namen_im_ordner(ordner).size(), 6u) << "the protected file stays beyond the five";
}

TEST(Aufbewahrung, ZeitAusDemNamen) {
    struct Fall {
        std::string name;
        // The time and the counter at the end, 0 if the name has none; empty if the name does not
        // fit the pattern.
        std::optional<std::pair<LokaleZeit, unsigned>> erwartet;
    };
    const LokaleZeit t = lokale_zeit(2026, 3, 14, 9, 5, 7);
    // The reason may itself hold digits and hyphens, as "2-2" does, without being taken for the
    // date. Rejected are impossible dates and hours, an underscore without a number, a missing
    // prefix and an ending in capitals.
    const Fall faelle[] = {
        {"auto-backup_2026-03-14_09-05-07.zip", std::pair{t, 0u}},
        {"vor-aktion_riegen-loeschen_2026-03-14_09-05-07_12.zip", std::pair{t, 12u}},
        {"vor-aktion_2-2_2026-03-14_09-05-07.zip", std::pair{t, 0u}},
        {"vor-aktion_x_2026-02-29_09-05-07.zip", std::nullopt}, // no such day
        {"vor-aktion_x_2026-03-14_24-00-00.zip", std::nullopt},
        {"vor-aktion_x_2026-03-14_09-05-07_.zip", std::nullopt},
        {"auto-backup_x.zip", std::nullopt},
        {"auto-backup_2026-03-14_09-05-07.ZIP", std::nullopt},
        {"2026-03-14_09-05-07.zip", std::nullopt},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(sicherungsname_zeit(f.name), f.erwartet) << f.name;
}

// Made while the clock ran a year ahead: by name and by file time in the future. Each new safety backup comes
// first and stays through the next ones; the files from the future are counted and go first.
TEST_F(Sicherung, SicherungenAusDerZukunftWerdenGezaehltAberNichtVorgezogen) {
    fs::create_directories(ordner);
    // Dated 11 to 15 March 2027 in both name and file time, a year ahead of the context's clock.
    // They already fill the five places.
    for (unsigned i = 1; i <= 5; ++i) {
        fs::path p = ordner / fmt::format("vor-aktion_testdaten_2027-03-1{}_09-00-00.zip", i);
        schreibe(p, "");
        setze_mtime(p, lokale_zeit(2027, 3, 10 + i, 9));
    }
    // An automatic one from the future, by file time only: not among the three kept first.
    const fs::path auto_voraus = ordner / "auto-backup_irgendwann.zip";
    // The name holds no readable time, so only the file time places it in the future.
    schreibe(auto_voraus, "");
    setze_mtime(auto_voraus, lokale_zeit(2027, 1, 1));
    std::vector<fs::path> neue;
    for (int i = 0; i < 3; ++i) {
        neue.push_back(anlegen("wiederherstellung"));
        neue.push_back(anlegen());
        // Checks the backups of earlier rounds again too, because a later thinning could have
        // removed them.
        for (const auto &p : neue)
            EXPECT_TRUE(fs::exists(p)) << p << " nach " << i + 1;
    }
    auto namen = namen_im_ordner(ordner);
    // Five from the future and three new ones make eight. Three must go, and they come from the
    // future ones, which leaves two of those.
    EXPECT_EQ(std::count_if(namen.begin(), namen.end(), [](auto &n) { return n.starts_with("vor-aktion_"); }), 5);
    EXPECT_EQ(std::count_if(namen.begin(), namen.end(), [](auto &n) { return n.find("_2027-") != n.npos; }), 2);
    EXPECT_TRUE(fs::exists(auto_voraus)) << "inside the windows still, with its negative age";
}

TEST_F(Sicherung, MigrationssicherungFuelltDenSlot) {
    // The result is not returned but stored in the slot, either as the path of the backup or as
    // the error.
    Migrationssicherung slot;
    sicherung_vor_migration(slot, k.kontext, id);
    ASSERT_TRUE(std::holds_alternative<fs::path>(slot.ausgang));
    EXPECT_EQ(std::get<fs::path>(slot.ausgang).filename(), "vor-aktion_migration_2026-03-14_09-05-00.zip");
    auto anderer = k.kontext;
    anderer.schluessel = SCHLUESSEL_B;
    // Uses the same slot again: the failure must replace the path left by the first call.
    sicherung_vor_migration(slot, anderer, id);
    ASSERT_TRUE(std::holds_alternative<DatenFehler>(slot.ausgang));
    EXPECT_EQ(std::get<DatenFehler>(slot.ausgang), DatenFehler::falscher_schluessel());
}

// ---------------------------------------------------------------------------------------------------------
// Extraction

TEST(ZipEntpacken, GrenzenUndBeschaedigungen) {
    // Lies 4,096 bytes above the limit for one file. Zeros compress to very little, so the archive
    // itself stays small.
    std::string gross(ZIP_HOECHSTE_DATEI + 4096, '\0');
    // An entry that declares 1 KiB and inflates past the cap: both size fields patched.
    std::string bombe = baue_zip({{"veranstaltung.json", gross}});
    // The uncompressed size stands at offset 24 of the central header and at 22 of the local one.
    // Both get the same false value, so the entry cannot be refused merely because its headers
    // disagree.
    for (const auto &e : zerlege(bombe).eintraege) {
        setze_le32(bombe, e.zentral_ort + 24, 1024);
        setze_le32(bombe, e.lokal_ort + 22, 1024);
    }
    std::vector<std::pair<std::string, std::string>> viele;
    // The entries are empty, so only their number can be the reason for the refusal.
    for (int i = 0; i < 65; ++i)
        viele.emplace_back("x" + std::to_string(i), "");
    // One byte of the compressed data changed: inflating fails or the checksum does not match.
    std::string kaputt = baue_zip({{"zuq.db", std::string(5000, 'a')}});
    {
        // The compressed data begins after the 30 fixed bytes of the local header, the name and
        // the extra field. The 1 picks the second byte of the data.
        const auto e = zerlege(kaputt).eintraege.at(0);
        // An XOR with a value other than 0 is certain to change the byte.
        kaputt[e.lokal_ort + 30 + e.name.size() + e.lokal_extra + 1] ^= 0x55;
    }

    struct Fall {
        const char *was;
        std::string zip;
    } faelle[] = {
        {"kein ZIP", "kein zip"},
        {"leer", ""},
        {"Bombe", bombe},
        {"erklaert zu gross", baue_zip({{"zuq.db", "x"}, {"veranstaltung.json", gross}})},
        {"zu viele Eintraege", baue_zip(viele)},
        {"beschaedigt", kaputt},
    };
    for (const auto &f : faelle) {
        TempOrdner aus;
        auto ergebnis = zip_entpacken(f.zip, aus.pfad, FUENF);
        EXPECT_FALSE(ergebnis) << f.was;
        // Also holds for entries that were fine: in the case "erklaert zu gross" a good "zuq.db"
        // stands before the bad entry and must not remain either.
        EXPECT_TRUE(namen_im_ordner(aus.pfad).empty()) << f.was;
    }
}

TEST(ZipEntpacken, NurNamenDerObersteEbene) {
    std::string zip =
        baue_zip({{"ordner/zuq.db", "a"}, {"veranstaltung.json", "{}"}, {"../zuq.db", "b"}, {"anderes.txt", "c"}});
    TempOrdner aus;
    // A path is not shortened to its last part: neither "ordner/zuq.db" nor "../zuq.db" counts as
    // "zuq.db".
    auto namen = zip_entpacken(zip, aus.pfad, FUENF);
    ASSERT_TRUE(namen) << fehlertext(namen);
    EXPECT_EQ(*namen, std::vector<std::string>{"veranstaltung.json"});
    EXPECT_EQ(namen_im_ordner(aus.pfad), std::vector<std::string>{"veranstaltung.json"});
}

// ---------------------------------------------------------------------------------------------------------
// Restoring

TEST_F(Sicherung, EinspielenStelltDenStandDerSicherungHer) {
    schreibe(pfade.schulstempel_png, "alter Stempel");
    auto zip = sicherung_zip_bauen(k.kontext, id);
    ASSERT_TRUE(zip);
    {
        // Changes the event in every way a restore has to undo: a row added, a file added, a file
        // removed and the settings overwritten.
        auto v = oeffne(pfade.datenbank);
        schueler(v, "Danach");
        schreibe(pfade.urkunden_layout_json, "{\"neu\": 1}");
        fs::remove(pfade.schulstempel_png);
        schreibe(pfade.veranstaltung_json, "{\"veranstaltungsname\": \"Umbenannt\"}");
    }
    auto ok = sicherung_einspielen(k.kontext, id, *zip);
    ASSERT_TRUE(ok) << fehlertext(ok);
    EXPECT_EQ(vornamen(pfade.datenbank), std::vector<std::string>{"Anna"});
    EXPECT_NE(lies(pfade.veranstaltung_json).find("\"Fest\""), std::string::npos);
    // The backup has no layout file, so the one created later must go. Otherwise old data and
    // newer layout would be mixed.
    EXPECT_FALSE(fs::exists(pfade.urkunden_layout_json));
    EXPECT_EQ(lies(pfade.schulstempel_png), "alter Stempel");
    EXPECT_TRUE(pruefe_datenbank(zuq::test::prozess(), pfade.datenbank, SCHLUESSEL));
}

// What an archive brings from outside is held to the limits of the program's own uploads and values, on both
// ways in: a stamp that declares too many pixels is left out with a sentence, a layout number out of its
// range gives one, and bytes that are no PNG at all stay for the print to name.
TEST_F(Sicherung, MitgebrachteBilderUndLayoutwerteWerdenGeprueft) {
    // 20,000 by 20,000 are 400 million pixels, four times the permitted 100 million.
    const auto riesig = zuq::test::riesen_png(20000, 20000);
    const std::string STEMPEL = "Der Schulstempel der Sicherung wurde nicht übernommen. Das Bild ist zu groß: "
                                "20000 × 20000 Pixel (höchstens 100 Millionen Pixel und 512 MB).";
    const std::string LAYOUT = "Urkunden-Positionen der Sicherung: Teilnehmerurkunde, Name, Größe: 1e+20 lag nicht "
                               "zwischen 7 und 200 pt und wird als 200 gedruckt.";
    struct Fall {
        const char *name;
        std::string stempel, unterschrift;
        std::string layout;
        // Beginnings of the expected messages, in the order they are reported. The two flags after
        // them tell whether the image exists afterwards.
        std::vector<std::string> hinweise;
        bool stempel_bleibt, unterschrift_bleibt;
    } faelle[] = {
        {"riesiger Stempel", riesig, "keine PNG-Bytes", "{}", {STEMPEL}, false, true},
        {"riesige Unterschrift und Layout",
         "keine PNG-Bytes",
         riesig,
         R"({"teilnahme": {"name": {"groesse": 1e20}}})",
         {"Die Unterschrift der Sicherung wurde nicht übernommen. Das Bild ist zu groß: 20000 × 20000 Pixel "
          "(höchstens 100 Millionen Pixel und 512 MB). Bitte unter „Urkunden-Positionen“ ein neues Bild hochladen.",
          LAYOUT},
         true,
         false},
        {"alles im Rahmen", zuq::test::riesen_png(100, 100), zuq::test::riesen_png(100, 100), "{}", {}, true, true},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        // The three files are written anew for each case, so nothing left by the case before has
        // an effect.
        schreibe(pfade.schulstempel_png, f.stempel);
        schreibe(pfade.unterschrift_png, f.unterschrift);
        schreibe(pfade.urkunden_layout_json, f.layout);
        auto zip = sicherung_zip_bauen(k.kontext, id);
        ASSERT_TRUE(zip) << fehlertext(zip);

        // Only the stamp is deleted, so afterwards it can come only from the archive. The
        // signature stays in place, and a rejected one must therefore also make the existing file
        // disappear.
        fs::remove(pfade.schulstempel_png);
        auto eingespielt = sicherung_einspielen(k.kontext, id, *zip);
        ASSERT_TRUE(eingespielt) << fehlertext(eingespielt);
        // Must be an ASSERT, since the loop below reads the messages by index.
        ASSERT_EQ(eingespielt->size(), f.hinweise.size());
        for (std::size_t i = 0; i < f.hinweise.size(); ++i)
            EXPECT_TRUE((*eingespielt)[i].starts_with(f.hinweise[i])) << (*eingespielt)[i];
        EXPECT_EQ(fs::exists(pfade.schulstempel_png), f.stempel_bleibt);
        EXPECT_EQ(fs::exists(pfade.unterschrift_png), f.unterschrift_bleibt);
        EXPECT_TRUE(fs::exists(pfade.urkunden_layout_json));

        std::vector<std::string> hinweise;
        // The second way in: the same archive becomes a new event, with the messages arriving
        // through the pointer. Their number and the images kept must match the restore.
        auto eintrag = backup_importieren(k.kontext, *zip, "Kopie", &hinweise);
        ASSERT_TRUE(eintrag) << fehlertext(eintrag);
        ASSERT_EQ(hinweise.size(), f.hinweise.size());
        auto kopie = *veranstaltungspfade(k.kontext, (*eintrag)["id"].get<std::string>());
        EXPECT_EQ(fs::exists(kopie.schulstempel_png), f.stempel_bleibt);
        EXPECT_EQ(fs::exists(kopie.unterschrift_png), f.unterschrift_bleibt);
    }
}

TEST_F(Sicherung, EinspielenInUnbrauchbareDatenbankLegtBegleiterBeiseite) {
    // Taken while the database is still intact; afterwards it is overwritten with text that no key
    // can open.
    auto zip = sicherung_zip_bauen(k.kontext, id);
    ASSERT_TRUE(zip);
    schreibe(pfade.datenbank, "kaputt");
    schreibe(pfad_mit_zusatz(pfade.datenbank, "-wal"), "alte wal");
    auto ok = sicherung_einspielen(k.kontext, id, *zip);
    ASSERT_TRUE(ok) << fehlertext(ok);
    EXPECT_EQ(vornamen(pfade.datenbank), std::vector<std::string>{"Anna"});
    // SQLite drops a -wal that is not one while it looks at the broken file; whatever is left is moved aside and
    // never lies beside the new database.
    EXPECT_NE(lies(pfad_mit_zusatz(pfade.datenbank, "-wal")), "alte wal");
}

TEST_F(Sicherung, EinspielenWeistUngueltigeArchiveAbUndAendertNichts) {
    auto gut = sicherung_zip_bauen(k.kontext, id);
    ASSERT_TRUE(gut);
    TempOrdner aus;
    // The parts of a good archive are taken out so that they can be put together again with a
    // defect in one particular place.
    ASSERT_TRUE(zip_entpacken(*gut, aus.pfad, FUENF));
    const std::string db = lies(aus.pfad / "zuq.db");
    const std::string json = lies(aus.pfad / "veranstaltung.json");
    Kontext fremd;
    // An installation with a different key supplies an archive that is complete but cannot be
    // opened here.
    fremd.kontext.schluessel = SCHLUESSEL_B;
    ASSERT_TRUE(lege_veranstaltung_an(fremd.kontext, {{"veranstaltungsname", "Fest"}}, true));
    {
        auto v = oeffne(veranstaltungspfade(fremd.kontext, "fest")->datenbank, SCHLUESSEL_B);
        ASSERT_TRUE(aktualisiere_schema(v, nullptr));
    }
    auto fremde_zip = sicherung_zip_bauen(fremd.kontext, "fest");
    ASSERT_TRUE(fremde_zip);

    struct Fall {
        const char *was;
        std::string zip, meldung;
    } faelle[] = {
        {"kein ZIP", "PK kaputt", "Die hochgeladene Datei ist kein gültiges ZIP-Backup."},
        {"nur zuq.db", baue_zip({{"zuq.db", db}}), "Das ZIP enthält keine vollständige Veranstaltungs-Sicherung."},
        {"im Unterordner", baue_zip({{"a/zuq.db", db}, {"a/veranstaltung.json", json}}),
         "Das ZIP enthält keine vollständige Veranstaltungs-Sicherung."},
        {"anderer Schluessel", *fremde_zip, DatenFehler::falscher_schluessel().anzeige()},
        {"Einstellungen als Liste", baue_zip({{"zuq.db", db}, {"veranstaltung.json", "[]"}}),
         "Die Veranstaltungs-Konfiguration ist ungültig."},
        {"Layout kein JSON", baue_zip({{"zuq.db", db}, {"veranstaltung.json", json}, {"urkunden_layout.json", "{"}}),
         "Die Urkunden-Layoutdatei ist ungültig."},
    };
    {
        auto v = oeffne(pfade.datenbank);
        // Added after the good backup was taken. If a refused archive did replace the database,
        // this name would be missing.
        schueler(v, "Danach");
    }
    const std::string einstellungen = lies(pfade.veranstaltung_json);
    TempOrdner temp;
    const char *tmpdir_vorher = std::getenv("TMPDIR");
    // The value is copied because the setenv below may invalidate the pointer from getenv. The
    // pointer then serves only to tell whether the variable was set.
    const std::string tmpdir_alt = tmpdir_vorher ? tmpdir_vorher : "";
    ::setenv("TMPDIR", temp.pfad.c_str(), 1);
    // For each archive, the exact message, the rows and the settings file are compared, so a
    // restore that got halfway would show.
    for (const auto &f : faelle) {
        EXPECT_EQ(fehlertext(sicherung_einspielen(k.kontext, id, f.zip)), f.meldung) << f.was;
        EXPECT_EQ(vornamen(pfade.datenbank), (std::vector<std::string>{"Anna", "Danach"})) << f.was;
        EXPECT_EQ(lies(pfade.veranstaltung_json), einstellungen) << f.was;
    }
    // A name of JSON null passes.
    EXPECT_TRUE(sicherung_einspielen(
        k.kontext, id, baue_zip({{"zuq.db", db}, {"veranstaltung.json", "{\"veranstaltungsname\": null}"}})));
    // A variable that was not set before is removed again, not left behind empty.
    if (tmpdir_vorher)
        ::setenv("TMPDIR", tmpdir_alt.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // Covers the refused archives and the successful restore alike.
    EXPECT_TRUE(namen_im_ordner(temp.pfad).empty()) << "no temporary folder of any attempt stays";
    EXPECT_TRUE(namen_im_ordner(k.kontext.datenordner / std::string(ARBEITSORDNER_NAME)).empty())
        << "no working folder of any attempt stays";
}

// ---------------------------------------------------------------------------------------------------------
// File names

TEST(Dateiname, BereinigenUndEndung) {
    // Letters are reduced to ASCII where they can be broken down: "ä" becomes "a" and the ligature
    // "ﬁ" becomes "fi", while "ß" drops out. White space turns into underscores before that, so
    // the "ß" between two gaps leaves "a__b". "con" and "COM1" get an underscore in front, "com5"
    // and "lpt9" do not.
    struct Fall {
        std::string_view name, bereinigt, endung;
    } faelle[] = {
        {"Sicherung März 2024.ZIP", "Sicherung_Marz_2024.ZIP", ".ZIP"},
        {"con.zip", "_con.zip", ".zip"},
        {"COM1.tar.zip", "_COM1.tar.zip", ".zip"},
        {"com5.zip", "com5.zip", ".zip"},
        {"lpt9.zip", "lpt9.zip", ".zip"},
        {"../../x.zip", "x.zip", ".zip"},
        {"a\\b/c.zip", "a_b_c.zip", ".zip"},
        {"backup.zip.txt", "backup.zip.txt", ".txt"},
        {"backup", "backup", ""},
        {"..zip", "zip", ""},
        {"ßßß", "", ""},
        {"  a \t ß  b.zip ", "a__b.zip", ".zip"},
        {"ﬁle.zip", "file.zip", ".zip"},
    };
    // The ending is taken from the cleaned name. "..zip" loses its leading dots, so "zip" remains,
    // which has no ending.
    for (const auto &f : faelle) {
        EXPECT_EQ(dateiname_bereinigen(f.name), f.bereinigt) << f.name;
        EXPECT_EQ(dateiendung(dateiname_bereinigen(f.name)), f.endung) << f.name;
    }
    // Leading dots do not start an ending: "...a.b" has ".b", while ".zip" has none.
    EXPECT_EQ(dateiendung("...a.b"), ".b");
    EXPECT_EQ(dateiendung(".zip"), "");
}

} // namespace
} // namespace zuq::daten::test::sicherung_test

namespace zuq::daten::test::sicherung_test {
namespace {

// ---------------------------------------------------------------------------------------------------------
// The backup page's list

TEST(Sicherungsliste, GroesseInKb) {
    struct Fall {
        // Rounded to the nearest KB, with halves going to the even number: 1,536 bytes are 1.5 and
        // give 2, 2,560 are 2.5 and also give 2, 3,584 are 3.5 and give 4. The least shown is 1,
        // even for an empty file.
        std::uint64_t bytes, kb;
    } faelle[] = {{0, 1}, {1, 1}, {1'536, 2}, {2'560, 2}, {3'584, 4}, {1'048'576, 1024}};
    for (const auto &f : faelle)
        EXPECT_EQ(groesse_kb(f.bytes), f.kb) << f.bytes;
}

TEST_F(Sicherung, ListeZeigtNurPassendeDateienNeuesteZuerst) {
    fs::create_directories(ordner);
    struct Fall {
        const char *name;
        const char *art; // nullptr: not listed
    } faelle[] = {
        {"auto-backup_2024-05-01_10-00-00_2.zip", "regelmäßig"},
        {"vor-aktion_wiederherstellung-roh_2024-05-01_10-00-00.zip", "vor dem Einspielen eines Backups (Rohkopie)"},
        {"vor-aktion_import-alt_2024-05-01_10-00-00.zip", "vor „import-alt“"},
        {"vor-aktion_migration_2024-05-01_10-00-00.zip",
         "vor der Datenbank-Umstellung durch eine neue Programmversion"},
        {"vor-aktion_Migration_2024-05-01_10-00-00.zip", nullptr},
        {"auto-backup_2024-05-01.zip", nullptr},
        {"auto-backup_2024-05-01_10-00-00.ZIP", nullptr},
        {"vor-aktion__2024-05-01_10-00-00.zip", nullptr},
    };
    // The names carry the same date or none that counts, while the file times rise by a minute.
    // The expected order can therefore come only from the file times.
    int minute = 0;
    for (const auto &f : faelle) {
        schreibe(ordner / f.name, std::string(1536, 'x'));
        setze_mtime(ordner / f.name, lokale_zeit(2024, 5, 1, 10, minute++));
    }
    // Has a valid name but is a folder, so it must not appear in the list.
    fs::create_directories(ordner / "auto-backup_2024-05-01_11-00-00.zip");
    auto zeilen = sicherungen_auflisten(k.kontext, id);
    ASSERT_TRUE(zeilen) << fehlertext(zeilen);
    ASSERT_EQ(zeilen->size(), 4u);
    // Newest first: the reverse of the order written.
    for (size_t i = 0; i < 4; ++i) {
        // The first four cases are the listed ones, written oldest first. Row 0 thus corresponds
        // to case 3, written at 10:03.
        const auto &f = faelle[3 - i];
        EXPECT_EQ((*zeilen)[i].name, f.name);
        EXPECT_EQ((*zeilen)[i].art, f.art);
        EXPECT_EQ((*zeilen)[i].groesse_kb, 2u);
        EXPECT_EQ((*zeilen)[i].zeitpunkt, lokale_zeit(2024, 5, 1, 10, static_cast<int>(3 - i)));
    }
    // Looking up a path must accept the same names as the list, so a file that is not shown cannot
    // be fetched by its name either.
    for (const auto &f : faelle)
        EXPECT_EQ(sicherungspfad(k.kontext, id, f.name).has_value(), f.art != nullptr) << f.name;
    // The folder is refused, and so are names with path parts, even where they would lead to a
    // file that is listed.
    for (const char *name : {"auto-backup_2024-05-01_11-00-00.zip", "../fest/auto-backup_2024-05-01_10-00-00_2.zip",
                             "auto-backup_2024-05-01_10-00-00_2.zip/..", "x/../auto-backup_2024-05-01_10-00-00_2.zip"})
        EXPECT_FALSE(sicherungspfad(k.kontext, id, name)) << name;
}

TEST_F(Sicherung, ListeOhneOrdnerIstLeer) {
    // SetUp does not create the backup folder. Its absence counts as no backups and not as an
    // error.
    auto zeilen = sicherungen_auflisten(k.kontext, id);
    ASSERT_TRUE(zeilen);
    EXPECT_TRUE(zeilen->empty());
    // The event's id is "fest" in lower case; its display name is not accepted in its place.
    EXPECT_EQ(fehlertext(sicherungen_auflisten(k.kontext, "Fest")), VERANSTALTUNG_NICHT_GEFUNDEN);
}

// Backups written and thinned while the list is read: every row it gives stands for a file read whole.
TEST_F(Sicherung, ListeNebenLaufenderAusduennung) {
    std::atomic<bool> fertig = false;
    // Fifteen backups exceed the five kept with a reason, so files also disappear while the other
    // thread reads the list.
    std::thread schreiber([&] {
        for (int i = 0; i < 15; ++i)
            (void)sicherung_anlegen(k.kontext, id, i % 2 ? std::optional<std::string_view>("testdaten") : std::nullopt,
                                    false);
        // Set as the last step, so the reading loop goes on for as long as backups are being
        // written.
        fertig = true;
    });
    size_t runden = 0;
    while (!fertig) {
        auto zeilen = sicherungen_auflisten(k.kontext, id);
        ASSERT_TRUE(zeilen) << fehlertext(zeilen);
        for (const auto &z : *zeilen)
            EXPECT_GE(z.groesse_kb, 1u);
        ++runden;
    }
    schreiber.join();
    // Makes sure the list was read at least once before the writer finished.
    EXPECT_GT(runden, 0u);
}

TEST_F(Sicherung, NameOderId) {
    EXPECT_EQ(veranstaltungsname_oder_id(k.kontext, id), "Fest");
    // Valid JSON whose name is not text falls back to the id. A file that is not JSON, an unknown
    // event or an invalid id gives an error instead, so callers can tell the two apart.
    schreibe(pfade.veranstaltung_json, "{\"veranstaltungsname\": 3}");
    EXPECT_EQ(veranstaltungsname_oder_id(k.kontext, id), id);
    schreibe(pfade.veranstaltung_json, "{kein json");
    EXPECT_FALSE(veranstaltungsname_oder_id(k.kontext, id));
    EXPECT_FALSE(veranstaltungsname_oder_id(k.kontext, "gibt-es-nicht"));
    EXPECT_FALSE(veranstaltungsname_oder_id(k.kontext, "../x"));
}

} // namespace
} // namespace zuq::daten::test::sicherung_test
