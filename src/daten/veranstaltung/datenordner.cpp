/*
 * Finds a data folder the program can write to, moves old data there if wanted, and takes the lock
 * on it. A folder set in the environment is final. Otherwise the settings files are searched in
 * order, then the default is tried, and the dialog repeats until the write test passes or the user
 * cancels. Copying comes before remembering, so a failed copy leaves the settings pointing at the
 * old folder. The lock is a separate, later step that needs the folder the write test has created.
 */
#include "daten/veranstaltung/datenordner.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenkontext.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace zuq::daten {

namespace fs = std::filesystem;

namespace {

// Shared by the write test, the copy and the content check: a scratch file left by a killed
// program is neither copied nor taken for data.
constexpr std::string_view SCHREIBTEST = ".schreibtest-";

// A variable that is set but empty yields an empty string, not nothing, so the callers fall back
// only when it is unset.
std::optional<std::string> umgebung(const char *name) {
    const char *wert = std::getenv(name);
    if (!wert)
        return std::nullopt;
    return std::string(wert);
}

fs::path heimordner() {
    if (auto h = umgebung("HOME"))
        return *h;
    if (auto h = umgebung("USERPROFILE"))
        return *h;
    return ".";
}

// The order counts twice: reading takes the first file that names a folder, writing stops at the
// first file that can be written. With only HOME=/home/x set, the candidates are
// /home/x/ZUQ-Tool/einstellungen.json and then /home/x/.zuq-tool/einstellungen.json.
std::vector<fs::path> einstellungs_kandidaten() {
    if (auto datei = umgebung("ZUQ_EINSTELLUNGEN"))
        return {fs::path(*datei)};
    fs::path lokal = umgebung("LOCALAPPDATA").value_or(heimordner().string());
    return {lokal / "ZUQ-Tool" / "einstellungen.json", heimordner() / ".zuq-tool" / "einstellungen.json"};
}

fs::path standard_datenordner() {
    return fs::path(umgebung("APPDATA").value_or(heimordner().string())) / "ZUQ-Tool";
}

bool ist_schreibtest(const fs::path &eintrag) {
    return eintrag.filename().native().starts_with(SCHREIBTEST);
}

// Component by component, ignoring empty components, so "a/b" and "a//b/" are the same path.
bool gleicher_pfad(const fs::path &a, const fs::path &b) {
    // Iterating "a//b/" gives "a", "b" and an empty last component for the trailing slash; without
    // the filter it would differ from "a/b". The comparison is of names alone: links, "." and ".."
    // are not resolved.
    auto teile = [](const fs::path &p) {
        std::vector<fs::path> t;
        for (const auto &teil : p)
            if (!teil.empty())
                t.push_back(teil);
        return t;
    };
    return teile(a) == teile(b);
}

// A settings file that is there but cannot be read or holds no JSON object; moved aside.
struct DefekteEinstellungen {
    fs::path datei;
    fs::path aufbewahrt; // empty when the move failed
};

// Moved aside as "<name>.defekt-<stamp>": a later write of the settings then cannot replace the only trace
// of the folder the file named.
DefekteEinstellungen als_defekt_behalten(const fs::path &datei) {
    fs::path ziel = datei.parent_path() / (datei.filename().native() + ".defekt-" + zeit_dateiname(systemzeit_lokal()));
    std::error_code ec;
    // A failed move is not fatal. The empty path makes the notice leave out the new name, and the
    // search goes on with the next candidate.
    fs::rename(datei, ziel, ec);
    return {datei, ec ? fs::path{} : ziel};
}

// Stops at the first candidate that names a folder; later files are then not looked at, so a
// broken one among them stays in place unreported. Broken files met before the hit are moved aside
// and added to `defekt`, even when a folder is found afterwards.
std::optional<fs::path> gemerkter_ordner(const std::vector<fs::path> &kandidaten,
                                         std::vector<DefekteEinstellungen> &defekt) {
    for (const auto &datei : kandidaten) {
        if (nichts_unter(datei))
            continue;
        auto bytes = dateiinhalt_lesen(datei);
        auto wert = bytes ? lies_json_text(*bytes) : std::nullopt;
        // Valid JSON that is not an object, such as [], counts as broken too. An object without a
        // usable "datenordner" is not broken: it is skipped and stays where it is.
        if (!wert || !wert->is_object()) {
            defekt.push_back(als_defekt_behalten(datei));
            continue;
        }
        auto it = wert->find("datenordner");
        if (it == wert->end() || !it->is_string())
            continue;
        std::string ordner = trimme_leerraum(it->get<std::string>());
        if (!ordner.empty())
            return fs::path(ordner);
    }
    return std::nullopt;
}

std::string einstellungs_hinweis(const std::vector<DefekteEinstellungen> &defekt, const fs::path &ordner) {
    std::string text;
    for (const auto &d : defekt) {
        text += fmt::format("Die Einstellungsdatei {} war beschädigt oder nicht lesbar", d.datei.string());
        text +=
            d.aufbewahrt.empty() ? std::string(". ") : fmt::format(" und liegt jetzt als {}. ", d.aufbewahrt.string());
    }
    text += fmt::format("ZUQ-Tool verwendet jetzt den Datenordner {}.", ordner.string());
    return text;
}

// Written directly into the target: only the write test's scratch file, which nothing reads.
std::expected<void, std::error_code> schreibe_direkt(const fs::path &datei, std::string_view inhalt) {
    int fd = ::open(datei.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(letzter_fehler());
    size_t geschrieben = 0;
    // write may take fewer bytes than offered: if it takes 1 of the 2 bytes of "ok", the next
    // round sends the remaining one from offset 1.
    while (geschrieben < inhalt.size()) {
        ssize_t n = ::write(fd, inhalt.data() + geschrieben, inhalt.size() - geschrieben);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written sets no errno and would repeat forever, so it becomes an I/O error.
        // The error is fetched before close, which may overwrite errno.
        if (n <= 0) {
            auto fehler = n < 0 ? letzter_fehler() : std::make_error_code(std::errc::io_error);
            ::close(fd);
            return std::unexpected(fehler);
        }
        geschrieben += static_cast<size_t>(n);
    }
    // Some file systems, network ones above all, report a failed write only on close.
    if (::close(fd) != 0)
        return std::unexpected(letzter_fehler());
    return {};
}

// Writes to the first candidate that accepts it and leaves the others alone. Failure in all of
// them is only reported on standard error: the chosen folder still serves this run, but the next
// start will not know it.
void ordner_merken(const std::vector<fs::path> &kandidaten, const fs::path &ordner) {
    std::string letzter;
    for (const auto &datei : kandidaten) {
        auto alt = json_datei_lesen(datei);
        // Other keys of a readable settings object are kept; anything else is replaced by a new
        // object.
        Json objekt = (alt && alt->is_object()) ? std::move(*alt) : Json::object();
        objekt["datenordner"] = ordner.string();
        std::error_code ec;
        if (datei.has_parent_path())
            fs::create_directories(datei.parent_path(), ec);
        if (ec) {
            letzter = ec.message();
            continue;
        }
        // In one step: a crash while writing must not leave a half file, which would send the next start to
        // the default folder.
        auto ok = atomar_schreiben(datei, json_schreibform(objekt));
        if (ok)
            return;
        letzter = ok.error().text;
    }
    std::fprintf(stderr, "Datenordner konnte nicht in den Einstellungen gespeichert werden: %s\n", letzter.c_str());
}

// Both counting functions must follow the same rule, or the comparison after a copy fails:
// directories do not count, a link counts as one file with 0 bytes. A 10-byte file and a link to
// it make 2 files and 10 bytes.
struct Zaehlung {
    std::uintmax_t dateien = 0;
    std::uintmax_t bytes = 0;
};

// Adds to `z` through all levels of the recursion, so the caller passes it in zeroed. An error
// stops at once and leaves what was copied so far in `nach`.
std::expected<void, std::error_code> ordner_kopieren(const fs::path &von, const fs::path &nach, Zaehlung &z) {
    std::error_code ec;
    fs::create_directories(nach, ec);
    if (ec)
        return std::unexpected(ec);
    fs::directory_iterator it(von, ec);
    if (ec)
        return std::unexpected(ec);
    // A failed increment turns the iterator into the end iterator, so the loop ends as if the
    // folder were finished. Only the check of `ec` after the loop tells an aborted listing from a
    // complete one.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::unexpected(ec);
        const fs::path &quelle = it->path();
        // Nor the working folders, which hold only what a running program needs for a moment.
        if (ist_schreibtest(quelle) || quelle.filename().native() == ARBEITSORDNER_NAME)
            continue;
        fs::path ziel = nach / quelle.filename();
        // Asks about the entry itself: following links would report a link to a folder as a
        // directory and copy its contents.
        auto typ = fs::symlink_status(quelle, ec).type();
        if (ec)
            return std::unexpected(ec);
        if (typ == fs::file_type::directory) {
            if (auto ok = ordner_kopieren(quelle, ziel, z); !ok)
                return ok;
        } else if (typ == fs::file_type::symlink) {
            // A link is copied as a link, so the copy never reaches outside the old folder.
            fs::remove(ziel, ec);
            // Creating a link fails when the name is taken, hence the removal before it. The
            // removal's own error is overwritten here; if the old entry is still there, this call
            // fails instead.
            fs::copy_symlink(quelle, ziel, ec);
            if (ec)
                return std::unexpected(ec);
            ++z.dateien;
        } else {
            fs::copy_file(quelle, ziel, fs::copy_options::overwrite_existing, ec);
            if (ec)
                return std::unexpected(ec);
            auto groesse = fs::file_size(ziel, ec);
            if (ec)
                return std::unexpected(ec);
            ++z.dateien;
            z.bytes += groesse;
        }
    }
    if (ec)
        return std::unexpected(ec);
    return {};
}

// Counts everything below `ordner`, including entries the copy would skip. Linked folders are not
// entered, which is the iterator's default.
std::expected<Zaehlung, std::error_code> ordner_vermessen(const fs::path &ordner) {
    Zaehlung z;
    std::error_code ec;
    fs::recursive_directory_iterator it(ordner, ec);
    if (ec)
        return std::unexpected(ec);
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::unexpected(ec);
        auto typ = it->symlink_status(ec).type();
        if (ec)
            return std::unexpected(ec);
        if (typ == fs::file_type::directory)
            continue;
        ++z.dateien;
        if (typ == fs::file_type::regular) {
            z.bytes += it->file_size(ec);
            if (ec)
                return std::unexpected(ec);
        }
    }
    if (ec)
        return std::unexpected(ec);
    return z;
}

} // namespace

// With this answer an unwritable folder ends `datenordner_ermitteln` with its fatal sentence
// instead of another round.
std::optional<fs::path> ordner_nie_waehlen(const std::string &) {
    return std::nullopt;
}

// On success the folder exists, which the later locking relies on. The process number in the name
// keeps tests of two programs on one computer apart.
std::expected<void, std::error_code> schreibtest(const fs::path &ordner) {
    std::error_code ec;
    fs::create_directories(ordner, ec);
    if (ec)
        return std::unexpected(ec);
    fs::path datei = ordner / (std::string(SCHREIBTEST) + std::to_string(::getpid()));
    if (auto ok = schreibe_direkt(datei, "ok"); !ok)
        return ok;
    // A folder in which files can be created but not deleted fails the test as well.
    if (::unlink(datei.c_str()) != 0)
        return std::unexpected(letzter_fehler());
    return {};
}

std::expected<void, std::string> schreiblesetest(const fs::path &datenordner) {
    const auto datei = datenordner / ".selbsttest.tmp";
    {
        // Streams do not promise to set errno. Cleared here, it cannot carry an older error into
        // the sentence; if it is still 0 after a failure, EIO stands in.
        errno = 0;
        std::ofstream aus(datei, std::ios::binary | std::ios::trunc);
        if (aus)
            aus.write("zuq", 3);
        // Without the flush the three bytes could stay in the buffer and a full disk would show
        // only in the destructor, which reports nothing.
        if (aus)
            aus.flush();
        if (!aus) {
            const int nummer = errno ? errno : EIO;
            return std::unexpected(
                fmt::format("Schreiben nicht möglich ({} (os error {})).", std::strerror(nummer), nummer));
        }
    }
    // Held until it is removed: a clean-up at another program's start leaves it alone.
    auto sperre = Zwischensperre::nehmen(datei);
    auto gelesen = dateiinhalt_lesen(datei);
    if (!gelesen)
        return std::unexpected(fmt::format("Lesen nicht möglich ({}).", gelesen.error().text));
    std::error_code egal;
    fs::remove(datei, egal);
    if (*gelesen != "zuq")
        return std::unexpected("Geschriebene Daten kamen verändert zurück.");
    return {};
}

// A folder that cannot be listed counts as empty, so no copy is offered from it.
bool ordner_hat_inhalt(const fs::path &ordner) {
    std::error_code ec;
    fs::directory_iterator it(ordner, ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        // The lock file alone is what a program leaves in a folder it never wrote data to.
        if (!ist_schreibtest(it->path()) && it->path().filename().native() != SPERRDATEI_NAME)
            return true;
    }
    return false;
}

bool datenbank_vorhanden(const fs::path &ordner) {
    auto ist_datei = [](const fs::path &p) {
        std::error_code ec;
        return fs::symlink_status(p, ec).type() == fs::file_type::regular;
    };
    // A missing or unlistable "veranstaltungen" folder is no error; the search then falls through
    // to zuq.db directly in `ordner`.
    std::error_code ec;
    fs::directory_iterator it(ordner / "veranstaltungen", ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            if (it->symlink_status(ec).type() == fs::file_type::directory && ist_datei(it->path() / "zuq.db"))
                return true;
        }
    }
    return ist_datei(ordner / "zuq.db");
}

std::string kopierfehler_text(const fs::path &von, const fs::path &nach, const std::string &fehler) {
    return fmt::format("Die Dateien konnten nicht von {} nach {} kopiert werden: {}", von.string(), nach.string(),
                       fehler);
}

// The recount covers all of `nach`, so files that were there before and were not overwritten make
// it fail: 3 copied beside 1 old one gives 4 against 3.
std::expected<void, std::string> kopiere_und_pruefe(const fs::path &von, const fs::path &nach) {
    Zaehlung kopiert;
    if (auto ok = ordner_kopieren(von, nach, kopiert); !ok)
        return std::unexpected(ok.error().message());
    auto vorhanden = ordner_vermessen(nach);
    if (!vorhanden)
        return std::unexpected(vorhanden.error().message());
    if (vorhanden->dateien != kopiert.dateien || vorhanden->bytes != kopiert.bytes)
        return std::unexpected("Die kopierten Dateien stimmen nicht mit dem Original ueberein");
    return {};
}

std::expected<fs::path, std::string> datenordner_bestimmen(const OrdnerWaehlen &ordner_waehlen,
                                                           const JaNeinFragen &ja_nein_fragen) {
    auto wahl = datenordner_ermitteln(ordner_waehlen, ja_nein_fragen);
    if (!wahl)
        return std::unexpected(std::move(wahl.error()));
    return std::move(wahl->ordner);
}

std::expected<Datenordnerwahl, std::string> datenordner_ermitteln(const OrdnerWaehlen &ordner_waehlen,
                                                                  const JaNeinFragen &ja_nein_fragen) {
    auto fest = umgebung("ZUQ_DATENORDNER");
    auto kandidaten = einstellungs_kandidaten();
    // A folder set this way is used or refused: no dialog, no reading or writing of settings, no
    // copying.
    if (fest) {
        fs::path ordner = *fest;
        if (auto ok = schreibtest(ordner); !ok)
            return std::unexpected(fmt::format("{}: {}", ordner.string(), ok.error().message()));
        return Datenordnerwahl{ordner, std::nullopt};
    }

    // What a kill left while the settings were written; a living writer's file stays.
    for (const auto &datei : kandidaten)
        zwischendateien_von_entfernen(datei);
    std::vector<DefekteEinstellungen> defekt;
    fs::path ordner = gemerkter_ordner(kandidaten, defekt).value_or(standard_datenordner());
    std::optional<fs::path> bisheriger_ordner;
    bool gewaehlt = false;
    for (;;) {
        auto ok = schreibtest(ordner);
        if (ok)
            break;
        // Only the folder the program started with can become the copy source. Folders the user
        // picks and that fail the test never do.
        if (!gewaehlt && ordner_hat_inhalt(ordner))
            bisheriger_ordner = ordner;
        std::string fehler = ok.error().message();
        auto neu = ordner_waehlen(fmt::format(
            "Das ZUQ-Tool darf im Ordner\n{}\nkeine Daten speichern ({}). Bitte einen anderen Ordner wählen, z. B. in "
            "Dokumente.",
            ordner.string(), fehler));
        if (!neu)
            return std::unexpected(fmt::format("Kein beschreibbarer Datenordner: {} ({})", ordner.string(), fehler));
        // Picking "/x/Dokumente" gives "/x/Dokumente/ZUQ-Tool", while picking "/x/ZUQ-Tool" is
        // kept, so the name is not doubled.
        ordner = neu->filename() == "ZUQ-Tool" ? *neu : *neu / "ZUQ-Tool";
        gewaehlt = true;
    }

    // The question comes last, so the user is asked only when there is something to copy. A target
    // that already holds a database is used as it is, and the old folder, made writable and picked
    // again, is not copied onto itself.
    if (bisheriger_ordner && !gleicher_pfad(*bisheriger_ordner, ordner) && !datenbank_vorhanden(ordner) &&
        ordner_hat_inhalt(*bisheriger_ordner) && ja_nein_fragen(*bisheriger_ordner, ordner)) {
        if (auto ok = kopiere_und_pruefe(*bisheriger_ordner, ordner); !ok)
            return std::unexpected(kopierfehler_text(*bisheriger_ordner, ordner, ok.error()));
    }
    // A folder that came from the settings or the default is not written back.
    if (gewaehlt)
        ordner_merken(kandidaten, ordner);
    Datenordnerwahl wahl{ordner, std::nullopt};
    if (!defekt.empty()) {
        wahl.hinweis = einstellungs_hinweis(defekt, ordner);
        std::fprintf(stderr, "%s\n", wahl.hinweis->c_str());
    }
    return wahl;
}

// Closing the descriptor releases the lock. A moved-from object holds -1 and closes nothing, so
// the lock lives on in the new owner.
Datenordnersperre::~Datenordnersperre() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string ordner_belegt_text(const fs::path &ordner) {
    return fmt::format("Der Datenordner {} wird schon von einem anderen laufenden ZUQ-Tool benutzt (auf diesem oder "
                       "einem anderen Rechner). Zwei Programme mit denselben Daten würden die Änderungen des "
                       "anderen nicht sehen. Bitte das andere ZUQ-Tool zuerst beenden.",
                       ordner.string());
}

std::expected<Datenordnersperre, Sperrfehler> datenordner_sperren(const fs::path &ordner) {
    const fs::path datei = ordner / SPERRDATEI_NAME;
    // Close-on-exec: a child (a dialog, the file manager) must not keep the folder held after we end.
    int fd;
    // A write lock needs a descriptor open for writing. O_NOFOLLOW makes the open fail when the
    // name is a symbolic link, so no file elsewhere gets locked in its place.
    do
        fd = ::open(datei.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(Sperrfehler{false, fmt::format("Der Datenordner {} kann nicht gesperrt werden: {}",
                                                              ordner.string(), letzter_fehler().message())});
    // The zeroing matters: start and length 0 mean the whole file, and a lock of the open file is
    // refused with EINVAL unless l_pid is 0.
    struct flock sperre {};
    sperre.l_type = F_WRLCK;
    sperre.l_whence = SEEK_SET; // the whole file: start 0, length 0
    // A lock of the open file, not of the process: no other descriptor this process opens on it releases it.
    int r = ::fcntl(fd, F_OFD_SETLK, &sperre);
    if (r != 0 && errno == EINVAL)
        r = ::fcntl(fd, F_SETLK, &sperre); // a kernel without such locks: nothing of ours opens the file twice
    if (r == 0)
        return Datenordnersperre(fd);
    // Saved at once, since close and the formatting below may change errno.
    const int fehler = errno;
    // POSIX allows either code for a lock held by someone else; only this case sets `belegt`.
    if (fehler == EAGAIN || fehler == EACCES) {
        ::close(fd);
        return std::unexpected(Sperrfehler{true, ordner_belegt_text(ordner)});
    }
    if (fehler == ENOLCK || fehler == EOPNOTSUPP || fehler == ENOSYS || fehler == EINVAL) {
        // Refusing here would lock every user of such a share out; the folder is used as before.
        std::fputs(fmt::format("Der Datenordner {} kann nicht gesperrt werden ({}); ein zweites ZUQ-Tool auf "
                               "demselben Ordner wird nicht erkannt.\n",
                               ordner.string(), std::generic_category().message(fehler))
                       .c_str(),
                   stderr);
        // This object owns the descriptor but no lock, and the caller cannot tell it from a real
        // hold.
        return Datenordnersperre(fd);
    }
    ::close(fd);
    return std::unexpected(Sperrfehler{false, fmt::format("Der Datenordner {} kann nicht gesperrt werden: {}",
                                                          ordner.string(), std::generic_category().message(fehler))});
}

} // namespace zuq::daten
