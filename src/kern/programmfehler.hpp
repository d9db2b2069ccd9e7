// Das Ende bei einem Programmierfehler, den kein Aufrufer beheben kann (etwa eine eingebaute Datei,
// die sich nicht lesen laesst).
#pragma once

#include <string_view>

namespace zuq::kern {

// Schreibt `meldung` als eine Zeile auf die Standardfehlerausgabe und bricht den Prozess ab (SIGABRT,
// Rueckgabewert ungleich null). Kehrt nie zurueck.
[[noreturn]] void programmfehler(std::string_view meldung);

} // namespace zuq::kern
