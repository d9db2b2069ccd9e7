#!/usr/bin/env bash
# GET /static/css/base.css with wrk against the shipped program (the build's zuq-tool without a window, on an
# empty data folder) and, in the same run, against nginx serving the same file; loopback only, both on the same
# cores with as many workers as the program has I/O loops (wrk_gegen_nginx.bash). At 50 and at 200 connections, five
# runs of 5 s each, ours and nginx's in turn, so both see the same machine. Prints every run, then the medians
# of requests per second and of the p99 latency, and the ratio of the medians. Goals: zuq/nginx >= 0.50 at 50
# connections, p99 < 10 ms at 200, every answer 200; status 1 when one is missed.
# Aufruf: bash bench/statisch.sh <build-ordner>   (ZUQ_BENCH_DAUER, ZUQ_BENCH_RUNDEN change 5s and 5)
set -euo pipefail
build="$(realpath "${1:-build/messen}")"
dauer="${ZUQ_BENCH_DAUER:-5s}"
runden="${ZUQ_BENCH_RUNDEN:-5}"
source "$(dirname "$0")/wrk_gegen_nginx.bash"

mkdir -p "$ort/html/static/css"
cp "$wurzel/src/server/ressourcen/static/css/base.css" "$ort/html/static/css/base.css"
programm_starten
nginx_starten
echo "Last: $(uptime)"
echo "Kerne der Server: $kerne ($arbeiter nginx-Worker), wrk auf $lastkerne"

ziel_ok=1
falsche=0
for verbindungen in 50 200; do
  zuq_rps=(); zuq_p99=(); nginx_rps=(); nginx_p99=()
  for ((i = 1; i <= runden; i++)); do
    read -r r _ p f < <(lauf "$port_zuq" "$verbindungen" /static/css/base.css)
    zuq_rps+=("$r"); zuq_p99+=("$p"); falsche=$((falsche + f))
    read -r r2 _ p2 _ < <(lauf "$port_nginx" "$verbindungen" /static/css/base.css)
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
  if [ "$verbindungen" = 50 ]; then
    if awk -v a="$mz" -v b="$mn" 'BEGIN { exit !(a / b >= 0.50) }'; then
      echo "Ziel zuq/nginx >= 0.50 bei 50 Verbindungen: eingehalten"
    else
      echo "Ziel zuq/nginx >= 0.50 bei 50 Verbindungen: VERFEHLT"
      ziel_ok=0
    fi
  fi
  if [ "$verbindungen" = 200 ]; then
    if awk -v p="$mzp" 'BEGIN { exit !(p < 10) }'; then
      printf 'p99 bei 200 Verbindungen: %s ms (Ziel < 10 ms: eingehalten)\n' "$mzp"
    else
      printf 'p99 bei 200 Verbindungen: %s ms (Ziel < 10 ms: VERFEHLT)\n' "$mzp"
      ziel_ok=0
    fi
  fi
done
if [ "$falsche" -gt 0 ]; then
  echo "Antworten ausser 200 oder Socketfehler bei zuq: $falsche (Ziel 0: VERFEHLT)"
  ziel_ok=0
fi
echo "Last: $(uptime)"
[ "$ziel_ok" = 1 ] || exit 1
