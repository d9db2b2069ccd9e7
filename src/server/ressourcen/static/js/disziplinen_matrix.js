// Zeilenschalter der Disziplinen-Matrix. Der Server verlässt sich darauf, dass der Browser gesperrte Felder
// nicht mitschickt: eine ausgeschaltete Zeile schickt keine ihrer Zellen, und das feste Feld einer Disziplin,
// die für dieses Geschlecht nicht gespeichert ist (data-war-aus), erst, wenn der Schalter der Zeile einmal
// betätigt wurde.
// Eine eingeschaltete Zeile ohne gewähltes Feld schickte ebenfalls nichts, und der Server nähme ihre
// Disziplin stillschweigend heraus. Deshalb hält das Skript das Speichern zurück, nennt solche Zeilen und
// setzt den Fokus in die erste, bis jede ein Feld hat oder ausgeschaltet ist.
(function () {
  'use strict';

  function zeileAnwenden(zeile) {
    var schalter = zeile.querySelector('.matrix-schalter');
    if (!schalter) return;
    var an = schalter.checked;
    var freigegeben = zeile.dataset.freigegeben === '1';
    zeile.classList.toggle('matrix-zeile-inaktiv', !an);
    zeile.querySelectorAll('.matrix-zelle input[name]').forEach(function (feld) {
      feld.disabled = !an || (feld.getAttribute('data-war-aus') === '1' && !freigegeben);
    });
  }

  // Ob die Zeile beim Absenden etwas schickt: ein freies festes Feld oder ein freies, angekreuztes Feld.
  function hatWahl(zeile) {
    return Array.prototype.some.call(zeile.querySelectorAll('.matrix-zelle input[name]'), function (feld) {
      return !feld.disabled && (feld.type === 'hidden' || feld.checked);
    });
  }

  function offeneZeilen() {
    return Array.prototype.filter.call(zeilen, function (zeile) {
      var schalter = zeile.querySelector('.matrix-schalter');
      return !!schalter && schalter.checked && !hatWahl(zeile);
    });
  }

  function zeilenname(zeile) {
    var tabelle = zeile.closest('.matrix-tabelle');
    var titel = tabelle ? tabelle.querySelector('.matrix-titel th') : null;
    var name = zeile.querySelector('.matrix-kopf label').textContent.replace(/\s+/g, ' ').trim();
    return (titel ? titel.textContent.trim() + ': ' : '') + name;
  }

  var meldung = document.getElementById('matrix-meldung');

  // Markiert die offenen Zeilen und schreibt die Meldung; gibt die offenen Zeilen zurück.
  function meldungZeigen(offen) {
    zeilen.forEach(function (zeile) {
      zeile.classList.toggle('matrix-zeile-offen', offen.indexOf(zeile) >= 0);
    });
    if (!meldung) return;
    if (!offen.length) {
      meldung.hidden = true;
      meldung.textContent = '';
      return;
    }
    meldung.textContent = 'Nicht gespeichert: ' + (offen.length === 1 ? 'In dieser eingeschalteten Zeile ist'
      : 'In diesen eingeschalteten Zeilen ist') + ' kein Feld gewählt – ' + offen.map(zeilenname).join('; ') +
      '. Bitte ' + (offen.length === 1 ? 'in der Zeile' : 'in jeder dieser Zeilen') +
      ' mindestens ein Feld wählen oder die Zeile mit dem Häkchen davor ausschalten.';
    meldung.hidden = false;
  }

  var zeilen = document.querySelectorAll('.matrix-tabelle tr.matrix-zeile');
  var gemeldet = false;
  zeilen.forEach(function (zeile) {
    zeileAnwenden(zeile);
    var schalter = zeile.querySelector('.matrix-schalter');
    if (!schalter) return;
    schalter.addEventListener('change', function () {
      zeile.dataset.freigegeben = '1';
      zeileAnwenden(zeile);
    });
  });

  var formular = document.getElementById('matrix-formular');
  if (!formular) return;
  // Nach einer Meldung zeigt jede Änderung gleich, was noch offen ist.
  formular.addEventListener('change', function () {
    if (gemeldet) meldungZeigen(offeneZeilen());
  });
  formular.addEventListener('submit', function (ereignis) {
    var offen = offeneZeilen();
    gemeldet = offen.length > 0;
    meldungZeigen(offen);
    if (!offen.length) return;
    ereignis.preventDefault();
    var ziel = offen[0].querySelector('.matrix-zelle input:not([type="hidden"]):not(:disabled)') ||
      offen[0].querySelector('.matrix-schalter');
    ziel.focus();
  });
})();
