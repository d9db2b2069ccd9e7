#pragma once
// Streaming multipart/form-data parser. It is fed the body in pieces of any size and calls its
// receiver for every part; it never holds more than one part header block (at most
// MultipartParser::KOPF_GRENZE bytes) plus one delimiter length of the body, so memory stays
// bounded whatever the body size. What the receiver keeps is the receiver's business.
//
// Invariants of the state machine:
//  1. Before the first delimiter everything is preamble and ignored; the body is read as if it
//     began with CRLF, so a delimiter on the very first line is found.
//  2. A delimiter is CRLF "--" boundary; after it either "--" (the close delimiter: the read is
//     complete, the epilogue is ignored) or optional blanks/tabs and CRLF, then a header block.
//  3. teil_anfang, daten..., teil_ende always come in this order for one part; teil_ende is only
//     called when the part's closing delimiter has been seen, so a truncated part never ends.
//  4. Once the state is Fertig or Fehler, further input is ignored.
//
// This is the program's one multipart parser: every form with files is read through FormularSammler on it
// (mehrteil_formular_lesen in anfrage.hpp).

#include "server/rahmen/url.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server {

// A media type parsed from a Content-Type value: type and subtype in lower case, parameters with
// lower-case names and unquoted values.
struct Medientyp {
    std::string typ;
    std::string untertyp;
    std::vector<std::pair<std::string, std::string>> parameter;
    std::optional<std::string> parameter_wert(std::string_view name) const;
};
std::optional<Medientyp> medientyp_lesen(std::string_view wert);

// The header block of one part, as far as a form reader needs it.
struct TeilKopf {
    std::string name;                      // "name" of Content-Disposition, "" when absent
    std::optional<std::string> dateiname;  // "filename", present (maybe empty) for file parts
    std::optional<std::string> inhaltstyp; // the part's own Content-Type value
};

class MultipartEmpfaenger {
public:
    virtual ~MultipartEmpfaenger() = default;
    virtual void teil_anfang(const TeilKopf &kopf) = 0;
    virtual void daten(std::string_view stueck) = 0;
    virtual void teil_ende() = 0;
};

class MultipartParser {
public:
    static constexpr std::size_t KOPF_GRENZE = 16 * 1024;
    enum class Stand { Weiter, Fertig, Fehler };

    // The boundary as given by the Content-Type parameter (1 to 200 bytes, else the parser starts
    // in Fehler).
    explicit MultipartParser(std::string_view grenze);

    // Feeds the next piece of the body. Gives Fertig after the close delimiter, Fehler on a
    // malformed body, else Weiter.
    Stand fuettern(std::string_view stueck, MultipartEmpfaenger &empfaenger);
    // The body ended: Fertig when the close delimiter has been seen, otherwise Fehler (truncated).
    Stand ende();
    Stand stand() const { return stand_; }

private:
    enum class Phase { Praeambel, NachTrenner, Kopf, Inhalt };
    Stand verarbeiten(MultipartEmpfaenger &empfaenger);

    std::string trenner_; // CRLF "--" boundary
    std::string puffer_;
    Phase phase_ = Phase::Praeambel;
    Stand stand_ = Stand::Weiter;
};

// One uploaded file of a form.
struct HochgeladeneDatei {
    std::string name;      // the part's field name; "" when it names none
    std::string dateiname; // as the client sent it; "" for a file input with nothing chosen
    std::string inhalt;    // the whole content
};

// A submitted form: every text field and every file part, each list in arrival order with repeated names
// kept. Who wants one field or file searches the lists (feld and datei are the common first-match searches).
struct MehrteilFormular {
    Paare felder;
    std::vector<HochgeladeneDatei> dateien;
    // The body did not reach its proper end: it was cut at the route's limit or broke off, its framing was
    // malformed, or its last part had no closing delimiter. What came complete before that is kept, but a
    // form that replaces a whole state (checkboxes send nothing when off) must not be applied.
    bool abgeschnitten = false;

    // The value of the first text field of that name.
    std::optional<std::string_view> feld(std::string_view name) const;
    // The first file part of that field name (also one with an empty file name), or null.
    const HochgeladeneDatei *datei(std::string_view name) const;
};

// Receiver that builds a MehrteilFormular: a part is kept only once its closing delimiter has been seen, so a
// part cut off by the end of the body never appears. Text parts are decoded by their charset (text_dekodieren),
// file parts kept as bytes.
class FormularSammler : public MultipartEmpfaenger {
public:
    void teil_anfang(const TeilKopf &kopf) override;
    void daten(std::string_view stueck) override;
    void teil_ende() override;

    MehrteilFormular formular;

private:
    TeilKopf kopf_;
    std::string puffer_;
};

// Decodes the bytes of a text part by the "charset" label of its Content-Type (labels of the
// WHATWG Encoding Standard; UTF-8 when absent or unknown); a byte-order mark at the start
// overrides the label; malformed sequences become U+FFFD. The result is UTF-8.
std::string text_dekodieren(std::string_view bytes, std::optional<std::string_view> zeichensatz);

} // namespace zuq::server
