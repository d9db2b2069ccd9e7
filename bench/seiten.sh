#!/usr/bin/env bash
# Page rendering through the full middleware stack: wrk with 50 keep-alive connections against a page that
# extends base.html and against the 404 page, loopback only, a bounded time each. Prints the median (and
# p99) latency and the requests per second. Aufruf: bash bench/seiten.sh <build-ordner>
set -euo pipefail
build="${1:-build/messen}"
server="$build/bench/bench_seiten_server"
dauer="${ZUQ_BENCH_DAUER:-10s}"
[ -x "$server" ] || { echo "seiten: $server fehlt" >&2; exit 1; }
command -v wrk >/dev/null || { echo "seiten: wrk fehlt" >&2; exit 1; }

freier_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ort="$(mktemp -d)"
server_pid=""
aufraeumen() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$ort"
}
trap aufraeumen EXIT

port="$(freier_port)"
"$server" "$port" "$ort/daten" 2>"$ort/stderr.log" &
server_pid=$!
for _ in $(seq 200); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/static/css/base.css" && break
  sleep 0.05
done

messen() { # name pfad
  local aus
  aus="$(timeout 60 wrk -t4 -c50 -d"$dauer" --latency "http://127.0.0.1:$port$2")"
  local rps p50 p99
  rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$aus")"
  p50="$(awk '$1 == "50%" {print $2}' <<<"$aus")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$aus")"
  printf '%-12s Median %8s   p99 %8s   %10s Anfragen/s\n' "$1" "$p50" "$p99" "$rps"
}

code="$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/bench/basis")"
[ "$code" = 200 ] || { echo "seiten: /bench/basis antwortet $code" >&2; cat "$ort/stderr.log" >&2; exit 1; }
messen "base.html" /bench/basis
messen "404" /gibt-es-nicht
