// Browsertest der Urkunden-Übersicht: Listen, Filter mit echten Tastendrücken, gemerkter Filter, Zurücksetzen und
// der PDF-Download einer Urkunde, in Debians Chromium über playwright-core.
// Aufruf: node tests/browser/urkunden.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos (1280×800 und 800×1280) ab.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  auswertungsdatenSql, browserStarten, freierPort, gleich, konsoleSammeln, pruefe, testserverStarten, warteAufServer,
  zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node urkunden.mjs <testserver>');
  process.exit(2);
}

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const sqlDatei = path.join(ort, 'daten.sql');
writeFileSync(sqlDatei, auswertungsdatenSql());
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;
const datenordner = path.join(ort, 'daten');
const server = testserverStarten(serverProgramm, [String(port), datenordner], { ZUQ_TEST_SQL: sqlDatei });
const bilder = process.env.ZUQ_BILDER;

let browser;
const zeitgrenze = zeitgrenzeSetzen(server, 150);

async function fotos(seite, name) {
  if (!bilder) return;
  mkdirSync(bilder, { recursive: true });
  for (const [b, h] of [[1280, 800], [800, 1280]]) {
    await seite.setViewportSize({ width: b, height: h });
    await seite.screenshot({ path: path.join(bilder, `${name}-${b}x${h}.png`), fullPage: true });
  }
  await seite.setViewportSize({ width: 1280, height: 800 });
}

try {
  await warteAufServer(basis, server);
  browser = await browserStarten(path.join(ort, 'profil'));
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);

  await seite.goto(`${basis}/urkunden`);
  gleich(await seite.locator('h1').textContent(), 'Urkunden-Übersicht', 'Überschrift');
  gleich(await seite.locator('.druck-buttons a').count(), 3, 'drei Druckknöpfe');
  const eingestuft = await seite.locator('table.urkunden-tabelle tbody tr').count();
  pruefe(eingestuft > 0, `eingestufte Zeilen (${eingestuft})`);
  pruefe(await seite.locator('.warnung').count() === 1, 'Kasten der Unvollständigen');
  pruefe(await seite.locator('.sonderfall-hinweis').count() === 1, 'Kasten der Sonderfälle');
  await fotos(seite, 'urkunden');

  // Filter by class with the keyboard: focus the select, type the class, submit.
  await seite.locator('#filter_klasse').focus();
  await seite.keyboard.type('5b');
  await seite.locator('.filter-actions button[type=submit]').click();
  await seite.waitForURL(/klasse=5b/);
  const klassen = await seite.locator('table.urkunden-tabelle tbody td:nth-child(3)').allTextContents();
  pruefe(klassen.length > 0 && klassen.every((k) => k === '5b'), `nur 5b (${klassen.length} Zeilen)`);
  gleich(await seite.locator('.warnung').count(), 0, 'in 5b niemand unvollständig');

  // Without a query the remembered filter comes back.
  await seite.goto(`${basis}/urkunden`);
  pruefe(/klasse=5b/.test(seite.url()), 'gemerkter Filter wiederhergestellt');
  await seite.locator('.filter-actions a').click();
  await seite.waitForURL(/klasse=&urkundentyp=$/);
  gleich(await seite.locator('table.urkunden-tabelle tbody tr').count(), eingestuft, 'nach dem Zurücksetzen alle');

  // The PDF link of the first row arrives as a download (the program's own window saves and opens it instead).
  const download = seite.waitForEvent('download');
  await seite.locator('a.pdf-link').first().click();
  const datei = await download;
  pruefe(/^urkunde_.*\.pdf$/.test(datei.suggestedFilename()), `Dateiname ${datei.suggestedFilename()}`);

  gleich(konsole.join('\n'), '', 'keine Konsolenfehler');
} catch (fehler) {
  zaehler.fehlgeschlagen++;
  console.error(`FEHLER: ${fehler.stack || fehler}`);
} finally {
  clearTimeout(zeitgrenze);
  if (browser) await browser.close().catch(() => {});
  server.kill('SIGTERM');
  await new Promise((w) => server.exitCode !== null ? w() : server.once('exit', w));
  rmSync(ort, { recursive: true, force: true });
}
console.log(`${zaehler.bestanden} Prüfungen bestanden, ${zaehler.fehlgeschlagen} fehlgeschlagen`);
process.exit(zaehler.fehlgeschlagen === 0 ? 0 : 1);
