#pragma once
// The holding folder of uploaded pupil lists, "import-zwischenablage" in the data folder. An upload waits there
// between the analysis page and the import, named by a random id and its extension; the caller (the browser's
// session) remembers the id.
//
// Invariants:
//  1. Only a well-formed id (20 to 64 of A-Z a-z 0-9 - _) ever becomes part of a path, so an id that came in
//     with a request never reaches outside the folder.
//  2. An upload is received under "<id><extension>.teil", locked (Zwischensperre) while it streams in, and
//     takes its id's name only once its content is complete: a broken-off upload leaves no file under an id,
//     and the start-up clean-up removes only what a kill cut off.
//  3. What nobody imported goes with the clean-up of a later upload, six hours after it was last written.
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/fehler.hpp"

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zuq::daten {

inline constexpr std::string_view IMPORTABLAGE_ORDNERNAME = "import-zwischenablage";
// What an upload may be, by the end of its name.
inline constexpr std::array<std::string_view, 3> IMPORT_ENDUNGEN = {".csv", ".xlsx", ".xlsm"};
inline constexpr std::chrono::seconds IMPORTABLAGE_AUFBEWAHRUNG{21'600};

// The extension the upload is stored with: the first of IMPORT_ENDUNGEN that the fully lower-cased name ends with.
std::optional<std::string_view> importendung_von(std::string_view dateiname);

// 20 to 64 characters, each of A-Z a-z 0-9 - _.
bool importkennung_wohlgeformt(std::string_view kennung);

// 24 bytes of the system's random source as 32 characters of URL-safe base64; nothing when it fails.
std::optional<std::string> importkennung_erzeugen();

// The holding folder of `datenordner`, created with its parents; else a `Datei` error with the system's text.
Ergebnis<std::filesystem::path> importablage_ordner(const std::filesystem::path &datenordner);

// Deletes every plain file of the holding folder (no folder, no link) last written more than
// IMPORTABLAGE_AUFBEWAHRUNG before `jetzt`. Never fails: what cannot be listed or deleted stays.
void importablage_aufraeumen(const std::filesystem::path &datenordner,
                             std::filesystem::file_time_type jetzt = std::filesystem::file_time_type::clock::now());

// The stored upload of `kennung`: the plain file (a link does not count) "<kennung><extension>" for the first of
// IMPORT_ENDUNGEN that exists; nothing for an id that is not well-formed or names no such file. The error only
// when the holding folder cannot be created.
Ergebnis<std::optional<std::filesystem::path>> abgelegter_import(const std::filesystem::path &datenordner,
                                                                 std::string_view kennung);

// Deletes a stored upload (a path that abgelegter_import or Importempfang::ablegen gave). Never fails: a file that
// stays is removed by a later clean-up.
void abgelegten_import_verwerfen(const std::filesystem::path &pfad);

// One upload on its way into the holding folder (invariant 2). Whatever is not yet stored under its id is removed
// when the object goes.
class Importempfang {
public:
    // Where a reception stopped: the folder could not be created, the system gave no random bytes for the id, or
    // the temporary file could not be created, locked, written or closed.
    enum class Abbruch { Ordner, Zufall, Schreiben };
    struct Fehler {
        Abbruch abbruch;
        std::string systemtext; // "<message> (os error <n>)"; empty for Zufall
    };

    // Creates the holding folder, draws the id and opens the locked temporary file for an upload stored with
    // `endung` (one of IMPORT_ENDUNGEN).
    static std::expected<Importempfang, Fehler> beginnen(const std::filesystem::path &datenordner,
                                                         std::string_view endung);

    Importempfang(Importempfang &&andere) noexcept;
    Importempfang &operator=(Importempfang &&) = delete;
    ~Importempfang();

    // Appends the next piece of the content.
    std::expected<void, Fehler> schreiben(std::string_view stueck);

    // Closes the complete upload and gives it its id's name; the stored file's path, else a `Datei` error with the
    // system's text. Called once.
    Ergebnis<std::filesystem::path> ablegen();

    const std::string &kennung() const { return kennung_; }

private:
    Importempfang(std::string kennung, std::filesystem::path ziel, std::filesystem::path teil, int fd,
                  Zwischensperre sperre);
    // Closes the file once; the system's text when that fails.
    std::expected<void, std::string> schliessen();

    std::string kennung_;
    std::filesystem::path ziel_; // "<id><extension>" in the holding folder
    std::filesystem::path teil_; // the temporary name; empty once the file is stored or gone
    int fd_ = -1;
    Zwischensperre sperre_;
};

// The upload sink of the analysis page: the multipart reader hands it the file part's name and content. The
// extension is checked at the name, the reception is `Importempfang`'s. What stopped it stays here, for the caller,
// which answers only after the clean-up and the session's previous upload.
class Importannahme {
public:
    enum class Abbruch { Keiner, Endung, Ordner, Zufall, Schreiben };

    explicit Importannahme(std::filesystem::path datenordner) : datenordner_(std::move(datenordner)) {}

    // The file part begins; false stops the read (no name, a refused extension, a reception that cannot begin).
    bool anfang(const std::string &name);
    // The next piece of its content; false stops the read.
    bool schreiben(std::string_view stueck);

    std::string dateiname;  // as the browser sent it; empty: no file chosen
    std::string fehlertext; // the system's text for Ordner and Schreiben
    std::optional<Importempfang> empfang;
    Abbruch abbruch = Abbruch::Keiner;

private:
    bool halt(Abbruch grund, std::string text = {});
    bool halt(Importempfang::Fehler fehler);

    std::filesystem::path datenordner_;
};

} // namespace zuq::daten
