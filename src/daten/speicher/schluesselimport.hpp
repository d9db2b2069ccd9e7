#pragma once
// Replacing the data folder's key file by a key the user brings, as one operation: the page checks access, the
// confirmation and whether the environment sets the key, calls schluessel_einsetzen with what the form holds and
// flashes by the outcome. The new key is read first, then the key in force, then the file is replaced
// (`ersetze_schluesseldatei`, the previous file kept beside it). The running program keeps the key it started with.
// No sentence of the outcome holds a key.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zuq::daten {

// The new key as the form brought it: a pasted key (trimmed; it wins, a file beside it is not read) or the bytes
// of an uploaded key file with its passphrase.
struct Schluesselangabe {
    std::string_view eingefuegt;           // empty: none pasted
    std::optional<std::string_view> datei; // none: no file chosen
    std::string_view passphrase;
};

// The new key was refused (neither given, not a key, a wrong passphrase, a damaged file): the sentence why.
struct SchluesselAbgelehnt {
    std::string meldung;
};
// The new key is the key file's content byte for byte (another case of the letters is another content).
struct SchluesselUnveraendert {};
// The key file holds the new key; `vorher`: where the previous file is kept, when there was one.
struct SchluesselErsetzt {
    std::optional<std::filesystem::path> vorher;
};

using Schluesselimport = std::variant<SchluesselAbgelehnt, SchluesselUnveraendert, SchluesselErsetzt>;

// Puts the key of `angabe` into the key file of the context's data folder, the previous file's name stamped with
// the context's clock. Fails when reading the new key fails otherwise than for its content, when the key in force
// cannot be read, or when the file cannot be replaced (then the old file stays).
Ergebnis<Schluesselimport> schluessel_einsetzen(const Datenkontext &kontext, const Schluesselangabe &angabe);

} // namespace zuq::daten
