#pragma once
// Application log: one text line per entry in <datenordner>/protokoll/zuq-tool.log, rotated into
// zuq-tool.log.1 … .4 before a line would bring the current file to the rotation size.
//
// Invariants:
//  1. An object either has a path (its folder existed when it was built) or writes nothing, ever.
//  2. Size check, rotation and the append of one line form one step under the object's own lock;
//     the lock belongs to the object, not to the file (short-lived objects of other threads do not share it).
//  3. Writing never fails visibly: a line that cannot be written is lost, without any message.
//  4. The current file only reaches the rotation size when one line alone is that long.
//  5. The object keeps zuq-tool.log open between lines; it opens it again after a rotation and whenever the
//     path no longer names the file it holds (rotated or removed by another object or by hand).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::daten {

class Anwendungsprotokoll {
public:
    static constexpr std::uint64_t ROTATIONSGROESSE = 1'000'000;

    // An object without a path: writes nothing.
    Anwendungsprotokoll() = default;
    explicit Anwendungsprotokoll(std::filesystem::path datei, std::uint64_t rotationsgroesse = ROTATIONSGROESSE);

    Anwendungsprotokoll(Anwendungsprotokoll &&) noexcept = default;
    Anwendungsprotokoll &operator=(Anwendungsprotokoll &&) noexcept = default;
    Anwendungsprotokoll(const Anwendungsprotokoll &) = delete;
    Anwendungsprotokoll &operator=(const Anwendungsprotokoll &) = delete;

    // The path of zuq-tool.log, or nothing when the log folder could not be created.
    const std::optional<std::filesystem::path> &pfad() const { return pfad_; }
    std::uint64_t rotationsgroesse() const { return rotationsgroesse_; }

private:
    friend void protokollzeile_schreiben(const Anwendungsprotokoll &, std::string_view);
    std::optional<std::filesystem::path> pfad_;
    std::uint64_t rotationsgroesse_ = ROTATIONSGROESSE;
    // The lock and the open file, behind a pointer so that the object can move into the state that owns it;
    // none for an object without a path. Shared only so that holders of this header need not see `Offen`.
    struct Offen;
    std::shared_ptr<Offen> offen_;
};

// Creates <datenordner>/protokoll (with missing parents) and returns an object for its zuq-tool.log;
// an object without a path when the folder cannot be created. Reports no error.
Anwendungsprotokoll lege_protokoll_an(const std::filesystem::path &datenordner);

// Appends "<local time> <stufe> [<ziel>] <nachricht>\n". The message is written as given (not escaped):
// a line feed inside it starts a further physical line. Returns after the line was written or lost.
void protokolliere(const Anwendungsprotokoll &protokoll, std::string_view stufe, std::string_view ziel,
                   std::string_view nachricht);

// Appends one finished line (it must end with its line feed), rotating first when due. The step of
// `protokolliere` after the line is built; the caller supplies exactly the bytes to be written.
void protokollzeile_schreiben(const Anwendungsprotokoll &protokoll, std::string_view zeile);

// The whole log, oldest part first: zuq-tool.log.3, .2, .1 and zuq-tool.log of <datenordner>/protokoll,
// each only when it is a regular file; invalid UTF-8 replaced by U+FFFD. zuq-tool.log.4 is never read.
// An unreadable file contributes "(Datei <name> nicht lesbar: <grund>)\n". Takes no lock, never fails.
std::string protokoll_lesen(const std::filesystem::path &datenordner);

// Invalid UTF-8 sequences of `bytes` replaced by U+FFFD (one per maximal ill-formed subpart).
std::string utf8_bereinigen(std::string_view bytes);

// Local time of now in strftime form `format`.
std::string ortszeit_text(const char *format);

} // namespace zuq::daten
