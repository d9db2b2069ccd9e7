// Was jeder Browsertest braucht: Prüfungen mit Zählern, ein freier Port und das Warten auf den Testserver.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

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

// Resolves once the page has run every timer it set before with a delay of at most `ms`: a timer runs after the
// earlier ones of no longer delay, on the page's own clock. What a page does after a wait of its own has then
// been done (or not), however late a busy machine runs the page; a wait on the test's clock would not tell.
export async function seitenTimerAbwarten(seite, ms) {
  await seite.evaluate((ms) => new Promise((w) => setTimeout(w, ms)), ms);
}

// Whether the page's focus reaches what `bedingung` (run in the page) names: chromium applies `autofocus` in a
// rendering step after the load event, so on a busy machine the focus may arrive a little after `goto`.
export async function fokusErreicht(seite, bedingung) {
  return seite.waitForFunction(bedingung, null, { polling: 100, timeout: WARTEFRIST }).then(() => true, () => false);
}

// Wartet höchstens `ms`, bis `bedingung` (auch async) wahr ist; sonst eine fehlgeschlagene Prüfung mit `was` statt
// eines Abbruchs, damit die übrigen Fälle weiterlaufen. Gibt zurück, ob die Bedingung eintrat.
export async function pruefeBinnen(bedingung, ms, was) {
  const ende = Date.now() + ms;
  for (;;) {
    if (await bedingung()) return true;
    if (Date.now() > ende) {
      pruefe(false, `${was}: nicht innerhalb von ${ms / 1000} s`);
      return false;
    }
    await new Promise((w) => setTimeout(w, 200));
  }
}

// Die gespeicherten Leistungen je Nachname, wie der Rechner unter `basis` sie als CSV exportiert ('' für keine;
// mehrere durch '|' getrennt).
export async function exportierteLeistungen(basis) {
  const r = await fetch(`${basis}/ergebnisbericht/export.csv`);
  if (!r.ok) throw new Error(`Export: ${r.status}`);
  const zeilen = (await r.text()).replace(/^\uFEFF/, '').split('\r\n').filter(Boolean).map((z) => z.split(';'));
  const ende = zeilen[0].indexOf('Gesamtpunkte');
  const werte = {};
  for (const z of zeilen.slice(1)) werte[z[1]] = z.slice(5, ende).filter(Boolean).join('|');
  return werte;
}

// Ein Bildschirmfoto der Seite als <name>.png im Ordner ZUQ_BILDER; ohne ihn nichts.
export async function bildSpeichern(seite, name) {
  if (!process.env.ZUQ_BILDER) return;
  mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
  await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `${name}.png`) });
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

// Ein Testserver auf einem freien Port über einem frischen Ordner, dessen aktive Veranstaltung vor dem Start die
// Anweisungen `sql` bekommt: der Ordner (am Ende für testBeenden), die Adresse und der Prozess.
export async function testserverMitDaten(programm, sql) {
  const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
  const sqlDatei = path.join(ort, 'daten.sql');
  writeFileSync(sqlDatei, sql);
  const port = await freierPort();
  const server = testserverStarten(programm, [String(port), path.join(ort, 'daten')], { ZUQ_TEST_SQL: sqlDatei });
  return { ort, basis: `http://127.0.0.1:${port}`, server };
}

// Das Ende eines Tests: Zeitgrenze, Browser, Testserver und Ordner gehen, dann die Zusammenfassung und der
// Rückgabewert aus den Zählern.
export async function testBeenden({ zeitgrenze, browser, server, ort }) {
  clearTimeout(zeitgrenze);
  if (browser) await browser.close().catch(() => {});
  server.kill('SIGTERM');
  await new Promise((w) => server.exitCode !== null ? w() : server.once('exit', w));
  rmSync(ort, { recursive: true, force: true });
  console.log(`${zaehler.bestanden} Prüfungen bestanden, ${zaehler.fehlgeschlagen} fehlgeschlagen`);
  process.exit(zaehler.fehlgeschlagen === 0 ? 0 : 1);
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
// Aktionen, Navigationen und waitFor… warten bis zur WARTEFRIST statt playwrights 30 s. `geraet` ersetzt die
// Vorgaben des Hauptrechners (etwa ein Handy: viewport, isMobile, hasTouch).
export async function browserStarten(profil, geraet = {}) {
  const kontext = await chromium.launchPersistentContext(profil, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: WARTEFRIST,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
    locale: 'de-DE',
    ...geraet,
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

// Ein INSERT von Zeilen in `tabelle`, ohne abschließendes Semikolon. Jede Zeile ist ein Objekt mit den Spalten, die
// sie setzt; die übrigen haben ihren Wert aus `vorgabe` (deren Schlüssel auch die Spalten und ihre Folge sind). Die
// Spalte id steht nur darin, wenn eine Zeile sie setzt.
function zeilenSql(tabelle, vorgabe, zeilen) {
  const spalten = Object.keys(vorgabe);
  if (zeilen.some((z) => z.id !== undefined && z.id !== null)) spalten.unshift('id');
  const literal = (w) => (w === null || w === undefined ? 'NULL'
    : typeof w === 'number' ? String(w) : `'${String(w).replaceAll("'", "''")}'`);
  const werte = zeilen.map((z) => `(${spalten.map((s) => literal(s in z ? z[s] : vorgabe[s])).join(', ')})`);
  return `INSERT INTO ${tabelle} (${spalten.join(', ')}) VALUES ${werte.join(',\n  ')}`;
}

// Schüler; ohne Angabe, wie die Schüler der Tests immer waren: Mädchen, Jahrgang 2014, Klasse 5a, nicht divers,
// ohne Behinderungsklasse, Nummer 0.
export function schuelerSql(zeilen) {
  return zeilenSql('schueler', {
    vorname: 'V', nachname: 'N', klasse: '5a', geschlecht: 'W', geburtsjahr: 2014, divers: 0,
    behinderungsklasse: null, nur_zwei_disziplinen_moeglich: null, nummer: 0,
  }, zeilen);
}

// Disziplinen; ohne Angabe der 50-m-Sprint der Mädchen von 9 bis 12.
export function disziplinSql(zeilen) {
  return zeilenSql('disziplin', {
    config_key: 'sprint_50m_w_9_12', name: 'Sprint', kategorie: 'sprint', einheit: 'sekunden',
    wertungsrichtung: 'KLEINER_IST_BESSER', kennwert: '50m', geschlecht: 'W', altersklasse_von: 9,
    altersklasse_bis: 12,
  }, zeilen);
}

// Die Zeilen des Weitsprungs und des 800-m-Laufs der Mädchen ab 9 (ohne id), für disziplinSql.
export const WEITSPRUNG = {
  config_key: 'weitsprung_w_9_99', name: 'Weitsprung', kategorie: 'sprung', einheit: 'meter',
  wertungsrichtung: 'GROESSER_IST_BESSER', kennwert: null, altersklasse_bis: 99,
};
export const AUSDAUER_800M = {
  config_key: 'ausdauer_800m_w_9_99', name: 'Ausdauerlauf', kategorie: 'ausdauer', kennwert: '800m', altersklasse_bis: 99,
};

// Riegen; ohne Angabe Klasse 5a der Disziplin 1, Nummer 0, offen, ohne Kriterien.
export function riegeSql(zeilen) {
  return zeilenSql('riege', {
    disziplin_id: 1, klasse: '5a', kriterien: null, nummer: 0, abgeschlossen: 0,
  }, zeilen);
}

// Teilnahmen; ohne Angabe Schüler 1 in Riege 1, von Hand gemessen, ohne Ergebnis.
export function teilnahmeSql(zeilen) {
  return zeilenSql('teilnahme', {
    schueler_id: 1, riege_id: 1, leistung: null, messmethode: 'MANUELL', ohne_sportprothese: null, punkte: null,
    platzpunkte: null, gesamtpunktzahl: null, erfasst_am: null,
  }, zeilen);
}

// Die Veranstaltung der Auswertungs- und Urkundentests als SQL: vier Disziplinen mit je einer Riege pro Klasse; die
// Riegen von 5a und 5b sind abgeschlossen, die von 6a offen, 7c hat keine. 40 Schüler in 5a lassen die Listen über
// mehrere Druckseiten laufen.
export function auswertungsdatenSql() {
  const jahr = new Date().getFullYear();
  const zeilen = [];
  zeilen.push(`${disziplinSql([
    { id: 1, kategorie: 'SPRINT' },
    { id: 2, config_key: 'weitsprung_w_9_99', name: 'Weitsprung', kategorie: 'SPRUNG', einheit: 'meter',
      wertungsrichtung: 'GROESSER_IST_BESSER', kennwert: null, altersklasse_bis: 99 },
    { id: 3, config_key: 'ballwurf_200g_w_9_99', name: 'Ballwurf', kategorie: 'WURF', einheit: 'meter',
      wertungsrichtung: 'GROESSER_IST_BESSER', kennwert: '200g', altersklasse_bis: 99 },
    { id: 4, config_key: 'ausdauer_800m_w_9_99', name: 'Ausdauerlauf', kategorie: 'AUSDAUER', kennwert: '800m',
      altersklasse_bis: 99 },
  ])};`);
  const klassen = [['5a', 40, 1], ['5b', 12, 1], ['6a', 10, 0], ['7c', 6, null]];
  const vornamen = ['Anna', 'Ben', 'Clara', 'David', 'Emma', 'Finn', 'Greta', 'Hugo', 'Ida', 'Jonas'];
  const nachnamen = ['Adler', 'Becker', 'Conrad', 'Dietz', 'Engel', 'Fuchs', 'Graf', 'Haas', 'Illner', 'Jung',
    'Kraus', 'Lang', 'Maier', 'Neumann', 'Otto', 'Peters', 'Quast', 'Roth', 'Schulz', 'Thiel'];
  let schueler = 0;
  let riege = 0;
  let zufall = 7;
  const z = (n) => { zufall = (zufall * 1103515245 + 12345) % 2147483648; return zufall % n; };
  for (const [klasse, anzahl, abgeschlossen] of klassen) {
    const riegen = [];
    if (abgeschlossen !== null) {
      for (let d = 1; d <= 4; d++) {
        riege++;
        riegen.push(riege);
        zeilen.push(`${riegeSql([{ id: riege, disziplin_id: d, klasse, nummer: riege, abgeschlossen }])};`);
      }
    }
    for (let i = 0; i < anzahl; i++) {
      schueler++;
      const g = schueler % 2 ? 'W' : 'M';
      const behinderung = schueler === 5 ? 'E' : null;
      zeilen.push(`${schuelerSql([{ id: schueler, vorname: `${vornamen[Math.floor(schueler / 20) % 10]}${schueler % 3 === 0 ? ' Maria' : ''}`, nachname: nachnamen[schueler % 20], klasse, geschlecht: g, geburtsjahr: jahr - 11, divers: schueler === 9 ? 1 : 0, behinderungsklasse: behinderung, nummer: schueler }])};`);
      riegen.forEach((r, d) => {
        // 6a: the last pupils have no results yet (open squads stay partly entered)
        const offen = klasse === '6a' && i >= 6 && d >= 2;
        const leistung = [7.5 + z(30) / 10, 2.5 + z(20) / 10, 20 + z(300) / 10, 180 + z(90)][d];
        const punkte = 150 + z(260);
        zeilen.push(`${teilnahmeSql([
          { schueler_id: schueler, riege_id: r, leistung: offen ? null : leistung, punkte: offen ? null : punkte },
        ])};`);
      });
    }
  }
  return zeilen.join('\n');
}
