#!/usr/bin/env bash
# A standard error that nobody reads must not stop the server: 640 requests from another device, each refused
# with a line on standard error, and the main computer still gets its answers; SIGTERM still ends the program.
# Aufruf: programm_fehlerausgabe_blockiert.sh <zuq-tool>
set -euo pipefail
# In a network namespace of its own when the system allows it, so that port 8765 is this test's alone.
if [ -z "${ZUQ_EIGENES_NETZ:-}" ] && unshare -n true 2>/dev/null; then
  exec env ZUQ_EIGENES_NETZ=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
programm="$1"
ort="$(mktemp -d)"
pid=""
aufraeumen() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$ort"
}
trap aufraeumen EXIT
fehler() { echo "programm_fehlerausgabe_blockiert: $*" >&2; exit 1; }
source "$(dirname "$0")/hilfen/warten.sh"

# Held open for reading and writing by this shell, never read: once its buffer is full, every write blocks.
mkfifo "$ort/fehlerausgabe"
exec 3<>"$ort/fehlerausgabe"
env -u DISPLAY -u WAYLAND_DISPLAY ZUQ_DATENORDNER="$ort/daten" ZUQ_EINSTELLUNGEN="$ort/einstellungen.json" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$programm" >"$ort/stdout.log" 2>"$ort/fehlerausgabe" &
pid=$!
bereit() { laeuft "$pid" || fehler "Programm beendet"; curl -sf -m 10 -o /dev/null "http://127.0.0.1:8765/static/css/base.css"; }
warte_bis bereit || fehler "Programm antwortet nicht"

# 640 requests with a foreign Host name and a 1,000-byte path: 640 kB for standard error, ten times the pipe.
pfad="/$(printf 'a%.0s' $(seq 1000))"
for i in $(seq 640); do echo "url = \"http://127.0.0.1:8765$pfad?$i\""; done >"$ort/anfragen.cfg"
# Ten devices with 30 connections each: under the per-device connection cap, 300 requests at a time.
split -n l/10 -d "$ort/anfragen.cfg" "$ort/teil."
geraete=()
for n in 0 1 2 3 4 5 6 7 8 9; do
  curl -s --parallel --parallel-max 30 -m 60 --interface "127.0.0.$((n + 2))" -H 'Host: evil.example' \
    -o /dev/null -w '%{http_code}\n' -K "$ort/teil.0$n" >"$ort/status.$n" 2>/dev/null &
  geraete+=("$!")
done
wait "${geraete[@]}" || true
cat "$ort"/status.? >"$ort/status.txt"
for i in 1 2 3 4 5; do
  [ "$(curl -s -m 60 -o /dev/null -w '%{http_code}' http://127.0.0.1:8765/static/css/base.css)" = 200 ] ||
    fehler "Hauptrechner ohne Antwort (Anfrage $i)"
done
abgelehnt="$(grep -c '^400$' "$ort/status.txt" || true)"
[ "$abgelehnt" = 640 ] || fehler "nur $abgelehnt von 640 Anfragen mit 400 beantwortet"
[ "$(curl -s -m 60 -o /dev/null -w '%{http_code}' -X POST http://127.0.0.1:8765/gibt-es-nicht)" = 404 ] ||
  fehler "Hauptrechner ohne Antwort auf POST"

# The end of the program does not wait for standard error either.
kill -TERM "$pid"
warte_bis nicht laeuft "$pid" || fehler "SIGTERM beendet das Programm nicht"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" = 0 ] || fehler "Exit-Code $rc nach SIGTERM"
echo "ok"
