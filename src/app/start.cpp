/*
 * Prepares the database key of a run and records failures, both those that end the start and those
 * of the later backups. The key comes from the environment or the key file if one is present;
 * otherwise a new one is made, and whether it is written to disk depends on whether databases
 * already exist. A fatal start is reported in the data folder or, without one, in a private cache
 * folder. Backup failures reach the log only after datenordner_global_setzen has run.
 */
#include "app/start.hpp"

#include "app/dialoge.hpp"
#include "app/kindprozess.hpp"
#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/betrieb/konsole.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/schluessel.hpp"
#include "daten/veranstaltung/datenordner.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fmt/core.h>
#include <mutex>
#include <system_error>

namespace zuq::app {
namespace {

namespace fs = std::filesystem;

// The flag orders the writers only. The backup callback reads the optional without a lock, so the
// folder has to be set before the backup thread starts.
std::once_flag datenordner_einmal;
std::optional<fs::path> datenordner_global;

std::string schluesselmeldung(const daten::DatenFehler &fehler) {
    return "Datenbank-Schluessel nicht verfuegbar: " + fehler.anzeige();
}

std::string systemtext(int nummer) {
    return std::error_code(nummer, std::system_category()).message();
}

// The folder for the report of a start without a data folder: "ZUQ-Tool" in the user's cache folder
// ($XDG_CACHE_HOME when absolute, else ~/.cache), mode 0700 and owned by this user. A shared folder such as
// /tmp would let any other user read the report or plant a link that the append follows. The last
// component is never followed: a link or a folder of another user there is refused.
std::expected<fs::path, std::string> privater_berichtsordner() {
    fs::path basis;
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        basis = xdg;
    else if (const char *heim = std::getenv("HOME"); heim && *heim)
        basis = fs::path(heim) / ".cache";
    else
        return std::unexpected("weder XDG_CACHE_HOME noch HOME ist gesetzt");
    std::error_code ec;
    fs::create_directories(basis, ec);
    if (ec)
        return std::unexpected(fmt::format("{}: {}", basis.string(), ec.message()));
    fs::path ordner = basis / "ZUQ-Tool";
    // Sets the narrow mode at creation, so the folder is never open to others for a moment. An
    // existing entry is no error yet; the checks below decide about it.
    if (::mkdir(ordner.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(fmt::format("{}: {}", ordner.string(), systemtext(errno)));
    // O_NOFOLLOW makes the call fail on a link. The owner and mode are then checked and changed
    // through this descriptor, so they concern the very folder that was opened, even if the name
    // is replaced meanwhile.
    int fd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(fmt::format("{}: {}", ordner.string(), systemtext(errno)));
    struct stat st {};
    bool eigen = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // 077 covers the rights of group and others: a folder with 0755 leaves 055 and is tightened to
    // 0700, one with 0700 leaves 0 and is not touched. If tightening fails, the folder is refused.
    if (eigen && (st.st_mode & 077) != 0)
        eigen = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!eigen)
        return std::unexpected(fmt::format("{}: gehoert nicht allein diesem Benutzer", ordner.string()));
    return ordner;
}

} // namespace

std::optional<bool> schluessel_vorhanden(const fs::path &schluesseldatei) {
    // The environment wins over the file. A value that is empty or not UTF-8 does not count, and
    // the file is asked instead.
    if (const char *wert = std::getenv("ZUQ_DB_KEY"); wert && *wert && text::ist_utf8(wert))
        return true;
    auto inhalt = daten::dateiinhalt_lesen(schluesseldatei);
    // An unreadable file, one that is not UTF-8 and one of white space alone count as no key, just
    // like a missing file.
    if (!inhalt || !text::ist_utf8(*inhalt) || text::ascii_ohne_leerraum(*inhalt).empty())
        return std::nullopt;
    return false;
}

std::expected<Schluesselstatus, std::string> schluessel_bestimmen(const fs::path &datenordner) {
    Schluesselstatus status;
    status.schluesseldatei = daten::schluesseldatei_pfad(datenordner);
    daten::raeume_schluesselreste(status.schluesseldatei);
    // Tests whether there is an answer, not its value: false means "key from the file" and takes
    // this branch too.
    if (auto vorhanden = schluessel_vorhanden(status.schluesseldatei)) {
        auto geladen = daten::datenbank_schluessel_lesen(status.schluesseldatei);
        if (!geladen)
            return std::unexpected(schluesselmeldung(geladen.error()));
        status.schluessel = std::move(*geladen);
        status.aus_umgebungsvariable = *vorhanden;
        return status;
    }
    auto neu = daten::erzeuge_datenbank_schluessel();
    if (!neu)
        return std::unexpected(schluesselmeldung(neu.error()));
    if (daten::datenbank_vorhanden(datenordner)) {
        // The existing databases do not open with this key; it is written nowhere, and nothing may be created
        // under it (the shared state refuses new event databases while `fehlende_schluesseldatei` is set).
        status.schluessel = std::move(*neu);
        status.fehlende_schluesseldatei = status.schluesseldatei;
        return status;
    }
    // Reached only without existing databases, so the new key file cannot part any data from the
    // key that opens it.
    if (auto geschrieben = daten::ersetze_schluesseldatei(status.schluesseldatei, *neu); !geschrieben) {
        return std::unexpected(schluesselmeldung(geschrieben.error()));
    }
    // Read back from disk instead of using the generated value: the run then works with what the
    // next start will read, and a key file that cannot be read fails now, before any database
    // depends on it.
    auto geladen = daten::datenbank_schluessel_lesen(status.schluesseldatei);
    if (!geladen)
        return std::unexpected(schluesselmeldung(geladen.error()));
    status.schluessel = std::move(*geladen);
    return status;
}

void startfehler_melden(const std::string &meldung) {
    auto gefunden = daten::datenordner_bestimmen(daten::ordner_nie_waehlen,
                                                 [](const fs::path &, const fs::path &) { return false; });
    std::error_code fehler;
    // The overload with an error code does not throw, so a folder that cannot be examined simply
    // counts as not reachable.
    bool erreichbar = gefunden && fs::is_directory(*gefunden, fehler);
    fs::path ordner;
    // A folder that was determined is used even when it is not reachable; the report then says
    // "nein" in its last line.
    if (gefunden) {
        ordner = *gefunden;
    } else if (auto privat = privater_berichtsordner()) {
        ordner = *privat;
    } else {
        std::fputs(fmt::format("Fehlerbericht konnte nicht gespeichert werden: {}\n", privat.error()).c_str(), stderr);
        return;
    }
    auto text = fmt::format("{}\n\nBitte diesen Bericht per E-Mail an {} schicken.\n\nDatenordner ist erreichbar: {}",
                            meldung, KONTAKTADRESSE, erreichbar ? "ja" : "nein");
    daten::fehlerbericht_anhaengen(
        ordner,
        daten::bericht_erstellen(daten::bericht_kennung(), daten::Berichtsart::Programmstart, {}, text, ordner));
    auto datei = ordner / "protokoll" / "error.log";
    // The path is printed only for the private folder, where the user would not think of looking.
    if (!gefunden)
        std::fputs(fmt::format("Fehlerbericht: {}\n", datei.string()).c_str(), stderr);
    // A failure here costs only the display, since the report has been handed over for writing
    // before.
    if (auto geoeffnet = mit_standardprogramm_oeffnen(datei.string()); !geoeffnet) {
        std::fputs(fmt::format("error.log konnte nicht geoeffnet werden: {}\n", geoeffnet.error()).c_str(), stderr);
    }
}

void datenordner_global_setzen(const fs::path &datenordner) {
    std::call_once(datenordner_einmal, [&] { datenordner_global = datenordner; });
}

void sicherungsfehler_protokollieren(const daten::DatenFehler &fehler) {
    auto text = "Automatische Sicherung fehlgeschlagen: " + fehler.anzeige();
    // The backup thread must not stop at a standard error that nobody reads.
    daten::konsolenzeile(text);
    // Before the folder is known, the console line above is the only trace of the failure.
    if (!datenordner_global)
        return;
    auto protokoll = daten::lege_protokoll_an(*datenordner_global);
    daten::protokolliere(protokoll, "ERROR", "zuq_tool.sicherung", text);
}

} // namespace zuq::app
