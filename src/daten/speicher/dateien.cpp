#include "daten/speicher/dateien.hpp"

#include "daten/speicher/prozesszustand.hpp"
#include "text/ascii.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zuq::daten {

namespace fs = std::filesystem;

namespace {

// Of the process, not of a process state: the files are the same for every state.
std::atomic<std::uint64_t> geschrieben{0};

} // namespace

std::error_code letzter_fehler() {
    return {errno, std::system_category()};
}

namespace {

// 8 lower-case hexadecimal digits from 4 bytes of the kernel's cryptographic source.
std::expected<std::string, std::error_code> zufalls_hex() {
    unsigned char bytes[4];
    size_t gelesen = 0;
    while (gelesen < sizeof bytes) {
        ssize_t n = getrandom(bytes + gelesen, sizeof bytes - gelesen, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(letzter_fehler());
        }
        gelesen += static_cast<size_t>(n);
    }
    static constexpr char ziffern[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text.push_back(ziffern[b >> 4]);
        text.push_back(ziffern[b & 0xF]);
    }
    return text;
}

// ".<name>.<8 hex>.tmp" beside `ziel`: the one form of a temporary file that replaces a file.
std::expected<fs::path, DatenFehler> temp_neben(const fs::path &ziel) {
    auto hex = zufalls_hex();
    if (!hex)
        return std::unexpected(DatenFehler::datei(hex.error()));
    return ziel.parent_path() / ("." + ziel.filename().string() + "." + *hex + ".tmp");
}

// A new temporary file beside `ziel`, created exclusively (O_EXCL: a file of that name, another writer's or
// a planted link, is never written through), open for writing and locked.
struct TempDatei {
    fs::path pfad;
    int fd = -1;
    Zwischensperre sperre;
};

std::expected<TempDatei, DatenFehler> temp_datei_neben(const fs::path &ziel) {
    for (int versuch = 0;; ++versuch) {
        auto pfad = temp_neben(ziel);
        if (!pfad)
            return std::unexpected(std::move(pfad.error()));
        int fd = ::open(pfad->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return std::unexpected(DatenFehler::datei(letzter_fehler()));
        auto sperre = Zwischensperre::nehmen(*pfad);
        if (sperre)
            return TempDatei{std::move(*pfad), fd, std::move(*sperre)};
        ::close(fd);
        // Taken away by a clean-up before the lock: a new name. Any other failure leaves the file to remove.
        if (sperre.error() != std::errc::no_such_file_or_directory || versuch == 3) {
            ::unlink(pfad->c_str());
            return std::unexpected(DatenFehler::datei(sperre.error()));
        }
    }
}

} // namespace

std::expected<void, std::error_code> alles_schreiben(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(letzter_fehler());
        }
        if (n == 0)
            return std::unexpected(std::make_error_code(std::errc::io_error));
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------
// Temporary names and their clean-up

std::expected<Zwischensperre, std::error_code> Zwischensperre::nehmen(const fs::path &pfad) {
    int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(letzter_fehler());
    Zwischensperre sperre(fd);
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return std::unexpected(letzter_fehler());
    // A clean-up that locked it first has removed it by now (it unlocks only after the removal): then the
    // name no longer leads to this file.
    struct stat offen {};
    struct stat genannt {};
    if (::fstat(fd, &offen) != 0 || ::lstat(pfad.c_str(), &genannt) != 0 || offen.st_nlink == 0 ||
        offen.st_dev != genannt.st_dev || offen.st_ino != genannt.st_ino)
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return sperre;
}

Zwischensperre &Zwischensperre::operator=(Zwischensperre &&andere) noexcept {
    if (this != &andere) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(andere.fd_, -1);
    }
    return *this;
}

Zwischensperre::~Zwischensperre() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::expected<Arbeitsordner, std::error_code> Arbeitsordner::anlegen(const fs::path &datenordner,
                                                                     std::string_view praefix) {
    const fs::path basis = datenordner / std::string(ARBEITSORDNER_NAME);
    if (::mkdir(basis.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(letzter_fehler());
    for (int versuch = 0;; ++versuch) {
        std::string muster = (basis / (std::string(praefix) + "XXXXXX")).string();
        if (!::mkdtemp(muster.data()))
            return std::unexpected(letzter_fehler());
        auto sperre = Zwischensperre::nehmen(muster);
        if (sperre)
            return Arbeitsordner(fs::path(muster), std::move(*sperre));
        ::rmdir(muster.c_str());
        if (sperre.error() != std::errc::no_such_file_or_directory || versuch == 3)
            return std::unexpected(sperre.error());
    }
}

Arbeitsordner::~Arbeitsordner() {
    if (pfad_.empty())
        return;
    // Removed while still locked: a clean-up never finds the folder unlocked before it goes.
    std::error_code ec;
    fs::remove_all(pfad_, ec);
}

namespace {

bool ist_hex_klein(char c) {
    return text::hexwert(c) >= 0 && text::ascii_klein(c) == c;
}

bool ist_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <class Zeichen> bool alle(std::string_view text, Zeichen passt) {
    for (char c : text)
        if (!passt(c))
            return false;
    return true;
}

// ".<name>.<n characters of the kind>.tmp" with a non-empty name.
template <class Zeichen> bool ist_temp_neben(std::string_view name, std::size_t n, Zeichen passt) {
    constexpr std::string_view ENDE = ".tmp";
    if (name.size() < 1 + 1 + 1 + n + ENDE.size() || name.front() != '.' || !name.ends_with(ENDE))
        return false;
    name.remove_suffix(ENDE.size());
    return alle(name.substr(name.size() - n), passt) && name[name.size() - n - 1] == '.';
}

constexpr std::string_view UEBERNAHME = "zuq.db.uebernahme-tmp";
constexpr std::string_view SCHREIBTEST = ".schreibtest-";
constexpr std::string_view ARBEITSORDNER_ANFAENGE[] = {"zuq_backup_", "zuq_restore_", "zuq_import_", "zuq-export-"};

// "<32 characters of the upload id's alphabet>.<extension>.teil".
bool ist_teilupload(std::string_view name) {
    constexpr std::string_view ENDE = ".teil";
    constexpr std::size_t KENNUNG = 32;
    if (!name.ends_with(ENDE) || name.size() < KENNUNG + 2 + ENDE.size())
        return false;
    const auto kennung = name.substr(0, KENNUNG);
    const auto endung = name.substr(KENNUNG, name.size() - KENNUNG - ENDE.size());
    return alle(kennung, [](char c) { return ist_alnum(c) || c == '-' || c == '_'; }) && endung.size() >= 2 &&
           endung.front() == '.' && alle(endung.substr(1), ist_alnum);
}

// Removes `pfad` if it is this user's regular file (or folder) and no process holds its lock; the lock is kept
// during the removal, so that a writer that locks after us finds its name gone and starts anew.
bool entfernen_wenn_frei(const fs::path &pfad, bool ordner) {
    int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (ordner ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    bool entfernt = false;
    struct stat offen {};
    struct stat genannt {};
    if (::fstat(fd, &offen) == 0 && (ordner ? S_ISDIR(offen.st_mode) : S_ISREG(offen.st_mode)) &&
        offen.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(pfad.c_str(), &genannt) == 0 &&
        genannt.st_dev == offen.st_dev && genannt.st_ino == offen.st_ino) {
        std::error_code ec;
        entfernt = ordner ? fs::remove_all(pfad, ec) > 0 && !ec : ::unlink(pfad.c_str()) == 0;
    }
    ::close(fd);
    return entfernt;
}

bool prozess_lebt(std::string_view nummer) {
    struct stat st {};
    return ::stat(("/proc/" + std::string(nummer)).c_str(), &st) == 0;
}

std::vector<fs::path> eintraege_von(const fs::path &ordner) {
    std::vector<fs::path> pfade;
    std::error_code ec;
    for (fs::directory_iterator it(ordner, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        pfade.push_back(it->path());
    return pfade;
}

} // namespace

Zwischenart zwischenart(std::string_view name) {
    if (ist_temp_neben(name, 8, ist_hex_klein) || ist_temp_neben(name, 6, ist_alnum) || ist_teilupload(name) ||
        name == ".selbsttest.tmp" || name == UEBERNAHME)
        return Zwischenart::datei;
    if (name.starts_with(UEBERNAHME) &&
        (name.substr(UEBERNAHME.size()) == "-wal" || name.substr(UEBERNAHME.size()) == "-shm"))
        return Zwischenart::begleiter;
    for (std::string_view anfang : ARBEITSORDNER_ANFAENGE)
        if (name.size() == anfang.size() + 6 && name.starts_with(anfang) && alle(name.substr(anfang.size()), ist_alnum))
            return Zwischenart::ordner;
    if (name.size() > SCHREIBTEST.size() && name.starts_with(SCHREIBTEST) &&
        alle(name.substr(SCHREIBTEST.size()), [](char c) { return c >= '0' && c <= '9'; }))
        return Zwischenart::schreibtest;
    return Zwischenart::keine;
}

void zwischenreste_entfernen(const fs::path &ordner, std::optional<Zwischenart> nur) {
    bool entfernt = false;
    for (const auto &pfad : eintraege_von(ordner)) {
        const std::string name = pfad.filename().native();
        const Zwischenart art = zwischenart(name);
        if (nur && art != *nur)
            continue;
        switch (art) {
        case Zwischenart::keine:
            break;
        case Zwischenart::datei:
            if (entfernen_wenn_frei(pfad, false)) {
                entfernt = true;
                if (name == UEBERNAHME)
                    for (const char *zusatz : {"-wal", "-shm"})
                        ::unlink((pfad.native() + zusatz).c_str());
            }
            break;
        case Zwischenart::begleiter: {
            // While its copy is there, the copy decides (above): a living takeover keeps both.
            struct stat st {};
            const fs::path kopie = ordner / std::string(UEBERNAHME);
            if (::lstat(kopie.c_str(), &st) != 0 && errno == ENOENT && ::lstat(pfad.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
                entfernt |= ::unlink(pfad.c_str()) == 0;
            break;
        }
        case Zwischenart::ordner:
            entfernt |= entfernen_wenn_frei(pfad, true);
            break;
        case Zwischenart::schreibtest: {
            struct stat st {};
            if (!prozess_lebt(std::string_view(name).substr(SCHREIBTEST.size())) && ::lstat(pfad.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
                entfernt |= ::unlink(pfad.c_str()) == 0;
            break;
        }
        }
    }
    if (entfernt)
        ordner_auf_datentraeger(ordner);
}

bool zwischendatei_entfernen(const fs::path &pfad) {
    return entfernen_wenn_frei(pfad, false);
}

void arbeitsordner_aufraeumen(const fs::path &datenordner) {
    const fs::path basis = datenordner / std::string(ARBEITSORDNER_NAME);
    for (const auto &pfad : eintraege_von(basis)) {
        std::error_code ec;
        const auto art = fs::symlink_status(pfad, ec).type();
        if (!ec && (art == fs::file_type::directory || art == fs::file_type::regular))
            entfernen_wenn_frei(pfad, art == fs::file_type::directory);
    }
}

void zwischendateien_von_entfernen(const fs::path &ziel) {
    const std::string anfang = "." + ziel.filename().string() + ".";
    const fs::path ordner = ziel.parent_path().empty() ? fs::path(".") : ziel.parent_path();
    for (const auto &pfad : eintraege_von(ordner)) {
        const std::string name = pfad.filename().native();
        if (name.size() == anfang.size() + 8 + 4 && name.starts_with(anfang) && ist_temp_neben(name, 8, ist_hex_klein))
            entfernen_wenn_frei(pfad, false);
    }
}

void ordner_auf_datentraeger(const fs::path &ordner) {
    int fd = ::open(ordner.empty() ? "." : ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

std::expected<void, DatenFehler> atomar_kopieren(const fs::path &quelle, const fs::path &ziel) {
    int ein = ::open(quelle.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (ein < 0)
        return std::unexpected(DatenFehler::datei(letzter_fehler()));
    auto temp_datei = temp_datei_neben(ziel);
    if (!temp_datei) {
        ::close(ein);
        return std::unexpected(std::move(temp_datei.error()));
    }
    const fs::path *temp = &temp_datei->pfad;
    int aus = temp_datei->fd;
    auto scheitern = [&](std::error_code code) -> std::expected<void, DatenFehler> {
        ::close(ein);
        if (aus >= 0)
            ::close(aus);
        ::unlink(temp->c_str());
        return std::unexpected(DatenFehler::datei(code));
    };
    char puffer[65536];
    for (;;) {
        ssize_t n = ::read(ein, puffer, sizeof puffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return scheitern(letzter_fehler());
        }
        if (n == 0)
            break;
        if (auto ok = alles_schreiben(aus, {puffer, static_cast<size_t>(n)}); !ok)
            return scheitern(ok.error());
    }
    if (::fsync(aus) != 0)
        return scheitern(letzter_fehler());
    // A close can still report a failed write-back (network file systems).
    const int geschlossen = ::close(aus);
    aus = -1;
    if (geschlossen != 0)
        return scheitern(letzter_fehler());
    if (::rename(temp->c_str(), ziel.c_str()) != 0)
        return scheitern(letzter_fehler());
    geschrieben.fetch_add(1, std::memory_order_acq_rel);
    ::close(ein);
    ordner_auf_datentraeger(ziel.parent_path());
    return {};
}

std::expected<void, DatenFehler> atomar_schreiben(const fs::path &ziel, std::string_view daten) {
    auto gewaehlt = temp_datei_neben(ziel);
    if (!gewaehlt)
        return std::unexpected(std::move(gewaehlt.error()));
    const fs::path &temp = gewaehlt->pfad;
    int fd = gewaehlt->fd;

    auto scheitern = [&](std::error_code code) -> std::expected<void, DatenFehler> {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(DatenFehler::datei(code));
    };

    if (auto ok = alles_schreiben(fd, daten); !ok)
        return scheitern(ok.error());
    if (::fsync(fd) != 0)
        return scheitern(letzter_fehler());
    if (::rename(temp.c_str(), ziel.c_str()) != 0)
        return scheitern(letzter_fehler());
    geschrieben.fetch_add(1, std::memory_order_acq_rel);
    ::close(fd);
    return {};
}

std::uint64_t dateien_geschrieben() {
    return geschrieben.load(std::memory_order_acquire);
}

std::expected<std::string, DatenFehler> dateiinhalt_lesen(const fs::path &pfad) {
    // O_NONBLOCK: a FIFO in place of a file must not hang the reader until someone writes; regular files
    // ignore the flag.
    int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(DatenFehler::datei(letzter_fehler()));
    // Read straight into the result, sized from the file: one buffer, no copies while it grows. One byte
    // more than the size, so a file that grew meanwhile is still read whole and the end is seen at once.
    std::string bytes;
    struct stat st {};
    std::size_t platz = 8192;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        platz = static_cast<std::size_t>(st.st_size) + 1;
    bytes.resize(platz);
    std::size_t belegt = 0;
    for (;;) {
        if (belegt == bytes.size())
            bytes.resize(bytes.size() * 2);
        ssize_t n = ::read(fd, bytes.data() + belegt, bytes.size() - belegt);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            auto fehler = letzter_fehler();
            ::close(fd);
            return std::unexpected(DatenFehler::datei(fehler));
        }
        if (n == 0)
            break;
        belegt += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(belegt);
    return bytes;
}

bool nichts_unter(const fs::path &pfad) {
    struct stat st {};
    return ::stat(pfad.c_str(), &st) != 0 && errno == ENOENT;
}

namespace {

// Small JSON files that nearly every request reads (the active event, its settings), kept parsed with the
// identity of the file they came from. The program replaces such a file through a new one (atomar_schreiben), so
// size, inode or times change with every write; a file modified within the last seconds is read anew every time,
// since a change in place within one step of the file system's clock could leave all of them alike.
struct GelesenesJson {
    dev_t geraet = 0;
    ino_t inode = 0;
    off_t groesse = 0;
    timespec geaendert{};
    timespec status{};
    Json wert;
};

// A part of the process state.
struct JsonSpeicher {
    std::mutex mutex;
    std::unordered_map<std::string, GelesenesJson> nach_pfad;
};

constexpr off_t GEMERKTE_JSON_GROESSE = 16 * 1024;
constexpr std::size_t GEMERKTE_JSON_DATEIEN = 256;
constexpr time_t FRISCH_S = 2;

bool gleich(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool dieselbe_datei(const GelesenesJson &g, const struct stat &st) {
    return g.geraet == st.st_dev && g.inode == st.st_ino && g.groesse == st.st_size &&
           gleich(g.geaendert, st.st_mtim) && gleich(g.status, st.st_ctim);
}

} // namespace

std::optional<Json> json_datei_lesen(const fs::path &pfad) {
    auto bytes = dateiinhalt_lesen(pfad);
    if (!bytes)
        return std::nullopt;
    return lies_json_text(*bytes);
}

std::optional<Json> json_datei_lesen(Prozesszustand &prozess, const fs::path &pfad) {
    struct stat st {};
    timespec jetzt{};
    const bool merkbar = pfad.is_absolute() && ::stat(pfad.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                         st.st_size <= GEMERKTE_JSON_GROESSE && ::clock_gettime(CLOCK_REALTIME, &jetzt) == 0 &&
                         st.st_mtim.tv_sec + FRISCH_S < jetzt.tv_sec;
    auto &speicher = prozess.teil<JsonSpeicher>();
    if (merkbar) {
        std::lock_guard lock(speicher.mutex);
        if (auto it = speicher.nach_pfad.find(pfad.native());
            it != speicher.nach_pfad.end() && dieselbe_datei(it->second, st))
            return it->second.wert;
    }
    auto bytes = dateiinhalt_lesen(pfad);
    if (!bytes)
        return std::nullopt;
    auto wert = lies_json_text(*bytes);
    // Replaced after the stat, the file read is a newer one than `st` names: its entry is then never found again.
    if (wert && merkbar) {
        std::lock_guard lock(speicher.mutex);
        if (speicher.nach_pfad.size() >= GEMERKTE_JSON_DATEIEN)
            speicher.nach_pfad.clear();
        speicher.nach_pfad.insert_or_assign(
            pfad.native(), GelesenesJson{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, *wert});
    }
    return wert;
}

std::expected<void, DatenFehler> schreibe_json_datei(const fs::path &pfad, const Json &wert) {
    return atomar_schreiben(pfad, json_schreibform(wert));
}

} // namespace zuq::daten
