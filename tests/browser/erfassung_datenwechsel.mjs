// Browsertest: Werte, die ein Tablett (echtes anderes Gerät, anderes_geraet.mjs) ohne Verbindung behalten hat,
// landen nur in der Zeile, für die sie getippt wurden, und ersetzen nie still einen neueren Wert – was auch
// immer der Hauptrechner inzwischen tut. Eine Tabelle: Handlung des Hauptrechners × (Tablett wieder online;
// Tablett lädt neu). Für jede Zeile: jeder behaltene Wert steht bei seinem Teilnehmer oder im Hinweis, keiner
// bei einem anderen, und ein neuerer Wert bleibt nur mit sichtbarem Konflikt stehen. Dazu zwei Tabletts auf
// einer Riege („Meinen Wert speichern“) und alte Formulare nach einer elektronischen Messung.
// Aufruf: node tests/browser/erfassung_datenwechsel.mjs <testserver>   (als root; sonst übersprungen)
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Hinweise ab.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { geraetOderUeberspringen, netzwerkzugriffErlauben } from './anderes_geraet.mjs';
import {
  bildSpeichern, browserStarten, disziplinSql, exportierteLeistungen, freierPort, gleich, pruefe, pruefeBinnen,
  riegeSql, schuelerSql, teilnahmeSql, testserverStarten, WARTEFRIST, warteAufServer, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node erfassung_datenwechsel.mjs <testserver>');
  process.exit(2);
}

const geraet = geraetOderUeberspringen();
const jahr = new Date().getFullYear() - 10;

// Sprint squads 1 to 20 with two pupils each (participation id = pupil id: 2n-1 and 2n, surnames Kind<id>),
// and a long-jump squad 21 for pupil 33 (participation 41), so that its per-pupil page has a second row.
const RIEGEN = 20;
let sql = `${disziplinSql([{ id: 1 }, {
  id: 2, config_key: 'weitsprung_w_9_99', name: 'Weitsprung', kategorie: 'sprung', einheit: 'meter',
  wertungsrichtung: 'GROESSER_IST_BESSER', kennwert: null, altersklasse_bis: 99,
}])};\n`;
for (let n = 1; n <= RIEGEN; n++) {
  sql += `${riegeSql([{ id: n, klasse: `k${n}`, nummer: n }])};\n`;
  for (const id of [2 * n - 1, 2 * n]) {
    sql += `${schuelerSql([{ id, vorname: 'Anna', nachname: `Kind${id}`, klasse: `k${n}`, geburtsjahr: jahr, nummer: id }])};
      ${teilnahmeSql([{ id, schueler_id: id, riege_id: n }])};\n`;
  }
}
sql += `${riegeSql([{ id: 21, disziplin_id: 2, klasse: 'k17', nummer: 21 }])};
  ${teilnahmeSql([{ id: 41, schueler_id: 33, riege_id: 21 }])};\n`;

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const sqlDatei = path.join(ort, 'daten.sql');
writeFileSync(sqlDatei, sql);
const port = await freierPort();
const haupt = `http://127.0.0.1:${port}`; // the main computer
const tablett = geraet.basis(port);
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')],
  { ZUQ_TEST_SQL: sqlDatei, ZUQ_TEST_ADRESSE: geraet.serverAdresse });
const zeitgrenze = zeitgrenzeSetzen(server, 420);

const formular = (ziel, felder) => fetch(`${haupt}${ziel}`, {
  method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  body: new URLSearchParams(felder).toString(), redirect: 'manual',
});
const autosaveHaupt = (nummer, id, wert) => fetch(`${haupt}/erfassung/${nummer}/autosave`, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ teilnahme_id: id, wert }),
});

let hauptBrowser = null;
try {
  await warteAufServer(haupt, server);
  await netzwerkzugriffErlauben(haupt);
  const browser = await geraet.browserStarten(path.join(ort, 'profil'));
  const zweitesTablett = await geraet.browserStarten(path.join(ort, 'profil2'));
  const fehler = [];
  const neueSeite = async (b = browser) => {
    const s = await b.newPage();
    s.on('pageerror', (e) => fehler.push(`pageerror: ${e.message}`));
    s.on('dialog', (d) => d.accept().catch(() => {}));
    return s;
  };
  const hinweisText = async (seite) => {
    const h = seite.locator('#autosave-hinweis');
    return (await h.count()) && (await h.isVisible()) ? (await h.textContent()) : '';
  };
  const tippen = async (seite, id, ziffern) => {
    await seite.locator(`#leistung_${id}`).focus();
    await seite.keyboard.type(ziffern);
    await seite.keyboard.press('Enter');
  };

  // The event, its name-derived id, and a backup of it before any value was typed (for restore and import).
  const start = await neueSeite();
  await start.goto(`${tablett}/erfassung/1`);
  const eventA = await start.locator('input[name="veranstaltungs_id"]').inputValue();
  await start.close();
  const sicherung = Buffer.from(await (await fetch(`${haupt}/veranstaltungen/${eventA}/export`)).arrayBuffer());
  pruefe(sicherung.length > 100, 'Sicherung der Veranstaltung heruntergeladen');
  const hochladen = (ziel, felder) => {
    const daten = new FormData();
    for (const [k, v] of Object.entries(felder)) daten.append(k, v);
    daten.append(ziel.includes('import') ? 'zip_datei' : 'backup_datei', new Blob([sicherung]), 'sicherung.zip');
    return fetch(`${haupt}${ziel}`, { method: 'POST', body: daten, redirect: 'manual' });
  };
  const aktiviere = (id) => formular(`/veranstaltungen/${id}/wechseln`, {});

  // The rows of the table: what the main computer does while the tablet keeps its values. `zeile` is the
  // participation the main computer touches (the tablet's first row), `vorher` what the tablet saved there
  // before going offline, `danach` what the main computer's action leaves stored there.
  const handlungen = [
    { name: 'Hauptrechner speichert die Zeile', danach: '12,3',
      tun: async ({ nummer, a }) => gleich((await autosaveHaupt(nummer, a, '12,3')).status, 200, 'Hauptrechner speichert') },
    { name: 'zweites Tablett speichert die Zeile', danach: '11,1',
      tun: async ({ nummer, a }) => {
        const zweite = await neueSeite(zweitesTablett);
        await zweite.goto(`${tablett}/erfassung/${nummer}`);
        const antwort = zweite.waitForResponse((r) => r.url().endsWith('/autosave'));
        await tippen(zweite, a, '111');
        gleich((await antwort).status(), 200, 'zweites Tablett speichert');
        // The answer has reached the test; closed before the page has taken it too, the value would stay kept
        // in this tablet's storage and turn up in the notice of every later page of the event.
        await pruefeBinnen(() => zweite.evaluate(() => !Object.keys(localStorage).some((k) => k.startsWith('zuq-ungespeichert:'))),
          WARTEFRIST, 'zweites Tablett hat die Antwort verarbeitet');
        await zweite.close();
      } },
    { name: 'Hauptrechner nimmt den Wert des Tabletts zurück', vorher: '101', danach: '',
      tun: async () => {
        const seite = await (await fetch(`${haupt}/verlauf`)).text();
        const eintrag = /\/verlauf\/(\d+)\/rueckgaengig/.exec(seite);
        pruefe(eintrag, 'Verlaufseintrag gefunden');
        gleich((await formular(`/verlauf/${eintrag[1]}/rueckgaengig`, {})).status, 302, 'zurückgenommen');
      } },
    { name: 'andere Veranstaltung aktiv und zurück', zurueck: true,
      tun: async () => gleich((await formular('/veranstaltungen/neu', { veranstaltungsname: `Anderes Fest ${Date.now()}` })).status,
        302, 'andere Veranstaltung aktiv') },
    { name: 'Leistungsdaten gelöscht', ersetzt: true,
      tun: async () => gleich((await formular('/veranstaltung/leistungsdaten-loeschen', { bestaetigung: 'leistungsdaten-loeschen' })).status,
        302, 'Leistungsdaten gelöscht') },
    { name: 'Sicherung eingespielt', ersetzt: true,
      tun: async () => gleich((await hochladen(`/veranstaltungen/${eventA}/backup-wiederherstellen`, { bestaetigung: 'wiederherstellen' })).status,
        302, 'Sicherung eingespielt') },
    { name: 'Veranstaltung gelöscht und unter gleichem Namen importiert', ersetzt: true,
      tun: async () => {
        gleich((await formular(`/veranstaltungen/${eventA}/loeschen`, { bestaetigung: 'veranstaltung-loeschen' })).status, 302,
          'Veranstaltung gelöscht');
        gleich((await hochladen('/veranstaltungen/import', {})).status, 302, 'Veranstaltung importiert');
      } },
  ];

  let nummer = 0;
  for (const [i, h] of handlungen.entries()) {
    for (const weg of ['online', 'neu laden']) {
      nummer++;
      const was = `${h.name} / ${weg}`;
      const a = 2 * nummer - 1;
      const b = 2 * nummer;
      const seite = await neueSeite();
      await seite.goto(`${tablett}/erfassung/${nummer}`);
      if (h.vorher) {
        const antwort = seite.waitForResponse((r) => r.url().endsWith('/autosave'));
        await tippen(seite, a, h.vorher);
        gleich((await antwort).status(), 200, `${was}: Tablett speichert vorher`);
      }
      // Offline: both values are kept (and named in the notice).
      await seite.route('**/autosave', (r) => r.abort());
      const werte = { [a]: `${5 + i},${weg === 'online' ? 1 : 3}`, [b]: `${5 + i},${weg === 'online' ? 2 : 4}` };
      await tippen(seite, a, werte[a].replace(',', ''));
      await tippen(seite, b, werte[b].replace(',', ''));
      await pruefeBinnen(async () => (await hinweisText(seite)).startsWith('2 Werte nicht gespeichert'), WARTEFRIST, `${was}: offline behalten`);
      const vorHandlung = await exportierteLeistungen(haupt);

      await h.tun({ nummer, a, b });

      await seite.unroute('**/autosave');
      if (weg === 'online') {
        await seite.evaluate(() => window.dispatchEvent(new Event('online')));
      } else {
        await seite.reload();
      }
      // Settled: nothing waits for the connection any more, and every value is stored or in the notice.
      const beruhigt = async () => {
        const text = await hinweisText(seite);
        if (text.includes('keine Verbindung')) return false;
        const w = await exportierteLeistungen(haupt);
        return [a, b].every((id) => w[`Kind${id}`] === werte[id] || (text.includes(`Kind${id}`) && text.includes(werte[id])));
      };
      if (h.zurueck) {
        // The other event refused them (online) or its page had no such squad (reload): kept either way.
        if (weg === 'online') {
          await pruefeBinnen(async () => (await hinweisText(seite)).includes('aufbewahrt'), WARTEFRIST, `${was}: Ablehnung sagt „aufbewahrt“`);
        }
        gleich((await aktiviere(eventA)).status, 302, `${was}: Veranstaltung wieder aktiv`);
        await seite.goto(`${tablett}/erfassung/${nummer}`);
      }
      await pruefeBinnen(beruhigt, WARTEFRIST, `${was}: jeder Wert gespeichert oder im Hinweis`);
      const text = await hinweisText(seite);
      const w = await exportierteLeistungen(haupt);
      // None lands at another pupil: apart from the row's own two, every stored value is as before.
      const fremd = Object.keys(w).filter((name) => name !== `Kind${a}` && name !== `Kind${b}`
        && w[name] !== (vorHandlung[name] ?? '') && Object.values(werte).includes(w[name]));
      gleich(fremd.join(', '), '', `${was}: kein Wert bei einem anderen Teilnehmer`);
      if (h.danach !== undefined) {
        gleich(w[`Kind${a}`], h.danach, `${was}: der neuere Wert bleibt`);
        pruefe(text.includes(`Kind${a}, Anna: inzwischen gespeichert: ${h.danach || 'leer'} – deine Eingabe ${werte[a]} wurde nicht übernommen`),
          `${was}: Konflikt gezeigt (${text})`);
        gleich(w[`Kind${b}`], werte[b], `${was}: der andere Wert gespeichert`);
      }
      if (h.zurueck) gleich(`${w[`Kind${a}`]}/${w[`Kind${b}`]}`, `${werte[a]}/${werte[b]}`, `${was}: nach der Rückkehr gespeichert`);
      if (h.ersetzt) {
        gleich(`${w[`Kind${a}`] ?? ''}/${w[`Kind${b}`] ?? ''}`, '/', `${was}: nichts in die ersetzten Daten geschrieben`);
        // Under the old id the data were replaced; an import under a new id is another event.
        if (weg === 'neu laden') {
          // Values kept by earlier rows of this table for the old data are named as well.
          pruefe((text.includes('nicht mehr zuzuordnen') || text.includes('einer anderen Veranstaltung auf diesem Gerät aufbewahrt'))
            && text.includes(`Kind${a}, Anna: ${werte[a]}`), `${was}: als nicht mehr zuzuordnen genannt (${text})`);
          if (i === handlungen.findIndex((x) => x.ersetzt)) await bildSpeichern(seite, 'erfassung-nicht-mehr-zuzuordnen');
        } else {
          pruefe(text.includes('wurden inzwischen ersetzt') || text.includes('aufbewahrt'), `${was}: Ablehnung wegen ersetzter Daten (${text})`);
        }
      }
      if (i === 0 && weg === 'online') await bildSpeichern(seite, 'erfassung-konflikt');
      await seite.close();
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Two tablets on one squad: the second save of the row is a conflict; "Meinen Wert speichern" stores it.
  {
    const n = 15;
    const eins = await neueSeite();
    const drei = await neueSeite(zweitesTablett);
    await eins.goto(`${tablett}/erfassung/${n}`);
    await drei.goto(`${tablett}/erfassung/${n}`);
    let antwort = eins.waitForResponse((r) => r.url().endsWith('/autosave'));
    await tippen(eins, 29, '81');
    gleich((await antwort).status(), 200, 'Tablett 1 speichert 8,1');
    antwort = drei.waitForResponse((r) => r.url().endsWith('/autosave'));
    await tippen(drei, 29, '82');
    gleich((await antwort).status(), 409, 'Tablett 3 bekommt den Konflikt');
    await pruefeBinnen(async () => (await hinweisText(drei)).includes('Kind29, Anna: inzwischen gespeichert: 8,1 – deine Eingabe 8,2 wurde nicht übernommen'),
      WARTEFRIST, 'Konflikt im Hinweis');
    gleich((await exportierteLeistungen(haupt)).Kind29, '8,1', 'der erste Wert bleibt');
    await bildSpeichern(drei, 'erfassung-zwei-tabletts-konflikt');
    antwort = drei.waitForResponse((r) => r.url().endsWith('/autosave'));
    await drei.locator('.autosave-hinweis-speichern').click();
    gleich((await antwort).status(), 200, '„Meinen Wert speichern“ sendet auf der neuen Basis');
    await pruefeBinnen(async () => (await exportierteLeistungen(haupt)).Kind29 === '8,2', WARTEFRIST, 'Wert von Tablett 3 gespeichert');
    if (!await pruefeBinnen(async () => (await hinweisText(drei)) === '', WARTEFRIST, 'Hinweis verschwindet')) {
      console.error(`Hinweis steht noch: ${await hinweisText(drei)}`);
    }
    await eins.close();
    await drei.close();
  }

  // ---------------------------------------------------------------------------------------------
  // Old forms of the main computer, saved after a tablet switched a row to "elektronisch": the stored method
  // stays, and its points with it.
  {
    hauptBrowser = await browserStarten(path.join(ort, 'hauptrechner')); // the main computer: loopback
    const altRiege = await neueSeite(hauptBrowser);
    await altRiege.goto(`${haupt}/erfassung/16`);
    const altEinzeln = await neueSeite(hauptBrowser);
    await altEinzeln.goto(`${haupt}/schueler/33/ergebnisse`);
    const t = await neueSeite();
    await t.goto(`${tablett}/erfassung/16`);
    let antwort = t.waitForResponse((r) => r.url().endsWith('/autosave'));
    await tippen(t, 31, '84');
    gleich((await antwort).status(), 200, 'Tablett speichert 8,4');
    antwort = t.waitForResponse((r) => r.url().endsWith('/autosave'));
    await t.locator('input[name="messmethode_31"][value="elektronisch"]').check();
    gleich((await antwort).status(), 200, 'Tablett stellt auf elektronisch');
    const punkte = await t.locator('#leistung_31').evaluate((e) => e.closest('tr').querySelector('.punkte').textContent);
    await t.goto(`${tablett}/schueler/33/ergebnisse`);
    antwort = t.waitForResponse((r) => r.url().endsWith('/autosave'));
    await tippen(t, 33, '83');
    await antwort;
    antwort = t.waitForResponse((r) => r.url().endsWith('/autosave'));
    await t.locator('input[name="messmethode_33"][value="elektronisch"]').check();
    gleich((await antwort).status(), 200, 'Tablett stellt die Einzelzeile auf elektronisch');
    const punkteEinzeln = await t.locator('#leistung_33').evaluate((e) => e.closest('tr').querySelector('.punkte').textContent);

    // The old squad form saves another row of the squad.
    await altRiege.locator('#leistung_32').fill('9,0');
    await Promise.all([altRiege.waitForEvent('load'), altRiege.locator('#speichern-button').click()]);
    // The old per-pupil page saves the long jump.
    await altEinzeln.locator('#leistung_41').fill('3,10');
    await Promise.all([altEinzeln.waitForEvent('load'), altEinzeln.locator('#speichern-button').click()]);

    for (const [pfad, id, soll] of [['/erfassung/16', 31, punkte], ['/schueler/33/ergebnisse', 33, punkteEinzeln]]) {
      await t.goto(`${tablett}${pfad}`);
      pruefe(await t.locator(`input[name="messmethode_${id}"][value="elektronisch"]`).isChecked(), `${pfad}: Methode bleibt elektronisch`);
      gleich(await t.locator(`#leistung_${id}`).evaluate((e) => e.closest('tr').querySelector('.punkte').textContent), soll,
        `${pfad}: Punkte bleiben`);
    }
    const w = await exportierteLeistungen(haupt);
    pruefe(w.Kind32 === '9' && w.Kind33.split('|').includes('3,1'), `die alten Formulare speichern ihre eigenen Werte (${w.Kind32}, ${w.Kind33})`);
    await Promise.all([altRiege.close(), altEinzeln.close(), t.close()]);
  }

  gleich(fehler.join('\n'), '', 'keine Skriptfehler');
} catch (f) {
  zaehler.fehlgeschlagen++;
  console.error(`FEHLER: ${f.stack || f}`);
} finally {
  clearTimeout(zeitgrenze);
  if (hauptBrowser) await hauptBrowser.close().catch(() => {});
  await geraet.abbauen();
  server.kill('SIGTERM');
  await new Promise((w) => server.exitCode !== null ? w() : server.once('exit', w));
  rmSync(ort, { recursive: true, force: true });
}
console.log(`${zaehler.bestanden} Prüfungen bestanden, ${zaehler.fehlgeschlagen} fehlgeschlagen`);
process.exit(zaehler.fehlgeschlagen === 0 ? 0 : 1);
