// Was jeder Browsertest braucht: Prüfungen mit Zählern, ein freier Port und das Warten auf den Testserver.
import { createServer } from 'node:net';

// Die Zähler der Prüfungen; das Skript liest sie am Ende für Zusammenfassung und Rückgabewert.
export const zaehler = { bestanden: 0, fehlgeschlagen: 0 };

export function pruefe(bedingung, was) {
  if (bedingung) {
    zaehler.bestanden++;
  } else {
    zaehler.fehlgeschlagen++;
    console.error(`FEHLER: ${was}`);
  }
}

export function gleich(ist, soll, was) {
  pruefe(ist === soll, `${was}: erwartet ${JSON.stringify(soll)}, erhalten ${JSON.stringify(ist)}`);
}

export function freierPort() {
  return new Promise((fertig, abbruch) => {
    const s = createServer();
    s.once('error', abbruch);
    s.listen(0, '127.0.0.1', () => {
      const port = s.address().port;
      s.close(() => fertig(port));
    });
  });
}

export async function warteAufServer(basis, server) {
  const ende = Date.now() + 20000;
  while (Date.now() < ende) {
    if (server.exitCode !== null) throw new Error(`Testserver beendet (${server.exitCode})`);
    try {
      const r = await fetch(`${basis}/static/css/base.css`);
      if (r.ok) return;
    } catch { /* not up yet */ }
    await new Promise((w) => setTimeout(w, 100));
  }
  throw new Error('Testserver antwortet nicht');
}
