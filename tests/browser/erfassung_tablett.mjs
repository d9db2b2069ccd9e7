// Browsertest der Ergebniserfassung auf einem Tablett als echtem anderen Gerät (eigener Netzwerk-Namensraum,
// anderes_geraet.mjs): Enter auf den Messmethoden legt keine Werte in eine andere Riege, ein wegbrechendes
// WLAN verliert keinen Wert (Hinweis, selbsttätiges Nachsenden), ein Neuladen auch nicht (localStorage, mit
// Konflikt, wenn der Hauptrechner die Zeile inzwischen geändert hat), und eine Ablehnung steht sichtbar da.
// Gelesen wird zurück über den Ergebnisexport des Hauptrechners.
// Aufruf: node tests/browser/erfassung_tablett.mjs <testserver>   (als root; sonst übersprungen)
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos des Hinweises ab.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { geraetOderUeberspringen, netzwerkzugriffErlauben } from './anderes_geraet.mjs';
import {
  bildSpeichern, disziplinSql, exportierteLeistungen, freierPort, gleich, pruefe, pruefeBinnen, riegeSql, schuelerSql,
  seitenTimerAbwarten, teilnahmeSql, testserverStarten, WARTEFRIST, warteAufServer, warteBis, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node erfassung_tablett.mjs <testserver>');
  process.exit(2);
}

const geraet = geraetOderUeberspringen();

const jahr = new Date().getFullYear() - 10;
// Sprint squads 7, 8 and 10, the 800 m squad 9 (the squad the "Andere Riege" search would have opened),
// and pupil 14 with a sprint and a long jump for the per-pupil page. Participation id = pupil id, except 15.
const DATEN = `
${disziplinSql([
    { id: 1 },
    { id: 2, config_key: 'ausdauer_800m_w_9_99', name: 'Ausdauerlauf', kategorie: 'ausdauer', kennwert: '800m',
      altersklasse_bis: 99 },
    { id: 3, config_key: 'weitsprung_w_9_99', name: 'Weitsprung', kategorie: 'sprung', einheit: 'meter',
      wertungsrichtung: 'GROESSER_IST_BESSER', kennwert: null, altersklasse_bis: 99 },
  ])};
${riegeSql([
    { id: 1, klasse: '3a', nummer: 7 }, { id: 2, klasse: '3b', nummer: 8 },
    { id: 3, disziplin_id: 2, klasse: '3c', nummer: 9 }, { id: 4, klasse: '3d', nummer: 10 },
    { id: 5, klasse: '3e', nummer: 11 }, { id: 6, disziplin_id: 3, klasse: '3e', nummer: 12 },
  ])};
${schuelerSql([
    [1, 'Anna', 'Adler', '3a'], [2, 'Berta', 'Brandt', '3a'], [3, 'Clara', 'Christ', '3a'], [4, 'Dora', 'Dorn', '3a'],
    [5, 'Emma', 'Engel', '3c'], [6, 'Frida', 'Fink', '3c'], [7, 'Greta', 'Graf', '3b'], [8, 'Hanna', 'Hahn', '3b'],
    [9, 'Ida', 'Igel', '3b'], [11, 'Karla', 'Keller', '3d'], [12, 'Lena', 'Lang', '3d'], [13, 'Marta', 'Mohr', '3d'],
    [14, 'Nora', 'Nagel', '3e'],
  ].map(([id, vorname, nachname, klasse]) => ({ id, vorname, nachname, klasse, geburtsjahr: jahr, nummer: id })))};
${teilnahmeSql([
    ...[[1, 1], [2, 1], [3, 1], [4, 1], [5, 3], [6, 3], [7, 2], [8, 2], [9, 2], [11, 4], [12, 4], [13, 4], [14, 5]]
      .map(([id, riege_id]) => ({ id, schueler_id: id, riege_id })),
    { id: 15, schueler_id: 14, riege_id: 6 },
  ])};
`;

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const sqlDatei = path.join(ort, 'daten.sql');
writeFileSync(sqlDatei, DATEN);
const port = await freierPort();
const haupt = `http://127.0.0.1:${port}`; // the main computer
const tablett = geraet.basis(port);
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')],
  { ZUQ_TEST_SQL: sqlDatei, ZUQ_TEST_ADRESSE: geraet.serverAdresse });
const zeitgrenze = zeitgrenzeSetzen(server, 270);

try {
  await warteAufServer(haupt, server);
  await netzwerkzugriffErlauben(haupt);
  const browser = await geraet.browserStarten(path.join(ort, 'profil'));
  const fehler = [];
  const neueSeite = async () => {
    const s = await browser.newPage();
    s.on('pageerror', (e) => fehler.push(`pageerror: ${e.message}`));
    // Accepting the leave question, as the helper at the track does before a reload.
    s.on('dialog', (d) => d.accept().catch(() => {}));
    return s;
  };
  const aktiv = (seite) => seite.evaluate(() => {
    const e = document.activeElement;
    return e ? e.id || (e.name ? `${e.name}=${e.value}` : e.tagName) : null;
  });
  const hinweis = (seite) => seite.locator('#autosave-hinweis');
  const hinweisText = async (seite) => ((await hinweis(seite).count()) ? (await hinweis(seite).textContent()) : '');

  // ---------------------------------------------------------------------------------------------
  // Enter on the method radios: no form submit, no value for another squad.
  {
    const seite = await neueSeite();
    const verkehr = [];
    seite.on('request', (r) => verkehr.push(`${r.method()} ${new URL(r.url()).pathname}`));
    let navigationen = 0;
    seite.on('framenavigated', (f) => { if (f === seite.mainFrame()) navigationen++; });
    await seite.goto(`${tablett}/erfassung/7`);
    gleich(await seite.title(), 'Riege 7 – Ergebniserfassung - ZUQ-Tool', 'Tablett erreicht die Seite als anderes Gerät');
    navigationen = 0;
    verkehr.length = 0;
    // A form is sent from within the key press itself (its submit event comes first).
    await seite.evaluate(() => {
      window.zuqAbgeschickt = false;
      document.addEventListener('submit', () => { window.zuqAbgeschickt = true; }, true);
    });
    gleich(await aktiv(seite), 'leistung_1', 'erstes Feld hat den Fokus');
    await seite.keyboard.type('84');
    await seite.keyboard.press('ArrowRight');
    gleich(await aktiv(seite), 'messmethode_1=manuell', '→ führt zur Messmethode der Zeile');
    await seite.keyboard.press('Enter');
    await warteBis(async () => (await aktiv(seite)) === 'leistung_2', 'Fokus im nächsten Ergebnisfeld').catch(() => {});
    gleich(await aktiv(seite), 'leistung_2', 'Enter auf der Messmethode führt ins nächste Ergebnisfeld');
    await seite.keyboard.type('95');
    await seite.keyboard.press('Enter');
    await seite.keyboard.type('102');
    await seite.keyboard.press('ArrowRight');
    await seite.keyboard.press('Enter');
    gleich(await aktiv(seite), 'leistung_4', 'Enter auf der zweiten Messmethode ebenso');
    await seite.locator('input[name="messmethode_alle"][value="manuell"]').focus();
    await seite.keyboard.press('Enter');
    gleich(await aktiv(seite), 'leistung_1', 'Enter auf „Messmethode für alle“ führt ins erste Feld');
    await seite.locator('input[name="messmethode_4"][value="manuell"]').focus();
    await seite.keyboard.press('Enter');
    gleich(await aktiv(seite), 'speichern-button', 'Enter auf der letzten Messmethode führt zu „Speichern“');
    await seitenTimerAbwarten(seite, 600);
    gleich(await seite.evaluate(() => window.zuqAbgeschickt), false, 'kein Formular abgeschickt (Seite)');
    gleich(navigationen, 0, 'keine Navigation');
    gleich(verkehr.filter((v) => v === 'POST /erfassung/7').length, 0, 'kein Formular abgeschickt');
    // The browser fetches the icon whenever it likes, sometimes after the page is loaded; a static file is no
    // request of the page's own.
    const eigene = verkehr.filter((v) => !v.startsWith('GET /static/'));
    gleich(eigene.filter((v) => !v.startsWith('POST /erfassung/7/autosave')).join(', '), '', 'nur Autosave-Anfragen');
    await pruefeBinnen(async () => {
      const w = await exportierteLeistungen(haupt);
      return `${w.Adler}/${w.Brandt}/${w.Christ}` === '8,4/9,5/10,2';
    }, WARTEFRIST, 'Werte in Riege 7 gespeichert');
    const werte = await exportierteLeistungen(haupt);
    gleich(`${werte.Engel}${werte.Fink}`, '', 'kein Wert in der 800-m-Riege 9');

    // After a form save the focus is in the first empty field, never in the squad search.
    await Promise.all([seite.waitForEvent('load'), seite.keyboard.press('Enter')]);
    await seite.locator('#gespeichert-meldung').waitFor();
    gleich(await aktiv(seite), 'leistung_4', 'nach dem Speichern: Fokus im ersten leeren Feld');
    await seite.keyboard.type('98');
    gleich(await seite.locator('#andere-riege-nummer').inputValue(), '', 'nichts in „Andere Riege“');
    await seite.keyboard.press('Enter');
    await Promise.all([seite.waitForEvent('load'), seite.keyboard.press('Enter')]);
    await seite.locator('#gespeichert-meldung').waitFor();
    gleich(await aktiv(seite), 'BODY', 'alle Felder voll: kein Feld fokussiert');
    gleich((await exportierteLeistungen(haupt)).Dorn, '9,8', 'Wert nach dem Formular-Speichern');
    gleich(verkehr.filter((v) => v.includes('/erfassung/9')).length, 0, 'keine Anfrage an Riege 9');
    await seite.close();
  }

  // ---------------------------------------------------------------------------------------------
  // The WLAN drops: three values typed and left; back on, they go without anyone doing anything.
  {
    const seite = await neueSeite();
    await seite.goto(`${tablett}/erfassung/8`);
    pruefe(await hinweis(seite).isHidden(), 'kein Hinweis, solange alles gespeichert ist');
    geraet.verbindungTrennen();
    for (const wert of ['91', '92', '93']) {
      await seite.keyboard.type(wert);
      await seite.keyboard.press('Enter');
    }
    await pruefeBinnen(async () => (await hinweisText(seite)).startsWith('3 Werte nicht gespeichert'), WARTEFRIST, 'Hinweis auf 3 Werte');
    pruefe(await hinweis(seite).isVisible(), 'Hinweis sichtbar');
    const text = await hinweisText(seite);
    pruefe(text.includes('3 Werte nicht gespeichert – keine Verbindung zum Hauptrechner. Sie werden automatisch erneut gesendet.'),
      `Hinweistext (${text})`);
    pruefe(text.includes('Graf, Greta: 9,1') && text.includes('Igel, Ida: 9,3'), 'Hinweis nennt Zeilen und Werte');
    // Scrolled past its place, the notice stays in view (below the sticky head bar).
    await seite.setViewportSize({ width: 800, height: 420 });
    const lage = await hinweis(seite).evaluate((e) => {
      const platz = e.getBoundingClientRect().top + window.scrollY;
      window.scrollTo(0, document.documentElement.scrollHeight);
      const r = e.getBoundingClientRect();
      const mitte = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { gerollt: window.scrollY > platz, imBild: r.top >= 0 && r.bottom <= window.innerHeight && e.contains(mitte) };
    });
    pruefe(lage.gerollt && lage.imBild, `Hinweis bleibt beim Rollen sichtbar (${JSON.stringify(lage)})`);
    await bildSpeichern(seite, 'erfassung-tablett-gerollt');
    await seite.setViewportSize({ width: 800, height: 1280 });
    await bildSpeichern(seite, 'erfassung-tablett-ohne-verbindung');
    gleich(await seite.locator('#leistung_8').inputValue(), '9,2', 'Wert bleibt im Feld');
    geraet.verbindungHerstellen();
    const wieder = Date.now();
    await pruefeBinnen(async () => {
      const w = await exportierteLeistungen(haupt);
      return w.Graf === '9,1' && w.Hahn === '9,2' && w.Igel === '9,3';
    }, WARTEFRIST, 'alle drei Werte nach der Rückkehr des WLANs gespeichert');
    // The page waits at most 30 s between two rounds; what lies beyond is a loaded machine's delay.
    pruefe(Date.now() - wieder <= 90000, `innerhalb von 90 s (${Math.round((Date.now() - wieder) / 1000)} s)`);
    await pruefeBinnen(() => hinweis(seite).isHidden(), WARTEFRIST, 'Hinweis verschwindet');
    pruefe(!(await seite.locator('#leistung_7').evaluate((e) => e.classList.contains('autosave-offen'))), 'Markierung entfernt');
    await seite.close();
  }

  // ---------------------------------------------------------------------------------------------
  // Saves blocked, then a reload: the kept values come back and are stored; the row the main computer
  // changed meanwhile keeps the main computer's value and is named as a conflict.
  {
    const seite = await neueSeite();
    await seite.goto(`${tablett}/erfassung/10`);
    let abgebrochen = 0;
    await seite.route('**/erfassung/10/autosave', (r) => { abgebrochen++; r.abort(); });
    for (const wert of ['81', '82', '83']) {
      await seite.keyboard.type(wert);
      await seite.keyboard.press('Enter');
    }
    await pruefeBinnen(async () => (await hinweisText(seite)).startsWith('3 Werte nicht gespeichert'), WARTEFRIST, 'Hinweis auf 3 Werte');
    const vomHauptrechner = await fetch(`${haupt}/erfassung/10/autosave`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ teilnahme_id: 13, wert: '9,9' }),
    });
    gleich(vomHauptrechner.status, 200, 'Hauptrechner ändert Mohr');
    await seite.evaluate(() => localStorage.setItem('zuq-ungespeichert:fremde-veranstaltung:11',
      JSON.stringify({ wert: '7,7', basis: '' })));
    // Right after a failed round the next one is seconds away: lift the block and reload.
    const runde = abgebrochen;
    await pruefeBinnen(async () => abgebrochen >= runde + 3, WARTEFRIST, 'erneuter Versuch bei blockierter Verbindung');
    await seite.unroute('**/erfassung/10/autosave');
    const zurueck = [11, 12].map((id) => seite.waitForResponse((r) => r.url().endsWith('/erfassung/10/autosave')
      && JSON.parse(r.request().postData() || '{}').teilnahme_id === String(id)));
    let gefragt = false;
    seite.once('dialog', (d) => { gefragt = d.type() === 'beforeunload'; });
    await seite.reload();
    pruefe(gefragt, 'Warnung beim Verlassen bleibt');
    gleich(await seite.locator('#leistung_11').inputValue(), '8,1', 'erster Wert zurück im Feld');
    gleich(await seite.locator('#leistung_12').inputValue(), '8,2', 'zweiter Wert zurück im Feld');
    gleich(await seite.locator('#leistung_13').inputValue(), '9,9', 'geänderte Zeile zeigt den Wert des Hauptrechners');
    for (const a of zurueck) gleich((await a).status(), 200, 'zurückgeholter Wert gesendet');
    await pruefeBinnen(async () => !(await seite.locator('#leistung_12').evaluate((e) => e.classList.contains('autosave-offen'))),
      WARTEFRIST, 'zurückgeholter Wert bestätigt');
    const w = await exportierteLeistungen(haupt);
    gleich(`${w.Keller}/${w.Lang}/${w.Mohr}`, '8,1/8,2/9,9', 'zurückgeholte Werte gespeichert, Hauptrechner behält Mohr');
    const text = await hinweisText(seite);
    pruefe(await hinweis(seite).isVisible(), 'Hinweis auf den Konflikt sichtbar');
    pruefe(text.startsWith('1 Wert nicht übernommen') && text.includes('Mohr, Marta (hier eingegeben 8,3, gespeichert ist 9,9)'),
      `Konflikt genannt (${text})`);
    await bildSpeichern(seite, 'erfassung-tablett-konflikt');
    // The value of another event stays until that event is active again (or it is discarded).
    const behalten = await seite.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('zuq-ungespeichert:')));
    pruefe(behalten.length === 2 && behalten.includes('zuq-ungespeichert:fremde-veranstaltung:11') && behalten.some((k) => k.endsWith(':13')),
      `der Konflikt und der Wert der fremden Veranstaltung bleiben im Browser (${behalten})`);
    pruefe(text.includes('1 Wert einer anderen Veranstaltung auf diesem Gerät aufbewahrt') && text.includes('7,7'),
      `Wert der anderen Veranstaltung genannt (${text})`);
    await seite.locator('.autosave-hinweis-verwerfen').click();
    const rest = await hinweisText(seite);
    pruefe(!rest.includes('nicht übernommen') && rest.includes('aufbewahrt'), `Verwerfen nimmt nur den Konflikt (${rest})`);
    await seite.locator('.autosave-hinweis-verwerfen-behalten').click();
    pruefe(await hinweis(seite).isHidden(), 'Verwerfen schließt den Hinweis');
    gleich(await seite.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('zuq-ungespeichert:')).length),
      0, 'nichts mehr im Browser');
    await seite.reload();
    pruefe(await hinweis(seite).isHidden(), 'verworfener Konflikt kommt nicht wieder');
    gleich((await exportierteLeistungen(haupt)).Mohr, '9,9', 'Wert des Hauptrechners bleibt');
    await seite.close();
  }

  // ---------------------------------------------------------------------------------------------
  // The per-pupil page has the same behaviour.
  {
    const seite = await neueSeite();
    await seite.goto(`${tablett}/schueler/14/ergebnisse`);
    const sprint = seite.locator('#leistung_14');
    await seite.locator('input[name="messmethode_14"][value="manuell"]').focus();
    await seite.keyboard.press('Enter');
    const naechstes = await seite.evaluate(() => {
      const felder = [...document.querySelectorAll('#ergebnis-formular input[type="text"]')];
      const i = felder.indexOf(document.querySelector('#leistung_14'));
      return felder[i + 1] ? felder[i + 1].id : 'speichern-button';
    });
    gleich(await aktiv(seite), naechstes, 'Enter auf der Messmethode: nächstes Feld, kein Absenden');
    gleich(new URL(seite.url()).pathname, '/schueler/14/ergebnisse', 'Seite bleibt');
    await seite.route('**/schueler/14/ergebnisse/autosave', (r) => r.abort());
    await sprint.focus();
    await seite.keyboard.type('87');
    await seite.keyboard.press('Enter');
    await pruefeBinnen(async () => (await hinweisText(seite)).startsWith('1 Wert nicht gespeichert – keine Verbindung'), WARTEFRIST,
      'Hinweis auf der Einzelseite');
    pruefe((await hinweisText(seite)).includes('Er wird automatisch erneut gesendet.'), 'Einzahl im Hinweis');
    await seite.unroute('**/schueler/14/ergebnisse/autosave');
    await pruefeBinnen(async () => (await exportierteLeistungen(haupt)).Nagel === '8,7', WARTEFRIST, 'Wert der Einzelseite nachgesendet');
    await pruefeBinnen(() => hinweis(seite).isHidden(), WARTEFRIST, 'Hinweis der Einzelseite verschwindet');
    await seite.close();
  }

  // ---------------------------------------------------------------------------------------------
  // Another event made active on the main computer: the refusal stands in the notice.
  {
    const seite = await neueSeite();
    await seite.goto(`${tablett}/erfassung/7`);
    const neu = await fetch(`${haupt}/veranstaltungen/neu`, {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ veranstaltungsname: 'Anderes Fest' }).toString(), redirect: 'manual',
    });
    gleich(neu.status, 302, 'andere Veranstaltung aktiv');
    await seite.locator('#leistung_2').focus();
    const a = seite.waitForResponse((r) => r.url().endsWith('/erfassung/7/autosave'));
    await seite.keyboard.type('97');
    await seite.keyboard.press('Enter');
    gleich((await a).status(), 409, 'Autosave abgelehnt');
    await pruefeBinnen(() => hinweis(seite).isVisible(), WARTEFRIST, 'Hinweis auf die Ablehnung');
    const text = await hinweisText(seite);
    pruefe(text.startsWith('1 Wert nicht gespeichert – Diese Seite gehört zu einer anderen Veranstaltung - bitte die Riege neu öffnen.')
      && text.includes('Brandt, Berta: 9,7'), `Ablehnung im Hinweis (${text})`);
    await bildSpeichern(seite, 'erfassung-tablett-abgelehnt');
    await seite.close();
  }

  gleich(fehler.join('\n'), '', 'keine Skriptfehler');
} catch (f) {
  zaehler.fehlgeschlagen++;
  console.error(`FEHLER: ${f.stack || f}`);
} finally {
  clearTimeout(zeitgrenze);
  await geraet.abbauen();
  server.kill('SIGTERM');
  await new Promise((w) => server.exitCode !== null ? w() : server.once('exit', w));
  rmSync(ort, { recursive: true, force: true });
}
console.log(`${zaehler.bestanden} Prüfungen bestanden, ${zaehler.fehlgeschlagen} fehlgeschlagen`);
process.exit(zaehler.fehlgeschlagen === 0 ? 0 : 1);
