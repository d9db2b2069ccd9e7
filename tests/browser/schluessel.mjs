// Browsertest der Seiten "Veranstaltung importieren" und "Veranstaltung übernehmen": Pflichtfelder, Meldungen
// nach einer abgewiesenen Datei, in Debians Chromium über playwright-core.
// Aufruf: node tests/browser/schluessel.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Seiten ab (1280×800 und 800×1280).
import { mkdtempSync, rmSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { browserStarten, freierPort, gleich, konsoleSammeln, pruefe, testserverStarten, warteAufServer, zaehler, zeitgrenzeSetzen } from './gemeinsam.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node schluessel.mjs <testserver>');
  process.exit(2);
}

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')]);

let browser;
const zeitgrenze = zeitgrenzeSetzen(server, 120);

try {
  await warteAufServer(basis, server);
  // A fresh profile per run; playwright hands it to chromium as --user-data-dir.
  browser = await browserStarten(path.join(ort, 'profil'));
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);
  const datei = (name, inhalt) => {
    const p = path.join(ort, name);
    writeFileSync(p, inhalt);
    return p;
  };
  const id = JSON.parse(readFileSync(path.join(ort, 'daten', 'veranstaltungen', 'aktiv.json'), 'utf8')).id;
  const flash = (art) => seite.locator(`.flash.flash-${art}`).allTextContents();

  // --- Import page: the file field is required, a wrong extension comes back with its message. ---
  await seite.goto(`${basis}/veranstaltungen/import`);
  gleich(await seite.title(), 'Veranstaltung importieren - ZUQ-Tool', 'Titel der Importseite');
  pruefe(await seite.locator('#zip_datei').evaluate((e) => e.required), 'ZIP-Datei ist Pflicht');
  gleich(await seite.locator('#zip_datei').getAttribute('accept'), '.zip', 'nur .zip angeboten');
  await seite.setInputFiles('#zip_datei', datei('notiz.txt', 'kein Archiv'));
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"].primary')]);
  gleich(new URL(seite.url()).pathname, '/veranstaltungen/import', 'wieder auf der Importseite');
  gleich(JSON.stringify(await flash('error')), JSON.stringify(['Bitte eine gültige ZIP-Datei auswählen.']),
    'Meldung zur Dateiendung');
  await seite.setInputFiles('#zip_datei', datei('fest.zip', 'kein Archiv'));
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"].primary')]);
  gleich(JSON.stringify(await flash('error')),
    JSON.stringify(['Fehler beim Import: Die hochgeladene Datei ist kein gültiges ZIP-Backup.']), 'Meldung zum Inhalt');

  // --- Take-over page: both fields required, a damaged key file comes back with the reader's message. ---
  await seite.goto(`${basis}/veranstaltungen/${id}/schluessel-uebernehmen`);
  gleich(await seite.title(), 'Veranstaltung übernehmen - ZUQ-Tool', 'Titel der Übernahmeseite');
  gleich(await seite.locator('#schluessel_datei').getAttribute('accept'), '.zuqkey', 'nur .zuqkey angeboten');
  pruefe(await seite.locator('#passphrase').evaluate((e) => e.required && e.type === 'password'),
    'Passphrase ist ein Pflicht-Passwortfeld');
  await seite.setInputFiles('#schluessel_datei', datei('k.zuqkey', '{"verfahren": "anderes"}'));
  await seite.fill('#passphrase', 'geheim123');
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"].primary')]);
  gleich(new URL(seite.url()).pathname, `/veranstaltungen/${id}/schluessel-uebernehmen`, 'wieder auf der Übernahmeseite');
  gleich(JSON.stringify(await flash('error')), JSON.stringify(['Das ist keine gueltige ZUQ-Tool-Schluesseldatei.']),
    'Meldung zur Schlüsseldatei');
  gleich(await seite.locator('#passphrase').inputValue(), '', 'Passphrase steht nicht wieder im Formular');

  if (process.env.ZUQ_BILDER) {
    mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
    const bild = async (name) => seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, name), fullPage: false });
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.goto(`${basis}/veranstaltungen/import`);
      await bild(`veranstaltung_import-${b}x${h}.png`);
      await seite.goto(`${basis}/veranstaltungen/${id}/schluessel-uebernehmen`);
      await bild(`veranstaltung_schluessel_uebernehmen-${b}x${h}.png`);
    }
  }

  gleich(konsole.join('\n'), '', 'keine Meldungen in der Browserkonsole');
} catch (e) {
  zaehler.fehlgeschlagen++;
  console.error(`FEHLER: ${e.stack || e}`);
} finally {
  clearTimeout(zeitgrenze);
  if (browser) await browser.close();
  server.kill('SIGTERM');
  await new Promise((w) => (server.exitCode !== null ? w() : server.once('exit', w)));
  rmSync(ort, { recursive: true, force: true });
}
console.log(`${zaehler.bestanden} passed, ${zaehler.fehlgeschlagen} failed`);
process.exit(zaehler.fehlgeschlagen === 0 ? 0 : 1);
