// Browsertest der Disziplinen-Matrix: gewählt, gespeichert und wieder geöffnet zeigt sie dieselben Felder, und
// ein zweites Speichern ohne Änderung lässt die gespeicherten Disziplinen stehen. Für beide Wertungssysteme und
// beide Geschlechter, einmal mit einer Wahl in jeder Zeile und einmal mit der jeweils anderen als der
// vorgewählten Disziplin jeder Auswahlgruppe (800 m statt der vorgewählten 2000 m); in Debians Chromium über
// playwright-core.
// Aufruf: node tests/browser/disziplinen_matrix.mjs <testserver>
// Mit ZUQ_BILDER=<ordner> legt er dort Bildschirmfotos der wieder geöffneten Matrix ab (1280×800 und 800×1280).
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { browserStarten, freierPort, gleich, konsoleSammeln, pruefe, testserverStarten, warteAufServer, zaehler, zeitgrenzeSetzen } from './gemeinsam.mjs';

const serverProgramm = process.argv[2];
if (!serverProgramm) {
  console.error('Aufruf: node disziplinen_matrix.mjs <testserver>');
  process.exit(2);
}

const ort = mkdtempSync(path.join(tmpdir(), 'zuq-browser-'));
const port = await freierPort();
const basis = `http://127.0.0.1:${port}`;
const server = testserverStarten(serverProgramm, [String(port), path.join(ort, 'daten')]);
const zeitgrenze = zeitgrenzeSetzen(server, 400);
let browser;

const SPALTEN = {
  wettkampf: [8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 99],
  wettbewerb: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
};

// The page as the browser holds it: per row its switch and whether it sends anything, per radio button its
// group, discipline, column and state, and what the form would post (FormData leaves out disabled and
// unticked fields, as the submission does).
function seitenstand(seite) {
  return seite.evaluate(() => {
    const zeilen = [...document.querySelectorAll('.matrix-tabelle tr.matrix-zeile')].map((zeile, index) => {
      const g = zeile.closest('.matrix-tabelle').dataset.geschlecht;
      const felder = [...zeile.querySelectorAll('.matrix-zelle input[name]')];
      return {
        index,
        g,
        name: zeile.querySelector('.matrix-kopf label').textContent.replace(/\s+/g, ' ').trim(),
        an: zeile.querySelector('.matrix-schalter').checked,
        sendet: felder.some((f) => !f.disabled && (f.type === 'hidden' || f.checked)),
        radios: felder.filter((f) => f.type === 'radio').map((f) => ({
          name: f.name, wert: f.value, spalte: Number(f.name.split('__')[3]), checked: f.checked, disabled: f.disabled,
        })),
        // Every ticked box and radio button of the row, sent or not: what the teacher sees.
        getickt: felder.filter((f) => f.type !== 'hidden' && f.checked).map((f) => `${f.name}=${f.value}`).sort(),
      };
    });
    const daten = new FormData(document.getElementById('matrix-formular'));
    const gesendet = {};
    for (const [name, wert] of daten) {
      const teile = name.split('__');
      if (teile.length !== 4) continue;
      const key = `${teile[0] === 'zelle_radio' ? wert : teile[1]}__${teile[2]}`;
      (gesendet[key] ||= []).push(Number(teile[3]));
    }
    const sortiert = {};
    for (const k of Object.keys(gesendet).sort()) sortiert[k] = gesendet[k].sort((a, b) => a - b);
    return { zeilen, gesendet: sortiert };
  });
}

const zeileLocator = (seite, index) => seite.locator('.matrix-tabelle tr.matrix-zeile').nth(index);
const radioLocator = (seite, r) => seite.locator(`input[type="radio"][name="${r.name}"][value="${r.wert}"]`);

// Whether discipline `key` keeps one contiguous range after giving up column `spalte`.
function bleibtBereich(gesendet, key, spalte, spalten) {
  const rest = (gesendet[key] || []).filter((s) => s !== spalte).map((s) => spalten.indexOf(s)).sort((a, b) => a - b);
  return rest.length > 0 && rest[rest.length - 1] - rest[0] + 1 === rest.length;
}

// Every row switched on, every jump ticked (several may be chosen there).
async function alleZeilenAn(seite) {
  for (const z of (await seitenstand(seite)).zeilen) if (!z.an) await zeileLocator(seite, z.index).locator('.matrix-schalter').click();
  const kaestchen = seite.locator('.zelle-multi input[type="checkbox"]:not(:checked)');
  for (let n = await kaestchen.count(); n > 0; n--) await kaestchen.first().check();
}

// Every row switched on; a row without any choice takes a column at the edge of the discipline that holds it,
// as long as there is one.
async function jedeZeileWaehlen(seite, spalten) {
  await alleZeilenAn(seite);
  for (let runde = 0; runde < 400; runde++) {
    const { zeilen, gesendet } = await seitenstand(seite);
    const offen = zeilen.filter((z) => !z.sendet);
    if (!offen.length) break;
    let geklickt = false;
    for (const z of offen) {
      for (const r of z.radios) {
        const inhaber = zeilen.flatMap((y) => y.radios).find((y) => y.name === r.name && y.checked);
        if (!inhaber || bleibtBereich(gesendet, `${inhaber.wert}__${z.g}`, r.spalte, spalten)) {
          await radioLocator(seite, r).click();
          geklickt = true;
          break;
        }
      }
      if (geklickt) break;
    }
    // Under wettbewerb a class level offers more disciplines of a category than its radio groups can hold:
    // the rows left without a choice are switched off again, or the page would not save.
    if (!geklickt) break;
  }
  for (const z of (await seitenstand(seite)).zeilen) if (!z.sendet) await zeileLocator(seite, z.index).locator('.matrix-schalter').click();
}

// Every row switched on; column by column the first radio button that was not pre-selected takes its group
// over, where both its discipline's range and that of the one giving the column up stay whole; rows left
// without anything to send are switched off again.
async function abweichendWaehlen(seite, spalten) {
  await alleZeilenAn(seite);
  const anfang = await seitenstand(seite);
  const vorgewaehlt = new Set(anfang.zeilen.flatMap((z) => z.radios.filter((r) => r.checked).map((r) => `${r.name}=${r.wert}`)));
  const gruppen = new Map();
  for (const z of anfang.zeilen) for (const r of z.radios) {
    if (!gruppen.has(r.name)) gruppen.set(r.name, { g: z.g, spalte: r.spalte, liste: [] });
    gruppen.get(r.name).liste.push(r);
  }
  const folge = [...gruppen.values()].sort((a, b) => (a.g === b.g ? spalten.indexOf(a.spalte) - spalten.indexOf(b.spalte) : a.g < b.g ? 1 : -1));
  for (const gruppe of folge) {
    const { zeilen, gesendet } = await seitenstand(seite);
    const jetzt = zeilen.flatMap((z) => z.radios).filter((r) => r.name === gruppe.liste[0].name);
    const inhaber = jetzt.find((r) => r.checked);
    if (inhaber && !vorgewaehlt.has(`${inhaber.name}=${inhaber.wert}`)) continue;
    for (const r of gruppe.liste) {
      if (vorgewaehlt.has(`${r.name}=${r.wert}`)) continue;
      const eigene = [...(gesendet[`${r.wert}__${gruppe.g}`] || []), r.spalte].map((x) => spalten.indexOf(x)).sort((a, b) => a - b);
      const passt = eigene[eigene.length - 1] - eigene[0] + 1 === eigene.length;
      const alt = inhaber ? `${inhaber.wert}__${gruppe.g}` : null;
      if (passt && (!alt || (gesendet[alt] || []).length <= 1 || bleibtBereich(gesendet, alt, r.spalte, spalten))) {
        await radioLocator(seite, r).click();
        break;
      }
    }
  }
  for (const z of (await seitenstand(seite)).zeilen) if (!z.sendet) await zeileLocator(seite, z.index).locator('.matrix-schalter').click();
}

async function speichern(seite) {
  await Promise.all([seite.waitForNavigation(), seite.click('button[type="submit"]:has-text("Disziplinen speichern")')]);
  return (await seite.locator('.flash:not(.matrix-meldung)').allTextContents()).map((t) => t.trim()).join('|');
}

// What the teacher sees of the switched-on rows: the switch and every ticked box or button, per row.
const sichtbar = (stand) => stand.zeilen.filter((z) => z.an).map((z) => `${z.g} ${z.name}: ${z.getickt.join(' ')}`);

// Radio groups in which more than one button carries the tick (the browser shows only one of them).
async function doppelteGruppen(seite, system) {
  const antwort = await seite.request.get(`${basis}/veranstaltung/disziplinen/matrix`);
  const html = await antwort.text();
  const zaehlung = new Map();
  for (const m of html.matchAll(/<input type="radio" name="([^"]+)" value="[^"]*" checked/g)) zaehlung.set(m[1], (zaehlung.get(m[1]) || 0) + 1);
  return [...zaehlung].filter(([, n]) => n > 1).map(([name]) => `${system}: ${name}`);
}

try {
  await warteAufServer(basis, server);
  browser = await browserStarten(path.join(ort, 'profil'));
  const seite = await browser.newPage();
  const konsole = konsoleSammeln(seite);

  for (const system of ['wettkampf', 'wettbewerb']) {
    await seite.goto(`${basis}/veranstaltung#veranstaltungsdaten-section`);
    await seite.selectOption('#wertungssystem', system);
    await Promise.all([seite.waitForNavigation(), seite.click('#veranstaltungsdaten-section button[type="submit"]')]);
    for (const wahl of ['jede Zeile', 'abweichend']) {
      const fall = `${system}, ${wahl}`;
      await seite.goto(`${basis}/veranstaltung/disziplinen/matrix`);
      gleich((await seitenstand(seite)).zeilen.filter((z) => z.an).length, 0, `${fall}: anfangs nichts gespeichert`);
      if (wahl === 'jede Zeile') await jedeZeileWaehlen(seite, SPALTEN[system]);
      else await abweichendWaehlen(seite, SPALTEN[system]);
      const gewaehlt = await seitenstand(seite);
      for (const g of ['w', 'm']) {
        pruefe(Object.keys(gewaehlt.gesendet).some((k) => k.endsWith(`__${g}`)), `${fall}: Felder für ${g} gewählt`);
      }
      if (wahl === 'jede Zeile' && system === 'wettkampf') gleich(gewaehlt.zeilen.filter((z) => !z.sendet).map((z) => z.name).join(', '), '', `${fall}: jede Zeile hat eine Wahl`);

      const erste = await speichern(seite);
      pruefe(erste.startsWith('Disziplinen gespeichert: ') && erste.includes('angelegt'), `${fall}: gespeichert (${erste})`);
      const wieder = await seitenstand(seite);
      gleich(JSON.stringify(wieder.gesendet), JSON.stringify(gewaehlt.gesendet), `${fall}: wieder geöffnet sendet die Matrix dasselbe`);
      gleich(sichtbar(wieder).join('\n'), sichtbar(gewaehlt).join('\n'), `${fall}: wieder geöffnet dieselben Felder`);
      gleich((await doppelteGruppen(seite, system)).join(', '), '', `${fall}: jede Auswahlgruppe mit höchstens einem Häkchen`);
      if (process.env.ZUQ_BILDER && wahl === 'abweichend') {
        mkdirSync(process.env.ZUQ_BILDER, { recursive: true });
        await seite.locator('table[data-geschlecht="m"]').scrollIntoViewIfNeeded();
        for (const [b, h] of [[1280, 800], [800, 1280]]) {
          await seite.setViewportSize({ width: b, height: h });
          await seite.screenshot({ path: path.join(process.env.ZUQ_BILDER, `disziplinen_matrix-wieder-${system}-${b}x${h}.png`) });
        }
        await seite.setViewportSize({ width: 1280, height: 800 });
      }

      const zweite = await speichern(seite);
      gleich(zweite, 'Keine Änderungen.', `${fall}: unverändert gespeichert`);
      gleich(JSON.stringify((await seitenstand(seite)).gesendet), JSON.stringify(gewaehlt.gesendet), `${fall}: nach dem zweiten Speichern dasselbe`);

      // Every row switched off: nothing of this rule set stays stored, the next case starts afresh.
      for (const z of (await seitenstand(seite)).zeilen) if (z.an) await zeileLocator(seite, z.index).locator('.matrix-schalter').click();
      const leer = await speichern(seite);
      pruefe(leer.startsWith('Disziplinen gespeichert: ') && leer.includes('entfernt'), `${fall}: alles ausgeschaltet (${leer})`);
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
