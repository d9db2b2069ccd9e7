#include "server/seiten/urkunden/urkunden_hochladen.hpp"

#include "daten/auswertung/bilder.hpp"
#include "kern/urkunden_layout.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/multipart.hpp"
#include "server/seiten/sitzungspflicht.hpp"
#include "server/seiten/urkunden/urkunden_layout.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

namespace zuq::server::seiten {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view NUR_AN_DIESEM_RECHNER =
    "Diese Aktion ist nur direkt an diesem Rechner möglich, nicht über ein anderes Gerät im Netzwerk.";
constexpr std::string_view KEINE_DATEI = "Keine Datei ausgewählt.";

Antwort abgelehnt(std::string_view fehler) {
    Json antwort;
    antwort["fehler"] = fehler;
    antwort["ok"] = false;
    return json_antwort(400, antwort);
}

Antwort erledigt() {
    return json_antwort(200, Json{{"ok", true}});
}

// The first part "datei" with a file name: a browser sends the part with an empty name when nothing was chosen.
const HochgeladeneDatei *hochgeladene_datei(const MehrteilFormular &formular) {
    for (const auto &datei : formular.dateien)
        if (datei.name == "datei" && !datei.dateiname.empty())
            return &datei;
    return nullptr;
}

std::optional<kern::Urkundentyp> typ_der_anfrage(const Anfrage &anfrage) {
    return kern::urkundentyp_aus_schluessel(anfrage.parameter_wert("typ").value_or(""));
}

std::optional<Bildfeld> feld_der_anfrage(const Anfrage &anfrage) {
    return bildfeld_aus_schluessel(anfrage.parameter_wert("feldname").value_or(""));
}

Antwort vorlage_hochladen(Zustand &zustand, Anfrage &anfrage) {
    // Before the kind and the body: another device learns nothing and sends nothing that is read.
    if (auto verweigert = nur_hauptrechner_json(anfrage))
        return *verweigert;
    auto typ = typ_der_anfrage(anfrage);
    if (!typ)
        return nicht_gefunden();
    auto formular = mehrteil_formular_lesen(anfrage);
    // A body cut at the route's limit never holds the file part whole, so it lands here too.
    const auto *datei = hochgeladene_datei(formular);
    if (!datei)
        return abgelehnt(KEINE_DATEI);
    auto pfad = vorlage_pfad(zustand.kontext, *typ);
    if (!pfad)
        return fehler_antwort(std::move(pfad.error()));
    if (auto gespeichert = daten::vorlage_pruefen_und_speichern(*pfad, datei->inhalt); !gespeichert)
        return abgelehnt(gespeichert.error());
    vorschau_version_erhoehen(zustand);
    return erledigt();
}

Antwort vorlage_entfernen(Zustand &zustand, Anfrage &anfrage) {
    if (auto verweigert = nur_hauptrechner_json(anfrage))
        return *verweigert;
    auto typ = typ_der_anfrage(anfrage);
    if (!typ)
        return nicht_gefunden();
    auto pfad = vorlage_pfad(zustand.kontext, *typ);
    if (!pfad)
        return fehler_antwort(std::move(pfad.error()));
    // Nothing there to remove is the wanted state as well.
    std::error_code ignoriert;
    std::filesystem::remove(*pfad, ignoriert);
    vorschau_version_erhoehen(zustand);
    return erledigt();
}

Antwort bild_hochladen(Zustand &zustand, Anfrage &anfrage) {
    if (auto verweigert = nur_hauptrechner_json(anfrage))
        return *verweigert;
    auto feld = feld_der_anfrage(anfrage);
    if (!feld)
        return nicht_gefunden();
    auto formular = mehrteil_formular_lesen(anfrage);
    const auto *datei = hochgeladene_datei(formular);
    if (!datei)
        return abgelehnt(KEINE_DATEI);
    auto pfad = bild_pfad(zustand.kontext, *feld);
    if (!pfad)
        return fehler_antwort(std::move(pfad.error()));
    if (auto gespeichert = daten::bild_pruefen_und_speichern(*pfad, datei->inhalt); !gespeichert)
        return abgelehnt(gespeichert.error());
    vorschau_version_erhoehen(zustand);
    auto url = bild_als_data_url(zustand.kontext, *feld);
    if (!url)
        return fehler_antwort(std::move(url.error()));
    Json antwort;
    antwort["ok"] = true;
    antwort["vorschau"] = *url ? Json(std::move(**url)) : Json(nullptr);
    return json_antwort(200, antwort);
}

Antwort bild_entfernen(Zustand &zustand, Anfrage &anfrage) {
    if (auto verweigert = nur_hauptrechner_json(anfrage))
        return *verweigert;
    auto feld = feld_der_anfrage(anfrage);
    if (!feld)
        return nicht_gefunden();
    auto pfad = bild_pfad(zustand.kontext, *feld);
    if (!pfad)
        return fehler_antwort(std::move(pfad.error()));
    std::error_code ignoriert;
    std::filesystem::remove(*pfad, ignoriert);
    vorschau_version_erhoehen(zustand);
    return erledigt();
}

} // namespace

std::optional<Antwort> nur_hauptrechner_json(const Anfrage &anfrage) {
    if (anfrage.ist_hauptrechner)
        return std::nullopt;
    Json antwort;
    antwort["ok"] = false;
    antwort["fehler"] = NUR_AN_DIESEM_RECHNER;
    return json_antwort(403, antwort);
}

std::expected<std::optional<std::string>, std::string> bild_als_data_url(const daten::Datenkontext &kontext,
                                                                         Bildfeld feld) {
    auto bytes = bild_lesen(kontext, feld);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    if (!*bytes)
        return std::nullopt;
    return daten::png_data_url(**bytes);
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
