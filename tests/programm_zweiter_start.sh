#!/usr/bin/env bash
# A second start while a program serves on this computer gives way to it: without a display, on the same data folder,
# on another folder used before and on a new one, it writes the two lines of a running instance on standard error
# and no refusal, goes on without a server of its own (the running program's pages stay reachable) until SIGTERM
# ends it with exit code 0, and leaves every data folder as it was: no report, no lock file, key, log line or
# settings file, not a byte changed.
# Aufruf: programm_zweiter_start.sh <zuq-tool>
set -euo pipefail
# A network of its own where the system allows it, so another program on port 8765 cannot answer for ours.
if [ -z "${ZUQ_EIGENES_NETZ:-}" ] && unshare -n true 2>/dev/null; then
  exec env ZUQ_EIGENES_NETZ=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
programm="$1"
ort="$(mktemp -d)"
laufend=()
aufraeumen() {
  local p
  for p in "${laufend[@]}"; do kill -KILL "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  rm -rf "$ort"
}
trap aufraeumen EXIT
fehler() { echo "programm_zweiter_start: $*" >&2; tail -n 20 "$ort"/*.log >&2 || true; exit 1; }
source "$(dirname "$0")/hilfen/warten.sh"
source "$(dirname "$0")/hilfen/ordnerbestand.sh"

# starten <name> <folder>: one program on the folder, its output in stdout-<name>.log and stderr-<name>.log, its
# settings file einstellungen-<name>.json; the process id in $pid.
starten() {
  env -u DISPLAY -u WAYLAND_DISPLAY ZUQ_DATENORDNER="$2" ZUQ_EINSTELLUNGEN="$ort/einstellungen-$1.json" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$programm" >"$ort/stdout-$1.log" 2>"$ort/stderr-$1.log" &
  pid=$!
  laufend+=("$pid")
}
antwortet() { curl -sf -m 10 -o /dev/null "http://127.0.0.1:8765/static/css/base.css"; }
# beenden <pid>: SIGTERM, and the exit code must be 0.
beenden() {
  local rc=0
  kill -TERM "$1"
  wait "$1" || rc=$?
  [ "$rc" = 0 ] || fehler "SIGTERM: Exit-Code $rc"
}
bereit() { laeuft "$pid" || fehler "Programm beendet"; antwortet; }

# A folder that a program has used and left: it holds what a start writes (key, log, lock file).
starten vorher "$ort/benutzt"
warte_bis bereit || fehler "der Start auf dem zweiten Ordner antwortet nicht"
beenden "$pid"

starten erster "$ort/daten"
erster=$pid
warte_bis bereit || fehler "der erste Start antwortet nicht"
warte_bis sicherung_fertig "$ort/daten" || fehler "die erste Sicherung des ersten Starts fehlt"

# Each second start: its name and folder.
faelle=(
  "gleicher:$ort/daten"
  "benutzter:$ort/benutzt"
  "neuer:$ort/neu"
)
bestand_vorher() { ordnerbestand "$ort/daten"; ordnerbestand "$ort/benutzt"; }
vorher="$(bestand_vorher)"
zeile1="Server konnte nicht starten: Address already in use"
zeile2="ZUQ-Tool laeuft bereits, das Fenster nutzt den laufenden Server."
for fall in "${faelle[@]}"; do
  name="${fall%%:*}"
  ordner="${fall#*:}"
  starten "$name" "$ordner"
  # It goes on without a window of its own once it has given way.
  warte_bis grep -q "Kein Bildschirm gefunden" "$ort/stdout-$name.log" ||
    fehler "$name: der zweite Start laeuft nicht ohne Fenster weiter"
  laeuft "$pid" || fehler "$name: der zweite Start hat sich beendet"
  [ "$(cat "$ort/stderr-$name.log")" = "$zeile1"$'\n'"$zeile2" ] ||
    fehler "$name: statt der zwei Zeilen: $(cat "$ort/stderr-$name.log")"
  grep -q "Daten liegen in" "$ort/stdout-$name.log" && fehler "$name: der zweite Start hat einen Schluessel bestimmt"
  antwortet || fehler "$name: der erste antwortet nicht mehr"
  beenden "$pid"
  [ -e "$ort/einstellungen-$name.json" ] && fehler "$name: Einstellungen geschrieben"
done
laeuft "$erster" || fehler "der erste Start hat sich beendet"

[ "$(bestand_vorher)" = "$vorher" ] || fehler "ein Datenordner wurde geaendert: $(diff <(echo "$vorher") <(bestand_vorher))"
# The write test created the new folder and left nothing in it.
[ -z "$(ls -A "$ort/neu")" ] || fehler "im neuen Ordner liegt: $(ls -A "$ort/neu")"
for ordner in daten benutzt; do
  [ -e "$ort/$ordner/protokoll/error.log" ] && fehler "ein Fehlerbericht in $ordner"
done
beenden "$erster"
laufend=()
echo "ok"
