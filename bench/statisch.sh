#!/usr/bin/env bash
# GET /static/css/base.css with wrk (50 connections) against our server and, in the same run,
# against nginx serving the same file; loopback only, 10 s each. Prints requests per second,
# p99 latency and the ratio. Aufruf: bash bench/statisch.sh <build-ordner>
set -euo pipefail
build="${1:-build/messen}"
wurzel="$(cd "$(dirname "$0")/.." && pwd)"
server="$build/bench/bench_statisch_server"
dauer="${ZUQ_BENCH_DAUER:-10s}"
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
"$server" "$port_zuq" &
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

messen() { # name port
  local aus
  aus="$(wrk -t4 -c50 -d"$dauer" --latency "http://127.0.0.1:$2/static/css/base.css")"
  local rps p99
  rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$aus")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$aus")"
  printf '%-8s %12s Anfragen/s   p99 %s\n' "$1" "$rps" "$p99" >&2
  echo "$rps"
}

rps_zuq="$(messen zuq "$port_zuq")"
rps_nginx="$(messen nginx "$port_nginx")"
awk -v a="$rps_zuq" -v b="$rps_nginx" 'BEGIN { printf "Verhaeltnis zuq/nginx: %.2f (Ziel >= 0.50; p99 Ziel < 10ms)\n", a / b }'
