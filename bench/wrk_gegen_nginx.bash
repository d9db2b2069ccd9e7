# Shared by bench/statisch.sh and bench/seiten.sh (sourced, not run): our server and nginx serving the same bytes
# on loopback with a temp folder of their own; wrk runs against either in turn, so both see the same machine.
# Both servers run on the same cores ($kerne, ZUQ_BENCH_KERNE, by default the two most idle of those the script was
# started on): nginx with one worker per core, our server with one I/O loop per core (it sizes them by its affinity
# mask). wrk runs on other cores of the same set ($lastkerne, ZUQ_BENCH_LASTKERNE), so it does not take the servers'
# time.
# Every choice, also one set by ZUQ_BENCH_KERNE or ZUQ_BENCH_LASTKERNE, lies within the cores the script was started on.
# Expects $build; sets $port_nginx, $ort (nginx serves $ort/html), $kerne, $lastkerne; cleans up on exit.
# Both scripts measure the shipped program, the build's zuq-tool without a window (programm_starten): it serves on
# port 8765, so the sourcing script re-runs itself in a network of its own where the system allows one.
# Only as root: in a user namespace of its own nginx could not hand its workers to an unprivileged user.
if [ -z "${ZUQ_IM_EIGENEN_NETZ:-}" ] && [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  exec env ZUQ_IM_EIGENEN_NETZ=1 unshare -n bash "$0" "$@"
fi
[ -n "${ZUQ_IM_EIGENEN_NETZ:-}" ] && ip link set lo up
wurzel="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command -v wrk >/dev/null || { echo "${0##*/}: wrk fehlt" >&2; exit 1; }
command -v taskset >/dev/null || { echo "${0##*/}: taskset fehlt" >&2; exit 1; }
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
[ -x "$nginx_bin" ] || { echo "${0##*/}: nginx fehlt (nginx-light, skripte/einrichten --tests)" >&2; exit 1; }

# Within the cores this script may run on (its affinity, as the caller set it), the most idle ones: two for the
# servers, up to four of the rest for wrk (on a machine of two or three, wrk shares them).
erlaubte_kerne() { # the allowed processors, most idle over half a second first
  local erlaubt
  erlaubt="$(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status)"
  python3 - "$erlaubt" <<'PY'
import sys, time
def liste(text):
    aus = []
    for teil in text.split(","):
        a, _, b = teil.partition("-")
        aus += range(int(a), int(b or a) + 1)
    return aus
def leerlauf():
    werte = {}
    for zeile in open("/proc/stat"):
        f = zeile.split()
        if f[0].startswith("cpu") and f[0] != "cpu":
            werte[int(f[0][3:])] = int(f[4]) + int(f[5])
    return werte
erlaubt = liste(sys.argv[1])
vorher = leerlauf(); time.sleep(0.5); nachher = leerlauf()
frei = sorted(erlaubt, key=lambda k: (-(nachher.get(k, 0) - vorher.get(k, 0)), k))
print(" ".join(map(str, frei)))
PY
}
read -ra frei <<<"$(erlaubte_kerne)"
erlaubt=("${frei[@]}")
# A chosen list must lie within the allowed cores: a bench never moves onto cores it was not given.
innerhalb() {
  local k
  for k in $(IFS=, read -ra t <<<"$1"; for x in "${t[@]}"; do
    if [[ "$x" == *-* ]]; then seq "${x%-*}" "${x#*-}"; else echo "$x"; fi
  done); do
    printf '%s\n' "${erlaubt[@]}" | grep -qx "$k" || return 1
  done
}
if [ -n "${ZUQ_BENCH_KERNE:-}" ]; then
  innerhalb "$ZUQ_BENCH_KERNE" || { echo "${0##*/}: ZUQ_BENCH_KERNE=$ZUQ_BENCH_KERNE liegt nicht in den Kernen ${erlaubt[*]}" >&2; exit 1; }
  kerne="$ZUQ_BENCH_KERNE"
elif [ "${#frei[@]}" -ge 2 ]; then
  kerne="${frei[0]},${frei[1]}"
else
  kerne="${frei[0]}"
fi
if [ -n "${ZUQ_BENCH_LASTKERNE:-}" ]; then
  innerhalb "$ZUQ_BENCH_LASTKERNE" || { echo "${0##*/}: ZUQ_BENCH_LASTKERNE=$ZUQ_BENCH_LASTKERNE liegt nicht in den Kernen ${erlaubt[*]}" >&2; exit 1; }
  lastkerne="$ZUQ_BENCH_LASTKERNE"
elif [ "${#frei[@]}" -ge 3 ]; then
  lastkerne="$(IFS=,; echo "${frei[*]:2:4}")"
else
  lastkerne="$(IFS=,; echo "${frei[*]}")"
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
# A run whose output lacks a figure marks it (lauf); the script then ends with status 1, whatever its goals said.
aufraeumen() {
  local status=$?
  if [ -e "$ort/zahl_fehlt" ]; then
    echo "${0##*/}: mindestens ein Lauf lieferte seine Zahlen nicht (oben genannt)" >&2
    status=1
  fi
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$ort"
  exit "$status"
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

# The program on the data folder $ort/daten under the key 64 × 'a', on the servers' cores; sets $port_zuq and waits
# until it serves.
programm_starten() {
  local programm="$build/src/app/zuq-tool"
  [ -x "$programm" ] || { echo "${0##*/}: $programm fehlt" >&2; exit 1; }
  port_zuq=8765
  mkdir -p "$ort/daten"
  env -u DISPLAY -u WAYLAND_DISPLAY ZUQ_DATENORDNER="$ort/daten" ZUQ_EINSTELLUNGEN="$ort/einstellungen.json" \
    ZUQ_DB_KEY="$(printf 'a%.0s' $(seq 64))" taskset -c "$kerne" "$programm" >"$ort/zuq_stderr.log" 2>&1 &
  server_pid=$!
  warte_auf "$port_zuq" /static/css/base.css || { cat "$ort/zuq_stderr.log" >&2; exit 1; }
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

# One run: prints "<requests per second> <p50 in ms> <p99 in ms> <answers other than 2xx or 3xx>". wrk waits up to
# 30 s for an answer: with its default of 2 s a slow page's worst answers would count as socket errors and be left
# out of the latencies.
lauf() { # port verbindungen pfad
  local aus
  aus="$(timeout 120 taskset -c "$lastkerne" wrk -t4 -c"$2" -d"$dauer" --timeout 30s --latency "http://127.0.0.1:$1$3")"
  awk 'function ms(w,  f) { f = 1
         if (w ~ /us$/) f = 0.001; else if (w ~ /ms$/) f = 1; else if (w ~ /s$/) f = 1000
         sub(/[a-z]+$/, "", w); return w * f }
       /^Requests\/sec:/ {rps = $2}
       $1 == "50%" {p50 = ms($2)}
       $1 == "99%" {p99 = ms($2)}
       /Non-2xx or 3xx responses:/ {falsch = $NF}
       /Socket errors:/ {falsch += 1}
       END {if (rps == "" || p50 == "" || p99 == "") exit 1
            printf "%s %.3f %.3f %d\n", rps, p50, p99, falsch}' <<<"$aus" && return
  # Figures the goals cannot be judged by: said, marked for the exit, and the run counts as wrong answers.
  echo "${0##*/}: wrk auf Port $1 mit $2 Verbindungen fuer $3 lieferte keine Zahlen" >&2
  touch "$ort/zahl_fehlt"
  echo "0 0 99999 1"
}

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
