// Die Teilnehmerübersicht: ein Klick auf eine Zeile öffnet die Ergebnisse des Teilnehmers, das
// Suchfeld blendet Zeilen aus, die den Suchtext nicht enthalten. Die Zeilentexte werden einmal
// gelesen und die Suche läuft höchstens einmal je Bild, damit auch 2000 Zeilen ohne Stocken filtern.
(function () {
  'use strict';

  function starten() {
    var tabelle = document.getElementById('schueler-tabelle');
    if (!tabelle)
      return;
    tabelle.addEventListener('click', function (ereignis) {
      if (ereignis.target.closest('a'))
        return; // the action links go where they point
      var zeile = ereignis.target.closest('tr[data-href]');
      if (zeile)
        window.location.href = zeile.getAttribute('data-href');
    });

    var feld = document.getElementById('schueler-filter');
    if (!feld)
      return;
    var keineTreffer = document.getElementById('schueler-keine-treffer');
    var zeilen = Array.prototype.slice.call(tabelle.rows, 1);
    var texte = zeilen.map(function (z) { return z.textContent.toLowerCase(); });
    var ausgeblendet = zeilen.map(function (z) { return z.hidden; });
    var geplant = false;

    function filtern() {
      geplant = false;
      var suche = feld.value.trim().toLowerCase();
      var sichtbar = 0;
      for (var i = 0; i < zeilen.length; i++) {
        var verbergen = suche !== '' && texte[i].indexOf(suche) === -1;
        if (verbergen !== ausgeblendet[i]) {
          zeilen[i].hidden = verbergen;
          ausgeblendet[i] = verbergen;
        }
        if (!verbergen)
          sichtbar++;
      }
      if (keineTreffer)
        keineTreffer.hidden = sichtbar > 0 || zeilen.length === 0;
    }

    feld.addEventListener('input', function () {
      if (!geplant) {
        geplant = true;
        window.requestAnimationFrame(filtern);
      }
    });
  }

  document.addEventListener('DOMContentLoaded', starten);
})();
