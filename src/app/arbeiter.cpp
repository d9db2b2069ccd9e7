/*
 * Carries out the work that the main window hands off: fetching a file from the local server and
 * storing it on disk, or opening the preview window or the print dialog. Both download paths fetch
 * into memory first, then judge the status line, then settle a name, and write last, so a failed
 * fetch or an unexpected answer leaves no file behind. For an unexpected answer the main window is
 * told to load the target itself, with the target kept in a one-entry slot that a mutex guards.
 */
#include "app/arbeiter.hpp"

#include "app/dateinamen.hpp"
#include "app/dialoge.hpp"
#include "app/kindprozess.hpp"
#include "app/lokal.hpp"
#include "text/ascii.hpp"
#include "text/maskieren.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fmt/core.h>
#include <fstream>
#include <mutex>
#include <optional>

namespace zuq::app {
namespace {

std::mutex durchlass_sperre;
std::optional<std::string> durchlass_url;

void zeile(const std::string &text) {
    std::fputs((text + "\n").c_str(), stderr);
}

// Writes the whole body in one go (created, or emptied first); the error is the system's text.
std::expected<void, std::string> schreiben(const std::filesystem::path &pfad, const std::string &inhalt) {
    std::ofstream datei(pfad, std::ios::binary | std::ios::trunc);
    if (!datei)
        return std::unexpected(std::string(std::strerror(errno)));
    datei.write(inhalt.data(), static_cast<std::streamsize>(inhalt.size()));
    // The stream buffers, so a full disk may show up only when close flushes. The test therefore
    // comes after it, and EIO stands in when the failure left errno at 0.
    datei.close();
    if (!datei)
        return std::unexpected(std::string(std::strerror(errno ? errno : EIO)));
    return {};
}

} // namespace

void durchlass_setzen(std::string ziel) {
    std::lock_guard sperre(durchlass_sperre);
    durchlass_url = std::move(ziel);
}

bool durchlass_einloesen(const std::string &ziel) {
    std::lock_guard sperre(durchlass_sperre);
    // Comparing and clearing happen under one lock, so of two threads asking for the same target
    // only one gets true. With A stored, asking for B gives false and keeps A; asking for A gives
    // true, and asking again gives false.
    if (durchlass_url && *durchlass_url == ziel) {
        durchlass_url.reset();
        return true;
    }
    return false;
}

std::string navigationsskript(const std::string &ziel) {
    // The debug form is a script string literal whose value is `ziel`, invisible characters spelled out.
    return fmt::format("window.location.href = {};", text::zitat(ziel, text::Zitatform::DebugUnicode));
}

void hauptfenster_navigieren(AppHandle app, const std::string &ziel) {
    // The slot is written before the script runs, and never held across the call into the window shell.
    durchlass_setzen(ziel);
    // The script sets off the very navigation that the slot has to let through; run first, it
    // could be asked about before the target is stored.
    app->skript_ausfuehren("haupt", navigationsskript(ziel));
}

void pdf_oeffnen(AppHandle app, std::string ziel, uint16_t port) {
    auto antwort = lokal_holen(port, ziel);
    if (!antwort) {
        zeile(fmt::format("PDF konnte nicht gespeichert werden: {}", antwort.error()));
        return;
    }
    // Status and type both have to fit: "HTTP/1.1 200 OK" contains " 200", and the header is
    // lowercased so that "Application/PDF" matches too.
    bool ist_pdf = statuszeile(antwort->header).find(" 200") != std::string_view::npos &&
                   text::ascii_klein(antwort->header).find("application/pdf") != std::string::npos;
    auto name = dateiname_aus_header(antwort->header);
    if (!ist_pdf || !name) {
        hauptfenster_navigieren(app, ziel);
        return;
    }
    auto pfad = freier_dateiname(downloads_ordner(), *name);
    if (auto geschrieben = schreiben(pfad, antwort->koerper); !geschrieben) {
        zeile(fmt::format("PDF konnte nicht gespeichert werden: {}",
                          fmt::format("{}: {}", pfad.string(), geschrieben.error())));
        return;
    }
    if (auto geoeffnet = mit_standardprogramm_oeffnen(pfad.string()); !geoeffnet) {
        zeile(fmt::format("PDF konnte nicht geoeffnet werden: {}", geoeffnet.error()));
    }
}

void datei_speichern(AppHandle app, std::string ziel, uint16_t port) {
    auto antwort = lokal_holen(port, ziel);
    if (!antwort) {
        zeile(fmt::format("Datei konnte nicht geholt werden: {}", antwort.error()));
        return;
    }
    // No type test here, unlike in pdf_oeffnen, and a missing name does not reject the answer but
    // becomes "download".
    if (statuszeile(antwort->header).find(" 200") == std::string_view::npos) {
        hauptfenster_navigieren(app, ziel);
        return;
    }
    auto name = dateiname_aus_header(antwort->header).value_or("download");
    auto ort = speicherort_waehlen(name, downloads_ordner());
    std::filesystem::path pfad;
    // A cancelled dialog ends without a file or a message. A chosen path is used as it stands,
    // since the dialog itself asks before replacing a file; without a dialog nobody was asked, so
    // a free name is looked for.
    switch (ort.art) {
    case Speicherort::Art::Abgebrochen:
        return;
    case Speicherort::Art::Gewaehlt:
        pfad = ort.pfad;
        break;
    case Speicherort::Art::NichtVerfuegbar:
        pfad = freier_dateiname(downloads_ordner(), name);
        break;
    }
    if (auto geschrieben = schreiben(pfad, antwort->koerper); !geschrieben) {
        zeile(fmt::format("Datei konnte nicht gespeichert werden ({}): {}", pfad.string(), geschrieben.error()));
    }
}

Fenstereinstellungen vorschau_einstellungen(uint16_t port) {
    Fenstereinstellungen e;
    e.label = "vorschau";
    e.url = fmt::format("http://127.0.0.1:{}/urkunden/layout/vorschau", port);
    e.titel = "Urkunden-Vorschau";
    e.breite = 620;
    e.hoehe = 880;
    e.min_breite = 360;
    e.min_hoehe = 400;
    return e;
}

void vorschau_oeffnen(AppHandle app, uint16_t port) {
    // Another thread may build the window right after this check fails; fenster_bauen then only
    // brings that one forward, so no second preview appears.
    if (app->zeigen_und_fokussieren("vorschau"))
        return;
    if (auto gebaut = app->fenster_bauen(vorschau_einstellungen(port)); !gebaut) {
        zeile(fmt::format("Vorschau-Fenster konnte nicht geoeffnet werden: {}", gebaut.error()));
    }
}

void drucken(AppHandle app) {
    auto ergebnis = app->druckdialog_oeffnen("haupt");
    // A missing main window comes back as the value false, not as an error, so it prints nothing.
    if (!ergebnis)
        zeile(fmt::format("Druckdialog konnte nicht geoeffnet werden: {}", ergebnis.error()));
}

} // namespace zuq::app
