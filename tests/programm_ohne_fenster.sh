#!/usr/bin/env bash
# The program without a display: a fresh data folder, port 8765, the full middleware stack.
# Aufruf: programm_ohne_fenster.sh <zuq-tool> <version>
set -euo pipefail
# A network of its own where the system allows it, so another program on port 8765 cannot answer for ours.
if [ -z "${ZUQ_EIGENES_NETZ:-}" ] && unshare -n true 2>/dev/null; then
  exec env ZUQ_EIGENES_NETZ=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
programm="$1"
version="$2"
ort="$(mktemp -d)"
pid=""
aufraeumen() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$ort"
}
trap aufraeumen EXIT
fehler() { echo "programm_ohne_fenster: $*" >&2; cat "$ort/stderr.log" >&2 || true; exit 1; }
source "$(dirname "$0")/hilfen/warten.sh"

env -u DISPLAY -u WAYLAND_DISPLAY ZUQ_DATENORDNER="$ort/daten" ZUQ_EINSTELLUNGEN="$ort/einstellungen.json" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$programm" >"$ort/stdout.log" 2>"$ort/stderr.log" &
pid=$!
bereit() { laeuft "$pid" || fehler "Programm beendet"; curl -sf -m 10 -o /dev/null "http://127.0.0.1:8765/static/css/base.css"; }
warte_bis bereit || fehler "Programm antwortet nicht"

status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
[ "$(status http://127.0.0.1:8765/static/css/base.css)" = 200 ] || fehler "statische Datei"
stil="$(curl -s http://127.0.0.1:8765/static/css/base.css)"
[[ "$stil" == *--nav-drawer-breite* ]] || fehler "base.css"
[ "$(status http://127.0.0.1:8765/gibt-es-nicht)" = 404 ] || fehler "404-Seite"
curl -s -D "$ort/kopf" -o /dev/null http://127.0.0.1:8765/gibt-es-nicht
grep -qi '^x-zuq-tool: 1' "$ort/kopf" || fehler "Sicherheitskoepfe"
[ "$(status -H 'Host: evil.example' http://127.0.0.1:8765/)" = 400 ] || fehler "Host-Pruefung"
[ "$(status -X POST -H 'Origin: http://evil.example' http://127.0.0.1:8765/x)" = 403 ] || fehler "Origin-Pruefung"
# Network access is off on a fresh installation: another device is refused on every path.
[ "$(status --interface 127.0.0.2 http://127.0.0.1:8765/static/css/base.css)" = 403 ] || fehler "Zugriffssperre"
sperre="$(curl -s --interface 127.0.0.2 http://127.0.0.1:8765/)"
[[ "$sperre" == *"Zugriff gesperrt"* ]] || fehler "Sperrseite"
# A healthy machine passes the start-up self-test, the PDF row included: no start-up message, no report.
startseite="$(curl -s http://127.0.0.1:8765/)"
[[ "$startseite" != *"Selbsttest beim Start"* ]] || fehler "Startmeldung des Selbsttests"
if [ -f "$ort/daten/protokoll/error.log" ] && grep -q "PDF-Erzeugung" "$ort/daten/protokoll/error.log"; then fehler "Bericht zur PDF-Erzeugung"; fi
grep -qF "INFO [zuq_tool] Start: ZUQ-Tool v$version" "$ort/daten/protokoll/zuq-tool.log" || fehler "Startzeile im Protokoll"
echo "ok"
