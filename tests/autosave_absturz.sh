#!/usr/bin/env bash
# The autosave storm while the program is killed and restarted (bench/autosave_absturz.cpp), in a network of
# its own where the system allows it, so that port 8765 is ours alone and nobody else's run is hit.
# Aufruf: autosave_absturz.sh <bench_autosave_absturz> <zuq-tool> [sekunden] [abbruchabstand]
set -euo pipefail
if [ -z "${ZUQ_EIGENES_NETZ:-}" ] && unshare -n true 2>/dev/null; then
  exec env ZUQ_EIGENES_NETZ=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
exec "$1" "$2" "${3:-60}" "${4:-5}"
