// Browsertest des Urkunden-Editors mit offenem Vorschau-Fenster: eine getippte Position erscheint in der
// Vorschau, die Einstellungen der Vorschau überstehen ein Neuladen, ein eigener Scan ersetzt den mitgelieferten.
// Aufruf: node tests/browser/urkunden_layout.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos von Editor und Vorschau ab (1280×800 und 800×1280).
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WARTEFRIST, browserStarten, freierPort, gleich, konsoleSammeln, pruefe, testserverStarten, warteAufServer, zaehler, zeitgrenzeSetzen } from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node urkunden_layout.mjs <testserver>');
  process.exit(2);
}
const hier = path.dirname(fileURLToPath(import.meta.url));
const scanDatei = path.join(hier, '..', '..', 'src', 'server', 'ressourcen', 'static', 'images', 'urkunden', 'vorlage-sieger.jpg');

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')]);

let browser;
const zeitgrenze = zeitgrenzeSetzen(server, 150);

// Whether `bedingung` comes true before WARTEFRIST: a check that fails without ending the test.
async function warteBis(bedingung, ms = WARTEFRIST) {
  const ende = Date.now() + ms;
  for (;;) {
    if (await bedingung()) return true;
    if (Date.now() > ende) return false;
    await new Promise((w) => setTimeout(w, 25));
  }
}

try {
  await warteAufServer(basis, server);
  browser = await browserStarten(path.join(ort, 'profil'));
  const editor = await browser.newPage();
  const konsole = konsoleSammeln(editor);
  const vorschau = await browser.newPage();
  konsoleSammeln(vorschau, konsole);

  await editor.goto(`${basis}/urkunden/layout`);
  gleich(await editor.title(), 'Urkunden-Positionen - ZUQ-Tool', 'Titel des Editors');
  await vorschau.goto(`${basis}/urkunden/layout/vorschau`);
  gleich(await vorschau.title(), 'Urkunden-Vorschau ZUQ-Tool', 'Titel der Vorschau');
  const jahr = vorschau.locator('#vorschau-svg text[data-feld="jahr"]');
  pruefe(await warteBis(async () => (await jahr.count()) === 1), 'Vorschau zeichnet das Jahr');
  gleich(await jahr.getAttribute('x'), '112', 'Jahr an der Standardposition');

  // --- Typing in the editor moves the field in the open preview. ---
  await editor.click('#reiter-teilnahme');
  const feld = editor.locator('input[name="teilnahme__jahr__x"]');
  await feld.click();
  await editor.keyboard.press('Control+A');
  const getippt = Date.now();
  await editor.keyboard.type('50,5');
  pruefe(await warteBis(async () => (await jahr.getAttribute('x')) === '50.5'),
    `Jahr folgt der Eingabe (nach ${Date.now() - getippt} ms: x=${await jahr.getAttribute('x')})`);
  pruefe(await editor.locator('#layout-ungespeichert').isVisible(), 'Ungespeichert-Hinweis erscheint');

  // The editor's tab follows the fragment, and the preview follows the editor's kind.
  await editor.click('#reiter-ehren');
  gleich(new URL(editor.url()).hash, '#ehren', 'Reiter im Fragment');
  pruefe(await warteBis(async () => (await vorschau.locator('.vorschau-typ[data-typ="ehren"]').getAttribute('aria-pressed')) === 'true'),
    'Vorschau wechselt zur Ehrenurkunde');
  await editor.keyboard.press('ArrowRight');
  gleich(new URL(editor.url()).hash, '#schriftart', 'Pfeiltaste wechselt den Reiter');

  // Saving keeps the tab and shows the mark.
  await Promise.all([editor.waitForNavigation(), editor.click('button[name="aktion"][value="speichern"]')]);
  gleich(new URL(editor.url()).hash, '#schriftart', 'nach dem Speichern derselbe Reiter');
  pruefe(await editor.locator('#layout-gespeichert').isVisible(), '„✓ Gespeichert“ erscheint');
  await editor.click('#reiter-teilnahme');
  gleich(await editor.locator('input[name="teilnahme__jahr__x"]').inputValue(), '50,5', 'gespeicherter Wert mit Komma');

  // --- Preview settings: stored in the browser, back after a reload; zoom bounds. ---
  await vorschau.click('.vorschau-typ[data-typ="teilnahme"]');
  await vorschau.click('#vorschau-raster');
  await vorschau.click('#vorschau-schwarz');
  await vorschau.selectOption('#vorschau-beispiel', '3');
  await vorschau.focus('#vorschau-deckkraft');
  for (let i = 0; i < 7; i++) await vorschau.keyboard.press('ArrowLeft');
  gleich(await vorschau.inputValue('#vorschau-deckkraft'), '35', 'Deckkraft mit Pfeiltasten auf 35');
  await vorschau.click('#vorschau-hintergrund');
  pruefe(await vorschau.locator('#vorschau-deckkraft-gruppe').isHidden(), 'ohne Hintergrund kein Deckkraft-Regler');
  await vorschau.click('#vorschau-hintergrund');
  await vorschau.click('#vorschau-svg');
  for (let i = 0; i < 5; i++) await vorschau.keyboard.press('-');
  gleich(await vorschau.textContent('#vorschau-zoom-passend'), '50 %', 'Zoom bleibt bei 50 %');
  pruefe(await vorschau.locator('#vorschau-zoom-aus').isDisabled(), '„−“ bei 50 % gesperrt');
  await vorschau.keyboard.press('+');
  gleich(await vorschau.textContent('#vorschau-zoom-passend'), '63 %', 'Zoom × 1,25');
  const breiteBei63 = Number(await vorschau.locator('#vorschau-svg').getAttribute('width'));
  await vorschau.keyboard.press('0');
  const breiteBei100 = Number(await vorschau.locator('#vorschau-svg').getAttribute('width'));
  pruefe(Math.abs(breiteBei63 / breiteBei100 - 0.625) < 0.02, `SVG-Breite folgt dem Zoom (${breiteBei63} zu ${breiteBei100})`);
  await vorschau.keyboard.press('+');
  await vorschau.keyboard.press('+');

  await vorschau.reload();
  pruefe(await warteBis(async () => (await vorschau.locator('#vorschau-svg line').count()) > 10), 'Raster nach dem Neuladen');
  pruefe(await vorschau.isChecked('#vorschau-raster'), 'Raster gemerkt');
  pruefe(await vorschau.isChecked('#vorschau-schwarz'), 'Text schwarz gemerkt');
  pruefe(await vorschau.isChecked('#vorschau-hintergrund'), 'Hintergrund gemerkt');
  gleich(await vorschau.inputValue('#vorschau-deckkraft'), '35', 'Deckkraft gemerkt');
  gleich(await vorschau.inputValue('#vorschau-beispiel'), '3', 'Beispiel gemerkt');
  gleich(await vorschau.locator('#vorschau-svg text[data-feld="jahr"]').getAttribute('fill'), '#000000', 'Text schwarz gezeichnet');
  gleich(await vorschau.locator('#vorschau-svg [data-feld="scan"]').getAttribute('opacity'), '0.35', 'Scan mit gemerkter Deckkraft');
  // The zoom belongs to the window's session only: a new opening fits the page again.
  gleich(await vorschau.textContent('#vorschau-zoom-passend'), '100 %', 'Zoom nach dem Neuladen eingepasst');

  // --- An own scan through the preview replaces the built-in one; a second upload replaces the first. ---
  const scan = vorschau.locator('#vorschau-svg [data-feld="scan"]');
  gleich(await scan.getAttribute('data-quelle'), 'standard', 'zuerst die mitgelieferte Urkunde');
  await vorschau.setInputFiles('#vorschau-scan-datei', scanDatei);
  pruefe(await warteBis(async () => (await vorschau.textContent('#vorschau-scan-status')) === '✓ Scan gespeichert'), 'Scan gespeichert');
  pruefe(await warteBis(async () => (await scan.getAttribute('data-quelle')) === 'eigen'), 'eigener Scan gezeigt');
  const ersteAdresse = await scan.getAttribute('href');
  pruefe(ersteAdresse.startsWith('/urkunden/layout/vorlage/teilnahme?v='), `Adresse des eigenen Scans (${ersteAdresse})`);
  gleich(await vorschau.textContent('#vorschau-scan-text'), 'Anderen Scan wählen', 'Knopftext nach dem Hochladen');
  pruefe(await vorschau.locator('#vorschau-scan-entfernen').isVisible(), 'Entfernen-Knopf sichtbar');
  const geladen = await vorschau.evaluate(async (u) => (await fetch(u)).headers.get('content-type'), ersteAdresse);
  gleich(geladen, 'image/jpeg', 'eigener Scan abrufbar');
  await vorschau.setInputFiles('#vorschau-scan-datei', scanDatei);
  pruefe(await warteBis(async () => (await scan.getAttribute('href')) !== ersteAdresse), 'zweiter Scan ersetzt den ersten');

  // --- The organiser line as the certificate prints it: typed large, it is set smaller so that it ends 5 mm
  // inside the paper with its whole date. ---
  await editor.click('#reiter-teilnahme');
  await editor.locator('input[name="teilnahme__veranstalter_datum__groesse"]').click();
  await editor.keyboard.press('Control+A');
  await editor.keyboard.type('40');
  const zeile = vorschau.locator('#vorschau-svg text[data-feld="veranstalter_datum"]');
  const lage = () => vorschau.evaluate(() => {
    const t = document.querySelector('#vorschau-svg text[data-feld="veranstalter_datum"]');
    const b = t.getBBox();
    return { rechts: b.x + b.width, seite: Number(t.ownerSVGElement.getAttribute('viewBox').split(' ')[2]), text: t.textContent };
  });
  pruefe(await warteBis(async () => Number(await zeile.getAttribute('font-size')) > 12 * 25.4 / 72),
    `Vorschau folgt der Größe (${await zeile.getAttribute('font-size')})`);
  const gross = await lage();
  pruefe(gross.rechts <= gross.seite - 5 + 0.3, `Veranstalterzeile endet 5 mm vor dem Rand (${gross.rechts} von ${gross.seite} mm)`);
  pruefe(/^Quarzrat für Sport, \d\d\.\d\d\.\d{4}$/.test(gross.text), `Veranstalter und ganzes Datum (${gross.text})`);
  await editor.locator('input[name="teilnahme__veranstalter_datum__groesse"]').click();
  await editor.keyboard.press('Control+A');
  await editor.keyboard.type('12');
  pruefe(await warteBis(async () => Math.abs(Number(await zeile.getAttribute('font-size')) - 12 * 25.4 / 72) < 0.01),
    'wieder 12 pt');

  // --- A size of 1e20 typed for the name: the preview keeps the stored size and goes on following the form,
  // and saving refuses the value with a sentence while it saves the rest. ---
  const name = vorschau.locator('#vorschau-svg text[data-feld="name"]');
  const nameGroesse = await name.getAttribute('font-size');
  await editor.locator('input[name="teilnahme__name__groesse"]').click();
  await editor.keyboard.press('Control+A');
  await editor.keyboard.type('1e20');
  await editor.locator('input[name="teilnahme__jahr__x"]').click();
  await editor.keyboard.press('Control+A');
  await editor.keyboard.type('60');
  pruefe(await warteBis(async () => (await jahr.getAttribute('x')) === '60'), 'Vorschau folgt weiter der Eingabe');
  gleich(await name.getAttribute('font-size'), nameGroesse, 'Name in der gespeicherten Größe');
  await Promise.all([editor.waitForNavigation(), editor.click('button[name="aktion"][value="speichern"]')]);
  const abgelehnt = 'Teilnehmerurkunde, Name, Größe: „1e20“ liegt nicht zwischen 7 und 200 pt; der bisherige Wert bleibt.';
  gleich((await editor.locator('.flash-error').textContent()).trim(), abgelehnt, 'Speichern nennt den abgelehnten Wert');
  await editor.click('#reiter-teilnahme');
  gleich(await editor.locator('input[name="teilnahme__name__groesse"]').inputValue(), '14', 'Name behält 14 pt');
  gleich(await editor.locator('input[name="teilnahme__jahr__x"]').inputValue(), '60', 'der Rest ist gespeichert');
  if (process.env.ZUQ_BILDER) {
    mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await editor.setViewportSize({ width: b, height: h });
      await editor.screenshot({ path: path.join(process.env.ZUQ_BILDER, `urkunden_layout_abgelehnt-${b}x${h}.png`) });
    }
    await editor.setViewportSize({ width: 1280, height: 800 });
  }

  if (process.env.ZUQ_BILDER) {
    mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
    await vorschau.click('#vorschau-raster');
    await vorschau.click('#vorschau-schwarz');
    await vorschau.click('#vorschau-scan-entfernen');
    await warteBis(async () => (await scan.getAttribute('data-quelle')) === 'standard');
    // Photographed once the preview has drawn its fields on the standard scan and painted that.
    const gezeichnet = async (typ) => {
      await warteBis(async () => (await vorschau.locator('#vorschau-svg text').count()) > 0
        && (await scan.getAttribute('data-quelle')) === 'standard'
        && (!typ || (await vorschau.locator(`.vorschau-typ[data-typ="${typ}"]`).getAttribute('aria-pressed')) === 'true'));
      await vorschau.evaluate(() => new Promise((w) => requestAnimationFrame(() => requestAnimationFrame(w))));
    };
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await editor.setViewportSize({ width: b, height: h });
      await editor.goto(`${basis}/urkunden/layout#teilnahme`);
      await editor.screenshot({ path: path.join(process.env.ZUQ_BILDER, `urkunden_layout-${b}x${h}.png`) });
      await editor.goto(`${basis}/urkunden/layout#schriftart`);
      await editor.screenshot({ path: path.join(process.env.ZUQ_BILDER, `urkunden_layout_schrift-${b}x${h}.png`) });
      await editor.goto(`${basis}/urkunden/layout#bilder`);
      await editor.screenshot({ path: path.join(process.env.ZUQ_BILDER, `urkunden_layout_bilder-${b}x${h}.png`) });
      await vorschau.setViewportSize({ width: b, height: h });
      await vorschau.reload();
      await gezeichnet();
      await vorschau.screenshot({ path: path.join(process.env.ZUQ_BILDER, `urkunden_vorschau-${b}x${h}.png`) });
      await vorschau.click('.vorschau-typ[data-typ="ehren"]');
      await gezeichnet('ehren');
      await vorschau.screenshot({ path: path.join(process.env.ZUQ_BILDER, `urkunden_vorschau_ehren-${b}x${h}.png`) });
    }
    await vorschau.setViewportSize({ width: 620, height: 880 });
    await vorschau.reload();
    await gezeichnet();
    await vorschau.screenshot({ path: path.join(process.env.ZUQ_BILDER, 'urkunden_vorschau-620x880.png') });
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
