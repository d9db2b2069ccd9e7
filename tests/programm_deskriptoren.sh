#!/usr/bin/env bash
# The program without a display under the usual limit of 1,024 descriptors (soft and hard), attacked from
# outside: idle connections of one other device, of many devices, and of the main computer itself, which
# exhausts the descriptors. The main computer must get 5 of 5 answers within 3 s each time, and the
# server must not spin while accept fails. Also: a smuggled second request behind a foreign
# Transfer-Encoding is never answered.
# Aufruf: programm_deskriptoren.sh <zuq-tool> [verbindungen eines Geraets] [runden]
set -euo pipefail
# A network of its own where the system allows it: port 8765 and the other devices' addresses are this run's alone,
# also beside another run of the suite on the same machine.
if [ -z "${ZUQ_EIGENES_NETZ:-}" ] && unshare -n true 2>/dev/null; then
  exec env ZUQ_EIGENES_NETZ=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
programm="$1"
anzahl="${2:-1100}"
runden="${3:-1}"
ort="$(mktemp -d)"
pid=""
aufraeumen() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$ort"
}
trap aufraeumen EXIT
fehler() { echo "programm_deskriptoren: $*" >&2; tail -30 "$ort/stderr.log" >&2 || true; exit 1; }
source "$(dirname "$0")/hilfen/warten.sh"

# ulimit in the child only: the test runner keeps its own limit.
env -u DISPLAY -u WAYLAND_DISPLAY ZUQ_DATENORDNER="$ort/daten" ZUQ_EINSTELLUNGEN="$ort/einstellungen.json" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:suppressions=$(dirname "$0")/programm_deskriptoren.supp" \
  bash -c 'ulimit -n 1024 && exec "$0"' "$programm" >"$ort/stdout.log" 2>"$ort/stderr.log" &
pid=$!
bereit() { laeuft "$pid" || fehler "Programm beendet"; curl -sf -m 10 -o /dev/null "http://127.0.0.1:8765/static/css/base.css"; }
warte_bis bereit || fehler "Programm antwortet nicht"
grep -q '^Max open files *1024 *1024 ' "/proc/$pid/limits" || fehler "Grenze des Kindprozesses nicht 1024/1024"

python3 - "$pid" "$anzahl" "$runden" <<'PY' || fehler "Angriff"
import os, resource, socket, sys, time

pid, anzahl, runden = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
weich, hart = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hart, hart))
ANFRAGE = b"GET /static/css/base.css HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nConnection: close\r\n\r\n"

def verbinden(quelle, frist=3.0):
    s = socket.socket()
    s.bind((quelle, 0))
    s.settimeout(frist)
    s.connect(("127.0.0.1", 8765))
    return s

def lesen_bis_ende(s):
    daten = b""
    while True:
        stueck = s.recv(65536)
        if not stueck:
            return daten
        daten += stueck

def halten(quellen, je_quelle):
    offen = []
    for q in quellen:
        for _ in range(je_quelle):
            try:
                offen.append(verbinden(q, 0.5))
            except OSError:
                pass
    return offen

def schliessen(offen):
    for s in offen:
        s.close()

def cpu_sekunden():
    felder = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(felder[11]) + int(felder[12])) / os.sysconf("SC_CLK_TCK")

def hauptrechner(name):
    beginn = time.monotonic()
    gut = 0
    for _ in range(5):
        rest = 3.0 - (time.monotonic() - beginn)
        if rest <= 0:
            break
        try:
            s = verbinden("127.0.0.1", rest)
            s.sendall(ANFRAGE)
            if lesen_bis_ende(s).startswith(b"HTTP/1.1 200 "):
                gut += 1
            s.close()
        except OSError:
            pass
    dauer = time.monotonic() - beginn
    print(f"{name}: Hauptrechner {gut} von 5 in {dauer:.2f} s")
    if gut != 5 or dauer > 3.0:
        sys.exit(1)

def angenommen(erschoepft_genuegt=True):
    """Until the server has taken every waiting connection from the listening socket (accepted, or accepted and
    closed), or has used up its descriptors trying: the state each part below examines. Without
    `erschoepft_genuegt`, until it has also let go of most of its descriptors again."""
    ende = time.monotonic() + 120
    while time.monotonic() < ende:
        wartend = None
        for zeile in open("/proc/net/tcp").read().splitlines()[1:]:
            f = zeile.split()
            if f[1].endswith(":223D") and f[3] == "0A":  # listening on port 8765
                wartend = int(f[4].split(":")[1], 16)
        deskriptoren = len(os.listdir(f"/proc/{pid}/fd"))
        if erschoepft_genuegt and (wartend == 0 or deskriptoren >= 1000):
            return
        if not erschoepft_genuegt and wartend == 0 and deskriptoren < 500:
            return
        time.sleep(0.02)
    print("der Server nimmt die wartenden Verbindungen nicht an")
    sys.exit(1)

def ohne_leerlauf(name):
    vorher = cpu_sekunden()
    time.sleep(2.0)
    verbraucht = cpu_sekunden() - vorher
    print(f"{name}: {verbraucht:.2f} s Rechenzeit in 2 s")
    if verbraucht > 0.5:
        sys.exit(1)

for runde in range(runden):
    offen = halten(["127.0.0.2"], anzahl)
    angenommen()
    hauptrechner(f"{len(offen)} Verbindungen von 127.0.0.2")
    ohne_leerlauf("ein Geraet")
    schliessen(offen)

offen = halten([f"127.0.0.{i}" for i in range(2, 22)], 60)
angenommen()
hauptrechner(f"{len(offen)} Verbindungen von 20 Geraeten")
schliessen(offen)

# The main computer is never refused, so it alone can use up the descriptors: accept then fails.
offen = halten(["127.0.0.1"], anzahl)
angenommen()
ohne_leerlauf(f"{len(offen)} Verbindungen vom Hauptrechner")
schliessen(offen)
angenommen(erschoepft_genuegt=False)
hauptrechner("danach")

# A foreign Transfer-Encoding: one 400, then the connection ends; the request behind it is never answered.
s = verbinden("127.0.0.1")
s.sendall(b"POST /veranstaltungen HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nTransfer-Encoding: xchunked\r\n\r\n"
          + ANFRAGE)
antwort = lesen_bis_ende(s)
if not antwort.startswith(b"HTTP/1.1 400 ") or antwort.count(b"HTTP/1.1 ") != 1 \
        or b"\r\nx-zuq-tool: 1\r\n" not in antwort:
    print("Transfer-Encoding:", antwort[:300])
    sys.exit(1)
print("Transfer-Encoding: 400, eine Antwort")
PY
kill -0 "$pid" 2>/dev/null || fehler "Programm beendet"
echo "ok"
