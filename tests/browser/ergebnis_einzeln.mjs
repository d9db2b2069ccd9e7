// Browsertest der Ergebnisseite eines Teilnehmers und der Riegensuche: automatisches Speichern beim
// Verlassen eines Feldes mit echten Tastendrücken, Escape zurück zur Herkunftsseite, und der Filter
// „Fertige Riegen ausblenden“, der ein Neuladen übersteht, in Debians Chromium über playwright-core.
// Aufruf: node tests/browser/ergebnis_einzeln.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos beider Seiten ab (1280×800 und 800×1280).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  browserStarten, disziplinSql, fokusErreicht, freierPort, gleich, konsoleSammeln, pruefe, riegeSql, schuelerSql,
  teilnahmeSql, testserverStarten, AUSDAUER_800M, warteAufServer, WEITSPRUNG, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node ergebnis_einzeln.mjs <testserver>');
  process.exit(2);
}

const jahr = new Date().getFullYear() - 10;
// Pupil 1 in squads 7 (sprint), 8 (long jump) and 9 (800 m); participations 1-3. Squads 10-12 for the
// search: 10 done (gruen), 11 closed with a missing value (hellgruen), 12 done with an implausible time.
const DATEN = `
${disziplinSql([
    { id: 1 },
    { id: 2, ...WEITSPRUNG },
    { id: 3, ...AUSDAUER_800M },
  ])};
${riegeSql([
    { id: 1, klasse: '3a', nummer: 7 }, { id: 2, disziplin_id: 2, klasse: '3a', nummer: 8 },
    { id: 3, disziplin_id: 3, klasse: '3a', nummer: 9 }, { id: 4, klasse: '3b', nummer: 10 },
    { id: 5, klasse: '3c', nummer: 11, abgeschlossen: 1 }, { id: 6, klasse: '3d', nummer: 12 },
  ])};
${schuelerSql([
    { id: 1, vorname: 'Anna', nachname: 'Adler', klasse: '3a', geburtsjahr: jahr, nummer: 11 },
    { id: 2, vorname: 'Berta', nachname: 'Brandt', klasse: '3b', geburtsjahr: jahr, nummer: 12 },
  ])};
${teilnahmeSql([
    { id: 1 }, { id: 2, riege_id: 2 }, { id: 3, riege_id: 3 },
    { id: 4, schueler_id: 2, riege_id: 4, leistung: 9.0 }, { id: 5, schueler_id: 2, riege_id: 5 },
    { id: 6, schueler_id: 2, riege_id: 6, leistung: 99.0 },
  ])};
`;

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const sqlDatei = path.join(ort, 'daten.sql');
writeFileSync(sqlDatei, DATEN);
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')], { ZUQ_TEST_SQL: sqlDatei });

let browser;
const zeitgrenze = zeitgrenzeSetzen(server, 150);

async function bilder(seite, name) {
  if (!process.env.ZUQ_BILDER) return;
  mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
  for (const [b, h] of [[1280, 800], [800, 1280]]) {
    await seite.setViewportSize({ width: b, height: h });
    await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `${name}-${b}x${h}.png`), fullPage: true });
  }
  await seite.setViewportSize({ width: 1280, height: 800 });
}

try {
  await warteAufServer(basis, server);
  browser = await browserStarten(path.join(ort, 'profil'));
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);
  const feld = (id) => seite.locator(`#leistung_${id}`);
  const zeile = (id) => seite.locator('tr', { has: feld(id) });
  const antwort = (id) => seite.waitForResponse((r) => r.url().endsWith('/schueler/1/ergebnisse/autosave')
    && String(JSON.parse(r.request().postData() || '{}').teilnahme_id) === String(id));
  const eigeneSeite = `${basis}/schueler/1/ergebnisse?von=riegen&riege=7`;

  // ---------------------------------------------------------------------------------------------
  // Per-pupil page

  await seite.goto(eigeneSeite);
  gleich(await seite.title(), 'Nr. 11 – Adler, Anna – Ergebnisse - ZUQ-Tool', 'Titel');
  const reihen = await seite.locator('#ergebnis-formular tbody tr td:first-child').allTextContents();
  gleich(JSON.stringify(reihen), JSON.stringify(['Ausdauerlauf (800m)', 'Sprint (50m)', 'Weitsprung']), 'Zeilenfolge');
  pruefe(await seite.evaluate(() => document.activeElement && document.activeElement.id === 'leistung_3'),
    'erstes Feld (Ausdauer) hat den Fokus');
  await bilder(seite, 'ergebnis_einzeln');
  await feld(3).focus();

  // Typing in the mm:ss mask, then Tab: the field is saved as it is left.
  await seite.keyboard.type('412');
  gleich(await feld(3).inputValue(), '4:12', 'Anzeige nach 4, 1, 2');
  const a1 = antwort(3);
  await seite.keyboard.press('Tab');
  gleich((await a1).status(), 200, 'Speichern beim Verlassen');
  await seite.waitForFunction(() => document.querySelector('#leistung_3').closest('tr')
    .querySelector('.autosave-haken.sichtbar'));
  pruefe(await seite.evaluate(() => document.activeElement.id === 'leistung_1'), 'Tab führt ins Sprintfeld');

  // Enter saves and moves on; the points appear in the row.
  await seite.keyboard.type('84');
  const a2 = antwort(1);
  await seite.keyboard.press('Enter');
  gleich((await a2).status(), 200, 'Speichern mit Enter');
  await seite.waitForFunction(() => /^\d+$/.test(document.querySelector('#leistung_1').closest('tr')
    .querySelector('.punkte').textContent));
  pruefe(await seite.evaluate(() => document.activeElement.id === 'leistung_2'), 'Enter führt ins Sprungfeld');

  // Escape with a typed value: saved first, then back to the squad print view at squad 7.
  await seite.keyboard.type('312');
  gleich(await feld(2).inputValue(), '3,12', 'Anzeige nach 3, 1, 2');
  const zurueck = seite.waitForURL((u) => u.pathname === '/riegen' && u.hash === '#riege-7');
  const a3 = antwort(2);
  await seite.keyboard.press('Escape');
  gleich((await a3).status(), 200, 'Escape speichert');
  await zurueck;
  pruefe(true, 'Escape führt zur Druckansicht bei Riege 7');

  await seite.goto(eigeneSeite);
  gleich(await feld(3).inputValue(), '4:12', 'Ausdauer gespeichert');
  gleich(await feld(1).inputValue(), '8,4', 'Sprint gespeichert');
  gleich(await feld(2).inputValue(), '3,12', 'Weitsprung gespeichert');
  pruefe(/^\d+$/.test(await zeile(2).locator('.punkte').textContent()), 'Punkte nach dem Neuladen');

  // Blanks clear a result; the form save reports nothing else changed.
  await feld(2).focus();
  await seite.keyboard.press('Backspace');
  await seite.keyboard.press('Backspace');
  await seite.keyboard.press('Backspace');
  gleich(await feld(2).inputValue(), '', 'Feld geleert');
  const a4 = antwort(2);
  await seite.keyboard.press('Tab');
  gleich((await a4).status(), 200, 'Leeren gespeichert');
  await seite.waitForFunction(() => document.querySelector('#leistung_2').closest('tr')
    .querySelector('.punkte').textContent === '–');
  pruefe(true, 'Punkte entfernt');
  const gespeichert = seite.waitForURL((u) => u.search === '?von=riegen&riege=7');
  await seite.keyboard.press('Enter'); // the focus is on "Speichern"
  await gespeichert;
  gleich(await seite.locator('.flash').first().textContent(), 'Keine Änderungen.', 'Formular ohne Änderung');

  // Escape outside a field leaves as well; without origin the pupil list at the pupil's row.
  await seite.goto(`${basis}/schueler/1/ergebnisse`);
  await seite.locator('h1').click();
  const liste = seite.waitForURL((u) => u.pathname === '/schueler' && u.hash === '#schueler-1');
  await seite.keyboard.press('Escape');
  await liste;
  pruefe(true, 'Escape ohne Feld führt zur Teilnehmerliste');

  // ---------------------------------------------------------------------------------------------
  // Squad search with the filter

  await seite.goto(`${basis}/erfassung`);
  gleich(await seite.title(), 'Ergebniserfassung - ZUQ-Tool', 'Titel der Suche');
  pruefe(await fokusErreicht(seite, () => document.activeElement.id === 'riegen-nummer'), 'Suchfeld hat den Fokus');
  gleich((await seite.locator('.fortschritt-text').textContent()).trim(), '5 von 6 Riegen abgeschlossen', 'Fortschritt');
  await bilder(seite, 'erfassung_suche');
  const sichtbar = (n) => seite.locator(`a.riegen-kasten[href="/erfassung/${n}"]`).isVisible();
  pruefe(await sichtbar(10), 'fertige Riege sichtbar');
  await seite.locator('#fertige-ausblenden').focus();
  await seite.keyboard.press('Space');
  pruefe(!(await sichtbar(10)), 'fertige Riege ausgeblendet');
  pruefe(!(await sichtbar(12)), 'fertige unplausible Riege ausgeblendet');
  pruefe(await sichtbar(11), 'abgeschlossene unvollständige Riege bleibt');
  pruefe(!(await sichtbar(7)), 'eben erfasste Riege ausgeblendet');
  pruefe(await sichtbar(8), 'Riege ohne Ergebnis bleibt');
  pruefe(await seite.locator('#alle-fertig').isHidden(), 'Hinweis „alle fertig“ verborgen');
  gleich(await seite.evaluate(() => localStorage.getItem('zuq-riegenfilter-aktiv')), '1', 'Filter gespeichert');
  pruefe(await seite.locator('a.riegen-kasten[href="/erfassung/12"]').evaluate((e) => e.classList.contains('unplausibel')),
    'unplausible Riege markiert');

  await seite.reload();
  pruefe(await seite.locator('#fertige-ausblenden').isChecked(), 'Filter nach dem Neuladen aktiv');
  pruefe(!(await sichtbar(10)), 'fertige Riege nach dem Neuladen ausgeblendet');
  await bilder(seite, 'erfassung_suche_gefiltert');
  await seite.locator('#fertige-ausblenden').focus();
  await seite.keyboard.press('Space');
  pruefe(await sichtbar(10), 'Filter ausgeschaltet');
  gleich(await seite.evaluate(() => localStorage.getItem('zuq-riegenfilter-aktiv')), '0', 'ausgeschaltet gespeichert');

  // Searching by number opens the squad; an unknown number is reported.
  await seite.locator('#riegen-nummer').focus();
  await seite.keyboard.type('9');
  await Promise.all([seite.waitForURL((u) => u.pathname === '/erfassung/9'), seite.keyboard.press('Enter')]);
  pruefe(true, 'Suche öffnet Riege 9');
  await seite.goto(`${basis}/erfassung`);
  await seite.locator('#riegen-nummer').focus();
  await seite.keyboard.type('077');
  gleich(await seite.locator('#riegen-nummer').inputValue(), '077', 'getippte Nummer');
  await Promise.all([seite.waitForURL((u) => u.search === '?nummer=077'), seite.keyboard.press('Enter')]);
  gleich(await seite.locator('p.fehler').textContent(), 'Riege Nr. 77 wurde nicht gefunden.', 'unbekannte Riege');

  gleich(konsole.join('\n'), '', 'keine Skriptfehler');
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
