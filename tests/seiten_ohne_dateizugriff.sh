#!/usr/bin/env bash
# seiten_ohne_dateizugriff.sh <pages archive> <control archive> <pages source folder>: the pages leave every file to
# daten. Fails when the library of src/server/seiten needs a file-system function: std::filesystem beyond the
# arithmetic of paths, a file stream, or a file call of the C library. The control (a room of daten that does call
# them) must show some, so a symbol reader that reads nothing cannot pass the check. Then the pages leave the data
# work to daten as well: a handler makes at most two calls into daten (seiten_datenaufrufe.py).
set -euo pipefail
dateiaufrufe() {
    nm -C --undefined-only "$1" | awk '$1 == "U" { $1 = ""; sub(/^ +/, ""); print }' |
        grep -E '^(std::filesystem::|std::basic_(i|o)?fstream<|std::basic_filebuf<)|^(open|open64|openat|creat|read|pread|write|pwrite|close|rename|renameat|unlink|unlinkat|remove|mkdir|mkdirat|rmdir|opendir|readdir|stat|stat64|lstat|lstat64|fstat|fstatat|access|flock|fsync|fdatasync|ftruncate|truncate|link|symlink|chmod|realpath|fopen|fopen64|fclose|fread|fwrite)$' |
        grep -vE '^std::filesystem::__cxx11::path::' | sort -u || true
}
kontrolle="$(dateiaufrufe "$2")"
if [ -z "$kontrolle" ]; then
    echo "$(basename "$2") zeigt keinen Dateiaufruf: die Pruefung liest die Symbole nicht"
    exit 1
fi
funde="$(dateiaufrufe "$1")"
if [ -n "$funde" ]; then
    echo "$(basename "$1") ruft das Dateisystem selbst auf:"
    sed 's/^/    /' <<<"$funde"
    exit 1
fi
python3 "$(dirname "$0")/seiten_datenaufrufe.py" "$3"
