// Browsertest des Änderungsverlaufs von Ende zu Ende: ein vertippter Wert in der Riegenerfassung (echte
// Tastendrücke, automatisches Speichern), auf der Verlaufsseite rückgängig gemacht, danach zeigt die
// Riegenerfassung wieder den alten Wert und die alten Punkte; dazu Suche und Leeren mit Bestätigung, in
// Debians Chromium über playwright-core.
// Aufruf: node tests/browser/verlauf.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Seite ab (1280×800 und 800×1280).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  browserStarten, disziplinSql, freierPort, gleich, konsoleSammeln, pruefe, riegeSql, schuelerSql, teilnahmeSql,
  testserverStarten, warteAufServer, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node verlauf.mjs <testserver>');
  process.exit(2);
}

const jahr = new Date().getFullYear() - 10;
// Squad 7 (50 m sprint, girls 9-12) with two pupils, and three older entries of other kinds and devices.
const DATEN = `
${disziplinSql([{ id: 1 }])};
${riegeSql([{ id: 1, klasse: '3a', nummer: 7 }])};
${schuelerSql([
    { id: 1, vorname: 'Anna', nachname: 'Adler', klasse: '3a', geburtsjahr: jahr, nummer: 11 },
    { id: 2, vorname: 'Berta', nachname: 'Brandt', klasse: '3a', geburtsjahr: jahr, nummer: 12 },
  ])};
${teilnahmeSql([{ id: 1 }, { id: 2, schueler_id: 2 }])};
CREATE TABLE IF NOT EXISTS aenderungsverlauf (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            zeitpunkt TEXT NOT NULL,
            art TEXT NOT NULL,
            beschreibung TEXT NOT NULL,
            quelle TEXT NOT NULL,
            davor TEXT,
            danach TEXT,
            rueckgaengig_am TEXT
        );
INSERT INTO aenderungsverlauf (zeitpunkt, art, beschreibung, quelle, davor, danach, rueckgaengig_am) VALUES
  ('2026-06-18 08:01:12', 'schueler_anlegen', 'Brandt, Berta (3a) angelegt', 'Hauptrechner', NULL, '{}', NULL),
  ('2026-06-18 08:15:40', 'teilnahme_entfernen', 'Müller-Lüdenscheidt, Johanna-Katharina (3a): Riegen-Zuordnung Sprint entfernt', 'Gerät 192.168.178.23', '{}', NULL, '2026-06-18 08:16:02'),
  ('2026-06-18 08:20:00', 'import', 'Teilnehmerliste eingelesen', 'Gerät im Netzwerk', NULL, NULL, NULL);
`;

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const sqlDatei = path.join(ort, 'daten.sql');
writeFileSync(sqlDatei, DATEN);
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')], { ZUQ_TEST_SQL: sqlDatei });

let browser;
const zeitgrenze = zeitgrenzeSetzen(server, 150);

try {
  await warteAufServer(basis, server);
  browser = await browserStarten(path.join(ort, 'profil'));
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);

  const feld = (id) => seite.locator(`#leistung_${id}`);
  const punkte = (id) => seite.locator('tr', { has: feld(id) }).locator('.punkte').textContent();
  const speichern = async (id, ziffern) => {
    for (const z of ziffern) await seite.keyboard.press(z);
    const antwort = seite.waitForResponse((r) => r.url().endsWith('/erfassung/7/autosave'));
    await seite.keyboard.press('Enter');
    gleich((await antwort).status(), 200, `Speichern von ${ziffern}`);
    // The response event comes before the page has read the answer; the check mark appears with the points.
    await seite.locator('tr', { has: feld(id) }).locator('.autosave-haken.sichtbar').waitFor();
  };
  const zeilen = () => seite.locator('table.verlauf-tabelle tbody tr');
  const meldungen = () => seite.locator('.flash').allTextContents();

  // --- The right value, then a mistyped one over it. ---
  await seite.goto(`${basis}/erfassung/7`);
  await feld(1).focus();
  await speichern(1, '84');
  const richtigePunkte = await punkte(1);
  pruefe(/^\d+$/.test(richtigePunkte), `Punkte für 8,4 (${richtigePunkte})`);
  await feld(1).focus();
  await seite.keyboard.press('Control+A');
  await speichern(1, '95');
  gleich(await feld(1).inputValue(), '9,5', 'vertippter Wert steht');
  pruefe(await punkte(1) !== richtigePunkte, 'andere Punkte für 9,5');

  // --- The history page lists both saves, newest first. ---
  await seite.goto(`${basis}/verlauf`);
  gleich(await seite.title(), 'Änderungsverlauf - ZUQ-Tool', 'Titel');
  gleich(await zeilen().count(), 5, 'fünf Einträge');
  const neueste = zeilen().first();
  gleich(await neueste.locator('.verlauf-art').textContent(), 'Ergebnis', 'Art des neuesten Eintrags');
  gleich(await neueste.locator('.verlauf-beschreibung').textContent(), 'Adler, Anna (3a), Sprint: 8,4\u202Fs → 9,5\u202Fs',
    'Beschreibung des neuesten Eintrags');
  gleich(await neueste.locator('.verlauf-quelle').textContent(), 'Hauptrechner', 'Quelle');
  gleich((await seite.locator('.verlauf-summe').textContent()).trim(), '5 von 5 Einträgen.', 'Summenzeile');
  gleich(await seite.locator('text=Änderung').count() > 0, true, 'unbekannte Art als Änderung');
  gleich(await zeilen().nth(3).getAttribute('class'), 'verlauf-zurueckgenommen', 'zurückgenommener Eintrag markiert');
  gleich(await zeilen().nth(3).locator('button').count(), 0, 'kein Knopf am zurückgenommenen Eintrag');

  if (process.env.ZUQ_BILDER) {
    mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `verlauf-${b}x${h}.png`), fullPage: true });
    }
    await seite.setViewportSize({ width: 1280, height: 800 });
  }

  // --- Undo the mistyped value. ---
  await Promise.all([seite.waitForURL(`${basis}/verlauf`), neueste.locator('button', { hasText: 'Rückgängig' }).click()]);
  gleich(JSON.stringify(await meldungen()), JSON.stringify(['Ergebnis zurückgesetzt.']), 'Meldung nach dem Rückgängigmachen');
  gleich(await zeilen().count(), 5, 'kein neuer Eintrag');
  gleich(await zeilen().first().getAttribute('class'), 'verlauf-zurueckgenommen', 'Eintrag als zurückgenommen markiert');
  pruefe((await zeilen().first().locator('.verlauf-aktion').textContent()).includes('rückgängig gemacht'),
    'Text „rückgängig gemacht“');

  // --- The squad page shows the old value and its points again. ---
  await seite.goto(`${basis}/erfassung/7`);
  gleich(await feld(1).inputValue(), '8,4', 'alter Wert in der Riegenerfassung');
  gleich(await punkte(1), richtigePunkte, 'alte Punkte in der Riegenerfassung');

  // --- The evaluation sees it too: the result export is built from the evaluation of every pupil (Anna has one
  // discipline only, so she has no total yet). ---
  const export_ = await seite.request.get(`${basis}/ergebnisbericht/export.csv`);
  gleich(export_.status(), 200, 'Ergebnisexport');
  const adler = (await export_.text()).split(/\r?\n/).find((z) => z.includes('Adler'))?.split(';') ?? [];
  pruefe(adler.includes('8,4') && !adler.includes('9,5'), `alter Wert in der Auswertung (${adler.join(';')})`);

  // --- The first save can be undone as well (8,4 stands again); an entry of an unknown kind cannot. ---
  await seite.goto(`${basis}/verlauf`);
  await Promise.all([seite.waitForURL(`${basis}/verlauf`), zeilen().nth(1).locator('button').click()]);
  gleich(JSON.stringify(await meldungen()), JSON.stringify(['Ergebnis zurückgesetzt.']), 'erstes Speichern zurückgenommen');
  await Promise.all([seite.waitForURL(`${basis}/verlauf`), zeilen().nth(2).locator('button').click()]);
  gleich(JSON.stringify(await meldungen()), JSON.stringify(['Diese Art von Änderung lässt sich nicht rückgängig machen.']),
    'Eintrag unbekannter Art abgelehnt');

  // --- Search with real key presses; "Alle zeigen" goes back. ---
  await seite.locator('#verlauf-suchfeld').focus();
  await seite.keyboard.type(' MÜLLER ');
  await Promise.all([seite.waitForURL(/\?q=/), seite.keyboard.press('Enter')]);
  gleich(await zeilen().count(), 1, 'ein Treffer');
  gleich((await seite.locator('.verlauf-summe').textContent()).trim(), '1 von 5 Einträgen (gefiltert).', 'gefilterte Summe');
  gleich(await seite.locator('#verlauf-suchfeld').inputValue(), 'MÜLLER', 'Suchtext ohne Leerraum');
  await Promise.all([seite.waitForURL(`${basis}/verlauf`), seite.locator('a', { hasText: 'Alle zeigen' }).click()]);
  gleich(await zeilen().count(), 5, 'wieder alle Einträge');

  // --- Clearing needs the check box. ---
  const leeren = seite.locator('button', { hasText: 'Verlauf leeren' });
  // A form is sent from within the click itself (its submit event comes first); the click is over once it returns.
  await seite.evaluate(() => {
    window.zuqAbgeschickt = false;
    document.addEventListener('submit', () => { window.zuqAbgeschickt = true; }, true);
  });
  await leeren.click();
  gleich(await seite.evaluate(() => window.zuqAbgeschickt), false, 'ohne Häkchen nicht abgeschickt');
  gleich(await zeilen().count(), 5, 'ohne Häkchen nichts geleert');
  await seite.locator('input[name="bestaetigung"]').check();
  await Promise.all([seite.waitForURL(`${basis}/verlauf`), leeren.click()]);
  gleich(JSON.stringify(await meldungen()),
    JSON.stringify(['Der Änderungsverlauf wurde geleert. Bisherige Änderungen lassen sich nicht mehr rückgängig machen.']),
    'Meldung nach dem Leeren');
  gleich(await seite.locator('.verlauf-leer').textContent(), 'Es wurde noch nichts geändert.', 'leerer Verlauf');
  gleich(await leeren.count(), 0, 'keine Karte zum Leeren bei leerem Verlauf');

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
