#!/usr/bin/env bash
# GET /static/css/base.css with wrk against our server (the shipped middleware stack, as the program
# serves it) and, in the same run, against nginx serving the same file; loopback only. At 50 and at 200
# connections, five runs of 5 s each, ours and nginx's in turn, so both see the same machine. Prints
# every run, then the medians of requests per second and of the p99 latency, and the ratio of the medians.
# Aufruf: bash bench/statisch.sh <build-ordner>   (ZUQ_BENCH_DAUER, ZUQ_BENCH_RUNDEN change 5s and 5)
set -euo pipefail
build="${1:-build/messen}"
wurzel="$(cd "$(dirname "$0")/.." && pwd)"
server="$build/bench/bench_statisch_server"
dauer="${ZUQ_BENCH_DAUER:-5s}"
runden="${ZUQ_BENCH_RUNDEN:-5}"
[ -x "$server" ] || { echo "statisch: $server fehlt" >&2; exit 1; }
command -v wrk >/dev/null || { echo "statisch: wrk fehlt" >&2; exit 1; }
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

freier_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ort="$(mktemp -d)"
chmod 755 "$ort"
server_pid=""
nginx_pid=""
aufraeumen() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$ort"
}
trap aufraeumen EXIT

warte_auf() { # port
  for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$1/static/css/base.css" && return 0
    sleep 0.05
  done
  echo "statisch: Port $1 antwortet nicht" >&2
  return 1
}

port_zuq="$(freier_port)"
"$server" "$port_zuq" "$ort/daten" 2>"$ort/zuq_stderr.log" &
server_pid=$!

port_nginx="$(freier_port)"
mkdir -p "$ort/html/static/css" "$ort/logs"
cp "$wurzel/src/server/ressourcen/static/css/base.css" "$ort/html/static/css/base.css"
chmod -R a+rX "$ort/html"
cat > "$ort/nginx.conf" <<KONF
worker_processes auto;
pid $ort/nginx.pid;
error_log $ort/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  types { text/css css; }
  client_body_temp_path $ort/tmp_body;
  proxy_temp_path $ort/tmp_proxy;
  fastcgi_temp_path $ort/tmp_fcgi;
  uwsgi_temp_path $ort/tmp_uwsgi;
  scgi_temp_path $ort/tmp_scgi;
  server {
    listen 127.0.0.1:$port_nginx;
    root $ort/html;
  }
}
KONF
"$nginx_bin" -p "$ort" -c "$ort/nginx.conf" -g 'daemon off;' 2>"$ort/logs/start.log" &
nginx_pid=$!

warte_auf "$port_zuq"
warte_auf "$port_nginx"

# One run: prints "<requests per second> <p99 in ms>".
lauf() { # port verbindungen
  local aus
  aus="$(wrk -t4 -c"$2" -d"$dauer" --latency "http://127.0.0.1:$1/static/css/base.css")"
  awk '/^Requests\/sec:/ {rps = $2}
       $1 == "99%" {w = $2; f = 1
                    if (w ~ /us$/) f = 0.001; else if (w ~ /ms$/) f = 1; else if (w ~ /s$/) f = 1000
                    sub(/[a-z]+$/, "", w); p99 = w * f}
       END {printf "%s %.3f\n", rps, p99}' <<<"$aus"
}

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

for verbindungen in 50 200; do
  zuq_rps=(); zuq_p99=(); nginx_rps=(); nginx_p99=()
  for ((i = 1; i <= runden; i++)); do
    read -r r p < <(lauf "$port_zuq" "$verbindungen")
    zuq_rps+=("$r"); zuq_p99+=("$p")
    read -r r2 p2 < <(lauf "$port_nginx" "$verbindungen")
    nginx_rps+=("$r2"); nginx_p99+=("$p2")
    printf '%3d Verbindungen, Lauf %d: zuq %10s Anfragen/s p99 %7s ms | nginx %10s Anfragen/s p99 %7s ms\n' \
      "$verbindungen" "$i" "$r" "$p" "$r2" "$p2"
  done
  mz="$(printf '%s\n' "${zuq_rps[@]}" | median)"
  mzp="$(printf '%s\n' "${zuq_p99[@]}" | median)"
  mn="$(printf '%s\n' "${nginx_rps[@]}" | median)"
  mnp="$(printf '%s\n' "${nginx_p99[@]}" | median)"
  awk -v v="$verbindungen" -v a="$mz" -v ap="$mzp" -v b="$mn" -v bp="$mnp" 'BEGIN {
    printf "%3d Verbindungen, Median: zuq %.0f Anfragen/s p99 %.2f ms | nginx %.0f Anfragen/s p99 %.2f ms | zuq/nginx %.2f\n",
      v, a, ap, b, bp, a / b }'
done
echo "Ziele: zuq/nginx >= 0.50 bei 50 Verbindungen; p99 < 10 ms bei 200 Verbindungen"
