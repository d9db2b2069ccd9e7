/*
 * Keeps sessions in one in-memory map under one mutex and handles the cookie that names them. The
 * cookie functions turn header fields into an id, test its form or make a new one from the store's
 * random source. Setting a value, admitting a device and adding a flash message all go through
 * schreibzugriff, which also prunes and bounds the map. Reading, removing a value and taking flash
 * messages lock the map directly and leave the time of the last write alone.
 */
#include "server/rahmen/sitzung.hpp"

#include "text/ascii.hpp"

#include <algorithm>
#include <cerrno>

#include <sys/random.h>

namespace zuq::server {

namespace {

// getrandom may deliver fewer bytes than asked for, so the loop continues behind what has arrived.
// A signal (EINTR) only causes another try; any other error gives up, and the caller must not use
// the partly filled buffer.
bool os_zufall(std::span<unsigned char> ziel) {
    std::size_t gelesen = 0;
    while (gelesen < ziel.size()) {
        ssize_t r = getrandom(ziel.data() + gelesen, ziel.size() - gelesen, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        gelesen += static_cast<std::size_t>(r);
    }
    return true;
}

bool sichtbar_oder_tab(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

std::string_view leerzeichen_trimmen(std::string_view s) {
    auto leer = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && leer(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && leer(s.back()))
        s.remove_suffix(1);
    return s;
}

bool hex(char c) {
    return text::hexwert(c) >= 0;
}

// Write access: clock before the lock, prune, evict within the record's class, get or create, stamp; then
// `schreiben` on the record. `mindestens`: the class the write puts the record in at least.
template <class F> void schreibzugriff(const Sitzung &sitzung, Sitzungsklasse mindestens, F &&schreiben) {
    SitzungsSpeicher &s = *sitzung.speicher;
    const Zeitpunkt jetzt = s.uhr();
    std::lock_guard sperre(s.sperre);
    // Runs before the lookup below, so no iterator to a dropped record is kept. The session's own
    // record can go here too; it is then created afresh, without its old values and with the
    // handle's class. The cast cuts off fractions: 86,399.9 seconds idle still stays.
    std::erase_if(s.eintraege, [&](const auto &paar) {
        const Zeitpunkt zuletzt = paar.second.zuletzt_benutzt;
        // A record refreshed by a concurrent write after our clock reading counts as not idle.
        return zuletzt < jetzt &&
               std::chrono::duration_cast<std::chrono::seconds>(jetzt - zuletzt) >= SitzungsSpeicher::LEERLAUF;
    });
    auto vorhanden = s.eintraege.find(sitzung.id);
    const bool bekannt = vorhanden != s.eintraege.end();
    // Relies on the order of the enumerators: an admitted record stays admitted when an ordinary
    // value is written, and a main computer's record stays in its class when sitzung_zulassen is
    // called on it.
    const Sitzungsklasse klasse = std::max(bekannt ? vorhanden->second.klasse : sitzung.klasse, mindestens);
    if (!bekannt || vorhanden->second.klasse != klasse) {
        // Only a record of the same class makes room: who was never admitted never pushes out an admission.
        std::size_t anzahl = 0;
        auto aeltester = s.eintraege.end();
        for (auto it = s.eintraege.begin(); it != s.eintraege.end(); ++it) {
            if (it->second.klasse != klasse || it == vorhanden)
                continue;
            ++anzahl;
            if (aeltester == s.eintraege.end() || it->second.zuletzt_benutzt < aeltester->second.zuletzt_benutzt)
                aeltester = it;
        }
        // A write adds at most one record to a class, so one removal is enough: 2000 become 1999,
        // then 2000 again. The session's own record cannot be hit, since it is either new or still
        // in another class.
        if (anzahl >= SitzungsSpeicher::HOECHSTZAHL)
            s.eintraege.erase(aeltester);
    }
    SitzungsEintrag &eintrag = sitzung_eintrag(s.eintraege, sitzung.id);
    eintrag.zuletzt_benutzt = jetzt;
    eintrag.klasse = klasse;
    // Runs under the store's lock, which is not recursive: `schreiben` must not call a function
    // that locks the store.
    schreiben(eintrag);
}

} // namespace

SitzungsSpeicher::SitzungsSpeicher() : SitzungsSpeicher([] { return std::chrono::steady_clock::now(); }, os_zufall) {}

SitzungsSpeicher::SitzungsSpeicher(Uhr u, Zufall z) : uhr(std::move(u)), zufall(std::move(z)) {}

std::optional<std::string> sitzungs_cookie_lesen(std::string_view feld) {
    // One bad byte discards the whole field, even when it belongs to another cookie;
    // sitzungs_cookie_finden then goes on to the next field.
    if (!sichtbar_oder_tab(feld))
        return std::nullopt;
    while (true) {
        auto semikolon = feld.find(';');
        // In "a=1; zuq_sitzung=ab=c" the first round sees "a=1", the second "zuq_sitzung=ab=c",
        // which gives "ab=c". Without a semicolon substr takes all that is left.
        std::string_view stueck = leerzeichen_trimmen(feld.substr(0, semikolon));
        auto gleich = stueck.find('=');
        if (gleich != std::string_view::npos && stueck.substr(0, gleich) == SITZUNGS_COOKIE)
            return std::string(stueck.substr(gleich + 1));
        if (semikolon == std::string_view::npos)
            return std::nullopt;
        feld.remove_prefix(semikolon + 1);
    }
}

std::optional<std::string> sitzungs_cookie_finden(std::span<const std::string_view> felder) {
    for (auto feld : felder)
        if (auto wert = sitzungs_cookie_lesen(feld))
            return wert;
    return std::nullopt;
}

// Upper-case digits pass, but the map compares ids exactly, so an upper-case spelling of a
// generated id finds no record.
bool sitzungs_id_form_gueltig(std::string_view id) {
    return id.size() == 64 && std::all_of(id.begin(), id.end(), hex);
}

std::optional<std::string> neue_sitzungs_id(const SitzungsSpeicher &speicher) {
    unsigned char bytes[32];
    if (!speicher.zufall(bytes))
        return std::nullopt;
    static constexpr char ZIFFERN[] = "0123456789abcdef";
    std::string id;
    id.reserve(64);
    for (unsigned char b : bytes) {
        // High half first: the byte 0x3F becomes "3f".
        id += ZIFFERN[b >> 4];
        id += ZIFFERN[b & 0xF];
    }
    return id;
}

std::string sitzungs_cookie_kopf(std::string_view id) {
    std::string kopf(SITZUNGS_COOKIE);
    kopf += '=';
    kopf += id;
    kopf += "; HttpOnly; Path=/; SameSite=Lax";
    return kopf;
}

bool sitzung_bekannt(SitzungsSpeicher &speicher, std::string_view id) {
    std::lock_guard sperre(speicher.sperre);
    return speicher.eintraege.contains(std::string(id));
}

SitzungsEintrag &sitzung_eintrag(SitzungsMap &eintraege, const std::string &id) {
    // A new record has the default time and the class Geraet, so schreibzugriff sets both before
    // it releases the lock.
    return eintraege[id];
}

std::optional<std::string> sitzungswert_lesen(const Sitzung &sitzung, std::string_view schluessel) {
    std::lock_guard sperre(sitzung.speicher->sperre);
    auto eintrag = sitzung.speicher->eintraege.find(sitzung.id);
    if (eintrag == sitzung.speicher->eintraege.end())
        return std::nullopt;
    auto wert = eintrag->second.werte.find(std::string(schluessel));
    if (wert == eintrag->second.werte.end())
        return std::nullopt;
    // Returned as a copy, since another request may change or drop the record once the lock is
    // gone.
    return wert->second;
}

void sitzungswert_setzen(const Sitzung &sitzung, std::string_view schluessel, std::string_view wert) {
    schreibzugriff(sitzung, Sitzungsklasse::Geraet,
                   [&](SitzungsEintrag &e) { e.werte[std::string(schluessel)] = std::string(wert); });
}

// Value and class change under one lock, so no other request sees the admission value in a record
// still open to eviction by ordinary sessions.
void sitzung_zulassen(const Sitzung &sitzung, std::string_view schluessel, std::string_view wert) {
    schreibzugriff(sitzung, Sitzungsklasse::Zugelassen,
                   [&](SitzungsEintrag &e) { e.werte[std::string(schluessel)] = std::string(wert); });
}

void sitzungswert_entfernen(const Sitzung &sitzung, std::string_view schluessel) {
    std::lock_guard sperre(sitzung.speicher->sperre);
    auto eintrag = sitzung.speicher->eintraege.find(sitzung.id);
    if (eintrag != sitzung.speicher->eintraege.end())
        eintrag->second.werte.erase(std::string(schluessel));
}

void flash(const Sitzung &sitzung, std::string_view kategorie, std::string_view text) {
    flash_mit_text(sitzung, kategorie, std::string(text));
}

void flash_mit_text(const Sitzung &sitzung, std::string_view kategorie, std::string text) {
    std::string k(kategorie);
    schreibzugriff(sitzung, Sitzungsklasse::Geraet, [&](SitzungsEintrag &e) {
        // With 1000 messages waiting the oldest goes first, so the list is back at 1000 after the
        // append.
        if (e.flash_nachrichten.size() >= SitzungsSpeicher::FLASH_HOECHSTZAHL)
            e.flash_nachrichten.erase(e.flash_nachrichten.begin());
        e.flash_nachrichten.emplace_back(std::move(k), std::move(text));
    });
}

std::vector<FlashNachricht> flash_nachrichten_nehmen(const Sitzung &sitzung) {
    std::lock_guard sperre(sitzung.speicher->sperre);
    auto eintrag = sitzung.speicher->eintraege.find(sitzung.id);
    if (eintrag == sitzung.speicher->eintraege.end())
        return {};
    // Taken and emptied under one lock: two requests of one session never get the same message.
    return std::exchange(eintrag->second.flash_nachrichten, {});
}

} // namespace zuq::server
