// Reading uploaded pupil lists as text: the encoding, the delimiter and the CSV records.
//
// Schools export from whatever program they use, so nothing about the bytes is known in advance: the
// encoding is guessed from the bytes, the delimiter from the first 2000 characters, and the records
// follow one fixed CSV dialect (double quote, doubled quotes inside quotes, no escape character,
// spaces kept, text after a closing quote accepted, no field length limit).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::kern {

// `text` (valid UTF-8) in Unicode NFC; already normalised text comes back as it is.
std::string in_nfc(std::string_view text);

// The upload as text in NFC. UTF-16 and UTF-32 (known by their byte-order mark, UTF-16 and UTF-32 also by
// the NUL bytes of their high halves) and UTF-8 (a leading byte-order mark dropped) are read as they are;
// any other bytes go to the best scoring of strict Windows-1252, Mac Roman and ISO-8859-1, where the score
// is the share of non-ASCII characters that are common Western European letters. Fails for an empty
// upload ("Datei ist leer") and for UTF-16 or UTF-32 that does not decode whole (a sentence that names the
// encoding and how to save the list instead).
std::expected<std::string, std::string> erkenne_kodierung(std::string_view bytes);

// `erkenne_kodierung` of bytes the caller gives up: an upload that already is UTF-8 in NFC without a
// byte-order mark comes back as these very bytes, not as a copy.
std::expected<std::string, std::string> erkenne_kodierung_aus(std::string bytes);

// "," or ";" when the first 2000 characters show one of them as the delimiter, else nothing (the
// callers then read with ";"). Other delimiters, tab included, are never reported.
std::optional<char> trennzeichen_erkennen(std::string_view text);

// The position of one pass over one decoded text. The text must outlive the reader.
struct CsvLeser {
    std::string_view text;
    char trennzeichen = ';';
    std::size_t position = 0; // start of the next unread line
    bool fertig = false;      // the last line has been handed out
    std::size_t breite = 0;   // fields of the last record, reserved for the next
};

// The next record of the text (an empty line gives a record without fields), nothing at the end of
// the text, or the error of a line break outside quotes that more text follows on the same line.
std::expected<std::optional<std::vector<std::string>>, std::string> lese_csv_datensaetze(CsvLeser &leser);

// One record of `lese_csv_felder`, kept from record to record so that its buffers are reused. A field is a
// view into the text where it stands there as it is (unquoted, or quoted without a doubled quote or text
// after the closing one), else into `zusammengesetzt`. The views hold until the next read into the record.
struct CsvSatz {
    std::vector<std::string_view> felder;
    std::string zusammengesetzt;
    // The reader's own: each put-together field and its start in `zusammengesetzt`, whose views are made once
    // the record is whole.
    std::vector<std::pair<std::size_t, std::size_t>> nachzutragen;
};

// `lese_csv_datensaetze` into `satz`: true and the record in `satz.felder` (none for an empty line), false
// at the end of the text (no fields), or the same error.
std::expected<bool, std::string> lese_csv_felder(CsvLeser &leser, CsvSatz &satz);

// The error of a lone carriage return inside a line. Old Mac programs end every line so; the whole file is
// refused rather than guessed at (analysis and import must see the same records), and the teacher is told
// how to save it instead.
inline constexpr std::string_view ZEILENENDE_FEHLER =
    "Die Datei enthält Zeilenenden aus einem einzelnen Wagenrücklauf (CR), wie sie alte Mac-Programme "
    "schreiben; so kann sie nicht gelesen werden. Bitte die Liste im Tabellenprogramm erneut als "
    "\u201ECSV UTF-8\u201C oder \u201E.xlsx\u201C speichern und diese Datei hochladen.";

} // namespace zuq::kern
