#!/usr/bin/env bash
# Kills the program with SIGKILL again and again right after its start, while its first automatic backup runs,
# then starts it once normally and ends it with SIGTERM once that start's backup stands.
# Half of the kills come at a random moment of the time a start takes until its backup stands (measured in a
# first run), half at a random moment after the backup's working folder or temporary file has been seen.
# Writes to <ort>: "reste" (one line per kill that left something under a temporary name), "status" (the last
# start's answer to /), "exit" (its exit code), stdout and stderr of all runs.
# Aufruf: programm_kills.sh <zuq-tool> <ort> <anzahl>
set -u
programm="$1"
ort="$2"
anzahl="$3"
daten="$ort/daten"
sicherungen="$daten/automatische-sicherungen/fest"
arbeit="$daten/.arbeitsordner"
source "$(dirname "$0")/../hilfen/warten.sh"
ip link set lo up 2>/dev/null || true
pid=""

starten() {
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$ort" TMPDIR="$ort/tmp" ZUQ_DATENORDNER="$daten" \
    ZUQ_EINSTELLUNGEN="$ort/einstellungen.json" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    "$programm" >>"$ort/stdout" 2>>"$ort/stderr" &
  pid=$!
}
mikros() { echo "${EPOCHREALTIME/./}"; }
sicherungsnamen() { ls "$sicherungen" 2>/dev/null | grep '\.zip$' || true; }
ohne_temp() { ! compgen -G "$sicherungen/.*.tmp" >/dev/null; }
neue_sicherung() { [ "$(sicherungsnamen)" != "$1" ] && ohne_temp; }
erreichbar() { curl -s -m 10 -o /dev/null "http://127.0.0.1:8765/static/css/base.css"; }
reste_zaehlen() {
  find "$daten" \( -name '.*.tmp' -o -name '*.teil' -o -name 'zuq_backup_*' -o -name '.schreibtest-*' \
    -o -name '*.neu-*' \) -print | wc -l
}
# Until its backup stands, then SIGTERM and the end; the exit code into "exit".
bis_zur_sicherung_und_beenden() {
  warte_bis neue_sicherung "$1" || echo "keine Sicherung" >>"$ort/stderr"
  kill -TERM "$pid" 2>/dev/null
  local rc=0
  wait "$pid" || rc=$?
  echo "$rc" >"$ort/exit"
}

# The time a start takes until its backup stands.
vorher="$(sicherungsnamen)"
beginn="$(mikros)"
starten
warte_bis neue_sicherung "$vorher" || { echo "keine erste Sicherung" >>"$ort/stderr"; kill -KILL "$pid"; exit 1; }
spanne=$(($(mikros) - beginn))
kill -TERM "$pid" 2>/dev/null
wait "$pid"

for ((i = 1; i <= anzahl; i++)); do
  vorher="$(sicherungsnamen)"
  starten
  if ((i % 2)); then
    warten=$(((RANDOM * 32768 + RANDOM) % (spanne * 5 / 4 + 1)))
    sleep "$(printf '%d.%06d' $((warten / 1000000)) $((warten % 1000000)))"
  else
    ende=$((SECONDS + WARTE_FRIST))
    n=0
    until compgen -G "$arbeit/zuq_backup_*" >/dev/null || ! ohne_temp; do
      ((++n % 50)) || [ "$(sicherungsnamen)" = "$vorher" ] || break # done before it was seen
      ((SECONDS < ende)) || break
    done
    for ((j = RANDOM % 200; j > 0; j--)); do :; done
  fi
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  (($(reste_zaehlen) > 0)) && echo "$i" >>"$ort/reste"
done

# The normal start: it serves the event, takes its backup, and ends on SIGTERM.
vorher="$(sicherungsnamen)"
starten
warte_bis erreichbar || echo "Start antwortet nicht" >>"$ort/stderr"
curl -s -m "$WARTE_FRIST" -o "$ort/seite.html" -w '%{http_code}' http://127.0.0.1:8765/ >"$ort/status"
bis_zur_sicherung_und_beenden "$vorher"
