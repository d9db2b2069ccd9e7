// Reihenfolge der Kriterien auf der Seite "Riegen bilden": ▲/▼ verschieben eine Zeile. Der Browser schickt
// angekreuzte Kästchen in Dokumentreihenfolge, also ist die Zeilenfolge die Reihenfolge der Kriterien.
(function () {
  'use strict';

  var liste = document.getElementById('kriterien-liste');
  var anzeige = document.getElementById('kriterien-reihenfolge');
  if (!liste || !anzeige) return;

  function zeilen() {
    return Array.prototype.slice.call(liste.querySelectorAll('.kriterium-zeile'));
  }

  function aktualisieren() {
    var alle = zeilen();
    var namen = [];
    alle.forEach(function (zeile, i) {
      zeile.querySelector('.kriterium-hoch').disabled = i === 0;
      zeile.querySelector('.kriterium-runter').disabled = i === alle.length - 1;
      if (zeile.querySelector('input[type="checkbox"]').checked) {
        namen.push(zeile.querySelector('.kriterium-label').textContent);
      }
    });
    anzeige.textContent = '';
    if (namen.length) {
      anzeige.textContent = namen.join(' » ');
    } else {
      var fett = document.createElement('strong');
      fett.textContent = 'Kein Kriterium ausgewählt';
      anzeige.appendChild(fett);
      anzeige.appendChild(document.createTextNode(' - bitte mindestens eines auswählen.'));
    }
  }

  liste.addEventListener('click', function (ereignis) {
    var knopf = ereignis.target.closest('button');
    if (!knopf || knopf.disabled) return;
    var zeile = knopf.closest('.kriterium-zeile');
    if (knopf.classList.contains('kriterium-hoch') && zeile.previousElementSibling) {
      liste.insertBefore(zeile, zeile.previousElementSibling);
    } else if (knopf.classList.contains('kriterium-runter') && zeile.nextElementSibling) {
      liste.insertBefore(zeile.nextElementSibling, zeile);
    } else {
      return;
    }
    aktualisieren();
    // Keep the focus on the moved row's button so the keyboard can move it on; when the button just got
    // disabled, the other one of the row takes it.
    var ziel = knopf.disabled ? zeile.querySelector(knopf.classList.contains('kriterium-hoch') ? '.kriterium-runter' : '.kriterium-hoch') : knopf;
    ziel.focus();
  });
  liste.addEventListener('change', aktualisieren);
  aktualisieren();
})();
