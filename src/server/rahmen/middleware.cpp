#include "server/rahmen/middleware.hpp"

#include "daten/betrieb/konsole.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/sicherheit.hpp"
#include "server/rahmen/sofort.hpp"
#include "server/rahmen/tore.hpp"

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

namespace zuq::server {

std::vector<Schicht> middleware_schichten(SitzungsSpeicherHandle speicher) {
    return {
        anfragen_protokollieren,
        sicherheits_kopfzeilen,
        [speicher](Zustand &z, Anfrage &a, const Dienst &innen) { return sitzung_middleware(speicher, z, a, innen); },
        datenbank_problem_seite,
        host_pruefen,
        herkunft_pruefen,
        startmeldung_zustellen,
        zugriff_sperre,
        netzwerk_pin_pruefen,
        fehlerseite,
        sofortseiten_pflegen,
    };
}

Dienst middleware_stapel(std::shared_ptr<const Router> router, Zustand &zustand) {
    return dienst_bauen(std::move(router), middleware_schichten(zustand.sitzungen));
}

// ---------------------------------------------------------------------------------------------------------

namespace {

// A device that is turned away again and again must not rotate the log's history away: per other device at
// most this many lines a minute, and no path longer than this in any line.
constexpr std::uint32_t ABWEISUNGEN_JE_MINUTE = 60;
constexpr std::size_t PFAD_HOECHSTENS = 500;
// Beyond this many devices, minutes that have ended are forgotten first.
constexpr std::size_t GERAETE_HOECHSTENS = 1024;

std::string pfad_fuer_protokoll(std::string_view pfad) {
    if (pfad.size() <= PFAD_HOECHSTENS)
        return std::string(pfad);
    // Not in the middle of a UTF-8 sequence.
    std::size_t n = PFAD_HOECHSTENS;
    while (n > 0 && (static_cast<unsigned char>(pfad[n]) & 0xC0) == 0x80)
        --n;
    return std::string(pfad.substr(0, n)) + "…";
}

struct Abweisungsurteil {
    bool schreiben = true;
    std::uint64_t zuvor_unterdrueckt = 0; // of the minute that ended before this request
};

Abweisungsurteil abweisung_zaehlen(Zustand &zustand, const std::string &geraet) {
    const daten::LokaleZeit jetzt = zustand.kontext.jetzt ? zustand.kontext.jetzt() : daten::systemzeit_lokal();
    auto vorbei = [&](const AbweisungsMinute &m) {
        return jetzt < m.beginn || jetzt - m.beginn >= std::chrono::minutes(1);
    };
    return zustand.abweisungen.mit([&](auto &geraete) {
        if (!geraete.contains(geraet) && geraete.size() >= GERAETE_HOECHSTENS)
            std::erase_if(geraete, [&](const auto &eintrag) {
                return vorbei(eintrag.second) && eintrag.second.unterdrueckt == 0;
            });
        auto [it, neu] = geraete.try_emplace(geraet);
        AbweisungsMinute &minute = it->second;
        Abweisungsurteil urteil;
        if (neu || vorbei(minute)) {
            urteil.zuvor_unterdrueckt = minute.unterdrueckt;
            minute = AbweisungsMinute{jetzt, 0, 0};
        }
        if (minute.zeilen < ABWEISUNGEN_JE_MINUTE)
            ++minute.zeilen;
        else {
            ++minute.unterdrueckt;
            urteil.schreiben = false;
        }
        return urteil;
    });
}

} // namespace

Antwort anfragen_protokollieren(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    // Taken before the inner layers run: they may change the request.
    std::string methode = anfrage.methode;
    std::string pfad = anfrage.pfad;
    std::string_view herkunft = anfrage.ist_hauptrechner ? "Hauptrechner" : "anderes Geraet";
    Antwort antwort = innen(zustand, anfrage);
    if (methode == "GET" || methode == "HEAD" || methode == "OPTIONS")
        return antwort;
    const bool abgewiesen =
        !anfrage.ist_hauptrechner && (anfrage.abgewiesen || (antwort.status >= 400 && antwort.status < 500));
    if (abgewiesen) {
        const std::string geraet = anfrage.adresse.value_or("");
        auto urteil = abweisung_zaehlen(zustand, geraet);
        if (urteil.zuvor_unterdrueckt > 0)
            daten::protokolliere(zustand.protokoll, "INFO", "zuq_tool.anfragen",
                                 fmt::format("{} weitere abgewiesene Anfragen von {} nicht protokolliert (hoechstens "
                                             "{} Zeilen je Minute und Geraet)",
                                             urteil.zuvor_unterdrueckt, geraet.empty() ? "unbekannt" : geraet,
                                             ABWEISUNGEN_JE_MINUTE));
        if (!urteil.schreiben)
            return antwort;
    }
    daten::protokolliere(zustand.protokoll, "INFO", "zuq_tool.anfragen",
                         fmt::format("{} {} -> {} ({})", methode, pfad_fuer_protokoll(pfad), antwort.status, herkunft));
    return antwort;
}

void sicherheits_kopfzeilen_anwenden(Antwort &antwort) {
    antwort.kopf_setzen(MARKIERUNGS_KOPF.name, std::string(MARKIERUNGS_KOPF.wert));
    for (const auto &kopf : SICHERHEITS_KOEPFE)
        if (!antwort.kopf(kopf.name))
            antwort.kopf_hinzufuegen(kopf.name, std::string(kopf.wert));
}

Antwort sicherheits_kopfzeilen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    Antwort antwort = innen(zustand, anfrage);
    sicherheits_kopfzeilen_anwenden(antwort);
    return antwort;
}

Antwort sitzung_middleware(const SitzungsSpeicherHandle &speicher, Zustand &zustand, Anfrage &anfrage,
                           const Dienst &innen) {
    std::vector<std::string_view> cookie_felder;
    for (const auto &[name, wert] : anfrage.kopfzeilen)
        if (kopfname_gleich(name, "cookie"))
            cookie_felder.push_back(wert);
    auto wert = sitzungs_cookie_finden(cookie_felder);

    std::string id;
    bool neu = false;
    if (wert && sitzungs_id_form_gueltig(*wert) && sitzung_bekannt(*speicher, *wert)) {
        id = std::move(*wert);
    } else {
        auto frisch = neue_sitzungs_id(*speicher);
        // Without randomness every id could be guessed: no session at all rather
        // than a weak one.
        if (!frisch)
            return text_antwort(500, std::string(ZUFALL_FEHLT_TEXT));
        id = std::move(*frisch);
        neu = true;
    }
    // The main computer's records are a class of their own: no other device's flood pushes them out.
    anfrage.sitzung = std::make_shared<Sitzung>(
        Sitzung{id, speicher, anfrage.ist_hauptrechner ? Sitzungsklasse::Hauptrechner : Sitzungsklasse::Geraet});
    Antwort antwort = innen(zustand, anfrage);
    // A new session is announced only once something was stored under it.
    if (neu && sitzung_bekannt(*speicher, id))
        antwort.kopf_hinzufuegen("set-cookie", sitzungs_cookie_kopf(id));
    return antwort;
}

Antwort host_pruefen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    auto roh = anfrage.kopf("host");
    if (!roh)
        return innen(zustand, anfrage);
    std::string host = kopf_als_text(*roh);
    if (host_erlaubt(host))
        return innen(zustand, anfrage);
    // Against DNS rebinding: a page of a foreign name must not reach this
    // server's pages.
    daten::konsolenzeile(host_abgelehnt_zeile(anfrage.methode, anfrage.pfad, host));
    Antwort antwort;
    antwort.status = 400;
    antwort.kopf_setzen("content-type", "text/html; charset=utf-8");
    antwort.koerper = ADRESSE_NICHT_ERLAUBT_SEITE;
    return antwort;
}

Antwort herkunft_pruefen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    if (!herkunft_zu_pruefen(anfrage.methode))
        return innen(zustand, anfrage);
    auto als_text = [&](std::string_view name) -> std::optional<std::string> {
        auto roh = anfrage.kopf(name);
        if (!roh)
            return std::nullopt;
        return kopf_als_text(*roh);
    };
    std::string host = als_text("host").value_or("");
    auto origin = als_text("origin");
    auto referer = als_text("referer");
    if (herkunft_erlaubt(host, origin, referer))
        return innen(zustand, anfrage);
    // Against cross-site form posts: a foreign page must not change data through
    // the user's browser.
    daten::konsolenzeile(herkunft_abgelehnt_zeile(anfrage.methode, anfrage.pfad, origin, referer));
    Antwort antwort;
    antwort.status = 403;
    antwort.kopf_setzen("content-type", "text/html; charset=utf-8");
    antwort.koerper = ablehnungsseite(HERKUNFT_ABGELEHNT_TITEL, HERKUNFT_ABGELEHNT_TEXT);
    return antwort;
}

Antwort startmeldung_zustellen(Zustand &zustand, Anfrage &anfrage, const Dienst &innen) {
    if (anfrage.ist_hauptrechner && anfrage.sitzung && !anfrage.pfad.starts_with("/static/")) {
        // The message's mutex is released before the session store is locked.
        if (auto meldung = startmeldung_nehmen(zustand))
            flash_mit_text(*anfrage.sitzung, "error", std::move(*meldung));
    }
    return innen(zustand, anfrage);
}

} // namespace zuq::server
