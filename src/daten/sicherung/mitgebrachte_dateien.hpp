#pragma once
// What a backup or an exported event brings besides its database and settings: the certificate layout and
// the stamp and signature pictures. They come from outside, so they are held to the same limits as the
// editor's own values and uploads before an event takes them over.

#include "daten/speicher/fehler.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zuq::daten {

// Checks the unpacked files in `ordner` (the working folder of an archive, before anything is taken over):
// a schulstempel.png or unterschrift.png whose PNG header declares a picture over the picture limits
// (kern/bildkopf.hpp) is removed from `ordner`, so the event goes on without it, with one sentence (bytes
// that are no PNG stay: the print names them when their field is on); every number of urkunden_layout.json outside its range gives one sentence (the file stays: every
// load prints it bounded). The sentences in this order, for the page that reports the restore or import; an
// error only when a picture cannot be read or removed.
Ergebnis<std::vector<std::string>> mitgebrachte_dateien_pruefen(const std::filesystem::path &ordner);

} // namespace zuq::daten
