#!/usr/bin/env python3
"""Zeichnet die Programmsymbole (Favicons, App-Symbole, Logo, Menueleistensymbol) ohne fremde Vorlagen.

Aufruf: python3 skripte/symbole_erzeugen.py src/server/ressourcen/static/images
Nur Standardbibliothek: PNG per zlib, ICO aus eingebetteten PNGs. Das Motiv ist ein abgerundetes
Quadrat in der Akzentfarbe mit einem weissen "Z" und einer Laufbahnlinie darunter.
"""
import json
import struct
import sys
import zlib
from pathlib import Path

AKZENT = (31, 111, 235)
WEISS = (255, 255, 255)
DUNKEL = (29, 36, 48)

# The letter in unit coordinates (0..1), as polygons; the track line is a thin bar below it.
Z_FORM = [
    [(0.27, 0.22), (0.73, 0.22), (0.73, 0.33), (0.27, 0.33)],
    [(0.59, 0.33), (0.73, 0.33), (0.41, 0.67), (0.27, 0.67)],
    [(0.27, 0.67), (0.73, 0.67), (0.73, 0.78), (0.27, 0.78)],
]
BAHN = [(0.20, 0.84), (0.80, 0.84), (0.80, 0.88), (0.20, 0.88)]


def im_polygon(x, y, poly):
    innen = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            xs = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < xs:
                innen = not innen
    return innen


def im_abgerundeten_quadrat(x, y, rand, radius):
    lo, hi = rand, 1 - rand
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def zeichne(groesse, einfarbig=False):
    """RGBA-Zeilen des Symbols; einfarbig: dunkles Motiv auf transparentem Grund (Menueleiste)."""
    proben = 4 if groesse <= 64 else 2
    schritt = 1.0 / (groesse * proben)
    mit_bahn = groesse >= 32
    zeilen = []
    for py in range(groesse):
        zeile = bytearray()
        for px in range(groesse):
            grund = motiv = 0
            for sy in range(proben):
                for sx in range(proben):
                    x = (px * proben + sx + 0.5) * schritt
                    y = (py * proben + sy + 0.5) * schritt
                    if not im_abgerundeten_quadrat(x, y, 0.02, 0.18):
                        continue
                    grund += 1
                    if any(im_polygon(x, y, p) for p in Z_FORM) or (mit_bahn and im_polygon(x, y, BAHN)):
                        motiv += 1
            n = proben * proben
            if einfarbig:
                # The tray shows the shape itself: the letter cut out of a dark plate.
                a = (grund - motiv) / n
                zeile += bytes((*DUNKEL, round(255 * a)))
            else:
                a = grund / n
                if grund == 0:
                    zeile += bytes((0, 0, 0, 0))
                    continue
                t = motiv / grund
                farbe = tuple(round(AKZENT[i] * (1 - t) + WEISS[i] * t) for i in range(3))
                zeile += bytes((*farbe, round(255 * a)))
        zeilen.append(bytes(zeile))
    return zeilen


def png(zeilen):
    hoehe = len(zeilen)
    breite = len(zeilen[0]) // 4

    def block(art, daten):
        return struct.pack(">I", len(daten)) + art + daten + struct.pack(">I", zlib.crc32(art + daten) & 0xFFFFFFFF)

    roh = b"".join(b"\x00" + z for z in zeilen)
    return (b"\x89PNG\r\n\x1a\n" + block(b"IHDR", struct.pack(">IIBBBBB", breite, hoehe, 8, 6, 0, 0, 0))
            + block(b"IDAT", zlib.compress(roh, 9)) + block(b"IEND", b""))


def ico(bilder):
    kopf = struct.pack("<HHH", 0, 1, len(bilder))
    verzeichnis = b""
    daten = b""
    versatz = 6 + 16 * len(bilder)
    for groesse, inhalt in bilder:
        verzeichnis += struct.pack("<BBBBHHII", groesse % 256, groesse % 256, 0, 0, 1, 32, len(inhalt), versatz)
        daten += inhalt
        versatz += len(inhalt)
    return kopf + verzeichnis + daten


def main():
    ziel = Path(sys.argv[1])
    ziel.mkdir(parents=True, exist_ok=True)
    cache = {}

    def bild(groesse):
        if groesse not in cache:
            cache[groesse] = png(zeichne(groesse))
        return cache[groesse]

    dateien = {
        "favicon-16x16.png": bild(16),
        "favicon-32x32.png": bild(32),
        "favicon.png": bild(64),
        "apple-touch-icon.png": bild(180),
        "android-chrome-192x192.png": bild(192),
        "android-chrome-512x512.png": bild(512),
        "zuq.png": bild(256),
        "menueleiste_symbol.png": png(zeichne(32, einfarbig=True)),
    }
    dateien["favicon.ico"] = ico([(16, bild(16)), (32, bild(32)), (48, png(zeichne(48)))])
    manifest = {
        "name": "ZUQ-Tool",
        "short_name": "ZUQ-Tool",
        "lang": "de",
        "start_url": "/",
        "display": "standalone",
        "background_color": "#f6f7f9",
        "theme_color": "#1f6feb",
        "icons": [
            {"src": "/static/images/android-chrome-192x192.png", "sizes": "192x192", "type": "image/png"},
            {"src": "/static/images/android-chrome-512x512.png", "sizes": "512x512", "type": "image/png"},
        ],
    }
    dateien["site.webmanifest"] = (json.dumps(manifest, indent=2, ensure_ascii=False) + "\n").encode()
    for name, inhalt in dateien.items():
        (ziel / name).write_bytes(inhalt)
        print(f"{name}: {len(inhalt)} Bytes")


if __name__ == "__main__":
    main()
