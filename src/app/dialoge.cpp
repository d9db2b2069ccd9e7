/*
 * Asks the user through zenity and turns exit status and output into plain results. Each dialog
 * builds an argument list, runs it through one common helper and then tells three cases apart: an
 * error when no dialog could be shown, status 0 for consent, status 1 for refusal. Paths printed
 * by the child are decoded as UTF-8 before the output rules trim them. No state is kept between
 * calls.
 */
#include "app/dialoge.hpp"

#include "app/kindprozess.hpp"
#include "text/utf8.hpp"

#include <cstdio>
#include <fmt/core.h>

namespace zuq::app {
namespace {

// zenity answers 0 for OK/yes and 1 for cancel/no/closed; anything else (an error status, a signal) means
// that the dialog could not be shown.
std::expected<KindErgebnis, std::string> zenity(std::vector<std::string> argumente) {
    // The program name goes in front here, so callers pass options only.
    argumente.insert(argumente.begin(), "zenity");
    auto ergebnis = programm_ausfuehren(argumente);
    if (!ergebnis)
        return ergebnis;
    // Status 1 is passed on as a result, not as an error, because a refusal is an answer; callers
    // have to test the status themselves before they use the output.
    if (ergebnis->status != 0 && ergebnis->status != 1) {
        return std::unexpected(fmt::format("zenity endete mit Status {}", ergebnis->status));
    }
    return ergebnis;
}

void fehlerzeile(std::string_view anfang, std::string_view fehler) {
    std::fputs(fmt::format("{}{}\n", anfang, fehler).c_str(), stderr);
}

} // namespace

std::optional<std::string> ordner_aus_ausgabe(std::string_view ausgabe) {
    while (!ausgabe.empty() && (ausgabe.back() == '\r' || ausgabe.back() == '\n'))
        ausgabe.remove_suffix(1);
    // The length test keeps the root folder: "/" plus a line end is trimmed to "/", one byte, and
    // stays, while "/home/a/" becomes "/home/a".
    if (ausgabe.size() >= 2) {
        while (!ausgabe.empty() && (ausgabe.back() == '\\' || ausgabe.back() == '/'))
            ausgabe.remove_suffix(1);
    }
    if (ausgabe.empty())
        return std::nullopt;
    return std::string(ausgabe);
}

std::optional<std::string> speicherpfad_aus_ausgabe(std::string_view ausgabe) {
    // Only line ends are cut here; slashes stay, unlike in ordner_aus_ausgabe, as the answer names
    // a file.
    while (!ausgabe.empty() && (ausgabe.back() == '\r' || ausgabe.back() == '\n'))
        ausgabe.remove_suffix(1);
    if (ausgabe.empty())
        return std::nullopt;
    return std::string(ausgabe);
}

std::string dateifilter(std::string_view dateiname) {
    auto punkt = dateiname.rfind('.');
    // The second test catches a name ending in a dot: for "a." the dot is at 1 and the size is 2,
    // so there is no extension to filter by.
    if (punkt == std::string_view::npos || punkt + 1 >= dateiname.size())
        return "Alle Dateien (*.*)|*.*";
    auto ext = dateiname.substr(punkt + 1);
    return fmt::format("{}-Dateien (*.{})|*.{}|Alle Dateien (*.*)|*.*", ext, ext, ext);
}

std::vector<std::string> zenity_filterargumente(std::string_view filter) {
    std::vector<std::string> teile;
    size_t anfang = 0;
    for (;;) {
        auto strich = filter.find('|', anfang);
        // At the last part strich is npos, which makes substr take everything that is left.
        teile.emplace_back(filter.substr(anfang, strich == std::string_view::npos ? strich : strich - anfang));
        if (strich == std::string_view::npos)
            break;
        anfang = strich + 1;
    }
    std::vector<std::string> argumente;
    // Names and patterns alternate, so the step is two. For "a.pdf" the four parts give
    // "--file-filter=pdf-Dateien (*.pdf) | *.pdf" and "--file-filter=Alle Dateien (*.*) | *.*". A
    // last part without a partner is dropped.
    for (size_t i = 0; i + 1 < teile.size(); i += 2) {
        argumente.push_back(fmt::format("--file-filter={} | {}", teile[i], teile[i + 1]));
    }
    return argumente;
}

std::optional<std::filesystem::path> ordner_waehlen(const std::string &hinweis) {
    // The folder chooser of zenity shows no text of its own, so the reason comes first in a box of its own.
    auto hinweisbox = zenity({"--warning", "--no-markup", "--title=ZUQ-Tool", "--text=" + hinweis});
    // Only a box that could not be shown stops here. Its exit status is not looked at, so closing
    // the box still leads to the folder chooser.
    if (!hinweisbox) {
        fehlerzeile("Ordnerdialog nicht verfuegbar: ", hinweisbox.error());
        return std::nullopt;
    }
    auto auswahl = zenity({"--file-selection", "--directory", "--title=Datenordner wählen"});
    if (!auswahl) {
        fehlerzeile("Ordnerdialog nicht verfuegbar: ", auswahl.error());
        return std::nullopt;
    }
    if (auswahl->status != 0)
        return std::nullopt;
    auto pfad = ordner_aus_ausgabe(text::utf8_verlustbehaftet(auswahl->ausgabe));
    if (!pfad)
        return std::nullopt;
    return std::filesystem::path(*pfad);
}

std::string ja_nein_frage_text(const std::filesystem::path &bisheriger_ordner,
                               const std::filesystem::path &neuer_ordner) {
    return fmt::format(
        "Im bisherigen Ordner\n{}\nliegen noch Daten (Veranstaltungen und Schlüssel). Sollen sie in den neuen "
        "Ordner\n{}\nkopiert werden? Der bisherige Ordner bleibt unverändert.",
        bisheriger_ordner.string(), neuer_ordner.string());
}

// The caller cannot tell a no from a dialog that failed to open; both are false, so that nothing
// counts as agreed to unless the user pressed yes.
bool ja_nein_fragen(const std::filesystem::path &bisheriger_ordner, const std::filesystem::path &neuer_ordner) {
    auto antwort = zenity({"--question", "--no-markup", "--title=ZUQ-Tool", "--ok-label=Ja", "--cancel-label=Nein",
                           "--text=" + ja_nein_frage_text(bisheriger_ordner, neuer_ordner)});
    if (!antwort) {
        fehlerzeile("Dialog nicht verfuegbar: ", antwort.error());
        return false;
    }
    // zenity tells yes by its exit status, not by its output.
    return antwort->status == 0;
}

Speicherort speicherort_waehlen(const std::string &dateiname, const std::filesystem::path &ordner) {
    // The full path in --filename sets both the folder the dialog starts in and the proposed name.
    std::vector<std::string> argumente = {"--file-selection", "--save", "--confirm-overwrite",
                                          "--title=Speichern unter", "--filename=" + (ordner / dateiname).string()};
    for (auto &f : zenity_filterargumente(dateifilter(dateiname)))
        argumente.push_back(std::move(f));
    auto antwort = zenity(std::move(argumente));
    if (!antwort) {
        fehlerzeile("Dateiauswahldialog nicht verfuegbar: ", antwort.error());
        // The error is printed and also returned, so the caller can switch to a path of its own
        // without reporting it again.
        return {Speicherort::Art::NichtVerfuegbar, {}, antwort.error()};
    }
    // Status 0 with empty output also ends as Abgebrochen, so Gewaehlt is never returned with an
    // empty path.
    auto pfad =
        antwort->status == 0 ? speicherpfad_aus_ausgabe(text::utf8_verlustbehaftet(antwort->ausgabe)) : std::nullopt;
    if (!pfad)
        return {Speicherort::Art::Abgebrochen, {}, {}};
    return {Speicherort::Art::Gewaehlt, std::filesystem::path(*pfad), {}};
}

} // namespace zuq::app
