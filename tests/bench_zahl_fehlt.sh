#!/usr/bin/env bash
# bench_zahl_fehlt.sh <repo>: a bench script that does not find a figure it judges says which and ends with status
# 1. bench/speicherverwaltung.sh runs here on stand-ins for the two benchmarks it compares: once with every figure
# (it must end 0 and print them), once with the certificate line an older bench_autosave printed.
set -euo pipefail
wurzel="$1"
ort="$(mktemp -d)"
trap 'rm -rf "$ort"' EXIT
mkdir -p "$ort/bench"

# stand_in <certificate line>: the two benchmarks for glibc, printing what the script reads.
stand_in() {
  cat >"$ort/bench/vergleich_autosave_glibc" <<EOF
#!/bin/sh
echo "(b) 50 tablets x 1 s: 50 saves, p50 1.00 ms, p99 2.50 ms, max 3.00 ms, 4 saves > 500 ms, 0 answers other than 200"
echo "(c) RSS after the first certificate run 10.0 MB, after 20 runs 11.5 MB: +1.5 MB, 0 errors (goal <= +30 MB: eingehalten)"
echo "$1"
EOF
  cat >"$ort/bench/vergleich_auswertung_glibc" <<'EOF'
#!/bin/sh
echo "GET /dashboard: 1000 Bytes, Median 1.25 ms"
echo "GET /bestenliste?gruppierung=klasse: 2000 Bytes, Median 7.50 ms"
EOF
  chmod +x "$ort/bench/vergleich_autosave_glibc" "$ort/bench/vergleich_auswertung_glibc"
}

stand_in "(c) certificate run median, each block alternating with a fresh program's: runs 2-9 100 ms / fresh 90 ms = 1.11, runs 13-20 120 ms / fresh 95 ms = 1.26; end / start = 1.14"
status=0
aus="$(bash "$wurzel/bench/speicherverwaltung.sh" "$ort" 1 1 2>&1)" || status=$?
if [ "$status" -ne 0 ] || ! grep -q 'Sturm p99   2.50 ms,   4 > 500 ms .* +1.5 MB, Urkundenlauf   100 ->   120 ms | Dashboard   1.25 ms, Bestenliste   7.50 ms' <<<"$aus"; then
  echo "mit allen Zahlen: Status $status, erwartet 0 und die Zahlen:"
  echo "$aus"
  exit 1
fi

stand_in "(c) certificate run median runs 2-6 100 ms, runs 16-20 120 ms"
status=0
aus="$(bash "$wurzel/bench/speicherverwaltung.sh" "$ort" 1 1 2>&1)" || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'Urkundenlauf am Anfang fehlt' <<<"$aus" || ! grep -q 'Urkundenlauf am Ende fehlt' <<<"$aus"; then
  echo "ohne die Zahlen der Urkundenlaeufe: Status $status, erwartet 1 und die fehlenden Zahlen genannt:"
  echo "$aus"
  exit 1
fi
