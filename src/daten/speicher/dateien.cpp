#include "daten/speicher/dateien.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

} // namespace

std::expected<void, DatenFehler> atomar_schreiben(const fs::path &ziel, std::string_view daten) {
    auto hex = zufalls_hex();
    if (!hex)
        return std::unexpected(DatenFehler::datei(hex.error()));
    fs::path temp = ziel.parent_path() / ("." + ziel.filename().string() + "." + *hex + ".tmp");

    // O_EXCL: a file of that name (another writer's, or a planted link) is never written through.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(DatenFehler::datei(letzter_fehler()));

    auto scheitern = [&](std::error_code code) -> std::expected<void, DatenFehler> {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(DatenFehler::datei(code));
    };

    size_t geschrieben = 0;
    while (geschrieben < daten.size()) {
        ssize_t n = ::write(fd, daten.data() + geschrieben, daten.size() - geschrieben);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return scheitern(letzter_fehler());
        }
        if (n == 0)
            return scheitern(std::make_error_code(std::errc::io_error));
        geschrieben += static_cast<size_t>(n);
    }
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
    std::string bytes;
    char puffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, puffer, sizeof puffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            auto fehler = letzter_fehler();
            ::close(fd);
            return std::unexpected(DatenFehler::datei(fehler));
        }
        if (n == 0)
            break;
        bytes.append(puffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool nichts_unter(const fs::path &pfad) {
    struct stat st {};
    return ::stat(pfad.c_str(), &st) != 0 && errno == ENOENT;
}

std::optional<Json> lies_json_datei(const fs::path &pfad) {
    auto bytes = lies_datei(pfad);
    if (!bytes)
        return std::nullopt;
    return lies_json_text(*bytes);
}

std::expected<void, DatenFehler> schreibe_json_datei(const fs::path &pfad, const Json &wert) {
    return atomar_schreiben(pfad, json_schreibform(wert));
}

} // namespace zuq::daten
