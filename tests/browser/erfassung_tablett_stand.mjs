// Browsertest auf einem Tablett als echtem anderen Gerät (eigener Netzwerk-Namensraum, anderes_geraet.mjs): ein ✓
// heißt „so ist es gespeichert“, und der Hinweis sagt, was wirklich los ist.
//  - Zurück zu einer Riege, in der inzwischen ein anderes Gerät gespeichert hat, zeigt den gespeicherten Wert, nicht
//    die Kopie des Browsers; auch zurück zu der Antwort auf ein Formular-Speichern.
//  - Nach einem Neustart des Programms kennt der Hauptrechner die PIN-Freigabe des Tabletts nicht mehr: der Hinweis
//    nennt die PIN und verweist auf die PIN-Seite, und danach sind die Werte gespeichert.
//  - Bricht das WLAN weg, zählt der Hinweis jeden Wert, der danach eingegeben wird, sofort mit und markiert sein Feld.
//  - Antwortet der Hauptrechner mit einer Seite statt JSON (Netzwerkzugriff aus), nennt der Hinweis diese Seite.
// Aufruf: node tests/browser/erfassung_tablett_stand.mjs <testserver>   (als root; sonst übersprungen)
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos des Hinweises ab.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { geraetOderUeberspringen, netzwerkzugriffErlauben } from './anderes_geraet.mjs';
import {
  bildSpeichern, disziplinSql, exportierteLeistungen, freierPort, gleich, pruefe, pruefeBinnen, riegeSql, schuelerSql,
  teilnahmeSql, testserverStarten, WARTEFRIST, warteAufServer, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node erfassung_tablett_stand.mjs <testserver>');
  process.exit(2);
}

const geraet = geraetOderUeberspringen();
const PIN = '482913';

const jahr = new Date().getFullYear() - 10;
// Sprint squads 7 (two rows with stored values), 8, 9 and 10; participation id = pupil id.
const DATEN = `
${disziplinSql([{ id: 1 }])};
${riegeSql([
    { id: 1, klasse: '3a', nummer: 7 }, { id: 2, klasse: '3b', nummer: 8 }, { id: 3, klasse: '3c', nummer: 9 },
    { id: 4, klasse: '3d', nummer: 10 },
  ])};
${schuelerSql([
    [1, 'Anna', 'Adler', '3a'], [2, 'Berta', 'Brandt', '3a'], [3, 'Clara', 'Christ', '3b'], [4, 'Dora', 'Dorn', '3b'],
    [5, 'Emma', 'Engel', '3c'], [6, 'Frida', 'Fink', '3c'], [7, 'Greta', 'Graf', '3d'], [8, 'Hanna', 'Hahn', '3d'],
    [9, 'Ida', 'Igel', '3d'],
  ].map(([id, vorname, nachname, klasse]) => ({ id, vorname, nachname, klasse, geburtsjahr: jahr, nummer: id })))};
${teilnahmeSql([
    { id: 1, schueler_id: 1, riege_id: 1, leistung: 9.2 }, { id: 2, schueler_id: 2, riege_id: 1, leistung: 9.4 },
    ...[[3, 2], [4, 2], [5, 3], [6, 3], [7, 4], [8, 4], [9, 4]].map(([id, riege_id]) => ({ id, schueler_id: id, riege_id })),
  ])};
`;

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const sqlDatei = path.join(ort, 'daten.sql');
writeFileSync(sqlDatei, DATEN);
const datenordner = path.join(ort, 'daten');
const port = await freierPort();
const haupt = `http://127.0.0.1:${port}`; // the main computer
const tablett = geraet.basis(port);
const serverStarten = (env = {}) => testserverStarten(serverProgramm, [String(port), datenordner],
  { ZUQ_TEST_ADRESSE: geraet.serverAdresse, ...env });
let server = serverStarten({ ZUQ_TEST_SQL: sqlDatei });
const zeitgrenze = zeitgrenzeSetzen({ kill: (s) => server.kill(s) }, 270);

async function beenden(s) {
  if (s.exitCode === null && s.signalCode === null) s.kill('SIGTERM');
  await new Promise((w) => (s.exitCode !== null || s.signalCode !== null ? w() : s.once('exit', w)));
}

// What another device stores, sent as the main computer: the value `wert` on the base `basis`.
async function hauptrechnerSpeichert(riege, teilnahme, wert, basis) {
  const r = await fetch(`${haupt}/erfassung/${riege}/autosave`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ teilnahme_id: teilnahme, wert, basis }),
  });
  return r.status;
}

try {
  await warteAufServer(haupt, server);
  await netzwerkzugriffErlauben(haupt);
  const browser = await geraet.browserStarten(path.join(ort, 'profil'));
  const fehler = [];
  const dialoge = [];
  const neueSeite = async () => {
    const s = await browser.newPage();
    s.on('pageerror', (e) => fehler.push(`pageerror: ${e.message}`));
    s.on('dialog', (d) => { dialoge.push(d.type()); d.accept().catch(() => {}); });
    return s;
  };
  const hinweis = (seite) => seite.locator('#autosave-hinweis');
  const hinweisText = async (seite) => ((await hinweis(seite).count()) ? (await hinweis(seite).textContent()) : '');
  const offen = (seite, id) => seite.locator(`#leistung_${id}`).evaluate((e) => e.classList.contains('autosave-offen'));
  const haken = (seite, id) => seite.locator(`#leistung_${id}`).evaluate(
    (e) => e.parentElement.querySelector('.autosave-haken').classList.contains('sichtbar'));
  // Another squad, opened as a person does: its number into "Andere Riege", Enter.
  const andereRiege = async (seite, nummer) => {
    await seite.locator('#andere-riege-nummer').focus();
    await seite.keyboard.type(String(nummer));
    await Promise.all([seite.waitForURL(`**/erfassung/${nummer}`), seite.keyboard.press('Enter')]);
  };

  // ---------------------------------------------------------------------------------------------
  // Back shows what is stored now.
  {
    const seite = await neueSeite();
    await seite.goto(`${tablett}/erfassung/7`);
    gleich(await seite.locator('#leistung_1').inputValue(), '9,2', 'Riege 7 zeigt den gespeicherten Wert');
    await andereRiege(seite, 8);
    gleich(await hauptrechnerSpeichert(7, 1, '8,7', '9,2'), 200, 'anderes Gerät speichert 8,7 in Riege 7');
    const methode = await fetch(`${haupt}/erfassung/7/autosave`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ teilnahme_id: 2, messmethode: 'elektronisch', basis_messmethode: 'manuell' }),
    });
    gleich(methode.status, 200, 'anderes Gerät stellt Brandt auf elektronisch');
    await seite.goBack();
    gleich(new URL(seite.url()).pathname, '/erfassung/7', 'Zurück führt zu Riege 7');
    gleich(await seite.locator('#leistung_1').inputValue(), '8,7', 'Zurück zeigt den inzwischen gespeicherten Wert');
    gleich(await seite.locator('input[name="leistung_orig_1"]').inputValue(), '8,7', 'die Basis der Zeile ist der neue Wert');
    pruefe(await haken(seite, 1), '✓ beim gespeicherten Wert');
    gleich(await seite.locator('#leistung_2').inputValue(), '9,40', 'die andere Zeile wie gespeichert, elektronisch');
    pruefe(await seite.locator('input[name="messmethode_2"][value="elektronisch"]').isChecked(),
      'Zurück zeigt die gespeicherte Messmethode');

    // Back to the answer of a form save: the page as stored, not the form sent again.
    await seite.goto(`${tablett}/erfassung/8`);
    await seite.locator('#leistung_3').focus();
    await seite.keyboard.type('96');
    await seite.locator('#speichern-button').focus();
    await Promise.all([seite.waitForEvent('load'), seite.keyboard.press('Enter')]);
    await seite.locator('#gespeichert-meldung').waitFor();
    await andereRiege(seite, 9);
    gleich(await hauptrechnerSpeichert(8, 3, '9,9', '9,6'), 200, 'anderes Gerät speichert 9,9 in Riege 8');
    const posts = [];
    seite.on('request', (r) => { if (r.method() === 'POST' && new URL(r.url()).pathname === '/erfassung/8') posts.push(r); });
    await seite.goBack();
    gleich(await seite.title(), 'Riege 8 – Ergebniserfassung - ZUQ-Tool', 'Zurück zeigt die Riege, keine Fehlerseite');
    gleich(await seite.locator('#leistung_3').inputValue(), '9,9', 'Zurück nach dem Speichern zeigt den gespeicherten Wert');
    gleich(posts.length, 0, 'das Formular wird nicht noch einmal gesendet');
    gleich(dialoge.join(','), '', 'keine Rückfrage des Browsers');
    await seite.close();
  }

  // ---------------------------------------------------------------------------------------------
  // The WLAN drops: a value left while another's request hangs counts at once.
  {
    const seite = await neueSeite();
    await seite.goto(`${tablett}/erfassung/10`);
    await seite.locator('#leistung_7').focus();
    geraet.verbindungTrennen();
    await seite.keyboard.type('91');
    await seite.keyboard.press('Enter');
    await pruefeBinnen(async () => (await hinweisText(seite)).startsWith('1 Wert nicht gespeichert'), WARTEFRIST,
      'Hinweis auf den ersten Wert');
    await seite.keyboard.type('92');
    await seite.keyboard.press('Enter');
    gleich((await hinweisText(seite)).slice(0, 25), '2 Werte nicht gespeichert', 'der zweite Wert zählt sofort');
    pruefe(await offen(seite, 8), 'Feld des zweiten Werts sofort markiert');
    await seite.keyboard.type('93');
    await seite.keyboard.press('Tab');
    const text = await hinweisText(seite);
    pruefe(text.startsWith('3 Werte nicht gespeichert – keine Verbindung zum Hauptrechner.')
      && text.includes('Graf, Greta: 9,1') && text.includes('Hahn, Hanna: 9,2') && text.includes('Igel, Ida: 9,3'),
      `der dritte Wert zählt sofort, alle drei genannt (${text})`);
    pruefe(await offen(seite, 9), 'Feld des dritten Werts sofort markiert');
    await bildSpeichern(seite, 'erfassung-tablett-haengt-800x1280');
    geraet.verbindungHerstellen();
    await pruefeBinnen(async () => {
      const w = await exportierteLeistungen(haupt);
      return w.Graf === '9,1' && w.Hahn === '9,2' && w.Igel === '9,3';
    }, WARTEFRIST, 'alle drei Werte nach der Rückkehr des WLANs gespeichert');
    await pruefeBinnen(() => hinweis(seite).isHidden(), WARTEFRIST, 'Hinweis verschwindet');
    pruefe(!(await offen(seite, 8)), 'Markierung entfernt');
    await seite.close();
  }

  // ---------------------------------------------------------------------------------------------
  // The main computer answers with a page instead of JSON (network access switched off): the notice names
  // that page, not a lost connection, and the reload after switching it on sends the value.
  {
    const seite = await neueSeite();
    await seite.goto(`${tablett}/erfassung/8`);
    await seite.locator('#leistung_4').focus();
    const aus = await fetch(`${haupt}/veranstaltung/netzwerkzugriff/umschalten`, {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'netzwerkzugriff_erlaubt=', redirect: 'manual',
    });
    gleich(aus.status, 302, 'Netzwerkzugriff am Hauptrechner ausgeschaltet');
    const abgelehnt = seite.waitForResponse((r) => r.url().endsWith('/erfassung/8/autosave'));
    await seite.keyboard.type('97');
    await seite.keyboard.press('Enter');
    gleich((await abgelehnt).status(), 403, 'Hauptrechner lässt das Tablett nicht herein');
    await pruefeBinnen(async () => (await hinweisText(seite)).startsWith('1 Wert nicht gespeichert'), WARTEFRIST,
      'Hinweis auf den gesperrten Wert');
    const text = await hinweisText(seite);
    pruefe(text.includes('Der Hauptrechner antwortet mit „Zugriff gesperrt“ (HTTP 403).') && text.includes('Dorn, Dora: 9,7')
      && !text.includes('keine Verbindung'), `Hinweis nennt die Antwort des Hauptrechners (${text})`);
    await netzwerkzugriffErlauben(haupt);
    await seite.reload();
    await pruefeBinnen(async () => (await exportierteLeistungen(haupt)).Dorn === '9,7', WARTEFRIST,
      'Wert nach dem Neuladen gespeichert');
    await seite.close();
  }

  // ---------------------------------------------------------------------------------------------
  // A restart of the program: the notice asks for the PIN, and after it the values are stored.
  {
    const gesetzt = await fetch(`${haupt}/veranstaltung/netzwerk-pin/setzen`, {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `pin=${PIN}`, redirect: 'manual',
    });
    gleich(gesetzt.status, 302, 'PIN am Hauptrechner gesetzt');
    const seite = await neueSeite();
    await seite.goto(`${tablett}/erfassung/9`);
    gleich(new URL(seite.url()).pathname, '/netzwerk-pin', 'Tablett muss die PIN eingeben');
    await seite.locator('#pin').focus();
    await seite.keyboard.type(PIN);
    await Promise.all([seite.waitForURL('**/erfassung/9'), seite.keyboard.press('Enter')]);
    await seite.locator('#leistung_5').focus();

    await beenden(server);
    server = serverStarten();
    await warteAufServer(haupt, server);

    const verkehr = [];
    seite.on('request', (r) => verkehr.push(`${r.method()} ${new URL(r.url()).pathname}`));
    const erste = seite.waitForResponse((r) => new URL(r.url()).pathname === '/netzwerk-pin');
    await seite.keyboard.type('88');
    await seite.keyboard.press('Enter');
    await erste;
    await pruefeBinnen(async () => (await hinweisText(seite)).startsWith('1 Wert nicht gespeichert'), WARTEFRIST,
      'Hinweis nach dem Neustart');
    await seite.keyboard.type('89');
    await seite.keyboard.press('Enter');
    await pruefeBinnen(async () => (await hinweisText(seite)).startsWith('2 Werte nicht gespeichert'), WARTEFRIST,
      'Hinweis zählt den zweiten Wert');
    const text = await hinweisText(seite);
    pruefe(text.includes('der Hauptrechner verlangt die PIN erneut') && text.includes('Engel, Emma: 8,8')
      && text.includes('Fink, Frida: 8,9'), `Hinweis nennt die PIN und die Werte (${text})`);
    pruefe(!text.includes('keine Verbindung'), `kein Verbindungsfehler behauptet (${text})`);
    const verweis = hinweis(seite).getByRole('link', { name: 'PIN eingeben' });
    gleich(await verweis.getAttribute('href'), '/netzwerk-pin?naechste=%2Ferfassung%2F9', 'Verweis auf die PIN-Seite');
    pruefe((await seite.locator('#leistung_5').getAttribute('title') || '').includes('PIN'), 'das Feld nennt die PIN');
    await bildSpeichern(seite, 'erfassung-tablett-pin-800x1280');
    // Nothing goes again on its own while the PIN is missing, not even when the browser reports the network
    // back (which sends at once what found no connection); a request of its own after that marks the end.
    await seite.evaluate(() => {
      window.dispatchEvent(new Event('online'));
      return fetch('/static/css/base.css').then((r) => r.text());
    });
    const bisMarke = verkehr.slice(0, verkehr.indexOf('GET /static/css/base.css'));
    gleich(bisMarke.filter((v) => v === 'POST /erfassung/9/autosave').length, 2, 'je Wert eine Anfrage, keine Wiederholung');

    dialoge.length = 0;
    await Promise.all([seite.waitForURL('**/netzwerk-pin?**'), verweis.click()]);
    gleich(dialoge.join(','), '', 'keine Rückfrage beim Gang zur PIN-Seite: die Werte bleiben im Browser');
    await seite.locator('#pin').focus();
    await seite.keyboard.type(PIN);
    await Promise.all([seite.waitForURL('**/erfassung/9'), seite.keyboard.press('Enter')]);
    await pruefeBinnen(async () => {
      const w = await exportierteLeistungen(haupt);
      return w.Engel === '8,8' && w.Fink === '8,9';
    }, WARTEFRIST, 'beide Werte nach der PIN gespeichert');
    await pruefeBinnen(async () => (await hinweis(seite).isHidden()) && !(await offen(seite, 6)), WARTEFRIST,
      'Hinweis und Markierungen verschwinden');
    gleich(await seite.locator('#leistung_5').inputValue(), '8,8', 'Feld zeigt den gespeicherten Wert');
    pruefe(await haken(seite, 6), '✓ beim gespeicherten Wert');
    await seite.close();
  }

  gleich(fehler.join('\n'), '', 'keine Skriptfehler');
} catch (f) {
  zaehler.fehlgeschlagen++;
  console.error(`FEHLER: ${f.stack || f}`);
} finally {
  clearTimeout(zeitgrenze);
  await geraet.abbauen();
  await beenden(server);
  rmSync(ort, { recursive: true, force: true });
}
console.log(`${zaehler.bestanden} Prüfungen bestanden, ${zaehler.fehlgeschlagen} fehlgeschlagen`);
process.exit(zaehler.fehlgeschlagen === 0 ? 0 : 1);
