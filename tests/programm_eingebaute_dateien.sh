#!/usr/bin/env bash
# The program reads every built-in resource at start before it goes on; without a display it then serves
# without windows (its line on standard output) until SIGTERM and exits 0.
# Aufruf: programm_eingebaute_dateien.sh <zuq-tool> <datenordner>
set -euo pipefail
# A network of its own where the system allows it, so that port 8765 is this test's alone.
if [ -z "${ZUQ_EIGENES_NETZ:-}" ] && unshare -n true 2>/dev/null; then
  exec env ZUQ_EIGENES_NETZ=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
programm="$1"
daten="$2"
ausgabe="$(mktemp)"
pid=""
aufraeumen() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -f "$ausgabe"
}
trap aufraeumen EXIT
source "$(dirname "$0")/hilfen/warten.sh"
fehler() { echo "programm_eingebaute_dateien: $*" >&2; cat "$ausgabe"; exit 1; }

env DISPLAY= WAYLAND_DISPLAY= ZUQ_DATENORDNER="$daten" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$programm" >"$ausgabe" &
pid=$!
ohne_fenster() { laeuft "$pid" || fehler "Programm beendet"; grep -q "ohne Fenster" "$ausgabe"; }
warte_bis ohne_fenster || fehler "keine Zeile zum Betrieb ohne Fenster"
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
cat "$ausgabe"
[ "$rc" = 0 ] || fehler "Exit-Code $rc nach SIGTERM"
