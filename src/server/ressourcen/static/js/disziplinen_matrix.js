// Zeilenschalter der Disziplinen-Matrix. Der Server verlässt sich darauf, dass der Browser gesperrte Felder
// nicht mitschickt: eine ausgeschaltete Zeile schickt keine ihrer Zellen, und das feste Feld einer Disziplin,
// die für dieses Geschlecht nicht gespeichert ist (data-war-aus), erst, wenn der Schalter der Zeile einmal
// betätigt wurde.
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

  var zeilen = document.querySelectorAll('.matrix-tabelle tr.matrix-zeile');
  zeilen.forEach(function (zeile) {
    zeileAnwenden(zeile);
    var schalter = zeile.querySelector('.matrix-schalter');
    if (!schalter) return;
    schalter.addEventListener('change', function () {
      zeile.dataset.freigegeben = '1';
      zeileAnwenden(zeile);
    });
  });
})();
