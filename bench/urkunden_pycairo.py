#!/usr/bin/env python3
# The peer of bench_urkunden_pdf: the same participation certificates drawn with pycairo (Debian's
# python3-cairo) on cairo's PDF surface, the way a short Python program would draw them: the same page size,
# the same texts at the same places in Liberation Sans (the same font files, found through fontconfig), the same
# two strike lines, the name made to fit its box as the program does it, and the same two PNGs as stamp and
# signature. Prints "<milliseconds> <bytes>" of one document: from loading the PNGs to the finished PDF in memory.
# Aufruf: urkunden_pycairo.py <eintraege.tsv> <stempel.png> <unterschrift.png>
import io
import sys
import time

import cairo

PT_PRO_MM = 2.8346457
RAND_MM = 5
KLEINSTE_NAMENSGROESSE = 7


def pt(mm):
    return mm * PT_PRO_MM


def kurzname(vorname, nachname):
    namen = vorname.split()
    teile = namen[:1] + [n[0] + "." for n in namen[1:]]
    return " ".join(teile + [nachname.strip()]).strip()


def main():
    tsv, stempel_pfad, unterschrift_pfad = sys.argv[1:4]
    with open(tsv, encoding="utf-8") as ein:
        eintraege = [zeile.rstrip("\n").split("\t") for zeile in ein if zeile.strip()]
    veranstalter_datum = "Quarzrat für Sport, 13.06.2026"
    jahr = "26"
    breite, hoehe = pt(145.25), pt(210)

    start = time.perf_counter()
    stempel = cairo.ImageSurface.create_from_png(stempel_pfad)
    unterschrift = cairo.ImageSurface.create_from_png(unterschrift_pfad)
    ziel = io.BytesIO()
    flaeche = cairo.PDFSurface(ziel, breite, hoehe)
    cr = cairo.Context(flaeche)
    regulaer = cairo.ToyFontFace("Liberation Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    fett = cairo.ToyFontFace("Liberation Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)

    def text(x, y_mm, inhalt, gesicht, groesse, ausrichtung="links"):
        cr.set_font_face(gesicht)
        cr.set_font_size(groesse)
        if ausrichtung != "links":
            w = cr.text_extents(inhalt).x_advance
            x -= w if ausrichtung == "rechts" else w / 2
        cr.move_to(x, pt(y_mm))
        cr.show_text(inhalt)

    def breite_von(inhalt, groesse):
        cr.set_font_face(fett)
        cr.set_font_size(groesse)
        return cr.text_extents(inhalt).x_advance

    def bild(flaeche_bild, x_mm, y_mm, breite_mm):
        b = pt(breite_mm)
        h = b * flaeche_bild.get_height() / flaeche_bild.get_width()
        cr.save()
        cr.translate(pt(x_mm), pt(y_mm) - h)
        cr.scale(b / flaeche_bild.get_width(), h / flaeche_bild.get_height())
        cr.set_source_surface(flaeche_bild, 0, 0)
        cr.paint()
        cr.restore()

    kasten = pt(min(92, max(2 * min(96 - RAND_MM, 145.25 - RAND_MM - 96), 10)))
    for vorname, nachname, klasse, punkte in eintraege:
        flaeche.set_size(breite, hoehe)
        cr.set_source_rgb(0, 0, 0)
        text(pt(112), 62.5, jahr, regulaer, 12)
        cr.set_line_width(1.1)
        for y in (81.5, 92):
            cr.move_to(pt(73), pt(y))
            cr.line_to(pt(96), pt(y))
            cr.stroke()
        text(pt(82), 107, punkte, fett, 12, "rechts")
        name, groesse = f"{vorname} {nachname}".strip(), 14
        if breite_von(name, groesse) > kasten:
            name = kurzname(vorname, nachname)
            while breite_von(name, groesse) > kasten and groesse > KLEINSTE_NAMENSGROESSE:
                groesse -= 0.5
        w = breite_von(name, groesse)
        if w > kasten:
            cr.save()
            cr.translate(pt(96), 0)
            cr.scale(kasten / w, 1)
            text(0, 127, name, fett, groesse, "zentriert")
            cr.restore()
        else:
            text(pt(96), 127, name, fett, groesse, "zentriert")
        text(pt(54.5), 184, veranstalter_datum, regulaer, 12)
        text(pt(135.25), 200, klasse, regulaer, 9, "rechts")
        bild(stempel, 54.5, 205, 40)
        bild(unterschrift, 95, 205, 40)
        cr.show_page()
    flaeche.finish()
    ms = (time.perf_counter() - start) * 1000
    print(f"{ms:.3f} {len(ziel.getvalue())}")


if __name__ == "__main__":
    main()
