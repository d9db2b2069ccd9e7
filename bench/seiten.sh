#!/usr/bin/env bash
# The shipped program under load on the pages of an event with real data: the build's zuq-tool (no window) on a
# data folder with the active event "Sportfest" of 2,000 pupils and 10,000 participations with results (made by
# bench_statisch_server veranstaltung), and wrk with 50 keep-alive connections from the main computer against the
# dashboard, the best list by class, the result entry, the squads, the pupils, the certificates and the event
# administration; in the same run nginx serves the same bytes of each page on the same cores with as many
# workers (wrk_gegen_nginx.bash). Runs of 5 s, ours and nginx's in turn. Prints every run and the medians of
# requests per second and of the p50 and p99 latency, with the ratio zuq/nginx of the medians.
# First, one request at a time on a fresh connection (bench_statisch_server abrufe, on the load cores), the program
# and nginx in turn: the dashboard (30 rounds), the best list by class (15 rounds) and the pupil list (30 rounds),
# medians. Goals: dashboard and pupil list at most 3 times and best list at most 10 times nginx's median. Status 1 when a goal is missed or a page answers
# other than 200.
# Aufruf: bash bench/seiten.sh <build-ordner>   (ZUQ_BENCH_DAUER, ZUQ_BENCH_RUNDEN change 5s and 3)
set -euo pipefail
build="$(realpath "${1:-build/messen}")"
dauer="${ZUQ_BENCH_DAUER:-5s}"
runden="${ZUQ_BENCH_RUNDEN:-3}"
source "$(dirname "$0")/wrk_gegen_nginx.bash"

"$build/bench/bench_statisch_server" veranstaltung "$ort/daten" >/dev/null
programm_starten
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

ziel_ok=1
folge() { # nummer-in-seiten runden ziel-faktor
  local z
  z="$(taskset -c "$lastkerne" "$build/bench/bench_statisch_server" abrufe "$port_zuq" "${seiten[$1]}" "$port_nginx" \
    "/seite$1.html" "$2")" || { echo "seiten: ${seiten[$1]} nacheinander abgebrochen" >&2; ziel_ok=0; return; }
  read -r zm zp nm np bytes <<<"$z"
  if awk -v a="$zm" -v b="$nm" -v g="$3" 'BEGIN { exit !(a / b <= g) }'; then urteil=eingehalten; else urteil=VERFEHLT; ziel_ok=0; fi
  awk -v n="${seiten[$1]}" -v r="$2" -v by="$bytes" -v a="$zm" -v ap="$zp" -v b="$nm" -v bp="$np" -v g="$3" -v u="$urteil" 'BEGIN {
    printf "%-32s nacheinander, je Abruf eine neue Verbindung, %d Runden, %d Bytes: zuq Median %.2f ms p99 %.2f ms | nginx Median %.3f ms p99 %.3f ms | %.1f x nginx (Ziel <= %d: %s)\n",
      n, r, by, a, ap, b, bp, a / b, g, u }'
}
echo "Last: $(uptime)"
folge 0 30 3 # /dashboard
folge 1 15 10 # /bestenliste?gruppierung=klasse
folge 4 30 3 # /schueler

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
echo "Last: $(uptime)"
if [ "$falsche" -gt 0 ]; then
  echo "Antworten ausser 200 oder Socketfehler beim Programm: $falsche (Ziel 0: VERFEHLT)"
  exit 1
fi
echo "Jede Antwort 200: erreicht"
[ "$ziel_ok" = 1 ] || exit 1
