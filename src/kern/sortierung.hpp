// Vergleichsschluessel fuer Namen und Klassen: ohne Ruecksicht auf Gross- und Kleinschreibung und
// Akzente, Ziffernfolgen nach ihrem Zahlenwert ("Klasse 9" vor "Klasse 10").
//
// Schluessel werden einmal je Element gebaut und dann verglichen, nie im Vergleicher selbst:
// das Falten geht durch ICU und ist viel teurer als ein Bytevergleich.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::kern {

// Gefalteter Text (NFKD, ohne Zeichen mit kanonischer Kombinationsklasse ungleich 0, volle
// Fallfaltung nach CaseFolding.txt Status C und F, ohne Rueckkomposition) und der Ausgangstext.
// Verglichen wird byteweise zuerst `gefaltet`, dann `ausgangstext`; gleich sind also nur gleiche Texte.
struct Faltschluessel {
    std::string gefaltet;
    std::string ausgangstext;

    friend bool operator==(const Faltschluessel &, const Faltschluessel &) = default;
    friend std::strong_ordering operator<=>(const Faltschluessel &a, const Faltschluessel &b);
};

// Art eines Teils; die Reihenfolge ist die Vergleichsreihenfolge.
enum class Sortierart : std::uint8_t { Zahl = 0, Text = 1, Ganztext = 2 };

// Zahl: ASCII-Ziffern ohne fuehrende Nullen (nur Nullen ergeben den leeren Text);
// Text: gefalteter Lauf ohne ASCII-Ziffern; Ganztext: der unveraenderte Gesamttext, immer zuletzt.
struct Sortierteil {
    Sortierart art;
    std::string text;

    friend bool operator==(const Sortierteil &, const Sortierteil &) = default;
    // Zahlen vergleichen erst nach Laenge, dann byteweise: also nach Zahlenwert, ohne Ueberlauf.
    friend std::strong_ordering operator<=>(const Sortierteil &a, const Sortierteil &b);
};

// Natuerlicher Sortierschluessel. Teil fuer Teil verglichen; ist eine Liste zuerst zu Ende, ist sie
// kleiner. Folgen: "5a" vor "5", der leere Text nach allen anderen, "07" vor "7".
struct Sortierschluessel {
    std::vector<Sortierteil> teile;

    friend bool operator==(const Sortierschluessel &, const Sortierschluessel &) = default;
    friend std::strong_ordering operator<=>(const Sortierschluessel &a, const Sortierschluessel &b);
};

// Ungueltiges UTF-8 wird dabei als U+FFFD gelesen.
Faltschluessel faltschluessel(std::string_view text);
// Nur der gefaltete Teil des Faltschluessels, fuer wen den Ausgangstext ohnehin haelt.
std::string gefalteter_text(std::string_view text);
Sortierschluessel sortierschluessel(std::string_view text);

// Gibt die Teile eines Schluessels frei, den ein Aufrufer in eigenen Datensaetzen haelt; danach
// hat er keine Teile mehr.
void verwerfe_sortierschluessel_segmente(Sortierschluessel &schluessel);

// Sortiert `elemente` stabil nach dem Sortierschluessel des Texts, den `text_von` je Element liefert.
// Jeder Schluessel wird genau einmal gebaut.
template <typename T, typename TextVon> void sortiere_natuerlich(std::vector<T> &elemente, TextVon text_von) {
    std::vector<std::pair<Sortierschluessel, std::size_t>> schluessel;
    schluessel.reserve(elemente.size());
    for (std::size_t i = 0; i < elemente.size(); ++i) {
        schluessel.emplace_back(sortierschluessel(text_von(std::as_const(elemente[i]))), i);
    }
    std::stable_sort(schluessel.begin(), schluessel.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<T> sortiert;
    sortiert.reserve(elemente.size());
    for (auto &[s, i] : schluessel) {
        sortiert.push_back(std::move(elemente[i]));
    }
    elemente = std::move(sortiert);
}

} // namespace zuq::kern
