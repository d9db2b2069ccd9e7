/*
 * Obtains, creates, stores and passes on the 64-digit hexadecimal database key. Reading prefers
 * the environment variable and falls back to the key file; replacing first keeps the old file
 * under a second name, then writes a temporary file and renames it over the target, so the order
 * of the disk steps carries the guarantee. For export, a passphrase goes through PBKDF2 into a
 * Fernet key that encrypts and signs the database key inside a small JSON text, and import runs
 * the same path backwards. Failures from input, disk or random source come back as Ergebnis or an
 * empty optional, while a failing OpenSSL derivation or encryption throws logic_error.
 */
#include "daten/speicher/schluessel.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schnappschuss.hpp"
#include "kern/json_lesen.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuq::daten {

namespace fs = std::filesystem;

namespace {

// Written into the exported JSON and compared exactly on import, so a changed text makes existing
// key files unreadable.
constexpr std::string_view VERFAHREN = "pbkdf2-sha256-fernet-v1";
// The round count is not stored in the key file. A different number derives a different Fernet key
// from the same passphrase and salt, so a change here needs a new VERFAHREN name to tell the files
// apart.
constexpr std::uint32_t RUNDEN = 600000;

// The high half of the byte comes first: 0xA5 gives index 10 and then 5, hence "a5". The result
// has twice as many characters as the input has bytes.
std::string hex_klein(std::span<const std::uint8_t> bytes) {
    static constexpr char ziffern[] = "0123456789abcdef";
    std::string aus;
    aus.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        aus += ziffern[b >> 4];
        aus += ziffern[b & 0x0F];
    }
    return aus;
}

// --- Base64 (RFC 4648) in beiden Alphabeten, beim Lesen nur mit kanonischer Auffuellung.

constexpr std::string_view STANDARD = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Differs from STANDARD only in the last two characters. Fernet keys and tokens use this alphabet,
// the salt in the JSON uses STANDARD; a text containing '-' or '_' is rejected when read with the
// other one.
constexpr std::string_view URLSICHER = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Packs up to three bytes into 24 bits and emits them as four 6-bit indexes. The single byte "M"
// (0x4D) gives n = 0x4D0000, indexes 19 and 16, and two fill characters: "TQ==". Empty input gives
// empty text.
std::string b64_kodieren(std::string_view bytes, std::string_view alphabet) {
    std::string aus;
    aus.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        // Counts the bytes from i to the end, not just those of this group; only whether it
        // exceeds 1 or 2 matters. Missing bytes stay zero in n, which yields the zero bits the
        // decoder insists on.
        std::size_t rest = bytes.size() - i;
        if (rest > 1)
            n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (rest > 2)
            n |= static_cast<std::uint8_t>(bytes[i + 2]);
        aus += alphabet[(n >> 18) & 63];
        aus += alphabet[(n >> 12) & 63];
        aus += rest > 1 ? alphabet[(n >> 6) & 63] : '=';
        aus += rest > 2 ? alphabet[n & 63] : '=';
    }
    return aus;
}

// Strict inverse of b64_kodieren: no line breaks, no missing padding, no foreign characters. Empty
// text is valid and gives an empty string, so callers that need a certain length must check it
// themselves.
std::optional<std::string> b64_dekodieren(std::string_view text, std::string_view alphabet) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string aus;
    aus.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Padding is accepted only in this group, so two padded texts joined together are
        // rejected.
        bool letzter = i + 4 == text.size();
        std::uint32_t n = 0;
        int fuellung = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=') {
                // '=' nur am Ende der letzten Gruppe, hoechstens zwei
                if (!letzter || j < 2)
                    return std::nullopt;
                // A fill character still shifts n by six bits, so the real bytes end up in the
                // same positions as in a full group. "QQ==" gives n = 0x410000 and the byte 0x41;
                // "QR==" gives 0x411000, and the leftover 0x1000 makes the check below reject it.
                ++fuellung;
                n <<= 6;
                continue;
            }
            // Once a '=' has been seen, no data character may follow, which excludes forms such as
            // "QQ=Q".
            if (fuellung > 0)
                return std::nullopt;
            auto pos = alphabet.find(c);
            if (pos == std::string_view::npos)
                return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(pos);
        }
        // Kanonisch: die Bits hinter den echten Bytes sind null.
        if ((fuellung == 1 && (n & 0xFF) != 0) || (fuellung == 2 && (n & 0xFFFF) != 0))
            return std::nullopt;
        aus += static_cast<char>((n >> 16) & 0xFF);
        if (fuellung < 2)
            aus += static_cast<char>((n >> 8) & 0xFF);
        if (fuellung < 1)
            aus += static_cast<char>(n & 0xFF);
    }
    return aus;
}

// A view without a copy: the bytes must outlive it. Zero bytes are kept because the length is
// passed along.
std::string_view bytes_als_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// --- Ortszeit

std::string zeitstempel(std::chrono::local_seconds jetzt) {
    // Splitting at the start of the day leaves the time of day as the remainder. 8:03:09 on 1 May
    // 2024 becomes "2024-05-01_08-03-09"; the fixed widths make names sort by time.
    auto tage = std::chrono::floor<std::chrono::days>(jetzt);
    std::chrono::year_month_day datum{tage};
    std::chrono::hh_mm_ss zeit{jetzt - tage};
    return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", static_cast<int>(datum.year()),
                       static_cast<unsigned>(datum.month()), static_cast<unsigned>(datum.day()), zeit.hours().count(),
                       zeit.minutes().count(), zeit.seconds().count());
}

std::chrono::local_seconds ortszeit_jetzt() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // The broken-down time counts years from 1900 and months from 0, hence the two corrections
    // below. The result is wall-clock time without a zone, meant for file names and not for
    // measuring durations.
    localtime_r(&t, &tm);
    using namespace std::chrono;
    local_days tag{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                   day{static_cast<unsigned>(tm.tm_mday)}};
    return tag + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
}

// Bringt die Namensaenderung eines Ordners auf den Datentraeger; ein Fehlschlag aendert nichts am Ergebnis.
void ordner_sichern(const fs::path &ordner) {
    // An empty path means the current folder; parent_path returns one for a bare file name.
    int fd = ::open(ordner.empty() ? "." : ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

// Must be called directly after the failed system call, before anything else can change errno.
DatenFehler letzter_dateifehler() {
    return DatenFehler::datei_errno(errno);
}

// Schritte 6 bis 9: Temp-Datei anlegen (0600, darf noch nicht bestehen), schreiben, sichern, verschieben.
Ergebnis<void> schreibe_neue_datei(const fs::path &temp, const fs::path &ziel, const std::string &inhalt) {
    // O_EXCL makes an existing file an error instead of truncating it, and that foreign file is
    // not deleted, because this return comes before any clean-up.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(letzter_dateifehler());
    // Gesperrt, bis sie verschoben ist: die Aufraeumung eines zweiten Starts laesst sie liegen.
    auto sperre = Zwischensperre::nehmen(temp);
    // The error is passed in already built, so the close and unlink here cannot replace the errno
    // it was made from.
    auto scheitern = [&](DatenFehler f) -> Ergebnis<void> {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(std::move(f));
    };
    std::size_t geschrieben = 0;
    while (geschrieben < inhalt.size()) {
        // write may accept only part of the data, so the loop continues from the bytes already
        // taken. An interruption by a signal before any byte was written is simply repeated.
        ssize_t n = ::write(fd, inhalt.data() + geschrieben, inhalt.size() - geschrieben);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return scheitern(letzter_dateifehler());
        }
        geschrieben += static_cast<std::size_t>(n);
    }
    if (!sperre)
        return scheitern(DatenFehler::datei(sperre.error()));
    // The content has to reach the disk before the rename. In the other order a power failure
    // could leave the final name pointing at an incomplete file.
    if (::fsync(fd) != 0)
        return scheitern(letzter_dateifehler());
    // After close the descriptor must not be closed again, even if it reported an error. That is
    // why this and the rename below clean up by hand instead of through `scheitern`.
    if (::close(fd) != 0) {
        DatenFehler f = letzter_dateifehler();
        ::unlink(temp.c_str());
        return std::unexpected(std::move(f));
    }
    if (::rename(temp.c_str(), ziel.c_str()) != 0) {
        DatenFehler f = letzter_dateifehler();
        ::unlink(temp.c_str());
        return std::unexpected(std::move(f));
    }
    return {};
}

// Shared by ersetze_schluesseldatei, which builds the temporary name, and raeume_schluesselreste,
// which searches for it. Both must use the same text or leftovers would not be found.
constexpr std::string_view NEU_ENDUNG = ".neu-";

// Legt `kandidat` als zweiten Namen von `datei` an; wo das Dateisystem keine harten Verweise kennt (FAT auf
// einem USB-Stick), als auf den Datentraeger gebrachte Kopie. Falsch, wenn der Name schon vergeben ist.
Ergebnis<bool> bewahre_auf(const fs::path &datei, const fs::path &kandidat) {
    // link creates the name or fails in one step, so there is no gap between checking for the name
    // and taking it. Any error other than an existing name leads to the copy below.
    if (::link(datei.c_str(), kandidat.c_str()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    auto inhalt = dateiinhalt_lesen(datei);
    if (!inhalt)
        return std::unexpected(inhalt.error());
    // Wipes the key text from memory on every way out of the function, including the early
    // returns.
    struct Kopie {
        std::string text;
        ~Kopie() { OPENSSL_cleanse(text.data(), text.size()); }
    } kopie{std::move(*inhalt)};
    int fd = ::open(kandidat.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        return std::unexpected(letzter_dateifehler());
    }
    std::size_t geschrieben = 0;
    bool gut = true;
    while (gut && geschrieben < kopie.text.size()) {
        ssize_t n = ::write(fd, kopie.text.data() + geschrieben, kopie.text.size() - geschrieben);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as failure, so the loop cannot run forever.
        gut = n > 0;
        if (gut)
            geschrieben += static_cast<std::size_t>(n);
    }
    gut = gut && ::fsync(fd) == 0;
    // Saved before close and unlink can change errno.
    int fehler = errno;
    // close stands to the left of &&, so the descriptor is released even when writing already
    // failed.
    gut = ::close(fd) == 0 && gut;
    if (!gut) {
        ::unlink(kandidat.c_str());
        return std::unexpected(DatenFehler::datei_errno(fehler == 0 ? EIO : fehler));
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

Ergebnis<void> zufallsbytes(std::span<std::uint8_t> ziel) {
    std::size_t gefuellt = 0;
    while (gefuellt < ziel.size()) {
        // getrandom may deliver fewer bytes than requested or be interrupted, so the loop fills
        // the remainder. After an error the contents of `ziel` must not be used, since a part may
        // already be filled.
        ssize_t n = ::getrandom(ziel.data() + gefuellt, ziel.size() - gefuellt, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(
                DatenFehler::schluessel("Kein Zufall verfuegbar: " + std::string(std::strerror(errno))));
        }
        gefuellt += static_cast<std::size_t>(n);
    }
    return {};
}

std::filesystem::path schluesseldatei_pfad(const std::filesystem::path &datenordner) {
    return datenordner / ".db_schluessel";
}

Ergebnis<std::string> pruefe_schluesseltext(std::string_view text) {
    std::string_view gekuerzt = text::ohne_leerraum(text);
    if (ist_hex64(gekuerzt))
        return std::string(gekuerzt);
    return std::unexpected(DatenFehler::schluessel(
        "Das ist kein g\xC3\xBCltiger Datenbank-Schl\xC3\xBCssel (muss aus genau 64 Hex-Zeichen bestehen, wie er z. "
        "B. beim Schl\xC3\xBCssel anzeigen erscheint)."));
}

Ergebnis<std::string> datenbank_schluessel_lesen(const fs::path &pfad) {
    std::string kandidat, quelle;
    const char *umgebung = std::getenv("ZUQ_DB_KEY");
    // A variable that is unset, empty or not UTF-8 falls through to the file. One that is set but
    // holds something else, for instance only spaces, does not: it ends in the format error below,
    // so a mistyped key is noticed instead of being silently replaced by the file's.
    if (umgebung != nullptr && *umgebung != '\0' && text::ist_utf8(umgebung)) {
        kandidat = text::ohne_leerraum(umgebung);
        quelle = "Umgebungsvariable ZUQ_DB_KEY";
    } else {
        // Checked ahead of reading so that an absent file gets its own message; errors from the
        // reading itself are passed on unchanged.
        struct stat info {};
        if (::stat(pfad.c_str(), &info) != 0)
            return std::unexpected(
                DatenFehler::schluessel(fmt::format("Kein Datenbank-Schluessel gefunden ({} fehlt).", pfad.string())));
        auto gelesen = dateiinhalt_lesen(pfad);
        if (!gelesen)
            return std::unexpected(std::move(gelesen.error()));
        std::string inhalt = std::move(*gelesen);
        if (!text::ist_utf8(inhalt))
            return std::unexpected(DatenFehler::datei("stream did not contain valid UTF-8"));
        kandidat = text::ohne_leerraum(inhalt);
        quelle = pfad.string();
    }
    // Both sources meet here. The message names `quelle` and never the rejected text, which could
    // be a nearly correct key.
    if (ist_hex64(kandidat))
        return kandidat;
    return std::unexpected(DatenFehler::schluessel(
        fmt::format("Der Datenbank-Schluessel aus {} hat nicht das erwartete Format (64 Hex-Zeichen).", quelle)));
}

Ergebnis<std::string> erzeuge_datenbank_schluessel() {
    std::array<std::uint8_t, 32> bytes{};
    if (auto r = zufallsbytes(bytes); !r)
        return std::unexpected(r.error());
    std::string schluessel = hex_klein(bytes);
    // The raw bytes are wiped once their text form exists; the returned text is the caller's to
    // protect.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return schluessel;
}

Ergebnis<std::optional<fs::path>> ersetze_schluesseldatei(const fs::path &pfad, std::string_view text,
                                                          std::chrono::local_seconds jetzt) {
    return ersetze_schluesseldatei(pfad, text, jetzt, schreibe_neue_datei);
}

Ergebnis<std::optional<fs::path>> ersetze_schluesseldatei(const fs::path &pfad, std::string_view text,
                                                          std::chrono::local_seconds jetzt,
                                                          const Schluesselschreiber &schreiber) {
    // Checked before the disk is touched: an invalid key creates neither a folder nor a kept
    // predecessor.
    auto schluessel = pruefe_schluesseltext(text);
    if (!schluessel)
        return std::unexpected(schluessel.error());

    fs::path ordner = pfad.parent_path();
    std::error_code ec;
    if (!ordner.empty()) {
        fs::create_directories(ordner, ec);
        if (ec)
            return std::unexpected(DatenFehler::datei(ec));
    }
    std::string name = pfad.has_filename() ? text::utf8_verlustbehaftet(pfad.filename().string()) : ".db_schluessel";
    // A path ending in a slash has no file name, so "daten/" leads to "daten/.db_schluessel".
    // Otherwise the target keeps its exact bytes, while the side names are built from the UTF-8
    // form in `name`.
    fs::path ziel = pfad.has_filename() ? pfad : ordner / name;

    // Der Vorgaenger entsteht als zweiter Name (oder Kopie) der alten Datei, die selbst an ihrem Platz bleibt,
    // bis die neue sie in einem Schritt ersetzt: wird das Programm an irgendeiner Stelle beendet, haelt `ziel`
    // den alten oder den neuen Schluessel, nie nichts.
    std::optional<fs::path> vorher;
    // symlink_status looks at the entry itself, so a symbolic link counts as present even if its
    // target is missing.
    if (fs::exists(fs::symlink_status(ziel, ec))) {
        // Zwei Ersetzungen in derselben Sekunde: die fruehere Aufbewahrung darf nicht ueberschrieben werden.
        std::string basis = name + ".vorherig-" + zeitstempel(jetzt);
        fs::path kandidat = ordner / basis;
        // Tries the plain name, then "-2", "-3" and so on. bewahre_auf reports a taken name with
        // false, which alone keeps the loop going; an error ends the whole replacement with the
        // old file in place.
        for (int n = 2;; ++n) {
            auto angelegt = bewahre_auf(ziel, kandidat);
            if (!angelegt)
                return std::unexpected(angelegt.error());
            if (*angelegt)
                break;
            kandidat = ordner / fmt::format("{}-{}", basis, n);
        }
        (void)::chmod(kandidat.c_str(), 0600);
        // The second name should be on disk before the original name is given to the new key.
        ordner_sichern(ordner);
        vorher = kandidat;
    }
    // Scheitert das Schreiben, steht die alte Datei noch an ihrem Platz; die Aufbewahrung waere nur eine
    // zweite Kopie des gueltigen Schluessels.
    auto aufgeben = [&](DatenFehler f) -> Ergebnis<std::optional<fs::path>> {
        if (vorher) {
            ::unlink(vorher->c_str());
            ordner_sichern(ordner);
        }
        return std::unexpected(std::move(f));
    };
    std::array<std::uint8_t, 4> zufall{};
    if (auto r = zufallsbytes(zufall); !r)
        return aufgeben(r.error());
    // The temporary file lies in the target's folder because rename works only within one file
    // system. Four random bytes give eight digits, as in ".db_schluessel.neu-0a1b2c3d".
    fs::path temp = ordner / (name + std::string(NEU_ENDUNG) + hex_klein(zufall));
    // The line end is harmless to datenbank_schluessel_lesen, which trims the content before
    // checking it.
    if (auto r = schreiber(temp, ziel, *schluessel + "\n"); !r)
        return aufgeben(r.error());
    // Makes the rename itself durable; until then a power failure may bring the old entry back.
    ordner_sichern(ordner);
    return vorher;
}

void raeume_schluesselreste(const fs::path &pfad) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(pfad, ec)))
        return; // ohne Schluesseldatei koennte der Rest der einzige neue Schluessel sein
    const std::string praefix = pfad.filename().string() + std::string(NEU_ENDUNG);
    // Iterating an empty path would fail, so a bare file name is searched in the current folder.
    fs::path ordner = pfad.parent_path().empty() ? fs::path(".") : pfad.parent_path();
    bool entfernt = false;
    for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        // At least one character must follow the prefix. The removal comes last in the condition,
        // so it is attempted only for matching names, and its result decides whether the folder
        // has to be flushed.
        if (n.size() > praefix.size() && n.starts_with(praefix) && zwischendatei_entfernen(it->path()))
            entfernt = true;
    }
    if (entfernt)
        ordner_sichern(ordner);
}

Ergebnis<std::optional<fs::path>> ersetze_schluesseldatei(const fs::path &pfad, std::string_view text) {
    return ersetze_schluesseldatei(pfad, text, ortszeit_jetzt());
}

// ---------------------------------------------------------------------------------------------------------
// Fernet und PBKDF2

std::string base64_kodieren(std::string_view bytes) {
    return b64_kodieren(bytes, STANDARD);
}
std::optional<std::string> base64_dekodieren(std::string_view text) {
    return b64_dekodieren(text, STANDARD);
}

// Shared by the key files (RUNDEN) and pin_hash (PIN_ITERATIONEN). The same password, salt and
// round count give the same 32 bytes, which is what makes import and comparison possible.
std::array<std::uint8_t, 32> pbkdf2_hmac_sha256(std::string_view passwort, std::string_view salt,
                                                std::uint32_t iterationen) {
    std::array<std::uint8_t, 32> aus{};
    int ok = PKCS5_PBKDF2_HMAC(passwort.data(), static_cast<int>(passwort.size()),
                               reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                               static_cast<int>(iterationen), EVP_sha256(), static_cast<int>(aus.size()), aus.data());
    if (ok != 1)
        throw std::logic_error("PBKDF2-HMAC-SHA256 ist in OpenSSL immer verfuegbar");
    return aus;
}

std::string FernetSchluessel::als_text() const {
    return b64_kodieren(bytes_als_text(bytes), URLSICHER);
}

std::optional<FernetSchluessel> FernetSchluessel::aus_text(std::string_view text) {
    auto roh = b64_dekodieren(text, URLSICHER);
    // The length check is needed besides the decoding: 44 characters with one '=' give 32 bytes,
    // but 44 without padding give 33.
    if (!roh || roh->size() != 32)
        return std::nullopt;
    FernetSchluessel s;
    std::memcpy(s.bytes.data(), roh->data(), 32);
    return s;
}

FernetSchluessel fernet_schluessel_aus_passphrase(std::string_view passphrase, std::string_view salt) {
    FernetSchluessel s;
    s.bytes = pbkdf2_hmac_sha256(passphrase, salt, RUNDEN);
    // Die Textform dieser 32 Bytes ist immer ein gueltiger Fernet-Schluessel.
    if (!FernetSchluessel::aus_text(s.als_text()))
        throw std::logic_error("32 Byte ergeben immer einen gueltigen Fernet-Schluessel");
    return s;
}

namespace {

std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> schluessel, std::string_view daten) {
    std::array<std::uint8_t, 32> aus{};
    unsigned int laenge = 0;
    HMAC(EVP_sha256(), schluessel.data(), static_cast<int>(schluessel.size()),
         reinterpret_cast<const unsigned char *>(daten.data()), daten.size(), aus.data(), &laenge);
    return aus;
}

// AES-128-CBC mit PKCS#7-Auffuellung; leer, wenn OpenSSL ablehnt (beim Entschluesseln: falsche Auffuellung).
std::optional<std::string> aes_cbc(bool verschluesseln, std::span<const std::uint8_t> schluessel,
                                   std::span<const std::uint8_t> iv, std::string_view eingabe) {
    // The unique_ptr frees the context on every return, which also clears the key material held in
    // it.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, schluessel.data(), iv.data(),
                          verschluesseln ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes, so one extra block is always enough. A 64-character key encrypts
    // to 80 bytes; decrypting those gives 64 again, and the resize below cuts the buffer to what
    // was really written.
    std::string aus(eingabe.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    auto *ziel = reinterpret_cast<unsigned char *>(aus.data());
    if (EVP_CipherUpdate(ctx.get(), ziel, &n1, reinterpret_cast<const unsigned char *>(eingabe.data()),
                         static_cast<int>(eingabe.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), ziel + n1, &n2) != 1)
        return std::nullopt;
    aus.resize(static_cast<std::size_t>(n1 + n2));
    return aus;
}

} // namespace

std::string fernet_verschluesseln(const FernetSchluessel &schluessel, std::string_view klartext, std::int64_t zeit,
                                  const std::array<std::uint8_t, 16> &iv) {
    // The first half of the key signs and the second encrypts. fernet_entschluesseln must split it
    // the same way.
    std::span<const std::uint8_t> signatur(schluessel.bytes.data(), 16),
        verschluesselung(schluessel.bytes.data() + 16, 16);
    auto chiffre = aes_cbc(true, verschluesselung, iv, klartext);
    if (!chiffre)
        throw std::logic_error("AES-128-CBC verschluesselt immer");
    std::string token;
    token += '\x80';
    // The time goes in as eight bytes, highest first, as the Fernet format requires.
    auto z = static_cast<std::uint64_t>(zeit);
    for (int i = 7; i >= 0; --i)
        token += static_cast<char>((z >> (8 * i)) & 0xFF);
    token.append(reinterpret_cast<const char *>(iv.data()), iv.size());
    token += *chiffre;
    // The HMAC covers version, time, IV and ciphertext, so it has to be computed after all of them
    // are appended. For a 64-character key the token is 1 + 8 + 16 + 80 + 32 = 137 bytes, or 184
    // Base64 characters.
    auto mac = hmac_sha256(signatur, token);
    token.append(reinterpret_cast<const char *>(mac.data()), mac.size());
    return b64_kodieren(token, URLSICHER);
}

std::optional<std::string> fernet_entschluesseln(const FernetSchluessel &schluessel, std::string_view token,
                                                 std::int64_t jetzt) {
    auto roh = b64_dekodieren(token, URLSICHER);
    // Version (1) + Zeit (8) + IV (16) + mindestens ein Block (16) + HMAC (32)
    if (!roh || roh->size() < 73 || (roh->size() - 57) % 16 != 0)
        return std::nullopt;
    const auto *b = reinterpret_cast<const std::uint8_t *>(roh->data());
    if (b[0] != 0x80)
        return std::nullopt;
    // Reassembled as unsigned, highest byte first. The comparison with INT64_MAX below comes
    // before the signed cast, so a huge value cannot turn into a negative time and pass as old.
    std::uint64_t zeit = 0;
    for (int i = 1; i <= 8; ++i)
        zeit = (zeit << 8) | b[i];
    // Ein Token aus der Zukunft (mehr als 60 s) wird abgewiesen.
    if (zeit > static_cast<std::uint64_t>(INT64_MAX) || static_cast<std::int64_t>(zeit) > jetzt + 60)
        return std::nullopt;
    std::span<const std::uint8_t> signatur(schluessel.bytes.data(), 16),
        verschluesselung(schluessel.bytes.data() + 16, 16);
    std::string_view signiert(roh->data(), roh->size() - 32);
    auto mac = hmac_sha256(signatur, signiert);
    // Compared before decryption, so altered data never reaches the cipher. CRYPTO_memcmp takes
    // the same time wherever the first difference lies.
    if (CRYPTO_memcmp(mac.data(), b + roh->size() - 32, 32) != 0)
        return std::nullopt;
    // The IV follows version and time at offset 9, the ciphertext starts at 9 + 16 = 25. The 57
    // subtracted below are those 25 bytes plus the 32 of the HMAC.
    std::span<const std::uint8_t> iv(b + 9, 16);
    return aes_cbc(false, verschluesselung, iv, std::string_view(roh->data() + 25, roh->size() - 57));
}

// ---------------------------------------------------------------------------------------------------------
// Schluesseldatei

Ergebnis<std::string> lies_schluesseldatei(std::string_view inhalt, std::string_view passphrase,
                                           std::chrono::system_clock::time_point jetzt) {
    if (passphrase.empty())
        return std::unexpected(DatenFehler::schluessel("Bitte die Passphrase eingeben."));
    // One message for every structural defect. These checks run before the 600000 rounds, so an
    // unrelated file is turned away without the costly derivation.
    const auto ungueltig = DatenFehler::schluessel("Das ist keine gueltige ZUQ-Tool-Schluesseldatei.");
    if (!text::ist_utf8(inhalt))
        return std::unexpected(ungueltig);
    auto gelesen = kern::lies_json(inhalt);
    if (!gelesen || !gelesen->is_object())
        return std::unexpected(ungueltig);
    const Json &json = *gelesen;
    auto verfahren = json.find("verfahren");
    if (verfahren == json.end() || !verfahren->is_string() || verfahren->get_ref<const std::string &>() != VERFAHREN)
        return std::unexpected(ungueltig);
    auto salt_text = json.find("salt");
    if (salt_text == json.end() || !salt_text->is_string())
        return std::unexpected(ungueltig);
    auto salt = base64_dekodieren(salt_text->get_ref<const std::string &>());
    if (!salt)
        return std::unexpected(ungueltig);
    auto daten = json.find("daten");
    if (daten == json.end() || !daten->is_string())
        return std::unexpected(ungueltig);

    FernetSchluessel fernet = fernet_schluessel_aus_passphrase(passphrase, *salt);
    std::int64_t sekunden = std::chrono::duration_cast<std::chrono::seconds>(jetzt.time_since_epoch()).count();
    // A wrong passphrase yields a different signing key and fails at the HMAC just as a damaged
    // token does. The two cannot be told apart, which is why the message below names both.
    auto klartext = fernet_entschluesseln(fernet, daten->get_ref<const std::string &>(), sekunden);
    // Wiped before the result is examined, so the failure path is covered as well.
    OPENSSL_cleanse(fernet.bytes.data(), fernet.bytes.size());
    if (!klartext)
        return std::unexpected(DatenFehler::schluessel("Falsche Passphrase oder beschaedigte Schluesseldatei."));
    // A valid token proves only that its writer knew the passphrase. The content is checked too,
    // without trimming, so a key followed by a line end is rejected.
    if (!text::ist_utf8(*klartext) || !ist_hex64(*klartext))
        return std::unexpected(
            DatenFehler::schluessel("Die entschluesselte Datei enthaelt keinen gueltigen Datenbank-Schluessel."));
    return std::move(*klartext);
}

Ergebnis<std::string> lies_schluesseldatei(std::string_view inhalt, std::string_view passphrase) {
    return lies_schluesseldatei(inhalt, passphrase, std::chrono::system_clock::now());
}

// Deterministic: the same arguments give the same text. `schluessel` is taken unchecked, and
// lies_schluesseldatei hands it back only if it consists of 64 hexadecimal digits.
std::string schluesseldatei_inhalt(std::string_view schluessel, std::string_view passphrase, std::string_view salt,
                                   const std::array<std::uint8_t, 16> &iv, std::int64_t zeit) {
    FernetSchluessel fernet = fernet_schluessel_aus_passphrase(passphrase, salt);
    std::string token = fernet_verschluesseln(fernet, schluessel, zeit, iv);
    OPENSSL_cleanse(fernet.bytes.data(), fernet.bytes.size());
    // The values go in without JSON escaping. That works because the method name is fixed and
    // Base64 contains neither quotes nor backslashes.
    return fmt::format("{{\"verfahren\": \"{}\", \"salt\": \"{}\", \"daten\": \"{}\"}}", VERFAHREN,
                       base64_kodieren(salt), token);
}

Ergebnis<std::string> erzeuge_schluesseldatei(std::string_view schluessel, std::string_view passphrase) {
    // Salt and IV are drawn anew for each export, so exporting the same key twice with the same
    // passphrase gives different files. Neither is secret; both travel inside the file.
    std::array<std::uint8_t, 16> salt{}, iv{};
    if (auto r = zufallsbytes(salt); !r)
        return std::unexpected(r.error());
    if (auto r = zufallsbytes(iv); !r)
        return std::unexpected(r.error());
    auto zeit = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return schluesseldatei_inhalt(schluessel, passphrase, bytes_als_text(salt), iv, zeit.count());
}

std::string hex_kodieren(const std::vector<unsigned char> &bytes) {
    static constexpr char ziffern[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        text += ziffern[b >> 4];
        text += ziffern[b & 0x0f];
    }
    return text;
}

std::optional<unsigned char> lies_hex_paar(std::string_view text, std::size_t stelle) {
    if (stelle + 1 >= text.size())
        return std::nullopt;
    // hexwert marks a non-digit with a negative value, so both halves are checked before
    // combining. "4f" gives 4 * 16 + 15 = 79.
    int hoch = zuq::text::hexwert(text[stelle]), tief = zuq::text::hexwert(text[stelle + 1]);
    if (hoch < 0 || tief < 0)
        return std::nullopt;
    return static_cast<unsigned char>(hoch * 16 + tief);
}

// The result contains neither salt nor round count. To check a PIN later, the caller must keep the
// salt and compute again with the same PIN_ITERATIONEN.
std::string pin_hash(std::string_view pin, const std::vector<unsigned char> &salt) {
    std::string_view salz(reinterpret_cast<const char *>(salt.data()), salt.size());
    auto bytes = pbkdf2_hmac_sha256(pin, salz, PIN_ITERATIONEN);
    return hex_kodieren(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

} // namespace zuq::daten
