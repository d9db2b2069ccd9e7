#!/usr/bin/env bash
# The first start killed at random moments: each round starts the program on a fresh data folder, kills it
# with SIGKILL (every other round at a random moment of the first start, the others 0 to 9 ms after zuq.db
# appears), then starts it normally and requires it to serve the event (no database-problem page) and to
# end with exit 0 on SIGTERM. Runs in a
# network namespace of its own when the machine allows one, so port 8765 may be in use elsewhere. Prints
# the rounds, how many kills came before and after zuq.db appeared, and the failures (their folders kept).
# Aufruf: bash bench/erststart_abbrechen.sh <zuq-tool oder build-ordner> [runden, 150]
set -euo pipefail
programm="$(realpath "$1")"
# skripte/messen hands every bench script its build folder.
[ -d "$programm" ] && programm="$programm/src/app/zuq-tool"
[ -x "$programm" ] || { echo "erststart_abbrechen: kein Programm unter $programm" >&2; exit 1; }
runden="${2:-150}"
if [ -z "${ZUQ_IM_EIGENEN_NETZ:-}" ] && unshare -rn true 2>/dev/null; then
  exec env ZUQ_IM_EIGENEN_NETZ=1 unshare -rn bash "$0" "$programm" "$runden"
fi
[ -n "${ZUQ_IM_EIGENEN_NETZ:-}" ] && ip link set lo up
ort="$(mktemp -d)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

starten() { # ordner
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$1" ZUQ_DATENORDNER="$1/daten" ZUQ_EINSTELLUNGEN="$1/einstellungen.json" \
    "$programm" >>"$1/stdout.log" 2>>"$1/stderr.log" &
  pid=$!
}
bedient() { curl -sf -o /dev/null --max-time 2 "http://127.0.0.1:8765/static/css/base.css"; }
jetzt_ms() { date +%s%3N; }

# One undisturbed first start gives the window in which the kills fall.
messung="$ort/messung"
mkdir -p "$messung"
t0="$(jetzt_ms)"
starten "$messung"
until bedient; do
  kill -0 "$pid" 2>/dev/null || { echo "erststart_abbrechen: das Programm endete vor dem ersten Bedienen" >&2; cat "$messung/stderr.log" >&2; exit 1; }
  sleep 0.01
done
fenster=$(($(jetzt_ms) - t0))
kill -TERM "$pid"
wait "$pid" || true
rm -rf "$messung"

vorher=0
nachher=0
fehler=0
for runde in $(seq "$runden"); do
  d="$ort/runde-$runde"
  mkdir -p "$d"
  starten "$d"
  if [ $((runde % 2)) = 1 ]; then
    # Anywhere in the first start.
    verzoegerung=$((RANDOM * RANDOM % (fenster + 1)))
    sleep "$(awk -v ms="$verzoegerung" 'BEGIN { printf "%.3f", ms / 1000 }')"
  else
    # The most fragile moment: 0 to 9 ms after the database file appears.
    verzoegerung="zuq.db+$((RANDOM % 10))"
    for _ in $(seq 200000); do
      compgen -G "$d/daten/veranstaltungen/*/zuq.db" >/dev/null && break
    done
    sleep "0.00${verzoegerung#zuq.db+}"
  fi
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ls "$d"/daten/veranstaltungen/*/zuq.db >/dev/null 2>&1; then
    nachher=$((nachher + 1))
  else
    vorher=$((vorher + 1))
  fi

  starten "$d"
  for _ in $(seq 400); do
    bedient && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  status="$(curl -s -o "$d/wurzel.html" -w '%{http_code}' --max-time 5 http://127.0.0.1:8765/ || true)"
  kill -TERM "$pid" 2>/dev/null || true
  ende=0
  wait "$pid" || ende=$?
  if [ "$status" = 000 ] || [ "$status" = 500 ] || [ "$ende" != 0 ] ||
    grep -q "konnte keine Veranstaltung öffnen" "$d/wurzel.html" 2>/dev/null; then
    fehler=$((fehler + 1))
    echo "runde $runde: nach ${verzoegerung} ms getötet; danach Status $status, Ende $ende; Ordner $d" >&2
  else
    rm -rf "$d"
  fi
done

echo "erststart_abbrechen: $runden Runden, Fenster $fenster ms"
echo "  getötet vor zuq.db: $vorher, nach zuq.db: $nachher"
echo "  danach nicht bedient: $fehler"
[ "$fehler" = 0 ] && rm -rf "$ort"
[ "$fehler" = 0 ]
