#!/usr/bin/env bash
# The allocators side by side, in one run and in turn (the order rotating round by round, so that each sees the
# same machine): the same benchmarks linked with glibc (arenas capped), mimalloc and jemalloc (background
# threads), as cmake/speicherverwaltung.cmake builds them. Per allocator and round:
#  - vergleich_autosave_<art> <sekunden>: the storm of 50 tablets with squad-page readers, dashboard and best
#    list readers and six busy loops (save p99, saves over 500 ms), then 20 certificate runs after 60 devices
#    (RSS growth, certificate run at the start and at the end);
#  - vergleich_auswertung_<art>: the dashboard and the best list by class on fresh connections (medians).
# Prints every run and the medians per allocator. This compares; the goals are those of bench_autosave and
# bench_auswertung, which run with the allocator the program ships with. Status 1 when a run breaks off or a figure
# it compares is missing from a run's output (then it says which).
# Aufruf: bash bench/speicherverwaltung.sh <build-ordner> [runden, Vorgabe 2] [sturmsekunden, Vorgabe 30]
set -euo pipefail
build="${1:-build/messen}"
runden="${2:-${ZUQ_BENCH_RUNDEN:-2}}"
sekunden="${3:-30}"
arten=()
for a in glibc mimalloc jemalloc; do
  [ -x "$build/bench/vergleich_autosave_$a" ] && [ -x "$build/bench/vergleich_auswertung_$a" ] && arten+=("$a")
done
[ "${#arten[@]}" -gt 0 ] || { echo "speicherverwaltung: keine Vergleichsprogramme in $build/bench" >&2; exit 1; }
ort="$(mktemp -d)"
trap 'rm -rf "$ort"' EXIT
abgebrochen=0

# zahl <what> <output> <line pattern> <figure pattern> [erste]: the figure of the first matching line (the last word
# of the match, with "erste" its first); a missing one is said, and the run ends with status 1.
zahl() {
  local wert feld='$NF'
  [ "${5:-}" = erste ] && feld='$1'
  wert="$(grep -- "$3" "$2" | head -n 1 | grep -o -- "$4" | head -n 1 | awk "{print $feld}" || true)"
  if ! [[ "$wert" =~ ^[-+]?[0-9]+(\.[0-9]+)?$ ]]; then
    echo "speicherverwaltung: $1 fehlt in der Ausgabe von $(basename "$2")" >&2
    touch "$ort/fehlt"
    wert=fehlt
  fi
  echo "$wert"
}

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

for ((r = 0; r < runden; r++)); do
  n="${#arten[@]}"
  for ((k = 0; k < n; k++)); do
    a="${arten[$(((k + r) % n))]}"
    aus="$ort/$a.$r.sturm"
    status=0
    "$build/bench/vergleich_autosave_$a" "$sekunden" >"$aus" 2>&1 || status=$?
    # Status 1 is a missed goal of that benchmark; anything else broke off.
    [ "$status" -le 1 ] || { echo "vergleich_autosave_$a: Status $status" >&2; tail -5 "$aus" >&2; abgebrochen=1; }
    p99="$(zahl "Sturm p99" "$aus" '^(b) [0-9]* tablets' 'p99 [0-9.]*')"
    lang="$(zahl "Speicherungen > 500 ms" "$aus" '^(b) [0-9]* tablets' '[0-9]* saves > 500' erste)"
    rss="$(zahl "RSS-Zuwachs" "$aus" '^(c) RSS' ': [-+][0-9.]*')"
    frueh="$(zahl "Urkundenlauf am Anfang" "$aus" '^(c) certificate run median' 'runs 2-9 [0-9.]*')"
    spaet="$(zahl "Urkundenlauf am Ende" "$aus" '^(c) certificate run median' 'runs 13-20 [0-9.]*')"
    aus2="$ort/$a.$r.seiten"
    status=0
    "$build/bench/vergleich_auswertung_$a" >"$aus2" 2>&1 || status=$?
    [ "$status" -le 1 ] || { echo "vergleich_auswertung_$a: Status $status" >&2; tail -5 "$aus2" >&2; abgebrochen=1; }
    dash="$(zahl "Dashboard" "$aus2" '^GET /dashboard:' 'Median [0-9.]*')"
    liste="$(zahl "Bestenliste" "$aus2" '^GET /bestenliste' 'Median [0-9.]*')"
    printf '%s %s %s %s %s %s %s %s\n' "$a" "$p99" "$lang" "$rss" "$frueh" "$spaet" "$dash" "$liste" >>"$ort/alle"
    printf 'Runde %d %-8s Sturm p99 %6s ms, %3s > 500 ms | RSS nach 20 Urkundenlaeufen %6s MB, Urkundenlauf %5s -> %5s ms | Dashboard %6s ms, Bestenliste %6s ms\n' \
      "$((r + 1))" "$a" "$p99" "$lang" "$rss" "$frueh" "$spaet" "$dash" "$liste"
  done
done
for a in "${arten[@]}"; do
  m() { awk -v a="$a" -v f="$1" '$1 == a {print $f}' "$ort/alle" | median; }
  printf 'Median %-8s Sturm p99 %6s ms, %3s > 500 ms | RSS %6s MB, Urkundenlauf %5s -> %5s ms | Dashboard %6s ms, Bestenliste %6s ms\n' \
    "$a" "$(m 2)" "$(m 3)" "$(m 4)" "$(m 5)" "$(m 6)" "$(m 7)" "$(m 8)"
done
[ ! -e "$ort/fehlt" ] || { echo "speicherverwaltung: mindestens eine Zahl fehlte (oben genannt)" >&2; abgebrochen=1; }
exit "$abgebrochen"
