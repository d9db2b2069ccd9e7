// Browsertest der Veranstaltungsseiten: Typauswahl der Seite "Neue Veranstaltung" und die Rückfrage
// (data-bestaetigen) vor dem Löschen, in Debians Chromium über playwright-core.
// Aufruf: node tests/browser/veranstaltungen.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Seiten ab (1280×800 und 800×1280).
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { browserStarten, fokusErreicht, freierPort, gleich, konsoleSammeln, pruefe, testserverStarten, warteAufServer, zaehler, zeitgrenzeSetzen } from './gemeinsam.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node veranstaltungen.mjs <testserver>');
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
  const kontext = browser;
  const seite = await kontext.newPage();
  const konsole = konsoleSammeln(seite);

  // --- New event: the type choice drives the hidden fields and the details. ---
  await seite.goto(`${basis}/veranstaltungen/neu`);
  gleich(await seite.title(), 'Neue Veranstaltung - ZUQ-Tool', 'Titel');
  const details = seite.locator('#typ-details-container');
  const gruppe = seite.locator('#vergleichsgruppe-container');
  const wert = (sel) => seite.locator(sel).inputValue();
  gleich(await details.innerHTML(), '', 'Details anfangs leer');
  pruefe(!(await gruppe.isVisible()), 'Vergleichsgruppe anfangs verborgen');
  gleich(await wert('#wertungssystem'), 'wettkampf', 'Wertungssystem anfangs');
  pruefe(await fokusErreicht(seite, () => document.activeElement && document.activeElement.id === 'veranstaltungsname'),
    'Name hat beim Laden den Fokus');
  gleich(await seite.locator('#veranstaltungstyp_select option[disabled]').count(), 5, 'gesperrte Typen');

  await seite.selectOption('#veranstaltungstyp_select', 'leichtathletik_wettbewerb');
  gleich(await details.locator('.typ-details.active h4').textContent(), 'Wettbewerb Leichtathletik', 'Detailtitel');
  const absaetze = await details.locator('.typ-details.active p').allTextContents();
  gleich(JSON.stringify(absaetze), JSON.stringify([
    'Beschreibung: Platzziffern, Urkunden nach Platz (vordere 20 %/mittlere 50 %/Rest)',
    'Zielgruppe: Klassen 1-6',
    'Disziplinen: 50m Sprint, Weitsprung, Schlagball 80g, 800m',
  ]), 'Detailabsätze Wettbewerb');
  gleich(await details.locator('p .label').count(), 3, 'fette Beschriftungen');
  gleich(await wert('#wertungssystem'), 'wettbewerb', 'Wertungssystem Wettbewerb');
  gleich(await wert('#veranstaltungstyp'), 'Wettbewerb Leichtathletik', 'Wettkampfbezeichnung Wettbewerb');
  pruefe(await gruppe.isVisible(), 'Vergleichsgruppe bei Wettbewerb sichtbar');

  await seite.selectOption('#vergleichsgruppe', 'jahrgang');
  await seite.selectOption('#veranstaltungstyp_select', 'leichtathletik_wettkampf');
  gleich(await details.locator('.typ-details.active h4').textContent(), 'Wettkampf Leichtathletik', 'Detailtitel Wettkampf');
  gleich(await wert('#wertungssystem'), 'wettkampf', 'Wertungssystem Wettkampf');
  gleich(await wert('#veranstaltungstyp'), 'Wettkampf Leichtathletik', 'Wettkampfbezeichnung Wettkampf');
  pruefe(!(await gruppe.isVisible()), 'Vergleichsgruppe bei Wettkampf verborgen');
  gleich(await wert('#vergleichsgruppe'), 'jahrgang', 'verborgene Vergleichsgruppe behält ihren Wert');

  await seite.selectOption('#veranstaltungstyp_select', '');
  gleich(await details.innerHTML(), '', 'Details nach leerer Wahl');
  gleich(await wert('#veranstaltungstyp'), '', 'Wettkampfbezeichnung nach leerer Wahl');
  gleich(await wert('#wertungssystem'), 'wettkampf', 'Wertungssystem nach leerer Wahl');
  pruefe(!(await gruppe.isVisible()), 'Vergleichsgruppe nach leerer Wahl verborgen');

  // Create an event whose name looks like markup: every page must show it as text.
  const name = 'Sportfest <b>"2025"</b> & Co';
  await seite.selectOption('#veranstaltungstyp_select', 'leichtathletik_wettbewerb');
  await seite.fill('#veranstaltungsname', name);
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"].primary')]);
  gleich(new URL(seite.url()).pathname, '/veranstaltung', 'nach dem Anlegen auf der Verwaltungsseite');
  gleich(new URL(seite.url()).hash, '#disziplinen-auswahl-section', 'Sprungmarke nach dem Anlegen');

  await seite.goto(`${basis}/veranstaltungen`);
  const karte = seite.locator('article.veranstaltungs-karte.aktiv');
  gleich(await karte.locator('h2').textContent(), name, 'Name auf der aktiven Karte als Text');
  gleich(await karte.locator('b').count(), 0, 'kein eingeschleustes Element');
  const id = (await karte.getAttribute('id')).replace(/^veranstaltung-/, '');

  if (process.env.ZUQ_BILDER) {
    mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
    const bild = async (datei) => seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, datei), fullPage: false });
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.goto(`${basis}/veranstaltungen`);
      await bild(`veranstaltungen-${b}x${h}.png`);
      await seite.goto(`${basis}/veranstaltungen/neu`);
      await seite.selectOption('#veranstaltungstyp_select', 'leichtathletik_wettbewerb');
      await bild(`veranstaltung_neu-${b}x${h}.png`);
      await seite.goto(`${basis}/veranstaltungen/${id}/loeschen`);
      await bild(`veranstaltung_loeschen-${b}x${h}.png`);
      await seite.goto(`${basis}/selbsttest`);
      await bild(`selbsttest-${b}x${h}.png`);
    }
    await seite.setViewportSize({ width: 1280, height: 800 });
  }

  // --- Deletion: data-bestaetigen asks before the form is sent. ---
  await seite.goto(`${basis}/veranstaltungen/${id}/loeschen`);
  const knopf = seite.locator('button[data-bestaetigen]');
  const dialog = seite.locator('dialog.rueckfrage');
  let posts = 0;
  seite.on('request', (r) => { if (r.method() === 'POST') posts++; });

  await knopf.click();
  pruefe(!(await dialog.isVisible()), 'ohne Haken keine Rückfrage');
  gleich(posts, 0, 'ohne Haken nichts gesendet');

  await seite.check('input[name="bestaetigung"]');
  await knopf.click();
  await dialog.waitFor({ state: 'visible' });
  gleich(await dialog.locator('h2').textContent(), 'Rückfrage', 'Titel der Rückfrage');
  gleich(await dialog.locator('.rueckfrage-text').textContent(),
    `Veranstaltung „${name}“ WIRKLICH KOMPLETT LÖSCHEN? Dieser Vorgang kann nicht rückgängig gemacht werden!`,
    'Frage der Rückfrage als Text');
  gleich(await dialog.locator('b').count(), 0, 'kein Element aus dem Namen in der Rückfrage');
  gleich(JSON.stringify(await dialog.locator('button').allTextContents()),
    JSON.stringify(['Abbrechen', 'Ja, endgültig löschen']), 'Knöpfe der Rückfrage');
  if (process.env.ZUQ_BILDER) {
    await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, 'rueckfrage-1280x800.png') });
  }
  await dialog.locator('button', { hasText: 'Abbrechen' }).click();
  pruefe(!(await dialog.isVisible()), 'Rückfrage nach Abbrechen geschlossen');
  gleich(posts, 0, 'nach Abbrechen nichts gesendet');
  gleich(new URL(seite.url()).pathname, `/veranstaltungen/${id}/loeschen`, 'nach Abbrechen auf der Seite');

  await knopf.click();
  await dialog.waitFor({ state: 'visible' });
  await Promise.all([
    seite.waitForNavigation(),
    dialog.locator('button', { hasText: 'Ja, endgültig löschen' }).click(),
  ]);
  gleich(posts, 1, 'nach Ja genau ein POST');
  gleich(new URL(seite.url()).pathname, '/veranstaltungen', 'nach dem Löschen auf der Liste');
  gleich((await seite.locator('.flash-success').allTextContents()).join('|'), 'Veranstaltung gelöscht.', 'Erfolgsmeldung');
  gleich(await seite.locator(`#veranstaltung-${id}`).count(), 0, 'gelöschte Karte fehlt');

  // --- data-wartetext: the self-test button shows its waiting text while the request runs. ---
  await seite.goto(`${basis}/selbsttest`);
  // The state of the button just after the submit is noted where it survives the next page: by a timer set after
  // the page's own in its submit handler, with no longer delay, so it runs right after that one.
  await seite.evaluate(() => {
    document.addEventListener('submit', () => {
      window.setTimeout(() => {
        const b = document.querySelector('form.verlauf-suche button');
        sessionStorage.setItem('knopf', JSON.stringify([b.disabled, b.textContent]));
      }, 0);
    });
  });
  await Promise.all([seite.waitForNavigation(), seite.click('form.verlauf-suche button')]);
  gleich(await seite.evaluate(() => sessionStorage.getItem('knopf')), JSON.stringify([true, 'Prüfung läuft …']),
    'Wartetext auf dem gesperrten Knopf');
  gleich(await seite.locator('h2').first().textContent(), 'Ergebnis der vollständigen Prüfung', 'volle Prüfung gezeigt');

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
