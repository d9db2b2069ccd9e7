// Browsertest auf einem Handy (390 × 844, Touch, Bildschirmtastatur): ein Helfer tippt die Werte von vier Riegen
// (Sprint mit Messmethode, Weitsprung mit der Spalte ohne Sportprothese, Schlagballwurf, 800 m) wie ein Mensch ein,
// Feld antippen, Wert mit Trennzeichen tippen, Enter; danach liegt kein Element der Eingabeseite jenseits des rechten
// Bildschirmrands und jeder ✓ ist zu sehen. Ebenso ohne Überlauf: die Ergebnisseite eines Teilnehmers (dort auch
// ein getippter Wert) und die Urkunden-Übersicht. In Debians Chromium über playwright-core.
// Aufruf: node tests/browser/handy.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der Seiten ab (390×844, ganze Seite).
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import {
  AUSDAUER_800M, browserStarten, disziplinSql, gleich, konsoleSammeln, pruefe, riegeSql, schuelerSql, teilnahmeSql,
  testBeenden, testserverMitDaten, warteAufServer, WEITSPRUNG, zaehler, zeitgrenzeSetzen,
} from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node handy.mjs <testserver>');
  process.exit(2);
}

const BREITE = 390;
const HOEHE = 844;
const jahr = new Date().getFullYear() - 10;
// Six girls of 4b, long names as real classes have them; the last one with a disability class, so the long jump
// squad shows its choice "ohne Sportprothese" (until that and her other special case are settled she has no
// points there and no certificate). Squads 21-24, one per discipline; participation 10 * squad + pupil.
const SONDERFALL = 5;
const NAMEN = [
  ['Alexandra Sophie', 'Schmidt-Hoffmann'], ['Berta', 'Brandt'], ['Charlotte Marie', 'Wiesenthal-Obermeier'],
  ['Dora', 'Dorn'], ['Elisabeth', 'Engelhardt'], ['Franziska', 'Fürstenberg'],
];
const RIEGEN = [
  { nummer: 21, disziplin: 1, werte: ['84', '8,4', '9,1', '87', '9,3', '8,8'], sollwerte: ['8,4', '8,4', '9,1', '8,7', '9,3', '8,8'] },
  { nummer: 22, disziplin: 2, werte: ['312', '2,9', '3,05', '281', '3,4', '2,75'], sollwerte: ['3,12', '2,9', '3,05', '2,81', '3,4', '2,75'] },
  { nummer: 23, disziplin: 3, werte: ['245', '19,5', '220', '30,5', '175', '21,0'], sollwerte: ['24,5', '19,5', '22,0', '30,5', '17,5', '21,0'] },
  { nummer: 24, disziplin: 4, werte: ['412', '4:05', '3:58', '431', '4:20', '3:49'], sollwerte: ['4:12', '4:05', '3:58', '4:31', '4:20', '3:49'] },
];
const DATEN = `
${disziplinSql([
    { id: 1 },
    { id: 2, ...WEITSPRUNG },
    { id: 3, config_key: 'schlagballwurf_80g_w_9_11', name: 'Schlagballwurf', kategorie: 'wurf', einheit: 'meter',
      wertungsrichtung: 'GROESSER_IST_BESSER', kennwert: '80g', altersklasse_bis: 11 },
    { id: 4, ...AUSDAUER_800M },
  ])};
${riegeSql(RIEGEN.map((r) => ({ id: r.nummer, disziplin_id: r.disziplin, klasse: '4b', nummer: r.nummer })))};
${schuelerSql(NAMEN.map(([vorname, nachname], i) => ({
    id: i + 1, vorname, nachname, klasse: '4b', geburtsjahr: jahr, nummer: 101 + i,
    behinderungsklasse: i === SONDERFALL ? 'E' : null,
  })))};
${teilnahmeSql(RIEGEN.flatMap((r) => NAMEN.map((_, i) => ({ id: r.nummer * 10 + i + 1, schueler_id: i + 1, riege_id: r.nummer }))))};
`;

const { ort, basis, server } = await testserverMitDaten(serverProgramm, DATEN);

let browser;
const zeitgrenze = zeitgrenzeSetzen(server, 200);

async function foto(seite, name) {
  if (!process.env.ZUQ_BILDER) return;
  mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
  await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `${name}-${BREITE}x${HOEHE}.png`), fullPage: true });
}

// Every element that is drawn and reaches beyond the screen's right edge (or its left one), as "tag.klasse" with
// its edges; and how wide the page scrolls. The page is scrolled to its left edge first.
async function ueberstand(seite) {
  return seite.evaluate((breite) => {
    window.scrollTo(0, window.scrollY);
    const drueber = [];
    for (const e of document.body.querySelectorAll('*')) {
      const stil = getComputedStyle(e);
      if (stil.display === 'none' || stil.visibility === 'hidden') continue;
      // The navigation drawer waits shut beyond the left edge until the menu button opens it.
      if (e.closest('.nav-schublade:not(.offen)')) continue;
      const r = e.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.right > breite + 0.5 || r.left < -0.5) {
        drueber.push(`${e.tagName.toLowerCase()}${e.className ? `.${String(e.className).replace(/ +/g, '.')}` : ''}`
          + `${e.id ? `#${e.id}` : ''} [${Math.round(r.left)}, ${Math.round(r.right)}]`);
      }
    }
    return { breite: document.documentElement.scrollWidth, drueber: drueber.slice(0, 8) };
  }, BREITE);
}

async function ohneUeberstand(seite, was) {
  const u = await ueberstand(seite);
  pruefe(u.breite <= BREITE, `${was}: Seite ${u.breite} px breit statt höchstens ${BREITE}`);
  gleich(u.drueber.join(' · '), '', `${was}: Elemente jenseits des Bildschirmrands`);
}

// Whether the element lies whole within the screen's width (what is scrolled down below is still "visible").
async function ganzImBild(locator) {
  const r = await locator.boundingBox();
  return r !== null && r.width > 0 && r.x >= -0.5 && r.x + r.width <= BREITE + 0.5;
}

try {
  await warteAufServer(basis, server);
  browser = await browserStarten(path.join(ort, 'profil'), {
    viewport: { width: BREITE, height: HOEHE }, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
  });
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);
  const feld = (tid) => seite.locator(`#leistung_${tid}`);
  const zeile = (tid) => seite.locator('tr', { has: feld(tid) });

  for (const riege of RIEGEN) {
    const was = `Riege ${riege.nummer}`;
    await seite.goto(`${basis}/erfassung/${riege.nummer}`);
    await ohneUeberstand(seite, `${was} leer`);
    for (let i = 0; i < NAMEN.length; i++) {
      const tid = riege.nummer * 10 + i + 1;
      await feld(tid).tap();
      await seite.keyboard.type(riege.werte[i]);
      gleich(await feld(tid).inputValue(), riege.sollwerte[i], `${was}, Zeile ${i + 1}: getippter Wert`);
      // Enter saves the field and moves on; after the last row it reaches the save button.
      const [gespeichert] = await Promise.all([
        seite.waitForResponse((r) => r.url().endsWith(`/erfassung/${riege.nummer}/autosave`)
          && String(JSON.parse(r.request().postData() || '{}').teilnahme_id) === String(tid)),
        seite.keyboard.press('Enter'),
      ]);
      gleich(gespeichert.status(), 200, `${was}, Zeile ${i + 1}: gespeichert`);
    }
    await seite.waitForFunction((n) => document.querySelectorAll('.autosave-haken.sichtbar').length === n,
      NAMEN.length);
    await seite.evaluate(() => window.scrollTo(0, 0));
    await foto(seite, `handy-riege-${riege.nummer}`);
    await ohneUeberstand(seite, `${was} ausgefüllt`);
    for (let i = 0; i < NAMEN.length; i++) {
      const tid = riege.nummer * 10 + i + 1;
      const z = `${was}, Zeile ${i + 1}`;
      gleich(await zeile(tid).locator('.autosave-haken').textContent(), '✓', `${z}: Haken`);
      pruefe(await ganzImBild(zeile(tid).locator('.autosave-haken')), `${z}: ✓ auf dem Bildschirm`);
      pruefe(await ganzImBild(feld(tid)), `${z}: Wertfeld auf dem Bildschirm`);
      if (i !== SONDERFALL) pruefe(/^\d+$/.test(await zeile(tid).locator('.punkte').textContent()), `${z}: Punkte`);
      pruefe(await ganzImBild(zeile(tid).locator('.punkte')), `${z}: Punkte auf dem Bildschirm`);
    }
    if (riege.disziplin === 1) {
      pruefe(await ganzImBild(zeile(riege.nummer * 10 + 1).locator('label', { hasText: 'elektronisch' })),
        `${was}: Messmethode der Zeile auf dem Bildschirm`);
    }
    if (riege.disziplin === 2) {
      pruefe(await ganzImBild(zeile(riege.nummer * 10 + SONDERFALL + 1).locator('select')),
        `${was}: Wahl ohne Sportprothese auf dem Bildschirm`);
    }
  }

  // The per-pupil page: the throw typed anew there (the first digit replaces the value the field shows).
  await seite.goto(`${basis}/schueler/1/ergebnisse`);
  await ohneUeberstand(seite, 'Ergebnisseite');
  const wurf = 231;
  await feld(wurf).tap();
  await seite.keyboard.type('26,5');
  gleich(await feld(wurf).inputValue(), '26,5', 'Ergebnisseite: getippter Wert');
  const [gespeichert] = await Promise.all([
    seite.waitForResponse((r) => r.url().endsWith('/schueler/1/ergebnisse/autosave')),
    seite.keyboard.press('Enter'),
  ]);
  gleich(gespeichert.status(), 200, 'Ergebnisseite: gespeichert');
  await seite.waitForFunction((t) => document.querySelector(`#leistung_${t}`).closest('tr')
    .querySelector('.autosave-haken.sichtbar'), wurf);
  await seite.evaluate(() => window.scrollTo(0, 0));
  await foto(seite, 'handy-ergebnisse');
  await ohneUeberstand(seite, 'Ergebnisseite nach dem Tippen');
  for (const id of [211, 221, 231, 241]) {
    pruefe(await ganzImBild(feld(id)), `Ergebnisseite ${id}: Wertfeld auf dem Bildschirm`);
    pruefe(await ganzImBild(zeile(id).locator('.autosave-haken')), `Ergebnisseite ${id}: ✓ auf dem Bildschirm`);
    pruefe(await ganzImBild(zeile(id).locator('.punkte')), `Ergebnisseite ${id}: Punkte auf dem Bildschirm`);
  }

  // The certificate overview of the four squads.
  await seite.goto(`${basis}/urkunden`);
  gleich(await seite.locator('table.urkunden-tabelle tbody tr').count(), NAMEN.length - 1, 'Urkunden: eingestuft');
  gleich(await seite.locator('.sonderfall-hinweis tbody tr').count(), 1, 'Urkunden: der Sonderfall');
  await foto(seite, 'handy-urkunden');
  await ohneUeberstand(seite, 'Urkunden-Übersicht');

  gleich(konsole.join('\n'), '', 'keine Konsolenfehler');
} catch (fehler) {
  zaehler.fehlgeschlagen++;
  console.error(`FEHLER: ${fehler.stack || fehler}`);
} finally {
  await testBeenden({ zeitgrenze, browser, server, ort });
}
