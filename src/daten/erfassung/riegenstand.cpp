// The squad pages' counts and the deletion of every squad.
#include "daten/erfassung/riegenstand.hpp"

#include <fmt/format.h>

namespace zuq::daten {

Ergebnis<RiegenLoeschung> riegen_loeschen(Verbindung &verbindung, const Verlaufsquelle &quelle) {
    auto transaktion = Transaktion::beginne(verbindung);
    if (!transaktion)
        return std::unexpected(transaktion.error());
    // Counted and copied under the write lock: what the history can restore is exactly what is deleted.
    auto anzahl = verbindung.ganzzahl_abfrage("SELECT COUNT(*) FROM riege");
    if (!anzahl)
        return std::unexpected(anzahl.error());
    auto davor = riegen_schnappschuss(verbindung);
    if (!davor)
        return std::unexpected(davor.error());
    if (auto ok = verbindung.stapel("DELETE FROM teilnahme; DELETE FROM riege;"); !ok)
        return std::unexpected(ok.error());
    if (*anzahl > 0) // should the entry fail, the deletion stands; only its undo is lost
        if (auto r =
                schreibe_verlauf_oder_melde(quelle, verbindung, "riegen_loeschen",
                                            fmt::format("Alle Riegen gelöscht ({})", *anzahl), *davor, std::nullopt);
            !r)
            return std::unexpected(r.error());
    if (auto ok = transaktion->bestaetige(); !ok)
        return std::unexpected(ok.error());
    return RiegenLoeschung{*anzahl, std::move(*davor)};
}

} // namespace zuq::daten
