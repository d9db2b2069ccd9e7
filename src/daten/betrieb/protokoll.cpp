#include "daten/betrieb/protokoll.hpp"

#include "daten/speicher/dateien.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

namespace zuq::daten {

namespace fs = std::filesystem;

namespace {

fs::path nummeriert(const fs::path &datei, int n) {
    fs::path p = datei;
    p += "." + std::to_string(n);
    return p;
}

bool metadaten_lesbar(const fs::path &p, std::uintmax_t *groesse = nullptr) {
    std::error_code fehler;
    auto status = fs::status(p, fehler);
    if (fehler || !fs::exists(status))
        return false;
    if (groesse) {
        auto g = fs::file_size(p, fehler);
        if (fehler) {
            // A folder or a special file has metadata but no size: treat as size 0 (never rotated).
            *groesse = 0;
        } else {
            *groesse = g;
        }
    }
    return true;
}

// Shifts .3→.4, .2→.3, .1→.2 and the current file →.1. False when a rename failed: the line is then lost.
bool rotieren(const fs::path &datei) {
    std::error_code fehler;
    for (int n = 3; n >= 1; --n) {
        auto quelle = nummeriert(datei, n);
        if (!metadaten_lesbar(quelle))
            continue;
        auto ziel = nummeriert(datei, n + 1);
        fs::remove(ziel, fehler);
        fs::rename(quelle, ziel, fehler);
        if (fehler)
            return false;
    }
    auto erste = nummeriert(datei, 1);
    fs::remove(erste, fehler);
    fs::rename(datei, erste, fehler);
    return !fehler;
}

// Length of a well-formed UTF-8 sequence at s[i], or the length of the maximal ill-formed subpart
// (at least 1) negated.
int utf8_laenge(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80)
        return 1;
    int n;
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            min2 = 0xA0;
        if (c == 0xED)
            max2 = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            min2 = 0x90;
        if (c == 0xF4)
            max2 = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < n; ++k) {
        if (i + k >= s.size())
            return -k;
        unsigned char f = b(i + k);
        unsigned char lo = k == 1 ? min2 : 0x80, hi = k == 1 ? max2 : 0xBF;
        if (f < lo || f > hi)
            return -k;
    }
    return n;
}

} // namespace

std::string utf8_bereinigen(std::string_view bytes) {
    std::string aus;
    aus.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        int n = utf8_laenge(bytes, i);
        if (n > 0) {
            aus.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            aus += "\xEF\xBF\xBD";
            i += static_cast<std::size_t>(-n);
        }
    }
    return aus;
}

std::string ortszeit_text(const char *format) {
    std::time_t jetzt = std::time(nullptr);
    std::tm teile{};
    localtime_r(&jetzt, &teile);
    char puffer[64];
    std::size_t n = std::strftime(puffer, sizeof puffer, format, &teile);
    return std::string(puffer, n);
}

// The file a line goes to, kept open between lines: opening it anew for every request line cost more than the
// write. The identity of the open file is kept to notice when the path has come to name another one.
struct Anwendungsprotokoll::Offen {
    std::mutex sperre;
    int fd = -1;
    dev_t geraet = 0;
    ino_t knoten = 0;

    Offen() = default;
    Offen(const Offen &) = delete;
    Offen &operator=(const Offen &) = delete;
    ~Offen() { schliessen(); }

    void schliessen() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // Whether the open file is the one `stand` (of the path) describes.
    bool haelt(const struct stat &stand) const { return fd >= 0 && stand.st_dev == geraet && stand.st_ino == knoten; }
    bool oeffnen(const fs::path &datei) {
        schliessen();
        int neu = ::open(datei.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (neu < 0)
            return false;
        struct stat stand {};
        if (::fstat(neu, &stand) != 0) {
            ::close(neu);
            return false;
        }
        fd = neu;
        geraet = stand.st_dev;
        knoten = stand.st_ino;
        return true;
    }
    bool schreiben(std::string_view zeile) {
        while (!zeile.empty()) {
            ssize_t n = ::write(fd, zeile.data(), zeile.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            zeile.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
};

Anwendungsprotokoll::Anwendungsprotokoll(fs::path datei, std::uint64_t rotationsgroesse)
    : pfad_(std::move(datei)), rotationsgroesse_(rotationsgroesse), offen_(std::make_shared<Offen>()) {}

Anwendungsprotokoll lege_protokoll_an(const fs::path &datenordner) {
    auto ordner = datenordner / "protokoll";
    std::error_code fehler;
    fs::create_directories(ordner, fehler);
    if (fehler || !fs::is_directory(ordner, fehler))
        return Anwendungsprotokoll{};
    return Anwendungsprotokoll{ordner / "zuq-tool.log"};
}

void protokollzeile_schreiben(const Anwendungsprotokoll &protokoll, std::string_view zeile) {
    if (!protokoll.pfad_)
        return;
    const fs::path &datei = *protokoll.pfad_;
    if (!protokoll.offen_)
        return; // moved from
    auto &offen = *protokoll.offen_;
    std::lock_guard sperre(offen.sperre);
    struct stat stand {};
    const bool vorhanden = ::stat(datei.c_str(), &stand) == 0;
    // A folder or a special file in its place has no size of its own: it is never rotated.
    const std::uintmax_t groesse = vorhanden && S_ISREG(stand.st_mode) ? static_cast<std::uintmax_t>(stand.st_size) : 0;
    if (vorhanden && groesse > 0 && groesse + zeile.size() >= protokoll.rotationsgroesse_) {
        offen.schliessen();
        if (!rotieren(datei))
            return;
    } else if (vorhanden && offen.haelt(stand)) {
        (void)offen.schreiben(zeile);
        return;
    }
    if (offen.oeffnen(datei))
        (void)offen.schreiben(zeile);
}

void protokolliere(const Anwendungsprotokoll &protokoll, std::string_view stufe, std::string_view ziel,
                   std::string_view nachricht) {
    // The time is read before the lock: concurrent lines may appear slightly out of time order.
    auto zeile = fmt::format("{} {} [{}] {}\n", ortszeit_text("%Y-%m-%d %H:%M:%S"), stufe, ziel, nachricht);
    protokollzeile_schreiben(protokoll, zeile);
}

std::string protokoll_lesen(const fs::path &datenordner) {
    auto ordner = datenordner / "protokoll";
    const char *namen[] = {"zuq-tool.log.3", "zuq-tool.log.2", "zuq-tool.log.1", "zuq-tool.log"};
    std::string text;
    for (const char *name : namen) {
        auto p = ordner / name;
        std::error_code fehler;
        auto status = fs::symlink_status(p, fehler);
        if (fehler || !fs::is_regular_file(status))
            continue;
        auto bytes = dateiinhalt_lesen(p);
        if (!bytes) {
            text += fmt::format("(Datei {} nicht lesbar: {})\n", name, bytes.error().text);
            continue;
        }
        text += utf8_bereinigen(*bytes);
    }
    return text;
}

} // namespace zuq::daten
