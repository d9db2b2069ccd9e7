#include "kern/sortierung.hpp"
#include "kern/programmfehler.hpp"

#include <stdexcept>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zuq::kern {

namespace {

std::strong_ordering bytes_vergleichen(const std::string &a, const std::string &b) {
    // std::string vergleicht wie memcmp, also als vorzeichenlose Bytes: die Codepunktfolge bei UTF-8.
    const int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

const icu::Normalizer2 &nfkd() {
    static const icu::Normalizer2 *instanz = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2 *n = icu::Normalizer2::getNFKDInstance(status);
        // Die Normalisierungsdaten sind Teil von ICU; fehlen sie, ist das Programm falsch gebaut.
        if (U_FAILURE(status) || n == nullptr) {
            programmfehler("ICU: NFKD-Daten fehlen");
        }
        return n;
    }();
    return *instanz;
}

bool ist_ascii_ziffer(char c) {
    return c >= '0' && c <= '9';
}

std::string falte_ueber_icu(std::string_view text) {
    const icu::UnicodeString ausgang =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString zerlegt = nfkd().normalize(ausgang, status);
    if (U_FAILURE(status)) {
        // Scheitert nur bei Speichermangel.
        throw std::runtime_error("ICU: Normalisierung fehlgeschlagen");
    }

    icu::UnicodeString ohne_zeichen;
    for (int32_t i = 0; i < zerlegt.length();) {
        const UChar32 c = zerlegt.char32At(i);
        if (u_getCombiningClass(c) == 0) {
            ohne_zeichen.append(c);
        }
        i += U16_LENGTH(c);
    }
    // Volle Fallfaltung (Status C und F): "ß" wird "ss", das Kelvinzeichen "k".
    ohne_zeichen.foldCase(U_FOLD_CASE_DEFAULT);

    std::string ergebnis;
    ohne_zeichen.toUTF8String(ergebnis);
    return ergebnis;
}

// Die Faltung jedes Zeichens U+0080 bis U+07FF (alle mit zwei Bytes in UTF-8), einmal ueber ICU bestimmt.
// Die Faltung eines Texts ist die Folge der Faltungen seiner Zeichen: NFKD zerlegt Zeichen fuer Zeichen,
// das Umordnen betrifft nur Kombinationszeichen, die ohnehin wegfallen, und die Fallfaltung haengt nicht
// vom Nachbarn ab. So brauchen Namen aus lateinischen, griechischen, kyrillischen, hebraeischen und
// arabischen Buchstaben ICU nicht bei jedem Aufruf.
const std::vector<std::string> &zweibyte_faltungen() {
    static const std::vector<std::string> tabelle = [] {
        std::vector<std::string> t;
        t.reserve(0x800 - 0x80);
        for (char32_t c = 0x80; c < 0x800; ++c) {
            const char zeichen[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            t.push_back(falte_ueber_icu(std::string_view(zeichen, 2)));
        }
        return t;
    }();
    return tabelle;
}

std::string falte(std::string_view text) {
    std::string ergebnis;
    ergebnis.reserve(text.size());
    const std::vector<std::string> *tabelle = nullptr;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            // NFKD laesst ASCII unveraendert; die Faltung ist genau A-Z -> a-z.
            ergebnis += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
            continue;
        }
        const auto folge = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (b < 0xC2 || b > 0xDF || (folge & 0xC0) != 0x80) {
            // Drei- und Vier-Byte-Zeichen und ungueltiges UTF-8 (als U+FFFD gelesen): der ganze Text ueber ICU.
            return falte_ueber_icu(text);
        }
        if (!tabelle) {
            tabelle = &zweibyte_faltungen();
        }
        ergebnis += (*tabelle)[((static_cast<std::size_t>(b & 0x1F) << 6) | (folge & 0x3F)) - 0x80];
        ++i;
    }
    return ergebnis;
}

} // namespace

std::strong_ordering operator<=>(const Faltschluessel &a, const Faltschluessel &b) {
    if (auto c = bytes_vergleichen(a.gefaltet, b.gefaltet); c != 0) {
        return c;
    }
    return bytes_vergleichen(a.ausgangstext, b.ausgangstext);
}

std::strong_ordering operator<=>(const Sortierteil &a, const Sortierteil &b) {
    if (auto c = a.art <=> b.art; c != 0) {
        return c;
    }
    if (a.art == Sortierart::Zahl) {
        if (auto c = a.text.size() <=> b.text.size(); c != 0) {
            return c;
        }
    }
    return bytes_vergleichen(a.text, b.text);
}

std::strong_ordering operator<=>(const Sortierschluessel &a, const Sortierschluessel &b) {
    const std::size_t n = std::min(a.teile.size(), b.teile.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = a.teile[i] <=> b.teile[i]; c != 0) {
            return c;
        }
    }
    return a.teile.size() <=> b.teile.size();
}

Faltschluessel faltschluessel(std::string_view text) {
    return {falte(text), std::string(text)};
}

std::string gefalteter_text(std::string_view text) {
    return falte(text);
}

Sortierschluessel sortierschluessel(std::string_view text) {
    Sortierschluessel schluessel;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        if (ist_ascii_ziffer(text[i])) {
            while (j < text.size() && ist_ascii_ziffer(text[j])) {
                ++j;
            }
            std::size_t erste = i;
            while (erste < j && text[erste] == '0') {
                ++erste;
            }
            schluessel.teile.push_back({Sortierart::Zahl, std::string(text.substr(erste, j - erste))});
        } else {
            // ASCII-Ziffern kommen in UTF-8 nie als Folgebyte vor: an ihnen zu trennen zerschneidet kein Zeichen.
            while (j < text.size() && !ist_ascii_ziffer(text[j])) {
                ++j;
            }
            schluessel.teile.push_back({Sortierart::Text, falte(text.substr(i, j - i))});
        }
        i = j;
    }
    schluessel.teile.push_back({Sortierart::Ganztext, std::string(text)});
    return schluessel;
}

void verwerfe_sortierschluessel_segmente(Sortierschluessel &schluessel) {
    schluessel.teile.clear();
    schluessel.teile.shrink_to_fit();
}

} // namespace zuq::kern
