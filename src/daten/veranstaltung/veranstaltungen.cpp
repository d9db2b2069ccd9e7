/*
 * Keeps the events of the data folder: each is a folder whose name is its id, index.json lists
 * them and aktiv.json names the one in use. A new event goes through beginne_veranstaltung, which
 * makes a folder with a locked marker, and then eintragen, which writes it into the list and drops
 * the marker; an attempt that ends before that is removed by the destructor or by
 * raeume_abgebrochene_anlagen_auf. Reading repairs as it goes: a missing or broken list is rebuilt
 * from the folders, and without a usable active event another is chosen or a default one made.
 * Changes to the list run under one recursive lock per process, while the file lock on the marker
 * also holds between processes.
 */
#include "daten/veranstaltung/veranstaltungen.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/dateiwaechter.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "kern/modell.hpp"
#include "kern/suchmuster.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

namespace zuq::daten {

namespace fs = std::filesystem;

namespace {

// Invariant 2 of the header, a part of the process state. Recursive: the fallbacks call the other list operations.
struct Listensperre {
    std::recursive_mutex sperre;
};

// The lock lives in the process state, so all contexts that share this process share it. It does
// nothing against a second process; there only the locked marker in an unfinished folder counts.
std::recursive_mutex &index_sperre(const Datenkontext &kontext) {
    return kontext.prozess->teil<Listensperre>().sperre;
}

DatenFehler nicht_gefunden() {
    return datenfehler_meldung(VERANSTALTUNG_NICHT_GEFUNDEN);
}

// A real folder, not a link to one (invariant 3).
bool ist_ordner(const fs::path &pfad) {
    std::error_code ec;
    // An error gives another type than directory, so a folder that cannot be looked at counts as
    // none.
    return fs::symlink_status(pfad, ec).type() == fs::file_type::directory;
}

// Looks at the name itself without following links, so a dangling link counts as something and its
// name is taken. A failed look counts as nothing; in beginne_veranstaltung the mkdir that follows
// then reports the error.
bool existiert_etwas(const fs::path &pfad) {
    std::error_code ec;
    auto typ = fs::symlink_status(pfad, ec).type();
    return typ != fs::file_type::not_found && typ != fs::file_type::none;
}

// Every path to the list or to an event starts here, so asking for a path can create the folder.
// is_directory follows links: this folder may be a link, while an event's own folder may not.
std::expected<fs::path, DatenFehler> veranstaltungen_ordner(const fs::path &datenordner) {
    fs::path ordner = datenordner / "veranstaltungen";
    std::error_code ec;
    // Asked on every request: one look when it is there.
    if (fs::is_directory(ordner, ec))
        return ordner;
    ec.clear();
    fs::create_directories(ordner, ec);
    if (ec)
        return std::unexpected(DatenFehler::datei(ec));
    return ordner;
}

std::string klein_unicode(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps an id independent of the system language: under Turkish rules "I"
    // would become a dotless i, which basis_id would then turn into a hyphen.
    u.toLower(icu::Locale::getRoot());
    std::string ergebnis;
    u.toUTF8String(ergebnis);
    return ergebnis;
}

// Turns a name into a text that ist_veranstaltungs_id accepts. "Sommerfest Süd!" becomes
// "sommerfest süd!", then "sommerfest-s-d-" because each run of other characters gives one hyphen,
// and after trimming "sommerfest-s-d". Different names can give the same id; beginne_veranstaltung
// numbers them.
std::string basis_id(std::string_view name) {
    static const kern::Suchmuster nicht_id_zeichen("[^a-z0-9]+");
    std::string id = nicht_id_zeichen.ersetze_alle(klein_unicode(name), "-");
    auto anfang = id.find_first_not_of('-');
    // A name without one usable character, such as "!!!", is only "-" by now and gets a fixed id
    // instead of an empty one.
    if (anfang == std::string::npos)
        return "veranstaltung";
    auto ende = id.find_last_not_of('-');
    id = id.substr(anfang, ende - anfang + 1);
    // The id names a folder: a file system takes 255 bytes for a name, and the number of a taken id still has
    // to fit behind it. The name itself keeps every character.
    if (id.size() > VERANSTALTUNGS_ID_HOECHSTLAENGE) {
        id.resize(VERANSTALTUNGS_ID_HOECHSTLAENGE);
        // The cut can fall right behind a hyphen, and an id may not end in one. The first
        // character is never a hyphen here, so the search always finds something.
        id.erase(id.find_last_not_of('-') + 1);
    }
    return id;
}

// With a repeated field the first one wins. The pointer leads into `felder` and lives only as long
// as it does; nullptr means the field is missing, which is not the same as empty.
const std::string *erstes_feld(const Felder &felder, std::string_view name) {
    for (const auto &[schluessel, wert] : felder)
        if (schluessel == name)
            return &wert;
    return nullptr;
}

// Checks the type before reading, because get_ref throws on anything but a string; an entry
// without a text id simply does not match.
bool id_ist(const Json &eintrag, std::string_view id) {
    auto it = eintrag.find("id");
    return it != eintrag.end() && it->is_string() && it->get_ref<const std::string &>() == id;
}

// The list is valid only as an array of objects each with a text id.
bool liste_gueltig(const Json &wert) {
    // veranstaltungsliste_lesen and the cleanup read e["id"] as a string without a further check
    // and rely on this one. A single bad entry makes the whole list invalid, and it is then
    // rebuilt from the folders.
    if (!wert.is_array())
        return false;
    for (const auto &e : wert) {
        if (!e.is_object())
            return false;
        auto it = e.find("id");
        if (it == e.end() || !it->is_string())
            return false;
    }
    return true;
}

// Only a regular file counts; a link or a folder named zuq.db does not make its folder an event.
bool hat_datenbank(const fs::path &ordner) {
    std::error_code ec;
    return fs::symlink_status(ordner / "zuq.db", ec).type() == fs::file_type::regular;
}

// Moved aside as "<name>.defekt-<stamp>", so that the next write finds the place free (a folder there
// would refuse every write) and the old bytes stay for whoever wants to look at them. A failed move is
// no reason to stop.
void als_defekt_behalten(const fs::path &datei, const Datenkontext &kontext) {
    fs::path ziel = datei.parent_path() / (datei.filename().native() + ".defekt-" + zeit_dateiname(kontext.jetzt()));
    std::error_code ec;
    fs::rename(datei, ziel, ec);
}

// Stands in for the creation time, which the folder does not record. The modification time moves
// whenever an entry in the folder is added, removed or renamed, so a rebuilt list can order the
// events differently from the lost one.
std::string aenderungszeit(const fs::path &ordner, const Datenkontext &kontext) {
    struct stat st {};
    if (::lstat(ordner.c_str(), &st) != 0)
        return zeit_iso(kontext.jetzt());
    auto zeit = std::chrono::system_clock::time_point{std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds{st.st_mtim.tv_sec} + std::chrono::nanoseconds{st.st_mtim.tv_nsec})};
    return zeit_iso(als_lokale_zeit(zeit));
}

// Makes the list anew from the folders alone, without writing it. Name and date come from each
// event's settings, the id from the folder name.
std::expected<Veranstaltungsliste, DatenFehler> aus_ordnern_aufbauen(const Datenkontext &kontext,
                                                                     const fs::path &veranstaltungen) {
    std::error_code ec;
    fs::directory_iterator it(veranstaltungen, ec);
    if (ec)
        return std::unexpected(DatenFehler::datei(ec));
    std::vector<fs::path> pfade;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        pfade.push_back(it->path());
    }
    if (ec)
        return std::unexpected(DatenFehler::datei(ec));
    // A directory yields its entries in no fixed order; sorting by name gives the same list from
    // the same folders each time. It also decides which entry is last, and loesche_veranstaltung
    // makes the last one active.
    std::sort(pfade.begin(), pfade.end(),
              [](const fs::path &a, const fs::path &b) { return a.filename().native() < b.filename().native(); });

    Veranstaltungsliste liste;
    for (const auto &pfad : pfade) {
        std::string name = pfad.filename().native();
        // A folder with a marker is still being built or was abandoned half-way; listing it would
        // offer an unfinished event and shield it from the cleanup, which spares listed folders.
        if (!ist_ordner(pfad) || !ist_veranstaltungs_id(name) || existiert_etwas(pfad / ANLAGE_MARKE))
            continue;
        const fs::path json = pfad / "veranstaltung.json";
        auto einstellungen = json_datei_lesen(*kontext.prozess, json);
        if (!einstellungen || !einstellungen->is_object()) {
            // A folder with a database is an event even without its settings: dropping it from the list
            // would hide its pupils, and the next step would make an empty default event in its place.
            if (!hat_datenbank(pfad))
                continue;
            if (!nichts_unter(json))
                als_defekt_behalten(json, kontext);
            einstellungen = Json::object();
        }
        Json eintrag = Json::object();
        eintrag["id"] = name;
        // Null, false, 0 and empty text all count as not set and take the fallback, so an event
        // without a usable name appears under its folder name.
        auto feld = [&](const char *schluessel, const std::string &sonst) {
            auto f = einstellungen->find(schluessel);
            return (f != einstellungen->end() && ist_gesetzt(*f)) ? json_als_text(*f) : sonst;
        };
        eintrag["name"] = feld("veranstaltungsname", name);
        eintrag["datum"] = feld("datum", "");
        eintrag["erstellt_am"] = aenderungszeit(pfad, kontext);
        liste.push_back(std::move(eintrag));
    }
    return liste;
}

// Replaces the whole file, so entries missing from `liste` are gone. The caller must hold the list
// lock from reading to writing, or a change made in between would be lost; the callers here do.
std::expected<void, DatenFehler> schreibe_liste(const Datenkontext &kontext, const Veranstaltungsliste &liste) {
    auto pfad = index_pfad(kontext.datenordner);
    if (!pfad)
        return std::unexpected(pfad.error());
    Json feld = Json::array();
    for (const auto &e : liste)
        feld.push_back(e);
    return schreibe_json_datei(*pfad, feld);
}

std::expected<Json, DatenFehler> standardveranstaltung_anlegen(const Datenkontext &kontext) {
    const auto &w = kontext.standardwerte;
    Felder felder{{"veranstaltungsname", w.veranstaltungsname},
                  {"veranstalter", w.veranstalter},
                  {"datum", w.datum},
                  {"veranstaltungstyp", w.veranstaltungstyp}};
    // Activates the new event too, so callers need not set aktiv.json themselves.
    return lege_veranstaltung_an(kontext, felder, true);
}

} // namespace

// Whether a value says anything, judged by type: the texts "0" and "false" are set because they
// are not empty, while the number 0 and the boolean false are not.
bool ist_gesetzt(const Json &wert) {
    switch (wert.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::boolean:
        return wert.get<bool>();
    case Json::value_t::number_integer:
        return wert.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return wert.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        return wert.get<double>() != 0.0; // NaN counts as set
    case Json::value_t::string:
        return !wert.get_ref<const std::string &>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !wert.empty();
    default:
        return true;
    }
}

// Guards every path built from an id: the pattern has neither "/" nor ".", so an id cannot lead
// out of the folder or collide with index.json and aktiv.json beside it. "fest-2" passes; "Fest",
// "-fest", "fest--2", ".." and the empty text do not.
bool ist_veranstaltungs_id(std::string_view id) {
    static const kern::Suchmuster muster("^[a-z0-9]+(?:-[a-z0-9]+)*$", kern::Suchmuster::Dollar::nur_am_ende);
    return muster.passt(id);
}

// Checks only the form of the id, not whether the folder exists: beginne_veranstaltung needs paths
// that are still free. Whoever needs an existing event asks ist_ordner as well.
std::expected<fs::path, DatenFehler> veranstaltungsordner(const Datenkontext &kontext, std::string_view id) {
    if (!ist_veranstaltungs_id(id))
        return std::unexpected(nicht_gefunden());
    auto ordner = veranstaltungen_ordner(kontext.datenordner);
    if (!ordner)
        return std::unexpected(ordner.error());
    return *ordner / std::string(id);
}

std::expected<VeranstaltungsPfade, DatenFehler> veranstaltungspfade(const Datenkontext &kontext, std::string_view id) {
    auto ordner = veranstaltungsordner(kontext, id);
    if (!ordner)
        return std::unexpected(ordner.error());
    return VeranstaltungsPfade{*ordner,
                               *ordner / "zuq.db",
                               *ordner / "veranstaltung.json",
                               *ordner / "urkunden_layout.json",
                               *ordner / "schulstempel.png",
                               *ordner / "unterschrift.png"};
}

std::expected<fs::path, DatenFehler> sicherungsordner(const Datenkontext &kontext, std::string_view id) {
    // Called for its check of the id; the paths themselves are not used. The backup folder lies
    // outside the event's folder, so removing the event leaves its backups in place. It is not
    // created here.
    auto pfade = veranstaltungspfade(kontext, id);
    if (!pfade)
        return std::unexpected(pfade.error());
    return kontext.datenordner / "automatische-sicherungen" / std::string(id);
}

std::expected<fs::path, DatenFehler> aktiv_pfad(const fs::path &datenordner) {
    auto ordner = veranstaltungen_ordner(datenordner);
    if (!ordner)
        return std::unexpected(ordner.error());
    return *ordner / "aktiv.json";
}

std::expected<fs::path, DatenFehler> index_pfad(const fs::path &datenordner) {
    auto ordner = veranstaltungen_ordner(datenordner);
    if (!ordner)
        return std::unexpected(ordner.error());
    return *ordner / "index.json";
}

// Returns a valid list without the entries whose folder is gone; otherwise rebuilds it from the
// folders. The filtered list is not written back here, but the next writer stores it and so drops
// the dead entries for good. A folder that a valid list does not name stays invisible.
std::expected<Veranstaltungsliste, DatenFehler> veranstaltungsliste_lesen(const Datenkontext &kontext) {
    std::lock_guard sperre(index_sperre(kontext));
    auto pfad = index_pfad(kontext.datenordner);
    if (!pfad)
        return std::unexpected(pfad.error());

    bool defekt = false;
    if (auto bytes = dateiinhalt_lesen(*pfad); !bytes) {
        // Missing means "build it"; anything else there (a folder, a read error) is a broken list.
        defekt = !nichts_unter(*pfad);
    } else if (auto wert = lies_json_text(*bytes); !wert || !liste_gueltig(*wert)) {
        defekt = true;
    } else {
        Veranstaltungsliste liste;
        for (auto &e : *wert) {
            // `id` refers into `e`, so it must not be used after the entry has been moved into the
            // list.
            const auto &id = e["id"].get_ref<const std::string &>();
            if (!ist_veranstaltungs_id(id))
                continue;
            auto ordner = veranstaltungsordner(kontext, id);
            if (ordner && ist_ordner(*ordner))
                liste.push_back(std::move(e));
        }
        return liste;
    }

    auto liste = aus_ordnern_aufbauen(kontext, pfad->parent_path());
    if (!liste)
        return liste;
    if (defekt) {
        fs::path kopie =
            pfad->parent_path() / (pfad->filename().native() + ".defekt-" + zeit_dateiname(kontext.jetzt()));
        std::error_code ec;
        fs::copy_file(*pfad, kopie, fs::copy_options::overwrite_existing, ec); // a failed copy is no reason to stop
    }
    // A missing list with no events is the plain first start and leaves no file behind. A broken
    // one is replaced even by an empty list, or each later read would find it broken and rebuild
    // again.
    if (defekt || !liste->empty()) {
        if (auto ok = schreibe_liste(kontext, *liste); !ok)
            return std::unexpected(ok.error());
    }
    return liste;
}

// Newest first, by comparing the time stamps as text. Entries without a text stamp compare as
// empty and go last; the stable sort keeps equal ones in list order.
void sortiere_veranstaltungen(Veranstaltungsliste &liste) {
    auto zeit = [](const Json &e) -> std::string_view {
        auto it = e.find("erstellt_am");
        if (it == e.end() || !it->is_string())
            return {};
        return it->get_ref<const std::string &>();
    };
    std::stable_sort(liste.begin(), liste.end(), [&](const Json &a, const Json &b) { return zeit(a) > zeit(b); });
}

std::expected<Veranstaltungsliste, DatenFehler> sortierte_veranstaltungsliste(const Datenkontext &kontext) {
    auto liste = veranstaltungsliste_lesen(kontext);
    if (liste)
        sortiere_veranstaltungen(*liste);
    return liste;
}

// Finds the active event and, if aktiv.json names none that exists, picks the newest one or makes
// a default event and stores the choice. A call that looks like a read can therefore write files.
std::expected<std::string, DatenFehler> aktive_veranstaltung_id(const Datenkontext &kontext) {
    auto pfad = aktiv_pfad(kontext.datenordner);
    if (!pfad)
        return std::unexpected(pfad.error());
    // An unreadable file, a malformed id and an id whose folder is gone all count as no choice.
    // That is why removing an event's folder is enough to make the old choice lapse.
    auto gueltig = [&]() -> std::optional<std::string> {
        auto aktiv = json_datei_lesen(*kontext.prozess, *pfad);
        if (!aktiv || !aktiv->is_object())
            return std::nullopt;
        auto it = aktiv->find("id");
        if (it == aktiv->end() || !it->is_string())
            return std::nullopt;
        std::string id = it->get<std::string>();
        if (id.empty() || !ist_veranstaltungs_id(id))
            return std::nullopt;
        auto ordner = veranstaltungsordner(kontext, id);
        if (!ordner || !ist_ordner(*ordner))
            return std::nullopt;
        return id;
    };
    // The usual case needs no lock: one valid answer from the file is enough. Only the repair
    // below has to wait its turn.
    if (auto id = gueltig())
        return *id;

    std::lock_guard sperre(index_sperre(kontext));
    // Another request may have repaired aktiv.json while this one waited.
    if (auto id = gueltig())
        return *id;
    auto liste = sortierte_veranstaltungsliste(kontext);
    if (!liste)
        return std::unexpected(liste.error());
    if (liste->empty()) {
        liste = sortierte_veranstaltungsliste(kontext);
        if (!liste)
            return std::unexpected(liste.error());
    }
    if (liste->empty()) {
        if (auto neu = standardveranstaltung_anlegen(kontext); !neu)
            return std::unexpected(neu.error());
        liste = sortierte_veranstaltungsliste(kontext);
        if (!liste)
            return std::unexpected(liste.error());
    }
    // The default event's folder vanished between its creation and now.
    if (liste->empty())
        return std::unexpected(datenfehler_meldung("Keine aktive Veranstaltung ausgewählt."));
    const Json &erstes = liste->front()["id"];
    std::string id = erstes.is_string() ? erstes.get<std::string>() : std::string();
    if (auto ok = setze_aktive_veranstaltung(kontext, id); !ok)
        return std::unexpected(ok.error());
    return id;
}

std::expected<VeranstaltungsPfade, DatenFehler> aktive_veranstaltungspfade(const Datenkontext &kontext) {
    auto id = aktive_veranstaltung_id(kontext);
    if (!id)
        return std::unexpected(id.error());
    return veranstaltungspfade(kontext, *id);
}

// True only when there is surely nothing to lose: no active event, no database file, or a readable
// database without the table. A database that cannot be opened or queried gives false, so a
// failure is not taken for emptiness.
bool aktive_datenbank_ohne_tabellen(const Datenkontext &kontext) {
    auto pfade = aktive_veranstaltungspfade(kontext);
    if (!pfade)
        return true;
    std::error_code ec;
    if (!std::filesystem::exists(pfade->datenbank, ec))
        return true;
    auto verbindung = hole_datenbank(*kontext.prozess, pfade->datenbank, kontext.schluessel);
    if (!verbindung)
        return false;
    auto tabelle = verbindung->ganzzahl_abfrage("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE name = 'teilnahme')");
    return tabelle && *tabelle == 0;
}

// Refuses an id without a real folder, so aktiv.json never gets a choice that is already void when
// written. It takes no lock itself; the callers here hold the list lock.
std::expected<void, DatenFehler> setze_aktive_veranstaltung(const Datenkontext &kontext, std::string_view id) {
    auto ordner = veranstaltungsordner(kontext, id);
    if (!ordner)
        return std::unexpected(ordner.error());
    if (!ist_ordner(*ordner))
        return std::unexpected(nicht_gefunden());
    auto pfad = aktiv_pfad(kontext.datenordner);
    if (!pfad)
        return std::unexpected(pfad.error());
    Json aktiv = Json::object();
    aktiv["id"] = std::string(id);
    return schreibe_json_datei(*pfad, aktiv);
}

Veranstaltungsanlage::Veranstaltungsanlage(const Datenkontext &kontext, std::string id, VeranstaltungsPfade pfade)
    : kontext_(&kontext), id_(std::move(id)), pfade_(std::move(pfade)) {}

// Ownership of the folder and of the marker passes on: the source gets -1 and false, so its
// destructor neither deletes the folder nor closes the descriptor. beginne_veranstaltung depends
// on this when it returns its local object.
Veranstaltungsanlage::Veranstaltungsanlage(Veranstaltungsanlage &&andere) noexcept
    : kontext_(andere.kontext_), id_(std::move(andere.id_)), pfade_(std::move(andere.pfade_)),
      eintrag_(std::move(andere.eintrag_)), marke_(std::exchange(andere.marke_, -1)),
      offen_(std::exchange(andere.offen_, false)) {}

// Undoes an event that was never registered, on every early return and when a caller drops the
// object. `kontext_` is a plain pointer, so the context must outlive this object.
Veranstaltungsanlage::~Veranstaltungsanlage() {
    if (!offen_)
        return; // registered, or moved from
    std::lock_guard sperre(index_sperre(*kontext_));
    {
        // Whoever opened the new database (a check of the imported file) has closed it by now; the pool's
        // idle handles go with the exclusive lock, so none survives the folder.
        auto datenbank = sperre_datei_exklusiv(*kontext_->prozess, pfade_.datenbank, std::chrono::milliseconds(1000));
        std::error_code ec;
        fs::remove_all(pfade_.ordner, ec);
    }
    // Closed only after the folder is gone: until then the file lock tells the cleanup of another
    // process to keep away.
    if (marke_ >= 0)
        ::close(marke_);
}

// The step that makes the event real. If it fails anywhere, `offen_` stays true and the destructor
// removes the folder; a list entry already written then has no folder, and the next read skips it.
std::expected<Json, DatenFehler> Veranstaltungsanlage::eintragen(bool aktivieren) {
    std::lock_guard sperre(index_sperre(*kontext_));
    // What the folder holds reaches the device before the list that names it.
    ordner_auf_datentraeger(pfade_.ordner);
    auto liste = veranstaltungsliste_lesen(*kontext_);
    if (!liste)
        return std::unexpected(liste.error());
    // An old entry can linger in index.json after its folder vanished. Once beginne_veranstaltung
    // has made a folder with the same id, that entry counts again, and without this step the event
    // would be listed twice.
    std::erase_if(*liste, [&](const Json &e) { return id_ist(e, id_); });
    liste->push_back(eintrag_);
    if (auto ok = schreibe_liste(*kontext_, *liste); !ok)
        return std::unexpected(ok.error());
    if (aktivieren) {
        if (auto ok = setze_aktive_veranstaltung(*kontext_, id_); !ok)
            return std::unexpected(ok.error());
    }
    // A marker that a kill leaves from here on is dropped at the next start: the list names the folder.
    ::unlink((pfade_.ordner / ANLAGE_MARKE).c_str());
    ::close(std::exchange(marke_, -1));
    // From here the folder belongs to the list. The marker went only after the list was written: a
    // kill before that write leaves a marked, unlisted folder that the cleanup deletes, a kill
    // after it a listed one that it keeps.
    offen_ = false;
    return eintrag_;
}

// Makes folder, marker and settings, but no list entry. The caller can fill the folder, for
// example with an imported database, and then calls eintragen; dropping the result instead undoes
// everything.
std::expected<Veranstaltungsanlage, DatenFehler> beginne_veranstaltung(const Datenkontext &kontext,
                                                                       const Felder &felder) {
    const std::string *roh_name = erstes_feld(felder, "veranstaltungsname");
    std::string name = roh_name ? trimme_leerraum(*roh_name) : std::string();
    if (name.empty())
        return std::unexpected(datenfehler_meldung("Bitte einen Veranstaltungsnamen eingeben."));

    std::lock_guard sperre(index_sperre(kontext));
    std::string basis = basis_id(name);
    std::string kandidat = basis;
    fs::path ordner;
    // Tries "fest", then "fest-2", "fest-3" and so on. Any object with the name blocks it, listed
    // or not, so a leftover folder is never reused with its old contents.
    for (int n = 2;; ++n) {
        auto pfad = veranstaltungsordner(kontext, kandidat);
        if (!pfad)
            return std::unexpected(pfad.error());
        if (!existiert_etwas(*pfad)) {
            ordner = *pfad;
            break;
        }
        kandidat = basis + "-" + std::to_string(n);
    }
    // mkdir fails if the name exists, so when another process takes it between the check and this
    // call, the result is an error and not a shared folder.
    if (::mkdir(ordner.c_str(), 0777) != 0)
        return std::unexpected(DatenFehler::datei(letzter_fehler()));
    auto pfade = veranstaltungspfade(kontext, kandidat);
    if (!pfade) {
        ::rmdir(ordner.c_str());
        return std::unexpected(pfade.error());
    }
    // From here on every way out removes the folder again.
    Veranstaltungsanlage anlage(kontext, kandidat, std::move(*pfade));
    // The marker is the first thing put into the folder. A kill just before it leaves an empty,
    // unlisted folder, which the cleanup also removes.
    anlage.marke_ = ::open((ordner / ANLAGE_MARKE).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (anlage.marke_ < 0)
        return std::unexpected(DatenFehler::datei(letzter_fehler()));
    // The system releases this lock when the process ends, however it ends; that is how the
    // cleanup tells an abandoned folder from one in work. O_CLOEXEC keeps the descriptor out of
    // programs started from here, which would otherwise hold the lock on.
    if (::flock(anlage.marke_, LOCK_EX) != 0)
        return std::unexpected(DatenFehler::datei(letzter_fehler()));

    // An empty field takes the default just like a missing one.
    auto wert = [&](const char *schluessel, const std::string &sonst) {
        const std::string *gegeben = erstes_feld(felder, schluessel);
        return trimme_leerraum(gegeben && !gegeben->empty() ? *gegeben : sonst);
    };
    Json einstellungen = Json::object();
    einstellungen["veranstaltungsname"] = name;
    einstellungen["veranstalter"] = wert("veranstalter", "Quarzrat für Sport");
    einstellungen["datum"] = wert("datum", kontext.standardwerte.datum);
    einstellungen["veranstaltungstyp"] = wert("veranstaltungstyp", "Quarzfest");
    einstellungen["wertungssystem"] = wert("wertungssystem", std::string(kern::als_text(STANDARD_WERTUNGSSYSTEM)));
    einstellungen["vergleichsgruppe"] =
        wert("vergleichsgruppe", std::string(kern::als_text(STANDARD_VERGLEICHSGRUPPE)));
    if (auto ok = schreibe_json_datei(anlage.pfade_.veranstaltung_json, einstellungen); !ok)
        return std::unexpected(ok.error());

    // Prepared here and written by eintragen. Name and date are copies of the settings, so that
    // the list can be shown without opening each event.
    anlage.eintrag_ = Json::object();
    anlage.eintrag_["id"] = kandidat;
    anlage.eintrag_["name"] = name;
    anlage.eintrag_["datum"] = einstellungen["datum"];
    anlage.eintrag_["erstellt_am"] = zeit_iso(kontext.jetzt());
    return anlage;
}

// Both steps in one, for an event that needs nothing else in its folder. If eintragen fails,
// `anlage` goes out of scope and takes the folder with it.
std::expected<Json, DatenFehler> lege_veranstaltung_an(const Datenkontext &kontext, const Felder &felder,
                                                       bool aktivieren) {
    auto anlage = beginne_veranstaltung(kontext, felder);
    if (!anlage)
        return std::unexpected(std::move(anlage.error()));
    return anlage->eintragen(aktivieren);
}

// Clears what killed runs left. A marked folder whose lock is free loses only its marker if the
// list names it and is deleted if not; one whose lock is held is left alone.
void raeume_abgebrochene_anlagen_auf(const Datenkontext &kontext) {
    std::lock_guard sperre(index_sperre(kontext));
    auto index = index_pfad(kontext.datenordner);
    if (!index)
        return;
    // Only a readable list tells a registered folder; without one nothing counts as registered, which the
    // rebuild of the list would confirm: it never takes a marked folder.
    std::set<std::string> eingetragen;
    // Reads the file directly, since veranstaltungsliste_lesen would rebuild and write a missing
    // or broken list in the middle of the cleanup.
    if (auto liste = json_datei_lesen(*kontext.prozess, *index); liste && liste_gueltig(*liste))
        for (const auto &e : *liste)
            eingetragen.insert(e["id"].get<std::string>());

    // Collects the paths first, because the loop below deletes folders and must not do so under a
    // running iteration. After an error the list is merely shorter, and what is missing from it
    // stays untouched.
    auto eintraege = [](const fs::path &ordner) {
        std::error_code ec;
        std::vector<fs::path> pfade;
        for (fs::directory_iterator it(ordner, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            pfade.push_back(it->path());
        return pfade;
    };
    // What a kill left under a temporary name (atomar_schreiben, atomar_kopieren, a key takeover's copy).
    auto temps_entfernen = [](const fs::path &ordner) { zwischenreste_entfernen(ordner); };
    temps_entfernen(index->parent_path());
    for (const auto &pfad : eintraege(index->parent_path())) {
        const std::string id = pfad.filename().native();
        if (!ist_ordner(pfad) || !ist_veranstaltungs_id(id))
            continue;
        const bool ist_eingetragen = eingetragen.contains(id);
        const fs::path marke = pfad / ANLAGE_MARKE;
        if (!existiert_etwas(marke)) {
            std::error_code leer_ec;
            // Only an empty folder goes. One with contents but neither marker nor list entry may
            // hold someone's data and loses just its temporary files.
            if (!ist_eingetragen && fs::is_empty(pfad, leer_ec) && !leer_ec)
                ::rmdir(pfad.c_str());
            else
                temps_entfernen(pfad);
            continue;
        }
        int fd = ::open(marke.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        // LOCK_NB asks without waiting. flock also conflicts between two descriptors of the same
        // process, so an event this very process is still building, between its two steps, is
        // spared as well.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // a living process still builds this event
            continue;
        }
        if (ist_eingetragen) {
            temps_entfernen(pfad);
            ::unlink(marke.c_str());
        } else {
            auto datenbank = sperre_datei_exklusiv(*kontext.prozess, pfad / "zuq.db", std::chrono::milliseconds(1000));
            std::error_code weg;
            fs::remove_all(pfad, weg);
        }
        if (fd >= 0)
            ::close(fd);
    }
    ordner_auf_datentraeger(index->parent_path());
}

// Only a missing field takes the default; one that is present but empty stays empty, unlike in
// beginne_veranstaltung. An unreadable file gives all defaults and no error; an error means the
// paths could not be made.
std::expected<VeranstaltungsDaten, DatenFehler> veranstaltungsdaten(const Datenkontext &kontext, std::string_view id) {
    auto pfade = veranstaltungspfade(kontext, id);
    if (!pfade)
        return std::unexpected(pfade.error());
    auto wert = json_datei_lesen(*kontext.prozess, pfade->veranstaltung_json);
    Json objekt = (wert && wert->is_object()) ? std::move(*wert) : Json::object();
    auto text = [&](const char *schluessel, const std::string &sonst) {
        auto it = objekt.find(schluessel);
        return trimme_leerraum(it != objekt.end() ? json_als_text(*it) : sonst);
    };
    const auto &w = kontext.standardwerte;
    return VeranstaltungsDaten{text("veranstaltungsname", w.veranstaltungsname), text("veranstalter", w.veranstalter),
                               text("datum", w.datum), text("veranstaltungstyp", w.veranstaltungstyp)};
}

// Folder first, list second: after a kill in between, the list names a folder that is gone, which
// reading skips. A folder that is already missing is no error, and the list is still rewritten
// without the id.
std::expected<void, DatenFehler> entferne_veranstaltungsordner(const Datenkontext &kontext, std::string_view id) {
    std::lock_guard sperre(index_sperre(kontext));
    auto ordner = veranstaltungsordner(kontext, id);
    if (!ordner)
        return std::unexpected(ordner.error());
    if (ist_ordner(*ordner)) {
        // Linux would let the files vanish under open connections, whose later writes would then be lost
        // without a word: the database is deleted only once no connection of this process holds it.
        auto datenbank = sperre_datei_exklusiv(*kontext.prozess, *ordner / "zuq.db");
        if (!datenbank)
            return std::unexpected(datenbank.error());
        // remove_all removes links inside as links; it never descends through them.
        std::error_code ec;
        fs::remove_all(*ordner, ec);
        // A removal that failed part-way leaves the list as it was, so the event stays visible and
        // can be deleted again.
        if (ec)
            return std::unexpected(DatenFehler::datei(ec));
    }
    auto liste = veranstaltungsliste_lesen(kontext);
    if (!liste)
        return std::unexpected(liste.error());
    std::erase_if(*liste, [&](const Json &e) { return id_ist(e, id); });
    return schreibe_liste(kontext, *liste);
}

std::expected<void, DatenFehler> loesche_veranstaltung(const Datenkontext &kontext, std::string_view id) {
    std::lock_guard sperre(index_sperre(kontext));
    auto ordner = veranstaltungsordner(kontext, id);
    if (!ordner)
        return std::unexpected(ordner.error());
    if (!ist_ordner(*ordner))
        return std::unexpected(nicht_gefunden());
    // Asked before the removal: afterwards the folder of the active event is gone, and this call
    // would already pick and store another one.
    auto aktiv = aktive_veranstaltung_id(kontext);
    if (!aktiv)
        return std::unexpected(aktiv.error());
    bool war_aktiv = *aktiv == id;
    if (auto ok = entferne_veranstaltungsordner(kontext, id); !ok)
        return ok;
    if (!war_aktiv)
        return {};

    auto liste = veranstaltungsliste_lesen(kontext);
    if (!liste)
        return std::unexpected(liste.error());
    // The last entry is the one registered most recently, as eintragen appends. With "sommer",
    // "fest" and the active "lauf", deleting "lauf" makes "fest" active.
    if (!liste->empty() && liste->back().contains("id") && liste->back()["id"].is_string())
        return setze_aktive_veranstaltung(kontext, liste->back()["id"].get<std::string>());
    // Nothing is left, so a default event takes the place, and the program still has an active
    // one.
    if (auto neu = standardveranstaltung_anlegen(kontext); !neu)
        return std::unexpected(neu.error());
    return {};
}

} // namespace zuq::daten
