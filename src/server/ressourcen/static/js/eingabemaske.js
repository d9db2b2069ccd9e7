// Masked result fields of the entry pages: digits (and, where typed, the separators), shown at once in the
// discipline's format; Enter and Tab go to the next pupil's field, Shift+Tab to the previous one, the arrow
// keys to the row's other controls. Each field is saved through the autosave endpoint when it is left, each
// measuring-method radio the moment it changes. Marks beside the field tell saved, check, refused (with the
// server's sentence) and offline; tones warn of unusual and refused values. The form's own "Speichern" stays
// the fallback.
//
// At the track the WLAN comes and goes, so no value may depend on one request: a notice above the table
// (kept in view while scrolling) counts every value not saved and says why; values that found no
// connection are sent again on their own (at once when the server answers again, else after 2 s doubling
// up to 30 s); a value left but not yet confirmed is kept in localStorage ("zuq-ungespeichert:<event id>:
// <identity of the data>:<participation id>", with the stored value it replaces, the pupil and the page)
// until the server confirms it, and comes back into its field after a reload as long as nobody else changed
// that row meanwhile and the row still belongs to that pupil in the same data.
//
// Every save names the value (or method) it stands on, `basis`: the one the server last confirmed for that
// field, else the page's. A row another device changed meanwhile is not overwritten: the server refuses with
// the stored value, and the notice lets the person keep it ("Verwerfen") or save their own ("Meinen Wert
// speichern", on the new base). A kept value whose row is gone or belongs to other data stays in the notice
// as no longer assignable; one of an event that is not active stays in the browser until it is again.
//
// The notice tells the truth about why: a save whose request hangs counts at once, and so does every value
// left while one hangs or after one found no connection; an answer that is the PIN page (the main computer
// restarted and no longer knows this browser's admission) asks for the PIN, with a link to it that leads
// back here, where the kept values go out; any other answer that is not JSON names the main computer's
// answer. Only what found no connection is sent again on its own.
//
// An entry page is never shown from the browser's memory of it: a page that Back brings out of the
// back-forward cache loads itself again, so that each ✓ stands for what is stored now.
(function () {
  'use strict';

  var KEINE_VERBINDUNG = 'Keine Verbindung - bitte erneut versuchen oder „Speichern“ drücken.';
  var HAKEN = '✓';
  var PRUEFEN = '⚠︎';
  var SPEICHER_PRAEFIX = 'zuq-ungespeichert:';
  // A request on a dead WLAN hangs instead of failing; after this long it counts as no connection.
  var ZEITGRENZE_MS = 10000;
  var PAUSE_ERSTE_MS = 2000;
  var PAUSE_LAENGSTE_MS = 30000;
  // A save that has had no answer for this long hangs: it and every value left after it count as not saved.
  var HAENGT_MS = 3000;
  // Where the main computer sends a browser whose session holds no admission for its PIN.
  var PIN_PFAD = '/netzwerk-pin';
  var PIN_VERLANGT = 'Der Hauptrechner verlangt die PIN erneut (etwa nach einem Neustart des Programms) - bitte die PIN '
    + 'eingeben; danach wird der Wert gesendet.';

  var veranstaltungsId = null;
  var datenkennung = null;
  var letzteMethode = new Map(); // participation id -> method the server last confirmed (or the page showed)
  // Kept values this page cannot send: {schluessel, name, wert}; of other data (`fremd`) or another event.
  var nichtZuzuordnen = [];
  var andereVeranstaltung = [];
  var laufend = new WeakMap(); // field -> {wert, versprechen}
  var statusRegion = null;
  var audio = null;
  // Fields whose value is not saved: field -> {grund: 'verbindung' | 'pin' | 'antwort' | 'ablehnung' |
  // 'konflikt', text, wert, url, gespeichert}; 'verbindung' ones are sent again, 'pin' ones after the PIN.
  var ungespeichert = new Map();
  // Value saves whose request is open: {feld, wert, url, haengt}.
  var unterwegs = new Set();
  // The last request found no connection, and no answer has come since.
  var verbindungWeg = false;
  // Leaving for the PIN page with every unsaved value kept in the browser needs no leave question.
  var zurPinSeite = false;
  var hinweis = null;
  var wiederholung = { zeitgeber: null, pause: PAUSE_ERSTE_MS, runden: 0 };

  // ---------------------------------------------------------------------------------------------
  // Masks

  function maskeVon(feld) {
    return {
      typ: feld.getAttribute('data-maske-typ') || 'dezimal',
      format: feld.getAttribute('data-maske-format') || '0,0',
      trennzeichen: feld.getAttribute('data-maske-trennzeichen') || ','
    };
  }

  function nachkommastellen(maske) {
    if (maske.typ === 'mmss') return 0;
    var i = maske.format.indexOf(maske.trennzeichen);
    return i < 0 ? 0 : maske.format.length - i - maske.trennzeichen.length;
  }

  function ohneFuehrendeNullen(ziffern) {
    var rest = ziffern.replace(/^0+/, '');
    return rest === '' ? '0' : rest;
  }

  // A typed "," or "." fixes where the decimals begin, a typed ":" ends the minutes. A separator the mask
  // has no place for (a comma in a whole-number or minutes field, a colon in a decimal one, a second one)
  // is shown as typed and goes to the server as typed, whose check stores it as meant or refuses it: never
  // a number the keys did not mean, as dropping the separator would make ("1:05,3" is not 1053).
  function istTrenner(taste) {
    return taste === ',' || taste === '.' || taste === ':';
  }

  function formatiereMitTrenner(roh, maske) {
    if (maske.typ === 'mmss') {
      var zeit = /^(\d*):(\d*)$/.exec(roh);
      if (!zeit) return roh;
      return ohneFuehrendeNullen(zeit[1]) + ':' + (zeit[2].length === 1 ? '0' + zeit[2] : zeit[2]);
    }
    var zahl = nachkommastellen(maske) > 0 ? /^(\d*)[,.](\d*)$/.exec(roh) : null;
    return zahl ? ohneFuehrendeNullen(zahl[1]) + maske.trennzeichen + zahl[2] : roh;
  }

  function formatiere(roh, maske) {
    if (/[,.:]/.test(roh)) return formatiereMitTrenner(roh, maske);
    if (maske.typ === 'mmss') {
      var z = roh;
      while (z.length < 4) z = '0' + z;
      return ohneFuehrendeNullen(z.slice(0, -2)) + ':' + z.slice(-2);
    }
    var n = nachkommastellen(maske);
    if (n === 0) return ohneFuehrendeNullen(roh);
    var d = roh;
    while (d.length < n + 1) d = '0' + d;
    return ohneFuehrendeNullen(d.slice(0, d.length - n)) + maske.trennzeichen + d.slice(d.length - n);
  }

  // A value in the mask's own form gives its digits; any other (typed with a separator of its own, "8,4" in
  // a "0,00" field) keeps its separators, so that Backspace takes its last key and not its meaning.
  function setzeRohwertAusAnzeige(feld) {
    var maske = maskeVon(feld);
    var wert = feld.value;
    var ziffern = maske.typ === 'mmss' ? wert.replace(/\D/g, '')
      : wert.split(maske.trennzeichen).join('').replace(/\D/g, '');
    if (wert === '' || formatiere(ziffern, maske) === wert) {
      feld.dataset.roh = ziffern;
    } else {
      feld.dataset.roh = wert.replace(/[^0-9,.:]/g, '');
    }
  }

  function wertAusFeld(feld) {
    var wert = feld.value;
    if (wert === '') return null;
    var maske = maskeVon(feld);
    if (maske.typ === 'mmss') {
      var zeit = /^(\d+):(\d+)$/.exec(wert);
      if (!zeit) return null;
      var min = parseInt(zeit[1], 10);
      var sek = parseInt(zeit[2], 10);
      if (sek > 59) return null;
      return min * 60 + sek;
    }
    // Only a number in the mask's form: what else was typed is for the server to judge.
    var teile = wert.split(maske.trennzeichen);
    if (teile.length > 2 || !teile.every(function (t) { return /^\d*$/.test(t); }) || teile.join('') === '') return null;
    var zahl = parseFloat(teile.join('.'));
    return isNaN(zahl) ? null : zahl;
  }

  function zahlOderNichts(text) {
    if (text === null || text === '') return null;
    var z = Number(text);
    return isNaN(z) ? null : z;
  }

  // True when plausible (also when nothing can be checked).
  function pruefePlausibilitaet(feld) {
    var min = zahlOderNichts(feld.getAttribute('data-plausibel-min'));
    var max = zahlOderNichts(feld.getAttribute('data-plausibel-max'));
    var wert = wertAusFeld(feld);
    var unplausibel = min !== null && max !== null && wert !== null && (wert < min || wert > max);
    feld.classList.toggle('unplausibel', unplausibel);
    return !unplausibel;
  }

  // ---------------------------------------------------------------------------------------------
  // Marks, messages, tones

  function hakenVon(feld) {
    return feld.parentElement ? feld.parentElement.querySelector('.autosave-haken') : null;
  }

  function zeigeHaken(feld, sichtbar) {
    var haken = hakenVon(feld);
    if (!haken) return;
    var pruefen = sichtbar && feld.classList.contains('unplausibel');
    haken.textContent = pruefen ? PRUEFEN : HAKEN;
    haken.classList.toggle('pruefen', pruefen);
    if (pruefen) {
      haken.setAttribute('title', 'Gespeichert - ungewöhnlicher Wert, bitte prüfen');
      haken.setAttribute('role', 'img');
      haken.setAttribute('aria-label', 'Gespeichert, ungewöhnlicher Wert, bitte prüfen');
      haken.removeAttribute('aria-hidden');
    } else {
      haken.removeAttribute('title');
      haken.removeAttribute('role');
      haken.removeAttribute('aria-label');
      haken.setAttribute('aria-hidden', 'true');
    }
    haken.classList.toggle('sichtbar', sichtbar);
  }

  function melde(text) {
    if (!statusRegion) {
      statusRegion = document.createElement('div');
      statusRegion.setAttribute('role', 'status');
      statusRegion.setAttribute('aria-live', 'polite');
      statusRegion.className = 'autosave-status';
      document.body.appendChild(statusRegion);
    }
    statusRegion.textContent = text;
  }

  function markiereNichtGespeichert(feld, text) {
    feld.classList.add('autosave-offen');
    feld.title = text;
    melde('Nicht gespeichert: ' + text);
  }

  // A refusal is read where the value was typed: its sentence stands beside the field, not only in the
  // field's title, until the field is changed (`text` null takes it away).
  function feldMeldungSetzen(feld, text) {
    var zelle = feld.parentElement;
    var meldung = zelle ? zelle.querySelector('.feld-meldung') : null;
    if (!text) {
      if (meldung) meldung.remove();
      feld.removeAttribute('aria-describedby');
      return;
    }
    if (!zelle) return;
    if (!meldung) {
      meldung = document.createElement('span');
      meldung.className = 'feld-meldung';
      meldung.id = (feld.id || feld.name) + '-meldung';
      zelle.appendChild(meldung);
    }
    meldung.textContent = text;
    feld.setAttribute('aria-describedby', meldung.id);
  }

  function zeileVon(element) {
    return element.closest ? element.closest('tr') : null;
  }

  function zeigeZeilenFehler(element) {
    var zeile = zeileVon(element);
    if (!zeile) return;
    zeile.classList.remove('zeile-autosave-fehler');
    void zeile.offsetWidth; // restart the effect
    zeile.classList.add('zeile-autosave-fehler');
    window.setTimeout(function () { zeile.classList.remove('zeile-autosave-fehler'); }, 1500);
  }

  function punkteSetzen(element, punkte) {
    var zeile = zeileVon(element);
    var zelle = zeile ? zeile.querySelector('.punkte') : null;
    if (zelle) zelle.textContent = punkte === null || punkte === undefined ? '–' : String(punkte);
  }

  function ton(kontext, art, frequenz, beginn, dauer) {
    var oszillator = kontext.createOscillator();
    var verstaerkung = kontext.createGain();
    oszillator.type = art;
    oszillator.frequency.value = frequenz;
    verstaerkung.gain.setValueAtTime(0, beginn);
    verstaerkung.gain.linearRampToValueAtTime(0.16, beginn + 0.012);
    verstaerkung.gain.linearRampToValueAtTime(0, beginn + dauer);
    oszillator.connect(verstaerkung);
    verstaerkung.connect(kontext.destination);
    oszillator.start(beginn);
    oszillator.stop(beginn + dauer + 0.02);
  }

  function warnton(warnung) {
    var Klasse = window.AudioContext || window.webkitAudioContext;
    if (!Klasse) return;
    try {
      if (!audio) audio = new Klasse();
      if (audio.state === 'suspended' && audio.resume) audio.resume();
      var jetzt = audio.currentTime;
      if (warnung === 'moeglich') {
        ton(audio, 'sine', 880, jetzt, 0.11);
      } else {
        ton(audio, 'square', 220, jetzt, 0.09);
        ton(audio, 'square', 220, jetzt + 0.13, 0.09);
      }
    } catch (e) {
      // no sound is no reason to stop saving
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Values kept in the browser until the server confirms them

  // Per identity of the data as well: a value kept for rows that are gone is not overwritten by one typed
  // for the new row of the same number.
  function speicherSchluessel(id) {
    return SPEICHER_PRAEFIX + veranstaltungsId + ':' + (datenkennung || '') + ':' + id;
  }

  function speicherLesen(schluessel) {
    try {
      var text = window.localStorage.getItem(schluessel);
      var eintrag = text ? JSON.parse(text) : null;
      return eintrag && typeof eintrag.wert === 'string' && typeof eintrag.basis === 'string' ? eintrag : null;
    } catch (e) {
      return null;
    }
  }

  function speicherSchreiben(schluessel, eintrag) {
    try {
      window.localStorage.setItem(schluessel, JSON.stringify(eintrag));
    } catch (e) {
      // without storage (full, switched off) the field and the notice still hold the value
    }
  }

  function speicherEntfernen(schluessel) {
    try {
      window.localStorage.removeItem(schluessel);
    } catch (e) {
      // nothing to do
    }
  }

  // The row as a kept value names it, also for a page that no longer has the row: the pupil and, on the
  // per-pupil page, the discipline.
  function zeilenName(feld) {
    var schueler = feld.getAttribute('data-schueler-name');
    var bezeichnung = bezeichnungVon(feld);
    return schueler && schueler !== bezeichnung ? schueler + ' (' + bezeichnung + ')' : bezeichnung;
  }

  // The row's pupil as this page shows him, sent with every save and kept with every value: ids come back
  // after a deletion, so a pupil created since may hold the same row; his number and name tell him apart.
  function gezeigterSchueler(feld) {
    return {
      nummer: feld ? feld.getAttribute('data-schueler-nummer') : null,
      name: feld ? feld.getAttribute('data-schueler-name') : null
    };
  }

  // Kept from the moment the value is sent: `basis` is the stored value the page knew then, so that a
  // later page can tell whether another device changed the row meanwhile; `kennung`, `schueler` and
  // `seite` say which row of which data it was typed for.
  function wertBehalten(feld, wert, url) {
    var id = feld.getAttribute('data-teilnahme-id');
    if (!veranstaltungsId || !id) return;
    var gezeigt = gezeigterSchueler(feld);
    speicherSchreiben(speicherSchluessel(id), {
      wert: wert, basis: feld.dataset.letzterAutosaveWert || '', veranstaltung: veranstaltungsId,
      kennung: datenkennung || '', schueler: feld.getAttribute('data-schueler-id') || '', name: zeilenName(feld),
      schuelerNummer: gezeigt.nummer, schuelerName: gezeigt.name, seite: url || ''
    });
  }

  // Only the kept value `wert` goes: a newer one sent meanwhile stays kept.
  function behaltenenWertLoesen(feld, wert) {
    var id = feld.getAttribute('data-teilnahme-id');
    if (!veranstaltungsId || !id) return;
    var schluessel = speicherSchluessel(id);
    var eintrag = speicherLesen(schluessel);
    if (!eintrag || wert === undefined || eintrag.wert === wert) speicherEntfernen(schluessel);
  }

  // Every kept value of this browser: {schluessel, veranstaltung, teilnahme, eintrag}.
  function alleBehaltenen() {
    var liste = [];
    try {
      for (var i = 0; i < window.localStorage.length; i++) {
        var schluessel = window.localStorage.key(i);
        if (!schluessel || schluessel.indexOf(SPEICHER_PRAEFIX) !== 0) continue;
        var eintrag = speicherLesen(schluessel);
        if (!eintrag) continue;
        // "<event>:<identity>:<participation>", or "<event>:<participation>" as kept by an older page.
        var teile = schluessel.slice(SPEICHER_PRAEFIX.length).split(':');
        liste.push({
          schluessel: schluessel, eintrag: eintrag, teilnahme: teile[teile.length - 1],
          veranstaltung: typeof eintrag.veranstaltung === 'string' ? eintrag.veranstaltung : teile[0]
        });
      }
    } catch (e) {
      // without storage nothing was kept
    }
    return liste;
  }

  // ---------------------------------------------------------------------------------------------
  // The notice of values not saved

  // The row as the page names it: the pupil on the squad page, the discipline on the per-pupil page.
  function bezeichnungVon(feld) {
    return feld.getAttribute('data-bezeichnung') || feld.name;
  }

  function anzeigeText(wert) {
    return wert === '' ? 'leer' : wert;
  }

  function werteText(n) {
    return n === 1 ? '1 Wert' : n + ' Werte';
  }

  function hinweisZeile(text, felder) {
    var zeile = document.createElement('p');
    zeile.textContent = text;
    if (felder.length) {
      var liste = document.createElement('span');
      liste.className = 'autosave-hinweis-felder';
      liste.textContent = felder.map(function (feld) {
        return bezeichnungVon(feld) + ': ' + anzeigeText(ungespeichert.get(feld).wert);
      }).join(' · ');
      zeile.appendChild(document.createTextNode(' '));
      zeile.appendChild(liste);
    }
    return zeile;
  }

  function hinweisZeigen() {
    if (!hinweis) return;
    var verbindung = [];
    var pin = [];
    var ablehnungen = new Map(); // text -> fields
    var konflikte = [];
    ungespeichert.forEach(function (eintrag, feld) {
      if (eintrag.grund === 'verbindung') {
        verbindung.push(feld);
      } else if (eintrag.grund === 'pin') {
        pin.push(feld);
      } else if (eintrag.grund === 'konflikt') {
        konflikte.push(feld);
      } else {
        if (!ablehnungen.has(eintrag.text)) ablehnungen.set(eintrag.text, []);
        ablehnungen.get(eintrag.text).push(feld);
      }
    });
    hinweis.textContent = '';
    if (verbindung.length) {
      hinweis.appendChild(hinweisZeile(werteText(verbindung.length) + ' nicht gespeichert – keine Verbindung zum Hauptrechner. '
        + (verbindung.length === 1 ? 'Er wird' : 'Sie werden') + ' automatisch erneut gesendet.', verbindung));
    }
    if (pin.length) hinweis.appendChild(pinZeile(pin));
    ablehnungen.forEach(function (felder, text) {
      hinweis.appendChild(hinweisZeile(werteText(felder.length) + ' nicht gespeichert – ' + text, felder));
    });
    if (konflikte.length) {
      var zeile = document.createElement('p');
      zeile.textContent = werteText(konflikte.length) + ' nicht übernommen – '
        + (konflikte.length === 1 ? 'diese Zeile wurde' : 'diese Zeilen wurden') + ' inzwischen auf einem anderen Gerät geändert: '
        + konflikte.map(function (feld) {
          var e = ungespeichert.get(feld);
          return bezeichnungVon(feld) + ' (hier eingegeben ' + anzeigeText(e.wert) + ', gespeichert ist ' + anzeigeText(e.gespeichert) + ')';
        }).join('; ') + '.';
      hinweis.appendChild(zeile);
      konflikte.forEach(function (feld) { hinweis.appendChild(konfliktZeile(feld)); });
    }
    if (nichtZuzuordnen.length) {
      hinweis.appendChild(behalteneZeile(werteText(nichtZuzuordnen.length) + ' nicht mehr zuzuordnen – '
        + (nichtZuzuordnen.length === 1 ? 'die Zeile, für die er eingegeben wurde, gibt' : 'die Zeilen, für die sie eingegeben wurden, gibt')
        + ' es so nicht mehr (Daten ersetzt, Riege neu gebildet oder Teilnehmer gelöscht). Bitte prüfen und von Hand eintragen:', nichtZuzuordnen));
    }
    if (andereVeranstaltung.length) {
      hinweis.appendChild(behalteneZeile(werteText(andereVeranstaltung.length) + ' einer anderen Veranstaltung auf diesem Gerät aufbewahrt – '
        + (andereVeranstaltung.length === 1 ? 'er wird' : 'sie werden') + ' gesendet, sobald diese Veranstaltung wieder aktiv ist:', andereVeranstaltung));
    }
    hinweis.hidden = ungespeichert.size === 0 && !nichtZuzuordnen.length && !andereVeranstaltung.length;
    if (!hinweis.hidden) hinweisAbstandSetzen();
  }

  // The PIN page, and from there back to this very page, which sends the kept values once it is loaded.
  function pinZeile(felder) {
    var zeile = hinweisZeile(werteText(felder.length) + ' nicht gespeichert – der Hauptrechner verlangt die PIN erneut '
      + '(etwa nach einem Neustart des Programms). ' + (felder.length === 1 ? 'Er wird' : 'Sie werden')
      + ' gesendet, sobald die PIN eingegeben ist.', felder);
    var verweis = document.createElement('a');
    verweis.className = 'button autosave-hinweis-pin';
    verweis.href = PIN_PFAD + '?naechste=' + encodeURIComponent(window.location.pathname + window.location.search);
    verweis.textContent = 'PIN eingeben';
    verweis.addEventListener('click', function () { zurPinSeite = true; });
    zeile.insertBefore(verweis, zeile.querySelector('.autosave-hinweis-felder'));
    zeile.insertBefore(document.createTextNode(' '), zeile.querySelector('.autosave-hinweis-felder'));
    return zeile;
  }

  // The field's value waits in the browser's storage, so a later page sends it.
  function imBrowserBehalten(feld) {
    var id = feld.getAttribute('data-teilnahme-id');
    var eintrag = veranstaltungsId && id ? speicherLesen(speicherSchluessel(id)) : null;
    return eintrag !== null && eintrag.wert === feld.value;
  }

  function knopf(text, klasse, aktion) {
    var k = document.createElement('button');
    k.type = 'button';
    k.className = 'button ' + klasse;
    k.textContent = text;
    k.addEventListener('click', aktion);
    return k;
  }

  // One row another device changed: what is stored now, what was typed here, and the two ways out.
  function konfliktZeile(feld) {
    var e = ungespeichert.get(feld);
    var zeile = document.createElement('p');
    zeile.className = 'autosave-hinweis-konflikt';
    zeile.textContent = bezeichnungVon(feld) + ': inzwischen gespeichert: ' + anzeigeText(e.gespeichert)
      + ' – deine Eingabe ' + anzeigeText(e.wert) + ' wurde nicht übernommen';
    zeile.appendChild(document.createTextNode(' '));
    zeile.appendChild(knopf('Meinen Wert speichern', 'autosave-hinweis-speichern', function () {
      var jetzt = ungespeichert.get(feld);
      if (!jetzt) return;
      ungespeichert.delete(feld);
      feld.value = jetzt.wert;
      setzeRohwertAusAnzeige(feld);
      pruefePlausibilitaet(feld);
      // The new base: the value this person has now seen and decided to replace.
      feld.dataset.letzterAutosaveWert = jetzt.gespeichert;
      hinweisZeigen();
      autosaveFeld(feld, jetzt.url);
    }));
    zeile.appendChild(knopf('Verwerfen', 'secondary autosave-hinweis-verwerfen', function () {
      var jetzt = ungespeichert.get(feld);
      if (!jetzt) return;
      ungespeichert.delete(feld);
      behaltenenWertLoesen(feld);
      if (jetzt.maske) maskeSetzen(feld, jetzt.maske);
      feld.value = jetzt.gespeichert;
      setzeRohwertAusAnzeige(feld);
      feldMeldungSetzen(feld, null);
      pruefePlausibilitaet(feld);
      feld.dataset.letzterAutosaveWert = feld.value;
      feld.classList.remove('autosave-offen');
      feld.removeAttribute('title');
      zeigeHaken(feld, feld.value !== '');
      hinweisZeigen();
    }));
    return zeile;
  }

  // Kept values this page cannot send, named with their row and value, until they are discarded.
  function behalteneZeile(text, liste) {
    var zeile = document.createElement('p');
    zeile.textContent = text + ' ';
    var felder = document.createElement('span');
    felder.className = 'autosave-hinweis-felder';
    felder.textContent = liste.map(function (b) { return (b.name || 'Zeile ' + b.teilnahme) + ': ' + anzeigeText(b.wert); }).join(' · ');
    zeile.appendChild(felder);
    zeile.appendChild(document.createTextNode(' '));
    zeile.appendChild(knopf('Verwerfen', 'secondary autosave-hinweis-verwerfen-behalten', function () {
      liste.forEach(function (b) { speicherEntfernen(b.schluessel); });
      liste.length = 0;
      hinweisZeigen();
    }));
    return zeile;
  }

  // The page's head bar stays at the top as well and wraps on narrow screens: the notice sticks just below
  // it, at whatever height it has now.
  function hinweisAbstandSetzen() {
    var kopf = document.querySelector('.kopfleiste');
    var stil = kopf ? window.getComputedStyle(kopf) : null;
    var haftet = stil && (stil.position === 'sticky' || stil.position === 'fixed');
    hinweis.style.top = haftet ? kopf.getBoundingClientRect().height + 'px' : '';
  }

  function hinweisAnlegen(formular) {
    if (hinweis) return;
    hinweis = document.createElement('div');
    hinweis.className = 'autosave-hinweis';
    hinweis.id = 'autosave-hinweis';
    hinweis.hidden = true;
    formular.insertBefore(hinweis, formular.firstChild);
    window.addEventListener('resize', function () { if (!hinweis.hidden) hinweisAbstandSetzen(); });
  }

  // ---------------------------------------------------------------------------------------------
  // Saving

  function anfrageSenden(url, koerper, keepalive) {
    var abbruch = typeof AbortController === 'function' ? new AbortController() : null;
    var zeitgeber = abbruch ? window.setTimeout(function () { abbruch.abort(); }, ZEITGRENZE_MS) : null;
    return fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(koerper),
      keepalive: keepalive,
      credentials: 'same-origin',
      signal: abbruch ? abbruch.signal : undefined
    }).then(function (antwort) {
      return antwort.text().then(function (text) {
        try {
          return { status: antwort.status, ok: antwort.ok, daten: JSON.parse(text) };
        } catch (e) {
          // The server answered, but not as the endpoint does: with its PIN page (the redirect was followed
          // there) or with a page of the frame (the access lock, an error), named by its title.
          var ziel = antwort.redirected && antwort.url ? new URL(antwort.url, window.location.href) : null;
          return {
            status: antwort.status, ok: false, daten: null, keinJson: true,
            pin: !!ziel && ziel.pathname === PIN_PFAD, seite: seitentitel(text)
          };
        }
      });
    }).then(function (a) {
      window.clearTimeout(zeitgeber);
      verbindungWeg = false;
      // The server answers again: what found no connection goes now.
      window.setTimeout(function () { erneutSenden(true); }, 0);
      return a;
    }, function (fehler) {
      window.clearTimeout(zeitgeber);
      verbindungWeg = true;
      throw fehler;
    });
  }

  function seitentitel(html) {
    try {
      var titel = new DOMParser().parseFromString(html, 'text/html').title.trim();
      return titel.replace(/ - ZUQ-Tool$/, '').slice(0, 120);
    } catch (e) {
      return '';
    }
  }

  // What a value not saved because of such an answer shows, in its field and in the notice.
  function antwortText(a) {
    if (a.pin) return PIN_VERLANGT;
    return 'Der Hauptrechner antwortet ' + (a.seite ? 'mit „' + a.seite + '“ ' : 'unerwartet ') + '(HTTP ' + a.status
      + '). Der Wert bleibt auf diesem Gerät aufbewahrt und wird nach dem Neuladen der Seite gesendet.';
  }

  function erneutPlanen() {
    if (wiederholung.zeitgeber !== null) return;
    var offen = false;
    ungespeichert.forEach(function (e) { if (e.grund === 'verbindung') offen = true; });
    if (!offen) {
      wiederholung.pause = PAUSE_ERSTE_MS;
      return;
    }
    wiederholung.zeitgeber = window.setTimeout(function () {
      wiederholung.zeitgeber = null;
      erneutSenden(false);
    }, wiederholung.pause);
  }

  // Sends every value that found no connection, still as it stands in its field; a value edited since
  // gets its own save when its field is left.
  function erneutSenden(sofort) {
    var faellig = [];
    ungespeichert.forEach(function (e, feld) {
      if (e.grund !== 'verbindung') return;
      if (feld.value !== e.wert) {
        ungespeichert.delete(feld);
        return;
      }
      if (!laufend.has(feld)) faellig.push({ feld: feld, url: e.url });
    });
    if (!faellig.length) {
      hinweisZeigen();
      if (!sofort) erneutPlanen();
      return;
    }
    if (wiederholung.zeitgeber !== null) {
      window.clearTimeout(wiederholung.zeitgeber);
      wiederholung.zeitgeber = null;
    }
    wiederholung.runden++;
    Promise.all(faellig.map(function (f) { return autosaveFeld(f.feld, f.url); })).then(function () {
      wiederholung.runden--;
      var verbindungFehlt = false;
      faellig.forEach(function (f) {
        var e = ungespeichert.get(f.feld);
        if (e && e.grund === 'verbindung') verbindungFehlt = true;
      });
      wiederholung.pause = verbindungFehlt ? Math.min(wiederholung.pause * 2, PAUSE_LAENGSTE_MS) : PAUSE_ERSTE_MS;
      erneutPlanen();
    });
  }

  function eineHaengt() {
    var ja = false;
    unterwegs.forEach(function (r) { if (r.haengt) ja = true; });
    return ja;
  }

  // A value whose save has no answer yet, while the line is in doubt: marked and in the notice like one
  // that found no connection; its answer decides what it then is.
  function alsWartendZaehlen(reise) {
    var feld = reise.feld;
    if (feld.value !== reise.wert) return;
    var jetzt = ungespeichert.get(feld);
    if (jetzt && (jetzt.grund === 'konflikt' || (jetzt.grund === 'verbindung' && jetzt.wert === reise.wert))) return;
    ungespeichert.set(feld, { grund: 'verbindung', text: KEINE_VERBINDUNG, wert: reise.wert, url: reise.url });
    feld.classList.add('autosave-offen');
    feld.title = KEINE_VERBINDUNG;
    hinweisZeigen();
  }

  // One entry per row: a value typed again for the same row replaces the one named before.
  function nichtZuzuordnenMerken(feld, wert) {
    var id = feld.getAttribute('data-teilnahme-id');
    var gemerkt = { schluessel: speicherSchluessel(id), name: zeilenName(feld), wert: wert, teilnahme: id };
    for (var i = 0; i < nichtZuzuordnen.length; i++) {
      if (nichtZuzuordnen[i].schluessel === gemerkt.schluessel) {
        nichtZuzuordnen[i] = gemerkt;
        return;
      }
    }
    nichtZuzuordnen.push(gemerkt);
  }

  function autosaveFeld(feld, url) {
    var id = feld.getAttribute('data-teilnahme-id');
    var wert = feld.value;
    if (!url || !id) return Promise.resolve(true);
    if (wert === feld.dataset.letzterAutosaveWert) {
      // Back to the stored value: nothing is waiting any more (a conflict still needs its own decision).
      var frueher = ungespeichert.get(feld);
      if (frueher && frueher.grund !== 'konflikt' && !laufend.has(feld)) {
        ungespeichert.delete(feld);
        behaltenenWertLoesen(feld);
        feld.classList.remove('autosave-offen');
        feld.removeAttribute('title');
        hinweisZeigen();
      }
      return Promise.resolve(true);
    }
    var offen = laufend.get(feld);
    if (offen && offen.wert === wert) return offen.versprechen;
    var vorher = ungespeichert.get(feld);
    // A value sent again was announced (mark, flash, tone) when it first found no connection.
    var wiederholt = vorher && vorher.grund === 'verbindung' && vorher.wert === wert;
    if (!pruefePlausibilitaet(feld) && !wiederholt) warnton('moeglich');
    wertBehalten(feld, wert, url);
    var eintrag = { wert: wert, versprechen: null };
    // Left while the line is in doubt: counted now, not when its own request gives up.
    var reise = { feld: feld, wert: wert, url: url, haengt: false };
    var zweifelhaft = verbindungWeg || window.navigator.onLine === false || eineHaengt();
    unterwegs.add(reise);
    if (zweifelhaft) alsWartendZaehlen(reise);
    var haengeUhr = window.setTimeout(function () {
      if (!unterwegs.has(reise)) return;
      reise.haengt = true;
      unterwegs.forEach(alsWartendZaehlen);
    }, HAENGT_MS);
    var gezeigt = gezeigterSchueler(feld);
    var koerper = {
      teilnahme_id: id, wert: wert, basis: feld.dataset.letzterAutosaveWert || '', veranstaltungs_id: veranstaltungsId,
      datenkennung: datenkennung, schueler_id: feld.getAttribute('data-schueler-id') || null,
      schueler_nummer: gezeigt.nummer, schueler_name: gezeigt.name
    };
    eintrag.versprechen = anfrageSenden(url, koerper, true)
      .then(function (a) {
        if (a.ok && a.daten && a.daten.ok === true) {
          feld.dataset.letzterAutosaveWert = wert;
          punkteSetzen(feld, a.daten.punkte);
          behaltenenWertLoesen(feld, wert);
          if (feld.value === wert) {
            feldMeldungSetzen(feld, null);
            feld.classList.remove('autosave-offen');
            feld.classList.remove('feld-abgelehnt');
            feld.removeAttribute('aria-invalid');
            feld.removeAttribute('title');
            zeigeHaken(feld, true);
            if (statusRegion) statusRegion.textContent = '';
          }
          var e = ungespeichert.get(feld);
          if (e && (e.grund === 'konflikt' || e.wert === wert || feld.value === wert)) ungespeichert.delete(feld);
          hinweisZeigen();
          return true;
        }
        if (a.keinJson) {
          // Kept in the browser: the page after the PIN, or after a reload, sends it.
          var anders = antwortText(a);
          zeigeZeilenFehler(feld);
          markiereNichtGespeichert(feld, anders);
          if (feld.value === wert) ungespeichert.set(feld, { grund: a.pin ? 'pin' : 'antwort', text: anders, wert: wert, url: url });
          hinweisZeigen();
          return false;
        }
        var text = (a.daten && a.daten.fehler) || 'Speichern fehlgeschlagen.';
        var grund = a.status === 409 && a.daten ? a.daten.grund : null;
        zeigeZeilenFehler(feld);
        markiereNichtGespeichert(feld, text);
        if (a.status === 400) {
          warnton('definitiv');
          if (feld.value === wert) feldMeldungSetzen(feld, text);
        }
        if (grund === 'konflikt') {
          // Kept until the person decides; a reload finds it again as a conflict.
          if (feld.value === wert) {
            ungespeichert.set(feld, {
              grund: 'konflikt', text: text, wert: wert, gespeichert: a.daten.gespeichert || '', maske: a.daten.eingabemaske, url: url
            });
          }
          hinweisZeigen();
          return false;
        }
        if (grund === 'teilnehmer') {
          // The row holds another pupil now: sent again, the value would land there. It stays kept, in the
          // browser and in the notice, under the name of the pupil it was typed for, until it is discarded.
          nichtZuzuordnenMerken(feld, wert);
          if (ungespeichert.has(feld) && ungespeichert.get(feld).grund !== 'konflikt') ungespeichert.delete(feld);
          hinweisZeigen();
          return false;
        }
        if (grund === 'veranstaltung') text += ' Der Wert bleibt auf diesem Gerät aufbewahrt, bis diese Veranstaltung wieder aktiv ist.';
        // A refusal is final for this value; a failure of the server itself, another event and replaced data
        // keep it for a later page (which sends it, or names it as no longer assignable).
        if (a.status < 500 && grund !== 'veranstaltung' && grund !== 'daten' && grund !== 'teilnehmer') behaltenenWertLoesen(feld, wert);
        if (feld.value === wert) ungespeichert.set(feld, { grund: 'ablehnung', text: text, wert: wert, url: url });
        hinweisZeigen();
        return false;
      }, function () {
        if (!wiederholt) {
          zeigeZeilenFehler(feld);
          markiereNichtGespeichert(feld, KEINE_VERBINDUNG);
        }
        if (feld.value === wert) ungespeichert.set(feld, { grund: 'verbindung', text: KEINE_VERBINDUNG, wert: wert, url: url });
        hinweisZeigen();
        return false;
      })
      .then(function (ergebnis) {
        window.clearTimeout(haengeUhr);
        unterwegs.delete(reise);
        if (laufend.get(feld) === eintrag) laufend.delete(feld);
        if (wiederholung.runden === 0) erneutPlanen(); // a round plans its successor itself, with the longer pause
        return ergebnis;
      });
    laufend.set(feld, eintrag);
    return eintrag.versprechen;
  }

  function maskeSetzen(feld, maske) {
    feld.setAttribute('data-maske-typ', maske.typ || '');
    feld.setAttribute('data-maske-format', maske.format || '');
    feld.setAttribute('data-maske-trennzeichen', maske.trennzeichen || '');
    feld.placeholder = maske.format || '';
  }

  function methodeZeigen(formular, id, methode) {
    Array.prototype.slice.call(formular.querySelectorAll('.messmethode-radio')).forEach(function (r) {
      if (r.getAttribute('data-teilnahme-id') === id) r.checked = r.value === methode;
    });
  }

  function feldDerZeile(formular, id) {
    var felder = ergebnisfelder(formular);
    for (var i = 0; i < felder.length; i++)
      if (felder[i].getAttribute('data-teilnahme-id') === id) return felder[i];
    return null;
  }

  function autosaveMessmethode(formular, radio, url) {
    var id = radio.getAttribute('data-teilnahme-id');
    if (!url || !id) return Promise.resolve();
    var feld = feldDerZeile(formular, id);
    // A value save of the same row goes first, so the answer of the method save shows that value.
    var davor = feld && laufend.get(feld) ? laufend.get(feld).versprechen : Promise.resolve(true);
    return davor.then(function () {
      return anfrageSenden(url, {
        teilnahme_id: id, messmethode: radio.value, basis_messmethode: letzteMethode.get(id) || null,
        veranstaltungs_id: veranstaltungsId, datenkennung: datenkennung,
        schueler_id: feld ? feld.getAttribute('data-schueler-id') || null : null,
        schueler_nummer: gezeigterSchueler(feld).nummer, schueler_name: gezeigterSchueler(feld).name
      }, false);
    }).then(function (a) {
      if (!(a.ok && a.daten && a.daten.ok === true)) {
        zeigeZeilenFehler(radio);
        if (a.status === 409 && a.daten && a.daten.grund === 'konflikt' && a.daten.messmethode) {
          // Another device chose the method meanwhile: the row shows it again, the person is told.
          letzteMethode.set(id, a.daten.messmethode);
          methodeZeigen(formular, id, a.daten.messmethode);
          if (a.daten.fehler) melde('Nicht gespeichert: ' + a.daten.fehler);
        }
        return;
      }
      letzteMethode.set(id, radio.value);
      punkteSetzen(radio, a.daten.punkte);
      var maske = a.daten.eingabemaske;
      if (feld && maske) {
        maskeSetzen(feld, maske);
        // A value still waiting for its save stays in the field and goes with the next attempt.
        var wartend = ungespeichert.get(feld);
        if (wartend && wartend.grund === 'verbindung' && wartend.wert === feld.value) return;
        feld.value = a.daten.formatiert || '';
        setzeRohwertAusAnzeige(feld);
        feldMeldungSetzen(feld, null);
        if (!pruefePlausibilitaet(feld)) warnton('moeglich');
        feld.dataset.letzterAutosaveWert = feld.value;
        feld.classList.remove('autosave-offen');
        feld.removeAttribute('title');
        zeigeHaken(feld, feld.value !== '');
        if (wartend && wartend.grund !== 'konflikt') {
          ungespeichert.delete(feld);
          hinweisZeigen();
        }
      }
    }, function () {
      // a lost connection leaves the radio as chosen; the form save still carries it
    });
  }

  // ---------------------------------------------------------------------------------------------
  // Set-up

  function ergebnisfelder(formular) {
    return Array.prototype.slice.call(formular.querySelectorAll('input[type="text"]'));
  }

  // The nearest control of the field's row after it (`nachher`) or before it: the checked radio of a group,
  // a choice, a button or a link.
  function zeilensteuerung(feld, nachher) {
    var zeile = zeileVon(feld);
    if (!zeile) return null;
    var kandidaten = Array.prototype.slice.call(zeile.querySelectorAll('select, button, a[href], input[type="radio"], input[type="checkbox"]'))
      .filter(function (e) {
        if (e.disabled || (e.type === 'radio' && !e.checked && zeile.querySelector('input[type="radio"][name="' + e.name + '"]:checked'))) return false;
        return nachher ? feld.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING
          : feld.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_PRECEDING;
      });
    return (nachher ? kandidaten[0] : kandidaten[kandidaten.length - 1]) || null;
  }

  // Whether the element takes typed text itself (another form's number field, say).
  function nimmtText(element) {
    if (!element || !element.tagName) return false;
    if (element.isContentEditable || element.tagName === 'TEXTAREA') return true;
    if (element.tagName !== 'INPUT') return false;
    return ['text', 'search', 'number', 'tel', 'password', 'email', 'url', ''].indexOf((element.getAttribute('type') || '').toLowerCase()) >= 0;
  }

  // A digit typed where no field takes it (a method radio, a choice, the page itself) is not lost without a
  // word, and never put into some row's field: it is refused with a tone and a sentence that stays in view
  // until a field is entered again.
  var tastenHinweis = null;

  function zifferAbweisen(ziffer) {
    if (!tastenHinweis) {
      tastenHinweis = document.createElement('div');
      tastenHinweis.className = 'tasten-hinweis';
      tastenHinweis.id = 'tasten-hinweis';
      tastenHinweis.setAttribute('role', 'alert');
      document.body.appendChild(tastenHinweis);
    }
    tastenHinweis.textContent = 'Ziffer „' + ziffer + '“ nicht übernommen: Der Cursor steht in keinem Ergebnisfeld. '
      + 'Bitte das Ergebnisfeld antippen oder mit Tab hinspringen und die Zahl dort eingeben.';
    tastenHinweis.hidden = false;
    warnton('definitiv');
  }

  function tastenHinweisAusblenden() {
    if (tastenHinweis) tastenHinweis.hidden = true;
  }

  function initEingabemaskenFormular(config) {
    var formular = config && config.formSelector ? document.querySelector(config.formSelector) : null;
    if (!formular) return;
    if (config.veranstaltungsId) veranstaltungsId = config.veranstaltungsId;
    if (config.datenkennung) datenkennung = config.datenkennung;
    var url = config.autosaveUrl;
    var warnungAus = false;
    // The answer to a form save is this page too: its history entry becomes a plain visit of the address, so
    // that Back and a reload fetch the page as stored instead of sending the form again.
    if (window.history && window.history.replaceState) window.history.replaceState(window.history.state, '', window.location.href);

    function letztesElement() {
      return config.letztesFeldElement ? document.querySelector(config.letztesFeldElement) : null;
    }

    ergebnisfelder(formular).forEach(function (feld) {
      setzeRohwertAusAnzeige(feld);
      pruefePlausibilitaet(feld);
      // A value the form save refused is not stored: it counts as unsaved until a save takes it.
      var orig = feld.classList.contains('feld-abgelehnt') && feld.name
        ? formular.querySelector('input[type="hidden"][name="' + feld.name.replace('leistung_', 'leistung_orig_') + '"]')
        : null;
      feld.dataset.letzterAutosaveWert = orig ? orig.value : feld.value;
      if (feld.value !== '' && !orig) zeigeHaken(feld, true);

      feld.addEventListener('focus', function () {
        feld.dataset.frisch = 'ja';
        feld.select();
      });
      feld.addEventListener('blur', function () { autosaveFeld(feld, url); });
      feld.addEventListener('keydown', function (ereignis) {
        var taste = ereignis.key;
        var maske = maskeVon(feld);
        var modifiziert = ereignis.ctrlKey || ereignis.metaKey || ereignis.altKey;
        if (taste.length === 1 && ((taste >= '0' && taste <= '9') || istTrenner(taste)) && !modifiziert) {
          ereignis.preventDefault();
          if (feld.dataset.frisch === 'ja') feld.dataset.roh = '';
          delete feld.dataset.frisch;
          feld.dataset.roh = (feld.dataset.roh || '') + taste;
          feld.value = formatiere(feld.dataset.roh, maske);
          pruefePlausibilitaet(feld);
          zeigeHaken(feld, false);
          feldMeldungSetzen(feld, null);
        } else if (taste === 'Backspace') {
          ereignis.preventDefault();
          delete feld.dataset.frisch;
          feld.dataset.roh = (feld.dataset.roh || '').slice(0, -1);
          feld.value = feld.dataset.roh === '' ? '' : formatiere(feld.dataset.roh, maske);
          pruefePlausibilitaet(feld);
          zeigeHaken(feld, false);
          feldMeldungSetzen(feld, null);
        } else if (taste === 'Enter') {
          ereignis.preventDefault();
          var felder = ergebnisfelder(formular);
          var i = felder.indexOf(feld);
          if (i >= 0 && i + 1 < felder.length) {
            felder[i + 1].focus();
          } else {
            var ziel = letztesElement();
            if (ziel) ziel.focus(); else formular.submit();
          }
        } else if (taste === 'Tab' && !modifiziert) {
          // Tab goes to the next pupil's value as Enter does, past the row's method radios and choices:
          // digits typed after it belong to that pupil. Shift+Tab goes back one; before the first field and
          // after the last one the focus moves on as the page has it.
          var alle = ergebnisfelder(formular);
          var stelle = alle.indexOf(feld);
          var weiter = ereignis.shiftKey ? alle[stelle - 1] : alle[stelle + 1] || letztesElement();
          if (stelle >= 0 && weiter) {
            ereignis.preventDefault();
            weiter.focus();
          }
        } else if ((taste === 'ArrowRight' || taste === 'ArrowLeft') && !modifiziert && !ereignis.shiftKey) {
          // The row's other controls by keyboard: the arrow leads there from the field, Shift+Tab back.
          var steuerung = zeilensteuerung(feld, taste === 'ArrowRight');
          if (steuerung) {
            ereignis.preventDefault();
            steuerung.focus();
          }
        } else if (taste === 'Escape') {
          ereignis.preventDefault();
          if (!config.escapeUrl) return;
          autosaveFeld(feld, url).then(function (gespeichert) {
            if (gespeichert) {
              warnungAus = true;
              window.location.href = config.escapeUrl;
            } else {
              feld.focus();
            }
          });
        } else if (taste.length === 1 && !ereignis.ctrlKey && !ereignis.metaKey && !ereignis.altKey) {
          ereignis.preventDefault();
        }
      });
    });

    // Enter on any other control of the form (a method radio, the switch for all rows, a choice) would
    // submit the whole form, and the keys typed next would land wherever the page after it puts the focus:
    // there it moves on to the next result field instead, as in a result field.
    formular.addEventListener('keydown', function (ereignis) {
      var ziel = ereignis.target;
      if (ereignis.key !== 'Enter' || !ziel || ziel === formular) return;
      var art = (ziel.getAttribute && ziel.getAttribute('type') || '').toLowerCase();
      var istFeld = ziel.tagName === 'INPUT' && ergebnisfelder(formular).indexOf(ziel) >= 0;
      var istKnopf = ziel.tagName === 'BUTTON' || ziel.tagName === 'A' || ziel.tagName === 'TEXTAREA'
        || (ziel.tagName === 'INPUT' && ['submit', 'button', 'reset', 'image'].indexOf(art) >= 0);
      if (istFeld || istKnopf) return;
      ereignis.preventDefault();
      var naechstes = ergebnisfelder(formular).filter(function (feld) {
        return ziel.compareDocumentPosition(feld) & Node.DOCUMENT_POSITION_FOLLOWING;
      })[0] || letztesElement();
      if (naechstes) naechstes.focus();
    });

    document.addEventListener('keydown', function (ereignis) {
      var taste = ereignis.key;
      if (ereignis.defaultPrevented || ereignis.ctrlKey || ereignis.metaKey || ereignis.altKey) return;
      if (!(taste && taste.length === 1 && taste >= '0' && taste <= '9') || nimmtText(ereignis.target)) return;
      ereignis.preventDefault();
      zifferAbweisen(taste);
    });
    document.addEventListener('focusin', function (ereignis) {
      if (nimmtText(ereignis.target)) tastenHinweisAusblenden();
    });

    formular.addEventListener('submit', function () { warnungAus = true; });
    window.addEventListener('beforeunload', function (ereignis) {
      if (warnungAus) return;
      var offenGeblieben = ergebnisfelder(formular).some(function (feld) {
        if (feld.value === feld.dataset.letzterAutosaveWert) return false;
        if (zurPinSeite && imBrowserBehalten(feld)) return false; // the page after the PIN sends it
        var offen = laufend.get(feld);
        return !(offen && offen.wert === feld.value); // a save in flight finishes through keep-alive
      });
      zurPinSeite = false;
      if (offenGeblieben) {
        ereignis.preventDefault();
        ereignis.returnValue = '';
      }
    });
    window.addEventListener('online', function () { erneutSenden(true); });

    hinweisAnlegen(formular);
    if (veranstaltungsId) behalteneWerteZurueckholen(formular, url);

    var erstes = ergebnisfelder(formular)[0];
    if (erstes && config.autofocusErstesFeld !== false) erstes.focus();
  }

  // The field a kept value was typed for: the same data, the same page, the same participation and pupil
  // (his number and name as well, where the value was kept with them). None when the page has no such row;
  // `undefined` when the value belongs to another page of the same data.
  function feldDesBehaltenen(formular, url, b) {
    if (!datenkennung || b.eintrag.kennung !== datenkennung) return null;
    if (b.eintrag.seite && b.eintrag.seite !== url) return undefined;
    var feld = feldDerZeile(formular, b.teilnahme);
    if (!feld || (feld.getAttribute('data-schueler-id') || '') !== (b.eintrag.schueler || '')) return null;
    var gezeigt = gezeigterSchueler(feld);
    if (typeof b.eintrag.schuelerNummer === 'string' && b.eintrag.schuelerNummer !== gezeigt.nummer) return null;
    if (typeof b.eintrag.schuelerName === 'string' && b.eintrag.schuelerName !== gezeigt.name) return null;
    return feld;
  }

  // Values an earlier page kept: back into their field and sent when the row still holds the value that
  // page knew; when the row changed meanwhile (another device), named in the notice and not sent. A value
  // of other data or of a row gone is named as no longer assignable; one of another event is kept for it.
  function behalteneWerteZurueckholen(formular, url) {
    var zuSenden = [];
    var zugeordnet = new Map(); // field -> kept entry
    alleBehaltenen().forEach(function (b) {
      var gemerkt = { schluessel: b.schluessel, name: b.eintrag.name, wert: b.eintrag.wert, teilnahme: b.teilnahme };
      if (b.veranstaltung !== veranstaltungsId) {
        andereVeranstaltung.push(gemerkt);
        return;
      }
      var feld = feldDesBehaltenen(formular, url, b);
      if (feld === undefined) return;
      if (feld === null) {
        nichtZuzuordnen.push(gemerkt);
        return;
      }
      zugeordnet.set(feld, b.eintrag);
    });
    ergebnisfelder(formular).forEach(function (feld) {
      var id = feld.getAttribute('data-teilnahme-id');
      var eintrag = zugeordnet.get(feld);
      if (!eintrag) return;
      var gespeichert = feld.dataset.letzterAutosaveWert || '';
      // The form save has just refused this very value, and said so.
      var ebenAbgelehnt = feld.classList.contains('feld-abgelehnt') && eintrag.wert === feld.value;
      if (ebenAbgelehnt || eintrag.wert.trim() === gespeichert.trim()) {
        speicherEntfernen(speicherSchluessel(id));
      } else if (eintrag.basis.trim() === gespeichert.trim()) {
        feld.value = eintrag.wert;
        setzeRohwertAusAnzeige(feld);
        pruefePlausibilitaet(feld);
        zeigeHaken(feld, false);
        feld.classList.add('autosave-offen');
        zuSenden.push(feld);
      } else {
        ungespeichert.set(feld, { grund: 'konflikt', text: '', wert: eintrag.wert, gespeichert: gespeichert, url: url });
      }
    });
    hinweisZeigen();
    zuSenden.forEach(function (feld) { autosaveFeld(feld, url); });
  }

  function initMessmethodeFormular(config) {
    var formular = config && config.formSelector ? document.querySelector(config.formSelector) : null;
    if (!formular) return;
    if (config.veranstaltungsId) veranstaltungsId = config.veranstaltungsId;
    if (config.datenkennung) datenkennung = config.datenkennung;
    var url = config.autosaveUrl;
    var radios = Array.prototype.slice.call(formular.querySelectorAll('.messmethode-radio'));
    radios.forEach(function (radio) {
      if (radio.checked) letzteMethode.set(radio.getAttribute('data-teilnahme-id'), radio.value);
    });
    radios.forEach(function (radio) {
      radio.addEventListener('change', function () { autosaveMessmethode(formular, radio, url); });
    });
    var umschalter = formular.querySelector('.messmethode-umschalter');
    if (!umschalter) return;
    Array.prototype.slice.call(umschalter.querySelectorAll('input[type="radio"]')).forEach(function (schalter) {
      schalter.addEventListener('change', function () {
        if (!schalter.checked) return;
        radios.forEach(function (radio) {
          if (radio.value === schalter.value && !radio.checked) {
            radio.checked = true;
            autosaveMessmethode(formular, radio, url);
          }
        });
      });
    });
  }

  // Back may bring the page out of the back-forward cache as it was left, with values another device has
  // replaced since: it loads itself again.
  window.addEventListener('pageshow', function (ereignis) {
    if (ereignis.persisted) window.location.reload();
  });

  window.initEingabemaskenFormular = initEingabemaskenFormular;
  window.initMessmethodeFormular = initMessmethodeFormular;
})();
