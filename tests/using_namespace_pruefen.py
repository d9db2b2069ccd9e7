#!/usr/bin/env python3
"""using_namespace_pruefen.py [wurzel]: no test source opens a namespace for the whole file.

The test programs are built in units of several files: a `using namespace` at file scope, or in an anonymous
namespace (one per unit, shared by all its files), reaches into the files after it and can make a name of one
file meet a name of another. Allowed is a directive inside a function (or any other block that is no namespace)
and inside a named namespace that no other test source opens: the file's own.

Prints each directive that stands elsewhere with file and line, and ends with status 1 then.
"""
import os
import re
import subprocess
import sys

WURZEL = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))

ROHTEXT = re.compile(r'R"([^(\s]*)\(.*?\)\1"', re.S)
# A character literal, not a digit separator (20'000).
TEXT = re.compile(r'"(?:\\.|[^"\\\n])*"' + r"|(?<![\w'])'(?:\\.|[^'\\\n])*'")
KOMMENTAR = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
VORVERARBEITER = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)
TOKEN = re.compile(r"\{|\}|;|\busing\s+namespace\b")
NAMENSRAUM = re.compile(r"(?:^|[\s;{}])(?:inline\s+)?namespace\s*([\w:]*)\s*$")


def ohne_leeres(text):
    """The text with comments and preprocessor lines blanked and literals emptied, newlines kept (so that line
    numbers hold)."""
    muster = re.compile("|".join(p.pattern for p in (ROHTEXT, KOMMENTAR, TEXT)), re.S)

    def leeren(m):
        zeilen = "\n" * m.group(0).count("\n")
        return '""' + zeilen if m.group(0)[0] in "R\"" else " " + zeilen

    text = muster.sub(leeren, text)
    return VORVERARBEITER.sub(lambda m: "\n" * m.group(0).count("\n"), text)


def bloecke(text):
    """Each `using namespace` of the text with its line and the blocks around it, outermost first: ("ns", name),
    ("ns", "") for an anonymous namespace or an extern "C" block, ("block", "") for anything else; and the named
    namespace chains the text opens."""
    rein = ohne_leeres(text)
    stapel, stellen, geoeffnet = [], [], set()
    letzte = 0
    for m in TOKEN.finditer(rein):
        t = m.group(0)
        davor = rein[letzte:m.start()]
        if t == "{":
            n = NAMENSRAUM.search(davor)
            if n:
                stapel.append(("ns", n.group(1)))
                kette = "::".join(name for art, name in stapel if art == "ns")
                if n.group(1) and all(name for _, name in stapel):
                    geoeffnet.add(kette)
            elif re.search(r'\bextern\s*"\s*"\s*$', davor):
                stapel.append(("ns", ""))
            else:
                stapel.append(("block", ""))
        elif t == "}":
            if stapel:
                stapel.pop()
        elif t.startswith("using"):
            stellen.append((rein.count("\n", 0, m.start()) + 1, list(stapel)))
        letzte = m.end()
    return stellen, geoeffnet


def main():
    quellen = subprocess.run(["git", "-C", WURZEL, "ls-files", "tests"], check=True, capture_output=True,
                             text=True).stdout.split()
    quellen = [q for q in quellen if q.endswith((".cpp", ".hpp", ".h", ".cc")) and
               os.path.exists(os.path.join(WURZEL, q))]
    gelesen = {}
    wer_oeffnet = {}
    for q in quellen:
        with open(os.path.join(WURZEL, q), encoding="utf-8") as f:
            gelesen[q] = bloecke(f.read())
        for kette in gelesen[q][1]:
            wer_oeffnet.setdefault(kette, set()).add(q)
    falsch = []
    for q, (stellen, _) in gelesen.items():
        for zeile, stapel in stellen:
            if any(art == "block" for art, _ in stapel):
                continue
            if stapel and all(name for _, name in stapel):
                kette = "::".join(name for _, name in stapel)
                if wer_oeffnet.get(kette) == {q}:
                    continue
                falsch.append((q, zeile, f"im Namensraum {kette}, den auch {len(wer_oeffnet[kette]) - 1} andere "
                                         "Testdateien oeffnen"))
            elif stapel:
                falsch.append((q, zeile, "in einem anonymen Namensraum (je Einheit einer fuer alle Dateien)"))
            else:
                falsch.append((q, zeile, "auf Dateiebene"))
    for q, zeile, wo in sorted(falsch):
        print(f"{q}:{zeile}: using namespace {wo}")
    return 1 if falsch else 0


if __name__ == "__main__":
    sys.exit(main())
