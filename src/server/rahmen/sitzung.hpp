#pragma once
// Server-side sessions, identified by the cookie `zuq_sitzung`; nothing is stored on disk.
//
// Invariants of the store:
//  1. A record exists only after a write access (a flash message or a stored value) created it; looking
//     up, reading, removing a value and taking the flash messages never create one.
//  2. Every record has a class (`Sitzungsklasse`): the main computer's, an admitted device's, any other
//     device's. Right after a write access the store holds at most HOECHSTZAHL records of each class.
//  3. A write access first drops every record whose last write lies LEERLAUF or more back (whole seconds),
//     then, when the record the write lands in is new to its class and HOECHSTZAHL or more of that class
//     remain, the one of that class written longest ago. A record only ever pushes out one of its own class:
//     a flood of sessions that were never admitted cannot end an admission, nor one of the main computer.
//     Reads never refresh a record.
//  4. A record keeps at most FLASH_HOECHSTZAHL pending flash messages, the newest: a client that posts again
//     and again without ever loading a page cannot grow its record without bound.
//  5. The store's one mutex is held only for map work, never while a request is served, and together with
//     no other lock of the frame.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zuq::server {

using Zeitpunkt = std::chrono::steady_clock::time_point;
using FlashNachricht = std::pair<std::string, std::string>; // (category, text)

// Ordered: a record moves up (an other device's session admitted by the PIN), never down.
enum class Sitzungsklasse : std::uint8_t { Geraet, Zugelassen, Hauptrechner };

struct SitzungsEintrag {
    std::unordered_map<std::string, std::string> werte;
    std::vector<FlashNachricht> flash_nachrichten;
    Zeitpunkt zuletzt_benutzt{};
    Sitzungsklasse klasse = Sitzungsklasse::Geraet;
};

using SitzungsMap = std::unordered_map<std::string, SitzungsEintrag>;

struct SitzungsSpeicher {
    static constexpr std::size_t HOECHSTZAHL = 2000;
    static constexpr std::chrono::seconds LEERLAUF{86'400};
    static constexpr std::size_t FLASH_HOECHSTZAHL = 1000; // far more than any one page stores

    // Seams for tests: the monotonic clock and the operating system's random source (false: it failed).
    using Uhr = std::function<Zeitpunkt()>;
    using Zufall = std::function<bool(std::span<unsigned char>)>;

    SitzungsSpeicher();
    SitzungsSpeicher(Uhr uhr, Zufall zufall);

    std::mutex sperre;
    SitzungsMap eintraege; // guarded by `sperre`
    Uhr uhr;
    Zufall zufall;
};

// The one store of the process; `Zustand` holds the first reference, the session layer and every
// `Sitzung` further ones.
using SitzungsSpeicherHandle = std::shared_ptr<SitzungsSpeicher>;

// One browser's session for one request. Copies share the store. `klasse`: the class a record that this
// handle creates gets (the session layer gives the main computer's requests theirs).
struct Sitzung {
    std::string id;
    SitzungsSpeicherHandle speicher;
    Sitzungsklasse klasse = Sitzungsklasse::Geraet;
};

inline constexpr std::string_view SITZUNGS_COOKIE = "zuq_sitzung";

// The whole answer body when the random source fails while a new id is made (status 500, plain text).
inline constexpr std::string_view ZUFALL_FEHLT_TEXT =
    "Das Betriebssystem liefert keine Zufallszahlen; ZUQ-Tool kann keine sichere Sitzung anlegen. "
    "Bitte den Rechner neu starten.";

// The value of the first `zuq_sitzung` pair of one `Cookie` header field: nothing when the field holds a
// byte outside 0x20..0x7E and tab, or no such pair. Pieces are split at ";" and trimmed; the name must
// match exactly and the value is everything after its first "=" (possibly empty).
std::optional<std::string> sitzungs_cookie_lesen(std::string_view cookie_feld);

// The cookie value over all `Cookie` fields of a request, in order: the first field that gives one wins.
std::optional<std::string> sitzungs_cookie_finden(std::span<const std::string_view> cookie_felder);

// 64 ASCII hexadecimal digits of either case (the syntax test before the store is asked).
bool sitzungs_id_form_gueltig(std::string_view id);

// A new id: 32 bytes of the store's random source as 64 lower-case hex digits; nothing when it fails.
std::optional<std::string> neue_sitzungs_id(const SitzungsSpeicher &speicher);

// "zuq_sitzung=<id>; HttpOnly; Path=/; SameSite=Lax", the value of the Set-Cookie header.
std::string sitzungs_cookie_kopf(std::string_view id);

// Locks the store: whether it holds a record under exactly this id.
bool sitzung_bekannt(SitzungsSpeicher &speicher, std::string_view id);

// The caller holds the store's lock. Get or create the record (the caller sets `zuletzt_benutzt`).
SitzungsEintrag &sitzung_eintrag(SitzungsMap &eintraege, const std::string &id);

std::optional<std::string> sitzungswert_lesen(const Sitzung &sitzung, std::string_view schluessel);
void sitzungswert_setzen(const Sitzung &sitzung, std::string_view schluessel, std::string_view wert);
// The same for the admission of a device: the record joins the admitted class (unless it is the main
// computer's), where only other admissions can push it out.
void sitzung_zulassen(const Sitzung &sitzung, std::string_view schluessel, std::string_view wert);
void sitzungswert_entfernen(const Sitzung &sitzung, std::string_view schluessel);

// Appends (category, text) to the session's pending flash messages (a write access).
void flash(const Sitzung &sitzung, std::string_view kategorie, std::string_view text);
// The same, taking over a text built at run time.
void flash_mit_text(const Sitzung &sitzung, std::string_view kategorie, std::string text);

// Takes all pending flash messages of the session out (an empty list in their place); creates nothing,
// refreshes nothing. The fetch of `get_flashed_messages` for one rendering.
std::vector<FlashNachricht> flash_nachrichten_nehmen(const Sitzung &sitzung);

} // namespace zuq::server
