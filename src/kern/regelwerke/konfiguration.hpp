// Die Regelwerke: ihr Modell, ihr strenger Leser, die zwei eingebauten Regelwerke und das Nachschlagen darin.
//
// Das Regelwerk-Format ist JSON. Jeder Datensatz (Regelwerk, UrkundenKonfiguration, SchwellenBeschreibung,
// Sportart, DisziplinKonfiguration, Eingabemaske) ist ein Objekt genau mit seinen Feldnamen: ein fremder
// Schluessel, ein doppelter Schluessel und ein fehlendes Pflichtfeld werden abgelehnt. Ersatzweise darf ein
// Datensatz eine Liste genau seiner Feldwerte in Feldfolge sein, eine Aufzaehlung ein Objekt mit ihrem Text
// als einzigem Schluessel und null als Wert. Geordnete Abbildungen (Sportarten, Disziplinen) behalten die
// Textfolge; ein wiederholter Schluessel behaelt seine erste Stelle und nimmt den letzten Wert. Aufzaehlungen
// nehmen nur ihre exakten Texte in Kleinbuchstaben. Ganzzahlfelder nehmen nur Zahlen ohne Bruchteil und
// Exponent (1.0 und 1e0 nicht); Kommazahlfelder jede Zahl.
//
// Die eingebauten Regelwerke werden je Form (typisiert und als allgemeines JSON) beim ersten Gebrauch einmal
// gelesen, auf jedem Thread sicher, und leben dann unveraendert bis zum Prozessende. Ein eingebautes
// Regelwerk, das sich nicht lesen laesst, ist ein Programmierfehler und haelt das Programm an.
#pragma once

#include "kern/aufzaehlungen.hpp"
#include "kern/geordnete_abbildung.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::kern {

// Wie ein Ergebnis einer Disziplin eingegeben wird.
struct Eingabemaske {
    std::string typ;          // "dezimal", "ganzzahl" oder "mmss"
    std::string format;       // "0,0", "0,00", "0" oder "MM:SS"
    std::string trennzeichen; // "," , ":" oder leer
    std::string vorlaufend;
    std::string nachlaufend;
    std::optional<std::string> hinweis; // geht dem `hinweis` der Disziplin vor
};

// Eine Disziplin eines Regelwerks, gefunden ueber ihren Schluessel (der `config_key` der Veranstaltung).
struct DisziplinKonfiguration {
    std::string name;
    Kategorie kategorie = Kategorie::sprint;
    std::optional<std::string> kennwert;
    std::optional<std::string> distanz;
    std::optional<std::string> gewicht;
    std::string einheit;
    std::uint32_t nachkommastellen = 0;
    std::string anzeige_einheit;
    std::vector<Geschlecht> geschlecht;
    std::int64_t ak_von = 0;
    std::int64_t ak_bis = 0;
    std::optional<double> plausibel_min;
    std::optional<double> plausibel_max;
    std::optional<std::string> hinweis;
    std::optional<std::string> format;
    Eingabemaske eingabemaske;
    Wertungsrichtung wertungsrichtung = Wertungsrichtung::kleiner_ist_besser;
};

struct Sportart {
    std::string name;
    std::string beschreibung;
    GeordneteAbbildung<DisziplinKonfiguration> disziplinen;
};

// Beschreibender Text zu den festen Urkundenschwellen; die Schwellen selbst stehen nicht im Regelwerk.
struct SchwellenBeschreibung {
    std::string quelle;
    std::string beschreibung;
};

// Die Urkunden-Einstellungen; jedes Feld darf fehlen. Der Leser setzt keine Vorgaben ein und prueft keine Bereiche.
struct UrkundenKonfiguration {
    std::optional<double> ehren_prozent;
    std::optional<double> sieger_prozent;
    std::optional<std::int64_t> min_ehrenurkunden;
    std::optional<std::int64_t> min_siegerurkunden;
    std::optional<SchwellenBeschreibung> schwellenwerte;
};

struct Regelwerk {
    std::string name;
    std::string version;
    std::string beschreibung;
    Wertungssystem wertungssystem = Wertungssystem::wettkampf;
    UrkundenKonfiguration urkunden;
    GeordneteAbbildung<Sportart> sportarten;
};

// ---------------------------------------------------------------------------------------------------------
// Lesen

// Liest einen Regelwerk-Text nach den Regeln oben. Der Fehler ist eine Beschreibung mit Feldpfad und Stelle
// ("Zeile 3, Spalte 7"). Liefert nie einen halben Datensatz.
std::expected<Regelwerk, std::string> regelwerk_lesen(std::string_view text);

// Wie `regelwerk_lesen`, fuer Texte, die Teil des Programms sind: ein Fehler haelt das Programm an,
// mit der Meldung "Regelwerk <schluessel> fehlerhaft: <Beschreibung>" auf der Standardfehlerausgabe.
Regelwerk regelwerk_aus_json(std::string_view schluessel, std::string_view text);

// ---------------------------------------------------------------------------------------------------------
// Die eingebauten Regelwerke

// Die Schluessel der eingebauten Regelwerke; ihr Text ist die eingebaute Datei "<schluessel>.json".
inline constexpr std::string_view REGELWERK_WETTBEWERB = "leichtathletik_wettbewerb";
inline constexpr std::string_view REGELWERK_WETTKAMPF = "leichtathletik_wettkampf";

// Das typisierte eingebaute Regelwerk; der erste Aufruf im Prozess liest es, gleichzeitige erste Aufrufer
// warten darauf. Die Referenz gilt bis zum Prozessende.
const Regelwerk &regelwerk_wettbewerb();
const Regelwerk &regelwerk_wettkampf();

// Das Regelwerk eines Wertungssystems.
const Regelwerk &regelwerk_fuer(Wertungssystem system);

// Die allgemeine JSON-Form der eingebauten Texte, unabhaengig von der typisierten Form gelesen: Zahlen
// behalten, ob sie ganz geschrieben waren. Ein Lesefehler haelt das Programm an mit
// "Regelwerk Wettbewerb lesbar: ..." bzw. "Regelwerk Wettkampf lesbar: ...".
const nlohmann::ordered_json &regelwerk_wettbewerb_json();
const nlohmann::ordered_json &regelwerk_wettkampf_json();

// Liest alle eingebauten Regelwerke in beiden Formen (haelt bei einem fehlerhaften an); fuer den Programmstart.
void eingebaute_regelwerke_laden();

// ---------------------------------------------------------------------------------------------------------
// Nachschlagen

// Die allgemeine JSON-Form eines Regelwerks mit einem Schluesselindex ueber ihre Disziplinen.
// Regeln des Nachschlagens: die Sportarten in Textfolge; eine, die kein Objekt ist oder kein Objekt
// `disziplinen` hat, wird uebergangen; die erste Sportart, deren `disziplinen` den Schluessel haelt,
// entscheidet allein.
class RegelwerkJson {
public:
    explicit RegelwerkJson(nlohmann::ordered_json wert);
    RegelwerkJson(const RegelwerkJson &) = delete;
    RegelwerkJson &operator=(const RegelwerkJson &) = delete;

    const nlohmann::ordered_json &wert() const { return wert_; }

    // Eine Kopie des Felds `feld` der Disziplin `disziplin`; keiner, wenn es die Disziplin nicht gibt,
    // sie kein Objekt ist, ihr das Feld fehlt oder sein Wert null ist.
    std::optional<nlohmann::ordered_json> nachschlagen(std::string_view disziplin, std::string_view feld) const;

private:
    using Felder = std::map<std::string, const nlohmann::ordered_json *, std::less<>>;
    nlohmann::ordered_json wert_;
    // Disziplinschluessel -> Felder der entscheidenden Disziplin (leer, wenn sie kein Objekt ist).
    std::map<std::string, Felder, std::less<>> disziplinen_;
};

// Ein Feld einer Disziplin des eingebauten Regelwerks von `system`, aus der allgemeinen JSON-Form:
// Zahlen so, wie sie geschrieben stehen (638 ganz, 12.0 als Kommazahl). Schlaegt nie fehl.
std::optional<nlohmann::ordered_json> disziplin_nachschlagen(Wertungssystem system, std::string_view disziplin,
                                                             std::string_view feld);

// Die Disziplin mit genau diesem Schluessel aus der ersten Sportart, die ihn haelt; sonst nullptr.
const DisziplinKonfiguration *disziplin_finden(const Regelwerk &regelwerk, std::string_view schluessel);

// Was die Ergebnispruefung einer Disziplin mit beiden Grenzen annimmt: Werte ueber einem Fuenftel von
// `plausibel_min` und unter dem Fuenffachen von `plausibel_max`; ohne beide Grenzen keinen Bereich.
struct Plausibelbereich {
    double unten;
    double oben;
    bool enthaelt(double wert) const { return wert > unten && wert < oben; }
};
std::optional<Plausibelbereich> plausibelbereich(const DisziplinKonfiguration &disziplin);

struct DisziplinEintrag {
    std::string_view sportart;
    std::string_view schluessel;
    const DisziplinKonfiguration *disziplin;
};

// Alle Disziplinen, Sportart um Sportart und darin in Abbildungsfolge. Die Verweise gelten, solange
// `regelwerk` lebt.
std::vector<DisziplinEintrag> alle_disziplinen(const Regelwerk &regelwerk);

// Der Eingabehinweis einer Disziplin: der der Maske, sonst der der Disziplin, sonst leer.
std::string_view eingabehinweis(const DisziplinKonfiguration &disziplin);

} // namespace zuq::kern
