#pragma once
// Native dialogs as zenity child processes. Every input travels as one argument of its own (never through a
// shell, and with --no-markup so that a path is never read as Pango markup); only what the child writes to
// standard output and its exit status count. Each call blocks its thread until the dialog is closed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::app {

// Folder picker with the prompt `hinweis`. None when the user cancels, the answer is empty, or zenity is not
// available (then "Ordnerdialog nicht verfuegbar: " and the error go to standard error).
std::optional<std::filesystem::path> ordner_waehlen(const std::string &hinweis);

// Asks whether the data of `bisheriger_ordner` shall be copied into `neuer_ordner`. True only for yes; false
// for no, a closed box, or zenity not available (then "Dialog nicht verfuegbar: " goes to standard error).
bool ja_nein_fragen(const std::filesystem::path &bisheriger_ordner, const std::filesystem::path &neuer_ordner);

// The question text of `ja_nein_fragen`.
std::string ja_nein_frage_text(const std::filesystem::path &bisheriger_ordner,
                               const std::filesystem::path &neuer_ordner);

struct Speicherort {
    enum class Art { Gewaehlt, Abgebrochen, NichtVerfuegbar };
    Art art = Art::Abgebrochen;
    std::filesystem::path pfad; // when Gewaehlt
    std::string fehler;         // when NichtVerfuegbar
};

// Save-file dialog proposing `dateiname` in `ordner`, filtered by `dateifilter(dateiname)`, asking before an
// existing file is replaced. When zenity is not available, "Dateiauswahldialog nicht verfuegbar: " and the
// error go to standard error and the answer is NichtVerfuegbar.
Speicherort speicherort_waehlen(const std::string &dateiname, const std::filesystem::path &ordner);

// The file-type filter of a file name in the form "ext-Dateien (*.ext)|*.ext|Alle Dateien (*.*)|*.*", or
// "Alle Dateien (*.*)|*.*" when the name has no "." followed by at least one character.
std::string dateifilter(std::string_view dateiname);

// The filter pairs of `dateifilter` as zenity arguments "--file-filter=NAME | PATTERN".
std::vector<std::string> zenity_filterargumente(std::string_view filter);

// Output rules of the dialogs (the output already decoded as UTF-8).
// Folder picker: trailing CR/LF removed, then, when at least 2 bytes remain, trailing "\" and "/"; empty is none.
std::optional<std::string> ordner_aus_ausgabe(std::string_view ausgabe);
// Save dialog: trailing CR/LF removed; empty is cancelled (none).
std::optional<std::string> speicherpfad_aus_ausgabe(std::string_view ausgabe);

} // namespace zuq::app
