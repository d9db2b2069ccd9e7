# Waiting in the shell tests for what they wait for: a command tried again and again until it succeeds, up to a
# limit that only a fault reaches, even on a loaded two-core machine.
#   source "$(dirname "$0")/hilfen/warten.sh"
#   warte_bis curl -sf -o /dev/null http://127.0.0.1:8765/ || fehler "Server antwortet nicht"
#   WARTE_FRIST=30 warte_bis test -e "$datei"

# Seconds until a wait gives up.
: "${WARTE_FRIST:=120}"

# warte_bis <command...>: 0 as soon as the command succeeds, 1 when it still fails after WARTE_FRIST seconds.
warte_bis() {
  local ende=$((SECONDS + WARTE_FRIST))
  until "$@"; do
    ((SECONDS < ende)) || return 1
    sleep 0.02
  done
}

# laeuft <pid>: the process still exists (for `warte_bis nicht laeuft "$pid"`).
laeuft() { kill -0 "$1" 2>/dev/null; }
nicht() { ! "$@"; }
