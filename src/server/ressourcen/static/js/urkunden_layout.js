// Urkunden-Positionen: Reiter, Vorschau-Zufuhr, Werte übernehmen, Bilder hochladen und entfernen.
// Texte vom Server werden nur als Text gesetzt.
(function () {
  'use strict';

  var formular = document.getElementById('layout-formular');
  if (!formular) return;
  var urlWerte = formular.getAttribute('data-url-vorschau-werte');
  var seitenPfad = window.location.pathname;
  var reiter = Array.prototype.slice.call(document.querySelectorAll('.layout-reiter-knopf'));
  var tafeln = Array.prototype.slice.call(document.querySelectorAll('.layout-tafel'));
  var ungespeichert = document.getElementById('layout-ungespeichert');
  var letzterTyp = '';
  var zufuhrUhr = null;

  function bestaetigen(frage, ja) {
    if (typeof window.zuqBestaetigen === 'function') return window.zuqBestaetigen(frage, ja);
    return Promise.resolve(window.confirm(frage));
  }

  // Vorschau-Zufuhr: 120 ms nach dem letzten Ereignis das ganze Formular (ohne Dateien) senden.
  function zufuhrSenden() {
    var daten = new FormData(formular);
    var paare = new URLSearchParams();
    daten.forEach(function (wert, name) {
      if (typeof wert === 'string') paare.append(name, wert);
    });
    paare.append('vorschau_typ', letzterTyp);
    fetch(urlWerte, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: paare.toString(),
      credentials: 'same-origin'
    }).catch(function () {});
  }

  function zufuhrPlanen() {
    if (zufuhrUhr) clearTimeout(zufuhrUhr);
    zufuhrUhr = setTimeout(function () { zufuhrUhr = null; zufuhrSenden(); }, 120);
  }

  // Reiter: der Zustand steht im Fragment, damit die Seite nach dem Speichern denselben Reiter zeigt.
  function reiterZeigen(name, fokus) {
    var knopf = reiter.filter(function (k) { return k.getAttribute('data-reiter') === name; })[0] || reiter[0];
    if (!knopf) return;
    name = knopf.getAttribute('data-reiter');
    reiter.forEach(function (k) {
      var an = k === knopf;
      k.setAttribute('aria-selected', an ? 'true' : 'false');
      k.tabIndex = an ? 0 : -1;
    });
    tafeln.forEach(function (t) { t.hidden = t.getAttribute('data-tafel') !== name; });
    if (knopf.hasAttribute('data-typ')) letzterTyp = knopf.getAttribute('data-typ');
    if (window.location.hash !== '#' + name) history.replaceState(null, '', '#' + name);
    formular.action = seitenPfad + '#' + name;
    if (fokus) knopf.focus();
    zufuhrPlanen();
  }

  reiter.forEach(function (knopf, i) {
    knopf.addEventListener('click', function () { reiterZeigen(knopf.getAttribute('data-reiter'), false); });
    knopf.addEventListener('keydown', function (e) {
      var schritt = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
      if (!schritt) return;
      e.preventDefault();
      var ziel = reiter[(i + schritt + reiter.length) % reiter.length];
      reiterZeigen(ziel.getAttribute('data-reiter'), true);
    });
  });
  reiterZeigen(decodeURIComponent(window.location.hash.replace(/^#/, '')), false);
  window.addEventListener('hashchange', function () {
    reiterZeigen(decodeURIComponent(window.location.hash.replace(/^#/, '')), false);
  });

  function istNebensache(ziel) {
    return (ziel.type === 'file') || ziel.classList.contains('kopie-quelle') || ziel.id === 'probedruck-beispiel';
  }

  function zeileAbblenden(ziel) {
    if (ziel.type !== 'checkbox' || !/__aktiv$/.test(ziel.name)) return;
    var zeile = ziel.closest('.optional-zeile');
    if (zeile) zeile.classList.toggle('aus', !ziel.checked);
  }

  function eingabeGesehen(e) {
    var ziel = e.target;
    if (!ziel || istNebensache(ziel)) return;
    zeileAbblenden(ziel);
    ungespeichert.hidden = false;
    zufuhrPlanen();
  }
  formular.addEventListener('input', eingabeGesehen);
  formular.addEventListener('change', eingabeGesehen);

  // Gespeichert-Hinweis ausblenden.
  var gespeichert = document.getElementById('layout-gespeichert');
  if (gespeichert) {
    setTimeout(function () {
      gespeichert.classList.add('verblasst');
      setTimeout(function () { if (gespeichert.parentNode) gespeichert.parentNode.removeChild(gespeichert); }, 350);
    }, 3000);
  }

  // Vorschau-Fenster: im Programmfenster öffnet die Hülle es, im Browser ein Popup.
  var vorschauKnopf = document.getElementById('vorschau-oeffnen');
  vorschauKnopf.addEventListener('click', function () {
    if (window.zuqApp) {
      window.location.href = '/__vorschau__';
      return;
    }
    var fenster = window.open(vorschauKnopf.getAttribute('data-vorschau-url'), 'zuq_urkunden_vorschau',
      'popup=yes,width=620,height=880');
    if (fenster) fenster.focus();
  });

  // Werte übernehmen von einer anderen Urkundenart (ohne Papierformat).
  Array.prototype.forEach.call(document.querySelectorAll('.kopie-knopf'), function (knopf) {
    knopf.addEventListener('click', function () {
      var ziel = knopf.getAttribute('data-ziel');
      var auswahl = document.getElementById('kopie-' + ziel);
      var option = auswahl.options[auswahl.selectedIndex];
      if (!option) return;
      var quelle = option.value;
      var frage = 'Alle Werte außer dem Papierformat von „' + option.getAttribute('data-name') + '“ übernehmen?';
      bestaetigen(frage, 'Ja, übernehmen').then(function (ja) {
        if (!ja) return;
        var vorsatz = quelle + '__';
        var quellTafel = document.getElementById('tafel-' + quelle);
        Array.prototype.forEach.call(quellTafel.querySelectorAll('input[name]'), function (ein) {
          if (ein.name.indexOf(vorsatz) !== 0) return;
          var rest = ein.name.slice(vorsatz.length);
          if (rest.indexOf('seite__') === 0) return;
          var gegenstueck = formular.querySelector('[name="' + ziel + '__' + rest + '"]');
          if (!gegenstueck) return;
          if (ein.type === 'checkbox') gegenstueck.checked = ein.checked;
          else gegenstueck.value = ein.value;
          gegenstueck.dispatchEvent(new Event('change', { bubbles: true }));
        });
      });
    });
  });

  // Probedruck-Links: Beispieldaten an- oder abschalten.
  var beispiel = document.getElementById('probedruck-beispiel');
  if (beispiel) {
    beispiel.addEventListener('change', function () {
      Array.prototype.forEach.call(document.querySelectorAll('.probedruck-link'), function (link) {
        var url = new URL(link.href, window.location.href);
        if (beispiel.checked) url.searchParams.set('beispieldaten', '1');
        else url.searchParams.delete('beispieldaten');
        link.href = url.pathname + url.search;
      });
    });
  }

  function aufzaehlen(namen) {
    return namen.length < 2 ? namen.join('') : namen.slice(0, -1).join(', ') + ' und ' + namen[namen.length - 1];
  }

  // Ob ein Bild gedruckt wird, entscheidet der gespeicherte Haken „Drucken“ je Urkundenart (ab Werk aus): die
  // Bestätigung des Hochladens sagt es, und wo er fehlt, wo er zu setzen ist.
  function druckSatz(feld, name) {
    var an = [];
    var aus = [];
    reiter.forEach(function (knopf) {
      var typ = knopf.getAttribute('data-typ');
      if (!typ) return;
      var schalter = formular.querySelector('input[name="' + typ + '__' + feld + '__aktiv"]');
      (schalter && schalter.defaultChecked ? an : aus).push(knopf.textContent.trim());
    });
    var wo = 'unter „Optionale Felder“ bei „' + name + '“ den Haken „Drucken“ setzen und speichern.';
    if (!aus.length) return '✓ Hochgeladen – wird auf allen Urkundenarten gedruckt (' + aufzaehlen(an) + ').';
    if (!an.length) return '✓ Hochgeladen – wird noch nicht gedruckt: in den Reitern ' + aufzaehlen(aus) + ' ' + wo;
    return '✓ Hochgeladen – wird auf der ' + aufzaehlen(an) + ' gedruckt, auf der ' + aufzaehlen(aus) + ' nicht: dort ' + wo;
  }

  // Schulstempel und Unterschrift: sofort hochladen, über die Knöpfe entfernen.
  Array.prototype.forEach.call(document.querySelectorAll('.bild-karte'), function (karte) {
    var name = karte.getAttribute('data-name');
    var bild = karte.querySelector('.bild-anzeige');
    var leer = karte.querySelector('.bild-leer');
    var eingabe = karte.querySelector('input[type="file"]');
    var beschriftung = karte.querySelector('.bild-datei-text');
    var entfernen = karte.querySelector('.bild-entfernen');
    var status = karte.querySelector('.bild-status');
    var statusUhr = null;

    function meldung(text, fehler, loeschenNach) {
      status.textContent = text;
      status.classList.toggle('fehler', !!fehler);
      if (statusUhr) clearTimeout(statusUhr);
      statusUhr = null;
      if (loeschenNach) {
        statusUhr = setTimeout(function () { if (status.textContent === text) status.textContent = ''; }, loeschenNach);
      }
    }

    function zeigen(quelle) {
      if (quelle) {
        bild.src = quelle;
        bild.hidden = false;
        leer.hidden = true;
        beschriftung.textContent = 'Bild ersetzen';
        entfernen.hidden = false;
      } else {
        bild.removeAttribute('src');
        bild.hidden = true;
        leer.hidden = false;
        beschriftung.textContent = 'Bild hochladen';
        entfernen.hidden = true;
      }
    }

    function antwortLesen(antwort) {
      return antwort.json().catch(function () { return {}; }).then(function (json) {
        return { ok: antwort.ok && json && json.ok === true, json: json || {} };
      });
    }

    eingabe.addEventListener('change', function () {
      var datei = eingabe.files && eingabe.files[0];
      if (!datei) return;
      var vorher = bild.hidden ? null : bild.getAttribute('src');
      var vorschau = URL.createObjectURL(datei);
      zeigen(vorschau);
      meldung('Wird hochgeladen …', false, 0);
      eingabe.disabled = true;
      var daten = new FormData();
      daten.append('datei', datei, datei.name);
      fetch(karte.getAttribute('data-url-hochladen'), { method: 'POST', body: daten, credentials: 'same-origin' })
        .then(antwortLesen)
        .then(function (e) {
          if (e.ok) {
            zeigen(e.json.vorschau || vorschau);
            meldung(druckSatz(karte.getAttribute('data-bildfeld'), name), false, 0);
            if (status.scrollIntoView) status.scrollIntoView({ block: 'nearest' });
          } else {
            zeigen(vorher);
            meldung(typeof e.json.fehler === 'string' && e.json.fehler ? e.json.fehler : 'Hochladen fehlgeschlagen.', true, 0);
          }
        }, function () {
          zeigen(vorher);
          meldung('Hochladen fehlgeschlagen (Netzwerkfehler).', true, 0);
        })
        .then(function () {
          eingabe.disabled = false;
          eingabe.value = '';
        });
    });

    entfernen.addEventListener('click', function () {
      bestaetigen('Aktuelles ' + name + '-Bild wirklich entfernen?', 'Ja, entfernen').then(function (ja) {
        if (!ja) return;
        meldung('Wird entfernt …', false, 0);
        fetch(karte.getAttribute('data-url-entfernen'), { method: 'POST', credentials: 'same-origin' })
          .then(antwortLesen)
          .then(function (e) {
            if (e.ok) {
              zeigen(null);
              meldung('✓ Entfernt', false, 2500);
            } else {
              meldung('Entfernen fehlgeschlagen.', true, 0);
            }
          }, function () { meldung('Entfernen fehlgeschlagen (Netzwerkfehler).', true, 0); });
      });
    });
  });
})();
