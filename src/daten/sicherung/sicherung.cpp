/*
 * Builds, names, thins, lists and reads the ZIP backups of an event, and restores an event from
 * such an archive. A backup runs under a mutex per folder: a database copy and the event's files
 * are packed in memory, written to a temporary file and given a free name, then older backups are
 * thinned. Retention reads the time and the page reads the reason back from the file name, so
 * naming, pattern and parser must change together. Restoring unpacks into a working folder, checks
 * the contents there and then replaces the event's files.
 */
#include "daten/sicherung/sicherung.hpp"

#include "daten/sicherung/mitgebrachte_dateien.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/datenkennung.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "kern/suchmuster.hpp"
#include "text/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace zuq::daten {

namespace fs = std::filesystem;

namespace {

// Follows symbolic links, so a link counts by its target and a dangling one as absent. False
// covers any stat failure, such as a missing file or a folder without search permission; callers
// treat both as not there. Without st the result goes into a throwaway structure.
bool metadaten_lesbar(const fs::path &p, struct stat *st = nullptr) {
    struct stat eigen {};
    return ::stat(p.c_str(), st ? st : &eigen) == 0;
}

// ---------------------------------------------------------------------------------------------------------
// Writing archives

// An error of the ZIP writer: libzip's code, the system's error number when it carries one, its description.
struct Zipfehler {
    bool ein_ausgabe = false; // an I/O error with errno `system`
    int system = 0;
    std::string text;
};

// Copies what is needed out of the libzip error, since the text belongs to that error and is gone
// after zip_error_fini. A system-type error with errno 0 is not counted as an I/O error, because
// it would give a disk message without a cause.
Zipfehler zipfehler_aus(zip_error_t *fehler) {
    Zipfehler z;
    z.ein_ausgabe = zip_error_system_type(fehler) == ZIP_ET_SYS && zip_error_code_system(fehler) != 0;
    z.system = zip_error_code_system(fehler);
    z.text = zip_error_strerror(fehler);
    return z;
}

// Keeps the two causes apart for the user: a failing disk is reported by its errno, anything else
// as a ZIP error with libzip's text.
DatenFehler zipfehler_als_datenfehler(const Zipfehler &fehler) {
    if (fehler.ein_ausgabe)
        return DatenFehler::datei_errno(fehler.system);
    return DatenFehler::veranstaltung("ZIP-Fehler: " + fehler.text);
}

// libzip over an in-memory buffer. The bytes of every entry stay alive here until the archive is closed,
// because libzip reads them only then.
class ZipSchreiber {
public:
    // Starts an empty archive in a growable memory buffer. Two references to the source are
    // needed: zip_open_from_source hands one to the archive, which drops it on close or discard,
    // and the kept one lets abschliessen read the finished bytes. When opening fails, the source
    // still belongs to this function and is freed here.
    static std::expected<ZipSchreiber, Zipfehler> anlegen() {
        zip_error_t fehler;
        zip_error_init(&fehler);
        zip_source_t *quelle = zip_source_buffer_create(nullptr, 0, 0, &fehler);
        if (!quelle) {
            auto z = zipfehler_aus(&fehler);
            zip_error_fini(&fehler);
            return std::unexpected(z);
        }
        zip_t *archiv = zip_open_from_source(quelle, ZIP_TRUNCATE, &fehler);
        if (!archiv) {
            auto z = zipfehler_aus(&fehler);
            zip_error_fini(&fehler);
            zip_source_free(quelle);
            return std::unexpected(z);
        }
        zip_error_fini(&fehler);
        zip_source_keep(quelle); // the bytes are read from it after zip_close
        return ZipSchreiber(quelle, archiv);
    }
    // Moving empties the other object's pointers so that its destructor frees nothing. The stored
    // strings keep their addresses when a deque is moved, so buffers already registered with
    // libzip stay valid.
    ZipSchreiber(ZipSchreiber &&andere) noexcept
        : quelle_(std::exchange(andere.quelle_, nullptr)), archiv_(std::exchange(andere.archiv_, nullptr)),
          inhalte_(std::move(andere.inhalte_)) {}
    ZipSchreiber &operator=(ZipSchreiber &&) = delete;
    // An archive that was not closed is discarded, which writes nothing; after abschliessen
    // archiv_ is null and the source reference alone remains.
    ~ZipSchreiber() {
        if (archiv_)
            zip_discard(archiv_);
        if (quelle_)
            zip_source_free(quelle_);
    }

    // One entry with the properties every entry of our archives has.
    std::expected<void, Zipfehler> eintrag(std::string_view name, std::string bytes) {
        // The limit is the largest 32-bit value: 4294967295 bytes pass, 4294967296 do not. The
        // check runs before the bytes are stored, so a refused entry leaves the archive unchanged.
        if (bytes.size() > 0xFFFFFFFFull)
            return std::unexpected(Zipfehler{false, 0, "Eintrag " + std::string(name) + " ist größer als 4 GiB"});
        // A deque does not relocate its elements on push_back. A vector could move short strings,
        // whose characters lie inside the object, and leave libzip with dangling pointers.
        inhalte_.push_back(std::move(bytes));
        const std::string &inhalt = inhalte_.back();
        zip_source_t *quelle = zip_source_buffer(archiv_, inhalt.data(), inhalt.size(), 0);
        if (!quelle)
            return std::unexpected(zipfehler_aus(zip_get_error(archiv_)));
        // On success the archive owns the source; on failure it still belongs to the caller and
        // must be freed here.
        zip_int64_t index = zip_file_add(archiv_, std::string(name).c_str(), quelle, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(quelle);
            return std::unexpected(zipfehler_aus(zip_get_error(archiv_)));
        }
        auto i = static_cast<zip_uint64_t>(index);
        // Fixed compression, time and mode make an entry depend on its name and bytes alone, not
        // on the source file's date or permissions. The Unix mode, a regular file with 0644,
        // belongs in the upper 16 bits of the attributes, hence the shift.
        if (zip_set_file_compression(archiv_, i, ZIP_CM_DEFLATE, 6) != 0 ||
            zip_file_set_dostime(archiv_, i, 0x0000, 0x0021, 0) != 0 ||
            zip_file_set_external_attributes(archiv_, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0)
            return std::unexpected(zipfehler_aus(zip_get_error(archiv_)));
        return {};
    }

    // Writes the central directory and hands over the archive's bytes.
    std::expected<std::string, Zipfehler> abschliessen() {
        // Entries are compressed here, not in eintrag. On failure zip_close leaves the archive
        // open, so archiv_ stays set and the destructor discards it. After success libzip has
        // freed the archive, and the pointer must be cleared before anything else can fail.
        if (zip_close(archiv_) != 0)
            return std::unexpected(zipfehler_aus(zip_get_error(archiv_)));
        archiv_ = nullptr;
        inhalte_.clear();
        zip_stat_t st;
        zip_stat_init(&st);
        // The finished archive is read back from the kept source. Its size comes first so that the
        // string can be allocated once; a short read counts as an error.
        if (zip_source_stat(quelle_, &st) != 0 || zip_source_open(quelle_) != 0)
            return std::unexpected(zipfehler_aus(zip_source_error(quelle_)));
        std::string bytes(static_cast<size_t>(st.size), '\0');
        zip_int64_t gelesen = zip_source_read(quelle_, bytes.data(), st.size);
        zip_source_close(quelle_);
        if (gelesen < 0 || static_cast<zip_uint64_t>(gelesen) != st.size)
            return std::unexpected(zipfehler_aus(zip_source_error(quelle_)));
        return bytes;
    }

private:
    ZipSchreiber(zip_source_t *quelle, zip_t *archiv) : quelle_(quelle), archiv_(archiv) {}
    // The reference kept in anlegen; it outlives the archive, and the destructor releases it.
    zip_source_t *quelle_;
    zip_t *archiv_;
    std::deque<std::string> inhalte_;
};

// The whole file `quelle` as entry `name`.
Ergebnis<void> zip_datei_hinzufuegen(ZipSchreiber &schreiber, const fs::path &quelle, std::string_view name) {
    // The file is read whole and moved on to the writer, so the packed files occupy memory in full
    // until the archive is closed.
    auto bytes = dateiinhalt_lesen(quelle);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    if (auto ok = schreiber.eintrag(name, std::move(*bytes)); !ok)
        return std::unexpected(zipfehler_als_datenfehler(ok.error()));
    return {};
}

Ergebnis<std::string> zip_abschliessen(ZipSchreiber &schreiber) {
    auto bytes = schreiber.abschliessen();
    if (!bytes)
        return std::unexpected(zipfehler_als_datenfehler(bytes.error()));
    return std::move(*bytes);
}

// The files as they lie, with the database's -wal and -shm: a database that does not open may still hold
// committed transactions in its -wal only.
Ergebnis<std::string> roh_zip_bauen(const Datenkontext &kontext, std::string_view veranstaltungs_id) {
    auto pfade = veranstaltungspfade(kontext, veranstaltungs_id);
    if (!pfade)
        return std::unexpected(std::move(pfade.error()));
    auto schreiber = ZipSchreiber::anlegen();
    if (!schreiber)
        return std::unexpected(DatenFehler::veranstaltung(schreiber.error().text));
    const std::pair<const char *, fs::path> dateien[] = {
        {"zuq.db", pfade->datenbank},
        {"zuq.db-wal", pfad_mit_zusatz(pfade->datenbank, "-wal")},
        {"zuq.db-shm", pfad_mit_zusatz(pfade->datenbank, "-shm")},
        {"veranstaltung.json", pfade->veranstaltung_json},
    };
    for (const auto &[name, pfad] : dateien) {
        // An absent -wal or -shm is normal, for instance after a clean close, and is skipped.
        if (!metadaten_lesbar(pfad))
            continue;
        auto bytes = dateiinhalt_lesen(pfad);
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        if (auto ok = schreiber->eintrag(name, std::move(*bytes)); !ok)
            return std::unexpected(ok.error().ein_ausgabe ? DatenFehler::datei_errno(ok.error().system)
                                                          : DatenFehler::veranstaltung(ok.error().text));
    }
    auto bytes = schreiber->abschliessen();
    if (!bytes)
        return std::unexpected(bytes.error().ein_ausgabe ? DatenFehler::datei_errno(bytes.error().system)
                                                         : DatenFehler::veranstaltung(bytes.error().text));
    return std::move(*bytes);
}

// ---------------------------------------------------------------------------------------------------------
// Backup files

// One mutex per backup folder: name choice, write and thinning of one event never interleave. The table is a
// part of the process state; its mutexes live as long as the state.
struct Sicherungsordner {
    // Guards the table je_ordner, not the backups; it is held for the lookup alone.
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<std::mutex>> je_ordner;
};

// Finds or creates the mutex of one folder. The path is normalised first, so a/./b and a/b share
// an entry. The returned reference outlives the table lock because map entries are not removed
// here and the mutex sits behind a unique_ptr. Two events can therefore be backed up at the same
// time.
std::mutex &ordner_mutex(const Datenkontext &kontext, const fs::path &ordner) {
    auto &t = kontext.prozess->teil<Sicherungsordner>();
    std::lock_guard lock(t.mutex);
    auto &eintrag = t.je_ordner[ordner.lexically_normal().string()];
    if (!eintrag)
        eintrag = std::make_unique<std::mutex>();
    return *eintrag;
}

// Writes `bytes` to a temporary file in `ordner` and gives it the first free name of `kandidat(0)`,
// `kandidat(1)`, ... without ever replacing a file: link() fails on a taken name. Returns the name.
template <class Kandidat>
Ergebnis<std::string> unter_freiem_namen_schreiben(const fs::path &ordner, std::string_view bytes, Kandidat kandidat) {
    // Does not end in ".zip": neither the thinning nor the page ever takes it for a backup. Locked until it has
    // its name, so that only a kill's leftover is removed at start.
    std::string temp;
    int fd = -1;
    Zwischensperre sperre;
    // Between creating and locking the file a cleanup may remove it. A vanished file is tried
    // again with a new name, up to four attempts in all (versuch 0 to 3); another lock error ends
    // the call at once.
    for (int versuch = 0;; ++versuch) {
        // The suffix length 4 given to mkostemps covers ".tmp", so the XXXXXX in front of it is
        // what gets replaced. The file lies in the target folder because link and rename work
        // within one file system.
        temp = (ordner / ("." + kandidat(0) + ".XXXXXX.tmp")).string();
        fd = ::mkostemps(temp.data(), 4, O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(DatenFehler::datei(letzter_fehler()));
        auto gesperrt = Zwischensperre::nehmen(temp);
        if (gesperrt) {
            sperre = std::move(*gesperrt);
            break;
        }
        ::close(fd);
        if (gesperrt.error() != std::errc::no_such_file_or_directory || versuch == 3) {
            ::unlink(temp.c_str());
            return std::unexpected(DatenFehler::datei(gesperrt.error()));
        }
    }
    // Closes what is still open and removes the temporary file, so a failed attempt leaves nothing
    // in the folder. The error code is taken as an argument because close and unlink may change
    // errno.
    auto scheitern = [&](std::error_code code) -> Ergebnis<std::string> {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(DatenFehler::datei(code));
    };
    if (auto ok = alles_schreiben(fd, bytes); !ok)
        return scheitern(ok.error());
    // The data must be on disk before the file gets its final name; otherwise a crash could leave
    // a valid backup name on incomplete contents.
    if (::fsync(fd) != 0)
        return scheitern(letzter_fehler());
    // On Linux close releases the descriptor even when it reports an error, so fd is reset first
    // and scheitern does not close it twice.
    if (::close(fd) != 0) {
        fd = -1;
        return scheitern(letzter_fehler());
    }
    fd = -1;
    // With kandidat(0) and kandidat(1) taken, the third round links the name of kandidat(2). The
    // content already has its final name when the temporary one is unlinked, so there is no moment
    // in which it has none.
    for (unsigned n = 0;; ++n) {
        std::string name = kandidat(n);
        fs::path ziel = ordner / name;
        if (::link(temp.c_str(), ziel.c_str()) == 0) {
            ::unlink(temp.c_str());
            return name;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
            return scheitern(letzter_fehler());
        // A file system without hard links: the name check and the rename are two steps, which the
        // folder's mutex still keeps apart from every other backup of this process.
        if (!nichts_unter(ziel))
            continue;
        if (::rename(temp.c_str(), ziel.c_str()) != 0)
            return scheitern(letzter_fehler());
        return name;
    }
}

bool ist_geschuetzt(std::span<const std::string> geschuetzt, const std::string &name) {
    return std::find(geschuetzt.begin(), geschuetzt.end(), name) != geschuetzt.end();
}

// Seconds and nanoseconds since 1970 beyond which a nanosecond time point would overflow (with room for any
// time-zone offset).
constexpr std::int64_t GRENZE_SEKUNDEN = 9'000'000'000LL;

} // namespace

// ---------------------------------------------------------------------------------------------------------

Ergebnis<std::string> sicherung_zip_bauen(const Datenkontext &kontext, std::string_view veranstaltungs_id) {
    // The database goes in as a copy made by kopiere_datenbank, not as the raw file, whose latest
    // commits may still lie in its -wal. Passing the same key twice keeps the copy under the key
    // of the original. Reading veranstaltung.json must succeed or the build fails; the layout and
    // the pictures are packed when present.
    auto pfade = veranstaltungspfade(kontext, veranstaltungs_id);
    if (!pfade)
        return std::unexpected(std::move(pfade.error()));
    if (!metadaten_lesbar(pfade->datenbank))
        return std::unexpected(DatenFehler::veranstaltung("Die Datenbank der Veranstaltung wurde nicht gefunden."));
    auto temp = Arbeitsordner::anlegen(kontext.datenordner, "zuq_backup_");
    if (!temp)
        return std::unexpected(DatenFehler::datei(temp.error()));
    fs::path kopie = temp->pfad() / "kopie.sqlite3";
    if (auto ok = kopiere_datenbank(*kontext.prozess, pfade->datenbank, kopie, kontext.schluessel, kontext.schluessel);
        !ok)
        return std::unexpected(std::move(ok.error()));

    auto schreiber = ZipSchreiber::anlegen();
    if (!schreiber)
        return std::unexpected(zipfehler_als_datenfehler(schreiber.error()));
    if (auto ok = zip_datei_hinzufuegen(*schreiber, kopie, "zuq.db"); !ok)
        return std::unexpected(std::move(ok.error()));
    if (auto ok = zip_datei_hinzufuegen(*schreiber, pfade->veranstaltung_json, "veranstaltung.json"); !ok)
        return std::unexpected(std::move(ok.error()));
    const std::pair<const char *, const fs::path *> wahlweise[] = {
        {"urkunden_layout.json", &pfade->urkunden_layout_json},
        {"schulstempel.png", &pfade->schulstempel_png},
        {"unterschrift.png", &pfade->unterschrift_png},
    };
    for (const auto &[name, pfad] : wahlweise) {
        if (!metadaten_lesbar(*pfad))
            continue;
        if (auto ok = zip_datei_hinzufuegen(*schreiber, *pfad, name); !ok)
            return std::unexpected(std::move(ok.error()));
    }
    return zip_abschliessen(*schreiber);
}

// Reduces a reason to a-z, 0-9 and hyphens, the alphabet sicherungsname_muster accepts.
// Lower-casing uses the root locale, so it does not vary with the system language. A run of other
// bytes becomes one hyphen, and hyphens at both ends are cut: "Täglich!" becomes "t-glich-" and
// then "t-glich".
std::string anlass_normalisieren(std::string_view anlass) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(anlass.data(), static_cast<int32_t>(anlass.size())));
    text.toLower(icu::Locale::getRoot());
    std::string klein;
    text.toUTF8String(klein);
    std::string ergebnis;
    bool in_lauf = false;
    // Bytes of multi-byte characters are never a-z, 0-9 or "-": each run of them becomes one "-".
    for (char c : klein) {
        bool erlaubt = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (erlaubt) {
            // A hyphen of the input is kept and ends the run, so "a -b" gives "a--b".
            ergebnis.push_back(c);
            in_lauf = false;
        } else if (!in_lauf) {
            ergebnis.push_back('-');
            in_lauf = true;
        }
    }
    size_t anfang = ergebnis.find_first_not_of('-');
    // An empty input, or one without a letter or digit that survives, gives the empty string.
    if (anfang == std::string::npos)
        return {};
    size_t ende = ergebnis.find_last_not_of('-');
    return ergebnis.substr(anfang, ende - anfang + 1);
}

// The archive is complete in memory before the folder is created or a file is written, so a failed
// build leaves no trace there. The mutex covers build, naming and thinning together, and it is not
// recursive: calling this again for the same event from within would deadlock.
Ergebnis<fs::path> sicherung_anlegen(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                     std::optional<std::string_view> grund, bool roh_rueckfall,
                                     std::span<const std::string> geschuetzt) {
    auto ordner = sicherungsordner(kontext, veranstaltungs_id);
    if (!ordner)
        return std::unexpected(std::move(ordner.error()));
    std::lock_guard serialisiert(ordner_mutex(kontext, *ordner));

    std::optional<std::string> anlass;
    if (grund)
        anlass = std::string(*grund);
    auto zip = sicherung_zip_bauen(kontext, veranstaltungs_id);
    if (!zip) {
        if (!roh_rueckfall)
            return std::unexpected(std::move(zip.error()));
        zip = roh_zip_bauen(kontext, veranstaltungs_id);
        if (!zip)
            return std::unexpected(std::move(zip.error()));
        // The suffix marks the raw archive in its name: "wiederherstellung" becomes
        // "wiederherstellung-roh", which anlass_bezeichnung knows. A backup without a reason
        // becomes "sicherung-roh" and so gets the vor-aktion_ prefix.
        anlass = anlass.value_or("sicherung") + "-roh";
    }

    std::error_code ec;
    fs::create_directories(*ordner, ec);
    if (ec)
        return std::unexpected(DatenFehler::datei(ec));

    // One clock reading serves both the name and the thinning, so the new backup does not appear
    // to lie in the future when retention is worked out.
    LokaleZeit jetzt = kontext.jetzt();
    const std::string zeit = zeit_dateiname(jetzt);
    // The prefix decides the retention: sicherungen_ausduennen treats auto-backup_ files by time
    // windows and vor-aktion_ files by count.
    const std::string praefix = anlass ? "vor-aktion_" + anlass_normalisieren(*anlass) + "_" : "auto-backup_";
    // Within one second the plain name comes first, then _1, _2 and so on. sicherungsname_zeit
    // reads this counter back.
    auto name = unter_freiem_namen_schreiben(*ordner, *zip, [&](unsigned n) {
        return n == 0 ? praefix + zeit + ".zip" : praefix + zeit + "_" + std::to_string(n) + ".zip";
    });
    if (!name)
        return std::unexpected(std::move(name.error()));

    // The new file joins the protected names, so thinning cannot delete the backup whose path is
    // about to be returned.
    std::vector<std::string> behalten(geschuetzt.begin(), geschuetzt.end());
    behalten.push_back(*name);
    if (auto ok = sicherungen_ausduennen(*ordner, jetzt, behalten); !ok)
        return std::unexpected(std::move(ok.error()));
    return *ordner / *name;
}

void sicherung_vor_migration(Migrationssicherung &slot, const Datenkontext &kontext,
                             std::string_view veranstaltungs_id) {
    auto ergebnis = sicherung_anlegen(kontext, veranstaltungs_id, "migration", false);
    if (ergebnis)
        slot.ausgang = std::move(*ergebnis);
    else
        slot.ausgang = std::move(ergebnis.error());
}

// ---------------------------------------------------------------------------------------------------------
// Listing and retention

namespace {

LokaleZeit zeit_aus_metadaten(const struct stat &st) {
    // A signed 64-bit nanosecond count ends near 9.22e9 seconds; the limit of 9e9 leaves about
    // 0.22e9 seconds, some seven years, for the offset. Times beyond it give the smallest value,
    // which retention treats as unreadable.
    if (st.st_mtim.tv_sec > GRENZE_SEKUNDEN || st.st_mtim.tv_sec < -GRENZE_SEKUNDEN)
        return LokaleZeit::min();
    auto seit_1970 = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return als_lokale_zeit(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(seit_1970)));
}

} // namespace

// Modification time as local time, following links. A file whose metadata cannot be read gets
// LokaleZeit::min() and thus ranks as the oldest.
LokaleZeit sicherungszeit(const fs::path &pfad) {
    struct stat st {};
    if (!metadaten_lesbar(pfad, &st))
        return LokaleZeit::min();
    return zeit_aus_metadaten(st);
}

namespace {

// Two decimal digits at `text[pos]`, or -1.
int zwei_ziffern(std::string_view text, std::size_t pos) {
    // Reads pos and pos + 1 without a bounds check, so the caller must have checked the length;
    // zeit_aus_stempel does so with its size test.
    const char a = text[pos], b = text[pos + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

// "YYYY-MM-DD_HH-MM-SS" exactly, a real date and time of day.
std::optional<LokaleZeit> zeit_aus_stempel(std::string_view stempel) {
    // Length and separators are checked first, which also keeps the fixed positions read below
    // inside the text.
    if (stempel.size() != 19 || stempel[4] != '-' || stempel[7] != '-' || stempel[10] != '_' || stempel[13] != '-' ||
        stempel[16] != '-')
        return std::nullopt;
    const int jh = zwei_ziffern(stempel, 0), jz = zwei_ziffern(stempel, 2), monat = zwei_ziffern(stempel, 5),
              tag = zwei_ziffern(stempel, 8), stunde = zwei_ziffern(stempel, 11), minute = zwei_ziffern(stempel, 14),
              sekunde = zwei_ziffern(stempel, 17);
    // Month and day are tested for -1 alone here; month 13 or day 30 in February is caught by
    // datum.ok() below. Second 60 is refused.
    if (jh < 0 || jz < 0 || monat < 0 || tag < 0 || stunde < 0 || stunde > 23 || minute < 0 || minute > 59 ||
        sekunde < 0 || sekunde > 59)
        return std::nullopt;
    // The year is read as two pairs of digits: 20 and 24 give 20 * 100 + 24 = 2024.
    const std::chrono::year_month_day datum{std::chrono::year(jh * 100 + jz),
                                            std::chrono::month(static_cast<unsigned>(monat)),
                                            std::chrono::day(static_cast<unsigned>(tag))};
    if (!datum.ok())
        return std::nullopt;
    return LokaleZeit(std::chrono::local_days(datum).time_since_epoch() + std::chrono::hours(stunde) +
                      std::chrono::minutes(minute) + std::chrono::seconds(sekunde));
}

} // namespace

// Reads time and counter out of a backup name and ignores what stands before the stamp, so both
// prefixes work. Names without ".zip", without a stamp or with an impossible time give nothing.
std::optional<std::pair<LokaleZeit, unsigned>> sicherungsname_zeit(std::string_view name) {
    if (!name.ends_with(".zip"))
        return std::nullopt;
    name.remove_suffix(4);
    // "_<counter>" after the stamp: the stamp itself ends in "-SS", never in "_" and digits alone.
    unsigned nummer = 0;
    const auto strich = name.rfind('_');
    // At most nine digits are taken, so nummer stays at or below 999999999 and fits an unsigned.
    // For a tail of _08-15-00_2 the last underscore precedes "2", giving nummer 2. For _08-15-00
    // the text behind it holds hyphens, so nothing is cut and nummer stays 0.
    if (strich != std::string_view::npos && strich + 1 < name.size() && name.size() - strich - 1 <= 9 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(strich) + 1, name.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        for (char c : name.substr(strich + 1))
            nummer = nummer * 10 + static_cast<unsigned>(c - '0');
        name = name.substr(0, strich);
    }
    // The stamp has 19 characters and must be preceded by an underscore, the 20th character from
    // the end; the length test keeps the index from wrapping around.
    if (name.size() < 20 || name[name.size() - 20] != '_')
        return std::nullopt;
    auto zeit = zeit_aus_stempel(name.substr(name.size() - 19));
    if (!zeit)
        return std::nullopt;
    return std::pair{*zeit, nummer};
}

// The time in the name wins over the file time, which can change when a file is copied or touched.
// For a name without a usable stamp the file time takes both roles and the counter is 0.
Sicherungseintrag sicherungseintrag(const fs::path &pfad, std::string name) {
    const LokaleZeit geaendert = sicherungszeit(pfad);
    if (auto aus_name = sicherungsname_zeit(name))
        return {aus_name->first, std::move(name), aus_name->second, geaendert};
    return {geaendert, std::move(name), 0, geaendert};
}

// Sort order, true when a comes before b, the more recent first. Entries dated after jetzt, as a
// clock set back leaves them, go behind the others: at 10:00 a backup named 12:00 ranks after one
// named 09:00. Otherwise they would hold the newest places until the clock caught up. Equal
// entries compare false both ways, as a sort requires.
bool sicherung_vorziehen(const Sicherungseintrag &a, const Sicherungseintrag &b, LokaleZeit jetzt) {
    const bool a_voraus = a.zeitpunkt > jetzt, b_voraus = b.zeitpunkt > jetzt;
    if (a_voraus != b_voraus)
        return b_voraus;
    if (a.zeitpunkt != b.zeitpunkt)
        return a.zeitpunkt > b.zeitpunkt;
    // Within one second of names: counters count per reason, the file times across reasons.
    if (a.geaendert != b.geaendert)
        return a.geaendert > b.geaendert;
    return a.nummer > b.nummer;
}

// Chooses the names to keep by three rules that add up: the first few in sort order, the first of
// each clock hour within the hour window, and the first of each day within the day window. The
// sort has to come before the loops, because whichever entry claims an hour or a day first is the
// one kept for it.
std::set<std::string> aufbewahrung_waehlen(std::vector<Sicherungseintrag> eintraege, LokaleZeit jetzt) {
    using namespace std::chrono;
    std::stable_sort(eintraege.begin(), eintraege.end(), [&](const Sicherungseintrag &a, const Sicherungseintrag &b) {
        return sicherung_vorziehen(a, b, jetzt);
    });
    std::set<std::string> behalten;
    for (size_t i = 0; i < eintraege.size() && i < AUFBEWAHRUNG_NEUESTE; ++i)
        behalten.insert(eintraege[i].name);
    // Hours and days already represented, counted in local time, so a day runs from local
    // midnight.
    std::set<LokaleZeit::rep> stunden;
    std::set<LokaleZeit::rep> tage;
    for (const auto &e : eintraege) {
        // The smallest time stands for an unreadable file: outside both windows (and not to be subtracted).
        if (e.zeitpunkt == LokaleZeit::min())
            continue;
        const nanoseconds alter = jetzt - e.zeitpunkt;
        // insert().second is true for the first entry of an hour: with backups from 10:20 and
        // 10:50 the sort puts 10:50 first, it claims the hour, and 10:20 is left to the other
        // rules. The age test stands first, so an entry outside the window claims nothing. An
        // entry dated ahead has a negative age and passes.
        if (alter <= AUFBEWAHRUNG_STUNDENFENSTER &&
            stunden.insert(floor<hours>(e.zeitpunkt).time_since_epoch().count()).second)
            behalten.insert(e.name);
        if (alter <= AUFBEWAHRUNG_TAGESFENSTER &&
            tage.insert(floor<days>(e.zeitpunkt).time_since_epoch().count()).second)
            behalten.insert(e.name);
    }
    return behalten;
}

// Deletes surplus backups of one folder. Regular .zip files with one of the two prefixes are
// considered; other files are left alone. The listing ends before the first deletion, so unlinking
// does not disturb the iteration. Callers should hold the folder's mutex, as sicherung_anlegen
// does.
Ergebnis<void> sicherungen_ausduennen(const fs::path &ordner, LokaleZeit jetzt,
                                      std::span<const std::string> geschuetzt) {
    std::error_code ec;
    fs::directory_iterator it(ordner, ec);
    if (ec)
        return std::unexpected(DatenFehler::datei(ec));
    std::vector<Sicherungseintrag> automatisch;
    std::vector<Sicherungseintrag> vor_aktion;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break; // an entry that cannot be read ends the listing as far as it went
        const fs::path pfad = it->path();
        std::string name = zuq::text::utf8_verlustbehaftet(pfad.filename().string());
        struct stat st {};
        if (!metadaten_lesbar(pfad, &st) || !S_ISREG(st.st_mode) || !name.ends_with(".zip"))
            continue;
        if (name.starts_with("auto-backup_"))
            automatisch.push_back(sicherungseintrag(pfad, std::move(name)));
        else if (name.starts_with("vor-aktion_"))
            vor_aktion.push_back(sicherungseintrag(pfad, std::move(name)));
    }
    auto loeschen = [&](const std::string &name) {
        if (!ist_geschuetzt(geschuetzt, name))
            ::unlink((ordner / name).c_str()); // a file that cannot be deleted stays for the next thinning
    };
    const auto behalten = aufbewahrung_waehlen(automatisch, jetzt);
    for (const auto &e : automatisch)
        if (!behalten.contains(e.name))
            loeschen(e.name);
    std::stable_sort(vor_aktion.begin(), vor_aktion.end(), [&](const Sicherungseintrag &a, const Sicherungseintrag &b) {
        return sicherung_vorziehen(a, b, jetzt);
    });
    // Backups before actions are kept by number, not by age: of seven, positions 0 to 4 stay and 5
    // and 6 go. A protected name further down the list stays in addition to the five.
    for (size_t i = 5; i < vor_aktion.size(); ++i)
        loeschen(vor_aktion[i].name);
    return {};
}

// ---------------------------------------------------------------------------------------------------------
// The backup page's list

const kern::Suchmuster &sicherungsname_muster() {
    // Compiled on the first call and shared afterwards. Listing and download both accept a name by
    // this pattern, so it has to follow the names built in sicherung_anlegen. Its one named group
    // is the reason, which takes no part in the match of an auto-backup_ name.
    static const kern::Suchmuster muster(R"(^(?:auto-backup_|vor-aktion_(?P<anlass>[a-z0-9-]+)_)\d{4}-\d{2}-\d{2}_)"
                                         R"(\d{2}-\d{2}-\d{2}(?:_\d+)?\.zip$)",
                                         kern::Suchmuster::Dollar::nur_am_ende);
    return muster;
}

// Without a reason the backup counts as a periodic one. The keys must equal the reasons as they
// stand in the file names, so renaming a reason at its caller needs a new row here. A reason
// outside the table is shown in quotation marks as it is, for example "sicherung-roh".
std::string anlass_bezeichnung(std::optional<std::string_view> anlass) {
    if (!anlass)
        return "regelmäßig";
    static const std::pair<std::string_view, std::string_view> FEST[] = {
        {"migration", "vor der Datenbank-Umstellung durch eine neue Programmversion"},
        {"testdaten", "vor „Testdaten erzeugen“"},
        {"daten-loeschen", "vor „Alle Daten löschen“"},
        {"riegen-loeschen", "vor „Alle Riegen löschen“"},
        {"leistungsdaten-loeschen", "vor „Leistungsdaten löschen“"},
        {"wiederherstellung", "vor dem Einspielen eines Backups"},
        {"wiederherstellung-roh", "vor dem Einspielen eines Backups (Rohkopie)"},
    };
    for (const auto &[schluessel, text] : FEST)
        if (schluessel == *anlass)
            return std::string(text);
    return "vor „" + std::string(*anlass) + "“";
}

std::uint64_t groesse_kb(std::uint64_t bytes) {
    // nearbyint rounds ties to even in the default rounding mode.
    double kb = std::nearbyint(static_cast<double>(bytes) / 1024.0);
    std::uint64_t ganz =
        kb >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(kb);
    return std::max<std::uint64_t>(ganz, 1);
}

// Lists newest first by file time, unlike retention, which prefers the time in the name. Files
// whose names do not match the pattern are left out silently.
Ergebnis<std::vector<SicherungsZeile>> sicherungen_auflisten(const Datenkontext &kontext,
                                                             std::string_view veranstaltungs_id) {
    auto ordner = sicherungsordner(kontext, veranstaltungs_id);
    if (!ordner)
        return std::unexpected(std::move(ordner.error()));
    std::vector<SicherungsZeile> zeilen;
    struct stat ordner_st {};
    // A folder that does not exist yet means that there is no backup, so the answer is an empty
    // list and not an error.
    if (!metadaten_lesbar(*ordner, &ordner_st) || !S_ISDIR(ordner_st.st_mode))
        return zeilen;
    std::error_code ec;
    fs::directory_iterator it(*ordner, ec);
    if (ec)
        return std::unexpected(DatenFehler::datei(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string name = zuq::text::utf8_verlustbehaftet(it->path().filename().string());
        auto anlass = sicherungsname_muster().gruppen(name);
        if (!anlass)
            continue;
        // One read of the metadata gives kind, size and time: a file removed after it is still listed whole,
        // one removed before it is left out. The entry itself, not what it points to: a link planted here
        // under a backup's name would otherwise offer any file of the computer for download.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::optional<std::string_view> gruppe;
        // The group is asked for when the prefix says that it took part in the match; for
        // auto-backup_ names gruppe stays empty and the label becomes "regelmäßig".
        if (name.starts_with("vor-aktion_"))
            gruppe = (*anlass)[0];
        zeilen.push_back({name, anlass_bezeichnung(gruppe), groesse_kb(static_cast<std::uint64_t>(st.st_size)),
                          zeit_aus_metadaten(st)});
    }
    std::stable_sort(zeilen.begin(), zeilen.end(),
                     [](const SicherungsZeile &a, const SicherungsZeile &b) { return a.zeitpunkt > b.zeitpunkt; });
    return zeilen;
}

// Nothing is returned for a name outside the pattern, an event without a usable folder path, a
// missing file or an entry that is no regular file. Links belong to the last group, since lstat
// looks at the entry itself. The caller cannot tell these cases apart.
std::optional<fs::path> sicherungspfad(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                       std::string_view dateiname) {
    // The pattern alone keeps every name inside the folder: no separator, no "..".
    if (!sicherungsname_muster().passt(dateiname))
        return std::nullopt;
    auto ordner = sicherungsordner(kontext, veranstaltungs_id);
    if (!ordner)
        return std::nullopt;
    fs::path pfad = *ordner / std::string(dateiname);
    struct stat st {};
    if (::lstat(pfad.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return pfad;
}

// Three outcomes: the bytes, nothing when there is no such backup, or an error when it cannot be
// opened or read. O_NONBLOCK in the open below keeps a FIFO under that name from blocking the
// call; reading a regular file is not affected by it.
Ergebnis<std::optional<std::string>> sicherung_lesen(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                                     std::string_view dateiname) {
    auto pfad = sicherungspfad(kontext, veranstaltungs_id, dateiname);
    if (!pfad)
        return std::nullopt;
    // Checked again on the open file: a link put in place after the check is not followed (ELOOP), and
    // whatever else took the name meanwhile must still be a regular file.
    const int fd = ::open(pfad->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // ELOOP is what O_NOFOLLOW gives for a link; the other two mean that the file or its
        // folder has gone since sicherungspfad looked.
        if (errno == ELOOP || errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        return std::unexpected(DatenFehler::datei(letzter_fehler()));
    }
    struct stat st {};
    // fstat examines the file actually opened, so a later change of what the name refers to has no
    // influence on the bytes read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char puffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, puffer, sizeof puffer);
        // A read interrupted by a signal has delivered nothing and is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved before close, which may overwrite errno.
            const auto fehler = letzter_fehler();
            ::close(fd);
            return std::unexpected(DatenFehler::datei(fehler));
        }
        if (n == 0)
            break;
        bytes.append(puffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Nothing is returned when the id is malformed or the settings cannot be read. Readable settings
// without a string veranstaltungsname, even JSON that is no object, fall back to the id. An empty
// name is returned as it is.
std::optional<std::string> veranstaltungsname_oder_id(const Datenkontext &kontext, std::string_view veranstaltungs_id) {
    if (!ist_veranstaltungs_id(veranstaltungs_id))
        return std::nullopt;
    auto pfade = veranstaltungspfade(kontext, veranstaltungs_id);
    if (!pfade)
        return std::nullopt;
    auto wert = json_datei_lesen(*kontext.prozess, pfade->veranstaltung_json);
    if (!wert)
        return std::nullopt;
    if (wert->is_object()) {
        auto it = wert->find("veranstaltungsname");
        if (it != wert->end() && it->is_string())
            return it->get<std::string>();
    }
    return std::string(veranstaltungs_id);
}

// ---------------------------------------------------------------------------------------------------------
// Restoring

namespace {

DatenFehler kein_zip() {
    return DatenFehler::veranstaltung("Die Datei ist kein gültiges ZIP-Archiv.");
}

// Reads four little-endian bytes from an address of any alignment; the caller guarantees that they
// are readable. The cast comes before the shift, because an unsigned char would be promoted to
// int, where 0x80 shifted by 24 does not fit. The bytes 50 4b 05 06 give 0x06054b50.
std::uint32_t le32(const unsigned char *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t le64(const unsigned char *p) {
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}

// The number of entries that the end records of the archive declare, read before libzip is handed the bytes:
// it reserves memory for every declared entry at once. Nothing when no end record is found.
std::optional<std::uint64_t> erklaerte_eintraege(std::string_view zip) {
    const auto *b = reinterpret_cast<const unsigned char *>(zip.data());
    const size_t n = zip.size();
    if (n < 22)
        return std::nullopt;
    // The end record has 22 bytes and may be followed by a comment of up to 65535, so the search
    // goes back no further: with 70000 bytes it runs from 69978 down to 4443.
    const size_t unten = n > 22 + 0xFFFF ? n - 22 - 0xFFFF : 0;
    // The decrement in the condition makes the body start at n - 22, the last place where a whole
    // record fits. The unsigned index is compared before it is lowered, so the loop also ends when
    // unten is 0.
    for (size_t i = n - 22 + 1; i-- > unten;) {
        if (le32(b + i) != 0x06054b50)
            continue;
        // Bytes 10 and 11 of the end record are the total entry count, which cannot say more than
        // 65535; larger archives declare theirs in the ZIP64 record.
        std::uint64_t anzahl = std::uint64_t(b[i + 10]) | std::uint64_t(b[i + 11]) << 8;
        // A ZIP64 locator right before the end record: its own record holds the real count.
        if (i >= 20 && le32(b + i - 20) == 0x07064b50) {
            std::uint64_t versatz = le64(b + i - 20 + 8);
            // versatz > n is tested first, because n - versatz would wrap around otherwise; 56
            // bytes are the least size of the ZIP64 record. A locator that points to no such
            // record gives the largest number, so zip_entpacken refuses the archive as having too
            // many entries.
            if (versatz > n || n - versatz < 56 || le32(b + versatz) != 0x06064b50)
                return std::numeric_limits<std::uint64_t>::max();
            // The larger of the two counts is used, so a small number in one record cannot hide a
            // large one in the other.
            anzahl = std::max(anzahl, le64(b + versatz + 32));
        }
        return anzahl;
    }
    return std::nullopt;
}

// Owner of an archive opened for reading. Discarding fits here, as there are no changes to write,
// and it also releases the source that the archive took over.
struct ZipLeser {
    zip_t *archiv = nullptr;
    ~ZipLeser() {
        if (archiv)
            zip_discard(archiv);
    }
};

// Closes the descriptor on early returns. Code that closes it itself must set fd to -1 first.
struct Datei {
    int fd = -1;
    ~Datei() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Unpacks the wanted names into ziel and returns those found, in the order of namen. An absent
// name is no error; the caller decides what is required. A failure after the first file was
// created removes what this call has written. The bytes behind zip are not copied, so they must
// stay valid during the call.
Ergebnis<std::vector<std::string>> zip_entpacken(std::string_view zip, const fs::path &ziel,
                                                 std::span<const std::string_view> namen) {
    auto anzahl = erklaerte_eintraege(zip);
    if (!anzahl)
        return std::unexpected(kein_zip());
    // A directory of millions of entries would be read in whole before the first name is looked up.
    if (*anzahl > ZIP_HOECHSTE_EINTRAEGE)
        return std::unexpected(DatenFehler::veranstaltung("Das ZIP-Archiv enthält zu viele Einträge."));

    zip_error_t fehler;
    zip_error_init(&fehler);
    zip_source_t *quelle = zip_source_buffer_create(zip.data(), zip.size(), 0, &fehler);
    ZipLeser leser;
    // ZIP_CHECKCONS asks libzip for additional consistency checks on opening. On success the
    // archive owns the source; on failure it is freed below.
    if (quelle)
        leser.archiv = zip_open_from_source(quelle, ZIP_RDONLY | ZIP_CHECKCONS, &fehler);
    zip_error_fini(&fehler);
    if (!leser.archiv) {
        if (quelle)
            zip_source_free(quelle);
        return std::unexpected(kein_zip());
    }

    std::vector<std::string> geschrieben;
    auto scheitern = [&](DatenFehler f) -> Ergebnis<std::vector<std::string>> {
        for (const auto &name : geschrieben)
            ::unlink((ziel / name).c_str());
        return std::unexpected(std::move(f));
    };
    std::uint64_t gesamt = 0;
    for (std::string_view gesucht : namen) {
        // Only fixed names of ours: a name with a folder part would be written outside `ziel`.
        assert(gesucht.find('/') == std::string_view::npos && gesucht != "." && gesucht != "..");
        const std::string name(gesucht);
        zip_int64_t index = zip_name_locate(leser.archiv, name.c_str(), 0);
        if (index < 0)
            continue;
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry without a known size is treated as absent, since the limits below rest on that
        // number.
        if (zip_stat_index(leser.archiv, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            continue;
        // The -wal and -shm of a raw archive fall under the smaller limit, like pictures and
        // settings.
        const std::uint64_t grenze = name == "zuq.db" ? ZIP_HOECHSTE_DATENBANK : ZIP_HOECHSTE_DATEI;
        if (st.size > grenze)
            return scheitern(DatenFehler::veranstaltung("Ein Eintrag des ZIP-Archivs ist zu groß: " + name));

        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> eintrag(
            zip_fopen_index(leser.archiv, static_cast<zip_uint64_t>(index), 0), &zip_fclose);
        if (!eintrag)
            return scheitern(kein_zip());
        Datei aus;
        // O_EXCL and O_NOFOLLOW: nothing already lying in the folder is ever written through.
        aus.fd = ::open((ziel / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (aus.fd < 0)
            return scheitern(DatenFehler::datei(letzter_fehler()));
        // Recorded after a successful open and before the first byte: a half-written file is then
        // removed by scheitern, while a file that O_EXCL found already there is not.
        geschrieben.push_back(name);
        std::uint64_t gelesen = 0;
        std::string puffer(1 << 16, '\0');
        for (;;) {
            zip_int64_t n = zip_fread(eintrag.get(), puffer.data(), puffer.size());
            if (n < 0)
                return scheitern(kein_zip());
            if (n == 0)
                break;
            gelesen += static_cast<std::uint64_t>(n);
            gesamt += static_cast<std::uint64_t>(n);
            // Checked while inflating: the declared size is only the archive's word.
            if (gelesen > st.size || gelesen > grenze || gesamt > ZIP_HOECHSTE_DATENBANK + 4 * ZIP_HOECHSTE_DATEI)
                return scheitern(
                    DatenFehler::veranstaltung("Ein Eintrag des ZIP-Archivs ist größer, als er angibt: " + name));
            if (auto ok = alles_schreiben(aus.fd, {puffer.data(), static_cast<size_t>(n)}); !ok)
                return scheitern(DatenFehler::datei(ok.error()));
        }
        // More bytes than declared fail inside the loop, fewer fail here, so a file that is kept
        // has exactly the declared size.
        if (gelesen != st.size)
            return scheitern(kein_zip());
        // close is checked because a delayed write error can surface there. std::exchange sets fd
        // to -1 beforehand, so the destructor does not close it again.
        if (::close(std::exchange(aus.fd, -1)) != 0)
            return scheitern(DatenFehler::datei(letzter_fehler()));
    }
    return geschrieben;
}

// Replaces the event's database, settings, layout and pictures by those of the archive and returns
// the hints about what was refused. The checks work on unpacked files in a working folder. From
// the database replacement on, steps change the event, and a failure does not undo those before
// it. No backup of the present state is made here; a caller who wants one takes it beforehand.
Ergebnis<std::vector<std::string>> sicherung_einspielen(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                                        std::string_view zip) {
    auto aktiv = aktive_veranstaltung_id(kontext);
    if (!aktiv)
        return std::unexpected(std::move(aktiv.error()));
    // Decides below whether the schema is upgraded at once. It is read at the start, so a switch
    // of the active event during the restore does not change it.
    const bool ist_aktiv = *aktiv == veranstaltungs_id;
    auto pfade = veranstaltungspfade(kontext, veranstaltungs_id);
    if (!pfade)
        return std::unexpected(std::move(pfade.error()));
    auto temp = Arbeitsordner::anlegen(kontext.datenordner, "zuq_restore_");
    if (!temp)
        return std::unexpected(DatenFehler::datei(temp.error()));
    const fs::path &t = temp->pfad();

    // The five files of an event, and the -wal and -shm that a raw archive carries beside its database.
    static constexpr std::string_view NAMEN[] = {"zuq.db",           "veranstaltung.json", "urkunden_layout.json",
                                                 "schulstempel.png", "unterschrift.png",   "zuq.db-wal",
                                                 "zuq.db-shm"};
    auto geschrieben = zip_entpacken(zip, t, NAMEN);
    if (!geschrieben && geschrieben.error().art == DatenFehler::Art::Datentraeger)
        return std::unexpected(std::move(geschrieben.error())); // the disk, not the archive
    if (!geschrieben)
        return std::unexpected(DatenFehler::veranstaltung("Die hochgeladene Datei ist kein gültiges ZIP-Backup."));
    // Captures geschrieben by reference, so once refused pictures are dropped from that list
    // further down, it answers for the shortened list.
    auto hat = [&](std::string_view name) {
        return std::find(geschrieben->begin(), geschrieben->end(), name) != geschrieben->end();
    };
    if (!hat("zuq.db") || !hat("veranstaltung.json"))
        return std::unexpected(
            DatenFehler::veranstaltung("Das ZIP enthält keine vollständige Veranstaltungs-Sicherung."));

    // Opening the database here also folds a raw archive's -wal into it when the last connection closes.
    const fs::path neu = t / "zuq.db";
    if (auto ok = pruefe_datenbank(*kontext.prozess, neu, kontext.schluessel); !ok)
        return std::unexpected(std::move(ok.error()));
    // Pages still open on the data this backup replaces must not save into it.
    if (auto ok = datenkennung_in_datei_erneuern(*kontext.prozess, neu, kontext.schluessel); !ok)
        return std::unexpected(std::move(ok.error()));
    auto einstellungen = json_datei_lesen(*kontext.prozess, t / "veranstaltung.json");
    if (!einstellungen || !einstellungen->is_object() || !einstellungen->contains("veranstaltungsname"))
        return std::unexpected(DatenFehler::veranstaltung("Die Veranstaltungs-Konfiguration ist ungültig."));
    if (hat("urkunden_layout.json") && !json_datei_lesen(*kontext.prozess, t / "urkunden_layout.json"))
        return std::unexpected(DatenFehler::veranstaltung("Die Urkunden-Layoutdatei ist ungültig."));
    auto hinweise = mitgebrachte_dateien_pruefen(t);
    if (!hinweise)
        return std::unexpected(std::move(hinweise.error()));
    // A picture refused there is gone from the working folder: the event goes on without one.
    std::erase_if(*geschrieben, [&](const std::string &name) { return !metadaten_lesbar(t / name); });

    {
        const fs::path &d = pfade->datenbank;
        // Held until the new file stands and is upgraded: no connection of this process sees it replaced.
        auto sperre = sperre_datei_exklusiv(*kontext.prozess, d);
        if (!sperre)
            return std::unexpected(std::move(sperre.error()));
        // A database that still passes the check is overwritten through kopiere_datenbank. One
        // that does not is replaced as a file in the other branch.
        if (datenbank_gueltig(*kontext.prozess, d, kontext.schluessel)) {
            if (auto ok = kopiere_datenbank(*kontext.prozess, neu, d, kontext.schluessel, kontext.schluessel); !ok)
                return std::unexpected(std::move(ok.error()));
        } else {
            const std::string stempel = zeit_dateiname(kontext.jetzt());
            // An old -wal left beside the new database file would be taken for its own, so the old
            // companions are renamed first, to names such as zuq.db-wal.vor-wiederherstellung-
            // followed by the time.
            for (std::string_view zusatz : {"-wal", "-shm"}) {
                fs::path begleiter = pfad_mit_zusatz(d, zusatz);
                if (!metadaten_lesbar(begleiter))
                    continue;
                auto beiseite =
                    pfad_mit_dateiname(d, "zuq.db" + std::string(zusatz) + ".vor-wiederherstellung-" + stempel);
                if (auto ok = benenne_um(begleiter, beiseite); !ok)
                    return std::unexpected(DatenFehler::datei(ok.error()));
            }
            if (auto ok = verschiebe_datei(neu, d); !ok)
                return std::unexpected(std::move(ok.error()));
            // What the check could not fold in goes with the database, in the same step.
            for (std::string_view zusatz : {"-wal", "-shm"}) {
                fs::path begleiter = pfad_mit_zusatz(neu, zusatz);
                if (!metadaten_lesbar(begleiter))
                    continue;
                if (auto ok = verschiebe_datei(begleiter, pfad_mit_zusatz(d, zusatz)); !ok)
                    return std::unexpected(std::move(ok.error()));
            }
        }
        // An event that is not active keeps the schema of the backup for now. The empty hook means
        // that no migration backup is taken during this upgrade.
        if (ist_aktiv) {
            auto verbindung = oeffne_datenbank(*kontext.prozess, d, kontext.schluessel);
            if (!verbindung)
                return std::unexpected(std::move(verbindung.error()));
            if (auto stand = aktualisiere_schema(*verbindung, [](std::int64_t) {}); !stand)
                return std::unexpected(std::move(stand.error()));
        }
    }

    if (auto ok = verschiebe_datei(t / "veranstaltung.json", pfade->veranstaltung_json); !ok)
        return std::unexpected(std::move(ok.error()));
    const std::pair<const char *, const fs::path *> wahlweise[] = {
        {"urkunden_layout.json", &pfade->urkunden_layout_json},
        {"schulstempel.png", &pfade->schulstempel_png},
        {"unterschrift.png", &pfade->unterschrift_png},
    };
    // The archive counts as the full set: an optional file that it lacks, or a picture that was
    // refused, is deleted from the event, so nothing of the replaced state remains beside the new
    // data.
    for (const auto &[name, pfad] : wahlweise) {
        if (hat(name)) {
            if (auto ok = verschiebe_datei(t / name, *pfad); !ok)
                return std::unexpected(std::move(ok.error()));
        } else if (metadaten_lesbar(*pfad)) {
            if (::unlink(pfad->c_str()) != 0)
                return std::unexpected(DatenFehler::datei(letzter_fehler()));
        }
    }
    return std::move(*hinweise);
}

// ---------------------------------------------------------------------------------------------------------
// File names of uploads

std::string dateiname_bereinigen(std::string_view name) {
    // Turns an uploaded name into plain ASCII without folder parts. NFKD splits letters from their
    // marks, and the filter drops the marks: "Schüler Liste.xlsx" becomes "Schuler_Liste.xlsx".
    // The result can be empty, so callers must handle that case.
    const std::string gueltig = zuq::text::utf8_verlustbehaftet(name);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString zerlegt;
    icu::UnicodeString roh =
        icu::UnicodeString::fromUTF8(icu::StringPiece(gueltig.data(), static_cast<int32_t>(gueltig.size())));
    if (U_SUCCESS(status))
        zerlegt = nfkd->normalize(roh, status);
    // Without the decomposition accented letters are dropped whole instead of losing their mark.
    if (U_FAILURE(status))
        zerlegt = roh;

    // Pieces between white-space runs (slashes count as white space), joined by "_", then filtered.
    std::string verbunden;
    bool trenner = false;
    for (int32_t i = 0; i < zerlegt.length();) {
        UChar32 c = zerlegt.char32At(i);
        i += U16_LENGTH(c);
        if (c == '/' || c == '\\' || u_isUWhiteSpace(c)) {
            // White space or a slash before the first character sets no separator. "../../etc/x"
            // is joined to ".._.._etc_x" and trimmed below to "etc_x".
            trenner = !verbunden.empty();
            continue;
        }
        if (trenner) {
            verbunden.push_back('_');
            trenner = false;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_')
            verbunden.push_back(static_cast<char>(c));
        else
            verbunden.push_back('\x01'); // dropped after joining, so it still separates like a character
    }
    std::erase(verbunden, '\x01');
    // Cutting dots and underscores at the start means that the result is neither a hidden file nor
    // "." or "..".
    size_t anfang = verbunden.find_first_not_of("_.");
    if (anfang == std::string::npos)
        return {};
    size_t ende = verbunden.find_last_not_of("_.");
    std::string ergebnis = verbunden.substr(anfang, ende - anfang + 1);

    // Windows reserves device names whatever the extension, so the part before the first dot is
    // compared in capitals: "con.txt" has the stem "CON" and becomes "_con.txt", while
    // "console.txt" is unchanged.
    std::string stamm = ergebnis.substr(0, ergebnis.find('.'));
    std::transform(stamm.begin(), stamm.end(), stamm.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    static constexpr std::string_view GERAETE[] = {"CON",  "AUX",  "PRN",  "NUL",  "COM1", "COM2",
                                                   "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    if (std::find(std::begin(GERAETE), std::end(GERAETE), stamm) != std::end(GERAETE))
        ergebnis.insert(0, "_");
    return ergebnis;
}

// The extension with its dot and in its original case, from the last dot on: "a.tar.gz" gives
// ".gz". Leading dots do not count, so ".profile" and "..." give the empty string, while "a."
// gives ".".
std::string dateiendung(std::string_view name) {
    size_t anfang = name.find_first_not_of('.');
    if (anfang == std::string_view::npos)
        return {};
    std::string_view rest = name.substr(anfang);
    size_t punkt = rest.rfind('.');
    if (punkt == std::string_view::npos)
        return {};
    return std::string(rest.substr(punkt));
}

} // namespace zuq::daten
