/*
 * Prepares the stored stamp and signature for printing and keeps the results in a store shared by
 * the requests of one process state. A request identifies the file, then takes the kept result,
 * waits for a decode already running, or claims the entry and decodes itself. The store's mutex
 * guards the entries and their clock but is released during the decode, so other files are not
 * held up. Whoever claims an entry must release it and wake the waiters, whether the decode
 * succeeds, is cancelled or throws.
 */
#include "daten/auswertung/druckbilder.hpp"

#include "daten/auswertung/bilder.hpp"
#include "daten/speicher/dateien.hpp"
#include "kern/bildkopf.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <optional>

namespace zuq::daten {

namespace {

// A stored file as it is now: a new upload, a removal and a restore each give another one.
struct Dateikennung {
    std::uint64_t geraet = 0, knoten = 0, groesse = 0;
    std::int64_t geaendert_ns = 0;
    bool operator==(const Dateikennung &) const = default;
};

// A path that cannot be looked up and one that is not a regular file, such as a folder, both count
// as no stored picture.
std::optional<Dateikennung> kennung_lesen(const std::filesystem::path &pfad) {
    struct stat st {};
    if (::stat(pfad.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The time is kept in nanoseconds: 2 s and 5 ns become 2'000'000'005, so two uploads within
    // one second can still be told apart.
    return Dateikennung{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// An entry is new (both flags false), claimed (`in_arbeit`) or finished (`fertig`). Only a
// finished one may be handed out, and only for the same file state and width.
struct Vorratseintrag {
    Dateikennung kennung;
    std::uint32_t zielbreite = 0;
    bool in_arbeit = false;
    bool fertig = false;
    Druckbildstand stand;
    std::uint64_t zuletzt = 0;
};

// The kept pictures of one process state, by the path of their file.
struct Druckbildvorrat {
    std::mutex mutex;
    std::condition_variable fertig;
    std::map<std::filesystem::path, Vorratseintrag> eintraege;
    // A use counter, not a time: it grows with each use of a finished entry, and the smallest
    // `zuletzt` is the oldest.
    std::uint64_t uhr = 0;
    // Atomic because the decoding request counts without holding the mutex.
    std::atomic<std::uint64_t> dekodiert{0};
    std::atomic<std::uint64_t> abgebrochen{0};

    // The least recently used finished pictures go until the rest fit the bound; one being decoded stays.
    void begrenzen() {
        // Needs the mutex held. Each round sums up afresh and drops one entry: five pictures of 15
        // MiB make 75 MiB, so the oldest goes and 60 MiB stay. A print still holding a dropped
        // picture keeps it alive through its shared pointer.
        for (;;) {
            std::uint64_t summe = 0;
            auto aeltester = eintraege.end();
            for (auto it = eintraege.begin(); it != eintraege.end(); ++it) {
                if (!it->second.fertig || it->second.in_arbeit)
                    continue;
                if (it->second.stand.bild)
                    summe += it->second.stand.bild->rgba.size();
                if (aeltester == eintraege.end() || it->second.zuletzt < aeltester->second.zuletzt)
                    aeltester = it;
            }
            if (summe <= DRUCKBILDER_HOECHSTENS_BYTES || aeltester == eintraege.end())
                return;
            eintraege.erase(aeltester);
        }
    }
};

// The rows of a stored picture into its print size.
class Druckzeilen : public Zeilenempfaenger {
public:
    explicit Druckzeilen(std::uint32_t zielbreite) : zielbreite_(zielbreite) {}
    // Has to come before the first row: it fixes the target size and sizes the row buffer, on
    // which `zeile` relies. The shrinker is created only when the size changes; otherwise rows are
    // appended as they are.
    std::expected<void, std::string> kopf(const Bildangaben &angaben) override {
        angaben_ = angaben;
        std::tie(bild_.breite, bild_.hoehe) = druckbild_groesse(angaben.breite, angaben.hoehe, zielbreite_);
        rgba_.resize(std::size_t{angaben.breite} * 4);
        if (bild_.breite != angaben.breite || bild_.hoehe != angaben.hoehe)
            verkleinerer_.emplace(angaben.breite, angaben.hoehe, bild_.breite, bild_.hoehe);
        else
            bild_.rgba.reserve(std::size_t{bild_.breite} * bild_.hoehe * 4);
        return {};
    }
    void zeile(const std::uint8_t *proben) override {
        const std::uint8_t *rgba = proben; // a stored stamp is RGBA already
        if (angaben_.pixelformat != Pixelformat::Rgba8) {
            zeile_in_rgba8(angaben_.pixelformat, proben, rgba_.data(), angaben_.breite);
            rgba = rgba_.data();
        }
        if (verkleinerer_)
            verkleinerer_->zeile(rgba);
        else
            bild_.rgba.insert(bild_.rgba.end(), rgba, rgba + std::size_t{angaben_.breite} * 4);
    }
    // Moves the pixels out, so it is to be called once, after the last row.
    Druckbild ergebnis() && {
        if (verkleinerer_)
            bild_.rgba = std::move(*verkleinerer_).ergebnis();
        return std::move(bild_);
    }

private:
    std::uint32_t zielbreite_;
    Bildangaben angaben_;
    Pixelpuffer rgba_;
    std::optional<Zeilenverkleinerer> verkleinerer_;
    Druckbild bild_;
};

// Runs without the store's mutex and therefore touches nothing of `vorrat` but the atomic
// counters.
Druckbildstand vorbereiten(Druckbildvorrat &vorrat, const std::filesystem::path &pfad, Bildfeld feld,
                           std::uint32_t zielbreite, const std::function<bool()> &abgebrochen) {
    const auto bezeichnung = bild_bezeichnung(feld);
    auto bytes = dateiinhalt_lesen(pfad);
    if (!bytes)
        return {}; // gone since it was looked at: no picture, as if it had never been there
    Druckbildstand stand;
    // The header is checked before any pixel is decoded, so a file refused here does not count as
    // a decode.
    if (auto kopf = kern::png_pruefen(*bytes, bezeichnung); !kopf) {
        stand.grund = std::move(kopf.error());
        return stand;
    }
    vorrat.dekodiert.fetch_add(1, std::memory_order_relaxed);
    Druckzeilen zeilen(zielbreite);
    auto gelesen = bild_zeilenweise_dekodieren(*bytes, zeilen, abgebrochen, bezeichnung);
    // Cancellation is tested first because it says nothing about the file and must not end up as
    // its `grund`. Of the other errors, the two general sentences are replaced by one that names
    // the field; a more specific one is passed on.
    if (!gelesen && gelesen.error().art == Zeilenfehler::Art::abgebrochen) {
        vorrat.abgebrochen.fetch_add(1, std::memory_order_relaxed);
        stand.abgebrochen = true;
    } else if (!gelesen && gelesen.error().satz != BILD_UNGUELTIG && gelesen.error().satz != BILD_NUR_JPEG_ODER_PNG) {
        stand.grund = std::move(gelesen.error().satz);
    } else if (!gelesen) {
        stand.grund = fmt::format("{} ist kein lesbares PNG-Bild.", bezeichnung);
    } else {
        // Completing the picture may still need memory; running out of it becomes a reason for
        // this field instead of an exception.
        try {
            stand.bild = std::make_shared<const Druckbild>(std::move(zeilen).ergebnis());
        } catch (const std::bad_alloc &) {
            stand.grund = fmt::format("{} ist kein lesbares PNG-Bild.", bezeichnung);
        }
    }
    return stand;
}

} // namespace

std::string_view bild_bezeichnung(Bildfeld feld) {
    return feld == Bildfeld::schulstempel ? "Der Schulstempel" : "Die Unterschrift";
}

std::uint32_t druckbreite_px(double breite_mm) {
    // 50 mm are 590.55 pixels at 300 dpi, rounded up to 591. A width that is not finite gives 1,
    // because casting it to an integer would be undefined.
    const double px = std::ceil(breite_mm / 25.4 * DRUCKBILD_DPI);
    return std::isfinite(px) ? static_cast<std::uint32_t>(std::clamp(px, 1.0, 65535.0)) : 1;
}

std::pair<std::uint32_t, std::uint32_t> druckbild_groesse(std::uint32_t breite, std::uint32_t hoehe,
                                                          std::uint32_t zielbreite) {
    if (breite == 0 || hoehe == 0)
        return {breite, hoehe};
    // The width sets the scale first, then the pixel bound may lower it: 10000 × 10000 printed
    // 5000 wide would be 25 million pixels, so r becomes sqrt(4 / 100) = 0.2 and the result 2000 ×
    // 2000.
    double r = std::min(1.0, static_cast<double>(zielbreite) / breite);
    const double pixel = static_cast<double>(breite) * hoehe;
    if (pixel * r * r > static_cast<double>(DRUCKBILD_HOECHSTENS_PIXEL))
        r = std::sqrt(static_cast<double>(DRUCKBILD_HOECHSTENS_PIXEL) / pixel);
    if (r >= 1.0)
        return {breite, hoehe};
    auto seite = [&](std::uint32_t n) {
        // Rounds to the nearest pixel; a side of 3 at r = 0.1 would round to 0 and is raised to 1.
        return static_cast<std::uint32_t>(std::clamp(std::floor(n * r + 0.5), 1.0, static_cast<double>(n)));
    };
    return {seite(breite), seite(hoehe)};
}

Druckbildstand druckbild_holen(const Datenkontext &kontext, const VeranstaltungsPfade &pfade, Bildfeld feld,
                               double breite_mm, const std::function<bool()> &abgebrochen) {
    auto &vorrat = kontext.prozess->teil<Druckbildvorrat>();
    const auto pfad = bild_pfad(pfade, feld);
    const auto kennung = kennung_lesen(pfad);
    const auto zielbreite = druckbreite_px(breite_mm);
    std::unique_lock sperre(vorrat.mutex);
    // With the file gone its kept picture goes too, unless a request is decoding it: that entry
    // belongs to the decoder, which finishes it itself.
    if (!kennung) {
        if (auto it = vorrat.eintraege.find(pfad); it != vorrat.eintraege.end() && !it->second.in_arbeit)
            vorrat.eintraege.erase(it);
        return {};
    }
    for (;;) {
        // Looked up anew in each round, since the entry may have been erased during the wait. A
        // path not yet known gets an empty entry here, which falls through to the claim below.
        auto &eintrag = vorrat.eintraege[pfad];
        if (eintrag.fertig && !eintrag.in_arbeit && eintrag.kennung == *kennung && eintrag.zielbreite == zielbreite) {
            eintrag.zuletzt = ++vorrat.uhr;
            return eintrag.stand;
        }
        if (eintrag.in_arbeit) {
            // Another request decodes this file: wait for it, as long as somebody waits for this one.
            vorrat.fertig.wait_for(sperre, std::chrono::milliseconds(50));
            // The callback runs without the mutex, so a slow one does not block the other
            // requests. The wait above ends after 50 ms at the latest, which is how often it gets
            // asked.
            sperre.unlock();
            const bool weg = abgebrochen && abgebrochen();
            sperre.lock();
            if (weg)
                return {nullptr, {}, true};
            continue;
        }
        // Claims the entry while the mutex is still held, so no second request can start on the
        // same path. A path has one entry, so another file state or print width replaces what was
        // kept.
        eintrag = Vorratseintrag{*kennung, zielbreite, true, false, {}, 0};
        break;
    }
    sperre.unlock();
    // Its destructor takes the mutex itself, which works only because `sperre` is released while
    // the decode runs.
    struct Freigeben {
        Druckbildvorrat &vorrat;
        const std::filesystem::path &pfad;
        bool erledigt = false;
        ~Freigeben() {
            if (erledigt)
                return;
            // An exception (a programming error) leaves no entry that everybody would wait for.
            std::lock_guard g(vorrat.mutex);
            vorrat.eintraege.erase(pfad);
            vorrat.fertig.notify_all();
        }
    } freigeben{vorrat, pfad};
    auto stand = vorbereiten(vorrat, pfad, feld, zielbreite, abgebrochen);
    sperre.lock();
    // Set once the mutex is held again: from here on the destructor must neither erase the entry
    // nor lock a mutex this thread already owns.
    freigeben.erledigt = true;
    auto &eintrag = vorrat.eintraege[pfad];
    eintrag.in_arbeit = false;
    // A cancelled decode leaves the entry neither claimed nor finished, so the next waiting
    // request claims it. A refused file is kept as finished like a picture, so its reason is given
    // again without another decode until the file or width changes.
    if (!stand.abgebrochen) {
        eintrag.stand = stand;
        eintrag.fertig = true;
        eintrag.zuletzt = ++vorrat.uhr;
        vorrat.begrenzen();
    }
    // All are woken because requests for different files share this one condition variable; each
    // checks its own entry again.
    vorrat.fertig.notify_all();
    return stand;
}

Druckbildzaehler druckbild_zaehler(const Datenkontext &kontext) {
    auto &vorrat = kontext.prozess->teil<Druckbildvorrat>();
    return {vorrat.dekodiert.load(), vorrat.abgebrochen.load()};
}

} // namespace zuq::daten
