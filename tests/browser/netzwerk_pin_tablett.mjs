// Browsertest der Netzwerk-PIN mit einem Tablett als echtem anderen Gerät (eigener Netzwerk-Namensraum,
// anderes_geraet.mjs): die Lehrkraft legt am Hauptrechner eine PIN mit Buchstaben fest, wie die Einstellungen
// sie annehmen, und das Tablett lässt sich mit ihr ein, getippt in das PIN-Feld seiner PIN-Seite. Das Feld
// muss dafür eine Tastatur mit Buchstaben anbieten: eine Zifferntastatur sperrte jedes Tablett aus.
// Aufruf: node tests/browser/netzwerk_pin_tablett.mjs <testserver>   (als root; sonst übersprungen)
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der PIN-Seite und der PIN-Einstellung ab.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { geraetOderUeberspringen, netzwerkzugriffErlauben } from './anderes_geraet.mjs';
import {
  browserStarten, freierPort, gleich, konsoleSammeln, pruefe, testserverStarten, warteAufServer, zaehler,
  zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node netzwerk_pin_tablett.mjs <testserver>');
  process.exit(2);
}

const geraet = geraetOderUeberspringen();
const PIN = 'sport26';

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const port = await freierPort();
const haupt = `http://127.0.0.1:${port}`; // the main computer
const tablett = geraet.basis(port);
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')],
  { ZUQ_TEST_ADRESSE: geraet.serverAdresse });
const zeitgrenze = zeitgrenzeSetzen(server, 150);

async function bild(seite, name, optionen = {}) {
  if (!process.env.ZUQ_BILDER) return;
  mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
  await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `${name}.png`), ...optionen });
}

let hauptbrowser;
try {
  await warteAufServer(haupt, server);
  await netzwerkzugriffErlauben(haupt);

  // The teacher sets the PIN on the main computer's settings page.
  hauptbrowser = await browserStarten(path.join(ort, 'profil-haupt'));
  const einstellung = await hauptbrowser.newPage();
  const konsoleHaupt = konsoleSammeln(einstellung);
  await einstellung.goto(`${haupt}/veranstaltung#netzwerkzugriff-section`);
  const feld = einstellung.locator('#pin-neu');
  const hinweis = await einstellung.locator(`#${await feld.getAttribute('aria-describedby')}`).textContent();
  pruefe(/Ziffern lassen sich auf Tablets am schnellsten eintippen/.test(hinweis),
    `Hinweis der PIN-Einstellung nennt Ziffern als am schnellsten (${hinweis})`);
  pruefe(/Buchstaben/.test(hinweis), `Hinweis sagt, dass Buchstaben erlaubt sind (${hinweis})`);
  await feld.fill(PIN);
  await Promise.all([einstellung.waitForNavigation(), einstellung.getByRole('button', { name: 'Festlegen' }).click()]);
  const meldung = await einstellung.locator('.flash-success').first().textContent();
  pruefe(meldung.includes('PIN gesetzt'), `PIN gesetzt (${meldung})`);
  await einstellung.locator('#netzwerkzugriff-section').scrollIntoViewIfNeeded();
  await bild(einstellung, 'pin-einstellung-1280x800');
  gleich(konsoleHaupt.join('\n'), '', 'keine Konsolenfehler am Hauptrechner');

  // The tablet is sent to its PIN page and types the PIN on the keyboard its field offers.
  const browser = await geraet.browserStarten(path.join(ort, 'profil-tablett'));
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);
  await seite.goto(`${tablett}/veranstaltung`);
  const adresse = new URL(seite.url());
  gleich(`${adresse.pathname}${adresse.search}`, '/netzwerk-pin?naechste=/veranstaltung', 'Tablett landet auf der PIN-Seite');
  gleich(await seite.title(), 'PIN erforderlich - ZUQ-Tool', 'Titel der PIN-Seite');
  const tastatur = await seite.locator('#pin').evaluate((e) => ({
    art: e.type, modus: e.inputMode, muster: e.getAttribute('pattern'), fokus: document.activeElement === e,
  }));
  // '' and 'text' give the full keyboard; numeric, decimal and tel only digits.
  pruefe(['', 'text'].includes(tastatur.modus), `PIN-Feld bietet eine Tastatur mit Buchstaben (inputmode "${tastatur.modus}")`);
  pruefe(['password', 'text'].includes(tastatur.art), `PIN-Feld nimmt Text an (type "${tastatur.art}")`);
  gleich(tastatur.muster, null, 'kein Muster, das nur Ziffern zuließe');
  pruefe(tastatur.fokus, 'PIN-Feld hat den Fokus');
  await bild(seite, 'pin-seite-tablett-800x1280');

  await seite.keyboard.type(PIN);
  await Promise.all([seite.waitForNavigation(), seite.keyboard.press('Enter')]);
  gleich(new URL(seite.url()).pathname, '/veranstaltung', 'Tablett ist mit der getippten PIN eingelassen');
  pruefe((await seite.title()).endsWith('- ZUQ-Tool') && !(await seite.title()).startsWith('PIN'),
    `Veranstaltungsseite statt PIN-Seite (${await seite.title()})`);
  // Admitted for the session: the next page comes without the PIN page.
  await seite.goto(`${tablett}/veranstaltungen`);
  gleich(new URL(seite.url()).pathname, '/veranstaltungen', 'weitere Seiten ohne erneute PIN');
  gleich(konsole.join('\n'), '', 'keine Konsolenfehler auf dem Tablett');
} catch (f) {
  zaehler.fehlgeschlagen++;
  console.error(`FEHLER: ${f.stack || f}`);
} finally {
  clearTimeout(zeitgrenze);
  if (hauptbrowser) await hauptbrowser.close().catch(() => {});
  await geraet.abbauen();
  server.kill('SIGTERM');
  await new Promise((w) => server.exitCode !== null ? w() : server.once('exit', w));
  rmSync(ort, { recursive: true, force: true });
}
console.log(`${zaehler.bestanden} Prüfungen bestanden, ${zaehler.fehlgeschlagen} fehlgeschlagen`);
process.exit(zaehler.fehlgeschlagen === 0 ? 0 : 1);
