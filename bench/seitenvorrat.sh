#!/usr/bin/env bash
# Every page kept per data version, served unchanged, against nginx serving the same bytes: the build's zuq-tool (no
# window) on a data folder with the active event "Sportfest" of 2,000 pupils and 10,000 participations with results
# (bench_statisch_server veranstaltung), and wrk from the main computer with 1 and with 16 keep-alive connections
# against each page; nginx serves the page's bytes (fetched from the program, the same twice in a row, and checked
# equal to what nginx then sends) on the same cores with as many workers (wrk_gegen_nginx.bash: both on the two most
# idle cores of those this script runs on, wrk on others of them). Runs of 2 s, ours and nginx's in turn, three each;
# the figure is the median of requests per second. Goal for every page and both connection counts: nginx's median at
# most 3 times ours. Status 1 when a goal is missed, a figure is missing or a page answers other than 200.
# Aufruf: bash bench/seitenvorrat.sh <build-ordner>   (ZUQ_BENCH_DAUER, ZUQ_BENCH_RUNDEN change 2s and 3)
set -euo pipefail
build="$(realpath "${1:-build/messen}")"
dauer="${ZUQ_BENCH_DAUER:-2s}"
runden="${ZUQ_BENCH_RUNDEN:-3}"
ziel=3
source "$(dirname "$0")/wrk_gegen_nginx.bash"

"$build/bench/bench_statisch_server" veranstaltung "$ort/daten" >/dev/null
programm_starten
echo "Kerne der Server: $kerne ($arbeiter nginx-Worker), wrk auf $lastkerne"

seiten=(/dashboard "/bestenliste?gruppierung=klasse" /schueler /riegen /veranstaltung/riegen-bilden
  /veranstaltung/disziplinen/matrix /erfassung /erfassung/1 /schueler/1/ergebnisse "/urkunden?klasse=&urkundentyp="
  /veranstaltung /ergebnisbericht /verlauf /)
# The second fetch and a third must be the same bytes: the page is unchanged (the first may carry the start-up
# message). nginx serves them as /seite<n>.html.
for i in "${!seiten[@]}"; do
  curl -s -o /dev/null "http://127.0.0.1:$port_zuq${seiten[$i]}"
  code="$(curl -s -o "$ort/html/seite$i.html" -w '%{http_code}' "http://127.0.0.1:$port_zuq${seiten[$i]}")"
  [ "$code" = 200 ] || { echo "seitenvorrat: ${seiten[$i]} antwortet $code" >&2; cat "$ort/zuq_stderr.log" >&2; exit 1; }
  curl -s -o "$ort/nochmal.html" "http://127.0.0.1:$port_zuq${seiten[$i]}"
  cmp -s "$ort/html/seite$i.html" "$ort/nochmal.html" ||
    { echo "seitenvorrat: ${seiten[$i]} zweimal abgerufen, verschiedene Bytes" >&2; exit 1; }
done
nginx_starten
for i in "${!seiten[@]}"; do
  curl -s -o "$ort/nginx.html" "http://127.0.0.1:$port_nginx/seite$i.html"
  cmp -s "$ort/html/seite$i.html" "$ort/nginx.html" ||
    { echo "seitenvorrat: nginx liefert fuer ${seiten[$i]} andere Bytes" >&2; exit 1; }
done

# wrk with one thread for one connection, four for more.
lauf_mit() { # port verbindungen pfad
  local aus threads=4
  [ "$2" -lt 4 ] && threads="$2"
  aus="$(timeout 120 taskset -c "$lastkerne" wrk -t"$threads" -c"$2" -d"$dauer" --timeout 30s "http://127.0.0.1:$1$3")"
  awk '/^Requests\/sec:/ {rps = $2}
       /Non-2xx or 3xx responses:/ {falsch = $NF}
       /Socket errors:/ {falsch += 1}
       END {printf "%s %d\n", rps, falsch}' <<<"$aus"
}

echo "Last: $(uptime)"
ziel_ok=1
falsche=0
for i in "${!seiten[@]}"; do
  bytes="$(stat -c %s "$ort/html/seite$i.html")"
  for verbindungen in 1 16; do
    zr=() nr=()
    for ((r = 1; r <= runden; r++)); do
      read -r rps f < <(lauf_mit "$port_zuq" "$verbindungen" "${seiten[$i]}")
      zr+=("$rps"); falsche=$((falsche + f))
      read -r rps _ < <(lauf_mit "$port_nginx" "$verbindungen" "/seite$i.html")
      nr+=("$rps")
    done
    a="$(printf '%s\n' "${zr[@]}" | grep -E '^[0-9.]+$' | median || true)"
    b="$(printf '%s\n' "${nr[@]}" | grep -E '^[0-9.]+$' | median || true)"
    if [ "${#zr[@]}" -ne "$runden" ] || ! awk -v a="$a" -v b="$b" 'BEGIN { exit !(a > 0 && b > 0) }'; then
      printf '%-36s %2d Verbindungen: keine Zahl (zuq "%s", nginx "%s"): VERFEHLT\n' "${seiten[$i]}" "$verbindungen" \
        "$a" "$b"
      ziel_ok=0
      continue
    fi
    if awk -v a="$a" -v b="$b" -v g="$ziel" 'BEGIN { exit !(b / a <= g) }'; then urteil=eingehalten; else
      urteil=VERFEHLT; ziel_ok=0; fi
    awk -v n="${seiten[$i]}" -v c="$verbindungen" -v by="$bytes" -v a="$a" -v b="$b" -v g="$ziel" -v u="$urteil" \
      -v r="$runden" 'BEGIN {
      printf "%-36s %2d Verbindungen, %8d Bytes: zuq %8.0f Anfragen/s | nginx %8.0f Anfragen/s (Mediane aus %d) | nginx/zuq %.2f (Ziel <= %d: %s)\n",
        n, c, by, a, b, r, b / a, g, u }'
  done
done
echo "Last: $(uptime)"
if [ "$falsche" -gt 0 ]; then
  echo "Antworten ausser 200 oder Socketfehler beim Programm: $falsche (Ziel 0: VERFEHLT)"
  exit 1
fi
echo "Jede Antwort 200: erreicht"
[ "$ziel_ok" = 1 ] || exit 1
