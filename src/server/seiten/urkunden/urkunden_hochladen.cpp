#include "server/seiten/urkunden/urkunden_hochladen.hpp"

#include "daten/auswertung/bilder.hpp"
#include "daten/auswertung/urkundendateien.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/urkunden_layout.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/multipart.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "server/seiten/urkunden/urkunden_layout.hpp"

#include <nlohmann/json.hpp>

namespace zuq::server::seiten {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view NUR_AN_DIESEM_RECHNER =
    "Diese Aktion ist nur direkt an diesem Rechner möglich, nicht über ein anderes Gerät im Netzwerk.";
constexpr std::string_view KEINE_DATEI = "Keine Datei ausgewählt.";

// Every answer of these routes: "ok" and, beside it, what the route has to say.
Antwort ergebnis(unsigned status, bool ok, Json dazu = Json::object()) {
    dazu["ok"] = ok;
    return json_antwort(status, dazu);
}

Antwort abgelehnt(std::string_view fehler) {
    return ergebnis(400, false, Json{{"fehler", fehler}});
}

// The kind or field of the path once the guard let the request through; else the answer that ends it. The guard
// comes first: another device learns nothing and sends nothing that is read.
template <typename Wert> std::expected<Wert, Antwort> zugelassen(const Anfrage &anfrage, std::optional<Wert> wert) {
    if (auto verweigert = nur_hauptrechner_json(anfrage))
        return std::unexpected(std::move(*verweigert));
    if (!wert)
        return std::unexpected(nicht_gefunden());
    return *wert;
}

// The first part "datei" with a file name: a browser sends the part with an empty name when nothing was chosen.
const HochgeladeneDatei *hochgeladene_datei(const MehrteilFormular &formular) {
    for (const auto &datei : formular.dateien)
        if (datei.name == "datei" && !datei.dateiname.empty())
            return &datei;
    return nullptr;
}

// The paths of the event the request works on, or the failure text of the data error.
std::expected<daten::VeranstaltungsPfade, std::string> veranstaltungspfade(const Zustand &zustand) {
    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    if (!veranstaltung)
        return std::unexpected(datenfehler_text(veranstaltung.error()));
    return std::move(veranstaltung->pfade);
}

// Reads the body and stores its file among the event's paths through `speichern` (which checks the bytes first,
// daten/auswertung/urkundendateien.hpp); a stored file raises the preview version. The event is read once the
// body holds a file, into `pfade`. None when stored, else the answer that ends the request.
template <typename Speichern>
std::optional<Antwort> hochgeladene_speichern(Zustand &zustand, Anfrage &anfrage,
                                              std::optional<daten::VeranstaltungsPfade> &pfade, Speichern speichern) {
    auto formular = mehrteil_formular_lesen(anfrage);
    // A body cut at the route's limit never holds the file part whole, so it lands here too.
    const auto *datei = hochgeladene_datei(formular);
    if (!datei)
        return abgelehnt(KEINE_DATEI);
    auto gelesen = veranstaltungspfade(zustand);
    if (!gelesen)
        return fehler_antwort(std::move(gelesen.error()));
    pfade = std::move(*gelesen);
    if (auto gespeichert = speichern(*pfade, datei->inhalt); !gespeichert)
        return abgelehnt(gespeichert.error());
    vorschau_version_erhoehen(zustand);
    return std::nullopt;
}

template <typename Entfernen> Antwort datei_entfernen(Zustand &zustand, Entfernen entfernen) {
    auto pfade = veranstaltungspfade(zustand);
    if (!pfade)
        return fehler_antwort(std::move(pfade.error()));
    entfernen(*pfade); // nothing there to remove is the wanted state as well
    vorschau_version_erhoehen(zustand);
    return ergebnis(200, true);
}

std::optional<kern::Urkundentyp> typ_der_anfrage(const Anfrage &anfrage) {
    return kern::urkundentyp_aus_schluessel(anfrage.parameter_wert("typ").value_or(""));
}

std::optional<Bildfeld> feld_der_anfrage(const Anfrage &anfrage) {
    return daten::bildfeld_aus_schluessel(anfrage.parameter_wert("feldname").value_or(""));
}

Antwort vorlage_hochladen(Zustand &zustand, Anfrage &anfrage) {
    auto typ = zugelassen(anfrage, typ_der_anfrage(anfrage));
    if (!typ)
        return std::move(typ.error());
    std::optional<daten::VeranstaltungsPfade> pfade;
    if (auto ende = hochgeladene_speichern(zustand, anfrage, pfade,
                                           [&](const daten::VeranstaltungsPfade &p, std::string_view inhalt) {
                                               return daten::vorlage_speichern(p, *typ, inhalt);
                                           }))
        return std::move(*ende);
    return ergebnis(200, true);
}

Antwort vorlage_entfernen(Zustand &zustand, Anfrage &anfrage) {
    auto typ = zugelassen(anfrage, typ_der_anfrage(anfrage));
    if (!typ)
        return std::move(typ.error());
    return datei_entfernen(zustand, [&](const daten::VeranstaltungsPfade &p) { daten::vorlage_entfernen(p, *typ); });
}

Antwort bild_hochladen(Zustand &zustand, Anfrage &anfrage) {
    auto feld = zugelassen(anfrage, feld_der_anfrage(anfrage));
    if (!feld)
        return std::move(feld.error());
    std::optional<daten::VeranstaltungsPfade> pfade;
    if (auto ende = hochgeladene_speichern(zustand, anfrage, pfade,
                                           [&](const daten::VeranstaltungsPfade &p, std::string_view inhalt) {
                                               return daten::bild_speichern(p, *feld, inhalt);
                                           }))
        return std::move(*ende);
    auto url = bild_als_data_url(*pfade, *feld);
    return ergebnis(200, true, Json{{"vorschau", url ? Json(std::move(*url)) : Json(nullptr)}});
}

Antwort bild_entfernen(Zustand &zustand, Anfrage &anfrage) {
    auto feld = zugelassen(anfrage, feld_der_anfrage(anfrage));
    if (!feld)
        return std::move(feld.error());
    return datei_entfernen(zustand, [&](const daten::VeranstaltungsPfade &p) { daten::bild_entfernen(p, *feld); });
}

} // namespace

std::optional<Antwort> nur_hauptrechner_json(const Anfrage &anfrage) {
    if (anfrage.ist_hauptrechner)
        return std::nullopt;
    return ergebnis(403, false, Json{{"fehler", NUR_AN_DIESEM_RECHNER}});
}

std::optional<std::string> bild_als_data_url(const daten::VeranstaltungsPfade &pfade, Bildfeld feld) {
    auto bytes = daten::bild_lesen(pfade, feld);
    if (!bytes)
        return std::nullopt;
    return daten::png_data_url(*bytes);
}

std::vector<Routenzeile> urkunden_hochladen_routen() {
    return {
        // The scan itself is served from the same rule (urkunden_layout.hpp); the limit is the rule's.
        {"GET", "/urkunden/layout/vorlage/<typ>", "urkunden.urkunden_layout_vorlage", urkunden_layout_vorlage_zeigen,
         URKUNDEN_HOCHLADE_GRENZE},
        {"POST", "/urkunden/layout/vorlage/<typ>", "urkunden.urkunden_layout_vorlage",
         nur_mit_sitzung(vorlage_hochladen), URKUNDEN_HOCHLADE_GRENZE},
        {"POST", "/urkunden/layout/vorlage/<typ>/entfernen", "urkunden.urkunden_layout_vorlage_entfernen",
         nur_mit_sitzung(vorlage_entfernen)},
        {"POST", "/urkunden/layout/bild/<feldname>", "urkunden.urkunden_layout_bild_hochladen",
         nur_mit_sitzung(bild_hochladen), URKUNDEN_HOCHLADE_GRENZE},
        {"POST", "/urkunden/layout/bild/<feldname>/entfernen", "urkunden.urkunden_layout_bild_entfernen",
         nur_mit_sitzung(bild_entfernen)},
    };
}

} // namespace zuq::server::seiten
