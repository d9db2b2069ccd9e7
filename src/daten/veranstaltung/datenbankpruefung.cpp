#include "daten/veranstaltung/datenbankpruefung.hpp"

#include "daten/speicher/datenkennung.hpp"
#include "daten/veranstaltung/schemapruefung.hpp"
#include "daten/veranstaltung/zeilenpruefung.hpp"

#include <vector>

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/dateiwaechter.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <optional>

namespace zuq::daten {

namespace fs = std::filesystem;

namespace {

void loesche_still(const fs::path &p) {
    std::error_code ec;
    fs::remove(p, ec);
}

bool metadaten_lesbar(const fs::path &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Opens the file, requires the integrity check to answer ok and gives the names of its tables. With
// `schema_fremd`, first requires the schema to be one this program makes and says there whether that failed:
// before the integrity check, which would evaluate a foreign table's CHECK expressions.
Ergebnis<std::vector<std::string>> oeffnen_und_tabellen_lesen(Prozesszustand &prozess, const fs::path &pfad,
                                                              std::string_view schluessel,
                                                              std::optional<Verbindung> &verbindung,
                                                              bool *schema_fremd = nullptr) {
    auto geoeffnet = oeffne_datenbank(prozess, pfad, schluessel);
    if (!geoeffnet)
        return std::unexpected(geoeffnet.error());
    verbindung.emplace(std::move(*geoeffnet));
    if (schema_fremd) {
        if (auto herkunft = pruefe_schemaherkunft(*verbindung); !herkunft) {
            *schema_fremd = herkunft.error().art == DatenFehler::Art::Veranstaltung;
            return std::unexpected(std::move(herkunft.error()));
        }
    }

    auto pruefung = verbindung->vorbereiten("PRAGMA integrity_check");
    if (!pruefung)
        return std::unexpected(pruefung.error());
    auto zeile = pruefung->schritt();
    if (!zeile)
        return std::unexpected(zeile.error());
    if (!*zeile)
        return std::unexpected(DatenFehler::sqlite("Query returned no rows"));
    auto ergebnis = pruefung->text(0);
    if (!ergebnis)
        return std::unexpected(ergebnis.error());
    if (*ergebnis != "ok")
        return std::unexpected(datenfehler_meldung("Die SQLite-Datenbank ist nicht konsistent."));

    auto tabellen = verbindung->vorbereiten("SELECT name FROM sqlite_master WHERE type='table'");
    if (!tabellen)
        return std::unexpected(tabellen.error());
    std::vector<std::string> namen;
    for (;;) {
        auto z = tabellen->schritt();
        if (!z)
            return std::unexpected(z.error());
        if (!*z)
            return namen;
        auto name = tabellen->text(0);
        if (!name)
            return std::unexpected(name.error());
        namen.push_back(std::move(*name));
    }
}

bool enthaelt(const std::vector<std::string> &namen, std::string_view name) {
    return std::find(namen.begin(), namen.end(), name) != namen.end();
}

constexpr std::string_view EREIGNISTABELLEN[] = {"schueler", "disziplin", "riege", "teilnahme"};

// Ours: the event tables, the change history and SQLite's own.
bool ist_unsere_tabelle(std::string_view name) {
    return std::find(std::begin(EREIGNISTABELLEN), std::end(EREIGNISTABELLEN), name) != std::end(EREIGNISTABELLEN) ||
           name == "aenderungsverlauf" || name.starts_with("sqlite_");
}

// The checks of `pruefe_datenbank`; `inhalt_fremd` says whether a failure is the schema's or a row's: the file opened
// with the key and is whole.
Ergebnis<void> datenbank_pruefen(Prozesszustand &prozess, const fs::path &pfad, std::string_view schluessel,
                                 bool &inhalt_fremd) {
    inhalt_fremd = false;
    std::optional<Verbindung> verbindung;
    auto namen = oeffnen_und_tabellen_lesen(prozess, pfad, schluessel, verbindung, &inhalt_fremd);
    if (!namen)
        return std::unexpected(namen.error());
    for (std::string_view noetig : EREIGNISTABELLEN) {
        if (!enthaelt(*namen, noetig))
            return std::unexpected(
                datenfehler_meldung("Die Datenbank enthält nicht die erwarteten ZUQ-Tool-Tabellen."));
    }
    if (auto zeilen = pruefe_zeilen(*verbindung); !zeilen) {
        inhalt_fremd = zeilen.error().art == DatenFehler::Art::Veranstaltung;
        return zeilen;
    }
    return {};
}

} // namespace

Ergebnis<void> pruefe_datenbank(Prozesszustand &prozess, const fs::path &pfad, std::string_view schluessel) {
    bool inhalt_fremd = false;
    return datenbank_pruefen(prozess, pfad, schluessel, inhalt_fremd);
}

std::optional<DatenFehler> fremder_inhalt_in_datei(Prozesszustand &prozess, const fs::path &pfad,
                                                   std::string_view schluessel) {
    auto verbindung = oeffne_datenbank(prozess, pfad, schluessel);
    if (!verbindung)
        return std::nullopt;
    auto herkunft = pruefe_schemaherkunft(*verbindung);
    if (herkunft)
        herkunft = pruefe_zeilen(*verbindung);
    if (herkunft || herkunft.error().art != DatenFehler::Art::Veranstaltung)
        return std::nullopt;
    return std::move(herkunft.error());
}

Ergebnis<Datenbankstand> ordne_datenbank_ein(Prozesszustand &prozess, const fs::path &pfad,
                                             std::string_view schluessel) {
    std::optional<Verbindung> verbindung;
    auto namen = oeffnen_und_tabellen_lesen(prozess, pfad, schluessel, verbindung);
    if (!namen)
        return std::unexpected(namen.error());
    std::size_t vorhanden = 0;
    for (std::string_view tabelle : EREIGNISTABELLEN)
        vorhanden += enthaelt(*namen, tabelle) ? 1 : 0;
    if (vorhanden == std::size(EREIGNISTABELLEN))
        return Datenbankstand::Vollstaendig;

    std::vector<std::string> fremde;
    for (const auto &name : *namen)
        if (!ist_unsere_tabelle(name))
            fremde.push_back(name);
    if (!fremde.empty()) {
        std::string liste;
        for (const auto &name : fremde)
            liste += (liste.empty() ? "" : ", ") + name;
        return std::unexpected(datenfehler_meldung(
            "Die Datenbank enthält Tabellen, die nicht von ZUQ-Tool stammen (" + liste +
            "), und nicht alle ZUQ-Tool-Tabellen. Sie ist vermutlich keine Veranstaltungsdatenbank von ZUQ-Tool."));
    }
    for (const auto &name : *namen) {
        if (name.starts_with("sqlite_"))
            continue;
        // Names of ours only (checked above), so the name may stand in the SQL text.
        auto hat_zeilen = verbindung->ganzzahl_abfrage("SELECT EXISTS (SELECT 1 FROM " + name + ")");
        if (!hat_zeilen)
            return std::unexpected(hat_zeilen.error());
        if (*hat_zeilen != 0)
            return std::unexpected(datenfehler_meldung("Die Datenbank enthält nur einen Teil der ZUQ-Tool-Tabellen, "
                                                       "und in diesen stehen schon Daten. Sie ist vermutlich "
                                                       "beschädigt."));
    }
    return vorhanden == 0 ? Datenbankstand::Leer : Datenbankstand::Unvollstaendig;
}

bool datenbank_gueltig(Prozesszustand &prozess, const fs::path &pfad, std::string_view schluessel) {
    if (!metadaten_lesbar(pfad))
        return false;
    return pruefe_datenbank(prozess, pfad, schluessel).has_value();
}

fs::path pfad_mit_zusatz(const fs::path &pfad, std::string_view zusatz) {
    return pfad.parent_path() / (pfad.filename().string() + std::string(zusatz));
}

fs::path pfad_mit_dateiname(const fs::path &pfad, std::string name) {
    return pfad.parent_path() / std::move(name);
}

std::expected<void, std::error_code> benenne_um(const fs::path &von, fs::path nach) {
    if (std::rename(von.c_str(), nach.c_str()) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    return {};
}

Ergebnis<void> verschiebe_datei(const fs::path &von, const fs::path &nach) {
    if (benenne_um(von, nach))
        return {};
    std::error_code ec;
    fs::copy_file(von, nach, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return std::unexpected(DatenFehler::datei(ec));
    fs::remove(von, ec);
    if (ec)
        return std::unexpected(DatenFehler::datei(ec));
    return {};
}

Ergebnis<fs::path> uebernehme_datenbank_schluessel(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                                   std::string_view fremder_schluessel,
                                                   std::chrono::milliseconds warte) {
    auto pfade = veranstaltungspfade(kontext, veranstaltungs_id);
    if (!pfade)
        return std::unexpected(pfade.error());
    const fs::path &d = pfade->datenbank;
    if (!metadaten_lesbar(d))
        return std::unexpected(datenfehler_meldung("Diese Veranstaltung hat noch keine Datenbank."));

    // Held from before the copy until after the swap: a row committed by another
    // connection in between would otherwise be missing from the copy that
    // replaces the file.
    auto sperre = sperre_datei_exklusiv(*kontext.prozess, d, warte);
    if (!sperre)
        return std::unexpected(sperre.error());

    // A key that opens a database of foreign make or with a row this program cannot use is not the fault: the
    // sentence names what it holds.
    bool inhalt_fremd = false;
    if (auto geprueft = datenbank_pruefen(*kontext.prozess, d, fremder_schluessel, inhalt_fremd); !geprueft)
        return std::unexpected(inhalt_fremd
                                   ? std::move(geprueft.error())
                                   : datenfehler_meldung("Dieser Schlüssel passt nicht zu dieser Veranstaltung."));

    fs::path t = pfad_mit_dateiname(d, "zuq.db.uebernahme-tmp");
    loesche_still(t);
    // Created empty (SQLite takes an empty file for a new database) and locked, so that a start-up's clean-up
    // leaves the copy alone while it is made; a kill leaves it to the next start.
    Zwischensperre kopie_gesperrt;
    if (int fd = ::open(t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
        ::close(fd);
        if (auto gesperrt = Zwischensperre::nehmen(t))
            kopie_gesperrt = std::move(*gesperrt);
    }
    auto kopie = kopiere_datenbank(*kontext.prozess, d, t, fremder_schluessel, kontext.schluessel);
    // No page can have been built on data this program could not open.
    if (kopie)
        kopie = datenkennung_in_datei_erneuern(*kontext.prozess, t, kontext.schluessel);
    if (kopie)
        kopie = pruefe_datenbank(*kontext.prozess, t, kontext.schluessel);
    if (!kopie) {
        for (const char *zusatz : {"", "-wal", "-shm"})
            loesche_still(pfad_mit_zusatz(t, zusatz));
        return std::unexpected(kopie.error());
    }

    fs::path a = pfad_mit_dateiname(d, "zuq.db.vor-uebernahme-" + zeit_dateiname(kontext.jetzt()));
    // Until the copy stands as zuq.db, every step is undone on failure: the -wal beside zuq.db may hold committed
    // rows, so it must never stay parted from its database.
    std::vector<std::pair<fs::path, fs::path>> verschoben;
    auto zuruecklegen = [&] {
        for (auto it = verschoben.rbegin(); it != verschoben.rend(); ++it)
            (void)benenne_um(it->second, it->first);
        for (const char *zusatz : {"", "-wal", "-shm"})
            loesche_still(pfad_mit_zusatz(t, zusatz));
    };
    std::error_code ec;
    fs::copy_file(d, a, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        zuruecklegen();
        return std::unexpected(DatenFehler::datei(ec));
    }
    for (const char *zusatz : {"-wal", "-shm"}) {
        fs::path begleiter = pfad_mit_zusatz(d, zusatz);
        if (!metadaten_lesbar(begleiter))
            continue;
        if (auto ok = benenne_um(begleiter, pfad_mit_zusatz(a, zusatz)); !ok) {
            zuruecklegen();
            return std::unexpected(DatenFehler::datei(ok.error()));
        }
        verschoben.emplace_back(begleiter, pfad_mit_zusatz(a, zusatz));
    }
    if (auto ok = benenne_um(t, d); !ok) {
        zuruecklegen();
        return std::unexpected(DatenFehler::datei(ok.error()));
    }
    return a;
}

} // namespace zuq::daten
