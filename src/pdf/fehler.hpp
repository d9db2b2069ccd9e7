#pragma once
// The error value of the certificate PDF output: one complete German sentence, nothing else.

#include <string>

namespace zuq::pdf {

struct PdfFehler {
    // What the user can do about it: nothing (the program failed), mend an image or a value of the layout, or
    // nothing because nobody waits for the document any more.
    enum class Art { intern, bild, layout, abgebrochen };
    std::string nachricht;
    Art art = Art::intern;
};

// The debug form that some callers put into their own messages: PdfFehler("…") with quote, backslash and
// control characters escaped as in a debug string.
std::string pdf_fehler_debug(const PdfFehler &fehler);

inline constexpr const char *SCHRIFT_NICHT_GELADEN = "Schriftart konnte nicht geladen werden";
inline constexpr const char *UNGUELTIGES_PAPIERFORMAT = "ungueltiges Papierformat";
inline constexpr const char *PDF_NICHT_ERZEUGT = "PDF konnte nicht erzeugt werden: ";
inline constexpr const char *PDF_ABGEBROCHEN =
    "Die Urkunden wurden nicht fertig erzeugt: die Verbindung wurde getrennt.";

} // namespace zuq::pdf
