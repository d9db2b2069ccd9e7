"""Renders one page of the program with Jinja2 from the layers the program rendered it from (bench/seitenvergleich.hpp
writes them): the program's own templates, the same filters and functions, url_for from the program's route table.

Aufruf: seite_jinja2.py <ressourcen-ordner> <kontext.json> <durchlaeufe> [<ausgabe>]; the templates lie in vorlagen/ and, named
"zusatz/...", in vorlagen_zusatz/ of that folder and the route table beside the layers in <kontext.json>. Prints one line per render with
its time in ms, then the size of the output in bytes; with <ausgabe> the output is also written there.
"""
import datetime
import json
import re
import sys
import time
import urllib.parse

import jinja2


class DatumZeit:
    def __init__(self, iso):
        self.wert = datetime.datetime.fromisoformat(iso)

    def __str__(self):
        return self.wert.strftime("%Y-%m-%d %H:%M:%S")

    def strftime(self, muster):
        return self.wert.strftime(muster)


class MitItems:
    def __init__(self, paare):
        self.paare = paare

    def items(self):
        return self.paare


def kuerze_vornamen(wert):
    if not isinstance(wert, str):
        return ""
    woerter = wert.split()
    if len(woerter) <= 1:
        return wert
    return " ".join([woerter[0]] + [w[0] + "." for w in woerter[1:]])


ISO = re.compile(r"^(\d{4})-(\d{2})-(\d{2})")


def deutsches_datum(wert):
    if not isinstance(wert, str):
        return ""
    m = ISO.match(wert.strip())
    return f"{m.group(3)}.{m.group(2)}.{m.group(1)}" if m else wert


def komma(wert):
    if isinstance(wert, (int, float)):
        return str(wert).replace(".", ",")
    return "" if wert is None else str(wert)


def einheit_name(wert):
    s = str(wert)
    return s.capitalize() if s in ("meter", "punkte", "minuten", "sekunden") else s


def altersangabe(von, bis):
    if bis >= 99:
        return f"ab {von} Jahren"
    return f"{von} Jahre" if von == bis else f"{von}\u2013{bis} Jahre"


def klassenangabe(von, bis):
    return f"Klasse {von}" if von == bis else f"Klassen {von}\u2013{bis}"


def umwandeln(wert):
    if isinstance(wert, list):
        return [umwandeln(w) for w in wert]
    if isinstance(wert, dict):
        if len(wert) == 1:
            (schluessel, inhalt), = wert.items()
            if schluessel == "__datumzeit__":
                return DatumZeit(inhalt)
            if schluessel == "__items__":
                return MitItems(umwandeln(inhalt))
            if schluessel == "__funktion__":
                if inhalt == "get_flashed_messages":
                    return lambda with_categories=False: []
                return lambda *a, **k: ""
        return {k: umwandeln(v) for k, v in wert.items()}
    return wert


# Jinja2 turns every line end of a template into one newline sequence; the program keeps a template's bytes, and
# the base layout ends its lines with CR LF. So the CR travels through Jinja2 as a character of its own (vertical
# tab, which no template holds) and is put back in the output, outside the timed renders.
CR_ERSATZ = "\x0b"


class ZeilenendenBehalten(jinja2.FileSystemLoader):
    def get_source(self, environment, template):
        _, datei, aktuell = super().get_source(environment, template)
        with open(datei, encoding="utf-8", newline="") as f:  # as stored: no newline translation on reading
            quelle = f.read()
        if quelle.endswith("\r\n"):  # the one final line end that Jinja2 drops goes whole, as with CR LF read
            quelle = quelle[:-2] + "\n"
        return quelle.replace("\r", CR_ERSATZ), datei, aktuell


def main():
    ressourcen, kontext_pfad, durchlaeufe = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(kontext_pfad, encoding="utf-8") as f:
        mitschnitt = json.load(f)
    regeln = {}
    for e in mitschnitt["endpunkte"]:  # an endpoint with two rules builds its URL from the first, as the program does
        regeln.setdefault(e["endpunkt"], e["regel"])

    def url_for(endpunkt, **argumente):
        namen = set()

        def ersetzen(m):
            name = m.group(2)
            namen.add(name)
            wert = str(argumente.get(name, ""))
            if m.group(1) == "path:":
                return urllib.parse.quote(wert, safe="/!$&'()*+,:;=@")
            return urllib.parse.quote(wert, safe="!$&'()*+,:;=@")

        regel = regeln[endpunkt]
        pfad = re.sub(r"<(int:|path:|string:)?([^>]+)>", ersetzen, regel)
        abfrage = [(k, str(v)) for k, v in argumente.items() if k not in namen and v is not None]
        if abfrage:
            pfad += "?" + "&".join(urllib.parse.quote_plus(k) + "=" + urllib.parse.quote_plus(v) for k, v in abfrage)
        return pfad

    lader = jinja2.ChoiceLoader([
        jinja2.PrefixLoader({"zusatz": ZeilenendenBehalten(f"{ressourcen}/vorlagen_zusatz")}),
        ZeilenendenBehalten(f"{ressourcen}/vorlagen"),
    ])
    env = jinja2.Environment(loader=lader, autoescape=True, undefined=jinja2.ChainableUndefined)
    env.filters["kuerze_vornamen"] = kuerze_vornamen
    env.filters["deutsches_datum"] = deutsches_datum
    env.filters["komma"] = komma
    env.filters["einheit_name"] = einheit_name
    env.globals["url_for"] = url_for
    env.globals["altersangabe"] = altersangabe
    env.globals["klassenangabe"] = klassenangabe
    vorlage = env.get_template(mitschnitt["vorlage"])
    kontext = {}
    for schicht in mitschnitt["schichten"]:  # base, request, page: the later wins
        kontext.update(umwandeln(schicht))
    text = vorlage.render(kontext)  # the first render compiles nothing more but warms the caches
    for _ in range(durchlaeufe):
        t0 = time.perf_counter()
        text = vorlage.render(kontext)
        print(f"{(time.perf_counter() - t0) * 1000:.4f}")
    text = text.replace(CR_ERSATZ, "\r")
    if len(sys.argv) > 4:
        with open(sys.argv[4], "w", encoding="utf-8", newline="") as f:
            f.write(text)
    print(len(text.encode("utf-8")))


main()
