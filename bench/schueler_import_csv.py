"""The Python peer of bench/schueler_import.cpp: the same pupil list read with the csv module and the
same header recognition, written plainly.

Aufruf: schueler_import_csv.py <durchlaeufe> <datei>...; prints one line per file: the number of data
records read, then the time of every run in ms.
"""
import csv
import io
import sys
import time
import unicodedata

BUCHSTABEN = set("äöüÄÖÜßàáâãåçèéêëìíîïñòóôõùúûýÿÀÁÂÃÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÙÚÛÝ")

NAMEN = {
    "vn": "vorname", "name": "vorname", "vorname": "vorname",
    "nn": "nachname", "nachname": "nachname",
    "kl": "klasse", "klasse": "klasse", "klassenbezeichnung": "klasse",
    "sex": "geschlecht", "geschl": "geschlecht", "geschlecht": "geschlecht",
    "jg": "geburtsjahr", "jahrgang": "geburtsjahr", "geburtsjahr": "geburtsjahr",
    "geb": "geburtsdatum", "geburtstag": "geburtsdatum", "geburtsdatum": "geburtsdatum",
    "beh": "behinderungsklasse", "behinderung": "behinderungsklasse", "startklasse": "behinderungsklasse",
    "behinderungsklasse": "behinderungsklasse",
}


def bewertung(text):
    nicht_ascii = [c for c in text if ord(c) > 127]
    if not nicht_ascii:
        return 1.0
    return sum(1 for c in nicht_ascii if c in BUCHSTABEN) / len(nicht_ascii)


def dekodieren(daten):
    try:
        return unicodedata.normalize("NFC", daten.removeprefix(b"\xef\xbb\xbf").decode("utf-8"))
    except UnicodeDecodeError:
        pass
    beste, wert = None, -1.0
    for kodierung in ("cp1252", "mac_roman", "latin-1"):
        try:
            text = daten.decode(kodierung)
        except UnicodeDecodeError:
            continue
        b = bewertung(text)
        if beste is None or b > wert:
            beste, wert = text, b
    return unicodedata.normalize("NFC", beste)


def spalte_erkennen(kopf):
    k = kopf.strip().lower()
    if k.startswith("schueler_"):
        k = k[len("schueler_"):]
    if k.startswith("klassen_"):
        k = k[len("klassen_"):]
    return NAMEN.get(k)


def lesen(daten):
    text = dekodieren(daten)
    try:
        trenner = csv.Sniffer().sniff(text[:2000], delimiters=",;").delimiter
    except csv.Error:
        trenner = ";"
    leser = csv.reader(io.StringIO(text), delimiter=trenner)
    kopf = next(leser)
    zuordnung = {}
    for k in kopf:
        feld = spalte_erkennen(k)
        if feld and feld not in zuordnung.values():
            zuordnung[k] = feld
    saetze = 0
    for satz in leser:
        if not satz:
            continue
        werte = dict(zip(kopf, satz))
        _ = {zuordnung[k]: v for k, v in werte.items() if k in zuordnung}
        saetze += 1
    return saetze


def main():
    durchlaeufe = int(sys.argv[1])
    for pfad in sys.argv[2:]:
        with open(pfad, "rb") as f:
            daten = f.read()
        saetze = lesen(daten)
        zeiten = []
        for _ in range(durchlaeufe):
            anfang = time.perf_counter()
            lesen(daten)
            zeiten.append((time.perf_counter() - anfang) * 1000)
        print(saetze, " ".join(f"{z:.4f}" for z in zeiten))


if __name__ == "__main__":
    main()
