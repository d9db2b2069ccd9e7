// Was jeder Browsertest braucht: Prüfungen mit Zählern, ein freier Port und das Warten auf den Testserver.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

// Die Zähler der Prüfungen; das Skript liest sie am Ende für Zusammenfassung und Rückgabewert.
export const zaehler = { bestanden: 0, fehlgeschlagen: 0 };

export function pruefe(bedingung, was) {
  if (bedingung) {
    zaehler.bestanden++;
  } else {
    zaehler.fehlgeschlagen++;
    console.error(`FEHLER: ${was}`);
  }
}

export function gleich(ist, soll, was) {
  pruefe(ist === soll, `${was}: erwartet ${JSON.stringify(soll)}, erhalten ${JSON.stringify(ist)}`);
}

export function freierPort() {
  return new Promise((fertig, abbruch) => {
    const s = createServer();
    s.once('error', abbruch);
    s.listen(0, '127.0.0.1', () => {
      const port = s.address().port;
      s.close(() => fertig(port));
    });
  });
}

// Wie lange ein Browsertest auf etwas wartet, das kommen muss (Server, Anfrage, Element): so lange, dass nur ein
// Fehler es erreicht, auch auf einem ausgelasteten Rechner mit zwei Kernen.
export const WARTEFRIST = 120000;

// Wartet, bis `bedingung` (auch async) wahr ist; nach `ms` ohne das ein Fehler mit `was`.
export async function warteBis(bedingung, was, ms = WARTEFRIST) {
  const ende = Date.now() + ms;
  while (!(await bedingung())) {
    if (Date.now() > ende) throw new Error(`Zeitüberschreitung: ${was}`);
    await new Promise((w) => setTimeout(w, 25));
  }
}

export async function warteAufServer(basis, server) {
  const ende = Date.now() + WARTEFRIST;
  while (Date.now() < ende) {
    if (server.exitCode !== null) throw new Error(`Testserver beendet (${server.exitCode})`);
    try {
      const r = await fetch(`${basis}/static/css/base.css`);
      if (r.ok) return;
    } catch { /* not up yet */ }
    await new Promise((w) => setTimeout(w, 100));
  }
  throw new Error('Testserver antwortet nicht');
}

// Startet den Testserver auf `port` mit dem Datenordner `daten`; `env` ergänzt die Umgebung (etwa ZUQ_TEST_SQL).
// Lecksuche aus: der Server endet durch SIGTERM mitten im Betrieb.
export function testserverStarten(programm, argumente, env = {}) {
  return spawn(programm, argumente.map(String), {
    stdio: ['ignore', 'inherit', 'inherit'],
    env: { ...process.env, ...env, ASAN_OPTIONS: `${process.env.ASAN_OPTIONS || ''}:detect_leaks=0` },
  });
}

// Die Zeitgrenzen der Tests gelten für einen freien Rechner; ein ausgelasteter mit zwei Kernen braucht bis zum
// Dreifachen, und erst danach hängt ein Test (die TIMEOUTs in tests/CMakeLists.txt liegen darüber).
export const LASTFAKTOR = 3;

// Beendet den Test hart, wenn er `sekunden` (mal LASTFAKTOR) überschreitet; der Rückgabewert geht an clearTimeout.
export function zeitgrenzeSetzen(server, sekunden) {
  const grenze = sekunden * LASTFAKTOR;
  return setTimeout(() => {
    console.error(`FEHLER: Zeitgrenze von ${grenze} s erreicht`);
    server.kill('SIGKILL');
    process.exit(1);
  }, grenze * 1000);
}

// Debians Chromium mit einem frischen Profil in `profil` (playwright gibt es als --user-data-dir weiter).
// Aktionen, Navigationen und waitFor… warten bis zur WARTEFRIST statt playwrights 30 s.
export async function browserStarten(profil) {
  const kontext = await chromium.launchPersistentContext(profil, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: WARTEFRIST,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
    locale: 'de-DE',
  });
  kontext.setDefaultTimeout(WARTEFRIST);
  return kontext;
}

// Sammelt Fehler und Warnungen der Konsole sowie Skriptfehler der Seite.
export function konsoleSammeln(seite, konsole = []) {
  seite.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') konsole.push(`${m.type()}: ${m.text()}`); });
  seite.on('pageerror', (e) => konsole.push(`pageerror: ${e.message}`));
  return konsole;
}

// Ein INSERT von Schülern in die Datenbank der Veranstaltung, ohne abschließendes Semikolon. Jede Zeile ist ein
// Objekt mit den Spalten, die sie setzt; die übrigen haben die Werte, die die Schüler der Tests immer hatten
// (Mädchen, Jahrgang 2014, Klasse 5a, nicht divers, ohne Behinderungsklasse, Nummer 0). Die Spalte id steht nur
// darin, wenn eine Zeile sie setzt.
export function schuelerSql(zeilen) {
  const spalten = ['vorname', 'nachname', 'klasse', 'geschlecht', 'geburtsjahr', 'divers', 'behinderungsklasse',
    'nur_zwei_disziplinen_moeglich', 'nummer'];
  const vorgabe = {
    vorname: 'V', nachname: 'N', klasse: '5a', geschlecht: 'W', geburtsjahr: 2014, divers: 0,
    behinderungsklasse: null, nur_zwei_disziplinen_moeglich: null, nummer: 0,
  };
  if (zeilen.some((z) => z.id !== undefined && z.id !== null)) spalten.unshift('id');
  const literal = (w) => (w === null || w === undefined ? 'NULL'
    : typeof w === 'number' ? String(w) : `'${String(w).replaceAll("'", "''")}'`);
  const werte = zeilen.map((z) => `(${spalten.map((s) => literal(s in z ? z[s] : vorgabe[s])).join(', ')})`);
  return `INSERT INTO schueler (${spalten.join(', ')}) VALUES ${werte.join(',\n  ')}`;
}
