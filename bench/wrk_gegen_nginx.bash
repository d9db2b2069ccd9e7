# Shared by bench/statisch.sh and bench/seiten.sh (sourced, not run): our server and nginx serving the same bytes
# on loopback with a temp folder of their own; wrk runs against either in turn, so both see the same machine.
# Both servers run on the same cores ($kerne, ZUQ_BENCH_KERNE, by default the first two): nginx with one worker per
# core, our server with one I/O loop per core (it sizes them by its affinity mask). wrk runs on other cores
# ($lastkerne, ZUQ_BENCH_LASTKERNE), so it does not take the servers' time.
# Expects $build; sets $port_nginx, $ort (nginx serves $ort/html), $kerne, $lastkerne; cleans up on exit.
# statisch.sh starts bench_statisch_server with zuq_server_starten (sets $port_zuq); seiten.sh starts the
# program itself.
wurzel="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command -v wrk >/dev/null || { echo "${0##*/}: wrk fehlt" >&2; exit 1; }
command -v taskset >/dev/null || { echo "${0##*/}: taskset fehlt" >&2; exit 1; }
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
[ -x "$nginx_bin" ] || { echo "${0##*/}: nginx fehlt (nginx-light, skripte/einrichten --tests)" >&2; exit 1; }

kerne="${ZUQ_BENCH_KERNE:-0,1}"
if [ -z "${ZUQ_BENCH_LASTKERNE:-}" ]; then
  n="$(nproc)"
  if [ "$n" -ge 6 ]; then lastkerne="2-5"; elif [ "$n" -ge 3 ]; then lastkerne="2-$((n - 1))"; else lastkerne="0-$((n - 1))"; fi
else
  lastkerne="$ZUQ_BENCH_LASTKERNE"
fi
# The number of cores in a taskset list such as "0,1" or "2-5,7".
kernzahl() {
  local summe=0 teil
  IFS=, read -ra teile <<<"$1"
  for teil in "${teile[@]}"; do
    if [[ "$teil" == *-* ]]; then summe=$((summe + ${teil#*-} - ${teil%-*} + 1)); else summe=$((summe + 1)); fi
  done
  echo "$summe"
}
arbeiter="$(kernzahl "$kerne")"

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

warte_auf() { # port pfad
  for _ in $(seq 600); do
    curl -s -o /dev/null "http://127.0.0.1:$1$2" && return 0
    sleep 0.05
  done
  echo "${0##*/}: Port $1 antwortet nicht" >&2
  return 1
}

zuq_server_starten() {
  local server="$build/bench/bench_statisch_server"
  [ -x "$server" ] || { echo "${0##*/}: $server fehlt" >&2; exit 1; }
  port_zuq="$(freier_port)"
  taskset -c "$kerne" "$server" "$port_zuq" "$ort/daten" 2>"$ort/zuq_stderr.log" &
  server_pid=$!
}

port_nginx="$(freier_port)"
mkdir -p "$ort/html" "$ort/logs"
nginx_starten() {
  chmod -R a+rX "$ort/html"
  cat > "$ort/nginx.conf" <<KONF
worker_processes $arbeiter;
pid $ort/nginx.pid;
error_log $ort/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  types { text/css css; text/html html; }
  default_type text/html;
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
  taskset -c "$kerne" "$nginx_bin" -p "$ort" -c "$ort/nginx.conf" -g 'daemon off;' 2>"$ort/logs/start.log" &
  nginx_pid=$!
  warte_auf "$port_nginx" /
}

# One run: prints "<requests per second> <p50 in ms> <p99 in ms> <answers other than 2xx or 3xx>".
lauf() { # port verbindungen pfad
  local aus
  aus="$(timeout 120 taskset -c "$lastkerne" wrk -t4 -c"$2" -d"$dauer" --latency "http://127.0.0.1:$1$3")"
  awk 'function ms(w,  f) { f = 1
         if (w ~ /us$/) f = 0.001; else if (w ~ /ms$/) f = 1; else if (w ~ /s$/) f = 1000
         sub(/[a-z]+$/, "", w); return w * f }
       /^Requests\/sec:/ {rps = $2}
       $1 == "50%" {p50 = ms($2)}
       $1 == "99%" {p99 = ms($2)}
       /Non-2xx or 3xx responses:/ {falsch = $NF}
       /Socket errors:/ {falsch += 1}
       END {printf "%s %.3f %.3f %d\n", rps, p50, p99, falsch}' <<<"$aus"
}

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
