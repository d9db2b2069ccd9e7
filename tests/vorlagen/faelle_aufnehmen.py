#!/usr/bin/env python3
"""Records the expected outputs of the template conformance cases from Jinja2.

Aufruf: tests/vorlagen/faelle_aufnehmen.py [faelle/<datei>.json ...]  (ohne Angabe: alle Dateien in faelle/)

Each case holds a template ("vorlage"), optionally its name ("datei", default "fall.txt"; the name
chooses autoescaping as the engine does), further templates it includes or extends ("vorlagen")
and a context ("kontext"). The script writes "erwartet" (the output as Jinja2 renders it) or
"fehler": true (Jinja2 refuses the template or the render). Only these two keys are rewritten.
Needs Debian's python3-jinja2 (./testen installs it); the C++ test reads the committed files.
"""
import json
import pathlib
import sys

import jinja2

ORDNER = pathlib.Path(__file__).resolve().parent / "faelle"
STANDARDNAME = "fall.txt"

# Where the engine departs from Jinja2 on purpose, the case stays out of the files. Each row is
# a template that shows the difference and why the engine keeps its own behaviour.
AUSGELASSEN = [
    ("a\r\nb", "templates keep CR LF as written; Jinja2 turns every line end into LF"),
    ("{{ 1e20 }}", "floats print without exponent (100000000000000000000.0); Python writes 1e+20"),
    ("{{ (1, 2) }}", "the engine has no tuples: a tuple literal is a list and prints as [1, 2]"),
    ("{{ d|dictsort }}", "pairs are lists and print as [['a', 1]], Python's tuples as [('a', 1)]"),
    ("{{ d|attr('a') }}", "a map stands for the objects of Python code too: attr reads its entries"),
    ("{{ fehlt.x is defined }}", "defined/undefined answer false/true for an attribute of an undefined value"),
    ("{% autoescape 'none' %}{{ x }}{% endautoescape %}", "named escaping modes are the engine's own"),
    ("{{ range(3) }}", "range gives a list, Jinja2 a range object (range(0, 3))"),
    ("{{ [1]|reverse }}", "filters give lists where Jinja2 gives iterators (<list_reverseiterator ...>)"),
    ("{{ 9223372036854775807 + 1 }}", "integers have 64 bits; past them arithmetic goes on in floats"),
    ("{{ '+'.join([1, 2]) }}", "str.join writes other values as their display text, where Python refuses"),
    ("{{ fehlt is callable }}", "undefined is not callable; Jinja2's Undefined object has a __call__ that fails"),
    ("{{ t.endswith(['x']) }}", "lists stand in for tuples, so startswith/endswith take them too"),
    ("{{ 1 is == 1 }}", "the symbol-named tests may follow `is` directly; Jinja2 allows them only by name in select"),
]


def maskiert(name):
    """The engine's name rule: .j2/.jinja2/.jinja removed once; html, htm, xml (and the JSON
    family, which the standard formatter escapes as HTML) switch escaping on."""
    if not name:
        return False
    for endung in (".j2", ".jinja2", ".jinja"):
        if name.endswith(endung):
            name = name[: -len(endung)]
            break
    punkt = name.rfind(".")
    if punkt < 0:
        return False
    return name[punkt + 1 :] in ("html", "htm", "xml", "json", "json5", "js", "yaml", "yml")


def json_text(wert, **argumente):
    # The engine writes compact JSON with the keys in their order; indented output puts ": "
    # after keys, as Python does with an indent. Non-ASCII stays as it is.
    if argumente.get("indent") is None:
        argumente["separators"] = (",", ":")
    return json.dumps(wert, ensure_ascii=False, **argumente)


def umgebung(vorlagen):
    u = jinja2.Environment(
        loader=jinja2.DictLoader(vorlagen),
        autoescape=maskiert,
        undefined=jinja2.Undefined,
        trim_blocks=False,
        lstrip_blocks=False,
        keep_trailing_newline=False,
    )
    u.policies["json.dumps_function"] = json_text
    u.policies["json.dumps_kwargs"] = {}
    return u


def aufnehmen(fall):
    datei = fall.get("datei", STANDARDNAME)
    vorlagen = dict(fall.get("vorlagen", {}))
    vorlagen[datei] = fall["vorlage"]
    fall.pop("erwartet", None)
    fall.pop("fehler", None)
    try:
        fall["erwartet"] = umgebung(vorlagen).get_template(datei).render(fall.get("kontext", {}))
    except Exception:  # any refusal of Jinja2 (syntax, undefined, type errors) is an expected error
        fall["fehler"] = True


def main():
    dateien = [pathlib.Path(a) for a in sys.argv[1:]] or sorted(ORDNER.glob("*.json"))
    ausgelassen = {v for v, _ in AUSGELASSEN}
    anzahl = 0
    for pfad in dateien:
        faelle = json.loads(pfad.read_text(encoding="utf-8"))
        namen = set()
        for fall in faelle:
            if fall["name"] in namen:
                sys.exit(f"{pfad}: case {fall['name']} twice")
            namen.add(fall["name"])
            if fall["vorlage"] in ausgelassen:
                sys.exit(f"{pfad}: case {fall['name']} is a deliberate deviation (see AUSGELASSEN)")
            aufnehmen(fall)
            anzahl += 1
        pfad.write_text(json.dumps(faelle, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    print(f"{anzahl} cases recorded with Jinja2 {jinja2.__version__}")


main()
