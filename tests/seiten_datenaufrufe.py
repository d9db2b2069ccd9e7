#!/usr/bin/env python3
"""seiten_datenaufrufe.py <src/server/seiten>: a handler of the pages makes at most two calls into daten (a read to
render, a write), counted in its own body and in the bodies of the page functions it calls, each body once. A call
into daten is a call of a function that reaches the stored data, written `daten::name(...)`, `daten::Type::name(...)`
or, found through its argument's namespace, without the prefix: one that daten's headers declare with a data
context, a connection, an event access or its details, the application log or a path among its parameters (default
arguments included). Text helpers (reading a number, a unit, the program's version) are no data work; the calls a
daten object makes on itself behind a member call are daten's own. A handler above two is to be given one operation
in the room that owns the data, returning one typed outcome, as the autosave has."""
import pathlib
import re
import sys

GRENZE = 2
DATENAUFRUF = re.compile(r"\bdaten::(?:[A-Z]\w*::)*(?!Json\b)([a-z_]\w*)\s*\(")
AUFRUF = re.compile(r"(?<![\w:.>])([a-z_]\w*)\s*\(")
HANDLER = re.compile(r"^\s*(?:static\s+)?Antwort\s+(\w+)\s*\(\s*Zustand\s*&\s*\w*\s*,\s*Anfrage\s*&")
KOPFNAME = re.compile(r"(\w+)\s*$")


def ohne_kommentare_und_texte(quelle: str) -> str:
    """Comments, string and character literals become blanks (newlines kept), so no brace or name inside counts."""
    aus = []
    i, n = 0, len(quelle)
    while i < n:
        c = quelle[i]
        if quelle.startswith("//", i):
            j = quelle.find("\n", i)
            i = n if j < 0 else j
        elif quelle.startswith("/*", i):
            j = quelle.find("*/", i + 2)
            j = n if j < 0 else j + 2
            aus.append(re.sub(r"[^\n]", " ", quelle[i:j]))
            i = j
        elif c == "R" and quelle.startswith('R"', i) and (i == 0 or not quelle[i - 1].isalnum()):
            offen = quelle.index("(", i)
            ende = ")" + quelle[i + 2 : offen] + '"'
            j = quelle.index(ende, offen) + len(ende)
            aus.append('""' + re.sub(r"[^\n]", "", quelle[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and quelle[j] != c:
                j += 2 if quelle[j] == "\\" else 1
            aus.append(c + c)
            i = j + 1
        else:
            aus.append(c)
            i += 1
    return "".join(aus)


def funktionen(text: str):
    """(name, header, body) of every function defined at namespace level."""
    stapel = []  # "ns" or "andere", for the braces open around the position
    kopf_anfang = 0
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in ";}" and all(art == "ns" for art in stapel):
            if c == "}" and stapel:
                stapel.pop()
            kopf_anfang = i + 1
        elif c == "{":
            if all(art == "ns" for art in stapel):
                kopf = text[kopf_anfang:i]
                if re.search(r"\bnamespace\b[\w:\s]*$", kopf) or re.search(r'extern\s*""\s*$', kopf):
                    stapel.append("ns")
                    kopf_anfang = i + 1
                elif "(" in kopf and not re.search(r"\b(struct|class|union|enum)\b[^(]*$", kopf) and not re.search(
                    r"=\s*$", kopf
                ):
                    ende = klammer_ende(text, i)
                    name = funktionsname(kopf)
                    if name:
                        yield name, kopf.strip(), text[i + 1 : ende]
                    i = ende + 1
                    kopf_anfang = i
                    continue
                else:
                    ende = klammer_ende(text, i)
                    i = ende + 1
                    continue
            else:
                stapel.append("andere")
        elif c == "}" and stapel:
            stapel.pop()
        i += 1


def klammer_ende(text: str, offen: int) -> int:
    tiefe = 0
    for j in range(offen, len(text)):
        if text[j] == "{":
            tiefe += 1
        elif text[j] == "}":
            tiefe -= 1
            if tiefe == 0:
                return j
    raise SystemExit("unbalanced braces")


def funktionsname(kopf: str):
    """The name in front of the first parenthesis outside template brackets of a function's header."""
    tiefe = 0
    for j, c in enumerate(kopf):
        if c == "<":
            tiefe += 1
        elif c == ">" and tiefe:
            tiefe -= 1
        elif c == "(" and tiefe == 0:
            m = KOPFNAME.search(kopf[:j])
            return m.group(1) if m else None
    return None


DATENTYPEN = re.compile(
    r"\b(Datenkontext|Verbindung|Veranstaltungszugang|Veranstaltungsangaben|Anwendungsprotokoll|Prozesszustand|"
    r"filesystem::path|fs::path)\b"
)
# A parameter list: no statement ends inside it, but a default argument may hold parentheses or braces ("= {}").
DEKLARATION = re.compile(r"\b([a-z_]\w*)\s*\(((?:[^;{}()]|\([^;{}()]*\)|\{[^;{}()]*\})*)\)")


# What looks like a declaration but names a type or a keyword: `std::function<bool(Verbindung &)>`.
KEINE_NAMEN = {"bool", "void", "char", "int", "long", "short", "float", "double", "auto", "decltype", "sizeof",
               "noexcept", "return", "if", "while", "for", "switch", "catch"}


def datenoperationen(daten: pathlib.Path) -> set:
    """The names daten's headers declare with a parameter that reaches the stored data."""
    namen = set()
    for kopf in daten.rglob("*.hpp"):
        text = ohne_kommentare_und_texte(kopf.read_text(encoding="utf-8"))
        for name, parameter in DEKLARATION.findall(text):
            if DATENTYPEN.search(parameter) and name not in KEINE_NAMEN:
                namen.add(name)
    return namen


def main() -> int:
    ordner = pathlib.Path(sys.argv[1])
    operationen = datenoperationen(ordner.parent.parent / "daten")
    if len(operationen) < 50:
        print(f"nur {len(operationen)} Operationen in daten gefunden: die Pruefung liest die Kopfdateien nicht")
        return 1
    koerper = {}  # name -> bodies (overloads together)
    handler = set()
    for datei in sorted(ordner.rglob("*.cpp")):
        text = ohne_kommentare_und_texte(datei.read_text(encoding="utf-8"))
        for name, kopf, rumpf in funktionen(text):
            koerper.setdefault(name, []).append(rumpf)
            if HANDLER.match(kopf):
                handler.add(name)
    if len(handler) < 20:
        print(f"nur {len(handler)} Handler gefunden: die Pruefung liest die Seiten nicht")
        return 1

    def aufrufe(name: str) -> int:
        gesehen, offen, zahl = set(), [name], 0
        while offen:
            n = offen.pop()
            if n in gesehen:
                continue
            gesehen.add(n)
            for rumpf in koerper.get(n, []):
                zahl += sum(1 for m in DATENAUFRUF.findall(rumpf) if m in operationen)
                for m in AUFRUF.findall(rumpf):
                    if m in koerper:
                        offen.append(m)
                    elif m in operationen:
                        # Written without `daten::`, found through the argument's namespace: a call all the same.
                        zahl += 1
        return zahl

    zahlen = {h: aufrufe(h) for h in sorted(handler)}
    fehler = []
    for h, z in zahlen.items():
        if z > GRENZE:
            fehler.append(f"{h}: {z} Aufrufe in daten (hoechstens {GRENZE})")
    if fehler:
        print("\n".join(fehler))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
