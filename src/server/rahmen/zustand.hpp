#pragma once
// The server's shared state: one per process, built by zustand_anlegen before the server starts, then
// shared by reference (through a shared_ptr) among every layer and handler for the life of the server.
//
// Invariants:
//  1. Members without a lock are fixed once zustand_anlegen returns (kontext, selbsttest_beim_start,
//     schluessel_hinweis, cloud_sync_hinweis, startzeit, umgebung, datenbank_problem, update_abruf,
//     monotone_uhr) and are read by many threads without a lock; ordner_oeffnen is set by the shell
//     right after, before the server starts.
//  2. Every member that changes at run time carries its own mutex (startmeldung, netzwerk_ip,
//     pin_fehlversuche, gemerkte_filter, vorschauwerte, abweisungen), the session store and the kept pages
//     (seitenvorrat, sofortseiten) their own, and the network-access switch is atomic. No two of these locks are ever held together.
//  3. datenbank_problem is decided at start and never changes: only a new start ends it.
//
// A default-built state (tests of layers) has an empty context, no problem, network access off, an
// empty environment and an empty session store.

#include "daten/auswertung/selbsttest.hpp"
#include "daten/betrieb/protokoll.hpp"
#include "daten/betrieb/updatepruefung.hpp"
#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"
#include "kern/urkunden_layout.hpp"
#include "server/rahmen/seitenvorrat.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/sofortseiten.hpp"
#include "vorlagen/umgebung.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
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

// A value behind a mutex of its own; the lock is held only for the callable.
template <class T> class Geschuetzt {
public:
    Geschuetzt() = default;
    explicit Geschuetzt(T wert) : wert_(std::move(wert)) {}

    template <class F> decltype(auto) mit(F &&f) {
        std::lock_guard sperre(sperre_);
        return std::forward<F>(f)(wert_);
    }
    template <class F> decltype(auto) mit(F &&f) const {
        std::lock_guard sperre(sperre_);
        return std::forward<F>(f)(wert_);
    }
    T kopie() const {
        std::lock_guard sperre(sperre_);
        return wert_;
    }
    void setzen(T wert) {
        std::lock_guard sperre(sperre_);
        wert_ = std::move(wert);
    }

private:
    mutable std::mutex sperre_;
    T wert_{};
};

// One row of the self-test (daten/auswertung/selbsttest.hpp): the state keeps the rows of the start.
using daten::SelbsttestZeile;

// One device's wrong PINs since its last correct one, and the moment (seconds since `startzeit` on the
// monotonic clock) before which it may not try again.
struct PinFehlversuche {
    std::uint32_t fehlversuche = 0;
    double gesperrt_bis = 0.0;
    double letzter_versuch = 0.0; // on the same time base; the full table gives up its oldest unlocked entry
};

// The request log's account of one other device's refused requests in the current minute: the minute began with
// the first refused request counted in it (on the context's clock).
struct AbweisungsMinute {
    daten::LokaleZeit beginn{};
    std::uint32_t zeilen = 0;       // lines written in this minute
    std::uint64_t unterdrueckt = 0; // refused requests not written in this minute
};

// The live preview of the certificate layout editor: what the preview window draws, and a version that
// every change it should show raises (the window compares it for inequality only).
struct Vorschauwerte {
    std::string typ; // the key of the kind last reported by the editor (kern::URKUNDENTYPEN); empty at first
    std::optional<nlohmann::ordered_json> layout; // the editor's form applied to the stored layout; none: stored
    std::uint64_t version = 0;
    // The last failure of the polled values route and when it was reported: every open preview window asks
    // several times a second, and one crash report per poll would push every older report out of error.log.
    std::string letzter_fehler;
    std::chrono::steady_clock::time_point fehler_gemeldet{};
};

// The update check's fetch and its failure (daten/betrieb/updatepruefung.hpp).
using daten::AbrufFehler;
using daten::UpdateAbruf;

// Opens a folder in the desktop's file manager without waiting for it; the error text is the system's.
// The shell provides it (it may start programs, this layer may not); empty, nothing can be opened.
using OrdnerOeffnen = std::function<std::expected<void, std::string>(const std::filesystem::path &ordner)>;

// The monotonic clock of the PIN lockout and of the age of the I/O thread's kept answers (a test may move it).
using MonotoneUhr = std::function<std::chrono::steady_clock::time_point()>;

// The e-mail address for error reports, shown on the error and problem pages.
inline constexpr std::string_view KONTAKT_ADRESSE = "zuq-tool@example.org";

// For the benchmarks, which render a page's template beside a peer engine on the very same context: when set, it is
// called with the template name and the three layers (base, request, page) of every page render, before the render.
using Renderbeobachter = void (*)(std::string_view name, std::span<const vorlagen::Wert> schichten);

struct Zustand {
    daten::Datenkontext kontext;
    // Other names of kontext.datenordner and anwendungsprotokoll, for the layers that reach only these.
    std::filesystem::path &datenordner = kontext.datenordner;
    std::vector<SelbsttestZeile> selbsttest_beim_start; // empty when the start did not run it
    std::string schluessel_hinweis;                     // an HTML fragment
    std::optional<std::string> cloud_sync_hinweis;
    daten::Anwendungsprotokoll anwendungsprotokoll;
    daten::Anwendungsprotokoll &protokoll = anwendungsprotokoll;
    std::chrono::steady_clock::time_point startzeit = std::chrono::steady_clock::now();
    vorlagen::Umgebung umgebung;
    SitzungsSpeicherHandle sitzungen = std::make_shared<SitzungsSpeicher>();
    UpdateAbruf update_abruf;     // daten::updatepruefung from zustand_anlegen on
    OrdnerOeffnen ordner_oeffnen; // set by the shell before the server starts
    MonotoneUhr monotone_uhr = [] { return std::chrono::steady_clock::now(); };
    // The id of the active event for an error report, set at start (the frame knows nothing of events); unset,
    // or when it gives none, the report names no event.
    std::function<std::optional<std::string>()> veranstaltung_fuer_berichte;

    // The pending start-up message, guarded by startmeldung_sperre; taken out once (startmeldung_nehmen).
    mutable std::mutex startmeldung_sperre;
    std::optional<std::string> startmeldung;
    Geschuetzt<std::optional<std::string>> netzwerk_ip;
    Geschuetzt<std::unordered_map<std::string, PinFehlversuche>> pin_fehlversuche;
    // PIN derivations running now, over all devices (each costs 200,000 rounds).
    std::atomic<unsigned> pin_pruefungen_laufend{0};
    Geschuetzt<std::unordered_map<std::string, std::string>> gemerkte_filter;
    Geschuetzt<Vorschauwerte> vorschauwerte;
    // Per other device (its address): how many of its refused requests the request log wrote this minute.
    Geschuetzt<std::unordered_map<std::string, AbweisungsMinute>> abweisungen;
    // The evaluation pages as their rendered bytes (rendere_antwort_gemerkt, darstellung/seite_rendern.hpp).
    Seitenvorrat seitenvorrat;
    // Which of those the I/O thread may answer by itself, and the stand of what pages are made from (sofortseiten.hpp).
    Sofortseiten sofortseiten;
    // Unset (the program never sets it) it costs one relaxed atomic load per render (darstellung/seite_rendern.hpp).
    mutable std::atomic<Renderbeobachter> renderbeobachter{nullptr};

    bool datenbank_problem = false;
    std::atomic<bool> netzwerkzugriff_erlaubt{false};

    // The contact address for reports (a setting; fixed in this build).
    std::string kontakt{KONTAKT_ADRESSE};
};

// Takes the pending start-up message out; the slot is empty afterwards.
inline std::optional<std::string> startmeldung_nehmen(Zustand &zustand) {
    std::lock_guard sperre(zustand.startmeldung_sperre);
    return std::exchange(zustand.startmeldung, std::nullopt);
}

// A copy of the pending start-up message; it stays pending.
inline std::optional<std::string> startmeldung_kopie(const Zustand &zustand) {
    std::lock_guard sperre(zustand.startmeldung_sperre);
    return zustand.startmeldung;
}

// Replaces the pending start-up message.
inline void startmeldung_setzen(Zustand &zustand, std::optional<std::string> meldung) {
    std::lock_guard sperre(zustand.startmeldung_sperre);
    zustand.startmeldung = std::move(meldung);
}

// Raises the preview version by one and changes nothing else: the preview window then reloads the pictures
// (their addresses carry the version).
inline void vorschau_version_erhoehen(Zustand &zustand) {
    zustand.vorschauwerte.mit([](Vorschauwerte &werte) { ++werte.version; });
}

// The editor's current form as the preview layout. Only a kind's key (kern::URKUNDENTYPEN, byte for byte) replaces
// `typ`; anything else keeps the kind shown so far, and the version rises all the same.
inline void vorschau_setzen(Zustand &zustand, nlohmann::ordered_json layout, std::optional<std::string_view> typ) {
    zustand.vorschauwerte.mit([&](Vorschauwerte &werte) {
        werte.layout = std::move(layout);
        if (typ && kern::urkundentyp_aus_schluessel(*typ))
            werte.typ = std::string(*typ);
        ++werte.version;
    });
}

// Back to the stored layout: the preview window then draws what a print would use.
inline void vorschau_zuruecksetzen(Zustand &zustand) {
    zustand.vorschauwerte.mit([](Vorschauwerte &werte) {
        werte.layout.reset();
        ++werte.version;
    });
}

} // namespace zuq::server
