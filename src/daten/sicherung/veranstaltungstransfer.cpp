#include "daten/sicherung/veranstaltungstransfer.hpp"

#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/datenkennung.hpp"

#include "daten/sicherung/mitgebrachte_dateien.hpp"
#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/veranstaltung/datenbankpruefung.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fcntl.h>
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

bool vorhanden(const fs::path &pfad) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(pfad, ec)) && !ec;
}

} // namespace

std::string backup_dateiname(std::string_view veranstaltungsname, LokaleZeit zeit) {
    std::string teil;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(veranstaltungsname.data());
    const auto laenge = static_cast<std::int32_t>(veranstaltungsname.size());
    // The browser or the shell saves the download under this name: of a name of any length only its first
    // characters count, four bytes at most each, so that the file name stays below the 255 bytes of a name.
    std::size_t zeichen = 0;
    for (std::int32_t i = 0; i < laenge && zeichen < BACKUP_NAME_HOECHSTZEICHEN; ++zeichen) {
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
                                  std::optional<std::string_view> neuer_name, std::vector<std::string> *hinweise) {
    auto ordner = Arbeitsordner::anlegen(kontext.datenordner, "zuq_import_");
    if (!ordner)
        return std::unexpected(DatenFehler::datei(ordner.error()));
    const fs::path &t = ordner->pfad();

    static constexpr std::string_view NAMEN[] = {"veranstaltung.json", "zuq.db", "urkunden_layout.json",
                                                 "schulstempel.png", "unterschrift.png"};
    // A disk without room for the unpacked files is said as such: the archive itself may be fine.
    if (auto entpackt = zip_entpacken(zip, t, NAMEN);
        !entpackt && entpackt.error().art == DatenFehler::Art::Datentraeger)
        return std::unexpected(std::move(entpackt.error()));
    else if (!entpackt)
        return std::unexpected(DatenFehler::veranstaltung("Die hochgeladene Datei ist kein gültiges ZIP-Backup."));
    if (!vorhanden(t / "veranstaltung.json"))
        return std::unexpected(DatenFehler::veranstaltung("Ungueltige ZIP-Datei: veranstaltung.json fehlt."));
    auto einstellungen = json_datei_lesen(*kontext.prozess, t / "veranstaltung.json");
    if (!einstellungen || !einstellungen->is_object())
        return std::unexpected(DatenFehler::veranstaltung("Die Veranstaltungs-Konfiguration ist ungültig."));
    if (neuer_name)
        (*einstellungen)["veranstaltungsname"] = std::string(*neuer_name);
    // A database of foreign make never becomes an event: its triggers would run with the first save, and
    // already with the renewal of its identity below; nor one with a row that pages could not show. One under
    // another key is looked at when its key is taken over.
    if (vorhanden(t / "zuq.db"))
        if (auto fremd = fremder_inhalt_in_datei(*kontext.prozess, t / "zuq.db", kontext.schluessel))
            return std::unexpected(std::move(*fremd));
    // A refused picture is removed here and so never copied below.
    auto mitgebracht = mitgebrachte_dateien_pruefen(t);
    if (!mitgebracht)
        return std::unexpected(std::move(mitgebracht.error()));
    if (hinweise)
        *hinweise = std::move(*mitgebracht);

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
        (void)datenkennung_in_datei_erneuern(*kontext.prozess, t / "zuq.db", kontext.schluessel);
    {
        // The new event's database may already be open somewhere (a pooled connection of an event of the same
        // id deleted before): no handle to the file that is replaced here may survive, or its next write would
        // land in the copy.
        auto sperre = sperre_datei_exklusiv(*kontext.prozess, pfade.datenbank);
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
    auto neu = json_datei_lesen(*kontext.prozess, pfade.veranstaltung_json);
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
    const fs::path &daten = kontext.datenordner;
    arbeitsordner_aufraeumen(daten);
    // The data folder itself, its folders (logs, the upload holding folder, ...) and every event's backup folder;
    // the event folders were cleaned above.
    zwischenreste_entfernen(daten);
    std::error_code ec;
    for (fs::directory_iterator it(daten, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code art_ec;
        if (name == "veranstaltungen" || name == ARBEITSORDNER_NAME ||
            fs::symlink_status(it->path(), art_ec).type() != fs::file_type::directory)
            continue;
        zwischenreste_entfernen(it->path());
        if (name == "automatische-sicherungen") {
            std::error_code innen_ec;
            for (fs::directory_iterator innen(it->path(), innen_ec); !innen_ec && innen != fs::directory_iterator();
                 innen.increment(innen_ec))
                if (fs::symlink_status(innen->path(), art_ec).type() == fs::file_type::directory)
                    zwischenreste_entfernen(innen->path());
        }
    }
    // Earlier versions put their working folders into the system's temporary folder; only those are ours there.
    const fs::path basis = fs::temp_directory_path(ec);
    if (!ec)
        zwischenreste_entfernen(basis, Zwischenart::ordner);
}

} // namespace zuq::daten
