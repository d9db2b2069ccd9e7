// Browsertest der Verwaltungsseite: Wertungssystem und Vergleichsgruppe, der Bereich „Erweitert“ nach
// der Sprungmarke, Schlüssel zeigen und verbergen, Rückfrage vor „Alle Riegen löschen“; in Debians
// Chromium über playwright-core.
// Aufruf: node tests/browser/veranstaltungsverwaltung.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Seiten ab (1280×800 und 800×1280).
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { browserStarten, freierPort, gleich, konsoleSammeln, pruefe, testserverStarten, warteAufServer, zaehler, zeitgrenzeSetzen } from './gemeinsam.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node veranstaltungsverwaltung.mjs <testserver>');
  process.exit(2);
}

// A GET as another device of the network (source address 127.0.0.2).
function holeAlsGeraet(url) {
  return new Promise((fertig, abbruch) => {
    const anfrage = http.get(url, { localAddress: '127.0.0.2' }, (antwort) => {
      let text = '';
      antwort.setEncoding('utf8');
      antwort.on('data', (teil) => { text += teil; });
      antwort.on('end', () => fertig({ status: antwort.statusCode, text }));
    });
    anfrage.on('error', abbruch);
  });
}

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
// Network access on, so that the page of another device can be fetched.
mkdirSync(path.join(ort, 'daten'), { recursive: true });
writeFileSync(path.join(ort, 'daten', 'netzwerk_zugriff.json'), '{"erlaubt": true}');
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')]);

let browser;
const zeitgrenze = zeitgrenzeSetzen(server, 120);

try {
  await warteAufServer(basis, server);
  // A fresh profile per run; playwright hands it to chromium as --user-data-dir.
  browser = await browserStarten(path.join(ort, 'profil'));
  const kontext = browser;
  const seite = await kontext.newPage();
  const konsole = konsoleSammeln(seite);

  // --- The advanced area: closed without a fragment, open for a fragment that points into it. ---
  await seite.goto(`${basis}/veranstaltung`);
  gleich(await seite.title(), 'Veranstaltung verwalten - ZUQ-Tool', 'Titel');
  const bereich = seite.locator('#erweitert-section');
  const offen = () => bereich.evaluate((d) => d.open);
  gleich(await offen(), false, 'Erweitert ohne Sprungmarke geschlossen');
  for (const anker of ['erweitert-section', 'netzwerkzugriff-section', 'datenbank-schluessel-section']) {
    await seite.goto(`${basis}/veranstaltung#${anker}`);
    await seite.reload();
    gleich(await offen(), true, `Erweitert offen für #${anker}`);
    pruefe(await seite.locator(`#${anker}`).isVisible(), `#${anker} sichtbar`);
  }
  await seite.goto(`${basis}/veranstaltung#riegen-section`);
  await seite.reload();
  gleich(await offen(), false, 'Erweitert bleibt zu für eine Marke außerhalb');
  // A jump link inside the page opens it too.
  await seite.click('a.sprungnavigation-erweitert');
  await seite.waitForFunction(() => document.getElementById('erweitert-section').open);
  gleich(await offen(), true, 'Erweitert nach Klick in der Sprungleiste offen');

  // --- The key: hidden, shown, hidden again. ---
  const feld = seite.locator('#db-schluessel-wert');
  const knopf = seite.locator('#db-schluessel-anzeigen-knopf');
  gleich(await feld.getAttribute('type'), 'password', 'Schlüssel anfangs verborgen');
  gleich(await knopf.textContent(), 'Anzeigen', 'Knopf anfangs');
  gleich(await feld.inputValue(), 'a'.repeat(64), 'Schlüssel im Feld');
  await knopf.click();
  gleich(await feld.getAttribute('type'), 'text', 'Schlüssel gezeigt');
  gleich(await knopf.textContent(), 'Verbergen', 'Knopf nach dem Zeigen');
  await knopf.click();
  gleich(await feld.getAttribute('type'), 'password', 'Schlüssel wieder verborgen');
  gleich(await knopf.textContent(), 'Anzeigen', 'Knopf nach dem Verbergen');

  // --- The scoring system drives the comparison group and the discipline texts. ---
  const gruppe = seite.locator('#vergleichsgruppe-container');
  pruefe(!(await gruppe.isVisible()), 'Vergleichsgruppe bei Wettkampf verborgen');
  gleich(await seite.locator('#disziplinen-titel').textContent(), 'Wettkampfdisziplinen', 'Titel Wettkampf');
  await seite.selectOption('#wertungssystem', 'wettbewerb');
  pruefe(await gruppe.isVisible(), 'Vergleichsgruppe bei Wettbewerb sichtbar');
  gleich(await seite.locator('#disziplinen-titel').textContent(), 'Wettbewerbsdisziplinen', 'Titel Wettbewerb');
  gleich(await seite.locator('#disziplinen-text').textContent(),
    'Übersicht der für diesen Wettbewerb angelegten Disziplinen. Bearbeitet wird über die Disziplinen-Matrix.',
    'Text Wettbewerb');
  gleich(await seite.locator('#disziplinen-text a').getAttribute('href'), '/veranstaltung/disziplinen/matrix',
    'Link zur Matrix bleibt');
  await seite.selectOption('#vergleichsgruppe', 'jahrgang');
  await seite.selectOption('#wertungssystem', 'wettkampf');
  pruefe(!(await gruppe.isVisible()), 'Vergleichsgruppe wieder verborgen');
  // The hidden select still travels with the form.
  await seite.selectOption('#wertungssystem', 'wettbewerb');
  await seite.selectOption('#wertungssystem', 'wettkampf');
  await Promise.all([seite.waitForNavigation(), seite.click('#veranstaltungsdaten-section button[type="submit"]')]);
  gleich(new URL(seite.url()).hash, '#veranstaltungsdaten-section', 'Sprungmarke nach dem Speichern');
  gleich((await seite.locator('.flash-success').allTextContents()).join('|'), 'Veranstaltungsdaten gespeichert.',
    'Erfolgsmeldung');
  gleich(await seite.locator('#vergleichsgruppe').inputValue(), 'jahrgang', 'verborgene Vergleichsgruppe gespeichert');

  // --- An unconfirmed action cannot be sent; a refused one shows its card in the open area. ---
  let posts = 0;
  seite.on('request', (r) => { if (r.method() === 'POST') posts++; });
  await seite.goto(`${basis}/veranstaltung#leistungsdaten-loeschen-section`);
  await seite.click('#leistungsdaten-loeschen-section button[type="submit"]');
  gleich(posts, 0, 'ohne Haken nichts gesendet');

  // --- "Alle Riegen löschen" asks first. ---
  const dialog = seite.locator('dialog.rueckfrage');
  await seite.click('#riegen-section button[data-bestaetigen]');
  await dialog.waitFor({ state: 'visible' });
  gleich(JSON.stringify(await dialog.locator('button').allTextContents()),
    JSON.stringify(['Abbrechen', 'Ja, alle Riegen löschen']), 'Knöpfe der Rückfrage');
  await dialog.locator('button', { hasText: 'Abbrechen' }).click();
  gleich(posts, 0, 'nach Abbrechen nichts gesendet');

  // --- Another device: the page as 127.0.0.2 gets it, without the key and without the forms. ---
  const fremd = await holeAlsGeraet(`${basis}/`);
  gleich(fremd.status, 200, 'Seite für ein anderes Gerät');
  pruefe(!fremd.text.includes('a'.repeat(64)), 'kein Schlüssel in der Seite eines anderen Geräts');
  await seite.route(`${basis}/?geraet`, (r) => r.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: fremd.text }));
  await seite.goto(`${basis}/?geraet#erweitert-section`);
  gleich(await offen(), true, 'Erweitert beim anderen Gerät offen');
  gleich(await seite.locator('#db-schluessel-wert').count(), 0, 'kein Schlüsselfeld beim anderen Gerät');
  pruefe(await seite.locator('#erweitert-section .info-box').isVisible(), 'Hinweis für andere Geräte');

  if (process.env.ZUQ_BILDER) {
    mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.goto(`${basis}/?geraet`);
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `verwaltung-geraet-${b}x${h}.png`) });
      await seite.goto(`${basis}/?geraet#erweitert-section`);
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `verwaltung-geraet-erweitert-ganz-${b}x${h}.png`), fullPage: true });
    }
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.goto(`${basis}/`);
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `verwaltung-${b}x${h}.png`) });
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `verwaltung-ganz-${b}x${h}.png`), fullPage: true });
      await seite.goto(`${basis}/veranstaltung#erweitert-section`);
      await seite.reload();
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `verwaltung-erweitert-ganz-${b}x${h}.png`), fullPage: true });
    }
    await seite.setViewportSize({ width: 1280, height: 800 });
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
