"""The Python peer of bench/schueler_import_xlsx.cpp: openpyxl's read-only reader over every cell of the
active sheet of the same workbook.

Aufruf: schueler_import_xlsx.py <durchlaeufe> <datei>; prints the number of cells with a value, then the time
of every run in ms.
"""
import sys
import time

import openpyxl


def lesen(pfad):
    mappe = openpyxl.load_workbook(pfad, read_only=True)
    zellen = 0
    for zeile in mappe.active.iter_rows(values_only=True):
        for wert in zeile:
            if wert is not None:
                zellen += 1
    mappe.close()
    return zellen


def main():
    durchlaeufe = int(sys.argv[1])
    pfad = sys.argv[2]
    zellen = lesen(pfad)
    zeiten = []
    for _ in range(durchlaeufe):
        anfang = time.perf_counter()
        lesen(pfad)
        zeiten.append((time.perf_counter() - anfang) * 1000)
    print(zellen, " ".join(f"{z:.4f}" for z in zeiten))


main()
