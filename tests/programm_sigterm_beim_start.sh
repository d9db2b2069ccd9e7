#!/usr/bin/env bash
# SIGTERM at any moment of the start ends the program in order: exit code 0, and the next start finds a data
# folder it can use (an event that opens, no database-problem page). The moments count from the first one at
# which the program has SIGTERM blocked (before that the process is still being loaded: no code of ours runs).
# With xvfb-run at hand, a second pass runs the program with its window (there the main thread runs GTK).
# With --fremder-faden <lib> every start has that library loaded ahead (LD_PRELOAD): it starts a thread with the
# signals unblocked before the program runs, as WebKit's JavaScript engine does.
# Aufruf: programm_sigterm_beim_start.sh <zuq-tool> [--fenster | --fremder-faden <lib>]
set -euo pipefail
if [ -z "${ZUQ_EIGENES_NETZ:-}" ] && unshare -n true 2>/dev/null; then
  exec env ZUQ_EIGENES_NETZ=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
programm="$1"
fenster="${2:-}"
vorab=()
asan_zusatz=""
fremd=""
if [ "$fenster" = --fremder-faden ]; then
  vorab=("LD_PRELOAD=$3")
  asan_zusatz=":verify_asan_link_order=0" # the sanitizer runtime need not come first then
  fenster=""
  fremd=1
fi
ort="$(mktemp -d)"
pid=""
aufraeumen() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$ort"
}
trap aufraeumen EXIT
fehler() { echo "programm_sigterm_beim_start: $*" >&2; cat "$ort/stderr.log" >&2 || true; exit 1; }
source "$(dirname "$0")/hilfen/warten.sh"

# starten [mit-fenster]
starten() {
  local ohne=(-u DISPLAY -u WAYLAND_DISPLAY)
  [ "${1:-}" = mit-fenster ] && ohne=()
  # WebKit calls into our sanitized copies of libstdc++ templates: the window tests' UBSan suppressions.
  env "${ohne[@]}" ZUQ_DATENORDNER="$ort/daten" ZUQ_EINSTELLUNGEN="$ort/einstellungen.json" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0${asan_zusatz}" "${vorab[@]}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:suppressions=$(dirname "$0")/app/ubsan_fenster.supp" \
    "$programm" >"$ort/stdout.log" 2>"$ort/stderr.log" &
  pid=$!
}
# Until the main thread shows SIGTERM (bit 15) in its blocked mask and as caught; looked at without pause, so
# that the moments below count from close to the blocking itself. The blocked bit alone is not the program's:
# the sanitizer runtime blocks every signal for a moment while it starts its own thread, before any code of ours.
# Nor are both bits together before the process runs the program: until its exec it is this shell's fork, with
# the shell's handler (set for the EXIT trap) and SIGTERM blocked across the fork, and a SIGTERM sent then ends it
# with 143 before the program starts. So the executable is looked at before the bits: the exec resets every
# handler, and bits read after it are the program's.
gesperrt_abwarten() {
  local maske gefangen ende=$((SECONDS + WARTE_FRIST))
  while ((SECONDS < ende)); do
    if [ "/proc/$pid/exe" -ef "$programm" ]; then
      # A command substitution, not a process substitution: bash keeps no record of the latter that a later
      # `wait "$pid"` could trip over.
      read -r maske gefangen <<<"$(awk '/^SigBlk:/ {b = $2} /^SigCgt:/ {c = $2} END {print b, c}' \
        "/proc/$pid/status" 2>/dev/null || true)"
      [ -n "$maske" ] && [ -n "$gefangen" ] && (((0x$maske >> 14) & (0x$gefangen >> 14) & 1)) && return 0
    fi
    sleep 0.001
  done
  fehler "SIGTERM wird beim Start nie gesperrt"
}
erreichbar() { curl -s -m 10 -o /dev/null "http://127.0.0.1:8765/static/css/base.css"; }
beenden_pruefen() {
  local wann="$1" rc=0
  kill -TERM "$pid" 2>/dev/null || true
  warte_bis nicht laeuft "$pid" || fehler "$wann: SIGTERM beendet das Programm nicht"
  wait "$pid" || rc=$?
  pid=""
  [ "$rc" = 0 ] || fehler "$wann: Exit-Code $rc statt 0"
}

# Each moment on a fresh data folder: right away, a few moments into the start, at the first answer; with the
# window also once it has had time to open.
momente=(0 0.005 0.02 0.05 0.1 0.2 0.4 erste-antwort)
[ "$fenster" = --fenster ] && momente=(0 0.1 erste-antwort 2)
for wann in "${momente[@]}"; do
  rm -rf "$ort/daten" "$ort/einstellungen.json"
  [ "$fenster" = --fenster ] && starten mit-fenster || starten
  gesperrt_abwarten
  if [ "$wann" = erste-antwort ]; then
    warte_bis erreichbar || fehler "$wann: Programm antwortet nicht"
  else
    sleep "$wann"
  fi
  beenden_pruefen "$wann"
  # The next start serves an event from what the interrupted one left.
  starten
  warte_bis erreichbar || fehler "$wann: Start danach antwortet nicht"
  status="$(curl -s -m "$WARTE_FRIST" -o "$ort/seite.html" -w '%{http_code}' http://127.0.0.1:8765/)"
  [ "$status" != 000 ] && [ "$status" != 500 ] || fehler "$wann: Start danach antwortet $status"
  grep -q "konnte keine Veranstaltung" "$ort/seite.html" && fehler "$wann: Datenbank-Problem nach dem Abbruch"
  beenden_pruefen "$wann, zweiter Start"
done
if [ -z "$fenster" ] && [ -z "$fremd" ] && command -v xvfb-run >/dev/null; then
  echo "ok (ohne Fenster)"
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$programm" --fenster || exit 1
  exit 0
fi
echo "ok${fenster:+ (mit Fenster)}${fremd:+ (mit fremdem Faden)}"
