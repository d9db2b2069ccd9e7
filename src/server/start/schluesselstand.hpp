#pragma once
// What the start-up knows about the database key, handed to zustand_anlegen for the key hint.

#include <filesystem>
#include <optional>
#include <string>

namespace zuq::server {

struct Schluesselstand {
    // The key in force; not read by the state's start-up, never shown or logged.
    std::string schluessel;
    // .db_schluessel in the data folder.
    std::filesystem::path schluesseldatei;
    // Set when the key file is missing or empty while the data folder already holds event databases; the
    // start-up then wrote no new key file.
    std::optional<std::filesystem::path> fehlende_schluesseldatei;
    // The key came from ZUQ_DB_KEY.
    bool aus_umgebung = false;
};

} // namespace zuq::server
