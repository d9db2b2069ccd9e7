// Ein Tablett als echtes anderes Gerät für Browsertests: ein eigener Netzwerk-Namensraum, mit dem des
// Testservers über ein veth-Paar mit eigenen Adressen verbunden, und darin Debians Chromium, das
// playwright-core über die Pipe des DevTools-Protokolls steuert (ip netns exec reicht die Pipe durch).
// Der Server sieht so eine fremde Adresse: nicht den Hauptrechner, sondern ein anderes Gerät, für das
// Netzwerkzugriff und PIN gelten. Das Trennen der Leitung auf der Serverseite ist das wegbrechende WLAN.
//
//   const geraet = geraetOderUeberspringen();  // ohne Namensräume: Test übersprungen (Rückgabewert 77)
//   // Testserver mit ZUQ_TEST_ADRESSE=geraet.serverAdresse starten, dann als Hauptrechner:
//   await netzwerkzugriffErlauben(`http://127.0.0.1:${port}`);
//   const browser = await geraet.browserStarten(profilordner);   // 800×1280, de-DE
//   await (await browser.newPage()).goto(geraet.basis(port) + '/erfassung');
//   geraet.verbindungTrennen(); geraet.verbindungHerstellen();
//   await geraet.abbauen();                     // auch bei Fehlern; beim Prozessende geschieht es ohnehin
//
// Mehrere Geräte je Lauf gehen: jedes hat sein Netz 10.2xx.y.0/24 (Server .1, Gerät .2), und der Testserver
// nimmt in ZUQ_TEST_ADRESSE eine Liste mit Kommas. Namensraum und Leitung tragen die Prozessnummer im Namen;
// was ein hart beendeter Lauf zurückließ, räumt der nächste ab.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { WARTEFRIST } from './gemeinsam.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

export const UEBERSPRUNGEN = 77;

const NAMENSRAUM_PRAEFIX = 'zuq-geraet-';
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGUMENTE = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const ipProgramm = ['/usr/sbin/ip', '/sbin/ip', '/usr/bin/ip', '/bin/ip'].find((p) => existsSync(p)) || 'ip';
const angelegt = new Set();
let laufendeNummer = 0;

function ip(...argumente) {
  return execFileSync(ipProgramm, argumente, { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
}

function versuche(...argumente) {
  try {
    ip(...argumente);
    return true;
  } catch {
    return false;
  }
}

export function ueberspringen(grund) {
  console.log(`ÜBERSPRUNGEN: ${grund}`);
  process.exit(UEBERSPRUNGEN);
}

// Names of one device: the namespace carries pid and counter, the links (at most 15 characters) too.
function namen(pid, nummer) {
  return {
    namensraum: `${NAMENSRAUM_PRAEFIX}${pid}-${nummer}`,
    serverSeite: `zg${pid}s${nummer}`,
    geraeteSeite: `zg${pid}g${nummer}`,
  };
}

// Namespaces and links of runs whose process is gone (killed by a time limit, say).
function verwaisteAbraeumen() {
  let liste = '';
  try {
    liste = ip('netns', 'list');
  } catch {
    return;
  }
  for (const zeile of liste.split('\n')) {
    const m = zeile.match(new RegExp(`^${NAMENSRAUM_PRAEFIX}(\\d+)-(\\d+)\\b`));
    if (!m || existsSync(`/proc/${m[1]}`)) continue;
    const n = namen(m[1], m[2]);
    versuche('link', 'del', n.serverSeite);
    versuche('netns', 'del', n.namensraum);
  }
}

// A /24 below 10.200.0.0 that no address of the server's namespace uses yet, picked from the pid so that
// parallel runs start apart.
function freiesNetz(pid, nummer) {
  const belegt = ip('-4', '-o', 'addr', 'show') + ip('-4', 'route', 'show');
  const anzahl = 55 * 256;
  for (let i = 0; i < anzahl; i++) {
    const k = (pid * 7 + nummer * 131 + i) % anzahl;
    const netz = `10.${200 + Math.floor(k / 256)}.${k % 256}`;
    if (!belegt.includes(`${netz}.`)) return netz;
  }
  throw new Error('kein freies Netz für das Gerät');
}

function aufraeumenSofort(geraet) {
  if (!angelegt.has(geraet)) return;
  angelegt.delete(geraet);
  // Deleting one end of the pair removes the other; the namespace goes after it.
  versuche('link', 'del', geraet.serverSeite);
  versuche('netns', 'del', geraet.namensraum);
  rmSync(geraet.ordner, { recursive: true, force: true });
}

let abschlussEingerichtet = false;
function abschlussEinrichten() {
  if (abschlussEingerichtet) return;
  abschlussEingerichtet = true;
  process.on('exit', () => { for (const g of [...angelegt]) aufraeumenSofort(g); });
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.on(signal, () => {
      for (const g of [...angelegt]) aufraeumenSofort(g);
      process.exit(128 + ({ SIGINT: 2, SIGTERM: 15, SIGHUP: 1 })[signal]);
    });
  }
}

class Geraet {
  constructor(n, netz, ordner) {
    Object.assign(this, n);
    this.serverAdresse = `${netz}.1`; // where the server listens for this device
    this.geraeteAdresse = `${netz}.2`; // the device's own address, as the server sees it
    this.ordner = ordner;
    this.browser = [];
  }

  // The server's address as this device reaches it.
  basis(port) {
    return `http://${this.serverAdresse}:${port}`;
  }

  // Chromium inside the device's namespace, with a fresh profile in `profil`; tablet size unless
  // `optionen.viewport` says otherwise.
  async browserStarten(profil, optionen = {}) {
    const start = path.join(this.ordner, 'chromium');
    writeFileSync(start, `#!/bin/sh\nexec ${ipProgramm} netns exec ${this.namensraum} ${CHROMIUM} "$@"\n`);
    chmodSync(start, 0o755);
    const kontext = await chromium.launchPersistentContext(profil, {
      executablePath: start,
      headless: true,
      timeout: WARTEFRIST,
      args: CHROMIUM_ARGUMENTE,
      viewport: { width: 800, height: 1280 },
      locale: 'de-DE',
      ...optionen,
    });
    // Actions and waits of the device wait as long as those of the main computer's browser.
    kontext.setDefaultTimeout(WARTEFRIST);
    this.browser.push(kontext);
    return kontext;
  }

  // The WLAN drops: the server's end of the pair goes down, the device loses its carrier.
  verbindungTrennen() {
    ip('link', 'set', this.serverSeite, 'down');
  }

  verbindungHerstellen() {
    ip('link', 'set', this.serverSeite, 'up');
  }

  async abbauen() {
    for (const b of this.browser.splice(0)) await b.close().catch(() => {});
    aufraeumenSofort(this);
  }
}

// Makes the namespace and the pair. Throws when that is not possible here; `namensraumFehlt` on the error
// says that this machine cannot make them at all (no root, no CAP_SYS_ADMIN, no veth), not that it failed.
export function geraetAnlegen() {
  verwaisteAbraeumen();
  const n = namen(process.pid, ++laufendeNummer);
  const nicht = (was, fehler) => Object.assign(
    new Error(`${was} (${String((fehler && (fehler.stderr || fehler.message)) || '').trim()})`), { namensraumFehlt: true });
  let netz;
  try {
    netz = freiesNetz(process.pid, laufendeNummer);
    ip('netns', 'add', n.namensraum);
  } catch (fehler) {
    throw nicht('kein Netzwerk-Namensraum möglich', fehler);
  }
  const geraet = new Geraet(n, netz, mkdtempSync(path.join(tmpdir(), 'zuq-geraet-')));
  angelegt.add(geraet);
  abschlussEinrichten();
  try {
    // The pair is made in the test's own network (tests/hilfen/eigenes_netz.sh), so the browsers of tests running
    // beside it never see a link come or go. Only the device's namespace has a name, and /run/netns is shared by
    // all tests, hence the pid in it.
    ip('link', 'add', n.serverSeite, 'type', 'veth', 'peer', 'name', n.geraeteSeite);
    ip('link', 'set', n.geraeteSeite, 'netns', n.namensraum);
    ip('addr', 'add', `${geraet.serverAdresse}/24`, 'dev', n.serverSeite);
    ip('link', 'set', n.serverSeite, 'up');
    ip('-n', n.namensraum, 'addr', 'add', `${geraet.geraeteAdresse}/24`, 'dev', n.geraeteSeite);
    ip('-n', n.namensraum, 'link', 'set', n.geraeteSeite, 'up');
    ip('-n', n.namensraum, 'link', 'set', 'lo', 'up');
    // What the browser start needs as well: running a program inside (it mounts its own /sys).
    execFileSync(ipProgramm, ['netns', 'exec', n.namensraum, 'true'], { stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (fehler) {
    aufraeumenSofort(geraet);
    throw nicht('keine Leitung zum Gerät möglich', fehler);
  }
  return geraet;
}

// For a test that needs the device: the device, or the test ends as skipped when this machine cannot
// make namespaces. Any other failure is a failure.
export function geraetOderUeberspringen() {
  try {
    return geraetAnlegen();
  } catch (fehler) {
    if (fehler.namensraumFehlt) ueberspringen(fehler.message);
    throw fehler;
  }
}

// The main computer switches network access on, so that other devices are served at all.
export async function netzwerkzugriffErlauben(basis) {
  const r = await fetch(`${basis}/veranstaltung/netzwerkzugriff/umschalten`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'netzwerkzugriff_erlaubt=an',
    redirect: 'manual',
  });
  if (r.status !== 302) throw new Error(`Netzwerkzugriff nicht eingeschaltet (${r.status})`);
}
