// Rückmeldung bei langen Aktionen: ein Formular mit data-wartetext zeigt diesen Text auf seinem
// Absendeknopf, solange die Anfrage läuft, und sperrt den Knopf gegen doppeltes Absenden.
// Kommt die Seite aus dem Verlauf des Browsers zurück, steht der Knopf wieder wie vorher da.
(function () {
  'use strict';

  var gesperrt = [];

  document.addEventListener('submit', function (ereignis) {
    var formular = ereignis.target;
    if (ereignis.defaultPrevented || !formular.hasAttribute || !formular.hasAttribute('data-wartetext')) return;
    var knopf = ereignis.submitter || formular.querySelector('button[type="submit"], button:not([type]), input[type="submit"]');
    if (!knopf) return;
    var eintrag = {
      knopf: knopf,
      text: knopf.tagName === 'INPUT' ? knopf.value : knopf.textContent,
      gesperrt: knopf.disabled
    };
    gesperrt.push(eintrag);
    // Disabled only after the browser has taken the form's fields, so the button's own name and
    // value still travel with the request.
    window.setTimeout(function () {
      var wartetext = formular.getAttribute('data-wartetext');
      if (knopf.tagName === 'INPUT') knopf.value = wartetext; else knopf.textContent = wartetext;
      knopf.disabled = true;
      knopf.setAttribute('aria-busy', 'true');
    }, 0);
  });

  window.addEventListener('pageshow', function () {
    while (gesperrt.length) {
      var eintrag = gesperrt.pop();
      if (eintrag.knopf.tagName === 'INPUT') eintrag.knopf.value = eintrag.text; else eintrag.knopf.textContent = eintrag.text;
      eintrag.knopf.disabled = eintrag.gesperrt;
      eintrag.knopf.removeAttribute('aria-busy');
    }
  });
})();
