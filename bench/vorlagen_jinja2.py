"""Renders the benchmark's template with Jinja2: the same filters and url_for as the program.

Aufruf: vorlagen_jinja2.py <vorlage> <daten.json> <durchlaeufe>; prints the median time per run and the median
render time in ms, and the size of the output in bytes.
"""
import json
import re
import statistics
import sys
import time
import urllib.parse

import jinja2

REGELN = {
    "schueler.schueler_bearbeiten": "/schueler/<int:schueler_id>/bearbeiten",
    "ergebnis_einzeln.schueler_ergebnisse": "/schueler/<int:schueler_id>/ergebnisse",
    "urkunden.urkunden_pdf_einzeln": "/urkunden/pdf/schueler/<int:schueler_id>",
}


def url_for(endpunkt, **argumente):
    regel = REGELN[endpunkt]
    namen = set()

    def ersetzen(m):
        name = m.group(2)
        namen.add(name)
        wert = argumente[name]
        if m.group(1) == "int:":
            return str(int(str(wert)))
        return urllib.parse.quote(str(wert), safe="!$&'()*+,/:;=@")

    pfad = re.sub(r"<(int:|path:|string:)?([^>]+)>", ersetzen, regel)
    abfrage = [(k, str(v)) for k, v in argumente.items() if k not in namen and v is not None]
    if abfrage:
        pfad += "?" + "&".join(
            urllib.parse.quote_plus(k, safe="!$'()*,/:;?@") + "=" + urllib.parse.quote_plus(v, safe="!$'()*,/:;?@")
            for k, v in abfrage
        )
    return pfad


def kuerze_vornamen(wert):
    if not isinstance(wert, str):
        return ""
    woerter = wert.split()
    if len(woerter) <= 1:
        return wert
    return " ".join([woerter[0]] + [w[0] + "." for w in woerter[1:]])


ISO = re.compile(r"^(\d{4})-(\d{2})-(\d{2})$")
DE = re.compile(r"^(\d{2})\.(\d{2})\.(\d{4})$")


def deutsches_datum(wert):
    if not isinstance(wert, str):
        return ""
    t = wert.strip()
    m = ISO.match(t)
    if m:
        return f"{m.group(3)}.{m.group(2)}.{m.group(1)}"
    m = DE.match(t)
    if m:
        return t
    return wert


def main():
    vorlage, daten, durchlaeufe = sys.argv[1], sys.argv[2], int(sys.argv[3])
    env = jinja2.Environment(autoescape=True, keep_trailing_newline=False)
    env.filters["kuerze_vornamen"] = kuerze_vornamen
    env.filters["deutsches_datum"] = deutsches_datum
    env.globals["url_for"] = url_for
    with open(vorlage, encoding="utf-8") as f:
        t = env.from_string(f.read())
    with open(daten, encoding="utf-8") as f:
        text = f.read()
    gesamt, nur_rendern = [], []
    for _ in range(durchlaeufe):
        t0 = time.perf_counter()
        schueler = json.loads(text)
        t1 = time.perf_counter()
        ergebnis = t.render(schueler=schueler)
        t2 = time.perf_counter()
        gesamt.append((t2 - t0) * 1000)
        nur_rendern.append((t2 - t1) * 1000)
    # Medians of the runs, in milliseconds: whole run, rendering alone; then the output's size in bytes.
    print(f"{statistics.median(gesamt):.3f} {statistics.median(nur_rendern):.3f} {len(ergebnis.encode('utf-8'))}")


main()
