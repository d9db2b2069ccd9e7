/*
 * Takes in an uploaded import file piece by piece, keeps it under a random identifier and finds or
 * removes it later. Importannahme::anfang checks the ending and starts an Importempfang, whose
 * data goes into a locked ".teil" file. ablegen closes that file and renames it to its final name,
 * after which abgelegter_import can find it by the identifier. If a reception ends before that,
 * the destructor removes the partial file. importablage_aufraeumen deletes what has outlived the
 * retention time.
 */
#include "daten/teilnehmer/importablage.hpp"

#include "daten/speicher/schluessel.hpp"
#include "kern/schueler_import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace zuq::daten {

namespace {

namespace fs = std::filesystem;

std::string systemtext(std::error_code fehler) {
    return DatenFehler::datei(fehler).text;
}

// Failure goes into `ec` instead of being thrown, which the destructor of Importempfang relies on.
void ablagedatei_loeschen(const fs::path &pfad) {
    std::error_code ec;
    fs::remove(pfad, ec); // a file that stays is removed by a later clean-up
}

} // namespace

// Returns the entry of IMPORT_ENDUNGEN, not the spelling in the given name. The file is stored
// with that entry, so abgelegter_import, which tries the same list, finds it however the upload
// was spelled.
std::optional<std::string_view> importendung_von(std::string_view dateiname) {
    const std::string klein = kern::import_klein(dateiname);
    for (auto endung : IMPORT_ENDUNGEN)
        if (klein.ends_with(endung))
            return endung;
    return std::nullopt;
}

// The permitted characters include neither a dot nor a slash, so an identifier cannot name another
// folder when it is joined to a path. The length range covers the 32 characters that
// importkennung_erzeugen produces.
bool importkennung_wohlgeformt(std::string_view kennung) {
    return kennung.size() >= 20 && kennung.size() <= 64 && std::all_of(kennung.begin(), kennung.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
           });
}

std::optional<std::string> importkennung_erzeugen() {
    std::array<std::uint8_t, 24> bytes{};
    if (!zufallsbytes(bytes))
        return std::nullopt;
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string kennung;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes form 24 bits, read as four groups of six, highest first; 24 bytes thus give
        // 32 characters without padding. Bytes 0, 0, 1 give "AAAB". The alphabet has 64
        // characters, so a six-bit value fits it exactly.
        const std::uint32_t block = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int verschiebung = 18; verschiebung >= 0; verschiebung -= 6)
            kennung += ALPHABET[(block >> verschiebung) & 0x3F];
    }
    return kennung;
}

// An existing folder is no error, so this can precede every access; a mere lookup may therefore
// create the folder.
Ergebnis<fs::path> importablage_ordner(const fs::path &datenordner) {
    const fs::path ordner = datenordner / IMPORTABLAGE_ORDNERNAME;
    std::error_code ec;
    fs::create_directories(ordner, ec);
    if (ec)
        return std::unexpected(DatenFehler::datei(ec));
    return ordner;
}

void importablage_aufraeumen(const fs::path &datenordner, fs::file_time_type jetzt) {
    const auto grenze = jetzt - IMPORTABLAGE_AUFBEWAHRUNG;
    std::error_code ec;
    // A missing folder ends up here as an error and simply means there is nothing to clean.
    fs::directory_iterator it(datenordner / IMPORTABLAGE_ORDNERNAME, ec);
    if (ec)
        return;
    for (const fs::directory_iterator ende; it != ende; it.increment(ec)) {
        if (ec)
            return;
        std::error_code e;
        // Looks at the entry itself, not at a link's target. The separate error variable lets one
        // unreadable entry be skipped without ending the run.
        const auto art = it->symlink_status(e).type();
        if (e || art == fs::file_type::directory || art == fs::file_type::symlink)
            continue;
        const auto geschrieben = it->last_write_time(e);
        // The ending is not checked, so partial files left behind by a process that died age out
        // as well.
        if (!e && geschrieben < grenze)
            fs::remove(it->path(), e);
    }
}

Ergebnis<std::optional<fs::path>> abgelegter_import(const fs::path &datenordner, std::string_view kennung) {
    if (!importkennung_wohlgeformt(kennung)) // invariant 1
        return std::nullopt;
    auto ordner = importablage_ordner(datenordner);
    if (!ordner)
        return std::unexpected(std::move(ordner.error()));
    // The identifier does not contain the ending, so each possible one is tried. A symbolic link
    // is not accepted as a regular file.
    for (auto endung : IMPORT_ENDUNGEN) {
        fs::path pfad = *ordner / (std::string(kennung) + std::string(endung));
        std::error_code ec;
        if (fs::symlink_status(pfad, ec).type() == fs::file_type::regular && !ec)
            return pfad;
    }
    return std::nullopt;
}

void abgelegten_import_verwerfen(const fs::path &pfad) {
    ablagedatei_loeschen(pfad);
}

// ---------------------------------------------------------------------------------------------------------
// Reception

Importempfang::Importempfang(std::string kennung, fs::path ziel, fs::path teil, int fd, Zwischensperre sperre)
    : kennung_(std::move(kennung)), ziel_(std::move(ziel)), teil_(std::move(teil)), fd_(fd),
      sperre_(std::move(sperre)) {}

// The source must give up descriptor and partial path, or its destructor would close and delete
// the file the new object is still writing.
Importempfang::Importempfang(Importempfang &&andere) noexcept
    : kennung_(std::move(andere.kennung_)), ziel_(std::move(andere.ziel_)), teil_(std::exchange(andere.teil_, {})),
      fd_(std::exchange(andere.fd_, -1)), sperre_(std::move(andere.sperre_)) {}

Importempfang::~Importempfang() {
    (void)schliessen();
    // Removed while still locked: the lock goes with the members, after this.
    if (!teil_.empty())
        ablagedatei_loeschen(teil_);
}

std::expected<Importempfang, Importempfang::Fehler> Importempfang::beginnen(const fs::path &datenordner,
                                                                            std::string_view endung) {
    auto ordner = importablage_ordner(datenordner);
    if (!ordner)
        return std::unexpected(Fehler{Abbruch::Ordner, std::move(ordner.error().text)});
    auto kennung = importkennung_erzeugen();
    if (!kennung)
        return std::unexpected(Fehler{Abbruch::Zufall, {}});
    const std::string name = *kennung + std::string(endung);
    // The extra suffix hides the unfinished file from abgelegter_import, which asks for exact
    // names. Being in the same folder as the target, it can later be put in place by a plain
    // rename.
    fs::path teil = *ordner / (name + ".teil");
    // Mode 0600 gives access to the owner alone, and O_CLOEXEC keeps the descriptor out of
    // programs started by this process.
    const int fd = ::open(teil.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(Fehler{Abbruch::Schreiben, systemtext(letzter_fehler())});
    // From here the object owns the file: a failed lock below removes it again.
    Importempfang empfang(std::move(*kennung), *ordner / name, std::move(teil), fd, {});
    auto sperre = Zwischensperre::nehmen(empfang.teil_);
    if (!sperre)
        return std::unexpected(Fehler{Abbruch::Schreiben, systemtext(sperre.error())});
    empfang.sperre_ = std::move(*sperre);
    return empfang;
}

// Pieces land in the file in call order. Call this before ablegen, which closes the descriptor.
std::expected<void, Importempfang::Fehler> Importempfang::schreiben(std::string_view stueck) {
    if (auto ok = alles_schreiben(fd_, stueck); !ok)
        return std::unexpected(Fehler{Abbruch::Schreiben, systemtext(ok.error())});
    return {};
}

Ergebnis<fs::path> Importempfang::ablegen() {
    // Closing comes first because a write error may show up only then, and such a file must not
    // get its final name.
    if (auto ok = schliessen(); !ok)
        return std::unexpected(DatenFehler::datei(std::move(ok.error())));
    std::error_code ec;
    fs::rename(teil_, ziel_, ec);
    if (ec)
        return std::unexpected(DatenFehler::datei(ec));
    // An empty path tells the destructor there is nothing left to remove. After a failed rename it
    // stays set, and the partial file is deleted.
    teil_.clear();
    return ziel_;
}

std::expected<void, std::string> Importempfang::schliessen() {
    if (fd_ < 0)
        return {};
    const int r = ::close(fd_);
    // Reset before the result is checked, so a later call does nothing. A second close could hit
    // another file that has been given the same number.
    fd_ = -1;
    if (r != 0 && errno != EINTR)
        return std::unexpected(systemtext(letzter_fehler()));
    return {};
}

bool Importannahme::anfang(const std::string &name) {
    dateiname = name;
    // Returns false without setting `abbruch`, which lets the caller tell an empty file field from
    // a refused file.
    if (name.empty())
        return false; // no file chosen
    auto endung = importendung_von(name);
    if (!endung)
        return halt(Abbruch::Endung);
    auto begonnen = Importempfang::beginnen(datenordner_, *endung);
    if (!begonnen)
        return halt(begonnen.error());
    empfang.emplace(std::move(*begonnen));
    return true;
}

bool Importannahme::schreiben(std::string_view stueck) {
    // Requires that anfang returned true before; `empfang` is dereferenced without a check.
    if (auto ok = empfang->schreiben(stueck); !ok)
        return halt(ok.error());
    return true;
}

// The constant false lets callers record the reason and stop in one return statement.
bool Importannahme::halt(Abbruch grund, std::string text) {
    abbruch = grund;
    fehlertext = std::move(text);
    return false;
}

bool Importannahme::halt(Importempfang::Fehler fehler) {
    using A = Importempfang::Abbruch;
    const Abbruch grund = fehler.abbruch == A::Ordner   ? Abbruch::Ordner
                          : fehler.abbruch == A::Zufall ? Abbruch::Zufall
                                                        : Abbruch::Schreiben;
    return halt(grund, std::move(fehler.systemtext));
}

} // namespace zuq::daten
