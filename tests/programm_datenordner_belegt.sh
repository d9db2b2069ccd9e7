#!/usr/bin/env bash
# Two programs on one data folder that do not see each other's port (the second in another network, as on another
# computer with a shared folder): while the first runs, the second start is refused with the sentence that names the
# folder, before it uses anything there (no report, not a byte changed); once the first was killed with SIGKILL, or
# has ended on SIGTERM, the next start serves again at once.
# Aufruf: programm_datenordner_belegt.sh <zuq-tool>
set -euo pipefail
# The second program needs a network of its own; the script takes one too, so another program on port 8765 cannot
# answer for ours.
if ! unshare -n true 2>/dev/null; then
  echo "programm_datenordner_belegt: keine eigenen Netze moeglich, uebersprungen"
  exit 77
fi
if [ -z "${ZUQ_EIGENES_NETZ:-}" ]; then
  exec env ZUQ_EIGENES_NETZ=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
programm="$1"
ort="$(mktemp -d)"
daten="$ort/daten"
pid=""
aufraeumen() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$ort"
}
trap aufraeumen EXIT
fehler() { echo "programm_datenordner_belegt: $*" >&2; tail -20 "$ort"/stderr-*.log >&2 || true; exit 1; }
source "$(dirname "$0")/hilfen/warten.sh"
source "$(dirname "$0")/hilfen/ordnerbestand.sh"

# starten <name> [netz]: one program on the folder, its output in stdout-<name>.log and stderr-<name>.log; with
# "netz" in a network of its own, where nothing answers on its port.
starten() {
  local netz=()
  [ "${2:-}" = netz ] && netz=(unshare -n bash -c 'ip link set lo up && exec "$@"' bash)
  env -u DISPLAY -u WAYLAND_DISPLAY ZUQ_DATENORDNER="$daten" ZUQ_EINSTELLUNGEN="$ort/einstellungen.json" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${netz[@]}" "$programm" >"$ort/stdout-$1.log" \
    2>"$ort/stderr-$1.log" &
  pid=$!
}
erreichbar() { laeuft "$pid" || fehler "Programm beendet"; curl -sf -m 10 -o /dev/null "http://127.0.0.1:8765/static/css/base.css"; }

starten erster
erster=$pid
warte_bis erreichbar || fehler "der erste Start antwortet nicht"

# The second start on the same folder ends by itself, with exit code 1 and the sentence.
warte_bis sicherung_fertig "$daten" || fehler "die erste Sicherung des ersten Starts fehlt"
vorher="$(ordnerbestand "$daten")"
starten zweiter netz
zweiter=$pid
warte_bis nicht laeuft "$zweiter" || fehler "der zweite Start endet nicht"
rc=0
wait "$zweiter" || rc=$?
pid=$erster
[ "$rc" = 1 ] || fehler "der zweite Start endet mit $rc statt 1"
satz="ZUQ-Tool kann nicht starten: Der Datenordner $daten wird schon von einem anderen laufenden ZUQ-Tool benutzt"
grep -qF "$satz" "$ort/stderr-zweiter.log" || fehler "der Satz fehlt"
grep -q "Daten liegen in" "$ort/stdout-zweiter.log" && fehler "der zweite Start hat den Ordner benutzt"
grep -q "laeuft bereits" "$ort/stderr-zweiter.log" && fehler "der zweite Start sah den ersten"
[ -e "$daten/protokoll/error.log" ] && fehler "ein Fehlerbericht im Ordner des ersten"
[ "$(ordnerbestand "$daten")" = "$vorher" ] ||
  fehler "der zweite Start hat den Ordner geaendert: $(diff <(echo "$vorher") <(ordnerbestand "$daten"))"
erreichbar || fehler "der erste antwortet nicht mehr"

# Killed, the first holds nothing any more.
kill -KILL "$erster"
wait "$erster" 2>/dev/null || true
starten nach-kill
warte_bis erreichbar || fehler "nach SIGKILL des ersten startet keiner"
grep -q "wird schon von einem anderen" "$ort/stderr-nach-kill.log" && fehler "nach SIGKILL abgelehnt"

# Ended in order, too.
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" = 0 ] || fehler "SIGTERM: Exit-Code $rc"
starten nach-ende
warte_bis erreichbar || fehler "nach dem Ende des vorigen startet keiner"
kill -TERM "$pid"
wait "$pid" || fehler "der letzte Start endet nicht mit 0"
pid=""
echo "ok"
