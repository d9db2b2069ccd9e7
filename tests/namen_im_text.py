#!/usr/bin/env python3
"""namen_im_text.py [wurzel]: every path and file a text of the repository names is there.

Read: the README files, ARCHITEKTUR.md, and the comments of the CMake files, sources, scripts and pages. A name
counts when it looks like a path of the tree or a source file: "src/...", "tests/...", "bench/...", "skripte/...",
"werkzeuge/...", "cmake/..." (globs and <platzhalter> allowed), a path with a slash ending in a source extension
(found when some file of the tree ends so: texts name files relative to their layer or room), and a bare file name
with a source extension (found when some file has that name). In the Markdown files the backticked identifiers
(`lies_json`, `Zustand::seitenvorrat`) must also stand somewhere in the code, and backticked room paths
(`daten/auswertung/ergebnisexport`) must name a file or folder (but for the build tree, `build/...`).

Prints each name that is not there with the file and line that names it, and ends with status 1 then.
"""
import fnmatch
import os
import re
import subprocess
import sys

WURZEL = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
OBEN = ("src", "tests", "bench", "skripte", "werkzeuge", "cmake")
ENDUNGEN = ("cpp", "hpp", "h", "c", "sh", "mjs", "js", "py", "cmake")
QUELLEN = (".cpp", ".hpp", ".h", ".c", ".cxx", ".mjs", ".js", ".css")
SKRIPTE = (".sh", ".py", ".cmake", ".bash")

dateien = subprocess.run(["git", "-C", WURZEL, "ls-files"], check=True, capture_output=True,
                         text=True).stdout.split("\n")
dateien = [d for d in dateien if d and os.path.exists(os.path.join(WURZEL, d))]
ordner = {os.path.dirname(d) for d in dateien}
for o in list(ordner):
    while o:
        o = os.path.dirname(o)
        ordner.add(o)
alle = set(dateien) | ordner
# What the configure step writes into the build tree (configure_file), named by its path below the build folder.
for d in dateien:
    if os.path.basename(d) == "CMakeLists.txt" or d.endswith(".cmake"):
        t = open(os.path.join(WURZEL, d), encoding="utf-8").read()
        for m in re.finditer(r"configure_file\(\S+\s+\$\{CMAKE_BINARY_DIR\}/([^\s)]+)", t):
            alle.add(m.group(1))
basisnamen = {os.path.basename(d) for d in alle}
# Every path and every path without its extension, each with all its tails: the file name, the name with its
# folder, and so on up to the whole path.
enden = set()
for d in alle:
    teile = d.split("/")
    for i in range(len(teile)):
        ende = "/".join(teile[i:])
        enden.add(ende)
        enden.add(os.path.splitext(ende)[0])

URL = re.compile(r"[a-z]+://\S+")
WURZELPFAD = re.compile(r"(?<![\w./-])((?:%s)/[\w.*<>/{}-]*)" % "|".join(OBEN))
PFAD_MIT_ENDUNG = re.compile(r"(?<![\w./<>-])([\w<>-][\w.<>-]*(?:/[\w.<>-]+)+\.(?:%s))(?![\w.])" % "|".join(ENDUNGEN))
DATEINAME = re.compile(r"(?<![\w./<>*-])([\w-]+(?:\.[\w-]+)*\.(?:cpp|hpp|sh|mjs|py))(?![\w/])")
RUECKSTRICHE = re.compile(r"`([^`\n]+)`")
BEZEICHNER = re.compile(r"^[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*(?:\(\))?$")
RAUMPFAD = re.compile(r"^[a-z_]+(?:/[a-z_]+)*/?$")


def kommentare(pfad, text):
    """The comment text of a source or script, line by line: (line number, text)."""
    name = os.path.basename(pfad)
    if pfad.endswith((".md",)):
        return list(enumerate(text.split("\n"), 1))
    c_artig = pfad.endswith(QUELLEN)
    raute = (pfad.endswith(SKRIPTE) or name == "CMakeLists.txt" or text.startswith("#!")) and not c_artig
    aus = []
    im_block = False
    for nr, zeile in enumerate(text.split("\n"), 1):
        if c_artig:
            rest = zeile
            stuecke = []
            while rest:
                if im_block:
                    ende = rest.find("*/")
                    stuecke.append(rest if ende < 0 else rest[:ende])
                    if ende < 0:
                        break
                    im_block, rest = False, rest[ende + 2:]
                    continue
                z, b = rest.find("//"), rest.find("/*")
                if z >= 0 and (b < 0 or z < b):
                    stuecke.append(rest[z + 2:])
                    break
                if b >= 0:
                    im_block, rest = True, rest[b + 2:]
                    continue
                break
            if stuecke:
                aus.append((nr, " ".join(stuecke)))
        elif raute:
            m = re.search(r"(?:^|\s)#(?!!)(.*)$", zeile)
            if m:
                aus.append((nr, m.group(1)))
    return aus


def als_muster(name):
    return re.sub(r"<[^>]*>|\{[^}]*\}", "*", name).rstrip(".,;:)")


def wurzelpfad_da(name):
    muster = als_muster(name).rstrip("/")
    if "*" in muster:
        return any(fnmatch.fnmatchcase(d, muster) for d in alle)
    return muster in alle


def ende_da(name):
    muster = als_muster(name).rstrip("/")
    if "*" in muster:
        return any(fnmatch.fnmatchcase(e, muster) for e in enden)
    return muster in enden


def dateiname_da(name):
    muster = als_muster(name)
    if "*" in muster:
        return any(fnmatch.fnmatchcase(b, muster) for b in basisnamen)
    return muster in basisnamen


def lesbar(pfad):
    try:
        with open(os.path.join(WURZEL, pfad), encoding="utf-8") as f:
            return f.read()
    except (UnicodeDecodeError, IsADirectoryError):
        return None


def zu_pruefen(pfad):
    name = os.path.basename(pfad)
    if pfad.startswith(("src/server/static/vendor/",)) or "/korpus/" in pfad:
        return False
    if name.startswith("README") and name.endswith(".md") or pfad == "ARCHITEKTUR.md":
        return True
    if name == "CMakeLists.txt" or pfad.endswith(QUELLEN + SKRIPTE):
        return True
    return pfad in ("testen", "starten") or pfad.startswith("skripte/")


code = []
for d in dateien:
    if not d.endswith(".md"):
        t = lesbar(d)
        if t is not None:
            code.append(t)
code = "\n".join(code)
bekannt = set(re.findall(r"[A-Za-z_]\w*", code)) | {os.path.splitext(b)[0] for b in basisnamen}

fehlt = []
for pfad in dateien:
    if not zu_pruefen(pfad):
        continue
    text = lesbar(pfad)
    if text is None:
        continue
    for nr, zeile in kommentare(pfad, text):
        zeile = URL.sub(" ", zeile)
        gefunden = set()
        for m in WURZELPFAD.finditer(zeile):
            name = m.group(1).rstrip(".,;:)")
            gefunden.add(m.start(1))
            if not wurzelpfad_da(name):
                fehlt.append((pfad, nr, name))
        for m in PFAD_MIT_ENDUNG.finditer(zeile):
            if m.start(1) in gefunden:
                continue
            gefunden.add(m.start(1))
            if not ende_da(m.group(1)):
                fehlt.append((pfad, nr, m.group(1)))
        for m in DATEINAME.finditer(zeile):
            if m.start(1) in gefunden:
                continue
            if not dateiname_da(m.group(1)):
                fehlt.append((pfad, nr, m.group(1)))
        if not pfad.endswith(".md"):
            continue
        for m in RUECKSTRICHE.finditer(zeile):
            wort = m.group(1).strip()
            if BEZEICHNER.match(wort):
                for teil in wort.removesuffix("()").split("::"):
                    if teil not in bekannt:
                        fehlt.append((pfad, nr, wort))
                        break
            elif "/" in wort and RAUMPFAD.match(wort) and not wort.startswith("build/") and not ende_da(wort):
                fehlt.append((pfad, nr, wort))

for pfad, nr, name in fehlt:
    print(f"{pfad}:{nr}: nennt {name}, das es nicht gibt")
sys.exit(1 if fehlt else 0)
