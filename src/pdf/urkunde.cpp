#include "pdf/urkunde.hpp"

#include "kern/bildkopf.hpp"
#include "kern/urkunden_layout.hpp"
#include "text/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zuq::pdf {

namespace {

// Name and organiser line are made smaller down to this size before anything else gives way.
constexpr double KLEINSTE_GROESSE = static_cast<double>(kern::KLEINSTE_SCHRIFTGROESSE_PT);
constexpr double RAND_MM = 5;
constexpr double KLEINSTER_RAUM_MM = 10;
constexpr std::string_view AUSLASSUNG = "\u2026";

// The words of `text` between runs of Unicode White_Space.
std::vector<std::string_view> woerter(std::string_view text) {
    std::vector<std::string_view> aus;
    const auto *s = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto n = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0, anfang = -1;
    while (i < n) {
        std::int32_t vor = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        bool leer = c >= 0 && u_isUWhiteSpace(c);
        if (leer && anfang >= 0) {
            aus.push_back(text.substr(anfang, vor - anfang));
            anfang = -1;
        } else if (!leer && anfang < 0) {
            anfang = vor;
        }
    }
    if (anfang >= 0)
        aus.push_back(text.substr(anfang));
    return aus;
}

std::string_view erstes_zeichen(std::string_view wort) {
    const auto *s = reinterpret_cast<const std::uint8_t *>(wort.data());
    std::int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, static_cast<std::int32_t>(wort.size()), c);
    (void)c;
    return wort.substr(0, i);
}

// The width a text anchored at x may take and still stay RAND_MM inside both edges of the paper; never less
// than KLEINSTER_RAUM_MM.
double raum_mm(double x, Ausrichtung a, double seite_breite) {
    double raum = 0;
    switch (a) {
    case Ausrichtung::rechts:
        raum = x - RAND_MM;
        break;
    case Ausrichtung::zentriert:
        raum = 2 * std::min(x - RAND_MM, seite_breite - RAND_MM - x);
        break;
    case Ausrichtung::links:
        raum = seite_breite - RAND_MM - x;
        break;
    }
    return std::max(raum, KLEINSTER_RAUM_MM);
}

// Where each code point of `text` begins, and the end of the text last.
std::vector<std::size_t> zeichengrenzen(std::string_view text) {
    std::vector<std::size_t> grenzen;
    const auto *s = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto n = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < n) {
        grenzen.push_back(static_cast<std::size_t>(i));
        UChar32 c;
        U8_NEXT(s, i, n, c);
        (void)c;
    }
    grenzen.push_back(text.size());
    return grenzen;
}

// The organiser cut before the code point at byte `ende`, without the white space and commas the cut leaves
// at its end, and the ellipsis.
std::string gekuerzt(std::string_view veranstalter, std::size_t ende) {
    std::string_view anfang = veranstalter.substr(0, ende);
    for (;;) {
        auto ohne = zuq::text::ohne_leerraum(anfang);
        if (!ohne.empty() && ohne.back() == ',')
            ohne.remove_suffix(1);
        if (ohne.size() == anfang.size())
            break;
        anfang = ohne;
    }
    return std::string(anfang) + std::string(AUSLASSUNG);
}

// The longest start of `text` that, with an ellipsis, is at most `hoechstens` points wide at `groesse`: the
// name's last resort, since a pupil's first name and the start of the surname say more than a smear of all.
std::string name_kuerzen(const Dokument &seite, std::string_view text, double groesse, double hoechstens) {
    const auto grenzen = zeichengrenzen(text);
    auto mit_auslassung = [&](std::size_t zeichen) {
        return std::string(zuq::text::ohne_leerraum(text.substr(0, grenzen[zeichen]))) + std::string(AUSLASSUNG);
    };
    // Widths grow with every code point kept; one code point is kept whatever the box.
    std::size_t unten = 1, oben = grenzen.size() - 1; // unten fits (or is the least kept), oben not
    while (oben - unten > 1) {
        const std::size_t mitte = (unten + oben) / 2;
        if (seite.textbreite(mit_auslassung(mitte), Schnitt::fett, groesse) <= hoechstens)
            unten = mitte;
        else
            oben = mitte;
    }
    return mit_auslassung(unten);
}

// The name inside its box, never below KLEINSTE_GROESSE nor squeezed below KLEINSTE_STAUCHUNG: the full name,
// the short name, smaller in half points, squeezed, and what is still too wide cut with an ellipsis.
void name_zeichnen(Dokument &seite, const kern::Urkundenart &art, const UrkundenEintrag &eintrag) {
    const auto &n = art.name;
    const double x = n.text.x, y = n.text.y;
    const Ausrichtung a = n.text.ausrichtung;
    const double breite_mm = art.breite_mm > 0 ? std::min(n.breite_mm, raum_mm(x, a, art.breite_mm)) : n.breite_mm;
    const double box = breite_mm * PT_PRO_MM_DOPPELT;
    double groesse = n.text.groesse;

    std::string text(zuq::text::ohne_leerraum(fmt::format("{} {}", eintrag.vorname, eintrag.nachname)));
    if (!(seite.textbreite(text, Schnitt::fett, groesse) <= box)) {
        text = kurzname_bilden(eintrag.vorname, eintrag.nachname);
        if (!(seite.textbreite(text, Schnitt::fett, groesse) <= box))
            groesse = verkleinerte_groesse(groesse, false,
                                           [&](double g) { return seite.textbreite(text, Schnitt::fett, g) <= box; });
    }
    double w = seite.textbreite(text, Schnitt::fett, groesse);
    if (!text.empty() && box < w * KLEINSTE_STAUCHUNG) {
        text = name_kuerzen(seite, text, groesse, box / KLEINSTE_STAUCHUNG);
        w = seite.textbreite(text, Schnitt::fett, groesse);
    }
    if (box < w)
        seite.text_gestaucht_zeichnen(mm_zu_pt(x), y, text, Schnitt::fett, groesse, static_cast<float>(box / w));
    else
        seite.text_zeichnen(mm_zu_pt(x), y, text, Schnitt::fett, groesse, a);
}

// The organiser line ends inside the paper with its date whole: smaller in half points down to 7 points,
// then the organiser shortened with an ellipsis, then the date alone, and only that, should even it not fit
// at 7 points, squeezed into the room. A teacher's organiser is as long as the school's name; the date is
// the part the certificate must not lose.
void veranstalter_datum_zeichnen(Dokument &seite, const kern::Urkundenart &art, std::string_view veranstalter,
                                 std::string_view datum) {
    const auto &feld = art.veranstalter_datum;
    const double x = feld.x, y = feld.y;
    const Ausrichtung a = feld.ausrichtung;
    double groesse = feld.groesse;
    std::string text = fmt::format("{}, {}", veranstalter, datum);
    const double seite_breite = art.breite_mm;
    if (!(seite_breite > 0)) {
        seite.text_zeichnen(mm_zu_pt(x), y, text, Schnitt::regulaer, groesse, a);
        return;
    }
    const double raum = raum_mm(x, a, seite_breite);
    const double box = raum * PT_PRO_MM_DOPPELT;
    auto passt = [&](std::string_view t) { return seite.textbreite(t, Schnitt::regulaer, groesse) <= box; };

    if (!passt(text) && groesse > KLEINSTE_GROESSE)
        groesse = verkleinerte_groesse(groesse, true,
                                       [&](double g) { return seite.textbreite(text, Schnitt::regulaer, g) <= box; });
    if (!passt(text)) {
        // The longest start of the organiser that fits; widths grow with every code point kept.
        const auto grenzen = zeichengrenzen(veranstalter);
        std::size_t unten = 0, oben = grenzen.size() - 1; // code points kept: unten fits (or is 0), oben not
        while (oben - unten > 1) {
            const std::size_t mitte = (unten + oben) / 2;
            if (passt(fmt::format("{}, {}", gekuerzt(veranstalter, grenzen[mitte]), datum)))
                unten = mitte;
            else
                oben = mitte;
        }
        std::string kurz = unten > 0 ? fmt::format("{}, {}", gekuerzt(veranstalter, grenzen[unten]), datum) : "";
        text = !kurz.empty() && passt(kurz) ? std::move(kurz) : std::string(datum);
    }
    // The room lies on the side of x that the alignment gives; where only the least room of 10 mm is left, it
    // is moved inside the paper, and the text with it.
    double anfang_mm = a == Ausrichtung::links ? x : a == Ausrichtung::rechts ? x - raum : x - raum / 2;
    anfang_mm = std::max(RAND_MM, std::min(anfang_mm, seite_breite - RAND_MM - raum));
    const double w = seite.textbreite(text, Schnitt::regulaer, groesse);
    if (w <= box) {
        const double anker_mm = a == Ausrichtung::links    ? anfang_mm
                                : a == Ausrichtung::rechts ? anfang_mm + raum
                                                           : anfang_mm + raum / 2;
        seite.text_zeichnen(mm_zu_pt(anker_mm), y, text, Schnitt::regulaer, groesse, a);
        return;
    }
    seite.text_gestaucht_zeichnen(mm_zu_pt(anfang_mm + raum / 2), y, text, Schnitt::regulaer, groesse, box / w);
}

void leistungen_zeichnen(Dokument &seite, const kern::Wahlfeldlage &feld, const UrkundenEintrag &eintrag) {
    const auto &liste = feld.alle ? eintrag.alle_leistungen : eintrag.gewertete_leistungen;
    if (liste.empty())
        return;
    std::vector<Leistungszeile> zeilen;
    for (const auto &t : liste)
        zeilen.push_back(leistungszeile_bilden(t));
    const double s = feld.groesse;
    const double x_pt = mm_zu_pt(feld.x);
    const double y = feld.y;
    const auto n = static_cast<double>(zeilen.size());
    double l = 0, v = 0;
    for (const auto &z : zeilen) {
        l = std::max(l, seite.textbreite(z.bezeichnung, Schnitt::regulaer, s));
        if (z.wert)
            v = std::max(v, seite.textbreite(*z.wert, Schnitt::regulaer, s));
    }
    const double rechts = x_pt + l + 8.503937 + v;
    const double d = 1.25 * s / PT_PRO_MM_DOPPELT;
    for (std::size_t i = 0; i < zeilen.size(); ++i) {
        const auto &z = zeilen[i];
        const double grundlinie = y - (n - 1 - static_cast<double>(i)) * d;
        seite.text_zeichnen(x_pt, grundlinie, z.bezeichnung, Schnitt::regulaer, s, Ausrichtung::links);
        if (z.wert)
            seite.text_zeichnen(rechts, grundlinie, *z.wert, Schnitt::regulaer, s, Ausrichtung::rechts);
        if (!z.einheit.empty())
            seite.text_zeichnen(rechts + s / 6, grundlinie, z.einheit, Schnitt::regulaer, s, Ausrichtung::links);
    }
    seite.text_zeichnen(x_pt, y - n * d, "Leistungen:", Schnitt::regulaer, s, Ausrichtung::links);
}

// The sentence for the first image that the kind's pages print but that is missing or could not be read.
std::optional<PdfFehler> fehlendes_bild(const kern::Urkundenart &art, std::string_view typ,
                                        const UrkundenPdfDaten &daten, const std::optional<Bild> &schulstempel,
                                        const std::optional<Bild> &unterschrift) {
    struct Bildfeld {
        const kern::Bildlage &lage;
        const char *bezeichnung;
        const Bildeingabe &eingabe;
        const std::optional<Bild> &bild;
    };
    const Bildfeld felder[] = {{art.schulstempel, "Der Schulstempel", daten.schulstempel, schulstempel},
                               {art.unterschrift, "Die Unterschrift", daten.unterschrift, unterschrift}};
    for (const auto &f : felder) {
        if (f.bild || !kern::bild_gedruckt(f.lage))
            continue;
        std::string grund;
        const auto &bytes = f.eingabe.png();
        if (f.eingabe.unlesbar())
            grund = std::string(*f.eingabe.unlesbar());
        else if (!bytes && !f.eingabe.pixel())
            grund = fmt::format("{} ist für die {} eingeschaltet, aber es ist kein Bild hochgeladen.", f.bezeichnung,
                                kern::urkundentyp_bezeichnung(typ));
        else if (!bytes)
            grund = fmt::format("{} ist kein lesbares PNG-Bild.", f.bezeichnung);
        else if (auto geprueft = kern::png_pruefen(*bytes, f.bezeichnung); !geprueft)
            grund = std::move(geprueft.error());
        else
            grund = fmt::format("{} ist kein lesbares PNG-Bild.", f.bezeichnung);
        return PdfFehler{grund + " Bitte unter „Urkunden-Positionen“ ein Bild hochladen oder das Feld ausschalten.",
                         PdfFehler::Art::bild};
    }
    return std::nullopt;
}

} // namespace

PdfFehler papierformat_fehler(const kern::Urkundenart &art) {
    auto mm = [](double wert) {
        auto text = fmt::format("{}", wert);
        std::replace(text.begin(), text.end(), '.', ',');
        return text;
    };
    return PdfFehler{fmt::format("Die {} lässt sich nicht drucken: das Papierformat {} × {} mm nimmt der Drucker "
                                 "nicht. Bitte unter „Urkunden-Positionen“ Breite und Höhe des Papiers prüfen.",
                                 kern::urkundentyp_bezeichnung(art.typ), mm(art.breite_mm), mm(art.hoehe_mm)),
                     PdfFehler::Art::layout};
}

double verkleinerte_groesse(double groesse, bool nicht_darunter, const std::function<bool(double)> &passt) {
    if (!(groesse > KLEINSTE_GROESSE))
        return KLEINSTE_GROESSE;
    auto groesse_bei = [&](std::uint64_t schritt) {
        const double g = groesse - 0.5 * static_cast<double>(schritt);
        return nicht_darunter ? std::max(KLEINSTE_GROESSE, g) : g;
    };
    // The last step is the first at or below KLEINSTE_GROESSE; beyond 2^62 steps a double no longer changes.
    const double schritte = std::ceil((groesse - KLEINSTE_GROESSE) * 2);
    const std::uint64_t letzter =
        schritte < 0x1p62 ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(schritte)) : std::uint64_t{1} << 62;
    std::uint64_t unten = 1, oben = letzter + 1; // the first fitting step lies in [unten, oben]; oben: none
    while (unten < oben) {
        const std::uint64_t mitte = unten + (oben - unten) / 2;
        if (passt(groesse_bei(mitte)))
            oben = mitte;
        else
            unten = mitte + 1;
    }
    return unten <= letzter ? groesse_bei(unten) : KLEINSTE_GROESSE;
}

Leistungszeile leistungszeile_bilden(std::string_view text) {
    auto trenner = text.find(": ");
    if (trenner == std::string_view::npos)
        return {std::string(text), std::nullopt, {}};
    Leistungszeile zeile{std::string(text.substr(0, trenner)) + ":", std::nullopt, {}};
    auto rest = text.substr(trenner + 2);
    constexpr std::string_view SCHMAL = "\u202F";
    auto leer = rest.find(' ');
    auto schmal = rest.find(SCHMAL);
    if (leer == std::string_view::npos && schmal == std::string_view::npos) {
        zeile.wert = std::string(rest);
    } else if (schmal == std::string_view::npos || (leer != std::string_view::npos && leer < schmal)) {
        zeile.wert = std::string(rest.substr(0, leer));
        zeile.einheit = std::string(rest.substr(leer + 1));
    } else {
        zeile.wert = std::string(rest.substr(0, schmal));
        zeile.einheit = std::string(rest.substr(schmal + SCHMAL.size()));
    }
    return zeile;
}

std::string kurzname_bilden(std::string_view vorname, std::string_view nachname) {
    auto namen = woerter(vorname);
    std::string aus;
    for (std::size_t i = 0; i < namen.size(); ++i) {
        if (i == 0) {
            aus += namen[i];
        } else {
            aus += ' ';
            aus += erstes_zeichen(namen[i]);
            aus += '.';
        }
    }
    aus += ' ';
    aus += zuq::text::ohne_leerraum(nachname);
    return std::string(zuq::text::ohne_leerraum(aus));
}

void zeichne_urkunde(Dokument &seite, const kern::Urkundenart &art, const UrkundenEintrag &eintrag,
                     std::string_view veranstalter, std::string_view datum, std::string_view jahr) {
    seite.feldtext_zeichnen(art.jahr, jahr, Schnitt::regulaer);

    seite.strich_setzen(strich_erzeugen("#000000", 1.1));
    // The two lines strike out sports printed on the form; there is no switch for them.
    for (const auto *linie : {&art.streichung_geraetturnen, &art.streichung_schwimmen}) {
        const float y = mm_zu_pt(linie->y);
        seite.linie_zeichnen(mm_zu_pt(linie->x1), y, mm_zu_pt(linie->x2), y);
    }
    seite.fuellung_setzen(fuellung_erzeugen("#000000"));

    seite.feldtext_zeichnen(art.punkte, fmt::format("{}", eintrag.punkte), Schnitt::fett);
    name_zeichnen(seite, art, eintrag);
    veranstalter_datum_zeichnen(seite, art, veranstalter, datum);

    const auto &klasse = art.klasse;
    const auto klassentext = zuq::text::ohne_leerraum(eintrag.klasse);
    if (klasse.aktiv && !klassentext.empty())
        seite.text_zeichnen(mm_zu_pt(klasse.x), klasse.y, klassentext, Schnitt::regulaer, klasse.groesse,
                            Ausrichtung::rechts);

    if (art.leistungen.aktiv)
        leistungen_zeichnen(seite, art.leistungen, eintrag);
}

void bilder_zeichnen(Dokument &seite, const kern::Urkundenart &art, const std::optional<Bild> &schulstempel,
                     const std::optional<Bild> &unterschrift) {
    auto zeichnen = [&](const kern::Bildlage &feld, const std::optional<Bild> &bild) {
        if (!kern::bild_gedruckt(feld) || !bild)
            return;
        const double b = feld.breite_mm;
        const float verhaeltnis = static_cast<float>(bild->hoehe()) / static_cast<float>(bild->breite());
        seite.bild_zeichnen(*bild, feld.x, feld.y, b, verhaeltnis * b);
    };
    zeichnen(art.schulstempel, schulstempel);
    zeichnen(art.unterschrift, unterschrift);
}

std::expected<std::optional<std::string>, PdfFehler> urkunde_pdf_erzeugen(std::span<const UrkundenEintrag> eintraege,
                                                                          const UrkundenPdfDaten &daten) {
    if (eintraege.empty())
        return std::optional<std::string>{};
    const kern::Urkundenansicht ansicht(daten.layout);
    // Every entry's kind before the first page: a document that stops halfway is none.
    for (const auto &eintrag : eintraege)
        if (!ansicht.art(eintrag.typ))
            return std::unexpected(PdfFehler{
                fmt::format("Für die Urkundenart „{}“ gibt es kein Layout; gedruckt werden nur Teilnehmer-, Sieger- "
                            "und Ehrenurkunden.",
                            zuq::text::utf8_verlustbehaftet(eintrag.typ)),
                PdfFehler::Art::layout});
    auto schriften = schriften_laden(schriftart_waehlen(ansicht.layout()));
    if (!schriften)
        return std::unexpected(schriften.error());
    // A client gone while the images were made for it waits for nothing, not even a sentence about them.
    if (daten.abgebrochen && daten.abgebrochen())
        return std::unexpected(PdfFehler{PDF_ABGEBROCHEN, PdfFehler::Art::abgebrochen});
    const auto schulstempel = daten.schulstempel.laden();
    const auto unterschrift = daten.unterschrift.laden();
    // A field switched on whose image cannot be drawn stops the print before the first page: a stack of
    // certificates without the stamp is worse than none.
    for (const auto &eintrag : eintraege)
        if (auto fehlt = fehlendes_bild(*ansicht.art(eintrag.typ), eintrag.typ, daten, schulstempel, unterschrift))
            return std::unexpected(std::move(*fehlt));
    Dokument dokument(*schriften);
    for (const auto &eintrag : eintraege) {
        // Nobody waits for the rest once the client went away.
        if (daten.abgebrochen && daten.abgebrochen())
            return std::unexpected(PdfFehler{PDF_ABGEBROCHEN, PdfFehler::Art::abgebrochen});
        const auto &art = *ansicht.art(eintrag.typ);
        if (auto begonnen = dokument.seite_beginnen(art.breite_mm, art.hoehe_mm); !begonnen)
            return std::unexpected(papierformat_fehler(art));
        zeichne_urkunde(dokument, art, eintrag, daten.veranstalter, daten.datum, daten.jahr);
        bilder_zeichnen(dokument, art, schulstempel, unterschrift);
        dokument.seite_beenden();
    }
    auto bytes = dokument.abschliessen();
    if (!bytes)
        return std::unexpected(bytes.error());
    return std::optional<std::string>(std::move(*bytes));
}

std::expected<std::string, PdfFehler> einzelurkunde_pdf_erzeugen(const UrkundenEintrag &eintrag,
                                                                 const UrkundenPdfDaten &daten) {
    auto pdf = urkunde_pdf_erzeugen(std::span(&eintrag, 1), daten);
    if (!pdf)
        return std::unexpected(pdf.error());
    return std::move(**pdf);
}

} // namespace zuq::pdf
