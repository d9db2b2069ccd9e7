// Rule-set entries of discipline rows, the check of typed performances and their display.
#include "daten/erfassung/erfassung.hpp"
#include "daten/speicher/dateien.hpp"
#include "kern/runden.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace zuq::daten {

namespace {

// Turns typed text into a performance and a stored performance back into text, both steered by one
// rule-set entry. `disziplinregel_finden` looks the entry up and `genauigkeit_anwenden` adapts a
// copy of it to the sprint precision. `leistung_pruefen` trims the text, hands it to `zeit_lesen`
// or `zahl_lesen` by the mask's type and then applies the range checks common to both.
// `sprintwert_runden` brings a sprint value to the decimals that `formatiere_leistung` shows for
// the same adapted copy. Nothing is remembered between calls; rule-set failures travel as
// `DatenFehler`, input failures as a German sentence for the person.
constexpr std::string_view MMSS_MELDUNG = "Bitte Minuten und Sekunden im Format MM:SS eingeben.";
constexpr std::string_view ZAHL_MELDUNG = "Bitte eine gültige Zahl eingeben.";

// An empty text passes too, which lets `zahl_lesen` accept "5," and ",5"; the caller has to reject
// the case of both sides being empty.
bool nur_ascii_ziffern(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "," becomes "." and every decimal digit of the known digit blocks its ASCII digit; other bytes stay.
std::string zahl_normalisieren(std::string_view text) {
    std::string aus;
    aus.reserve(text.size());
    const auto *s = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto laenge = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < laenge) {
        // U8_NEXT moves `i` past the whole character, so its start is kept for copying the
        // original bytes.
        const std::int32_t anfang = i;
        UChar32 zeichen;
        U8_NEXT(s, i, laenge, zeichen);
        if (zeichen == ',') {
            aus.push_back('.');
        } else if (zeichen >= 0) {
            if (auto ziffer = ziffernwert(static_cast<char32_t>(zeichen)))
                aus.push_back(static_cast<char>('0' + *ziffer));
            else
                aus.append(text.substr(static_cast<std::size_t>(anfang), static_cast<std::size_t>(i - anfang)));
        } else {
            // A malformed UTF-8 sequence gives a negative `zeichen`. Its bytes are passed on
            // unchanged and then fail the digit check in `zahl_lesen`, so they end in the ordinary
            // message.
            aus.append(text.substr(static_cast<std::size_t>(anfang), static_cast<std::size_t>(i - anfang)));
        }
    }
    return aus;
}

// Splits at the first colon: "4:23" gives 4 * 60 + 23 = 263 seconds. Text that is no time at all
// gets the format message, while readable numbers outside the range, as in "4:75", get a message
// of their own.
Pruefergebnis zeit_lesen(std::string_view text) {
    const auto doppelpunkt = text.find(':');
    if (doppelpunkt == std::string_view::npos)
        return std::unexpected(std::string(MMSS_MELDUNG));
    const auto minuten = lies_ganzzahl_wie_int(text.substr(0, doppelpunkt));
    const auto sekunden = lies_ganzzahl_wie_int(text.substr(doppelpunkt + 1));
    if (!minuten || !sekunden)
        return std::unexpected(std::string(MMSS_MELDUNG));
    // Minutes have no upper limit here; a far too long time is left to the plausibility window in
    // `leistung_pruefen`. "0:00" passes as well and is refused there as not greater than 0.
    if (*minuten < 0 || *sekunden < 0 || *sekunden > 59)
        return std::unexpected(std::string("Ungültige Zeitangabe."));
    // The minutes become a double before the multiplication, so a huge typed number cannot
    // overflow an integer.
    return static_cast<double>(*minuten) * 60.0 + static_cast<double>(*sekunden);
}

// Checks the shape by hand before converting, because `from_chars` alone would also take words
// such as "inf". Only an optional minus, digits and one separator get through: "7,85" becomes
// 7.85, while "1.234,5" turns into "1.234.5" and fails on its second point.
Pruefergebnis zahl_lesen(std::string_view text, bool ganzzahl) {
    const std::string zahl = zahl_normalisieren(text);
    std::string_view rest = zahl;
    // The minus is skipped for the shape check only and stays in `zahl`. "-5" is thus read as a
    // number, and `leistung_pruefen` can answer that the value must be greater than 0.
    if (!rest.empty() && rest.front() == '-')
        rest.remove_prefix(1);
    const auto punkt = rest.find('.');
    const std::string_view vorne = rest.substr(0, punkt);
    const std::string_view hinten = punkt == std::string_view::npos ? std::string_view{} : rest.substr(punkt + 1);
    if (!nur_ascii_ziffern(vorne) || !nur_ascii_ziffern(hinten) || (vorne.empty() && hinten.empty()))
        return std::unexpected(std::string(ZAHL_MELDUNG));
    double wert = 0;
    const char *ende = zahl.data() + zahl.size();
    auto [zeiger, fehler] = std::from_chars(zahl.data(), ende, wert, std::chars_format::fixed);
    // Digits too many for a double are reported by `from_chars` as out of range and end in the
    // same message as malformed text.
    if (fehler != std::errc{} || zeiger != ende || !std::isfinite(wert))
        return std::unexpected(std::string(ZAHL_MELDUNG));
    // The value is tested, not the spelling: "12,0" is accepted as whole, "12,5" is not.
    if (ganzzahl && std::trunc(wert) != wert)
        return std::unexpected(std::string("Bitte eine ganze Zahl eingeben."));
    return wert;
}

} // namespace

// The pointer leads into the built-in rule set, so the caller does not own it. The two failures
// have separate messages: a row without any key, and a key that the rule set of this scoring
// system does not contain.
Ergebnis<const kern::DisziplinKonfiguration *> disziplinregel_finden(kern::Wertungssystem system,
                                                                     const Disziplin &disziplin) {
    if (disziplin.config_key.empty())
        return std::unexpected(DatenFehler::veranstaltung(
            fmt::format("Die Disziplin ist nicht mit der JSON-Konfiguration verknüpft: id={}, name={}. Bitte einen "
                        "config_key setzen.",
                        disziplin.id, disziplin.name)));
    const kern::DisziplinKonfiguration *regel =
        kern::disziplin_finden(kern::regelwerk_fuer(system), disziplin.config_key);
    if (regel == nullptr)
        return std::unexpected(
            DatenFehler::veranstaltung(fmt::format("Der config_key {} der Disziplin {} existiert nicht in der aktiven "
                                                   "Regelwerk-JSON.",
                                                   disziplin.config_key, disziplin.id)));
    return regel;
}

Ergebnis<kern::DisziplinKonfiguration> disziplinregel_mit_genauigkeit(kern::Wertungssystem system,
                                                                      const Disziplin &disziplin,
                                                                      std::optional<kern::Messmethode> messmethode,
                                                                      Sprintgenauigkeit sprint_messgenauigkeit) {
    auto regel = disziplinregel_finden(system, disziplin);
    if (!regel)
        return std::unexpected(regel.error());
    // The first star opens the result, the second follows the pointer, which cannot be null once
    // the lookup has succeeded.
    return genauigkeit_anwenden(**regel, disziplin, system, messmethode, sprint_messgenauigkeit);
}

// Works on a copy because `eintrag` is shared by every user of the rule set; the precision of one
// event must not leak into it.
kern::DisziplinKonfiguration genauigkeit_anwenden(const kern::DisziplinKonfiguration &eintrag,
                                                  const Disziplin &disziplin, kern::Wertungssystem system,
                                                  std::optional<kern::Messmethode> messmethode,
                                                  Sprintgenauigkeit sprint_messgenauigkeit) {
    kern::DisziplinKonfiguration wirksam = eintrag;
    if (disziplin.kategorie != kern::Kategorie::sprint)
        return wirksam;
    std::string_view ziel;
    // This case comes first, so electronic times under wettkampf keep hundredths even when the
    // event is set to the coarser precision.
    if (system == kern::Wertungssystem::wettkampf && messmethode == kern::Messmethode::elektronisch)
        ziel = "0,00";
    else
        ziel = sprint_messgenauigkeit == Sprintgenauigkeit::hundertstel ? "0,00" : "0,0";
    if (wirksam.eingabemaske.format == ziel)
        return wirksam;
    wirksam.eingabemaske.format = std::string(ziel);
    // Counts the characters after the comma: "0,00" has 4 with the comma at index 1, giving 4 - 1
    // - 1 = 2, and "0,0" gives 1. Mask and decimals must change together, or display and rounding
    // would disagree with the input format.
    wirksam.nachkommastellen = static_cast<std::uint32_t>(ziel.size() - ziel.find(',') - 1);
    return wirksam;
}

// Missing text and text of nothing but whitespace both succeed without a value, which is how a
// result is cleared; a caller must not take the empty result for an error.
Pruefergebnis leistung_pruefen(std::optional<std::string_view> eingabe, const kern::DisziplinKonfiguration &regel) {
    if (!eingabe)
        return std::optional<double>{};
    const std::string_view text = zuq::text::ohne_leerraum(*eingabe);
    if (text.empty())
        return std::optional<double>{};
    const std::string &typ = regel.eingabemaske.typ;
    const Pruefergebnis gelesen = typ == "mmss" ? zeit_lesen(text) : zahl_lesen(text, typ == "ganzzahl");
    if (!gelesen)
        return gelesen;
    // The second star needs no check: both readers return either a number or a message, never an
    // empty success.
    const double wert = **gelesen;
    if (wert <= 0)
        return std::unexpected(std::string("Bitte einen Wert größer als 0 eingeben."));
    // Without a window from `plausibelbereich` any positive value is accepted.
    if (auto bereich = kern::plausibelbereich(regel); bereich && !bereich->enthaelt(wert))
        return std::unexpected(
            fmt::format("Dieser Wert ist unrealistisch und wurde nicht gespeichert (erwartet zwischen {} und {}).",
                        zahl_fuer_meldung(bereich->unten), zahl_fuer_meldung(bereich->oben)));
    return wert;
}

Ergebnis<std::optional<double>> sprintwert_runden(std::optional<double> wert, kern::Wertungssystem system,
                                                  const Disziplin &disziplin, kern::Messmethode messmethode,
                                                  Sprintgenauigkeit sprint_messgenauigkeit) {
    // Leaving before the lookup means that clearing a value, or saving one outside the sprint
    // category, cannot fail on a missing `config_key`.
    if (!wert || disziplin.kategorie != kern::Kategorie::sprint)
        return wert;
    auto wirksam = disziplinregel_mit_genauigkeit(system, disziplin, messmethode, sprint_messgenauigkeit);
    if (!wirksam)
        return std::unexpected(wirksam.error());
    return std::optional<double>{kern::runde_dezimal(*wert, wirksam->nachkommastellen)};
}

std::string formatiere_leistung(std::optional<double> wert, const kern::DisziplinKonfiguration &regel) {
    if (!wert)
        return {};
    if (regel.eingabemaske.typ == "mmss") {
        // nearbyint rounds ties to even in the default rounding mode (59.5 and 60.5 both give 60).
        const double gerundet = std::nearbyint(*wert);
        std::int64_t sekunden = 0;
        // Converting NaN or a double outside the integer range is undefined in C++, so these cases
        // get fixed values first. The upper literal is rounded to 2^63 as a double, one more than
        // the largest integer, hence the comparison with >=.
        if (std::isnan(gerundet))
            sekunden = 0;
        else if (gerundet >= 9223372036854775807.0)
            sekunden = std::numeric_limits<std::int64_t>::max();
        else if (gerundet <= -9223372036854775808.0)
            sekunden = std::numeric_limits<std::int64_t>::min();
        else
            sekunden = static_cast<std::int64_t>(gerundet);
        std::int64_t minuten = sekunden / 60;
        std::int64_t rest = sekunden % 60;
        // Division truncates toward zero, so a negative time leaves a negative rest. For -5 the
        // parts are 0 and -5, which become -1 and 55, keeping the seconds between 0 and 59.
        if (rest < 0) {
            rest += 60;
            --minuten;
        }
        return fmt::format("{}:{:02}", minuten, rest);
    }
    std::string text = fmt::format("{:.{}f}", *wert, regel.nachkommastellen);
    for (char &c : text)
        if (c == '.')
            c = ',';
    return text;
}

Eingabefelder eingabefelder_kopieren(const kern::DisziplinKonfiguration &regel) {
    const kern::Eingabemaske &m = regel.eingabemaske;
    // A hint that is present but empty still wins over the entry's, so a mask can suppress the
    // general hint.
    std::string hinweis = m.hinweis ? *m.hinweis : regel.hinweis.value_or("");
    return {m.typ, m.format, m.trennzeichen, m.vorlaufend, m.nachlaufend, std::move(hinweis)};
}

Eingabeinfo eingabeinfo_bilden(kern::Wertungssystem system, std::string_view config_key,
                               const kern::DisziplinKonfiguration &wirksam) {
    Eingabeinfo info;
    info.anzeige_einheit = wirksam.anzeige_einheit;
    info.hinweis = eingabefelder_kopieren(wirksam).hinweis;
    // Whole-number masks fall under "decimal" too; the pages distinguish only times from other
    // input.
    info.format = wirksam.eingabemaske.typ == "mmss" ? "mmss" : "decimal";
    // The bounds are looked up in the rule set by key because `wirksam` does not supply them in
    // their JSON form.
    info.plausibel_min = kern::disziplin_nachschlagen(system, config_key, "plausibel_min");
    info.plausibel_max = kern::disziplin_nachschlagen(system, config_key, "plausibel_max");
    info.nachkommastellen = wirksam.nachkommastellen;
    return info;
}

std::string zahl_fuer_meldung(double wert) {
    // Negative zero compares equal to 0 and would otherwise be printed as "-0".
    if (wert == 0)
        return "0";
    // %g: six significant digits, fixed for exponents -4 to 5, trailing zeros dropped, exponent with a sign and
    // at least two digits otherwise.
    return fmt::format("{:g}", wert);
}

} // namespace zuq::daten
