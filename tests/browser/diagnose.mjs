// Browsertest der Diagnose- und PIN-Seiten: das Kopieren des Fehlerberichts (Zwischenablage, ihre
// Verweigerung und der Weg über den Kopierbefehl) und die PIN-Seite, in Debians Chromium über playwright-core.
// Aufruf: node tests/browser/diagnose.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Seiten ab (1280×800 und 800×1280).
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { browserStarten, fokusErreicht, freierPort, gleich, pruefe, testserverStarten, warteAufServer, zaehler, zeitgrenzeSetzen } from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node diagnose.mjs <testserver>');
  process.exit(2);
}

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;
const daten = path.join(ort, 'daten');
const bericht = '==== Fehlerbericht 20260314-090500-abcd ====\nProgramm: ZUQ-Tool\nFehler: <b>kaputt</b> & mehr\n';
// PIN 123456 (the hashlib vector of the unit tests).
mkdirSync(daten, { recursive: true });
writeFileSync(path.join(daten, 'netzwerk_pin.json'), '{"salt": "000102030405060708090a0b0c0d0e0f", "hash": '
  + '"56e0f12982d8214698f473a77b69d38525948dfc7fefe58a8594e0447a4f8eea"}');
const server = testserverStarten(serverProgramm, [String(port), daten]);

let browser;
const zeitgrenze = zeitgrenzeSetzen(server, 120);

try {
  await warteAufServer(basis, server);
  // After the start, whose own report (if any) it replaces.
  mkdirSync(path.join(daten, 'protokoll'), { recursive: true });
  writeFileSync(path.join(daten, 'protokoll', 'error.log'), bericht);
  browser = await browserStarten(path.join(ort, 'profil'));
  await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: basis });
  const konsole = [];
  const neueSeite = async () => {
    const s = await browser.newPage();
    s.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') konsole.push(`${m.type()}: ${m.text()}`); });
    s.on('pageerror', (e) => konsole.push(`pageerror: ${e.message}`));
    return s;
  };
  const markiert = (s) => s.evaluate(() => {
    const f = document.getElementById('fehlerbericht');
    return document.activeElement === f && f.selectionStart === 0 && f.selectionEnd === f.value.length;
  });

  // --- The clipboard takes the report. ---
  const seite = await neueSeite();
  await seite.goto(`${basis}/fehlerprotokoll`);
  gleich(await seite.title(), 'Fehlerbericht - ZUQ-Tool', 'Titel');
  gleich(await seite.locator('#fehlerbericht').inputValue(), bericht, 'Bericht im Textfeld als Text');
  await seite.click('#kopieren-knopf');
  await seite.locator('#kopieren-status', { hasText: 'In die Zwischenablage kopiert.' }).waitFor();
  gleich(await seite.evaluate(() => navigator.clipboard.readText()), bericht, 'Zwischenablage hält den Bericht');

  // --- The clipboard refuses: the text is selected for Ctrl+C. ---
  const verweigert = await neueSeite();
  await verweigert.addInitScript(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('verweigert', 'NotAllowedError'));
  });
  await verweigert.goto(`${basis}/fehlerprotokoll`);
  await verweigert.click('#kopieren-knopf');
  await verweigert.locator('#kopieren-status', { hasText: 'Konnte nicht automatisch kopiert werden' }).waitFor();
  gleich(await verweigert.locator('#kopieren-status').textContent(),
    'Konnte nicht automatisch kopiert werden - der Text ist markiert, bitte mit Strg+C bzw. Cmd+C kopieren.',
    'Hinweis bei verweigerter Zwischenablage');
  pruefe(await markiert(verweigert), 'Text ist nach der Verweigerung markiert');

  // --- No clipboard interface: the copy command, and its failure. ---
  const ohne = await neueSeite();
  await ohne.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined, configurable: true });
    document.execCommand = () => false;
  });
  await ohne.goto(`${basis}/fehlerprotokoll`);
  await ohne.click('#kopieren-knopf');
  gleich(await ohne.locator('#kopieren-status').textContent(),
    'Konnte nicht automatisch kopiert werden - der Text ist markiert, bitte mit Strg+C bzw. Cmd+C kopieren.',
    'Hinweis ohne Zwischenablage, Kopierbefehl gescheitert');
  pruefe(await markiert(ohne), 'Text ist ohne Zwischenablage markiert');
  const befehl = await neueSeite();
  await befehl.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined, configurable: true });
    window.kopiert = [];
    document.execCommand = (b) => { window.kopiert.push([b, String(window.getSelection())]); return true; };
  });
  await befehl.goto(`${basis}/fehlerprotokoll`);
  await befehl.click('#kopieren-knopf');
  gleich(await befehl.locator('#kopieren-status').textContent(), 'In die Zwischenablage kopiert.', 'Kopierbefehl gelungen');
  gleich(JSON.stringify(await befehl.evaluate(() => window.kopiert.map((k) => k[0]))), '["copy"]', 'Kopierbefehl aufgerufen');

  // --- The PIN page (standalone) with a wrong PIN. ---
  const pin = await neueSeite();
  await pin.goto(`${basis}/netzwerk-pin?naechste=%2Fveranstaltungen`);
  gleich(await pin.title(), 'PIN erforderlich - ZUQ-Tool', 'Titel der PIN-Seite');
  pruefe(await fokusErreicht(pin, () => document.activeElement && document.activeElement.name === 'pin'), 'PIN-Feld hat den Fokus');
  await pin.fill('input[name="pin"]', '000000');
  await Promise.all([pin.waitForNavigation(), pin.click('button[type="submit"]')]);
  gleich(await pin.locator('.flash.flash-error').textContent(), 'Falsche PIN.', 'Meldung nach falscher PIN');
  gleich(new URL(pin.url()).search, '?naechste=%2Fveranstaltungen', 'Formular bleibt auf seiner Adresse');
  await pin.fill('input[name="pin"]', '123456');
  await Promise.all([pin.waitForNavigation(), pin.click('button[type="submit"]')]);
  gleich(new URL(pin.url()).pathname, '/veranstaltungen', 'nach richtiger PIN am Ziel');

  if (process.env.ZUQ_BILDER) {
    mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
    await browser.clearCookies(); // a fresh session, so that the PIN page shows again
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.goto(`${basis}/fehlerprotokoll`);
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `fehlerbericht-${b}x${h}.png`) });
      await seite.goto(`${basis}/netzwerk-pin?naechste=%2Fveranstaltungen`);
      await seite.fill('input[name="pin"]', '111111');
      await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"]')]);
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `netzwerk_pin-${b}x${h}.png`) });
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
