#include "daten/sicherung/veranstaltungstransfer.hpp"

#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/datenkennung.hpp"

#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace zuq::daten {

namespace {

namespace fs = std::filesystem;

// A letter or digit as a Unicode character: alphabetic, or of a numeric general category.
bool ist_buchstabe_oder_ziffer(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    auto kategorie = u_charType(c);
    return kategorie == U_DECIMAL_DIGIT_NUMBER || kategorie == U_LETTER_NUMBER || kategorie == U_OTHER_NUMBER;
}

constexpr std::string_view IMPORTORDNER_ANFANG = "zuq_import_";

// The private folder of one import in the system's temp folder; it goes with its content on every way out.
// It stays flock-ed while it lives, so that a start-up removes only the folders of imports that a kill cut off.
class Importordner {
public:
    static Ergebnis<Importordner> anlegen() {
        auto ordner = Arbeitsordner::anlegen(IMPORTORDNER_ANFANG);
        if (!ordner)
            return std::unexpected(DatenFehler::datei(ordner.error()));
        Importordner import{std::move(*ordner)};
        import.sperre_ = ::open(import.pfad().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (import.sperre_ < 0 || ::flock(import.sperre_, LOCK_EX) != 0)
            return std::unexpected(DatenFehler::datei_errno(errno));
        return import;
    }
    Importordner(Importordner &&andere) noexcept
        : ordner_(std::move(andere.ordner_)), sperre_(std::exchange(andere.sperre_, -1)) {}
    Importordner &operator=(Importordner &&) = delete;
    ~Importordner() {
        // Removed while still locked: a start-up's clean-up never sees the folder unlocked before it goes.
        ordner_.reset();
        if (sperre_ >= 0)
            ::close(sperre_);
    }
    const fs::path &pfad() const { return ordner_->pfad(); }

private:
    explicit Importordner(Arbeitsordner ordner) : ordner_(std::move(ordner)) {}
    std::optional<Arbeitsordner> ordner_;
    int sperre_ = -1;
};

bool vorhanden(const fs::path &pfad) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(pfad, ec)) && !ec;
}

} // namespace

std::string backup_dateiname(std::string_view veranstaltungsname, LokaleZeit zeit) {
    std::string teil;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(veranstaltungsname.data());
    const auto laenge = static_cast<std::int32_t>(veranstaltungsname.size());
    for (std::int32_t i = 0; i < laenge;) {
        const std::int32_t anfang = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, laenge, c);
        if (c >= 0 && ist_buchstabe_oder_ziffer(c))
            teil.append(
                veranstaltungsname.substr(static_cast<std::size_t>(anfang), static_cast<std::size_t>(i - anfang)));
        else
            teil += '-'; // one per character, also for a broken byte sequence
    }
    auto von = teil.find_first_not_of('-');
    teil = von == std::string::npos ? std::string() : teil.substr(von, teil.find_last_not_of('-') - von + 1);
    return "zuq-backup_" + teil + "_" + zeit_dateiname(zeit) + ".zip";
}

Ergebnis<Json> backup_importieren(const Datenkontext &kontext, std::string_view zip,
                                  std::optional<std::string_view> neuer_name) {
    auto ordner = Importordner::anlegen();
    if (!ordner)
        return std::unexpected(std::move(ordner.error()));
    const fs::path &t = ordner->pfad();

    static constexpr std::string_view NAMEN[] = {"veranstaltung.json", "zuq.db", "urkunden_layout.json",
                                                 "schulstempel.png", "unterschrift.png"};
    if (!zip_entpacken(zip, t, NAMEN))
        return std::unexpected(DatenFehler::veranstaltung("Die hochgeladene Datei ist kein gültiges ZIP-Backup."));
    if (!vorhanden(t / "veranstaltung.json"))
        return std::unexpected(DatenFehler::veranstaltung("Ungueltige ZIP-Datei: veranstaltung.json fehlt."));
    auto einstellungen = lies_json_datei(t / "veranstaltung.json");
    if (!einstellungen || !einstellungen->is_object())
        return std::unexpected(DatenFehler::veranstaltung("Die Veranstaltungs-Konfiguration ist ungültig."));
    if (neuer_name)
        (*einstellungen)["veranstaltungsname"] = std::string(*neuer_name);

    Felder felder;
    for (const auto &[schluessel, wert] : einstellungen->items())
        if (wert.is_string())
            felder.emplace_back(schluessel, wert.get<std::string>());
    // The new event is listed only once its folder holds every file whole: a kill or a failure before that
    // leaves a marked folder that the next start removes (or none at all), never a listed event without its
    // database.
    auto anlage = beginne_veranstaltung(kontext, felder);
    if (!anlage)
        return std::unexpected(std::move(anlage.error()));
    const VeranstaltungsPfade &pfade = anlage->pfade();

    const std::pair<std::string_view, const fs::path *> DATEIEN[] = {
        {"zuq.db", &pfade.datenbank},
        {"urkunden_layout.json", &pfade.urkunden_layout_json},
        {"schulstempel.png", &pfade.schulstempel_png},
        {"unterschrift.png", &pfade.unterschrift_png},
    };
    // A database exported from an event of this program carries that event's identity; pages open on it must
    // not save into the import. A database under another key gets its identity when its key is taken over.
    if (vorhanden(t / "zuq.db"))
        (void)datenkennung_in_datei_erneuern(t / "zuq.db", kontext.schluessel);
    {
        // The new event's database may already be open somewhere (a pooled connection of an event of the same
        // id deleted before): no handle to the file that is replaced here may survive, or its next write would
        // land in the copy.
        auto sperre = sperre_datei_exklusiv(pfade.datenbank);
        if (!sperre)
            return std::unexpected(std::move(sperre.error()));
        for (const auto &[name, ziel] : DATEIEN) {
            const fs::path quelle = t / name;
            if (!vorhanden(quelle))
                continue;
            if (auto ok = atomar_kopieren(quelle, *ziel); !ok)
                return std::unexpected(std::move(ok.error()));
        }
    }

    // Two settings that the new event's defaults do not take but that belong to the event.
    auto neu = lies_json_datei(pfade.veranstaltung_json);
    if (!neu || !neu->is_object())
        neu = Json::object();
    bool geaendert = false;
    for (const char *schluessel : {"wettkampfjahr", "sprint_messgenauigkeit"}) {
        if (einstellungen->contains(schluessel) && (*einstellungen)[schluessel].is_string()) {
            (*neu)[schluessel] = (*einstellungen)[schluessel];
            geaendert = true;
        }
    }
    if (geaendert)
        if (auto ok = schreibe_json_datei(pfade.veranstaltung_json, *neu); !ok)
            return std::unexpected(std::move(ok.error()));
    return anlage->eintragen(false);
}

void abgebrochene_anlagen_aufraeumen(const Datenkontext &kontext) {
    raeume_abgebrochene_anlagen_auf(kontext);
    std::error_code ec;
    const fs::path basis = fs::temp_directory_path(ec);
    if (ec)
        return;
    std::vector<fs::path> reste;
    for (fs::directory_iterator it(basis, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->path().filename().native().starts_with(IMPORTORDNER_ANFANG))
            reste.push_back(it->path());
    for (const auto &pfad : reste) {
        // Only real folders of this user, and only when no living import holds them.
        struct stat st {};
        if (::lstat(pfad.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        int fd = ::open(pfad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code weg;
            fs::remove_all(pfad, weg);
        }
        ::close(fd);
    }
}

} // namespace zuq::daten
