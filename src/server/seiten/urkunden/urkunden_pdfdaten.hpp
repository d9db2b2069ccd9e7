#pragma once
// The print data of the event (daten/auswertung/urkundendruck.hpp) as the PDF takes them: stamp and signature as
// the pixels kept at their print size, or the sentence why the stored file cannot be printed.

#include "daten/auswertung/druckbilder.hpp"
#include "daten/auswertung/urkundendruck.hpp"
#include "pdf/urkunde.hpp"

#include <functional>

namespace zuq::server::seiten {

// A picture of the print data as the PDF takes it; refers to `stand`. A picture that is not there, not printed
// or whose decode was given up because the client went away is no input.
pdf::Bildeingabe bildeingabe(const daten::Druckbildstand &stand);

// Everything the PDF takes from `druck`, to which it refers; `abgebrochen` is asked before every page.
pdf::UrkundenPdfDaten urkunden_pdf_daten(const daten::UrkundenDruckdaten &druck,
                                         std::function<bool()> abgebrochen = {});

} // namespace zuq::server::seiten
