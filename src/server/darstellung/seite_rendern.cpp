#include "server/darstellung/seite_rendern.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/erfassung/testdaten.hpp"
#include "daten/veranstaltung/netzwerk.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "kern/modell.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/flash_vorlage.hpp"
#include "server/rahmen/seitenvorrat.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/zustand.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>

namespace zuq::server {

namespace v = vorlagen;
using Json = nlohmann::ordered_json;

namespace {

// The conversions reserve room for at most this many elements up front, whatever the input declares.
constexpr std::size_t VORAB_HOECHSTENS = 1024;

v::Wert optionaler_text(const std::optional<std::string> &text) {
    return text ? v::Wert(*text) : v::Wert(nullptr);
}

} // namespace

std::expected<v::Wert, v::Fehler> json_als_vorlagenwert(const Json &wert) {
    switch (wert.type()) {
    case Json::value_t::null:
        return v::Wert(nullptr);
    case Json::value_t::boolean:
        return v::Wert(wert.get<bool>());
    case Json::value_t::number_unsigned:
        return v::Wert(wert.get<std::uint64_t>());
    case Json::value_t::number_integer: {
        auto n = wert.get<std::int64_t>();
        return n >= 0 ? v::Wert(std::uint64_t(n)) : v::Wert(n);
    }
    case Json::value_t::number_float:
        return v::Wert(wert.get<double>());
    case Json::value_t::string:
        return v::Wert(wert.get<std::string>());
    case Json::value_t::array:
        return json_liste_als_vorlagenwert(wert);
    case Json::value_t::object: {
        v::Abbildung abbildung;
        abbildung.reserve(std::min(wert.size(), VORAB_HOECHSTENS));
        for (const auto &[schluessel, eintrag] : wert.items())
            json_objekt_als_vorlagenwert(abbildung, schluessel, eintrag);
        return v::Wert(std::move(abbildung));
    }
    default:
        return std::unexpected(v::fehler_ungueltig("JSON-Wert ohne Entsprechung in Vorlagen"));
    }
}

v::Wert json_liste_als_vorlagenwert(const Json &liste) {
    v::Liste elemente;
    elemente.reserve(std::min(liste.size(), VORAB_HOECHSTENS));
    for (const auto &element : liste)
        elemente.push_back(wert_als_vorlagenwert(element));
    return v::Wert(std::move(elemente));
}

void json_objekt_als_vorlagenwert(v::Abbildung &abbildung, std::string_view schluessel, const Json &wert) {
    abbildung.setzen(v::Wert(schluessel), wert_als_vorlagenwert(wert));
}

v::Wert zeilen_als_vorlagenwert(std::vector<v::Wert> zeilen) {
    return v::Wert(v::Liste(std::move(zeilen)));
}

v::Wert wert_als_vorlagenwert(const Json &wert) {
    auto ergebnis = json_als_vorlagenwert(wert);
    return ergebnis ? std::move(*ergebnis) : v::Wert::fehler(std::move(ergebnis.error()));
}

namespace {

std::optional<std::filesystem::path> markierung_von(const daten::Datenkontext &kontext,
                                                    const std::expected<std::string, daten::DatenFehler> &id) {
    if (!id)
        return std::nullopt;
    return daten::testdaten_markierung_pfad(kontext, *id);
}

} // namespace

std::optional<std::filesystem::path> testdaten_markierung_pfad(const Zustand &zustand) {
    return markierung_von(zustand.kontext, daten::aktive_veranstaltung_id(zustand.kontext));
}

v::Wert flash_funktion_fuer(const std::shared_ptr<Sitzung> &sitzung) {
    if (!sitzung)
        return flash_funktion([] { return std::vector<FlashNachricht>{}; });
    return flash_funktion(flash_aus_sitzung(*sitzung));
}

v::Wert basis_kontext(const Zustand &zustand, const Anfrage &anfrage,
                      const daten::Veranstaltungsangaben &veranstaltung) {
    bool markiert = false;
    if (auto pfad = daten::testdaten_markierung_pfad(zustand.kontext, veranstaltung.id)) {
        std::error_code fehler;
        markiert = std::filesystem::exists(*pfad, fehler) && !fehler;
    }
    v::Abbildung basis;
    basis.reserve(10);
    basis.setzen("veranstaltung", wert_als_vorlagenwert(daten::konfiguration_fuer_seiten(veranstaltung.konfiguration)));
    basis.setzen("aktive_veranstaltungs_id", veranstaltung.id);
    basis.setzen("version", std::string(daten::programmversion()));
    basis.setzen("netzwerk_ip", optionaler_text(zustand.netzwerk_ip.kopie()));
    basis.setzen("netzwerkzugriff_erlaubt", zustand.netzwerkzugriff_erlaubt.load());
    basis.setzen("cloud_sync_hinweis", optionaler_text(zustand.cloud_sync_hinweis));
    basis.setzen("pin_gesetzt", daten::pin_datei_vorhanden(zustand.kontext.datenordner));
    basis.setzen("pin_mindestlaenge", PIN_MINDESTLAENGE);
    basis.setzen("ist_hauptrechner", anfrage.ist_hauptrechner);
    basis.setzen("testdaten_markiert", markiert);
    return v::Wert(std::move(basis));
}

namespace {
std::atomic<Renderbeobachter> renderbeobachter{nullptr};
} // namespace

void renderbeobachter_setzen(Renderbeobachter beobachter) {
    renderbeobachter.store(beobachter);
}

namespace {

// The active event as it stands now, for a render of a page that does not work on the event.
std::expected<daten::Veranstaltungsangaben, std::string> aktuelle_veranstaltung(const Zustand &zustand) {
    auto angaben = daten::veranstaltung_lesen(zustand.kontext);
    if (!angaben)
        return std::unexpected(datenfehler_text(angaben.error()));
    return std::move(*angaben);
}

std::expected<std::string, std::string> rendern(const Zustand &zustand, const Anfrage &anfrage, std::string_view name,
                                                v::Wert basis, v::Wert flash, v::Wert seitenkontext) {
    const v::Wert schichten[] = {
        std::move(basis),
        v::Wert(v::Abbildung{
            {"request",
             v::Wert(v::Abbildung{{"path", v::Wert(anfrage.pfad)},
                                  {"environ", v::Wert(v::Abbildung{{"SERVER_PORT", v::Wert(anfrage.port)}})}})},
            {"get_flashed_messages", std::move(flash)},
        }),
        std::move(seitenkontext),
    };
    if (auto beobachter = renderbeobachter.load(std::memory_order_relaxed))
        beobachter(name, std::span<const v::Wert>(schichten));
    auto text = zustand.umgebung.rendern(name, std::span<const v::Wert>(schichten));
    if (!text)
        return std::unexpected(text.error().ausfuehrlich());
    // Against leaking the key: another device never receives a page that holds it.
    if (!anfrage.ist_hauptrechner && !zustand.kontext.schluessel.empty() &&
        text->find(zustand.kontext.schluessel) != std::string::npos)
        return std::unexpected(fmt::format("Die Seite {} enthielte den Datenbank-Schlüssel und wird deshalb nur am "
                                           "Hauptrechner angezeigt.",
                                           name));
    return std::move(*text);
}

bool zeigt_schluessel(const Zustand &zustand, std::string_view text) {
    return !zustand.kontext.schluessel.empty() && text.find(zustand.kontext.schluessel) != std::string_view::npos;
}

Antwort seitenantwort(std::string text, bool mit_schluessel) {
    Antwort antwort;
    antwort.status = 200;
    antwort.kopf_setzen("content-type", "text/html; charset=utf-8");
    // A page that shows the key must not stay in any cache.
    if (mit_schluessel)
        antwort.kopf_setzen("cache-control", "no-store");
    antwort.koerper = std::move(text);
    return antwort;
}

// Each part with its length in front, so that no two different sets of parts give the same text.
void schluesselteil(std::string &schluessel, std::string_view teil) {
    schluessel += std::to_string(teil.size());
    schluessel += ':';
    schluessel += teil;
}

} // namespace

std::expected<std::string, std::string> rendere(const Zustand &zustand, const Anfrage &anfrage,
                                                const daten::Veranstaltungsangaben &veranstaltung,
                                                std::string_view name, v::Wert seitenkontext) {
    return rendern(zustand, anfrage, name, basis_kontext(zustand, anfrage, veranstaltung),
                   flash_funktion_fuer(anfrage.sitzung), std::move(seitenkontext));
}

std::expected<std::string, std::string> rendere(const Zustand &zustand, const Anfrage &anfrage, std::string_view name,
                                                v::Wert seitenkontext) {
    auto veranstaltung = aktuelle_veranstaltung(zustand);
    if (!veranstaltung)
        return std::unexpected(std::move(veranstaltung.error()));
    return rendere(zustand, anfrage, *veranstaltung, name, std::move(seitenkontext));
}

std::expected<Antwort, std::string> rendere_antwort(const Zustand &zustand, const Anfrage &anfrage,
                                                    const daten::Veranstaltungsangaben &veranstaltung,
                                                    std::string_view name, v::Wert seitenkontext) {
    auto text = rendere(zustand, anfrage, veranstaltung, name, std::move(seitenkontext));
    if (!text)
        return std::unexpected(std::move(text.error()));
    const bool mit_schluessel = zeigt_schluessel(zustand, *text);
    return seitenantwort(std::move(*text), mit_schluessel);
}

std::expected<Antwort, std::string> rendere_antwort(const Zustand &zustand, const Anfrage &anfrage,
                                                    std::string_view name, v::Wert seitenkontext) {
    auto veranstaltung = aktuelle_veranstaltung(zustand);
    if (!veranstaltung)
        return std::unexpected(std::move(veranstaltung.error()));
    return rendere_antwort(zustand, anfrage, *veranstaltung, name, std::move(seitenkontext));
}

std::expected<Antwort, std::string> rendere_antwort_mit_meldungen(const Zustand &zustand, const Anfrage &anfrage,
                                                                  std::string_view name, v::Wert seitenkontext,
                                                                  std::vector<FlashNachricht> meldungen) {
    auto veranstaltung = aktuelle_veranstaltung(zustand);
    if (!veranstaltung)
        return std::unexpected(std::move(veranstaltung.error()));
    FlashHolen holen = [sitzung = anfrage.sitzung, meldungen = std::move(meldungen)] {
        std::vector<FlashNachricht> alle;
        if (sitzung)
            alle = flash_nachrichten_nehmen(*sitzung);
        alle.insert(alle.end(), meldungen.begin(), meldungen.end());
        return alle;
    };
    auto text = rendern(zustand, anfrage, name, basis_kontext(zustand, anfrage, *veranstaltung),
                        flash_funktion(std::move(holen)), std::move(seitenkontext));
    if (!text)
        return std::unexpected(std::move(text.error()));
    const bool mit_schluessel = zeigt_schluessel(zustand, *text);
    return seitenantwort(std::move(*text), mit_schluessel);
}

std::expected<Antwort, std::string> rendere_antwort_gemerkt(Zustand &zustand, const Anfrage &anfrage,
                                                            const daten::Veranstaltungsangaben &veranstaltung,
                                                            std::string_view name, const Seitenherkunft &herkunft,
                                                            const Seitenkontextbau &seitenkontext) {
    auto basis = basis_kontext(zustand, anfrage, veranstaltung);
    // The key names every input of the render but the page context, which `herkunft` stands for, and the flash
    // messages, which a kept page never carries.
    std::optional<std::string> schluessel;
    if (auto basis_text = v::als_json(basis)) {
        schluessel.emplace();
        for (std::string_view teil : {name, std::string_view(anfrage.pfad), std::string_view(anfrage.port),
                                      std::string_view(herkunft.auswahl), std::string_view(*basis_text)})
            schluesselteil(*schluessel, teil);
    }
    // A benchmark that watches the renders gets each request rendered.
    const bool beobachtet = renderbeobachter.load(std::memory_order_relaxed) != nullptr;

    // Taken now rather than by the render: a request with messages of its own is rendered for itself alone.
    std::vector<FlashNachricht> nachrichten;
    if (anfrage.sitzung)
        nachrichten = flash_nachrichten_nehmen(*anfrage.sitzung);
    auto zurueckgeben = [&] {
        for (auto &[kategorie, text] : nachrichten)
            flash_mit_text(*anfrage.sitzung, kategorie, std::move(text));
    };
    const bool merkbar = schluessel && herkunft.grundlage && nachrichten.empty();
    if (merkbar && !beobachtet)
        if (auto gemerkt = zustand.seitenvorrat.nachschlagen(*schluessel, herkunft.grundlage); gemerkt.bytes)
            return seitenantwort(*gemerkt.bytes, gemerkt.zeigt_schluessel);

    auto kontext = seitenkontext();
    if (!kontext) {
        zurueckgeben();
        return std::unexpected(std::move(kontext.error()));
    }
    auto text = rendern(zustand, anfrage, name, std::move(basis),
                        flash_funktion([kopie = nachrichten] { return kopie; }), std::move(*kontext));
    if (!text) {
        zurueckgeben();
        return std::unexpected(std::move(text.error()));
    }
    const bool mit_schluessel = zeigt_schluessel(zustand, *text);
    if (merkbar)
        zustand.seitenvorrat.ablegen(std::move(*schluessel), herkunft.grundlage,
                                     {std::make_shared<const std::string>(*text), mit_schluessel});
    return seitenantwort(std::move(*text), mit_schluessel);
}

} // namespace zuq::server
