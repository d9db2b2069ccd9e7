/*
 * Builds the answers that handlers return, together with the JSON text and the download names that
 * go into them. The builders fill an Antwort and set header lines through kopf_setzen, which
 * stores names in lower case and leaves one line per name. Redirect targets and file names become
 * header values and are searched for control bytes first; when one is found, that header is left
 * out and the answer goes out without it.
 */
#include "server/rahmen/antworten.hpp"
#include "text/ascii.hpp"
#include "text/maskieren.hpp"

#include "kern/programmfehler.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fmt/format.h>

namespace zuq::server {

namespace {

// tiefe is the level of the value itself. The caller has already written the indent of the first
// line, so only later lines get one here: an array at level 1 puts its elements behind 4 spaces
// and its closing bracket behind 2.
void wert_schreiben(std::string &aus, const nlohmann::ordered_json &w, std::size_t tiefe) {
    using T = nlohmann::ordered_json::value_t;
    switch (w.type()) {
    case T::string:
        text::json_text_anhaengen(aus, w.get_ref<const std::string &>(), text::JsonForm::Ascii);
        return;
    case T::number_float:
        if (!std::isfinite(w.get<double>())) {
            aus += "null";
            return;
        }
        aus += w.dump();
        return;
    case T::array: {
        if (w.empty()) {
            aus += "[]";
            return;
        }
        aus += '[';
        bool erstes = true;
        for (const auto &e : w) {
            if (!erstes)
                aus += ',';
            erstes = false;
            aus += '\n';
            aus.append(2 * (tiefe + 1), ' ');
            wert_schreiben(aus, e, tiefe + 1);
        }
        aus += '\n';
        aus.append(2 * tiefe, ' ');
        aus += ']';
        return;
    }
    case T::object: {
        if (w.empty()) {
            aus += "{}";
            return;
        }
        // ordered_json iterates in insertion order, so {"b":1,"a":2} needs sorting to come out as
        // a, b. Pointers spare copying the keys and stay valid because w is not changed meanwhile.
        std::vector<const std::string *> schluessel;
        for (auto it = w.begin(); it != w.end(); ++it)
            schluessel.push_back(&it.key());
        // std::string's operator< compares as unsigned char via char_traits: byte order.
        std::sort(schluessel.begin(), schluessel.end(), [](auto *a, auto *b) { return *a < *b; });
        aus += '{';
        bool erstes = true;
        for (auto *k : schluessel) {
            if (!erstes)
                aus += ',';
            erstes = false;
            aus += '\n';
            aus.append(2 * (tiefe + 1), ' ');
            text::json_text_anhaengen(aus, *k, text::JsonForm::Ascii);
            aus += ": ";
            wert_schreiben(aus, w.at(*k), tiefe + 1);
        }
        aus += '\n';
        aus.append(2 * tiefe, ' ');
        aus += '}';
        return;
    }
    case T::binary:
        aus += "null";
        return;
    // Null, booleans and integers are single tokens without text to escape or lines to indent.
    default:
        aus += w.dump();
        return;
    }
}

// The name for a client that reads only filename=: decomposed, with whatever is not ASCII dropped.
std::string ascii_ersatzname(std::string_view dateiname) {
    UErrorCode fehler = U_ZERO_ERROR;
    const auto *nfkd = icu::Normalizer2::getNFKDInstance(fehler);
    if (U_FAILURE(fehler))
        kern::programmfehler("ICU-Normalisierung NFKD fehlt");
    // fromUTF8 turns malformed bytes into U+FFFD, which the loop below drops like any other
    // non-ASCII character.
    auto zerlegt = nfkd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(dateiname.data(), static_cast<int32_t>(dateiname.size()))),
        fehler);
    if (U_FAILURE(fehler))
        kern::programmfehler("ICU-Normalisierung NFKD fehlgeschlagen");
    std::string aus;
    // Works on UTF-16 units: "ü" has become "u" and U+0308, of which "u" stays. Both halves of a
    // surrogate pair lie above 0x80 and fall away. A name that decomposes to no ASCII at all ends
    // up empty.
    for (int32_t i = 0; i < zerlegt.length(); ++i)
        if (zerlegt[i] < 0x80)
            aus += static_cast<char>(zerlegt[i]);
    return aus;
}

} // namespace

bool kopfname_gleich(std::string_view a, std::string_view b) {
    return text::ascii_gleich(a, b);
}

// The view points into this Antwort or to bytes held elsewhere, so it must not outlive them or a
// change of koerper. A null shared pointer counts as an empty body.
std::string_view Antwort::koerper_bytes() const {
    if (auto *s = std::get_if<std::string>(&koerper))
        return *s;
    if (auto *geteilt = std::get_if<std::shared_ptr<const std::string>>(&koerper))
        return *geteilt ? std::string_view(**geteilt) : std::string_view();
    return std::get<std::string_view>(koerper);
}

std::optional<std::string_view> Antwort::kopf(std::string_view name) const {
    for (const auto &[n, w] : kopfzeilen)
        if (kopfname_gleich(n, name))
            return std::string_view(w);
    return std::nullopt;
}

// Removes every spelling of the name and appends the new line at the end, so the sending order can
// change. name must not be a view into kopfzeilen, because it is read again after the removal.
void Antwort::kopf_setzen(std::string_view name, std::string wert) {
    kopf_entfernen(name);
    kopfzeilen.emplace_back(text::ascii_klein(name), std::move(wert));
}

// Leaves lines of the same name in place, as headers that may repeat, such as Set-Cookie, need.
void Antwort::kopf_hinzufuegen(std::string_view name, std::string wert) {
    kopfzeilen.emplace_back(text::ascii_klein(name), std::move(wert));
}

void Antwort::kopf_entfernen(std::string_view name) {
    std::erase_if(kopfzeilen, [&](const auto &z) { return kopfname_gleich(z.first, name); });
}

Antwort leere_antwort(unsigned status) {
    Antwort a;
    a.status = status;
    return a;
}

Antwort text_antwort(unsigned status, std::string text) {
    Antwort a;
    a.status = status;
    a.kopf_setzen("content-type", "text/plain; charset=utf-8");
    a.koerper = std::move(text);
    return a;
}

Antwort umleiten(std::string_view ziel) {
    Antwort a;
    a.status = 302;
    bool gueltig = std::none_of(ziel.begin(), ziel.end(), [](char c) {
        // Without the cast a signed char would make the UTF-8 bytes of "ü" (0xC3 0xBC) negative
        // and so count them as control bytes.
        auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
    if (gueltig)
        a.kopf_setzen("location", std::string(ziel));
    return a;
}

std::string json_text(const nlohmann::ordered_json &wert) {
    std::string aus;
    wert_schreiben(aus, wert, 0);
    return aus;
}

Antwort json_antwort(unsigned status, const nlohmann::ordered_json &wert) {
    Antwort a;
    a.status = status;
    a.kopf_setzen("content-type", "application/json");
    a.koerper = json_text(wert) + "\n";
    return a;
}

std::string dateiname_parameter(std::string_view dateiname) {
    auto ist_token = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    };
    // all_of is true for an empty name, so that case is excluded here and comes out as a bare pair
    // of quotes.
    if (!dateiname.empty() && std::all_of(dateiname.begin(), dateiname.end(), ist_token))
        return std::string(dateiname);
    std::string aus = "\"";
    for (char c : dateiname) {
        if (c == '\\' || c == '"')
            aus += '\\';
        aus += c;
    }
    aus += '"';
    return aus;
}

Antwort datei_antwort(std::string koerper, std::string_view inhaltstyp, std::string_view dateiname) {
    assert(std::all_of(inhaltstyp.begin(), inhaltstyp.end(),
                       [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; }) &&
           "the content type is a constant of the caller");
    const bool ascii =
        std::all_of(dateiname.begin(), dateiname.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string wert = "attachment; filename=";
    if (ascii) {
        wert += dateiname_parameter(dateiname);
    } else {
        // For "Prüfung.pdf" the value becomes attachment; filename=Prufung.pdf;
        // filename*=UTF-8''Pr%C3%BCfung.pdf.
        wert += dateiname_parameter(ascii_ersatzname(dateiname));
        wert += "; filename*=UTF-8''";
        for (char c : dateiname) {
            const auto b = static_cast<unsigned char>(c);
            if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~')
                wert += c;
            else
                wert += fmt::format("%{:02X}", b);
        }
    }
    Antwort a;
    a.kopf_setzen("content-type", std::string(inhaltstyp));
    a.kopf_setzen("cache-control", "no-cache");
    // A control byte would break the header block; the file then keeps the browser's own name.
    const bool gueltig = std::none_of(wert.begin(), wert.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
    // The finished value was searched, not the name: a line feed in a non-ASCII name is
    // percent-encoded in filename* but survives in the ASCII form.
    if (gueltig)
        a.kopf_setzen("content-disposition", std::move(wert));
    a.koerper = std::move(koerper);
    return a;
}

std::expected<Antwort, std::string> pdf_antwort(std::expected<std::string, std::string> pdf,
                                                std::string_view dateiname) {
    if (!pdf)
        return std::unexpected("PDF: " + pdf.error());
    return datei_antwort(std::move(*pdf), "application/pdf", dateiname);
}

// The literal is split after \xBC because a hex escape takes every hex digit that follows, and the
// "fe" of "fen" would become part of it.
const std::string_view SEITE_NICHT_GEFUNDEN = "<!doctype html>\n"
                                              "<html lang=\"de\">\n"
                                              "<meta charset=\"utf-8\">\n"
                                              "<title>Seite nicht gefunden</title>\n"
                                              "<h1>Seite nicht gefunden</h1>\n"
                                              "<p>Diese Adresse gibt es nicht. Bitte die Adresse pr\xC3\xBC"
                                              "fen oder <a href=\"/\">zur Startseite</a> gehen.</p>\n";

Antwort seite_nicht_gefunden() {
    Antwort a;
    a.status = 404;
    a.kopf_setzen("content-type", "text/html; charset=utf-8");
    // Stored as a view without a copy, which holds because the literal lives for the whole
    // process.
    a.koerper = SEITE_NICHT_GEFUNDEN;
    return a;
}

Antwort nicht_gefunden() {
    return seite_nicht_gefunden();
}

} // namespace zuq::server
