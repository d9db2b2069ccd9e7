// Browsertest der Riegenseiten: die Zeilenschalter der Disziplinen-Matrix, die Reihenfolge der Kriterien
// (▲/▼) auf "Riegen bilden" und die Druckansicht mit einer Riege je Seite, in Debians Chromium über
// playwright-core.
// Aufruf: node tests/browser/riegen.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Seiten ab (1280×800 und 800×1280).
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  browserStarten, disziplinSql, freierPort, gleich, konsoleSammeln, pruefe, schuelerSql, testserverStarten,
  warteAufServer, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node riegen.mjs <testserver>');
  process.exit(2);
}

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;

// Pupils aged 10 this year and the girls' 50m sprint already stored, so its matrix row starts switched on.
const jahr = new Date().getFullYear() - 10;
const schueler = [];
for (let i = 1; i <= 7; i++) schueler.push({ vorname: `Mia${i}`, nachname: `Nagel${i}`, klasse: '5a', geburtsjahr: jahr });
for (let i = 1; i <= 4; i++) schueler.push({ vorname: `Eva${i}`, nachname: `Berg${i}`, klasse: '5b', geburtsjahr: jahr });
for (let i = 1; i <= 3; i++) schueler.push({ vorname: `Tom${i}`, nachname: `Abel${i}`, klasse: '5a', geschlecht: 'M', geburtsjahr: jahr });
const sql = path.join(ort, 'saat.sql');
writeFileSync(sql, `
${disziplinSql([{ kategorie: 'SPRINT', altersklasse_von: 8 }])};
${schuelerSql(schueler)};
`);

const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')], { ZUQ_TEST_SQL: sql });

let browser;
const zeitgrenze = zeitgrenzeSetzen(server, 120);

try {
  await warteAufServer(basis, server);
  browser = await browserStarten(path.join(ort, 'profil'));
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);
  let letzterPost = null;
  seite.on('request', (r) => { if (r.method() === 'POST') letzterPost = r.postData(); });

  // --- Discipline matrix: row switches and the fixed cell of a discipline not stored for this sex. ---
  // The 50m row is stored; its column-8 cell is served as one whose discipline is not stored (data-war-aus),
  // which the script must keep disabled until the row's switch is changed.
  const FIX8 = 'zelle_fix__sprint_50m_w_9_12__w__8';
  await seite.route('**/veranstaltung/disziplinen/matrix', async (route) => {
    const antwort = await route.fetch();
    const html = (await antwort.text()).replace(`name="${FIX8}" value="1">`, `name="${FIX8}" value="1" disabled data-war-aus="1">`);
    await route.fulfill({ response: antwort, body: html });
  });
  await seite.goto(`${basis}/veranstaltung/disziplinen/matrix`);
  gleich(await seite.title(), 'Disziplinen-Matrix - ZUQ-Tool', 'Titel der Matrix');
  const feld = (name) => seite.locator(`input[name="${name}"]`);
  const zeileVon = (name) => seite.locator('tr.matrix-zeile', { has: feld(name) });
  const sprint = zeileVon('zelle_fix__sprint_50m_w_9_12__w__9');
  const weit = seite.locator('table[data-geschlecht="w"] tr.matrix-zeile', { hasText: 'Weitsprung' });
  gleich(await feld(FIX8).getAttribute('data-war-aus'), '1', 'Zelle 8 als nicht gespeichert ausgeliefert');
  pruefe(await feld(FIX8).isDisabled(), 'war-aus-Zelle gesperrt, solange der Schalter unberührt ist');
  pruefe(!(await feld('zelle_fix__sprint_50m_w_9_12__w__9').isDisabled()), 'übrige feste Zelle der aktiven Zeile frei');
  pruefe(!(await sprint.getAttribute('class')).includes('matrix-zeile-inaktiv'), 'gespeicherte Zeile aktiv');
  pruefe((await weit.getAttribute('class')).includes('matrix-zeile-inaktiv'), 'Weitsprung anfangs aus');
  const weitFelder = weit.locator('.matrix-zelle input[name]');
  gleich(await weitFelder.evaluateAll((l) => l.filter((e) => !e.disabled).length), 0, 'ausgeschaltete Zeile: alles gesperrt');

  await sprint.locator('.matrix-schalter').uncheck();
  pruefe((await sprint.getAttribute('class')).includes('matrix-zeile-inaktiv'), 'ausgeschaltet: Klasse gesetzt');
  gleich(await sprint.locator('.matrix-zelle input[name]').evaluateAll((l) => l.filter((e) => !e.disabled).length), 0,
    'ausgeschaltete Sprintzeile: alles gesperrt');
  await sprint.locator('.matrix-schalter').check();
  pruefe(!(await feld(FIX8).isDisabled()), 'nach dem Umschalten ist die war-aus-Zelle freigegeben');
  await weit.locator('.matrix-schalter').check();
  pruefe(!(await weit.getAttribute('class')).includes('matrix-zeile-inaktiv'), 'Weitsprung eingeschaltet');
  const weitFrei = await weitFelder.evaluateAll((l) => l.filter((e) => !e.disabled).length);
  pruefe(weitFrei > 0, 'eingeschaltete Zeile: Felder frei');

  if (process.env.ZUQ_BILDER) {
    mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `disziplinen_matrix-${b}x${h}.png`) });
    }
    await seite.setViewportSize({ width: 1280, height: 800 });
  }
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"]:has-text("Disziplinen speichern")')]);
  const gesendet = new URLSearchParams(letzterPost);
  const namen = [...gesendet.keys()];
  pruefe(namen.includes(FIX8), 'freigegebene war-aus-Zelle gesendet');
  pruefe(namen.some((n) => n.includes('__weitsprung_w_9_99__w__')), 'Weitsprung-Zellen gesendet');
  pruefe(!namen.some((n) => n.includes('hochsprung_w')), 'ausgeschaltete Hochsprungzeile sendet nichts');
  gleich(gesendet.get('sprint_messgenauigkeit'), 'zehntel', 'Messgenauigkeit gesendet');
  await seite.unroute('**/veranstaltung/disziplinen/matrix');
  const meldung = (await seite.locator('.flash-success').allTextContents()).join('|');
  pruefe(meldung.startsWith('Disziplinen gespeichert: '), `Erfolgsmeldung nach dem Speichern (${meldung})`);

  // --- A switched-on row without any chosen cell: the save is held back, the row named and focused. ---
  let posts = 0;
  seite.on('request', (r) => { if (r.method() === 'POST') posts++; });
  // The boys' 800 m: its age cells are all choices (radios), none of them chosen yet.
  const offen = seite.locator('table[data-geschlecht="m"] tr.matrix-zeile', { hasText: 'Ausdauerlauf (800m)' });
  gleich(await offen.count(), 1, 'Zeile 800 m der Jungen');
  pruefe((await offen.getAttribute('class')).includes('matrix-zeile-inaktiv'), '800 m der Jungen anfangs aus');
  const offenName = (await offen.locator('.matrix-kopf label').textContent()).replace(/\s+/g, ' ').trim();
  await offen.locator('.matrix-schalter').click();
  gleich(await offen.locator('.zelle-radio input:checked').count(), 0, 'eingeschaltete Zeile noch ohne Wahl');
  const meldungsfeld = seite.locator('#matrix-meldung');
  pruefe(!(await meldungsfeld.isVisible()), 'keine Meldung vor dem Speichern');
  const vorher = posts;
  await seite.click('button[type="submit"]:has-text("Disziplinen speichern")');
  await meldungsfeld.waitFor({ state: 'visible' });
  gleich(posts, vorher, 'nichts gesendet, solange eine Zeile ohne Wahl ist');
  const meldungstext = await meldungsfeld.textContent();
  pruefe(meldungstext.startsWith('Nicht gespeichert: In dieser eingeschalteten Zeile ist kein Feld gewählt – '), `Meldung (${meldungstext})`);
  pruefe(meldungstext.includes(`Jungen: ${offenName}`), `Meldung nennt die Zeile „${offenName}“ (${meldungstext})`);
  pruefe((await offen.getAttribute('class')).includes('matrix-zeile-offen'), 'offene Zeile markiert');
  pruefe(await offen.evaluate((z) => z.contains(document.activeElement) && document.activeElement.type === 'radio'),
    'Fokus im ersten Auswahlfeld der offenen Zeile');
  const imFenster = await meldungsfeld.evaluate((m) => {
    const r = m.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  });
  pruefe(imFenster, 'Meldung bleibt neben der fokussierten Zeile im Fenster sichtbar');
  if (process.env.ZUQ_BILDER) {
    await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, 'disziplinen_matrix-offen-1280x800.png') });
  }
  // Switching the row off again clears the notice; switching it on and choosing a cell lets the save go.
  await offen.locator('.matrix-schalter').click();
  pruefe(!(await meldungsfeld.isVisible()), 'Meldung weg, sobald die Zeile aus ist');
  await offen.locator('.matrix-schalter').click();
  pruefe(await meldungsfeld.isVisible(), 'Meldung wieder da, wenn die Zeile ohne Wahl eingeschaltet wird');
  await offen.locator('.zelle-radio input').first().click();
  pruefe(!(await meldungsfeld.isVisible()), 'Meldung weg nach der Wahl');
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"]:has-text("Disziplinen speichern")')]);
  gleich(posts, vorher + 1, 'mit gewählter Zelle gesendet');
  const zweite = (await seite.locator('.flash-success').allTextContents()).join('|');
  pruefe(zweite.startsWith('Disziplinen gespeichert: '), `Erfolgsmeldung nach der Wahl (${zweite})`);

  // --- Squad building: ▲/▼ reorder the rows, and the browser posts the ticked boxes in the order shown. ---
  await seite.goto(`${basis}/veranstaltung/riegen-bilden`);
  const reihenfolge = () => seite.locator('#kriterien-reihenfolge').textContent();
  const zeile = (k) => seite.locator(`.kriterium-zeile[data-kriterium="${k}"]`);
  const reihe = () => seite.locator('.kriterium-zeile').evaluateAll((l) => l.map((e) => e.dataset.kriterium).join(','));
  gleich(await reihenfolge(), 'Klasse » Disziplin » Geschlecht » Altersklasse', 'Reihenfolge anfangs');
  pruefe(await zeile('klasse').locator('.kriterium-hoch').isDisabled(), 'erstes ▲ gesperrt');
  pruefe(await zeile('altersklasse').locator('.kriterium-runter').isDisabled(), 'letztes ▼ gesperrt');
  await zeile('klasse').locator('.kriterium-runter').click();
  gleich(await reihe(), 'disziplin,klasse,geschlecht,altersklasse', 'Klasse eins nach unten');
  pruefe(await zeile('disziplin').locator('.kriterium-hoch').isDisabled(), 'neues erstes ▲ gesperrt');
  pruefe(!(await zeile('klasse').locator('.kriterium-hoch').isDisabled()), 'verschobenes ▲ frei');
  await zeile('geschlecht').locator('.kriterium-hoch').click();
  await zeile('geschlecht').locator('.kriterium-hoch').click();
  gleich(await reihe(), 'geschlecht,disziplin,klasse,altersklasse', 'Geschlecht ganz nach oben');
  await zeile('altersklasse').locator('.kriterium-hoch').click();
  await zeile('altersklasse').locator('.kriterium-runter').click();
  gleich(await reihe(), 'geschlecht,disziplin,klasse,altersklasse', 'hoch und wieder runter');
  gleich(await reihenfolge(), 'Geschlecht » Disziplin » Klasse » Altersklasse', 'Reihenfolge nach dem Verschieben');
  for (const k of ['geschlecht', 'disziplin', 'klasse', 'altersklasse']) await zeile(k).locator('input').uncheck();
  gleich(await reihenfolge(), 'Kein Kriterium ausgewählt - bitte mindestens eines auswählen.', 'nichts angekreuzt');
  gleich(await seite.locator('#kriterien-reihenfolge strong').textContent(), 'Kein Kriterium ausgewählt', 'fett');
  await zeile('klasse').locator('input').check();
  await zeile('geschlecht').locator('input').check();
  gleich(await reihenfolge(), 'Geschlecht » Klasse', 'zwei angekreuzt');
  if (process.env.ZUQ_BILDER) {
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `riegen_bilden-${b}x${h}.png`) });
    }
    await seite.setViewportSize({ width: 1280, height: 800 });
  }
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"]:has-text("Riegen bilden")')]);
  gleich(letzterPost, 'kriterien=geschlecht&kriterien=klasse', 'gesendete Kriterien in der gezeigten Reihenfolge');
  gleich(new URL(seite.url()).hash, '#riegen-section', 'zurück zum Riegenabschnitt');

  // --- Squads exist: the form comes set to their criteria, so a plain run only adds to them. ---
  await seite.goto(`${basis}/veranstaltung/riegen-bilden`);
  gleich((await seite.locator('#bestehende-kriterien').textContent()).split('.')[0],
    'Es gibt bereits Riegen nach „Geschlecht » Klasse“', 'Hinweis auf die bestehenden Kriterien');
  gleich(await reihe(), 'geschlecht,klasse,disziplin,altersklasse', 'Zeilen in der Reihenfolge der bestehenden Riegen');
  gleich(await reihenfolge(), 'Geschlecht » Klasse', 'vorbelegt mit den Kriterien der bestehenden Riegen');
  if (process.env.ZUQ_BILDER) {
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `riegen_bilden-bestehend-${b}x${h}.png`), fullPage: true });
    }
    await seite.setViewportSize({ width: 1280, height: 800 });
  }
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"]:has-text("Riegen bilden")')]);
  gleich(letzterPost, 'kriterien=geschlecht&kriterien=klasse', 'schlichtes Bilden schickt die bestehenden Kriterien');
  const ergaenzt = await seite.locator('#riegen-section .ergebnis-karte').first().textContent();
  pruefe(ergaenzt.includes('Riegen gebildet: 0 neue Riegen, 0 neue Teilnahmen.'), `schlichtes Bilden nicht abgelehnt (${ergaenzt})`);

  // --- Other criteria only through the second button, after its question, whose value travels with the form. ---
  await seite.goto(`${basis}/veranstaltung/riegen-bilden`);
  await zeile('geschlecht').locator('input').uncheck();
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"]:has-text("Riegen bilden")')]);
  const abgelehnt = await seite.locator('#riegen-section .ergebnis-karte').first().textContent();
  pruefe(abgelehnt.includes('Es gibt bereits Riegen nach „Geschlecht » Klasse“. Gewählt: „Klasse“.'), `Ablehnung auf der Veranstaltungsseite (${abgelehnt})`);
  await seite.goto(`${basis}/veranstaltung/riegen-bilden`);
  await zeile('geschlecht').locator('input').uncheck();
  const vorFrage = posts;
  await seite.click('button[name="bestaetigung"][value="andere-kriterien"]');
  const frage = seite.locator('dialog.rueckfrage');
  await frage.waitFor({ state: 'visible' });
  gleich(posts, vorFrage, 'vor der Antwort nichts gesendet');
  const frageText = await frage.locator('.rueckfrage-text').textContent();
  pruefe(frageText.includes('Noch ist kein Ergebnis erfasst: Alle Riegen werden dabei neu nummeriert'), `Rückfrage nennt die Nummerierung (${frageText})`);
  if (process.env.ZUQ_BILDER) {
    await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, 'riegen_bilden-rueckfrage-1280x800.png') });
  }
  await Promise.all([seite.waitForNavigation(), frage.locator('button:has-text("Ja, zusätzlich bilden")').click()]);
  gleich(letzterPost, 'kriterien=klasse&bestaetigung=andere-kriterien', 'zweiter Knopf schickt seine Bestätigung mit');
  const gebildet = await seite.locator('#riegen-section .ergebnis-karte').first().textContent();
  pruefe(gebildet.includes('Riegen gebildet: '), `mit Bestätigung gebildet (${gebildet})`);

  // --- Print view: one squad per printed page. ---
  await seite.goto(`${basis}/riegen`);
  const bloecke = await seite.locator('section.riege-block').count();
  pruefe(bloecke >= 3, `mehrere Riegen gebildet (${bloecke})`);
  gleich(await seite.locator('h1').textContent(), `Riegen (${bloecke})`, 'Überschrift zählt die Riegen');
  pruefe(!(await seite.locator('.messmethode').first().isVisible()), 'Messmethode nur im Druck');
  const pdf = (await seite.pdf({ format: 'A4', printBackground: true })).toString('latin1');
  const seiten = (pdf.match(/\/Type\s*\/Page\b/g) || []).length;
  gleich(seiten, bloecke, 'eine Riege je gedruckter Seite');
  if (process.env.ZUQ_BILDER) {
    for (const [b, h] of [[1280, 800], [800, 1280]]) {
      await seite.setViewportSize({ width: b, height: h });
      await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `riegen-${b}x${h}.png`) });
    }
    await seite.emulateMedia({ media: 'print' });
    await seite.setViewportSize({ width: 800, height: 1130 });
    await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, 'riegen-druck.png') });
    writeFileSync(path.join(process.env.ZUQ_BILDER, 'riegen.pdf'), Buffer.from(pdf, 'latin1'));
    await seite.emulateMedia({ media: 'screen' });
  }
  // A click on a member row leads to the pupil's result page.
  let ziel = null;
  await seite.route('**/schueler/*/ergebnisse*', (route) => { ziel = route.request().url(); route.fulfill({ body: 'ok' }); });
  await seite.locator('tr.riege-mitglied td.spalte-nr').first().click();
  await seite.waitForURL(/\/ergebnisse/);
  pruefe(/\/schueler\/\d+\/ergebnisse\?von=riegen&riege=\d+$/.test(ziel || ''), `Zeilenklick öffnet die Ergebnisseite (${ziel})`);

  gleich(konsole.filter((z) => !z.includes('404')).join('\n'), '', 'keine Meldungen in der Browserkonsole');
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
