// Ein JSON-Leser (nlohmanns SAX-Schnittstelle), der mehr vom Text behaelt als ein gewoehnlicher Baum:
// - jedes Schluessel-Wert-Paar eines Objekts in Textfolge, auch wiederholte Schluessel;
// - ob eine Zahl ohne Bruchteil und Exponent geschrieben war (dann ganz und exakt) oder nicht;
// - die Stelle (Byte-Versatz) jedes Werts und jedes Schluessels im Text, fuer Fehlermeldungen.
// Was ein Format daraus macht (doppelte Schluessel ablehnen oder den letzten Wert nehmen), entscheidet
// sein eigener Leser; dieser hier lehnt nur ab, was kein JSON-Text nach RFC 8259 ist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::kern {

// Wie viele Ebenen von Listen und Objekten ein JSON-Text von aussen haben darf, in beiden Lesern (128 und mehr
// sind es bei den Dateien des Datenordners schon immer nicht). Keine Datei und keine Anfrage dieses Programms
// braucht mehr als eine Handvoll; die Grenze haelt alles, was rekursiv ueber einen gelesenen Wert laeuft, weit
// weg vom Stapelende.
inline constexpr std::size_t JSON_HOECHSTE_TIEFE = 127;

struct JsonKnoten {
    enum class Art : std::uint8_t { null, wahrheitswert, ganzzahl, vorzeichenlos, gleitkomma, text, liste, objekt };

    Art art = Art::null;
    // Byte-Versatz des ersten Zeichens dieses Werts im Text.
    std::size_t stelle = 0;
    // Schluessel, unter dem der Wert in seinem Objekt steht (leer ausserhalb eines Objekts),
    // und der Byte-Versatz dieses Schluessels.
    std::string schluessel;
    std::size_t schluessel_stelle = 0;

    bool wahrheitswert = false;
    std::int64_t ganzzahl = 0;       // Art::ganzzahl: eine negative Ganzzahl (oder -0)
    std::uint64_t vorzeichenlos = 0; // Art::vorzeichenlos: eine nicht negative Ganzzahl
    double gleitkomma = 0;           // Art::gleitkomma: alle anderen Zahlen
    std::string text;                // Art::text: der Text; Art::gleitkomma: die Zahl, wie sie geschrieben stand
    std::vector<JsonKnoten> kinder;  // Elemente einer Liste, Paare eines Objekts (in Textfolge)
};

struct JsonFehler {
    std::string beschreibung;
    std::size_t stelle = 0;
};

// Der deutsche Name einer Art, fuer Meldungen ("Text", "Objekt", ...).
std::string_view art_name(JsonKnoten::Art art);

// Liest einen ganzen JSON-Text. Vor und nach dem Wert darf nur Leerraum stehen (keine Byte-Order-Markierung);
// Kommentare sind nicht erlaubt.
// Verschachtelungen tiefer als `max_tiefe` werden abgelehnt, damit kein Stapel ueberlaeuft.
std::expected<JsonKnoten, JsonFehler> lies_json_streng(std::string_view text,
                                                       std::size_t max_tiefe = JSON_HOECHSTE_TIEFE);

// "Zeile 3, Spalte 7" fuer einen Byte-Versatz im Text (beides ab 1; Spalten zaehlen Bytes).
std::string stelle_beschreiben(std::string_view text, std::size_t stelle);

} // namespace zuq::kern
