// Browsertest des Tippens an der Bahn, am Hauptrechner (1280×800) und auf einem Tablett als echtem anderem Gerät
// (800×1280, eigener Netzwerk-Namensraum, anderes_geraet.mjs): Wert und Tab durch eine Sprint-Riege mit
// Messmethoden und eine Weitsprung-Riege mit Prothesen-Auswahl legen jeden Wert bei seinem Schüler ab, Umschalt+Tab
// geht einen zurück, eine Ziffer außerhalb eines Ergebnisfelds geht nicht still verloren. Eine Tabelle getippter
// Tastenfolgen je Format (0,0 / 0,00 / MM:SS / ganze Sekunden) mit dem gespeicherten Wert oder der sichtbaren
// Ablehnung neben dem Feld. Dazu: die Ergebnisliste der Teilnehmer-Bearbeitung, die Bestätigung nach dem Speichern
// von Netzwerkzugriff und PIN ohne Scrollen und der Satz nach dem Hochladen des Schulstempels.
// Aufruf: node tests/browser/tastatur_und_meldungen.mjs <testserver>   (als root; sonst übersprungen)
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der geänderten Seiten ab.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { geraetOderUeberspringen, netzwerkzugriffErlauben } from './anderes_geraet.mjs';
import {
  AUSDAUER_800M, bildSpeichern, browserStarten, disziplinSql, fokusErreicht, freierPort, gleich, pruefe, riegeSql,
  schuelerSql, teilnahmeSql, testserverStarten, WARTEFRIST, warteAufServer, WEITSPRUNG, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node tastatur_und_meldungen.mjs <testserver>');
  process.exit(2);
}

const geraet = geraetOderUeberspringen();
const jahr = new Date().getFullYear() - 10;

// Squads (number: discipline): 7 and 17 sprint, 8 and 18 long jump (the Tab runs of the main computer and the
// tablet), 11 sprint, 12 long jump, 9 800 m, 10 cross-country (the key sequences), 20 to 22 the three results of
// pupil 90 for the pupil edit page. Participation id = pupil id.
const TAB_RIEGEN = {
  7: { disziplin: 1, klasse: '3a', von: 1 }, 8: { disziplin: 2, klasse: '3b', von: 11 },
  17: { disziplin: 1, klasse: '3c', von: 21 }, 18: { disziplin: 2, klasse: '3d', von: 31 },
};
const SPRINT = [['84', '8,4'], ['95', '9,5'], ['102', '10,2'], ['98', '9,8'], ['113', '11,3']];
const SPRUNG = [['312', '3,12'], ['2,9', '2,9'], ['305', '3,05'], ['3.4', '3,4']];
// Pupils with a disability class in the long-jump squads: their rows have the prosthesis choice.
const MIT_KLASSE = new Set([12, 13, 32, 33]);

const B = 'Bitte eine gültige Zahl eingeben.';
const MMSS = 'Bitte Minuten und Sekunden im Format MM:SS eingeben.';
// Typed keys, what the field shows then, and the value stored (as the page shows it after a reload) or the
// sentence of the refusal beside the field.
const FAELLE = {
  11: [
    { tasten: '84', anzeige: '8,4', gespeichert: '8,4' },
    { tasten: '8,4', anzeige: '8,4', gespeichert: '8,4' },
    { tasten: '8.4', anzeige: '8,4', gespeichert: '8,4' },
    { tasten: '12,', anzeige: '12,', gespeichert: '12,0' },
    { tasten: '8,45', anzeige: '8,45', gespeichert: '8,5' },
    { tasten: '12:5', anzeige: '12:5', meldung: B },
    { tasten: '8,4,5', anzeige: '8,4,5', meldung: B },
  ],
  12: [
    { tasten: '312', anzeige: '3,12', gespeichert: '3,12' },
    { tasten: '3,5', anzeige: '3,5', gespeichert: '3,50' },
    { tasten: '3.05', anzeige: '3,05', gespeichert: '3,05' },
    { tasten: ',5', anzeige: '0,5', gespeichert: '0,50' },
    { tasten: '3:5', anzeige: '3:5', meldung: B },
  ],
  9: [
    { tasten: '305', anzeige: '3:05', gespeichert: '3:05' },
    { tasten: '4:5', anzeige: '4:05', gespeichert: '4:05' },
    { tasten: '4:35', anzeige: '4:35', gespeichert: '4:35' },
    { tasten: '12:', anzeige: '12:', meldung: MMSS },
    { tasten: '3:05,3', anzeige: '3:05,3', meldung: MMSS },
    { tasten: '3,5', anzeige: '3,5', meldung: MMSS },
    { tasten: '95', anzeige: '0:95', meldung: 'Ungültige Zeitangabe.' },
  ],
  10: [
    { tasten: '65', anzeige: '65', gespeichert: '65' },
    { tasten: '65,0', anzeige: '65,0', gespeichert: '65' },
    { tasten: '1:05,3', anzeige: '1:05,3', meldung: B },
    { tasten: '4:35', anzeige: '4:35', meldung: B },
    { tasten: '65,5', anzeige: '65,5', meldung: 'Bitte eine ganze Zahl eingeben.' },
  ],
};
const FALL_RIEGEN = { 11: { disziplin: 1, von: 41 }, 12: { disziplin: 2, von: 51 }, 9: { disziplin: 3, von: 61 },
  10: { disziplin: 4, von: 71 } };

const riegen = [];
const schueler = [];
const teilnahmen = [];
let riegeId = 0;
const anlegen = (nummer, disziplin, klasse, von, anzahl, zusatz = () => ({})) => {
  riegeId++;
  riegen.push({ id: riegeId, disziplin_id: disziplin, klasse, nummer });
  for (let i = 0; i < anzahl; i++) {
    const id = von + i;
    schueler.push({ id, vorname: `V${id}`, nachname: `N${String(id).padStart(3, '0')}`, klasse, geburtsjahr: jahr,
      nummer: id, ...zusatz(id) });
    teilnahmen.push({ id, schueler_id: id, riege_id: riegeId });
  }
};
for (const [nummer, r] of Object.entries(TAB_RIEGEN)) {
  const anzahl = r.disziplin === 1 ? SPRINT.length : SPRUNG.length;
  anlegen(Number(nummer), r.disziplin, r.klasse, r.von, anzahl,
    (id) => (MIT_KLASSE.has(id) ? { behinderungsklasse: 'A2' } : {}));
}
for (const [nummer, r] of Object.entries(FALL_RIEGEN)) anlegen(Number(nummer), r.disziplin, `4${nummer}`, r.von, FAELLE[nummer].length);
schueler.push({ id: 90, vorname: 'Paula', nachname: 'Probe', klasse: '5z', geburtsjahr: jahr, nummer: 90 });
for (const [n, disziplin, leistung] of [[20, 3, 264], [21, 2, 2.78], [22, 1, 8.4]]) {
  riegeId++;
  riegen.push({ id: riegeId, disziplin_id: disziplin, klasse: '5z', nummer: n });
  teilnahmen.push({ id: 70 + n, schueler_id: 90, riege_id: riegeId, leistung });
}

const DATEN = `
${disziplinSql([
    { id: 1 },
    { id: 2, ...WEITSPRUNG },
    { id: 3, ...AUSDAUER_800M },
    { id: 4, config_key: 'crosslauf_klasse_3_4', name: 'Crosslauf', kategorie: 'ausdauer', kennwert: null,
      altersklasse_bis: 99 },
  ])};
${riegeSql(riegen)};
${schuelerSql(schueler)};
${teilnahmeSql(teilnahmen)};
`;

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const sqlDatei = path.join(ort, 'daten.sql');
writeFileSync(sqlDatei, DATEN);
const port = await freierPort();
const haupt = `http://127.0.0.1:${port}`;
const tablett = geraet.basis(port);
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')],
  { ZUQ_TEST_SQL: sqlDatei, ZUQ_TEST_ADRESSE: geraet.serverAdresse });
const zeitgrenze = zeitgrenzeSetzen(server, 300);

const aktiv = (seite) => seite.evaluate(() => {
  const e = document.activeElement;
  return e ? e.id || (e.name ? `${e.name}=${e.value}` : e.tagName) : null;
});
const idsDer = (von, n) => Array.from({ length: n }, (_, i) => von + i);

// Until every field of `ids` is saved as it stands or shows a refusal beside it.
async function alleBeantwortet(seite, ids) {
  await seite.waitForFunction((ids) => ids.every((id) => {
    const feld = document.getElementById(`leistung_${id}`);
    return feld.dataset.letzterAutosaveWert === feld.value || feld.parentElement.querySelector('.feld-meldung');
  }), ids, { polling: 100, timeout: WARTEFRIST });
}

async function feldwerte(seite, ids) {
  return seite.evaluate((ids) => ids.map((id) => document.getElementById(`leistung_${id}`).value), ids);
}

// Value + Tab from the first row to the last; after the second row Shift+Tab goes back one pupil and Tab on again.
async function tabLauf(seite, basis, nummer, werte, was) {
  const r = TAB_RIEGEN[nummer];
  const ids = idsDer(r.von, werte.length);
  await seite.goto(`${basis}/erfassung/${nummer}`);
  pruefe(await fokusErreicht(seite, `document.activeElement && document.activeElement.id === 'leistung_${ids[0]}'`),
    `${was}: erstes Feld hat den Fokus`);
  for (let i = 0; i < ids.length; i++) {
    await seite.keyboard.type(werte[i][0]);
    gleich(await seite.inputValue(`#leistung_${ids[i]}`), werte[i][1], `${was}: Anzeige in Zeile ${i + 1}`);
    await seite.keyboard.press('Tab');
    gleich(await aktiv(seite), i + 1 < ids.length ? `leistung_${ids[i + 1]}` : 'speichern-button',
      `${was}: Tab nach Zeile ${i + 1}`);
    if (i === 1) {
      await seite.keyboard.press('Shift+Tab');
      gleich(await aktiv(seite), `leistung_${ids[1]}`, `${was}: Umschalt+Tab geht einen Schüler zurück`);
      await seite.keyboard.press('Shift+Tab');
      gleich(await aktiv(seite), `leistung_${ids[0]}`, `${was}: noch einen zurück`);
      await seite.keyboard.press('Tab');
      await seite.keyboard.press('Tab');
      gleich(await aktiv(seite), `leistung_${ids[2]}`, `${was}: und wieder vor`);
    }
  }
  await alleBeantwortet(seite, ids);
  return ids;
}

async function tabTests(seite, basis, sprintRiege, sprungRiege, geraetName) {
  // Sprint with method radios in every row.
  const sprint = await tabLauf(seite, basis, sprintRiege, SPRINT, `${geraetName}, Sprint`);
  // The row's method by keyboard: → from the field; a digit typed there is refused aloud, lands nowhere.
  await seite.focus(`#leistung_${sprint[3]}`);
  await seite.keyboard.press('ArrowRight');
  gleich(await aktiv(seite), `messmethode_${sprint[3]}=manuell`, `${geraetName}: → führt zur Messmethode der Zeile`);
  await seite.keyboard.type('7');
  const hinweis = seite.locator('#tasten-hinweis');
  pruefe(await hinweis.isVisible(), `${geraetName}: Ziffer auf der Messmethode wird sichtbar abgewiesen`);
  gleich((await hinweis.textContent()).slice(0, 24), 'Ziffer „7“ nicht übernom', `${geraetName}: Satz der Abweisung`);
  await bildSpeichern(seite, `tastatur-ziffer-abgewiesen-${geraetName}`);
  gleich((await feldwerte(seite, sprint)).join(' '), SPRINT.map((w) => w[1]).join(' '),
    `${geraetName}: die Ziffer steht in keinem Feld`);
  await seite.keyboard.press('Shift+Tab');
  gleich(await aktiv(seite), `leistung_${sprint[3]}`, `${geraetName}: Umschalt+Tab von der Messmethode zurück ins Feld`);
  pruefe(!(await hinweis.isVisible()), `${geraetName}: Abweisung verschwindet im Ergebnisfeld`);
  // A method radio changed by mouse (or finger) still stores at once.
  const methode = seite.waitForResponse((a) => a.url().endsWith(`/erfassung/${sprintRiege}/autosave`)
    && a.request().postData().includes('"messmethode":"elektronisch"'));
  await seite.click(`input[name="messmethode_${sprint[2]}"][value="elektronisch"]`);
  gleich((await methode).status(), 200, `${geraetName}: Messmethode per Klick gespeichert`);
  await seite.reload();
  const sprintSoll = SPRINT.map((w) => w[1]);
  sprintSoll[2] = '10,20'; // electronic timing: hundredths
  gleich((await feldwerte(seite, sprint)).join(' '), sprintSoll.join(' '), `${geraetName}: jeder Sprintwert beim eigenen Schüler`);
  pruefe(await seite.isChecked(`input[name="messmethode_${sprint[2]}"][value="elektronisch"]`),
    `${geraetName}: Messmethode gespeichert`);

  // Long jump with the prosthesis choice in the rows of pupils with a disability class.
  const sprung = await tabLauf(seite, basis, sprungRiege, SPRUNG, `${geraetName}, Weitsprung`);
  await seite.focus(`#leistung_${sprung[1]}`);
  await seite.keyboard.press('ArrowRight');
  gleich(await aktiv(seite), `ohne_sportprothese_${sprung[1]}=`, `${geraetName}: → führt zur Prothesen-Auswahl`);
  await seite.keyboard.type('5');
  pruefe(await hinweis.isVisible(), `${geraetName}: Ziffer auf der Auswahl wird sichtbar abgewiesen`);
  gleich(await seite.inputValue(`select[name="ohne_sportprothese_${sprung[1]}"]`), '', `${geraetName}: Auswahl unverändert`);
  await seite.reload();
  gleich((await feldwerte(seite, sprung)).join(' '), '3,12 2,90 3,05 3,40', `${geraetName}: jeder Weitsprung beim eigenen Schüler`);
}

try {
  await warteAufServer(haupt, server);
  await netzwerkzugriffErlauben(haupt);
  const fehler = [];
  const beobachten = (seite) => {
    seite.on('pageerror', (e) => fehler.push(`pageerror: ${e.message}`));
    seite.on('dialog', (d) => d.accept().catch(() => {}));
    return seite;
  };

  const hauptBrowser = await browserStarten(path.join(ort, 'profil-haupt'));
  const seite = beobachten(await hauptBrowser.newPage());
  await tabTests(seite, haupt, 7, 8, 'Hauptrechner');

  const tablettBrowser = await geraet.browserStarten(path.join(ort, 'profil-tablett'));
  const tab = beobachten(await tablettBrowser.newPage());
  await tabTests(tab, tablett, 17, 18, 'Tablett');

  // ---------------------------------------------------------------------------------------------
  // Key sequences per format, typed and left with Tab, in the browser against the real server.
  const fallTabelle = async (s, nummer, was) => {
    const faelle = FAELLE[nummer];
    const ids = idsDer(FALL_RIEGEN[nummer].von, faelle.length);
    await s.goto(`${haupt}/erfassung/${nummer}`);
    await fokusErreicht(s, `document.activeElement && document.activeElement.id === 'leistung_${ids[0]}'`);
    for (let i = 0; i < faelle.length; i++) {
      await s.keyboard.type(faelle[i].tasten);
      gleich(await s.inputValue(`#leistung_${ids[i]}`), faelle[i].anzeige, `${was} „${faelle[i].tasten}“: Anzeige`);
      await s.keyboard.press('Tab');
    }
    await alleBeantwortet(s, ids);
    for (let i = 0; i < faelle.length; i++) {
      const f = faelle[i];
      const meldung = s.locator(`#leistung_${ids[i]} ~ .feld-meldung`);
      if (f.meldung) {
        pruefe(await meldung.isVisible(), `${was} „${f.tasten}“: Ablehnung sichtbar neben dem Feld`);
        gleich(await meldung.textContent(), f.meldung, `${was} „${f.tasten}“: Satz der Ablehnung`);
        gleich(await s.inputValue(`#leistung_${ids[i]}`), f.anzeige, `${was} „${f.tasten}“: Wert bleibt im Feld`);
      } else {
        gleich(await meldung.count(), 0, `${was} „${f.tasten}“: keine Ablehnung`);
      }
    }
    await bildSpeichern(s, `tastatur-ablehnungen-${was}`);
    // A refusal stays until the field is changed.
    const abgelehnt = ids[faelle.findIndex((f) => f.meldung)];
    await s.focus(`#leistung_${abgelehnt}`);
    pruefe(await s.locator(`#leistung_${abgelehnt} ~ .feld-meldung`).isVisible(), `${was}: Ablehnung bleibt beim Betreten`);
    await s.keyboard.press('Backspace');
    gleich(await s.locator(`#leistung_${abgelehnt} ~ .feld-meldung`).count(), 0, `${was}: Ablehnung weg, sobald geändert`);
    // The refused text again, so that leaving the page sends nothing the table does not expect.
    await s.keyboard.type(faelle.find((f) => f.meldung).tasten.slice(-1));
    await s.goto(`${haupt}/erfassung/${nummer}`);
    const gespeichert = await feldwerte(s, ids);
    faelle.forEach((f, i) => gleich(gespeichert[i], f.gespeichert || '', `${was} „${f.tasten}“: gespeichert`));
    return { ids, abgelehnt };
  };
  // The form's own save refuses as well, with the sentence beside the field of the answer page.
  const formularAblehnung = async (s, nummer, id, tasten, satz) => {
    await s.focus(`#leistung_${id}`);
    await s.keyboard.type(tasten);
    await Promise.all([s.waitForNavigation(), s.click('#speichern-button')]);
    const meldung = s.locator(`#leistung_${id} ~ .feld-meldung`);
    pruefe(await meldung.isVisible(), `Formular „${tasten}“: Ablehnung sichtbar neben dem Feld`);
    gleich(await meldung.textContent(), satz, `Formular „${tasten}“: Satz der Ablehnung`);
    gleich(await s.inputValue(`#leistung_${id}`), tasten, `Formular „${tasten}“: Wert bleibt im Feld`);
    await bildSpeichern(s, `tastatur-formular-ablehnung-${nummer}`);
    await s.focus(`#leistung_${id}`);
    await s.keyboard.type('9');
    gleich(await meldung.count(), 0, `Formular „${tasten}“: Ablehnung weg, sobald geändert`);
  };
  const sprintFaelle = await fallTabelle(seite, 11, '0,0');
  await formularAblehnung(seite, 11, sprintFaelle.abgelehnt, '12:5', B);
  await seite.setViewportSize({ width: 800, height: 1280 });
  await fallTabelle(seite, 12, '0,00');
  await seite.setViewportSize({ width: 1280, height: 800 });
  await fallTabelle(seite, 9, 'MM:SS');
  await tab.setViewportSize({ width: 800, height: 1280 });
  await bildSpeichern(tab, 'tastatur-tablett-riege');

  // ---------------------------------------------------------------------------------------------
  // The pupil edit page lists each result as the entry pages show it, with its unit.
  await seite.goto(`${haupt}/schueler/90/bearbeiten`);
  const liste = (await seite.locator('.teilnahme-leistung').allTextContents()).sort();
  gleich(liste.join(' | '), ['2,78\u202Fm', '4:24\u202Fmin', '8,4\u202Fs'].join(' | '), 'Ergebnisliste der Teilnehmer-Bearbeitung');
  await seite.locator('.teilnahmen-tabelle').scrollIntoViewIfNeeded();
  await bildSpeichern(seite, 'tastatur-schueler-bearbeiten');

  // ---------------------------------------------------------------------------------------------
  // The stamp upload says whether the image is printed, and where to switch it on.
  const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
  const hochladen = async () => {
    await seite.click('#reiter-bilder');
    const karte = seite.locator('.bild-karte[data-bildfeld="schulstempel"]');
    await karte.locator('input[type="file"]').setInputFiles({ name: 'stempel.png', mimeType: 'image/png', buffer: PNG });
    await seite.waitForFunction(() => document.querySelector('.bild-karte[data-bildfeld="schulstempel"] .bild-status')
      .textContent.startsWith('✓ Hochgeladen'), null, { polling: 100, timeout: WARTEFRIST });
    // In view above the page's sticky action bar.
    gleich(await karte.locator('.bild-status').evaluate((e) => {
      const r = e.getBoundingClientRect();
      return r.top >= 0 && r.bottom <= document.querySelector('.layout-aktionen').getBoundingClientRect().top;
    }), true, 'Bestätigung des Hochladens ohne Scrollen zu lesen');
    return karte.locator('.bild-status').textContent();
  };
  await seite.goto(`${haupt}/urkunden/layout`);
  gleich(await hochladen(), '✓ Hochgeladen – wird noch nicht gedruckt: in den Reitern Teilnehmerurkunde, Siegerurkunde '
    + 'und Ehrenurkunde unter „Optionale Felder“ bei „Schulstempel“ den Haken „Drucken“ setzen und speichern.',
  'Hochladen bei ausgeschaltetem Druck');
  await bildSpeichern(seite, 'tastatur-stempel-hochgeladen');
  await seite.click('#reiter-sieger');
  await seite.check('input[name="sieger__schulstempel__aktiv"]');
  await Promise.all([seite.waitForNavigation(), seite.click('button[name="aktion"][value="speichern"]')]);
  gleich(await hochladen(), '✓ Hochgeladen – wird auf der Siegerurkunde gedruckt, auf der Teilnehmerurkunde und '
    + 'Ehrenurkunde nicht: dort unter „Optionale Felder“ bei „Schulstempel“ den Haken „Drucken“ setzen und speichern.',
  'Hochladen bei teils eingeschaltetem Druck');

  // ---------------------------------------------------------------------------------------------
  // Network access and PIN: the confirmation is in view after the save, without scrolling.
  const imFenster = (s, text) => s.evaluate((text) => {
    const e = [...document.querySelectorAll('.flash')].find((f) => f.textContent.includes(text));
    if (!e) return 'fehlt';
    const r = e.getBoundingClientRect();
    const kopf = document.querySelector('.kopfleiste').getBoundingClientRect().bottom;
    return r.top >= kopf && r.bottom <= window.innerHeight ? 'sichtbar' : `außerhalb (${r.top}–${r.bottom})`;
  }, text);
  await seite.goto(`${haupt}/veranstaltung#netzwerkzugriff-section`);
  const zugriff = seite.locator('#netzwerkzugriff-section form:has(input[name="netzwerkzugriff_erlaubt"])');
  await Promise.all([seite.waitForNavigation(), zugriff.locator('button[type="submit"]').click()]);
  gleich(await imFenster(seite, 'Zugriff von anderen Geräten im Netzwerk ist jetzt erlaubt.'), 'sichtbar',
    'Bestätigung des Netzwerkzugriffs ohne Scrollen');
  await seite.fill('#pin-neu', '123456');
  await Promise.all([seite.waitForNavigation(), seite.click('.pin-formular button[type="submit"]')]);
  gleich(await imFenster(seite, 'PIN gesetzt - andere Geräte müssen sie ab jetzt einmalig eingeben'), 'sichtbar',
    'Bestätigung der PIN ohne Scrollen');
  await bildSpeichern(seite, 'tastatur-pin-gesetzt');
  await Promise.all([seite.waitForNavigation(), seite.click('#netzwerkzugriff-section .aktion-form button')]);
  gleich(await imFenster(seite, 'PIN entfernt'), 'sichtbar', 'Bestätigung des PIN-Entfernens ohne Scrollen');

  // ---------------------------------------------------------------------------------------------
  // Whole seconds: the cross-country of the "wettbewerb" rule set.
  await seite.goto(`${haupt}/veranstaltung#veranstaltungsdaten-section`);
  await seite.selectOption('#wertungssystem', 'wettbewerb');
  await Promise.all([seite.waitForNavigation(), seite.click('#veranstaltungsdaten-section button[type="submit"]')]);
  await fallTabelle(seite, 10, 'ganze Sekunden');

  gleich(fehler.join('\n'), '', 'keine Skriptfehler');
  await tablettBrowser.close();
  await hauptBrowser.close();
} catch (e) {
  pruefe(false, `Abbruch: ${e.stack || e}`);
} finally {
  clearTimeout(zeitgrenze);
  server.kill('SIGTERM');
  await geraet.abbauen();
  rmSync(ort, { recursive: true, force: true });
}

console.log(`${zaehler.bestanden} Prüfungen bestanden, ${zaehler.fehlgeschlagen} fehlgeschlagen`);
process.exit(zaehler.fehlgeschlagen ? 1 : 0);
