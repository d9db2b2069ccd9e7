// Browsertest der Teilnehmerseiten: die Riegen-Vorschau des Formulars, Namen als Text auf jeder Seite
// und der Filter der Übersicht mit 2000 Zeilen, in Debians Chromium über playwright-core.
// Aufruf: node tests/browser/schueler.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Seiten ab (1280×800 und 800×1280).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  browserStarten, fokusErreicht, freierPort, gleich, konsoleSammeln, pruefe, testserverStarten, warteAufServer, warteBis,
  seitenTimerAbwarten, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node schueler.mjs <testserver>');
  process.exit(2);
}

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')]);

let browser;
let zweiter;
const zeitgrenze = zeitgrenzeSetzen(server, 170);

try {
  await warteAufServer(basis, server);
  // A fresh profile per run; playwright hands it to chromium as --user-data-dir.
  browser = await browserStarten(path.join(ort, 'profil'));
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);
  const box = seite.locator('#riegen-vorschau');

  // --- The preview against the real server: an event without squads. ---
  await seite.goto(`${basis}/schueler/neu`);
  gleich(await seite.title(), 'Teilnehmer anlegen - ZUQ-Tool', 'Titel');
  pruefe(!(await box.isVisible()), 'Vorschau anfangs verborgen');
  pruefe(!(await seite.locator('#schueler-nur-zwei-disziplinen-gruppe').isVisible()), 'Frage nach 2 Disziplinen verborgen');
  await seite.selectOption('#schueler-behinderungsklasse', 'B1');
  pruefe(await seite.locator('#schueler-nur-zwei-disziplinen-gruppe').isVisible(), 'Frage bei Klasse sichtbar');
  await seite.selectOption('#schueler-behinderungsklasse', '');
  pruefe(!(await seite.locator('#schueler-nur-zwei-disziplinen-gruppe').isVisible()), 'Frage ohne Klasse verborgen');

  let vorschauen = 0;
  seite.on('request', (r) => { if (r.url().endsWith('/schueler/riegen-vorschau')) vorschauen++; });
  // The page's own clock decides the waiting rule: on a busy machine the pauses between typed keys can
  // outlast the wait, so a count taken from outside would tell the machine's load, not the script's rule.
  await seite.evaluate(() => {
    window.zuqEingaben = [];
    window.zuqVorschauen = [];
    for (const art of ['input', 'change'])
      document.addEventListener(art, () => window.zuqEingaben.push(performance.now()), true);
    const holen = window.fetch;
    window.fetch = function (ziel, optionen) {
      if (String(ziel).endsWith('/schueler/riegen-vorschau'))
        window.zuqVorschauen.push({ zeit: performance.now(), daten: JSON.parse(optionen.body) });
      return holen.apply(this, arguments);
    };
  });
  await seite.locator('#schueler-klasse').pressSequentially('5a', { delay: 30 });
  await seite.check('#schueler-geschlecht-w');
  await seite.locator('#schueler-geburtsjahr').pressSequentially('2014', { delay: 30 });
  // A pause between keys longer than the wait may send a request for a half-typed year first; the one for the
  // whole input follows.
  await seite.waitForFunction(() => window.zuqVorschauen.at(-1)?.daten.geburtsjahr === '2014');
  await box.locator('p.hinweis').waitFor({ state: 'visible' });
  const zeiten = await seite.evaluate(() => ({ eingaben: window.zuqEingaben, vorschauen: window.zuqVorschauen }));
  pruefe(zeiten.vorschauen.length >= 1, 'eine Anfrage nach dem Tippen');
  for (const v of zeiten.vorschauen) {
    const letzte = Math.max(...zeiten.eingaben.filter((t) => t <= v.zeit));
    pruefe(v.zeit - letzte >= 290, `Anfrage erst 300 ms nach der letzten Eingabe (nach ${Math.round(v.zeit - letzte)} ms)`);
  }
  gleich(JSON.stringify(zeiten.vorschauen.at(-1).daten), JSON.stringify({ geschlecht: 'w', klasse: '5a', geburtsjahr: '2014' }),
    'die letzte Anfrage mit den getippten Werten');
  gleich(vorschauen, zeiten.vorschauen.length, 'jede Anfrage erreicht den Server');
  gleich(await box.textContent(), 'Riegen sind noch nicht gebildet – dieser Teilnehmer wird bei der nächsten ' +
    'Riegenbildung automatisch berücksichtigt.', 'Hinweis ohne Riegen');
  const bisher = vorschauen;
  const bisherGesendet = await seite.evaluate(() => window.zuqVorschauen.length);
  await seite.fill('#schueler-klasse', '');
  await seitenTimerAbwarten(seite, 300); // the page's own wait after an input
  pruefe(!(await box.isVisible()), 'leere Klasse blendet die Vorschau aus');
  gleich(await seite.evaluate(() => window.zuqVorschauen.length), bisherGesendet, 'leere Klasse sendet nichts');
  gleich(vorschauen, bisher, 'leere Klasse erreicht den Server nicht');

  // --- Answers in reverse order: the older one must not win. Names come as text. ---
  const antworten = [];
  await seite.route('**/schueler/riegen-vorschau', async (route) => {
    const eingabe = JSON.parse(route.request().postData());
    antworten.push(eingabe.klasse);
    const body = eingabe.klasse === '6b'
      ? { kriterien_unklar: false, riegen_gebildet: true, treffer: [{ disziplin_name: 'ALT', neu: true, riege_nummer: null }] }
      : { kriterien_unklar: false, riegen_gebildet: true, treffer: [
        { disziplin_name: '<img src=x onerror=alert(1)>', neu: false, riege_nummer: 3 },
        { disziplin_name: 'Weitsprung', neu: true, riege_nummer: null }] };
    if (eingabe.klasse === '6b') {
      await neuereBeantwortet; // held back until the newer answer is shown
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
      alteBeantwortet(route.request());
      return;
    }
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  });
  let neuereGezeigt;
  const neuereBeantwortet = new Promise((w) => { neuereGezeigt = w; });
  let alteBeantwortet;
  const alteAngekommen = new Promise((w) => { alteBeantwortet = w; });
  await seite.locator('#schueler-klasse').pressSequentially('6b');
  await warteBis(() => antworten.includes('6b'), 'die erste Anfrage ist unterwegs und wird zurückgehalten');
  await seite.locator('#schueler-klasse').fill('');
  await seite.locator('#schueler-klasse').pressSequentially('7c');
  await warteBis(async () => (await box.locator('li').allTextContents()).some((t) => t.includes('→ 7c -')),
    'die Antwort auf 7c wird gezeigt');
  neuereGezeigt();
  // The held-back answer arrives now; the page has read it before a task queued after it runs.
  await (await (await alteAngekommen).response())?.finished();
  await seite.evaluate(() => new Promise((w) => setTimeout(w, 0)));
  // Typed without pauses these are two requests; a busy machine may pause within a word and send a part first.
  const ohne_teile = antworten.filter((k) => k === '6b' || k === '7c');
  gleich(JSON.stringify(ohne_teile.slice(-2)), JSON.stringify(['6b', '7c']), 'zwei Anfragen');
  pruefe(antworten.every((k) => '6b'.startsWith(k) || '7c'.startsWith(k)) && antworten.at(-1) === '7c',
    `sonst nur Teile davor: ${JSON.stringify(antworten)}`);
  gleich(JSON.stringify(await box.locator('li').allTextContents()), JSON.stringify([
    'Riege 3 → 7c - w - <img src=x onerror=alert(1)>',
    'neue Riege wird angelegt → 7c - w - Weitsprung',
  ]), 'nur die neuere Antwort, Namen als Text');
  gleich(await box.locator('strong').textContent(), 'Wird bei diesen Disziplinen einsortiert:', 'Überschrift');
  gleich(await box.locator('img').count(), 0, 'kein Element aus dem Namen');

  // The two other hint cases and an answer that is no JSON.
  const faelle = [
    [{ kriterien_unklar: true, riegen_gebildet: true, treffer: [] },
      'Die zuletzt für die Riegenbildung verwendeten Kriterien können nicht eindeutig ermittelt werden – eine ' +
      'automatische Vorschau ist hier nicht möglich. Nach dem Speichern bitte nach dem nächsten Klick auf ' +
      '"Riegen bilden" prüfen.'],
    [{ kriterien_unklar: false, riegen_gebildet: true, treffer: [] },
      'Keine passende Disziplin gefunden – bitte Klasse, Geschlecht und Geburtsjahr prüfen.'],
  ];
  for (const [body, text] of faelle) {
    await seite.unroute('**/schueler/riegen-vorschau');
    await seite.route('**/schueler/riegen-vorschau', (r) =>
      r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) }));
    await seite.check('#schueler-geschlecht-m');
    await seite.check('#schueler-geschlecht-w');
    await seite.waitForFunction((t) => document.getElementById('riegen-vorschau').textContent === t, text);
    pruefe(true, `Hinweis: ${text.slice(0, 30)}`);
  }
  await seite.unroute('**/schueler/riegen-vorschau');
  await seite.route('**/schueler/riegen-vorschau', (r) =>
    r.fulfill({ status: 500, contentType: 'text/plain', body: 'Interner Fehler' }));
  await seite.check('#schueler-geschlecht-m');
  await seite.waitForFunction(() => document.getElementById('riegen-vorschau').hidden);
  pruefe(true, 'Fehlerantwort blendet die Vorschau aus');
  konsole.length = 0; // the browser notes the 500 answer made up just above
  await seite.unroute('**/schueler/riegen-vorschau');

  // --- A pupil whose name looks like markup, through the real form. ---
  const name = '<img src=x onerror=alert(1)>';
  await seite.goto(`${basis}/schueler/neu`);
  await seite.fill('input[name="vorname"]', name);
  await seite.fill('input[name="nachname"]', 'Beck');
  await seite.fill('#schueler-klasse', '5a');
  await seite.check('#schueler-geschlecht-m');
  await seite.fill('#schueler-geburtsjahr', '2014');
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"]')]);
  gleich(new URL(seite.url()).pathname, '/schueler', 'nach dem Anlegen auf der Übersicht');
  pruefe((await seite.locator('.flash-success').textContent()).startsWith(`Teilnehmer ${name} Beck angelegt.`),
    'Erfolgsmeldung mit dem Namen als Text');
  const zeile = seite.locator('#schueler-tabelle tr[id^="schueler-"]').first();
  const sid = (await zeile.getAttribute('id')).replace('schueler-', '');
  gleich(await zeile.locator('td').nth(2).textContent(), '<img s. o.', 'Vorname gekürzt als Text');
  for (const pfad of [`/schueler/${sid}/bearbeiten`, `/schueler/${sid}/loeschen`]) {
    await seite.goto(`${basis}${pfad}`);
    pruefe((await seite.locator('h1, h2').allTextContents()).join('|').includes(name), `Name als Text auf ${pfad}`);
  }
  gleich(await seite.evaluate(() => document.querySelectorAll('main img').length), 0, 'kein eingeschleustes Bild');
  if (process.env.ZUQ_BILDER) {
    mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.goto(`${basis}/schueler/${sid}/bearbeiten`);
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `schueler_bearbeiten-${b}x${h}.png`) });
      await seite.goto(`${basis}/schueler/${sid}/loeschen`);
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `schueler_loeschen-${b}x${h}.png`) });
    }
    await seite.setViewportSize({ width: 1280, height: 800 });
  }

  // --- The overview filter on 2000 rows. ---
  // A second server whose event starts with 2000 pupils.
  const port2 = await freierPort();
  const basis2 = `http://127.0.0.1:${port2}`;
  const server2 = spawn(serverProgramm, [String(port2), path.join(ort, 'daten2'), '2000'], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, ASAN_OPTIONS: `${process.env.ASAN_OPTIONS || ''}:detect_leaks=0` },
  });
  zweiter = server2;
  await warteAufServer(basis2, server2);
  await seite.goto(`${basis2}/schueler`);
  gleich(await seite.locator('h1').textContent(), 'Importierte Teilnehmer (2000)', 'Überschrift mit 2000');
  pruefe(await fokusErreicht(seite, () => document.activeElement.id === 'schueler-filter'), 'Filter hat den Fokus');
  const sichtbar = () => seite.evaluate(() =>
    Array.from(document.querySelectorAll('#schueler-tabelle tr[id]')).filter((z) => !z.hidden).length);
  const keine = seite.locator('#schueler-keine-treffer');
  const t0 = Date.now();
  await seite.keyboard.type('5A', { delay: 20 });
  await seite.waitForFunction(() =>
    Array.from(document.querySelectorAll('#schueler-tabelle tr[id]')).filter((z) => !z.hidden).length === 500);
  const dauer = Date.now() - t0;
  console.log(`Filter "5A" auf 2000 Zeilen: ${dauer} ms`);
  pruefe(dauer < 2000, `Filter ohne Stocken (${dauer} ms)`);
  pruefe(!(await keine.isVisible()), 'Treffer: kein Keine-Treffer-Hinweis');
  await seite.fill('#schueler-filter', 'Nach9999');
  await seite.waitForFunction(() =>
    Array.from(document.querySelectorAll('#schueler-tabelle tr[id]')).filter((z) => !z.hidden).length === 0);
  await keine.waitFor({ state: 'visible' });
  pruefe(true, 'kein Treffer: Hinweis sichtbar');
  await seite.fill('#schueler-filter', 'lösch');
  await seite.waitForFunction(() =>
    Array.from(document.querySelectorAll('#schueler-tabelle tr[id]')).filter((z) => !z.hidden).length === 2000);
  pruefe(!(await keine.isVisible()), 'Aktionswörter treffen jede Zeile');
  gleich(await sichtbar(), 2000, 'alle Zeilen sichtbar');
  if (process.env.ZUQ_BILDER) {
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.goto(`${basis2}/schueler`);
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `schueler-${b}x${h}.png`) });
    }
    await seite.goto(`${basis}/schueler/neu`);
    await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `schueler_neu-800x1280.png`) });
  }

  // A click on a row goes to the results page; a click on a link goes where it points.
  await seite.setViewportSize({ width: 1280, height: 800 });
  await seite.goto(`${basis}/schueler`);
  await Promise.all([seite.waitForNavigation(), seite.locator('#schueler-tabelle tr[id] a.aktion-bearbeiten').first().click()]);
  pruefe(new URL(seite.url()).pathname.endsWith('/bearbeiten'), 'Bearbeiten-Link öffnet das Formular');

  gleich(konsole.join('\n'), '', 'keine Meldungen in der Browserkonsole');
} catch (e) {
  zaehler.fehlgeschlagen++;
  console.error(`FEHLER: ${e.stack || e}`);
} finally {
  clearTimeout(zeitgrenze);
  if (browser) await browser.close();
  if (zweiter) {
    zweiter.kill('SIGTERM');
    await new Promise((w) => (zweiter.exitCode !== null ? w() : zweiter.once('exit', w)));
  }
  server.kill('SIGTERM');
  await new Promise((w) => (server.exitCode !== null ? w() : server.once('exit', w)));
  rmSync(ort, { recursive: true, force: true });
}
console.log(`${zaehler.bestanden} passed, ${zaehler.fehlgeschlagen} failed`);
process.exit(zaehler.fehlgeschlagen === 0 ? 0 : 1);
