#include "daten/speicher/dateien.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>

namespace zuq::daten {

namespace fs = std::filesystem;

namespace {

std::error_code letzter_fehler() {
    return {errno, std::system_category()};
}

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

std::expected<Arbeitsordner, std::error_code> Arbeitsordner::anlegen(std::string_view praefix) {
    std::error_code ec;
    fs::path basis = fs::temp_directory_path(ec);
    if (ec)
        return std::unexpected(ec);
    std::string muster = (basis / (std::string(praefix) + "XXXXXX")).string();
    if (!::mkdtemp(muster.data()))
        return std::unexpected(letzter_fehler());
    return Arbeitsordner(fs::path(muster));
}

Arbeitsordner::~Arbeitsordner() {
    if (pfad_.empty())
        return;
    std::error_code ec;
    fs::remove_all(pfad_, ec);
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
    auto temp = temp_neben(ziel);
    if (!temp) {
        ::close(ein);
        return std::unexpected(std::move(temp.error()));
    }
    int aus = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (aus < 0) {
        auto fehler = letzter_fehler();
        ::close(ein);
        return std::unexpected(DatenFehler::datei(fehler));
    }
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
    ::close(ein);
    ordner_auf_datentraeger(ziel.parent_path());
    return {};
}

std::expected<void, DatenFehler> atomar_schreiben(const fs::path &ziel, std::string_view daten) {
    auto gewaehlt = temp_neben(ziel);
    if (!gewaehlt)
        return std::unexpected(std::move(gewaehlt.error()));
    const fs::path &temp = *gewaehlt;

    // O_EXCL: a file of that name (another writer's, or a planted link) is never written through.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(DatenFehler::datei(letzter_fehler()));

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
    ::close(fd);
    return {};
}

std::expected<std::string, DatenFehler> lies_datei(const fs::path &pfad) {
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

struct JsonSpeicher {
    std::mutex mutex;
    std::unordered_map<std::string, GelesenesJson> nach_pfad;
};

JsonSpeicher &json_speicher() {
    static auto *s = new JsonSpeicher;
    return *s;
}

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

std::optional<Json> lies_json_datei(const fs::path &pfad) {
    struct stat st {};
    timespec jetzt{};
    const bool merkbar = pfad.is_absolute() && ::stat(pfad.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                         st.st_size <= GEMERKTE_JSON_GROESSE && ::clock_gettime(CLOCK_REALTIME, &jetzt) == 0 &&
                         st.st_mtim.tv_sec + FRISCH_S < jetzt.tv_sec;
    auto &speicher = json_speicher();
    if (merkbar) {
        std::lock_guard lock(speicher.mutex);
        if (auto it = speicher.nach_pfad.find(pfad.native());
            it != speicher.nach_pfad.end() && dieselbe_datei(it->second, st))
            return it->second.wert;
    }
    auto bytes = lies_datei(pfad);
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
