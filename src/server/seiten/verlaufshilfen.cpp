/*
 * Builds the history source in daten from the request's main-computer flag and its device address.
 */
#include "server/seiten/verlaufshilfen.hpp"

namespace zuq::server::seiten {

daten::Verlaufsquelle verlaufsquelle_bilden(const daten::Datenkontext &kontext, const Anfrage &anfrage) {
    return daten::verlaufsquelle_bilden(kontext, anfrage.ist_hauptrechner, anfrage.adresse);
}

} // namespace zuq::server::seiten
