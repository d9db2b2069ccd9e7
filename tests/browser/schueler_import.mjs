// Browsertest des Teilnehmer-Imports: Datei auf der Veranstaltungsseite hochladen, auf der Analyseseite eine
// mehrdeutige Spalte zuordnen und Problemzeilen mit echten Tastendrücken korrigieren, dann die übrige Zeile auf
// der Ergebnisseite nachtragen, in Debians Chromium über playwright-core.
// Aufruf: node tests/browser/schueler_import.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Analyse- und der Ergebnisseite ab (1280×800 und 800×1280).
import { mkdtempSync, rmSync, mkdirSync, writeFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { browserStarten, freierPort, gleich, konsoleSammeln, pruefe, testserverStarten, warteAufServer, zaehler, zeitgrenzeSetzen } from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node schueler_import.mjs <testserver>');
  process.exit(2);
}

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;
const daten = path.join(ort, 'daten');
const server = testserverStarten(serverProgramm, [String(port), daten]);

let browser;
const zeitgrenze = zeitgrenzeSetzen(server, 150);

// Row 2 is valid, row 3 has an unknown gender, row 4 an implausible date, row 5 no surname.
const LISTE = 'Vorname;VN;Nachname;Klasse;Geschlecht;Geburtsjahr\n' +
  'Jürgen;;Müller;5a;m;2014\n' +
  'Anna;;Berg;5b;x;2014\n' +
  'Ida;;Ohne;5b;w;1.1.1990\n' +
  'Ben;;;6a;m;2013\n';

try {
  await warteAufServer(basis, server);
  browser = await browserStarten(path.join(ort, 'profil'));
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);
  const datei = path.join(ort, 'liste.csv');
  writeFileSync(datei, LISTE);
  const bilder = process.env.ZUQ_BILDER;
  if (bilder) mkdirSync(bilder, { recursive: true });
  const fotografieren = async (name) => {
    if (!bilder) return;
    for (const [b, h] of [[800, 1280], [1280, 800]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.screenshot({ path: path.join(bilder, `${name}-${b}x${h}.png`), fullPage: false });
    }
  };
  const tippen = async (auswahl, text) => {
    await seite.click(auswahl);
    await seite.keyboard.press('Control+A');
    await seite.keyboard.type(text);
  };

  // --- Upload on the event page. ---
  await seite.goto(`${basis}/veranstaltung`);
  await seite.setInputFiles('#schueler_datei', datei);
  await Promise.all([seite.waitForNavigation(), seite.click('#schueler-import-section button[type="submit"]')]);
  gleich(await seite.title(), 'Teilnehmer importieren - ZUQ-Tool', 'Titel der Analyseseite');
  pruefe((await seite.locator('.info-box').textContent()).includes('Datei-Analyse erfolgreich!'), 'Analyse erfolgreich');
  gleich(await seite.locator('select[name="spalte_VN"]').inputValue(), 'vorname', 'VN ist als Vorname vorgewählt');
  gleich(await seite.locator('tbody tr').count(), 3, 'drei Problemzeilen');
  gleich(await seite.locator('input[name="zeile_4_geburtsdatum"]').inputValue(), '', 'ein Datum steht nicht im Jahresfeld');
  gleich(readdirSync(path.join(daten, 'import-zwischenablage')).length, 1, 'eine Zwischendatei');
  await fotografieren('schueler_import_interaktiv');

  // --- Corrections: VN is not read, Anna becomes weiblich, Ida gets her year; Ben stays without surname. ---
  await seite.selectOption('select[name="spalte_VN"]', '');
  await seite.click('input[name="zeile_3_geschlecht"][value="w"]');
  await tippen('input[name="zeile_4_geburtsdatum"]', '2015');
  await Promise.all([seite.waitForNavigation(), seite.click('.import-formular button[type="submit"]')]);
  gleich(await seite.title(), 'Import-Ergebnis - ZUQ-Tool', 'Titel der Ergebnisseite');
  pruefe((await seite.locator('.info-box').textContent()).includes('3 Teilnehmer importiert, 0 übersprungen'),
    'drei importiert');
  gleich(await seite.locator('tbody tr').count(), 1, 'eine Zeile bleibt');
  gleich(await seite.locator('input[name="zeile_5_vorname"]').inputValue(), 'Ben', 'Bens Zeile');
  pruefe(await seite.locator('input[name="zeile_5_geschlecht"][value="m"]').isChecked(), 'männlich vorgewählt');
  gleich(readdirSync(path.join(daten, 'import-zwischenablage')).length, 0, 'Zwischendatei gelöscht');
  await fotografieren('schueler_import_ergebnis');

  // --- The surname typed in, saved: back to the event page with the result card. ---
  await tippen('input[name="zeile_5_nachname"]', 'Klein');
  await Promise.all([seite.waitForNavigation(), seite.click('.import-formular button[type="submit"]')]);
  const url = new URL(seite.url());
  gleich(url.pathname, '/veranstaltung', 'zurück auf der Veranstaltungsseite');
  gleich(url.searchParams.get('status'), 'Korrektur abgeschlossen.', 'Status in der Adresse');
  gleich(url.hash, '#schueler-import-section', 'Sprung zum Import');
  const karte = await seite.locator('#schueler-import-section .ergebnis-karte').textContent();
  pruefe(karte.includes('1 Zeile(n) erfolgreich gespeichert.'), `Ergebniskarte: ${karte}`);
  pruefe(karte.includes('Insgesamt sind jetzt 4 Teilnehmer in 3 Klassen angelegt.'), 'Zusammenfassung');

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
