/*
 * Gathers what the start-up tells the user and the log: a warning about synchronised data folders,
 * an HTML hint about the database key, and the timing and version lines. The cloud warning joins
 * two independent findings, a service word in the folder path and conflict copies found by walking
 * the folder, and either one alone is enough. Both searches compare text lower-cased by
 * klein_unicode with lower-case patterns. Nothing here keeps state between calls.
 */
#include "server/start/startpruefung.hpp"

#include "kern/version.hpp"
#include "text/maskieren.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <system_error>

namespace zuq::server {

namespace fs = std::filesystem;

namespace {

// The program version as the start line names it.

std::string maskiert(std::string_view text) {
    std::string ziel;
    text::html_anhaengen(ziel, text);
    return ziel;
}

// Expects a name already in lower case, because the patterns are; "Conflicted Copy" would not
// match as it stands.
bool enthaelt_konflikt_muster(std::string_view name_klein) {
    return std::any_of(std::begin(KONFLIKT_MUSTER), std::end(KONFLIKT_MUSTER),
                       [&](std::string_view m) { return name_klein.find(m) != std::string_view::npos; });
}

} // namespace

std::string klein_unicode(std::string_view text) {
    // fromUTF8 replaces every ill-formed sequence by U+FFFD.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    // The root locale keeps the result independent of the system language; under Turkish rules "I"
    // would become a dotless i and miss the patterns.
    u.toLower(icu::Locale::getRoot());
    std::string ziel;
    u.toUTF8String(ziel);
    return ziel;
}

std::optional<std::string_view> cloud_dienst(const fs::path &datenordner) {
    // The whole path is searched, so a parent folder counts too: "/home/a/OneDrive/zuq" contains
    // "onedrive" and gives "OneDrive". With several words in the path, the earlier table row wins,
    // not the earlier position.
    const std::string klein = klein_unicode(datenordner.native());
    for (const auto &dienst : CLOUD_DIENSTE)
        if (klein.find(dienst.wort) != std::string::npos)
            return dienst.name;
    return std::nullopt;
}

std::vector<std::string> konflikt_dateien(const fs::path &datenordner) {
    std::vector<std::string> gefunden;
    std::vector<fs::path> stapel{datenordner};
    // An explicit stack replaces recursion, and reaching the limit ends the walk even with folders
    // still waiting.
    while (!stapel.empty() && gefunden.size() < KONFLIKT_HOECHSTENS) {
        fs::path ordner = std::move(stapel.back());
        stapel.pop_back();
        std::error_code fehler;
        fs::directory_iterator it(ordner, fehler);
        if (fehler)
            continue; // a folder that cannot be listed is skipped
        std::vector<fs::directory_entry> eintraege;
        for (fs::directory_iterator ende; it != ende; it.increment(fehler)) {
            if (fehler)
                break;
            eintraege.push_back(*it);
        }
        // The order of a directory iterator is unspecified; sorting makes it repeatable which
        // files are reported when there are more than the limit.
        std::sort(eintraege.begin(), eintraege.end(), [](const auto &a, const auto &b) {
            return a.path().filename().native() < b.path().filename().native();
        });
        for (const auto &eintrag : eintraege) {
            std::error_code f;
            // Never through a link: a linked folder may lie outside the data folder or lead back into it.
            auto status = eintrag.symlink_status(f);
            if (f)
                continue;
            if (fs::is_directory(status)) {
                // Pushed in ascending order and taken from the back, so of the subfolders "a" and
                // "b", "b" is listed first. The files of the current folder are all tested before
                // either.
                stapel.push_back(eintrag.path());
                continue;
            }
            if (!enthaelt_konflikt_muster(klein_unicode(eintrag.path().filename().native())))
                continue;
            gefunden.push_back(eintrag.path().lexically_relative(datenordner).generic_string());
            // Leaves only the loop over this folder; the outer condition then stops the walk.
            if (gefunden.size() >= KONFLIKT_HOECHSTENS)
                break;
        }
    }
    return gefunden;
}

std::optional<std::string> cloud_hinweis(std::optional<std::string_view> dienst,
                                         const std::vector<std::string> &dateien) {
    std::vector<std::string> teile;
    if (dienst)
        teile.push_back(
            fmt::format("Der Datenordner scheint innerhalb eines von {} synchronisierten Ordners zu liegen.", *dienst));
    if (!dateien.empty()) {
        // Names at most three files, while the count in the text covers all that were passed: five
        // findings read as 5 with three examples.
        std::vector<std::string> genannt(dateien.begin(),
                                         dateien.begin() + std::ptrdiff_t(std::min(dateien.size(), KONFLIKT_GENANNT)));
        teile.push_back(fmt::format(
            "Es wurden {} Datei(en) mit einem für Cloud-Sync-Konflikte typischen Namen gefunden (z. B. {}) - ein "
            "Anzeichen dafür, dass ein Cloud-Dienst bereits mitten in einem Schreibvorgang synchronisiert hat.",
            dateien.size(), fmt::join(genannt, ", ")));
    }
    // Tested before the advice is added, so the advice never appears without a finding.
    if (teile.empty())
        return std::nullopt;
    teile.push_back("Das kann bei den Datenbank-Dateien im laufenden Betrieb zu Beschädigungen führen. Es wird "
                    "empfohlen, den Datenordner von der Cloud-Synchronisierung auszuschließen.");
    return fmt::format("{}", fmt::join(teile, " "));
}

std::optional<std::string> pruefe_cloud_ordner(const fs::path &datenordner) {
    return cloud_hinweis(cloud_dienst(datenordner), konflikt_dateien(datenordner));
}

std::string schluessel_hinweis(const Schluesselstand &stand) {
    // Comes before the environment case and decides alone when both are set, since only this text
    // says that no new key was written.
    if (stand.fehlende_schluesseldatei) {
        // Escaped before formatting, because the path enters the markup twice through {0}.
        const std::string pfad = maskiert(stand.fehlende_schluesseldatei->string());
        return fmt::format(
            "<p><strong>Die Schlüsseldatei fehlt oder ist leer:</strong> <code>{0}</code></p><p>Ohne diesen "
            "Schlüssel lassen sich die vorhandenen, verschlüsselten Veranstaltungen nicht öffnen. ZUQ-Tool hat "
            "deshalb bewusst <em>keinen</em> neuen Schlüssel angelegt und nichts überschrieben - die "
            "Veranstaltungen sind unverändert vorhanden.</p><p>Bitte eine Sicherungskopie dieser Datei (z. B. "
            "<code>{0}.vorherig-…</code> im selben Ordner, oder eine Kopie von einem anderen Speicherort) unter "
            "genau diesem Namen wieder ablegen und ZUQ-Tool neu starten.</p>",
            pfad);
    }
    if (stand.aus_umgebung)
        return "<p>Vermutlich passt der Datenbank-Schlüssel aus der Umgebungsvariable <code>ZUQ_DB_KEY</code> nicht "
               "zu den vorhandenen Veranstaltungen.</p>";
    const std::string pfad = maskiert(stand.schluesseldatei.string());
    return fmt::format(
        "<p>Vermutlich passt der aktuelle Datenbank-Schlüssel (<code>{0}</code>) nicht zu den vorhandenen "
        "Veranstaltungen, oder die Datei fehlt. Prüfen Sie, ob kürzlich ein anderer Schlüssel importiert wurde "
        "(siehe „Veranstaltung verwalten“ → „Erweitert“ → „Datenbank-Schlüssel“) - eine automatische "
        "Sicherungskopie des vorherigen Schlüssels liegt dann im selben Ordner unter <code>{0}.vorherig-…</code> "
        "und kann unter dem ursprünglichen Namen zurückkopiert werden. Danach ZUQ-Tool neu starten.</p>",
        pfad);
}

std::uint64_t millisekunden(std::chrono::steady_clock::time_point von, std::chrono::steady_clock::time_point bis) {
    // A negative difference converted to the unsigned result would become a huge number.
    if (bis < von)
        return 0;
    auto d = bis - von;
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
    // Whole seconds and the remaining nanoseconds are converted separately, and the fraction is
    // cut off, not rounded: 1.9996 s gives 1 * 1000 + 999 = 1999.
    return std::uint64_t(s.count()) * 1000 + std::uint64_t(ns.count()) / 1'000'000;
}

std::string startzeile() {
#if defined(__clang__)
    // Clang is asked first because it defines __GNUC__ as well and would otherwise be reported as
    // gcc.
    const std::string werkzeug = fmt::format("clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    const std::string werkzeug = fmt::format("gcc {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    const std::string werkzeug = "C++";
#endif
#if defined(__x86_64__)
    constexpr std::string_view architektur = "x86_64";
#elif defined(__aarch64__)
    constexpr std::string_view architektur = "aarch64";
#else
    constexpr std::string_view architektur = "unbekannt";
#endif
    return fmt::format("Start: ZUQ-Tool v{} ({}), linux ({})", kern::PROGRAMMVERSION, werkzeug, architektur);
}

std::string startdauer_zeile(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3) {
    // zustand_anlegen measures all three values from the same starting point, so they are running
    // totals: 40, 65 and 90 mean that the self-test step took 25 ms and the cloud step another 25
    // ms.
    return fmt::format("Startdauer: Datenbank {} ms, Selbsttest bis {} ms, Cloud-Pruefung bis {} ms", d1, d2, d3);
}

} // namespace zuq::server
