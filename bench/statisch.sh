#!/usr/bin/env bash
# GET /static/css/base.css with wrk against our server (the shipped middleware stack, as the program
# serves it) and, in the same run, against nginx serving the same file; loopback only. At 50 and at 200
# connections, five runs of 5 s each, ours and nginx's in turn, so both see the same machine. Prints
# every run, then the medians of requests per second and of the p99 latency, and the ratio of the medians;
# ends with status 1 when the ratio goal fails.
# Aufruf: bash bench/statisch.sh <build-ordner>   (ZUQ_BENCH_DAUER, ZUQ_BENCH_RUNDEN change 5s and 5)
set -euo pipefail
build="${1:-build/messen}"
dauer="${ZUQ_BENCH_DAUER:-5s}"
runden="${ZUQ_BENCH_RUNDEN:-5}"
source "$(dirname "$0")/wrk_gegen_nginx.bash"

mkdir -p "$ort/html/static/css"
cp "$wurzel/src/server/ressourcen/static/css/base.css" "$ort/html/static/css/base.css"
nginx_starten
warte_auf "$port_zuq" /static/css/base.css

ziel_ok=1
for verbindungen in 50 200; do
  zuq_rps=(); zuq_p99=(); nginx_rps=(); nginx_p99=()
  for ((i = 1; i <= runden; i++)); do
    read -r r _ p < <(lauf "$port_zuq" "$verbindungen" /static/css/base.css)
    zuq_rps+=("$r"); zuq_p99+=("$p")
    read -r r2 _ p2 < <(lauf "$port_nginx" "$verbindungen" /static/css/base.css)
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
  if [ "$verbindungen" = 50 ] && ! awk -v a="$mz" -v b="$mn" 'BEGIN { exit !(a / b >= 0.50) }'; then ziel_ok=0; fi
  if [ "$verbindungen" = 200 ]; then
    awk -v p="$mzp" 'BEGIN { printf "p99 bei 200 Verbindungen: %.2f ms (Ziel < 10 ms: %s)\n", p, p < 10 ? "eingehalten" : "UEBERSCHRITTEN" }'
  fi
done
if [ "$ziel_ok" = 1 ]; then
  echo "Ziel zuq/nginx >= 0.50 bei 50 Verbindungen: eingehalten"
else
  echo "Ziel zuq/nginx >= 0.50 bei 50 Verbindungen: VERFEHLT"
  exit 1
fi
