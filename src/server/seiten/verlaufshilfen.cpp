#include "server/seiten/verlaufshilfen.hpp"

#include "daten/betrieb/konsole.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
#include "daten/veranstaltung/wertungssystem.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "server/rahmen/datenfehler.hpp"

namespace zuq::server::seiten {

std::expected<Wertungskontext, std::string> lade_wertungskontext(const daten::Datenkontext &kontext) {
    auto konfiguration = daten::lade_veranstaltungskonfiguration(kontext);
    if (!konfiguration)
        return std::unexpected(datenfehler_text(konfiguration.error()));
    auto jahr = daten::bestimme_wettkampfjahr(kontext);
    if (!jahr)
        return std::unexpected(datenfehler_text(jahr.error()));
    Wertungskontext w;
    w.wertungssystem = daten::wertungssystem_lesen(*konfiguration);
    w.wettkampfjahr = *jahr;
    w.wertungsart = daten::wertungsart_aus_konfiguration(*konfiguration);
    return w;
}

daten::Verlaufsquelle verlaufsquelle_bilden(const daten::Datenkontext &kontext, const Anfrage &anfrage) {
    return daten::verlaufsquelle_bilden(kontext, anfrage.ist_hauptrechner, anfrage.adresse);
}

void schreibe_verlauf_oder_melde(const daten::Verlaufsquelle &herkunft, daten::Verbindung &verbindung,
                                 std::string_view art, std::string_view beschreibung,
                                 const std::optional<daten::Json> &davor, const std::optional<daten::Json> &danach) {
    auto r = daten::schreibe_verlaufseintrag(verbindung, herkunft.zeitpunkt, art, beschreibung, herkunft.quelle, davor,
                                             danach);
    if (!r)
        daten::konsolenzeile("Aenderungsverlauf: Eintrag nicht geschrieben: " + r.error().anzeige());
}

} // namespace zuq::server::seiten
