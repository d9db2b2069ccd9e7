/*
 * Draws a page that shows where a layout places its fields, in layers: grids, the optional sample
 * certificate, then crosses, strike bands and image frames with their labels, and two closing
 * lines near the lower edge. Later layers cover earlier ones, so the order of the blocks matters.
 * Marks take their positions from the completed and normalised JSON, while paper size and sample
 * use the typed record of the same view. The self-test sends fixed data down the same path and
 * judges the resulting bytes.
 */
#include "pdf/probedruck.hpp"

#include "text/utf8.hpp"

#include <fmt/format.h>

#include <cmath>
#include <ctime>

namespace zuq::pdf {

namespace {

constexpr std::string_view MARKIERUNG = "#dc2626";
constexpr std::string_view BESCHRIFTUNG = "#b91c1c";
// Lengths in points, from millimetres times 72 / 25.4: 3 mm gives 8.5039.
constexpr double DREI_MM = 8.503937;
constexpr double FUENF_MM = 14.173229;
constexpr double BAND_RAND = 7.3700786;    // 2.6 mm
// Twice BAND_RAND, so that a strike line runs through the middle of its band.
constexpr double BAND_HOEHE = 14.740157;   // 5.2 mm
constexpr double PUNKT_RADIUS = 1.7007875; // 0.6 mm
constexpr double RASTER_RAND_MM = 10;
constexpr double BESCHRIFTUNG_GROESSE = 6;

void linie_mm(Dokument &seite, double x1, double y1, double x2, double y2) {
    seite.linie_zeichnen(mm_zu_pt(x1), mm_zu_pt(y1), mm_zu_pt(x2), mm_zu_pt(y2));
}

// Takes x in points but y in millimetres, as text_zeichnen is called throughout. The fill is set
// on each call because the white strike bands change it in between.
void beschriften(Dokument &seite, double x_pt, double y_mm, std::string_view text) {
    seite.fuellung_setzen(fuellung_erzeugen(BESCHRIFTUNG));
    seite.text_zeichnen(x_pt, y_mm, text, Schnitt::fett, BESCHRIFTUNG_GROESSE, Ausrichtung::links);
}

std::string_view verankerung(std::string_view schluessel, const Json &feld) {
    // The two optional blocks are anchored by their key alone, so they are decided before the
    // switches. For other fields `rechtsbuendig` wins over `zentriert`.
    if (schluessel == "klasse")
        return "rechts unten verankert";
    if (schluessel == "leistungen")
        return "links unten verankert";
    if (schalter_lesen(feld, "rechtsbuendig"))
        return "rechts";
    if (schalter_lesen(feld, "zentriert"))
        return "Mitte";
    return "links";
}

} // namespace

UrkundenEintrag beispiel_eintrag(std::uint64_t index) {
    // Any index is valid: 7 picks the entry at position 2. `typ` stays empty, since the print
    // hands the kind's record to zeichne_urkunde separately.
    const auto &b = Beispieldatensatz[index % Beispieldatensatz.size()];
    UrkundenEintrag eintrag;
    eintrag.vorname = b.vorname;
    eintrag.nachname = b.nachname;
    eintrag.klasse = "7b";
    eintrag.punkte = b.punkte;
    eintrag.gewertete_leistungen = {"Sprint 50\u202Fm: 8,1\u202Fs", "Weitsprung: 3,95\u202Fm",
                                    "Ballwurf 80\u202Fg: 38,5\u202Fm"};
    // The full list is the scored one plus two more, so a layout with `alle` on shows five
    // performances instead of three.
    eintrag.alle_leistungen = eintrag.gewertete_leistungen;
    eintrag.alle_leistungen.push_back("Kugelstoßen 3\u202Fkg: 6,2\u202Fm");
    eintrag.alle_leistungen.push_back("Lauf 800\u202Fm: 3:42\u202Fmin");
    return eintrag;
}

void mm_raster_zeichnen(Dokument &seite, double breite_mm, double hoehe_mm, const Kasten &kasten) {
    // Each edge is limited to the paper. A box from -5 to 15 becomes 0 to 15; one from 220 to 240
    // on paper 210 wide collapses to 210 on both sides and is dropped below.
    const double x_max = std::max(std::min(kasten.x_bis, breite_mm), 0.0);
    const double x_min = std::max(std::min(kasten.x_von, breite_mm), 0.0);
    const double y_max = std::max(std::min(kasten.y_bis, hoehe_mm), 0.0);
    const double y_min = std::max(std::min(kasten.y_von, hoehe_mm), 0.0);
    if (x_max <= x_min || y_max <= y_min)
        return;
    const Strich fein = strich_erzeugen("#d1d5db", 0.2);
    const Strich kraeftig = strich_erzeugen("#9ca3af", 0.35);
    // Counts whole millimetres from the paper's edge, not from the box, so grids of neighbouring
    // fields line up. A box from 12.3 to 32.3 gets lines at 15, 20, 25 and 30, with 20 and 30 in
    // the stronger stroke.
    auto linien = [&](double von, double bis, auto zeichnen) {
        const auto erste = static_cast<long long>(std::floor(von));
        const auto letzte = static_cast<long long>(std::floor(bis)) + 1;
        for (long long m = erste; m <= letzte; ++m) {
            if (m % 5 != 0)
                continue;
            seite.strich_setzen(m % 10 == 0 ? kraeftig : fein);
            zeichnen(static_cast<double>(m));
        }
    };
    linien(x_min, x_max, [&](double m) { linie_mm(seite, m, y_max, m, y_min); });
    linien(y_min, y_max, [&](double m) { linie_mm(seite, x_min, m, x_max, m); });
    seite.strich_setzen(strich_erzeugen("#cbd5e1", 0.25));
    seite.rechteck_zeichnen(mm_zu_pt(x_min), mm_zu_pt(y_min), mm_zu_pt(x_max - x_min), mm_zu_pt(y_max - y_min), false);
}

std::string feldwert_text(const Json &feld, std::string_view schluessel) {
    if (!feld.is_object())
        return {};
    auto it = feld.find(schluessel);
    if (it == feld.end())
        return {};
    if (it->is_number_float()) {
        const double wert = it->get<double>();
        // A plain dump would write 105.0 with its decimal. The check for finite values comes first
        // because infinity equals its own truncation; such a value goes to the dump instead.
        if (std::isfinite(wert) && wert == std::trunc(wert))
            return fmt::format("{:.0f}", wert);
    }
    // Texts keep their JSON quotes here, which makes a number stored as text visible in the label.
    return it->dump();
}

std::expected<std::string, PdfFehler> probedruck_pdf_erzeugen(std::string_view typ, const UrkundenPdfDaten &daten,
                                                              std::optional<std::uint64_t> beispiel_index) {
    // The marks and labels show the layout as it prints: the numbers of the typed view, and in the labels the
    // values of the layout it was read from.
    const kern::Urkundenansicht ansicht(daten.layout);
    const auto *gedruckt = ansicht.art(typ);
    // Checked before fonts and images are loaded, so an unknown kind costs nothing. The key is
    // made valid UTF-8 because it goes into the message.
    if (!gedruckt)
        return std::unexpected(PdfFehler{
            fmt::format("Für die Urkundenart „{}“ gibt es kein Layout.", zuq::text::utf8_verlustbehaftet(typ)),
            PdfFehler::Art::layout});
    const Json &art = art_lesen(ansicht.layout(), typ);
    const double breite = gedruckt->breite_mm, hoehe = gedruckt->hoehe_mm;
    auto schriften = schriften_laden(schriftart_waehlen(ansicht.layout()));
    if (!schriften)
        return std::unexpected(schriften.error());
    // An image that yields nothing does not stop the print; the frame below then stands in for it.
    const auto schulstempel = daten.schulstempel.laden();
    const auto unterschrift = daten.unterschrift.laden();
    Dokument seite(*schriften);
    if (auto begonnen = seite.seite_beginnen(breite, hoehe); !begonnen)
        return std::unexpected(papierformat_fehler(*gedruckt));

    // These four fields get a marker on each page, the optional blocks only when switched on,
    // since otherwise nothing prints at their position.
    std::vector<std::string_view> punktfelder = {"jahr", "punkte", "name", "veranstalter_datum"};
    for (std::string_view wahlfeld : {"klasse", "leistungen"}) {
        const auto &feld = feld_lesen(art, wahlfeld);
        if (feld.is_object() && schalter_lesen(feld, "aktiv"))
            punktfelder.push_back(wahlfeld);
    }
    constexpr std::string_view STREICHUNGEN[] = {"streichung_geraetturnen", "streichung_schwimmen"};

    // Grids first, so that everything else lies on top.
    for (auto schluessel : punktfelder) {
        const auto &feld = feld_lesen(art, schluessel);
        const double x = zahl_lesen(feld, "x"), y = zahl_lesen(feld, "y");
        // A field at x=105, y=90 gets a box from 95 to 115 across and 80 to 100 down.
        mm_raster_zeichnen(seite, breite, hoehe,
                           {x - RASTER_RAND_MM, x + RASTER_RAND_MM, y - RASTER_RAND_MM, y + RASTER_RAND_MM});
    }
    for (auto schluessel : STREICHUNGEN) {
        const auto &feld = feld_lesen(art, schluessel);
        if (!feld.is_object())
            continue;
        const double y = zahl_lesen(feld, "y");
        mm_raster_zeichnen(seite, breite, hoehe,
                           {zahl_lesen(feld, "x1") - RASTER_RAND_MM, zahl_lesen(feld, "x2") + RASTER_RAND_MM,
                            y - RASTER_RAND_MM, y + RASTER_RAND_MM});
    }

    // Drawn between grids and marks, so the sample covers the grid but cannot hide a marker.
    if (beispiel_index)
        zeichne_urkunde(seite, *gedruckt, beispiel_eintrag(*beispiel_index), daten.veranstalter, daten.datum,
                        daten.jahr);

    for (auto schluessel : punktfelder) {
        const auto &feld = feld_lesen(art, schluessel);
        const double x = zahl_lesen(feld, "x"), y = zahl_lesen(feld, "y");
        const double x_pt = mm_zu_pt(x), y_pt = mm_zu_pt(y);
        seite.strich_setzen(strich_erzeugen(MARKIERUNG, 1.5));
        // Both arms reach 3 mm to each side of the anchor, which gives a cross 6 mm wide and high.
        seite.linie_zeichnen(x_pt - DREI_MM, y_pt, x_pt + DREI_MM, y_pt);
        seite.linie_zeichnen(x_pt, y_pt - DREI_MM, x_pt, y_pt + DREI_MM);
        seite.fuellung_setzen(fuellung_erzeugen(BESCHRIFTUNG));
        seite.punkt_zeichnen(x_pt, y_pt, PUNKT_RADIUS);
        beschriften(seite, x_pt - DREI_MM, y + 5,
                    fmt::format("{}: x={}, y={} ({})", schluessel, feldwert_text(feld, "x"), feldwert_text(feld, "y"),
                                verankerung(schluessel, feld)));
    }

    for (auto schluessel : STREICHUNGEN) {
        const auto &feld = feld_lesen(art, schluessel);
        if (!feld.is_object())
            continue;
        const double x1 = zahl_lesen(feld, "x1"), x2 = zahl_lesen(feld, "x2"), y = zahl_lesen(feld, "y");
        const double x1_pt = mm_zu_pt(x1), x2_pt = mm_zu_pt(x2), y_pt = mm_zu_pt(y);
        seite.fuellung_setzen(fuellung_erzeugen("#ffffff"));
        // The white band covers grid and sample under the strike line, 2.6 mm beyond it on each
        // side. For x1=20 and x2=80 it starts at 17.4 and is 65.2 mm wide. It has to come before
        // the line, or it would hide it.
        seite.rechteck_zeichnen(x1_pt - BAND_RAND, y_pt - BAND_RAND, mm_zu_pt(x2 - x1) + BAND_HOEHE, BAND_HOEHE, true);
        seite.strich_setzen(strich_erzeugen(MARKIERUNG, 1.4));
        seite.linie_zeichnen(x1_pt, y_pt, x2_pt, y_pt);
        beschriften(seite, x1_pt, y - 1.8,
                    fmt::format("{}: x1={}, x2={}, y={}", schluessel, feldwert_text(feld, "x1"),
                                feldwert_text(feld, "x2"), feldwert_text(feld, "y")));
    }

    // The pairs hold pointers so that no image is copied: `*bild` is the optional, `**bild` the
    // image in it.
    for (const auto &[schluessel, bild] :
         {std::pair<std::string_view, const std::optional<Bild> *>{"schulstempel", &schulstempel},
          {"unterschrift", &unterschrift}}) {
        const auto &feld = feld_lesen(art, schluessel);
        if (!feld.is_object() || !schalter_lesen(feld, "aktiv"))
            continue;
        auto b_wert = feld.find("breite_mm");
        // The same condition as kern::bild_gedruckt, read from the JSON. Written as a negated
        // comparison, it also turns away a NaN.
        if (b_wert == feld.end() || !b_wert->is_number() || !(b_wert->get<double>() > 0))
            continue;
        const double b = b_wert->get<double>();
        const double x = zahl_lesen(feld, "x"), y = zahl_lesen(feld, "y");
        double h = b;
        if (*bild) {
            // The height follows the picture's proportions: 400 by 200 pixels at 40 mm width give
            // 20 mm. Without a picture the frame stays square.
            h = static_cast<float>((*bild)->hoehe()) / static_cast<float>((*bild)->breite()) * b;
            seite.bild_zeichnen(**bild, feld, b, h);
        }
        seite.strich_setzen(strich_erzeugen(MARKIERUNG, 1.2, std::array<double, 2>{3, 2}));
        // y grows downwards and the field stores the lower edge, so the frame starts at y - h:
        // with y=250 and h=20 it runs from 230 to 250, and the label sits at 228.8.
        seite.rechteck_zeichnen(mm_zu_pt(x), mm_zu_pt(y - h), mm_zu_pt(b), mm_zu_pt(h), false);
        beschriften(seite, mm_zu_pt(x), y - h - 1.2,
                    fmt::format("{}: x={}, y={} (unten links), Breite={}mm{}", schluessel, feldwert_text(feld, "x"),
                                feldwert_text(feld, "y"), feldwert_text(feld, "breite_mm"),
                                *bild ? "" : " – kein Bild hochgeladen, Platzhalter quadratisch"));
    }

    seite.fuellung_setzen(fuellung_erzeugen("#111827"));
    // Measured from the lower edge: on paper 297 mm high the two lines lie at 290 and 293.2.
    seite.text_zeichnen(FUENF_MM, hoehe - 7, fmt::format("Probedruck – {} – lokale mm-Raster (±10 mm)", typ),
                        Schnitt::fett, 9, Ausrichtung::links);
    seite.text_zeichnen(FUENF_MM, hoehe - 3.8,
                        fmt::format("Rote Markierungen = aktuelle Positionen; {}",
                                    beispiel_index ? "mit zufälligem Beispieldatensatz" : "ohne Beispieldaten"),
                        Schnitt::regulaer, 6.5, Ausrichtung::links);
    seite.seite_beenden();
    return seite.abschliessen();
}

std::string datum_heute(const Uhr &jetzt) {
    if (!jetzt) {
        std::time_t t = std::time(nullptr);
        std::tm lokal{};
        // localtime_r writes into the local variable, so calls on several threads do not share a
        // buffer. Its month counts from 0 and its year from 1900, hence the additions below.
        localtime_r(&t, &lokal);
        return fmt::format("{:02}.{:02}.{:04}", lokal.tm_mday, lokal.tm_mon + 1, lokal.tm_year + 1900);
    }
    // floor goes to the start of the day also for times before 1970, where a plain cast would
    // round up to the next day.
    const std::chrono::year_month_day tag{std::chrono::floor<std::chrono::days>(jetzt())};
    return fmt::format("{:02}.{:02}.{:04}", static_cast<unsigned>(tag.day()), static_cast<unsigned>(tag.month()),
                       static_cast<int>(tag.year()));
}

std::expected<std::size_t, std::string> probedruck_beurteilen(const std::expected<std::string, PdfFehler> &pdf) {
    if (!pdf)
        return std::unexpected(pdf_fehler_debug(pdf.error()));
    // A shallow check of length and signature; the document is not parsed. Exactly 1000 bytes
    // still pass.
    if (pdf->size() < 1000 || !pdf->starts_with("%PDF"))
        return std::unexpected(std::string(PDF_UNBRAUCHBAR));
    return pdf->size();
}

std::expected<std::size_t, std::string> selbsttest_probedruck(const Json &layout, const Uhr &jetzt) {
    const std::string datum = datum_heute(jetzt);
    const UrkundenPdfDaten daten{layout, "Selbsttest", datum, "00", {}, {}};
    // The fixed sample 0 keeps runs comparable. The document itself is dropped, and only its size
    // or the problem is returned.
    return probedruck_beurteilen(probedruck_pdf_erzeugen("teilnahme", daten, 0));
}

} // namespace zuq::pdf
