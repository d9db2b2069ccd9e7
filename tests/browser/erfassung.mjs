// Browsertest der Riegenerfassung: Eingabemaske mit echten Tastendrücken, automatisches Speichern beim
// Verlassen eines Feldes, Markierungen und Warntöne (AudioContext in der Seite ersetzt), Messmethode,
// Escape und die Warnung beim Verlassen, in Debians Chromium über playwright-core.
// Aufruf: node tests/browser/erfassung.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Seite ab (1280×800 und 800×1280).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  browserStarten, disziplinSql, freierPort, gleich, pruefe, riegeSql, schuelerSql, teilnahmeSql, testserverStarten,
  seitenTimerAbwarten, warteAufServer, warteBis, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node erfassung.mjs <testserver>');
  process.exit(2);
}

// Squad 7 (50 m sprint, girls 9-12) with four pupils; participations 1-4 in sheet order.
const DATEN = `
${disziplinSql([{ id: 1 }])};
${riegeSql([{ id: 1, klasse: '3a', nummer: 7 }])};
${schuelerSql([
    { id: 1, vorname: 'Anna', nachname: 'Adler', klasse: '3a', geburtsjahr: new Date().getFullYear() - 10, nummer: 11 },
    { id: 2, vorname: 'Berta', nachname: 'Brandt', klasse: '3a', geburtsjahr: new Date().getFullYear() - 10, nummer: 12 },
    { id: 3, vorname: 'Clara', nachname: 'Christ', klasse: '3a', geburtsjahr: new Date().getFullYear() - 10, nummer: 13 },
    { id: 4, vorname: 'Dora', nachname: 'Dorn', klasse: '3a', geburtsjahr: new Date().getFullYear() - 10, nummer: 14 },
  ])};
${teilnahmeSql([{ id: 1 }, { id: 2, schueler_id: 2 }, { id: 3, schueler_id: 3 }, { id: 4, schueler_id: 4 }])};
`;

// Tones and requests of the page, in the order they happened.
const PROTOKOLL = () => {
  window.__protokoll = [];
  const p = window.__protokoll;
  class Stumm {
    constructor() { this.state = 'running'; this.currentTime = 0; this.destination = {}; }
    resume() { return Promise.resolve(); }
    createGain() {
      return { gain: { setValueAtTime() {}, linearRampToValueAtTime() {} }, connect() {} };
    }
    createOscillator() {
      return {
        type: 'sine', frequency: { value: 0 }, connect() {}, stop() {},
        start() { p.push({ art: 'ton', typ: this.type, hz: this.frequency.value }); },
      };
    }
  }
  window.AudioContext = Stumm;
  window.webkitAudioContext = Stumm;
  const echt = window.fetch.bind(window);
  window.fetch = (url, optionen) => {
    p.push({ art: 'anfrage', url: String(url), koerper: optionen && optionen.body });
    return echt(url, optionen);
  };
};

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
  await browser.addInitScript(PROTOKOLL);
  const seite = await browser.newPage();
  const konsole = [];
  seite.on('pageerror', (e) => konsole.push(`pageerror: ${e.message}`));

  const feld = (id) => seite.locator(`#leistung_${id}`);
  const zeile = (id) => seite.locator('tr', { has: feld(id) });
  const haken = (id) => zeile(id).locator('.autosave-haken');
  const protokoll = () => seite.evaluate(() => window.__protokoll.splice(0));
  const statusText = () => seite.evaluate(() => {
    const r = document.querySelector('.autosave-status');
    return r ? r.textContent : '';
  });
  // The answer to the save of participation `id` (any when not given).
  const antwort = (id) => seite.waitForResponse((r) => r.url().endsWith('/erfassung/7/autosave')
    && (id === undefined || String(JSON.parse(r.request().postData() || '{}').teilnahme_id) === String(id)));
  const drueckeUndWarte = async (taste, id) => {
    const a = antwort(id);
    await seite.keyboard.press(taste);
    return a;
  };

  await seite.goto(`${basis}/erfassung/7`);
  gleich(await seite.title(), 'Riege 7 – Ergebniserfassung - ZUQ-Tool', 'Titel');
  if (process.env.ZUQ_BILDER) {
    mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `erfassung-${b}x${h}.png`) });
    }
    await seite.setViewportSize({ width: 1280, height: 800 });
    await seite.focus('#leistung_1');
  }
  pruefe(await seite.evaluate(() => document.activeElement && document.activeElement.id === 'leistung_1'),
    'erstes Feld hat den Fokus');

  // --- Typing: the mask formats at once; a third digit makes an unusual value. ---
  await seite.keyboard.press('8');
  await seite.keyboard.press('4');
  gleich(await feld(1).inputValue(), '8,4', 'Anzeige nach 8, 4');
  await seite.keyboard.press('5');
  gleich(await feld(1).inputValue(), '84,5', 'Anzeige nach 8, 4, 5');
  pruefe(await feld(1).evaluate((e) => e.classList.contains('unplausibel')), '84,5 ist unplausibel');
  await seite.keyboard.press('Backspace');
  gleich(await feld(1).inputValue(), '8,4', 'Backspace nimmt die letzte Ziffer');
  pruefe(!(await feld(1).evaluate((e) => e.classList.contains('unplausibel'))), '8,4 ist plausibel');
  await seite.keyboard.type('a-+ x');
  gleich(await feld(1).inputValue(), '8,4', 'Buchstaben und Zeichen werden nicht getippt');
  await protokoll();

  // --- Enter saves exactly once and shows the points and the tick. ---
  const a1 = await drueckeUndWarte('Enter', 1);
  gleich(a1.status(), 200, 'Speichern von 8,4');
  await seite.waitForFunction(() => document.querySelector('#leistung_1').closest('tr')
    .querySelector('.autosave-haken.sichtbar'));
  await seitenTimerAbwarten(seite, 200); // whatever the page does after the answer has been done
  const p1 = await protokoll();
  gleich(p1.filter((e) => e.art === 'anfrage').length, 1, 'genau eine Anfrage für Enter');
  gleich(p1.filter((e) => e.art === 'ton').length, 0, 'kein Ton für einen plausiblen Wert');
  gleich(JSON.parse(p1[0].koerper).wert, '8,4', 'gesendeter Wert');
  gleich(await haken(1).textContent(), '✓', 'Haken nach dem Speichern');
  const punkte1 = await zeile(1).locator('.punkte').textContent();
  pruefe(/^\d+$/.test(punkte1), `Punkte gezeigt (${punkte1})`);
  pruefe(await seite.evaluate(() => document.activeElement.id === 'leistung_2'), 'Enter führt ins nächste Feld');

  // --- An unusual but allowed value: one 880 Hz tone before the request, and the check mark. ---
  await seite.keyboard.press('8');
  await seite.keyboard.press('4');
  await seite.keyboard.press('5');
  const a2 = await drueckeUndWarte('Enter', 2);
  gleich(a2.status(), 200, 'Speichern von 84,5');
  await seite.waitForFunction(() => document.querySelector('#leistung_2').closest('tr')
    .querySelector('.autosave-haken.sichtbar'));
  const p2 = await protokoll();
  gleich(JSON.stringify(p2.map((e) => e.art)), JSON.stringify(['ton', 'anfrage']), 'Ton vor der Anfrage');
  gleich(p2[0].hz, 880, 'Frequenz des Hinweistons');
  gleich(p2[0].typ, 'sine', 'Form des Hinweistons');
  gleich(await haken(2).textContent(), '⚠︎', 'Prüfzeichen');
  gleich(await haken(2).getAttribute('title'), 'Gespeichert - ungewöhnlicher Wert, bitte prüfen', 'Titel des Prüfzeichens');

  // --- A refused value stays in the field, marked, with the message and two low tones. ---
  for (const z of '9999') await seite.keyboard.press(z);
  gleich(await feld(3).inputValue(), '999,9', 'Anzeige 999,9');
  const a3 = await drueckeUndWarte('Enter', 3);
  gleich(a3.status(), 400, 'Wert abgelehnt');
  await seite.waitForFunction(() => document.querySelector('#leistung_3').classList.contains('autosave-offen'));
  const p3 = await protokoll();
  gleich(await feld(3).inputValue(), '999,9', 'abgelehnter Wert bleibt im Feld');
  pruefe((await statusText()).startsWith('Nicht gespeichert: Dieser Wert ist unrealistisch'), `Meldung (${await statusText()})`);
  const toene = p3.filter((e) => e.art === 'ton' && e.hz === 220 && e.typ === 'square');
  gleich(toene.length, 2, 'zwei tiefe Töne');

  // --- A request that never arrives: the offline message; a later save clears the mark. ---
  await seite.route('**/erfassung/7/autosave', (r) => r.abort());
  await seite.keyboard.press('9');
  await seite.keyboard.press('5');
  await seite.keyboard.press('Tab');
  await seite.waitForFunction(() => document.querySelector('#leistung_4').classList.contains('autosave-offen'));
  const offline = 'Keine Verbindung - bitte erneut versuchen oder „Speichern“ drücken.';
  gleich(await feld(4).getAttribute('title'), offline, 'Titel bei fehlender Verbindung');
  gleich(await statusText(), `Nicht gespeichert: ${offline}`, 'Meldung bei fehlender Verbindung');
  pruefe(await seite.evaluate(() => document.activeElement.id === 'speichern-button'), 'Tab im letzten Feld führt zu Speichern');
  await seite.unroute('**/erfassung/7/autosave');
  await feld(4).focus();
  await seite.keyboard.press('9');
  await seite.keyboard.press('6');
  const a4 = await drueckeUndWarte('Enter', 4);
  gleich(a4.status(), 200, 'späteres Speichern gelingt');
  await seite.waitForFunction(() => !document.querySelector('#leistung_4').classList.contains('autosave-offen'));
  gleich(await feld(4).getAttribute('title'), null, 'Markierung entfernt');
  gleich(await statusText(), '', 'Meldung entfernt');

  // --- A method radio saves at once and re-masks the field. ---
  const a5p = antwort(1);
  await zeile(1).locator('input.messmethode-radio[value="elektronisch"]').check();
  gleich((await a5p).status(), 200, 'Messmethode gespeichert');
  await seite.waitForFunction(() => document.querySelector('#leistung_1').value === '8,40');
  gleich(await feld(1).getAttribute('data-maske-format'), '0,00', 'neue Maske');
  gleich(await feld(1).getAttribute('placeholder'), '0,00', 'neuer Platzhalter');
  await feld(1).focus();
  for (const z of '812') await seite.keyboard.press(z);
  gleich(await feld(1).inputValue(), '8,12', 'Maske mit zwei Nachkommastellen');
  await drueckeUndWarte('Enter', 1);

  // --- Escape with a refused pending save stays on the page, field marked. ---
  await feld(3).focus();
  for (const z of '9998') await seite.keyboard.press(z);
  const a6 = await drueckeUndWarte('Escape', 3);
  gleich(a6.status(), 400, 'Escape: Wert abgelehnt');
  // The page has taken in the refusal (it marks the field), then decided where to go.
  await seite.waitForFunction(() => document.querySelector('#leistung_3').classList.contains('autosave-offen'));
  await seitenTimerAbwarten(seite, 300);
  gleich(new URL(seite.url()).pathname, '/erfassung/7', 'bleibt nach abgelehntem Escape');
  pruefe(await seite.evaluate(() => document.activeElement.id === 'leistung_3'), 'Fokus zurück im Feld');
  pruefe(await feld(3).evaluate((e) => e.classList.contains('autosave-offen')), 'Feld markiert');

  // --- Escape with a pending save stores it, then leaves for the search. ---
  await feld(2).focus();
  await seite.keyboard.press('7');
  await seite.keyboard.press('7');
  const navigation = seite.waitForURL((u) => u.pathname === '/erfassung');
  const a7 = await drueckeUndWarte('Escape', 2);
  gleich(a7.status(), 200, 'Escape speichert');
  await navigation;
  await seite.goto(`${basis}/erfassung/7`);
  gleich(await feld(2).inputValue(), '7,7', 'Wert nach Escape gespeichert');
  gleich(await feld(1).inputValue(), '8,12', 'elektronisch gemessener Wert');
  gleich(await feld(3).inputValue(), '', 'abgelehnter Wert nicht gespeichert');

  // --- A value typed but not left: leaving asks first. ---
  const warnseite = await browser.newPage();
  await warnseite.goto(`${basis}/erfassung/7`);
  await warnseite.keyboard.press('5');
  let warnung = null;
  warnseite.on('dialog', async (d) => { warnung = d.type(); await d.dismiss(); });
  await warnseite.close({ runBeforeUnload: true });
  await warteBis(() => warnung !== null, 'Warnung beim Verlassen').catch(() => {});
  gleich(warnung, 'beforeunload', 'Warnung beim Verlassen');
  if (!warnseite.isClosed()) {
    warnseite.removeAllListeners('dialog');
    warnseite.on('dialog', (d) => d.accept());
    await warnseite.close({ runBeforeUnload: true });
  }

  // --- Another event made active elsewhere: 409 and its message. ---
  await seite.goto(`${basis}/erfassung/7`);
  const neu = await seite.request.post(`${basis}/veranstaltungen/neu`, {
    form: { veranstaltungsname: 'Anderes Fest' }, maxRedirects: 0,
  });
  gleich(neu.status(), 302, 'andere Veranstaltung angelegt');
  await feld(4).focus();
  await seite.keyboard.press('9');
  const a8 = await drueckeUndWarte('Enter', 4);
  gleich(a8.status(), 409, 'fremde Veranstaltung');
  await seite.waitForFunction(() => document.querySelector('#leistung_4').classList.contains('autosave-offen'));
  gleich(await statusText(), 'Nicht gespeichert: Diese Seite gehört zu einer anderen Veranstaltung - bitte die Riege neu öffnen.',
    'Meldung bei fremder Veranstaltung');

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
