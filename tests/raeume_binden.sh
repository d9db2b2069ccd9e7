#!/usr/bin/env bash
# raeume_binden.sh <archive>...: the libraries of the rooms, bottom to top. Fails when a library needs a symbol
# that no library at or below it defines but one above it does: a call up the line, which a declaration of
# one's own would let compile; the include views stop only includes.
set -euo pipefail
arbeit="$(mktemp -d)"
trap 'rm -rf "$arbeit"' EXIT
archive=("$@")
n=${#archive[@]}
for ((i = 0; i < n; i++)); do
    nm --defined-only "${archive[i]}" 2>/dev/null | awk 'NF >= 3 {print $3}' | sort -u >"$arbeit/alle_$i"
    nm --defined-only "${archive[i]}" 2>/dev/null | awk 'NF >= 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u >"$arbeit/stark_$i"
    nm --undefined-only "${archive[i]}" 2>/dev/null | awk '{print $NF}' | sort -u >"$arbeit/offen_$i"
done
fehler=0
: >"$arbeit/darunter"
for ((i = 0; i < n; i++)); do
    sort -u "$arbeit/darunter" "$arbeit/alle_$i" -o "$arbeit/darunter"
    comm -23 "$arbeit/offen_$i" "$arbeit/darunter" >"$arbeit/fehlt"
    for ((j = i + 1; j < n; j++)); do
        comm -12 "$arbeit/fehlt" "$arbeit/stark_$j" >"$arbeit/hoch"
        if [ -s "$arbeit/hoch" ]; then
            fehler=1
            echo "$(basename "${archive[i]}") ruft $(basename "${archive[j]}") auf, das ueber ihm steht:"
            c++filt <"$arbeit/hoch" | sed 's/^/    /'
        fi
    done
done
exit $fehler
