#include "server/seiten/verlaufshilfen.hpp"

#include "daten/veranstaltung/veranstaltungseinstellungen.hpp"
#include "daten/veranstaltung/veranstaltungskonfiguration.hpp"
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
    w.wertungssystem = daten::wertungssystem_lesen(konfiguration->wertungssystem);
    w.wettkampfjahr = *jahr;
    w.wertungsart = daten::wertungsart_aus_konfiguration(*konfiguration);
    return w;
}

daten::Verlaufsquelle verlaufsquelle_bilden(const daten::Datenkontext &kontext, const Anfrage &anfrage) {
    return daten::verlaufsquelle_bilden(kontext, anfrage.ist_hauptrechner, anfrage.adresse);
}

} // namespace zuq::server::seiten
