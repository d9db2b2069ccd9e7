// Masked result fields of the entry pages: digits only, shown at once in the discipline's format; each
// field is saved through the autosave endpoint when it is left, each measuring-method radio the moment it
// changes. Marks beside the field tell saved, check, refused and offline; tones warn of unusual and refused
// values. The form's own "Speichern" stays the fallback. Nothing is kept in the browser.
(function () {
  'use strict';

  var KEINE_VERBINDUNG = 'Keine Verbindung - bitte erneut versuchen oder „Speichern“ drücken.';
  var HAKEN = '✓';
  var PRUEFEN = '⚠︎';

  var veranstaltungsId = null;
  var laufend = new WeakMap(); // field -> {wert, versprechen}
  var statusRegion = null;
  var audio = null;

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

  function formatiere(roh, maske) {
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

  function setzeRohwertAusAnzeige(feld) {
    var maske = maskeVon(feld);
    var wert = feld.value;
    if (wert === '') {
      feld.dataset.roh = '';
    } else if (maske.typ === 'mmss') {
      feld.dataset.roh = wert.replace(/\D/g, '');
    } else {
      feld.dataset.roh = wert.split(maske.trennzeichen).join('').replace(/\D/g, '');
    }
  }

  function wertAusFeld(feld) {
    var wert = feld.value;
    if (wert === '') return null;
    var maske = maskeVon(feld);
    if (maske.typ === 'mmss') {
      var teile = wert.split(':');
      if (teile.length !== 2) return null;
      var min = parseInt(teile[0], 10);
      var sek = parseInt(teile[1], 10);
      if (isNaN(min) || isNaN(sek) || min < 0 || sek < 0 || sek > 59) return null;
      return min * 60 + sek;
    }
    var zahl = parseFloat(wert.replace(maske.trennzeichen, '.'));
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
  // Saving

  function anfrageSenden(url, koerper, keepalive) {
    return fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(koerper),
      keepalive: keepalive,
      credentials: 'same-origin'
    }).then(function (antwort) {
      return antwort.json().then(function (daten) {
        return { status: antwort.status, ok: antwort.ok, daten: daten };
      }, function () {
        throw new Error('keine JSON-Antwort');
      });
    });
  }

  function autosaveFeld(feld, url) {
    var id = feld.getAttribute('data-teilnahme-id');
    var wert = feld.value;
    if (!url || !id || wert === feld.dataset.letzterAutosaveWert) return Promise.resolve(true);
    var offen = laufend.get(feld);
    if (offen && offen.wert === wert) return offen.versprechen;
    if (!pruefePlausibilitaet(feld)) warnton('moeglich');
    var eintrag = { wert: wert, versprechen: null };
    eintrag.versprechen = anfrageSenden(url, { teilnahme_id: id, wert: wert, veranstaltungs_id: veranstaltungsId }, true)
      .then(function (a) {
        if (a.ok && a.daten && a.daten.ok === true) {
          feld.dataset.letzterAutosaveWert = wert;
          punkteSetzen(feld, a.daten.punkte);
          if (feld.value === wert) {
            feld.classList.remove('autosave-offen');
            feld.classList.remove('feld-abgelehnt');
            feld.removeAttribute('aria-invalid');
            feld.removeAttribute('title');
            zeigeHaken(feld, true);
            if (statusRegion) statusRegion.textContent = '';
          }
          return true;
        }
        zeigeZeilenFehler(feld);
        markiereNichtGespeichert(feld, (a.daten && a.daten.fehler) || 'Speichern fehlgeschlagen.');
        if (a.status === 400) warnton('definitiv');
        return false;
      }, function () {
        zeigeZeilenFehler(feld);
        markiereNichtGespeichert(feld, KEINE_VERBINDUNG);
        return false;
      })
      .then(function (ergebnis) {
        if (laufend.get(feld) === eintrag) laufend.delete(feld);
        return ergebnis;
      });
    laufend.set(feld, eintrag);
    return eintrag.versprechen;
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
      return anfrageSenden(url, { teilnahme_id: id, messmethode: radio.value, veranstaltungs_id: veranstaltungsId }, false);
    }).then(function (a) {
      if (!(a.ok && a.daten && a.daten.ok === true)) {
        zeigeZeilenFehler(radio);
        return;
      }
      punkteSetzen(radio, a.daten.punkte);
      var maske = a.daten.eingabemaske;
      if (feld && maske) {
        feld.setAttribute('data-maske-typ', maske.typ || '');
        feld.setAttribute('data-maske-format', maske.format || '');
        feld.setAttribute('data-maske-trennzeichen', maske.trennzeichen || '');
        feld.placeholder = maske.format || '';
        feld.value = a.daten.formatiert || '';
        setzeRohwertAusAnzeige(feld);
        if (!pruefePlausibilitaet(feld)) warnton('moeglich');
        feld.dataset.letzterAutosaveWert = feld.value;
        feld.classList.remove('autosave-offen');
        feld.removeAttribute('title');
        zeigeHaken(feld, feld.value !== '');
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

  function initEingabemaskenFormular(config) {
    var formular = config && config.formSelector ? document.querySelector(config.formSelector) : null;
    if (!formular) return;
    if (config.veranstaltungsId) veranstaltungsId = config.veranstaltungsId;
    var url = config.autosaveUrl;
    var warnungAus = false;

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
        if (taste.length === 1 && taste >= '0' && taste <= '9' && !ereignis.ctrlKey && !ereignis.metaKey && !ereignis.altKey) {
          ereignis.preventDefault();
          if (feld.dataset.frisch === 'ja') feld.dataset.roh = '';
          delete feld.dataset.frisch;
          feld.dataset.roh = (feld.dataset.roh || '') + taste;
          feld.value = formatiere(feld.dataset.roh, maske);
          pruefePlausibilitaet(feld);
          zeigeHaken(feld, false);
        } else if (taste === 'Backspace') {
          ereignis.preventDefault();
          delete feld.dataset.frisch;
          feld.dataset.roh = (feld.dataset.roh || '').slice(0, -1);
          feld.value = feld.dataset.roh === '' ? '' : formatiere(feld.dataset.roh, maske);
          pruefePlausibilitaet(feld);
          zeigeHaken(feld, false);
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
        } else if (taste === 'Tab' && !ereignis.shiftKey) {
          var alle = ergebnisfelder(formular);
          var nach = letztesElement();
          if (alle[alle.length - 1] === feld && nach) {
            ereignis.preventDefault();
            nach.focus();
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

    formular.addEventListener('submit', function () { warnungAus = true; });
    window.addEventListener('beforeunload', function (ereignis) {
      if (warnungAus) return;
      var ungespeichert = ergebnisfelder(formular).some(function (feld) {
        if (feld.value === feld.dataset.letzterAutosaveWert) return false;
        var offen = laufend.get(feld);
        return !(offen && offen.wert === feld.value); // a save in flight finishes through keep-alive
      });
      if (ungespeichert) {
        ereignis.preventDefault();
        ereignis.returnValue = '';
      }
    });

    var erstes = ergebnisfelder(formular)[0];
    if (erstes && config.autofocusErstesFeld !== false) erstes.focus();
  }

  function initMessmethodeFormular(config) {
    var formular = config && config.formSelector ? document.querySelector(config.formSelector) : null;
    if (!formular) return;
    if (config.veranstaltungsId) veranstaltungsId = config.veranstaltungsId;
    var url = config.autosaveUrl;
    var radios = Array.prototype.slice.call(formular.querySelectorAll('.messmethode-radio'));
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

  window.initEingabemaskenFormular = initEingabemaskenFormular;
  window.initMessmethodeFormular = initMessmethodeFormular;
})();
