/*
 * Answers the request for a test print by running the stored layout through the same print data as
 * real certificates, with the date replaced by today's. The handler checks the kind, reads the
 * event, gathers the data, draws a sample pupil if asked for and then creates the PDF. A layout
 * that cannot be drawn leads back to the editor with a message when there is a session; other
 * failures end in an error page.
 */
#include "server/seiten/urkunden/urkunden_probedruck.hpp"

#include "daten/auswertung/urkundendruck.hpp"
#include "daten/speicher/schluessel.hpp"
#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "kern/urkunden_layout.hpp"
#include "pdf/probedruck.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/datenfehler.hpp"
#include "server/rahmen/fehlerseite.hpp"
#include "server/rahmen/flash.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/url_erzeugen.hpp"
#include "server/seiten/urkunden/urkunden_pdfdaten.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace zuq::server::seiten {

namespace {

Antwort urkunden_probedruck(Zustand &zustand, Anfrage &anfrage) {
    const auto typ = anfrage.parameter_wert("typ").value_or("");
    // Only the three kinds, byte for byte: "Ehren" is no kind.
    if (!kern::urkundentyp_aus_schluessel(typ))
        return nicht_gefunden();
    bool beispieldaten = false;
    // Any matching pair is enough, wherever it stands: "beispieldaten=0&beispieldaten=1" switches
    // the sample on.
    for (const auto &[name, wert] : anfrage.abfrage())
        beispieldaten = beispieldaten || (name == "beispieldaten" && wert == "1");

    auto veranstaltung = daten::veranstaltung_lesen(zustand.kontext);
    if (!veranstaltung)
        return fehler_antwort(datenfehler_text(veranstaltung.error()));
    // `druck` has to stay alive until the PDF is made, since urkunden_pdf_daten only refers to it.
    // The callback lets the preparation notice that the client has gone.
    auto druck = daten::druckdaten_vorbereiten(zustand.kontext, *veranstaltung, std::nullopt,
                                               [&anfrage] { return anfrage.client_gegangen(); });
    // The day of printing, whatever date the event's settings hold.
    druck.datum = pdf::datum_heute(zustand.kontext.jetzt);

    std::optional<std::uint64_t> beispiel;
    if (beispieldaten) {
        std::array<std::uint8_t, 4> bytes{};
        if (auto zufall = daten::zufallsbytes(bytes); !zufall)
            return fehler_antwort(datenfehler_text(zufall.error()));
        std::uint32_t zahl = 0;
        std::memcpy(&zahl, bytes.data(), sizeof zahl);
        // The four random bytes are read as one number, whose byte order does not matter, and
        // reduced to a valid index: with 8 records, 13 would pick index 5. Without the sample
        // `beispiel` stays empty.
        beispiel = zahl % pdf::Beispieldatensatz.size();
    }

    auto dokument = pdf::probedruck_pdf_erzeugen(typ, urkunden_pdf_daten(druck), beispiel);
    // A layout the test print cannot draw is the editor's to mend: its page says why.
    if (!dokument && dokument.error().art != pdf::PdfFehler::Art::intern && anfrage.sitzung) {
        // The message may be moved out because both ways on from here return; the code below never
        // sees it emptied.
        flash_mit_text(*anfrage.sitzung, flash_kategorie::FEHLER, std::move(dokument.error().nachricht));
        auto ziel = url_bauen("urkunden.urkunden_layout_bearbeiten", std::span<const UrlArgument>{});
        return ziel ? umleiten(*ziel) : fehler_antwort(url_for_fehlertext(ziel.error()));
    }
    // For example "probedruck_ehren_mm-raster_mit-beispieldaten.pdf"; `typ` can only be a kind key
    // at this point.
    const auto dateiname = fmt::format("probedruck_{}_mm-raster{}.pdf", typ, beispieldaten ? "_mit-beispieldaten" : "");
    // pdf_antwort takes a plain sentence as its error, so the error's kind is dropped. Internal
    // errors come this way, and layout errors of a request without a session.
    std::expected<std::string, std::string> bytes = dokument
                                                        ? std::expected<std::string, std::string>(std::move(*dokument))
                                                        : std::unexpected(std::move(dokument.error().nachricht));
    auto antwort = pdf_antwort(std::move(bytes), dateiname);
    return antwort ? std::move(*antwort) : fehler_antwort(std::move(antwort.error()));
}

} // namespace

std::vector<Routenzeile> urkunden_probedruck_routen() {
    return {
        {"GET", "/urkunden/probedruck/<typ>", "urkunden.urkunden_probedruck", urkunden_probedruck},
    };
}

} // namespace zuq::server::seiten
