// Browsertest der Auswertungsseiten: Dashboard, Ergebnisbericht mit Druckvermerk, Bestenliste mit sortierbarer
// Tabelle, Einzel- und Gesamtdruck und den Druckregeln (PDF), in Debians Chromium über playwright-core.
// Aufruf: node tests/browser/auswertung.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos (1280×800 und 800×1280) und das PDF der Bestenliste ab.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  auswertungsdatenSql, browserStarten, freierPort, gleich, konsoleSammeln, pruefe, testserverStarten, warteAufServer,
  seitenTimerAbwarten, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node auswertung.mjs <testserver>');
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
    await seite.screenshot({ path: path.join(bilder, `${name}-${b}x${h}.png`) });
  }
  await seite.setViewportSize({ width: 1280, height: 800 });
}

// Replaces window.print: counts calls and records what the page looked like while printing.
const DRUCK_ERSATZ = () => {
  window.__drucke = [];
  window.print = () => {
    const seite = document.getElementById('bestenliste-seite');
    window.__drucke.push({
      offen: Array.from(document.querySelectorAll('details.bestenliste-gruppe')).map((g) => g.open),
      ausgeblendet: document.querySelectorAll('.beim-einzeldruck-ausblenden').length,
      einzeln: !!(seite && seite.classList.contains('drucke-einzelgruppe')),
    });
  };
};

try {
  await warteAufServer(basis, server);
  browser = await browserStarten(path.join(ort, 'profil'));
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);

  // --- Dashboard ---
  await seite.goto(`${basis}/dashboard`);
  gleich(await seite.locator('h1').textContent(), 'Dashboard', 'Überschrift Dashboard');
  gleich(await seite.locator('.kachel').count(), 4, 'vier Kacheln');
  gleich((await seite.locator('.kachel').first().locator('.kachel-zahl').textContent()).trim(), '68', 'Teilnehmer');
  gleich(await seite.locator('#fortschritt-riegen .balken-teil').count(), 2, 'Riegen: fertig und teilweise');
  const klassen = await seite.locator('.klasse-name').allTextContents();
  gleich(klassen.join(','), '5a,5b,6a,7c', 'Klassen in natürlicher Folge');
  await fotos(seite, 'dashboard');

  // --- Result report: the button marks the print, then opens the print dialog. ---
  await seite.addInitScript(() => {
    window.__gedruckt = 0;
    window.print = () => { window.__gedruckt++; };
  });
  await seite.goto(`${basis}/ergebnisbericht`);
  const markiert = seite.waitForRequest((r) => r.url().endsWith('/ergebnisbericht/gedruckt-markieren') && r.method() === 'POST');
  const antwort = seite.waitForResponse((r) => r.url().endsWith('/ergebnisbericht/gedruckt-markieren'));
  await seite.locator('#bericht-drucken').click();
  await markiert;
  gleich((await antwort).status(), 204, 'Druckvermerk 204');
  gleich(await seite.evaluate(() => window.__gedruckt), 1, 'Druckdialog geöffnet');
  const veranstaltungen = path.join(datenordner, 'veranstaltungen');
  const faden = readdirSync(veranstaltungen).map((n) => path.join(veranstaltungen, n, 'roter_faden.json')).find(existsSync);
  pruefe(faden && /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d/.test(JSON.parse(readFileSync(faden, 'utf8')).bericht_erstellt_am),
    'bericht_erstellt_am im roten Faden');
  await fotos(seite, 'ergebnisbericht');
  if (bilder) await seite.pdf({ path: path.join(bilder, 'ergebnisbericht.pdf'), format: 'A4', preferCSSPageSize: true });

  // --- Best list: sorting ---
  const liste = await browser.newPage();
  konsoleSammeln(liste, konsole);
  await liste.addInitScript(DRUCK_ERSATZ);
  await liste.goto(`${basis}/bestenliste?gruppierung=klasse`);
  const tabelle = liste.locator('details.bestenliste-gruppe').first().locator('table.sortierbar');
  const kopf = (text) => tabelle.locator('th', { hasText: text }).first();
  const spalte = async (i) => tabelle.locator('tbody tr').evaluateAll(
    (zeilen, n) => zeilen.map((z) => z.cells[n].getAttribute('data-wert') || z.cells[n].textContent.trim()), i);
  gleich(await kopf('Rang').getAttribute('aria-sort'), 'ascending', 'Rang vorsortiert');
  gleich(await kopf('Punkte').getAttribute('aria-sort'), 'none', 'Punkte unsortiert');
  await kopf('Rang').click();
  gleich(await kopf('Rang').getAttribute('aria-sort'), 'descending', 'Rang: nach Vorsortierung absteigend');
  const raenge = (await spalte(0)).map(Number);
  pruefe(raenge.length > 10 && raenge.every((w, i) => i === 0 || raenge[i - 1] >= w), 'Ränge absteigend');
  const punkteSpalte = await kopf('Punkte').evaluate((th) => th.cellIndex);
  await kopf('Punkte').click();
  gleich(await kopf('Punkte').getAttribute('aria-sort'), 'descending', 'Punkte: zuerst absteigend');
  gleich(await kopf('Rang').getAttribute('aria-sort'), 'none', 'Rang zurückgesetzt');
  const absteigend = (await spalte(punkteSpalte)).map(Number);
  pruefe(absteigend.every((w, i) => i === 0 || absteigend[i - 1] >= w), 'Punkte absteigend sortiert');
  await kopf('Punkte').focus();
  await liste.keyboard.press('Enter');
  gleich(await kopf('Punkte').getAttribute('aria-sort'), 'ascending', 'Enter sortiert aufsteigend');
  const aufsteigend = (await spalte(punkteSpalte)).map(Number);
  pruefe(aufsteigend.every((w, i) => i === 0 || aufsteigend[i - 1] <= w), 'Punkte aufsteigend sortiert');
  await kopf('Rang').click();
  gleich(await kopf('Rang').getAttribute('aria-sort'), 'ascending', 'Rang nach Zurücksetzen: zuerst aufsteigend');
  await kopf('Nachname').focus();
  await liste.keyboard.press(' ');
  gleich(await kopf('Nachname').getAttribute('aria-sort'), 'ascending', 'Leertaste sortiert Text aufsteigend');
  const namen = await spalte(1);
  const sortiert = [...namen].sort(new Intl.Collator('de', { sensitivity: 'base' }).compare);
  gleich(namen.join('|'), sortiert.join('|'), 'Nachnamen nach deutscher Ordnung');

  // --- Best list: printing one group, then all ---
  const gruppen = liste.locator('details.bestenliste-gruppe');
  const anzahl = await gruppen.count();
  gleich(anzahl, 4, 'vier Gruppen');
  await gruppen.nth(2).locator('summary').click(); // open 6a by hand
  await gruppen.nth(1).locator('summary').click(); // then 5b, whose print button is used
  await gruppen.nth(1).locator('.bestenliste-gruppe-drucken').click();
  let drucke = await liste.evaluate(() => window.__drucke);
  gleich(drucke.length, 1, 'Einzeldruck gedruckt');
  gleich(drucke[0].einzeln, true, 'Seite im Einzeldruck');
  gleich(drucke[0].ausgeblendet, anzahl - 1, 'andere Gruppen ausgeblendet');
  await liste.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  await liste.evaluate(() => window.onafterprint && window.onafterprint());
  gleich(await liste.locator('.beim-einzeldruck-ausblenden').count(), 0, 'Ausblendung aufgehoben');
  gleich(await liste.locator('.drucke-einzelgruppe').count(), 0, 'Einzeldruck beendet');
  gleich((await gruppen.evaluateAll((g) => g.map((x) => x.open))).join(','), 'true,true,true,false', 'Offene Gruppen wie vorher');

  await gruppen.nth(2).locator('summary').click(); // close 6a again
  await liste.locator('.bestenliste-alle-drucken').click();
  drucke = await liste.evaluate(() => window.__drucke);
  gleich(drucke[1].offen.join(','), 'true,true,true,true', 'Gesamtdruck öffnet alle Gruppen');
  // No after-print event: the first mouse movement after two seconds cleans up.
  await seitenTimerAbwarten(liste, 2200);
  await liste.mouse.move(50, 50);
  await liste.mouse.move(60, 60);
  gleich((await gruppen.evaluateAll((g) => g.map((x) => x.open))).join(','), 'true,true,false,false', 'nach der Bewegung wie vorher');
  await fotos(liste, 'bestenliste');

  // --- The print rules as Chromium applies them: one PDF of all groups. ---
  const pdfSeite = await browser.newPage();
  await pdfSeite.goto(`${basis}/bestenliste?gruppierung=klasse`);
  await pdfSeite.evaluate(() => document.querySelectorAll('details.bestenliste-gruppe').forEach((g) => { g.open = true; }));
  await pdfSeite.emulateMedia({ media: 'print' });
  const pdf = await pdfSeite.pdf({ preferCSSPageSize: true });
  pruefe(pdf.length > 1000, 'PDF erzeugt');
  const seiten = (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
  // 4 groups; 5a, 5b and 6a with 2 + 4 lists each (5a over more than one page), 7c with its total list only.
  pruefe(seiten >= 19, `PDF hat jede Liste auf eigener Seite (${seiten} Seiten)`);
  if (bilder) writeFileSync(path.join(bilder, 'bestenliste.pdf'), pdf);
  await pdfSeite.close();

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
