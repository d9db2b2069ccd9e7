// quellen: src/kern/import_text.cpp src/kern/suchmuster.cpp src/kern/schueler_import.cpp
// quellen: src/kern/programmfehler.cpp src/text/*.cpp
// bibliotheken: fmt::fmt ICU::uc ICU::i18n ICU::data PkgConfig::PCRE2
// Arbitrary upload bytes through decoding, delimiter detection and record reading, as the import runs
// them: decoding gives NFC UTF-8 or refuses only an empty upload and UTF-16 or UTF-32 (a byte-order mark
// of theirs or NUL bytes) that does not decode, the delimiter is "," or ";" or nothing, and reading ends
// after at most one record per line without reading past the text, the same records whether the reader keeps
// one record from line to line or not.
#include "kern/import_text.hpp"
#include "kern/schueler_import.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace import_text_fuzz {

using namespace zuq::kern;

namespace {

void lesen(std::string_view text, char trenner) {
    CsvLeser leser{.text = text, .trennzeichen = trenner};
    std::size_t zeilen = 1;
    for (char c : text)
        zeilen += c == '\n';
    auto kopf = lese_csv_datensaetze(leser);
    if (!kopf || !*kopf)
        return;
    const std::vector<std::string> kopftexte = **kopf;
    for (std::size_t saetze = 1;; ++saetze) {
        if (saetze > zeilen || leser.position > text.size())
            __builtin_trap();
        auto satz = naechster_datensatz(kopftexte, leser);
        if (!satz || !*satz)
            break;
        if ((*satz)->size() > kopftexte.size())
            __builtin_trap();
        for (const auto &[name, wert] : **satz) {
            if (wert) {
                (void)geburtsjahr_erkennen(Text{*wert});
                (void)geschlecht_erkennen(*wert);
                (void)spalte_erkennen(*wert);
            }
        }
    }
}

// The reader that keeps one record from line to line gives what a fresh record for every line gives: nothing of
// the record before stays behind.
void wiederverwendet_lesen(std::string_view text, char trenner) {
    CsvLeser frisch{.text = text, .trennzeichen = trenner}, wieder{.text = text, .trennzeichen = trenner};
    CsvSatz satz;
    for (;;) {
        auto erwartet = lese_csv_datensaetze(frisch);
        auto gelesen = lese_csv_felder(wieder, satz);
        if (erwartet.has_value() != gelesen.has_value() || frisch.position != wieder.position)
            __builtin_trap();
        if (!erwartet) {
            if (erwartet.error() != gelesen.error())
                __builtin_trap();
            return;
        }
        if (erwartet->has_value() != *gelesen)
            __builtin_trap();
        if (!*erwartet)
            return;
        if (!std::equal((**erwartet).begin(), (**erwartet).end(), satz.felder.begin(), satz.felder.end()))
            __builtin_trap();
    }
}

} // namespace
} // namespace import_text_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    using namespace import_text_fuzz;
    const std::string_view bytes(reinterpret_cast<const char *>(daten), groesse);
    auto text = erkenne_kodierung(bytes);
    if (!text) {
        const bool unicode = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
                             bytes.find('\0') != std::string_view::npos;
        const bool benannt =
            text.error().find("(UTF-16)") != std::string::npos || text.error().find("(UTF-32)") != std::string::npos;
        if (groesse != 0 && !(unicode && benannt))
            __builtin_trap();
        return 0;
    }
    // What a caller that gives up its bytes gets is the same text.
    if (erkenne_kodierung_aus(std::string(bytes)) != text)
        __builtin_trap();
    if (!zuq::text::ist_utf8(*text) || in_nfc(*text) != *text)
        __builtin_trap();
    const auto trenner = trennzeichen_erkennen(*text);
    if (trenner && *trenner != ',' && *trenner != ';')
        __builtin_trap();
    lesen(*text, trenner.value_or(';'));
    wiederverwendet_lesen(*text, trenner.value_or(';'));
    // The raw bytes too: the detector and the reader must cope with text that was never decoded.
    const auto roh = trennzeichen_erkennen(bytes);
    if (roh && *roh != ',' && *roh != ';')
        __builtin_trap();
    lesen(bytes, ',');
    wiederverwendet_lesen(bytes, ',');
    return 0;
}
