#!/usr/bin/env bash
# Real pages through the full middleware stack under load: wrk with 50 keep-alive connections against the
# event administration page (/), the event list (/veranstaltungen) and the 404 page of a fresh data folder
# (bench_statisch_server, as the program serves them), and in the same run against nginx serving the same
# bytes of each page; loopback only, five runs of 5 s each, ours and nginx's in turn. Prints every run and the
# medians of requests per second and of the p50 and p99 latency, with the ratio zuq/nginx of the medians.
# Aufruf: bash bench/seiten.sh <build-ordner>   (ZUQ_BENCH_DAUER, ZUQ_BENCH_RUNDEN change 5s and 5)
set -euo pipefail
build="${1:-build/messen}"
dauer="${ZUQ_BENCH_DAUER:-5s}"
runden="${ZUQ_BENCH_RUNDEN:-5}"
source "$(dirname "$0")/wrk_gegen_nginx.bash"

warte_auf "$port_zuq" /static/css/base.css
# The bytes of each page as our server answers it; nginx serves them under the same path.
mkdir -p "$ort/html/veranstaltungen"
code="$(curl -s -o "$ort/html/index.html" -w '%{http_code}' "http://127.0.0.1:$port_zuq/")"
[ "$code" = 200 ] || { echo "seiten: / antwortet $code" >&2; cat "$ort/zuq_stderr.log" >&2; exit 1; }
code="$(curl -s -o "$ort/html/veranstaltungen/index.html" -w '%{http_code}' "http://127.0.0.1:$port_zuq/veranstaltungen")"
[ "$code" = 200 ] || { echo "seiten: /veranstaltungen antwortet $code" >&2; exit 1; }
code="$(curl -s -o "$ort/html/gibt-es-nicht" -w '%{http_code}' "http://127.0.0.1:$port_zuq/gibt-es-nicht")"
[ "$code" = 404 ] || { echo "seiten: /gibt-es-nicht antwortet $code" >&2; exit 1; }
nginx_starten

messen() { # name pfad-zuq pfad-nginx
  local zr=() zp50=() zp99=() nr=() np50=() np99=() i r p50 p99
  for ((i = 1; i <= runden; i++)); do
    read -r r p50 p99 < <(lauf "$port_zuq" 50 "$2")
    zr+=("$r"); zp50+=("$p50"); zp99+=("$p99")
    printf '%-16s Lauf %d: zuq   %10s Anfragen/s p50 %7s ms p99 %7s ms\n' "$1" "$i" "$r" "$p50" "$p99"
    read -r r p50 p99 < <(lauf "$port_nginx" 50 "$3")
    nr+=("$r"); np50+=("$p50"); np99+=("$p99")
    printf '%-16s Lauf %d: nginx %10s Anfragen/s p50 %7s ms p99 %7s ms\n' "$1" "$i" "$r" "$p50" "$p99"
  done
  awk -v n="$1" -v a="$(printf '%s\n' "${zr[@]}" | median)" -v a50="$(printf '%s\n' "${zp50[@]}" | median)" \
      -v a99="$(printf '%s\n' "${zp99[@]}" | median)" -v b="$(printf '%s\n' "${nr[@]}" | median)" \
      -v b50="$(printf '%s\n' "${np50[@]}" | median)" -v b99="$(printf '%s\n' "${np99[@]}" | median)" 'BEGIN {
    printf "%-16s Median: zuq %.0f Anfragen/s p50 %.2f ms p99 %.2f ms | nginx %.0f Anfragen/s p50 %.2f ms p99 %.2f ms | zuq/nginx %.3f\n",
      n, a, a50, a99, b, b50, b99, a / b }'
}

messen "/" / /
messen "/veranstaltungen" /veranstaltungen /veranstaltungen/
messen "404" /gibt-es-nicht /gibt-es-nicht
