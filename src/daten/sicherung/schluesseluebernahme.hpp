#pragma once
// Taking an event over from another computer as one operation: its database is encrypted with that computer's key,
// which the user brings as an exported key file. The page checks access, that the event's folder exists and that a
// file was chosen, then calls schluessel_uebernehmen and flashes by its outcome. The steps run in the order in which
// each failure leaves the least behind: the key file is read before the database is touched, the database is
// re-encrypted (the old file kept beside it) before the event becomes the active one, and its schema is brought up
// to date last. No sentence of the outcome holds a key.

#include "daten/speicher/datenkontext.hpp"
#include "daten/speicher/fehler.hpp"

#include <filesystem>
#include <string_view>

namespace zuq::daten {

// Re-encrypts the event `veranstaltungs_id` from the key in `schluesseldatei` (an exported key file, opened with
// `passphrase`) to the key in force, makes it the active event and migrates its schema. Gives where the database as
// it came is kept. Fails with a sentence for the user when the key file cannot be read with the passphrase or the
// database cannot be re-encrypted; what a later step fails on leaves the earlier ones done (the re-encrypted
// database is usable without them).
Ergebnis<std::filesystem::path> schluessel_uebernehmen(const Datenkontext &kontext, std::string_view veranstaltungs_id,
                                                       std::string_view schluesseldatei, std::string_view passphrase);

} // namespace zuq::daten
