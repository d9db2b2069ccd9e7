/*
 * Reads the new key, pasted or from an uploaded file, then the key in force, and replaces the key
 * file when the two differ. A key refused for its content is a normal outcome in the returned
 * variant; other failures leave as the error of the Ergebnis. Both keys are read before the
 * replacement starts.
 */
#include "daten/speicher/schluesselimport.hpp"

#include "daten/speicher/schluessel.hpp"

#include <chrono>
#include <utility>

namespace zuq::daten {

Ergebnis<Schluesselimport> schluessel_einsetzen(const Datenkontext &kontext, const Schluesselangabe &angabe) {
    // Stays in place when neither branch below assigns: nothing pasted and no file chosen is
    // answered like a refused key.
    Ergebnis<std::string> neu = std::unexpected(
        DatenFehler::schluessel("Bitte entweder einen Schlüssel einfügen oder eine Schlüsseldatei hochladen."));
    if (!angabe.eingefuegt.empty())
        neu = pruefe_schluesseltext(angabe.eingefuegt);
    else if (angabe.datei)
        neu = lies_schluesseldatei(*angabe.datei, angabe.passphrase);
    if (!neu) {
        if (neu.error().art == DatenFehler::Art::Schluessel)
            return SchluesselAbgelehnt{std::move(neu.error().text)};
        return std::unexpected(std::move(neu.error()));
    }

    const auto pfad = schluesseldatei_pfad(kontext.datenordner);
    auto bisher = datenbank_schluessel_lesen(pfad);
    if (!bisher)
        return std::unexpected(std::move(bisher.error()));
    if (*neu == *bisher)
        return SchluesselUnveraendert{};
    auto vorher = ersetze_schluesseldatei(pfad, *neu, std::chrono::floor<std::chrono::seconds>(kontext.jetzt()));
    if (!vorher)
        return std::unexpected(std::move(vorher.error()));
    return SchluesselErsetzt{std::move(*vorher)};
}

} // namespace zuq::daten
