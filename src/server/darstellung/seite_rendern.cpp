#include "server/darstellung/seite_rendern.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/erfassung/testdaten.hpp"
#include "daten/veranstaltung/netzwerk.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "kern/modell.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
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
    // The folder of the access read already; an event given by its id alone is looked up.
    const auto markierung = veranstaltung.pfade.ordner.empty()
                                ? daten::testdaten_markierung_pfad(zustand.kontext, veranstaltung.id)
                                : std::optional(daten::testdaten_markierung_pfad(veranstaltung.pfade));
    if (const auto &pfad = markierung) {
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

void renderbeobachter_setzen(const Zustand &zustand, Renderbeobachter beobachter) {
    zustand.renderbeobachter.store(beobachter);
}

namespace {

// The active event as it stands now, for a render of a page that does not work on the event.
std::expected<daten::Veranstaltungsangaben, std::string> aktuelle_veranstaltung(const Zustand &zustand) {
    auto angaben = daten::veranstaltung_lesen(zustand.kontext);
    if (!angaben)
        return std::unexpected(datenfehler_text(angaben.error()));
    return std::move(*angaben);
}

// `flash_marke`: for a page to keep, what base.html writes in place of the flash messages.
std::expected<std::string, std::string> rendern(const Zustand &zustand, const Anfrage &anfrage, std::string_view name,
                                                v::Wert basis, v::Wert flash, v::Wert seitenkontext,
                                                std::optional<std::string_view> flash_marke = std::nullopt) {
    v::Abbildung anfrageschicht{
        {"request", v::Wert(v::Abbildung{{"path", v::Wert(anfrage.pfad)},
                                         {"environ", v::Wert(v::Abbildung{{"SERVER_PORT", v::Wert(anfrage.port)}})}})},
        {"get_flashed_messages", std::move(flash)},
    };
    if (flash_marke)
        anfrageschicht.setzen("flash_stelle", v::Wert(*flash_marke));
    const v::Wert schichten[] = {
        std::move(basis),
        v::Wert(std::move(anfrageschicht)),
        std::move(seitenkontext),
    };
    if (auto beobachter = zustand.renderbeobachter.load(std::memory_order_relaxed))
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

namespace {

// Stands in a kept page's render where the flash messages go (base.html); made of bytes that no escaping changes and
// no text of the program writes.
constexpr std::string_view FLASH_MARKE = "\x1e\x1dzuq-flash\x1d\x1e";

// The flash part of base.html for `nachrichten` (flash_nachrichten.html uses nothing but get_flashed_messages).
std::expected<std::string, std::string> flash_teil(const Zustand &zustand, std::vector<FlashNachricht> nachrichten) {
    const v::Wert schichten[] = {
        v::Wert(v::Abbildung{}),
        v::Wert(v::Abbildung{
            {"get_flashed_messages", flash_funktion([n = std::move(nachrichten)] { return n; })},
        }),
        v::Wert(v::Abbildung{}),
    };
    auto text = zustand.umgebung.rendern("flash_nachrichten.html", std::span<const v::Wert>(schichten));
    if (!text)
        return std::unexpected(text.error().ausfuehrlich());
    return std::move(*text);
}

// The page to keep from a render made with FLASH_MARKE: the marker replaced by the flash part without messages, and
// where that part stands. A page whose template asked for the messages itself shows them elsewhere too.
std::expected<GemerkteSeite, std::string> seite_zum_merken(const Zustand &zustand, std::string text,
                                                           bool flash_gefragt) {
    GemerkteSeite seite;
    seite.flash_anderswo = flash_gefragt;
    if (const auto stelle = text.find(FLASH_MARKE); stelle != std::string::npos) {
        if (text.find(FLASH_MARKE, stelle + 1) != std::string::npos)
            return std::unexpected(std::string("Die Flash-Stelle steht mehr als einmal in der Seite."));
        auto leer = flash_teil(zustand, {});
        if (!leer)
            return std::unexpected(std::move(leer.error()));
        text.replace(stelle, FLASH_MARKE.size(), *leer);
        seite.flash_stelle = stelle;
        seite.flash_laenge = leer->size();
    }
    seite.zeigt_schluessel = zeigt_schluessel(zustand, text);
    seite.bytes = std::make_shared<const std::string>(std::move(text));
    return seite;
}

// A kept page with the request's own flash messages put in at their place.
std::expected<Antwort, std::string> mit_nachrichten(const Zustand &zustand, const GemerkteSeite &seite,
                                                    std::vector<FlashNachricht> nachrichten) {
    auto teil = flash_teil(zustand, std::move(nachrichten));
    if (!teil)
        return std::unexpected(std::move(teil.error()));
    const std::string &bytes = *seite.bytes;
    const std::size_t stelle = *seite.flash_stelle;
    std::string text;
    text.reserve(bytes.size() + teil->size());
    text.append(bytes, 0, stelle).append(*teil).append(bytes, stelle + seite.flash_laenge);
    return seitenantwort(std::move(text), seite.zeigt_schluessel);
}

Antwort geteilte_seitenantwort(const GemerkteSeite &seite) {
    Antwort antwort = seitenantwort(std::string(), seite.zeigt_schluessel);
    antwort.koerper = seite.bytes;
    return antwort;
}

} // namespace

std::expected<Antwort, std::string> rendere_antwort_gemerkt(Zustand &zustand, const Anfrage &anfrage,
                                                            const daten::Veranstaltungsangaben &veranstaltung,
                                                            std::string_view name, const Seitenherkunft &herkunft,
                                                            const Seitenkontextbau &seitenkontext) {
    auto basis = basis_kontext(zustand, anfrage, veranstaltung);
    // The key names every input of the render but the page context, which `herkunft` stands for, and the flash
    // messages, which go in at their place per request. The competition year may come from the clock.
    std::optional<std::string> schluessel;
    if (auto basis_text = v::als_json(basis)) {
        schluessel.emplace();
        const std::string stand = herkunft.datenstand ? std::to_string(*herkunft.datenstand) : std::string();
        const std::string jahr = std::to_string(veranstaltung.einstellungen.wettkampfjahr);
        for (std::string_view teil :
             {name, std::string_view(anfrage.pfad), std::string_view(anfrage.port), std::string_view(herkunft.auswahl),
              std::string_view(stand), std::string_view(jahr), std::string_view(*basis_text)})
            schluesselteil(*schluessel, teil);
    }
    // A page of a data version holds on to nothing: its version is in the key, and the store's own token stands in
    // for the object.
    const auto grundlage = herkunft.grundlage    ? herkunft.grundlage
                           : herkunft.datenstand ? zustand.seitenvorrat.ohne_grundlage()
                                                 : nullptr;
    // A benchmark that watches the renders gets each request rendered.
    const bool beobachtet = zustand.renderbeobachter.load(std::memory_order_relaxed) != nullptr;
    const bool merkbar = schluessel && grundlage && !beobachtet;

    // Taken now rather than by the render; given back when the answer does not show them.
    std::vector<FlashNachricht> nachrichten;
    if (anfrage.sitzung)
        nachrichten = flash_nachrichten_nehmen(*anfrage.sitzung);
    auto zurueckgeben = [&] {
        for (auto &[kategorie, text] : nachrichten)
            flash_mit_text(*anfrage.sitzung, kategorie, std::move(text));
        nachrichten.clear();
    };
    // The kept bytes as they are go out: the I/O thread may give them the next time (sofortseiten.hpp).
    auto wie_gemerkt = [&](const GemerkteSeite &seite) {
        anfrage.gemerkt_geliefert = seite.bytes;
        return geteilte_seitenantwort(seite);
    };
    // The answer from a kept page, or none when this request's messages need a render of its own.
    auto aus_gemerkter = [&](const GemerkteSeite &seite) -> std::optional<std::expected<Antwort, std::string>> {
        if (nachrichten.empty())
            return wie_gemerkt(seite);
        if (seite.flash_anderswo)
            return std::nullopt;
        if (!seite.flash_stelle) { // a page that shows no messages leaves them for the next one
            zurueckgeben();
            return wie_gemerkt(seite);
        }
        auto antwort = mit_nachrichten(zustand, seite, nachrichten);
        if (!antwort)
            zurueckgeben();
        return antwort;
    };
    if (merkbar)
        if (auto gemerkt = zustand.seitenvorrat.nachschlagen(*schluessel, grundlage); gemerkt.bytes)
            if (auto antwort = aus_gemerkter(gemerkt))
                return std::move(*antwort);

    // The context is built with the messages pending, as without keeping: one it adds comes after them.
    zurueckgeben();
    auto kontext = seitenkontext();
    if (!kontext)
        return std::unexpected(std::move(kontext.error()));
    if (auto *andere = std::get_if<Antwort>(&*kontext))
        return std::move(*andere);
    auto &seitenwerte = std::get<v::Wert>(*kontext);
    if (anfrage.sitzung)
        nachrichten = flash_nachrichten_nehmen(*anfrage.sitzung);
    // A request with messages of its own and no kept page to put them in is rendered for itself alone, as without
    // keeping: the page after a change costs no more than it did.
    if (!merkbar || !nachrichten.empty()) {
        auto text = rendern(zustand, anfrage, name, std::move(basis),
                            flash_funktion([kopie = nachrichten] { return kopie; }), std::move(seitenwerte));
        if (!text) {
            zurueckgeben();
            return std::unexpected(std::move(text.error()));
        }
        const bool mit_schluessel = zeigt_schluessel(zustand, *text);
        return seitenantwort(std::move(*text), mit_schluessel);
    }
    // Rendered with the marker at the messages' place; whether the template asks for them elsewhere as well is seen
    // by the function it is given.
    auto gefragt = std::make_shared<std::atomic<bool>>(false);
    auto text = rendern(zustand, anfrage, name, std::move(basis), flash_funktion([gefragt] {
                            gefragt->store(true);
                            return std::vector<FlashNachricht>{};
                        }),
                        std::move(seitenwerte), FLASH_MARKE);
    if (!text)
        return std::unexpected(std::move(text.error()));
    auto seite = seite_zum_merken(zustand, std::move(*text), gefragt->load());
    if (!seite)
        return std::unexpected(std::move(seite.error()));
    zustand.seitenvorrat.ablegen(std::move(*schluessel), grundlage, *seite);
    return wie_gemerkt(*seite);
}

Antwort gemerkte_seite_der_veranstaltung(Zustand &zustand, const Anfrage &anfrage, std::string_view name,
                                         std::string auswahl, const Zugangsseitenbau &bauen) {
    auto zugang = daten::veranstaltung_zugreifen(zustand.kontext);
    if (!zugang)
        return fehler_antwort(datenfehler_text(zugang.error()));
    Seitenherkunft herkunft;
    herkunft.datenstand = zugang->datenstand;
    herkunft.auswahl = std::move(auswahl);
    return seite_oder_fehler(
        rendere_antwort_gemerkt(zustand, anfrage, *zugang, name, herkunft, [&] { return bauen(*zugang); }));
}

} // namespace zuq::server
