/*
 * Reads a JSON text into a tree of JsonKnoten in which each node keeps the byte offset where it
 * begins, and turns such an offset into a line and column for messages. lies_json_streng lets
 * nlohmann's SAX parser pull the text through a counting iterator; the tree builder reads the
 * shared count at each event to work out where the reported value or key starts. A finished value
 * goes into the innermost open container, or becomes the root when none is open. Failures come
 * back as a JsonFehler with a message and an offset.
 */
#include "kern/json_streng.hpp"

#include <fmt/format.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace zuq::kern {
namespace {

// A pointer into the text that records how many bytes the parser has taken so far.
// The SAX interface reports no positions; with this count each event knows where the
// text stands, and the value's first byte is the first non-separator after the previous event.
class ZaehlenderZeiger {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    // The count lives outside the iterator because the parser works on its own copies; `gelesen`
    // must outlive them all.
    ZaehlenderZeiger(const char *zeiger, const char *anfang, std::size_t *gelesen)
        : zeiger_(zeiger), anfang_(anfang), gelesen_(gelesen) {}

    reference operator*() const { return *zeiger_; }
    ZaehlenderZeiger &operator++() {
        ++zeiger_;
        *gelesen_ = static_cast<std::size_t>(zeiger_ - anfang_);
        return *this;
    }
    ZaehlenderZeiger operator++(int) {
        auto alt = *this;
        ++*this;
        return alt;
    }
    bool operator==(const ZaehlenderZeiger &andere) const { return zeiger_ == andere.zeiger_; }

private:
    const char *zeiger_;
    const char *anfang_;
    std::size_t *gelesen_;
};

using Json = nlohmann::ordered_json;

// Open containers wait on `stapel_`, outermost first, and join their parent only when they close.
// Each value must pass through `neu` exactly once, since that call moves the position bookkeeping
// on.
class Baumbauer final : public nlohmann::json_sax<Json> {
public:
    Baumbauer(std::string_view text, const std::size_t *gelesen, std::size_t max_tiefe)
        : text_(text), gelesen_(gelesen), max_tiefe_(max_tiefe) {}

    bool null() override { return ablegen(neu(JsonKnoten::Art::null)); }
    bool boolean(bool wert) override {
        auto k = neu(JsonKnoten::Art::wahrheitswert);
        k.wahrheitswert = wert;
        return ablegen(std::move(k));
    }
    bool number_integer(number_integer_t wert) override {
        auto k = neu(JsonKnoten::Art::ganzzahl);
        k.ganzzahl = wert;
        return ablegen(std::move(k));
    }
    bool number_unsigned(number_unsigned_t wert) override {
        auto k = neu(JsonKnoten::Art::vorzeichenlos);
        k.vorzeichenlos = wert;
        return ablegen(std::move(k));
    }
    // Integers too large for 64 bits arrive here as well, so the written form is kept beside the
    // rounded number.
    bool number_float(number_float_t wert, const string_t &geschrieben) override {
        auto k = neu(JsonKnoten::Art::gleitkomma);
        k.gleitkomma = wert;
        k.text = geschrieben;
        return ablegen(std::move(k));
    }
    bool string(string_t &wert) override {
        auto k = neu(JsonKnoten::Art::text);
        k.text = std::move(wert);
        return ablegen(std::move(k));
    }
    bool binary(binary_t &) override { return false; } // never reported for a JSON text

    bool start_object(std::size_t) override { return oeffnen(JsonKnoten::Art::objekt); }
    bool start_array(std::size_t) override { return oeffnen(JsonKnoten::Art::liste); }
    bool end_object() override { return schliessen(); }
    bool end_array() override { return schliessen(); }

    bool key(string_t &schluessel) override {
        schluessel_stelle_ = anfang();
        schluessel_ = std::move(schluessel);
        return true;
    }

    bool parse_error(std::size_t stelle, const std::string &, const nlohmann::detail::exception &fehler) override {
        if (!fehler_)
            fehler_ = JsonFehler{fmt::format("kein gueltiger JSON-Text: {}", fehler.what()), stelle};
        return false;
    }

    std::optional<JsonKnoten> wurzel;
    std::optional<JsonFehler> fehler_;

private:
    // First byte of the value or key that the current event reports.
    std::size_t anfang() {
        // In `{"a": 1}` the key event leaves `ende_vorher_` at 4; skipping the colon and the space
        // puts the value at 6.
        constexpr std::string_view trenner = " \t\r\n,:";
        std::size_t i = ende_vorher_;
        while (i < text_.size() && trenner.find(text_[i]) != std::string_view::npos)
            ++i;
        // A number ends only once the byte after it is read, so the count may already include that
        // byte. In valid text it is a separator or a closing bracket, never the start of the next
        // value.
        ende_vorher_ = *gelesen_;
        return i;
    }

    JsonKnoten neu(JsonKnoten::Art art) {
        JsonKnoten k;
        k.art = art;
        k.stelle = anfang();
        // The top of the stack is still the parent here, because `oeffnen` pushes only afterwards.
        // Taking the key now also frees `schluessel_` for the keys of a nested object.
        if (!stapel_.empty() && stapel_.back().art == JsonKnoten::Art::objekt) {
            k.schluessel = std::move(schluessel_);
            k.schluessel_stelle = schluessel_stelle_;
        }
        return k;
    }

    bool oeffnen(JsonKnoten::Art art) {
        auto k = neu(art);
        // With a limit of 2, `[[` passes at stack sizes 0 and 1 and a third bracket is refused.
        // Returning false ends the parse without a `parse_error` event, so the error is recorded
        // here.
        if (stapel_.size() >= max_tiefe_) {
            fehler_ = JsonFehler{fmt::format("tiefer als {} Ebenen verschachtelt", max_tiefe_), k.stelle};
            return false;
        }
        stapel_.push_back(std::move(k));
        return true;
    }

    bool schliessen() {
        // Steps past the closing bracket: in `[["a"],2]` the search for the 2 would otherwise stop
        // at the `]` at offset 5.
        ende_vorher_ = *gelesen_;
        auto k = std::move(stapel_.back());
        stapel_.pop_back();
        return ablegen(std::move(k));
    }

    bool ablegen(JsonKnoten k) {
        if (stapel_.empty()) {
            wurzel = std::move(k);
        } else {
            // Repeated keys stay separate children in text order; nothing is merged or overwritten
            // here.
            stapel_.back().kinder.push_back(std::move(k));
        }
        return true;
    }

    std::string_view text_;
    const std::size_t *gelesen_;
    std::size_t max_tiefe_;
    std::size_t ende_vorher_ = 0;
    std::vector<JsonKnoten> stapel_;
    std::string schluessel_;
    std::size_t schluessel_stelle_ = 0;
};

} // namespace

std::string_view art_name(JsonKnoten::Art art) {
    switch (art) {
    case JsonKnoten::Art::null:
        return "null";
    case JsonKnoten::Art::wahrheitswert:
        return "Wahrheitswert";
    case JsonKnoten::Art::ganzzahl:
    case JsonKnoten::Art::vorzeichenlos:
        return "Ganzzahl";
    case JsonKnoten::Art::gleitkomma:
        return "Kommazahl";
    case JsonKnoten::Art::text:
        return "Text";
    case JsonKnoten::Art::liste:
        return "Liste";
    case JsonKnoten::Art::objekt:
        return "Objekt";
    }
    return "?";
}

std::expected<JsonKnoten, JsonFehler> lies_json_streng(std::string_view text, std::size_t max_tiefe) {
    // nlohmann skips a leading byte order mark; a JSON text by RFC 8259 begins without one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(JsonFehler{"Byte-Order-Markierung am Anfang", 0});
    std::size_t gelesen = 0;
    Baumbauer bauer(text, &gelesen, max_tiefe);
    ZaehlenderZeiger anfang(text.data(), text.data(), &gelesen);
    ZaehlenderZeiger ende(text.data() + text.size(), text.data(), &gelesen);
    // The `true` demands that nothing but whitespace follows the value, the `false` refuses
    // comments. For `1 2` the root is already set when the parse fails, so `ok` has to be checked
    // as well.
    const bool ok = Json::sax_parse(anfang, ende, &bauer, nlohmann::detail::input_format_t::json, true, false);
    if (!ok || !bauer.wurzel) {
        if (bauer.fehler_)
            return std::unexpected(std::move(*bauer.fehler_));
        return std::unexpected(JsonFehler{"kein gueltiger JSON-Text", gelesen});
    }
    return std::move(*bauer.wurzel);
}

std::string stelle_beschreiben(std::string_view text, std::size_t stelle) {
    if (stelle > text.size())
        stelle = text.size();
    std::size_t zeile = 1;
    std::size_t zeilenanfang = 0;
    for (std::size_t i = 0; i < stelle; ++i) {
        if (text[i] == '\n') {
            ++zeile;
            zeilenanfang = i + 1;
        }
    }
    return fmt::format("Zeile {}, Spalte {}", zeile, stelle - zeilenanfang + 1);
}

} // namespace zuq::kern
