/*
 * Fetches a small JSON document over https and decides from it whether a newer program version is
 * offered. `updatepruefung_mit` does the transfer with libcurl and returns either the body or a
 * coarse kind of error. `updatepruefung_ausfuehren` calls a fetch function handed to it, checks
 * the answer step by step and turns each outcome into a status with a German message, which
 * `update_ergebnis_json` writes out as JSON. An oversized body passes through the transfer as a
 * success, cut one byte above the limit, and is rejected by the size check of the evaluation.
 */
#include "daten/betrieb/updatepruefung.hpp"

#include "daten/betrieb/fehlerbericht.hpp"
#include "kern/json_lesen.hpp"
#include "text/utf8.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace zuq::daten {

namespace {

using Json = nlohmann::ordered_json;

void curl_vorbereiten() {
    // Concurrent first checks wait here until one of them has finished the global initialisation,
    // which must come before the first handle is created.
    static std::once_flag einmal;
    std::call_once(einmal, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Koerper {
    std::string bytes;
    // Set only when the callback itself ended the transfer, which tells this case from other write
    // errors.
    bool gekappt = false;
};

// Keeps at most one byte more than the limit, so that an oversized body is recognised; then ends the
// transfer, which libcurl reports as a write error.
std::size_t koerper_schreiben(char *daten, std::size_t groesse, std::size_t anzahl, void *ziel) {
    auto &koerper = *static_cast<Koerper *>(ziel);
    const std::size_t n = groesse * anzahl;
    // Cannot underflow, since at most limit + 1 bytes are ever stored. With limit - 10 bytes held,
    // 11 still fit: a chunk of 50 is cut to 11 and ends the transfer. A chunk of exactly 11 is
    // accepted whole, and the next non-empty one finds no room and stops it.
    const std::size_t platz = UPDATE_KOERPER_GRENZE + 1 - koerper.bytes.size();
    if (n > platz) {
        koerper.bytes.append(daten, platz);
        koerper.gekappt = true;
        return 0;
    }
    koerper.bytes.append(daten, n);
    return n;
}

// Separates failures of the secure connection from plain network failures, because the user gets a
// different message for them. Codes outside the list, such as a timeout, count as not reachable.
bool ist_tls_fehler(CURLcode code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return true;
    default:
        return false;
    }
}

bool gueltige_proxy_adresse(const char *wert) {
    if (!wert || !*wert)
        return false;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // Guessing the scheme lets an address such as "proxy:3128" pass. This tests the form only and
    // contacts nobody.
    return url && curl_url_set(url.get(), CURLUPART_URL, wert, CURLU_GUESS_SCHEME) == CURLUE_OK;
}

AbrufFehler nicht_erreichbar() {
    return AbrufFehler{AbrufFehler::Art::NichtErreichbar, 0};
}

std::string meldung_nicht_erreichbar() {
    return fmt::format("{} ist nicht erreichbar - besteht eine Internetverbindung? ZUQ-Tool selbst funktioniert "
                       "auch ohne Internet ganz normal weiter.",
                       UPDATE_HOST);
}

// Element by element; a list that begins the other is the older one.
int versionen_vergleichen(const std::vector<std::uint64_t> &a, const std::vector<std::uint64_t> &b) {
    // Compares numbers, not text: for 2.10 against 2.9 the second elements decide, 10 > 9, so the
    // result is 1.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    if (a.size() == b.size())
        return 0;
    // Missing elements are not taken as zero: 1.2 counts as older than 1.2.0.
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

ProxyWahl proxy_aus_umgebung() {
    ProxyWahl wahl;
    // The first variable with a usable address wins. Unset, empty or malformed ones are passed
    // over, so a broken ALL_PROXY does not hide a good HTTPS_PROXY.
    for (const char *name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
        const char *wert = std::getenv(name);
        if (gueltige_proxy_adresse(wert)) {
            wahl.proxy = wert;
            break;
        }
    }
    const char *ohne = std::getenv("NO_PROXY");
    // The lower-case name is consulted only when the upper-case one is unset; an empty NO_PROXY
    // still counts as set.
    if (!ohne)
        ohne = std::getenv("no_proxy");
    if (ohne)
        wahl.ohne_proxy = ohne;
    return wahl;
}

std::expected<std::string, AbrufFehler> updatepruefung(std::string_view adresse) {
    return updatepruefung_mit(adresse, AbrufEinstellungen{});
}

std::expected<std::string, AbrufFehler> updatepruefung_mit(std::string_view adresse,
                                                           const AbrufEinstellungen &einstellungen) {
    curl_vorbereiten();
    // A new handle for every check: no connection, cookie or cache survives.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> griff(curl_easy_init(), curl_easy_cleanup);
    if (!griff)
        return std::unexpected(nicht_erreichbar());
    CURL *c = griff.get();
    // libcurl expects a terminated string, which a string_view does not promise.
    const std::string ziel(adresse);
    Koerper koerper;
    curl_slist *kopf = curl_slist_append(nullptr, "Accept: application/json");
    // libcurl does not copy the header list, so its holder has to live until the transfer is over.
    // The same goes for `koerper`, which the callback fills through a raw pointer.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> kopf_halter(kopf, curl_slist_free_all);
    const ProxyWahl proxy = proxy_aus_umgebung();

    curl_easy_setopt(c, CURLOPT_URL, ziel.c_str());
    // Keeps libcurl from using signals for timeouts, which would disturb the other threads of the
    // process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "ZUQ-Tool-Updatepruefung");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, kopf);
    // Covers the whole transfer including redirects, not each step separately.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(einstellungen.zeitlimit.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, einstellungen.umleitungen);
    // A redirect to plain http would hand the answer to anyone on the way; the check speaks https only.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // The two checks complement each other: this one tests the certificate chain, the next one
    // that the certificate belongs to the host being asked.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (einstellungen.ca_datei) {
        curl_easy_setopt(c, CURLOPT_CAINFO, einstellungen.ca_datei->c_str());
        // Without this, certificates from libcurl's default directory could be accepted in
        // addition to those in the given file.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Chosen here in our own order; the empty text keeps libcurl from reading the environment itself.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.proxy ? proxy.proxy->c_str() : "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, proxy.ohne_proxy.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, koerper_schreiben);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &koerper);

    const CURLcode code = curl_easy_perform(c);
    // A body cut by our own callback still counts as an answer, so the user later reads that it
    // was invalid and not that the host is unreachable.
    const bool abgeschnitten = code == CURLE_WRITE_ERROR && koerper.gekappt;
    if (code != CURLE_OK && !abgeschnitten) {
        if (ist_tls_fehler(code))
            return std::unexpected(AbrufFehler{AbrufFehler::Art::SichereVerbindung, 0});
        return std::unexpected(nicht_erreichbar());
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Checked after the cut is accepted, so an oversized error page is still reported by its
    // status. Other statuses go on with their body, which the caller judges by content.
    if (status >= 400 && status <= 599)
        return std::unexpected(AbrufFehler{AbrufFehler::Art::HttpStatus, static_cast<std::uint16_t>(status)});
    return std::move(koerper.bytes);
}

std::string update_ergebnis_json(const UpdateErgebnis &ergebnis) {
    Json j = Json::object();
    j["status"] = ergebnis.status;
    j["installiert"] = ergebnis.installiert;
    // The key stays in the object as null when no version is known, so readers find the same four
    // keys each time.
    j["verfuegbar"] = ergebnis.verfuegbar ? Json(*ergebnis.verfuegbar) : Json(nullptr);
    j["meldung"] = ergebnis.meldung;
    // Invalid UTF-8 in a text is replaced; with the default handler `dump` would throw.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Cuts off one number per round: "1.12" gives 1, then the rest "12" has no dot and ends the loop
// with {1, 12}. Empty parts make the whole text invalid, as in "", "1." or "1..2".
std::optional<std::vector<std::uint64_t>> version_zerlegen(std::string_view text) {
    text = zuq::text::ohne_leerraum(text);
    std::vector<std::uint64_t> teile;
    for (;;) {
        const auto punkt = text.find('.');
        const std::string_view teil = text.substr(0, punkt);
        if (teil.empty())
            return std::nullopt;
        for (char z : teil)
            if (z < '0' || z > '9')
                return std::nullopt;
        std::uint64_t wert = 0;
        auto [ende, fehler] = std::from_chars(teil.data(), teil.data() + teil.size(), wert);
        // Digits alone do not guarantee a value: 18446744073709551616 is one too large for 64 bits
        // and is rejected here instead of wrapping.
        if (fehler != std::errc{} || ende != teil.data() + teil.size())
            return std::nullopt;
        teile.push_back(wert);
        if (punkt == std::string_view::npos)
            return teile;
        text.remove_prefix(punkt + 1);
    }
}

UpdateErgebnis update_fehler(std::string meldung) {
    return UpdateErgebnis{"fehler", std::string(programmversion()), std::nullopt, std::move(meldung)};
}

// Settled at compile time by the target architecture. The result is the key looked up under
// "versionen".
std::string plattform_schluessel() {
#if defined(__aarch64__) || defined(__arm64__)
    return "linux-arm64";
#else
    return "linux-x64";
#endif
}

UpdateErgebnis updatepruefung_ausfuehren(const UpdateAbruf &abruf) {
    return updatepruefung_ausfuehren(abruf, programmversion(), plattform_schluessel());
}

UpdateErgebnis updatepruefung_ausfuehren(const UpdateAbruf &abruf, std::string_view installiert,
                                         std::string_view plattform) {
    auto fehler = [&](std::string meldung) {
        return UpdateErgebnis{"fehler", std::string(installiert), std::nullopt, std::move(meldung)};
    };
    // Starts as an error, so that an empty `abruf` ends in the "not reachable" message instead of
    // being called.
    std::expected<std::string, AbrufFehler> antwort = std::unexpected(nicht_erreichbar());
    if (abruf)
        antwort = abruf(UPDATE_ADRESSE);
    if (!antwort) {
        switch (antwort.error().art) {
        case AbrufFehler::Art::HttpStatus:
            return fehler(fmt::format("{} hat keine Versionsinformation geliefert (Fehler {}). Bitte später erneut "
                                      "versuchen oder selbst auf der Download-Seite nachsehen.",
                                      UPDATE_HOST, antwort.error().status));
        case AbrufFehler::Art::SichereVerbindung:
            return fehler(fmt::format(
                "Die sichere Verbindung zu {} konnte nicht geprüft werden. Bitte selbst auf der Download-Seite "
                "nachsehen.",
                UPDATE_HOST));
        case AbrufFehler::Art::NichtErreichbar:
            break;
        }
        return fehler(meldung_nicht_erreichbar());
    }

    const std::string &koerper = *antwort;
    const std::string ungueltig = fmt::format("Die Antwort von {} war ungültig.", UPDATE_HOST);
    // A body of exactly the limit is still accepted; the extra byte kept by the transfer is what
    // makes a longer one fail here.
    if (koerper.size() > UPDATE_KOERPER_GRENZE || !zuq::text::ist_utf8(koerper))
        return fehler(ungueltig);
    const auto gelesen = kern::lies_json(koerper);
    if (!gelesen || !gelesen->is_object())
        return fehler(ungueltig);
    const Json &dokument = *gelesen;
    const auto versionen = dokument.find("versionen");
    if (versionen == dokument.end() || !versionen->is_object())
        return fehler(ungueltig);

    auto eintrag = versionen->find(std::string(plattform));
    // An exact entry takes precedence: "linux-arm64" is tried first, and only when it is absent
    // does the general "linux" entry apply.
    if (eintrag == versionen->end() && plattform.starts_with("linux-"))
        eintrag = versionen->find("linux");
    // The document itself was valid, so this is reported as its own status and not as an error.
    if (eintrag == versionen->end())
        return UpdateErgebnis{"unbekannt", std::string(installiert), std::nullopt,
                              fmt::format("Für dieses System ist auf {} derzeit keine Version zum Herunterladen "
                                          "hinterlegt.",
                                          UPDATE_HOST)};

    const std::string nicht_auswertbar = "Die Versionsangabe konnte nicht ausgewertet werden.";
    // An unquoted number such as 1.2 in the JSON stops here; `get<std::string>` would throw on it.
    if (!eintrag->is_string())
        return fehler(nicht_auswertbar);
    const std::string angeboten_text = eintrag->get<std::string>();
    const auto angeboten = version_zerlegen(angeboten_text);
    const auto vorhanden = version_zerlegen(installiert);
    if (!angeboten || !vorhanden)
        return fehler(nicht_auswertbar);
    // Only a strictly higher offer counts as new. With 2.10 installed and 2.9 offered the
    // comparison gives -1, and the result is "aktuell", as it is for equal versions.
    if (versionen_vergleichen(*angeboten, *vorhanden) > 0)
        return UpdateErgebnis{
            "neuer", std::string(installiert), angeboten_text,
            fmt::format("Eine neuere Version ist verfügbar: {} (installiert: {}).", angeboten_text, installiert)};
    return UpdateErgebnis{"aktuell", std::string(installiert), angeboten_text,
                          fmt::format("ZUQ-Tool ist auf dem neuesten Stand (Version {}).", installiert)};
}

} // namespace zuq::daten
