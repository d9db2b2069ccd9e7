// Browsertest: eine Zeile ist der Schüler, den sie zeigt. Ein Tablett (echtes anderes Gerät, anderes_geraet.mjs)
// hat die Riegenseite und die Einzelseite von Berta offen; der Hauptrechner löscht Berta (zuletzt angelegt) und legt
// eine Nachzüglerin in derselben Klasse an, die Bertas Schüler-Id, Teilnahme-Id und Nummer bekommt. Was das
// Tablett danach in Bertas Zeile tippt, landet nicht bei der Neuen: der Hinweis nennt den Wert als nicht mehr
// zuzuordnen, mit Bertas Namen – auch nach dem Neuladen der Seite, die nun Claras ist, ohne ihn zu senden.
// Aufruf: node tests/browser/erfassung_neuer_schueler.mjs <testserver>   (als root; sonst übersprungen)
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
  console.error('Aufruf: node erfassung_neuer_schueler.mjs <testserver>');
  process.exit(2);
}

const geraet = geraetOderUeberspringen();
const jahr = new Date().getFullYear() - 10;
// Squad 1 of class 5a, formed by class, with Anna (Nr. 1) and Berta (Nr. 2, added last).
const DATEN = `
${disziplinSql([{ id: 1 }])};
${riegeSql([{ id: 1, klasse: '5a', kriterien: '["klasse"]', nummer: 1 }])};
${schuelerSql([
    { id: 1, vorname: 'Anna', nachname: 'Adler', geburtsjahr: jahr, nummer: 1 },
    { id: 2, vorname: 'Berta', nachname: 'Brandt', geburtsjahr: jahr, nummer: 2 },
  ])};
${teilnahmeSql([{ id: 1, schueler_id: 1 }, { id: 2, schueler_id: 2 }])};
`;

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const sqlDatei = path.join(ort, 'daten.sql');
writeFileSync(sqlDatei, DATEN);
const port = await freierPort();
const haupt = `http://127.0.0.1:${port}`; // the main computer
const tablett = geraet.basis(port);
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')],
  { ZUQ_TEST_SQL: sqlDatei, ZUQ_TEST_ADRESSE: geraet.serverAdresse });
const zeitgrenze = zeitgrenzeSetzen(server, 180);

const formular = (ziel, felder) => fetch(`${haupt}${ziel}`, {
  method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  body: new URLSearchParams(felder).toString(), redirect: 'manual',
});

try {
  await warteAufServer(haupt, server);
  await netzwerkzugriffErlauben(haupt);
  const browser = await geraet.browserStarten(path.join(ort, 'profil'));
  const fehler = [];
  const neueSeite = async () => {
    const s = await browser.newPage();
    s.on('pageerror', (e) => fehler.push(`pageerror: ${e.message}`));
    s.on('dialog', (d) => d.accept().catch(() => {}));
    return s;
  };
  const hinweisText = async (seite) => {
    const h = seite.locator('#autosave-hinweis');
    return (await h.count()) && (await h.isVisible()) ? (await h.textContent()) : '';
  };
  // Types into a field and leaves it; gives the status of the autosave it sends.
  const tippen = async (seite, ziffern) => {
    const antwort = seite.waitForResponse((r) => r.url().endsWith('/autosave'));
    await seite.locator('#leistung_2').focus();
    await seite.keyboard.type(ziffern);
    await seite.keyboard.press('Enter');
    return (await antwort).status();
  };

  const riege = await neueSeite();
  await riege.goto(`${tablett}/erfassung/1`);
  const einzeln = await neueSeite();
  await einzeln.goto(`${tablett}/schueler/2/ergebnisse`);

  gleich((await formular('/schueler/2/loeschen', { bestaetigung: 'schueler-loeschen' })).status, 302, 'Berta gelöscht');
  gleich((await formular('/schueler/neu', {
    vorname: 'Clara', nachname: 'Christ', klasse: '5a', geschlecht: 'w', geburtsjahr: String(jahr),
  })).status, 302, 'Nachzüglerin angelegt');
  const neueRiege = await (await fetch(`${haupt}/erfassung/1`)).text();
  pruefe(/data-teilnahme-id="2" data-schueler-id="2" data-schueler-nummer="2" data-schueler-name="Christ, Clara"/.test(neueRiege),
    'die Nachzüglerin hat Bertas Ids und Nummer');

  const faelle = [
    { name: 'Riegenseite', seite: riege, ziffern: '91', wert: '9,1' },
    { name: 'Einzelseite', seite: einzeln, ziffern: '92', wert: '9,2' },
  ];
  for (const f of faelle) {
    gleich(await tippen(f.seite, f.ziffern), 409, `${f.name}: Speichern abgelehnt`);
    await pruefeBinnen(async () => (await hinweisText(f.seite)).includes('nicht mehr zuzuordnen'), WARTEFRIST,
      `${f.name}: Hinweis`);
    const text = await hinweisText(f.seite);
    pruefe(text.startsWith('1 Wert nicht mehr zuzuordnen') && text.includes('Teilnehmer gelöscht')
      && new RegExp(`Brandt, Berta[^·]*: ${f.wert}`).test(text) && !text.includes('nicht gespeichert'),
    `${f.name}: Wert mit Bertas Namen als nicht mehr zuzuordnen genannt (${text})`);
    await bildSpeichern(f.seite, `erfassung-neuer-schueler-${f.name}`);
  }

  // After a reload the kept value is named again, not sent into Clara's row (the page's address is now hers).
  let gesendet = 0;
  einzeln.on('request', (r) => { if (r.url().endsWith('/autosave')) gesendet++; });
  await einzeln.reload();
  await pruefeBinnen(async () => /Brandt, Berta[^·]*: 9,2/.test(await hinweisText(einzeln)), WARTEFRIST,
    'nach dem Neuladen wieder genannt');
  gleich(await einzeln.locator('#leistung_2').inputValue(), '', 'Claras Feld bleibt leer');
  gleich(await einzeln.locator('#leistung_2').getAttribute('data-schueler-name'), 'Christ, Clara', 'die Seite zeigt Clara');
  await einzeln.locator('.autosave-hinweis-verwerfen-behalten').click();
  await pruefeBinnen(async () => (await hinweisText(einzeln)) === '', WARTEFRIST, 'verworfen');

  gleich((await exportierteLeistungen(haupt)).Christ, '', 'bei Clara nichts gespeichert');
  gleich(gesendet, 0, 'nach dem Neuladen nichts gesendet');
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
