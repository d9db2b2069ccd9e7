#include "app/start.hpp"

#include "app/dialoge.hpp"
#include "app/kindprozess.hpp"
#include "app/text.hpp"
#include "daten/datenordner.hpp"
#include "daten/fehlerbericht.hpp"
#include "daten/protokoll.hpp"
#include "daten/schluessel.hpp"

#include <cstdio>
#include <cstdlib>
#include <fmt/core.h>
#include <fstream>
#include <mutex>
#include <sstream>

namespace zuq::app {
namespace {

namespace fs = std::filesystem;

std::once_flag datenordner_einmal;
std::optional<fs::path> datenordner_global;

std::string schluesselmeldung(const daten::DatenFehler &fehler) {
    return "Datenbank-Schluessel nicht verfuegbar: " + fehler.anzeige();
}

} // namespace

std::optional<bool> schluessel_vorhanden(const fs::path &schluesseldatei) {
    if (const char *wert = std::getenv("ZUQ_DB_KEY"); wert && *wert && ist_utf8(wert))
        return true;
    std::ifstream datei(schluesseldatei, std::ios::binary);
    if (!datei)
        return std::nullopt;
    std::ostringstream inhalt;
    inhalt << datei.rdbuf();
    if (!datei.good() && !datei.eof())
        return std::nullopt;
    auto text = inhalt.str();
    if (!ist_utf8(text) || trimmen(text).empty())
        return std::nullopt;
    return false;
}

std::expected<Schluesselstatus, std::string> schluessel_bestimmen(const fs::path &datenordner) {
    Schluesselstatus status;
    status.schluesseldatei = datenordner / ".db_schluessel";
    if (auto vorhanden = schluessel_vorhanden(status.schluesseldatei)) {
        auto geladen = daten::lade_datenbank_schluessel(status.schluesseldatei);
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
    if (auto geschrieben = daten::ersetze_schluesseldatei(status.schluesseldatei, *neu); !geschrieben) {
        return std::unexpected(schluesselmeldung(geschrieben.error()));
    }
    auto geladen = daten::lade_datenbank_schluessel(status.schluesseldatei);
    if (!geladen)
        return std::unexpected(schluesselmeldung(geladen.error()));
    status.schluessel = std::move(*geladen);
    return status;
}

void startfehler_melden(const std::string &meldung) {
    auto gefunden = daten::datenordner_bestimmen(daten::ordner_nie_waehlen,
                                                 [](const fs::path &, const fs::path &) { return false; });
    std::error_code fehler;
    fs::path ordner = gefunden ? *gefunden : fs::temp_directory_path(fehler) / "ZUQ-Tool";
    bool erreichbar = fs::is_directory(ordner, fehler);
    auto text = fmt::format("{}\n\nBitte diesen Bericht per E-Mail an {} schicken.\n\nDatenordner ist erreichbar: {}",
                            meldung, KONTAKTADRESSE, erreichbar ? "ja" : "nein");
    daten::fehlerbericht_anhaengen(
        ordner,
        daten::bericht_erstellen(daten::bericht_kennung(), daten::Berichtsart::Programmstart, {}, text, ordner));
    auto datei = ordner / "protokoll" / "error.log";
    if (auto geoeffnet = mit_standardprogramm_oeffnen(datei.string()); !geoeffnet) {
        std::fputs(fmt::format("error.log konnte nicht geoeffnet werden: {}\n", geoeffnet.error()).c_str(), stderr);
    }
}

void datenordner_global_setzen(const fs::path &datenordner) {
    std::call_once(datenordner_einmal, [&] { datenordner_global = datenordner; });
}

void sicherungsfehler_protokollieren(const daten::DatenFehler &fehler) {
    auto text = "Automatische Sicherung fehlgeschlagen: " + fehler.anzeige();
    std::fputs((text + "\n").c_str(), stderr);
    if (!datenordner_global)
        return;
    auto protokoll = daten::lege_protokoll_an(*datenordner_global);
    daten::protokolliere(protokoll, "ERROR", "zuq_tool.sicherung", text);
}

} // namespace zuq::app
