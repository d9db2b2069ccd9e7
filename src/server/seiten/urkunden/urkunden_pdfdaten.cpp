/*
 * Maps the gathered print data onto the input of the PDF; the result refers to that data, which
 * must outlive the drawing.
 */
#include "server/seiten/urkunden/urkunden_pdfdaten.hpp"

#include <utility>

namespace zuq::server::seiten {

pdf::Bildeingabe bildeingabe(const daten::Druckbildstand &stand) {
    // Pixels go before a reason; with neither, the empty input stands for no picture.
    if (stand.bild)
        return pdf::Bildpixel{stand.bild->breite, stand.bild->hoehe, stand.bild->rgba};
    if (!stand.grund.empty())
        return pdf::Bildeingabe::unlesbar(stand.grund);
    return {};
}

pdf::UrkundenPdfDaten urkunden_pdf_daten(const daten::UrkundenDruckdaten &druck, std::function<bool()> abgebrochen) {
    return {druck.layout,
            druck.veranstalter,
            druck.datum,
            druck.jahr,
            bildeingabe(druck.schulstempel),
            bildeingabe(druck.unterschrift),
            std::move(abgebrochen)};
}

} // namespace zuq::server::seiten
