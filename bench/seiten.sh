#!/usr/bin/env bash
# The shipped program under load on the pages of an event with real data: the build's zuq-tool (no window) on a
# data folder with the active event "Sportfest" of 2,000 pupils and 10,000 participations with results (made by
# bench_statisch_server veranstaltung), and wrk with 50 keep-alive connections from the main computer against the
# dashboard, the best list by class, the result entry, the squads, the pupils, the certificates and the event
# administration; in the same run nginx serves the same bytes of each page on the same cores with as many
# workers (wrk_gegen_nginx.bash). Runs of 5 s, ours and nginx's in turn. Prints every run and the medians of
# requests per second and of the p50 and p99 latency, with the ratio zuq/nginx of the medians. Status 1 when a
# page answers other than 200.
# The program serves on port 8765: the script runs in a network of its own where the system allows one.
# Aufruf: bash bench/seiten.sh <build-ordner>   (ZUQ_BENCH_DAUER, ZUQ_BENCH_RUNDEN change 5s and 3)
set -euo pipefail
build="$(realpath "${1:-build/messen}")"
# Only as root: in a user namespace of its own nginx could not hand its workers to an unprivileged user.
if [ -z "${ZUQ_IM_EIGENEN_NETZ:-}" ] && [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  exec env ZUQ_IM_EIGENEN_NETZ=1 unshare -n bash "$0" "$build"
fi
[ -n "${ZUQ_IM_EIGENEN_NETZ:-}" ] && ip link set lo up
dauer="${ZUQ_BENCH_DAUER:-5s}"
runden="${ZUQ_BENCH_RUNDEN:-3}"
source "$(dirname "$0")/wrk_gegen_nginx.bash"

programm="$build/src/app/zuq-tool"
[ -x "$programm" ] || { echo "seiten: $programm fehlt" >&2; exit 1; }
"$build/bench/bench_statisch_server" veranstaltung "$ort/daten" >/dev/null
port_zuq=8765
env -u DISPLAY -u WAYLAND_DISPLAY ZUQ_DATENORDNER="$ort/daten" ZUQ_EINSTELLUNGEN="$ort/einstellungen.json" \
  ZUQ_DB_KEY="$(printf 'a%.0s' $(seq 64))" taskset -c "$kerne" "$programm" >"$ort/zuq_stderr.log" 2>&1 &
server_pid=$!
warte_auf "$port_zuq" /static/css/base.css || { cat "$ort/zuq_stderr.log" >&2; exit 1; }
echo "Kerne der Server: $kerne ($arbeiter nginx-Worker), wrk auf $lastkerne"

seiten=(/dashboard "/bestenliste?gruppierung=klasse" /erfassung /riegen /schueler "/urkunden?klasse=&urkundentyp=" /)
# The bytes of each page as the program answers it (the second fetch: the first may carry the start-up message);
# nginx serves them as /seite<n>.html.
for i in "${!seiten[@]}"; do
  curl -s -o /dev/null "http://127.0.0.1:$port_zuq${seiten[$i]}"
  code="$(curl -s -o "$ort/html/seite$i.html" -w '%{http_code}' "http://127.0.0.1:$port_zuq${seiten[$i]}")"
  [ "$code" = 200 ] || { echo "seiten: ${seiten[$i]} antwortet $code" >&2; cat "$ort/zuq_stderr.log" >&2; exit 1; }
done
nginx_starten

falsche=0
messen() { # name pfad-zuq pfad-nginx
  local zr=() zp50=() zp99=() nr=() np50=() np99=() i r p50 p99 f
  for ((i = 1; i <= runden; i++)); do
    read -r r p50 p99 f < <(lauf "$port_zuq" 50 "$2")
    zr+=("$r"); zp50+=("$p50"); zp99+=("$p99"); falsche=$((falsche + f))
    printf '%-32s Lauf %d: zuq   %10s Anfragen/s p50 %7s ms p99 %7s ms\n' "$1" "$i" "$r" "$p50" "$p99"
    read -r r p50 p99 _ < <(lauf "$port_nginx" 50 "$3")
    nr+=("$r"); np50+=("$p50"); np99+=("$p99")
    printf '%-32s Lauf %d: nginx %10s Anfragen/s p50 %7s ms p99 %7s ms\n' "$1" "$i" "$r" "$p50" "$p99"
  done
  awk -v n="$1" -v a="$(printf '%s\n' "${zr[@]}" | median)" -v a50="$(printf '%s\n' "${zp50[@]}" | median)" \
      -v a99="$(printf '%s\n' "${zp99[@]}" | median)" -v b="$(printf '%s\n' "${nr[@]}" | median)" \
      -v b50="$(printf '%s\n' "${np50[@]}" | median)" -v b99="$(printf '%s\n' "${np99[@]}" | median)" 'BEGIN {
    printf "%-32s Median: zuq %.0f Anfragen/s p50 %.2f ms p99 %.2f ms | nginx %.0f Anfragen/s p50 %.2f ms p99 %.2f ms | zuq/nginx %.3f\n",
      n, a, a50, a99, b, b50, b99, a / b }'
}

for i in "${!seiten[@]}"; do
  messen "${seiten[$i]}" "${seiten[$i]}" "/seite$i.html"
done
if [ "$falsche" -gt 0 ]; then
  echo "Antworten ausser 200 oder Socketfehler beim Programm: $falsche (Ziel 0: VERFEHLT)"
  exit 1
fi
echo "Jede Antwort 200: erreicht"
