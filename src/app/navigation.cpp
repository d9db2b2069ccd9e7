/*
 * Sorts each navigation of the main window by its URL and decides whether the web view goes on or
 * a worker takes over. The functions build on one another from top to bottom: the path gives the
 * row, the parsed URL gives the target, the pass-through slot may release a PDF or download, and
 * the last function starts the worker. Since navigation_entscheiden can already use up the slot,
 * it must run once per navigation.
 */
#include "app/navigation.hpp"

#include "app/arbeiter.hpp"

#include <glib.h>
#include <thread>

namespace zuq::app {

Navigationsart navigationsart(std::string_view pfad) {
    constexpr std::string_view pdf = "/urkunden/pdf/";
    constexpr std::string_view probedruck = "/urkunden/probedruck/";
    // The length test demands something after the prefix: "/urkunden/pdf/7" is Pdf, but the bare
    // "/urkunden/pdf/" falls through to Keine.
    if (pfad.size() > pdf.size() && pfad.starts_with(pdf))
        return Navigationsart::Pdf;
    if (pfad.size() > probedruck.size() && pfad.starts_with(probedruck))
        return Navigationsart::Pdf;
    if (pfad == "/ergebnisbericht/export.csv" || pfad == "/ergebnisbericht/export.xlsx" ||
        pfad == "/fehlerprotokoll/herunterladen") {
        return Navigationsart::Download;
    }
    if (pfad == "/__vorschau__")
        return Navigationsart::Vorschau;
    if (pfad == "/__drucken__")
        return Navigationsart::Drucken;
    return Navigationsart::Keine;
}

Navigationsziel navigation_einordnen(std::string_view url) {
    std::string text(url);
    // Encoded: path and query stay percent-encoded, so the target is what the web view requests.
    GUri *uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri)
        return {};
    Navigationsziel ergebnis;
    std::string pfad = g_uri_get_path(uri);
    ergebnis.art = navigationsart(pfad);
    ergebnis.ziel = pfad;
    // A null query means the URL has no "?", while "/a?" gives an empty query and keeps its "?".
    // The target is later compared as text, so the two must stay distinct.
    if (const char *anfrage = g_uri_get_query(uri)) {
        ergebnis.ziel += '?';
        ergebnis.ziel += anfrage;
    }
    g_uri_unref(uri);
    return ergebnis;
}

Entscheidung navigation_entscheiden(std::string_view url) {
    auto eingeordnet = navigation_einordnen(url);
    switch (eingeordnet.art) {
    case Navigationsart::Keine:
        return {};
    case Navigationsart::Pdf:
    case Navigationsart::Download:
        // Consulted only after the classification, so an ordinary page (Keine) or a preview or
        // print request never touches the slot.
        if (durchlass_einloesen(eingeordnet.ziel))
            return {true, eingeordnet.art, eingeordnet.ziel};
        return {false, eingeordnet.art, eingeordnet.ziel};
    case Navigationsart::Vorschau:
    case Navigationsart::Drucken:
        return {false, eingeordnet.art, {}};
    }
    return {};
}

bool navigation_abfangen(AppHandle app, uint16_t port, const std::string &url) {
    auto e = navigation_entscheiden(url);
    if (e.durchlassen)
        return true;
    // A refused thread creation throws: that is a fatal internal error of the process, not a message.
    switch (e.art) {
    case Navigationsart::Pdf:
        // std::thread copies the handle, the target and the port, so the detached worker does not
        // depend on this function's locals after it returns.
        std::thread(pdf_oeffnen, app, e.ziel, port).detach();
        break;
    case Navigationsart::Download:
        std::thread(datei_speichern, app, e.ziel, port).detach();
        break;
    case Navigationsart::Vorschau:
        std::thread(vorschau_oeffnen, app, port).detach();
        break;
    case Navigationsart::Drucken:
        std::thread(drucken, app).detach();
        break;
    case Navigationsart::Keine:
        return true;
    }
    return false;
}

} // namespace zuq::app
