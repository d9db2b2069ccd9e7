"""Renders the best list page with Jinja2 from the context the program built: the program's own templates
(bestenliste.html on base.html), the same filters and url_for from the built-in route table.

Aufruf: bestenliste_jinja2.py <vorlagen-ordner> <endpunkte.json> <kontext.json> <durchlaeufe>; prints the median
render time in ms and the size of the output in bytes.
"""
import json
import re
import statistics
import sys
import time
import urllib.parse

import jinja2


def main():
    ordner, endpunkte, kontext_pfad, durchlaeufe = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    with open(endpunkte, encoding="utf-8") as f:
        regeln = {e["endpunkt"]: e["regel"] for e in json.load(f)}

    def url_for(endpunkt, **argumente):
        namen = set()

        def ersetzen(m):
            name = m.group(2)
            namen.add(name)
            wert = str(argumente[name])
            if m.group(1) == "path:":
                return urllib.parse.quote(wert, safe="/!$&'()*+,:;=@")
            return urllib.parse.quote(wert, safe="!$&'()*+,:;=@")

        # Endpoints outside the route file (the program adds a few of its own) get a path of their name.
        regel = regeln.get(endpunkt, "/" + endpunkt.replace(".", "/"))
        pfad = re.sub(r"<(int:|path:|string:)?([^>]+)>", ersetzen, regel)
        abfrage = [(k, str(v)) for k, v in argumente.items() if k not in namen and v is not None]
        if abfrage:
            pfad += "?" + "&".join(urllib.parse.quote_plus(k) + "=" + urllib.parse.quote_plus(v) for k, v in abfrage)
        return pfad

    def kuerze_vornamen(wert):
        if not isinstance(wert, str):
            return ""
        woerter = wert.split()
        if len(woerter) <= 1:
            return wert
        return " ".join([woerter[0]] + [w[0] + "." for w in woerter[1:]])

    env = jinja2.Environment(loader=jinja2.FileSystemLoader(ordner), autoescape=True)
    env.filters["kuerze_vornamen"] = kuerze_vornamen
    env.globals["url_for"] = url_for
    vorlage = env.get_template("bestenliste.html")
    with open(kontext_pfad, encoding="utf-8") as f:
        seite = json.load(f)
    basis = {
        "veranstaltung": {"veranstaltungsname": "Sportfest"},
        "version": "0.38.0",
        "netzwerk_ip": None,
        "netzwerkzugriff_erlaubt": False,
        "cloud_sync_hinweis": None,
        "ist_hauptrechner": True,
        "testdaten_markiert": False,
        "request": {"path": "/bestenliste", "environ": {"SERVER_PORT": 8765}},
        "get_flashed_messages": lambda with_categories=False: [],
    }
    zeiten = []
    for _ in range(durchlaeufe):
        t0 = time.perf_counter()
        text = vorlage.render({**basis, **seite})
        zeiten.append((time.perf_counter() - t0) * 1000)
    print(f"{statistics.median(zeiten):.3f} {len(text.encode('utf-8'))}")


main()
