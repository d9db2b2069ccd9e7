// Ergebnisbericht: der Druckknopf vermerkt den Druck im roten Faden und oeffnet dann den Druckdialog.
// Auf die Antwort wartet niemand: gedruckt wird auch, wenn der Vermerk nicht ankommt.
(function () {
  'use strict';

  function roterFadenBerichtMarkieren() {
    var knopf = document.getElementById('bericht-drucken');
    var url = knopf && knopf.getAttribute('data-markieren-url');
    if (url) {
      try {
        fetch(url, { method: 'POST', credentials: 'same-origin', keepalive: true }).catch(function () {});
      } catch (e) {
        // ohne fetch bleibt nur der Druck
      }
    }
    window.print();
  }

  window.roterFadenBerichtMarkieren = roterFadenBerichtMarkieren;

  var knopf = document.getElementById('bericht-drucken');
  if (knopf) knopf.addEventListener('click', roterFadenBerichtMarkieren);
})();
