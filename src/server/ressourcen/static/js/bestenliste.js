// Drucken der Bestenliste: eine Gruppe allein oder alle Gruppen aufgeklappt. Nach dem Druck wird der
// vorige Zustand wiederhergestellt; meldet der Browser das Ende des Drucks nicht, genuegt die erste
// Bewegung oder Taste nach zwei Sekunden.
(function () {
  'use strict';

  var EREIGNISSE = ['mousemove', 'mousedown', 'keydown', 'focus'];

  function gruppen() {
    return Array.prototype.slice.call(document.querySelectorAll('details.bestenliste-gruppe'));
  }

  function bestenlisteDrucken(aufraeumen) {
    var erledigt = false;
    function einmal() {
      if (erledigt) return;
      erledigt = true;
      EREIGNISSE.forEach(function (name) {
        window.removeEventListener(name, einmal, true);
      });
      window.onafterprint = null;
      aufraeumen();
    }
    window.onafterprint = einmal;
    window.setTimeout(function () {
      if (erledigt) return;
      EREIGNISSE.forEach(function (name) {
        window.addEventListener(name, einmal, true);
      });
    }, 2000);
    window.print();
  }

  function offeneMerken() {
    return gruppen().map(function (g) {
      return g.open;
    });
  }

  function offeneWiederherstellen(zustand) {
    gruppen().forEach(function (g, i) {
      g.open = !!zustand[i];
    });
  }

  function bestenlisteGruppeDrucken(knopf) {
    var gruppe = knopf.closest('details.bestenliste-gruppe');
    var seite = document.getElementById('bestenliste-seite');
    if (!gruppe || !seite) return;
    var zustand = offeneMerken();
    gruppe.open = true;
    gruppen().forEach(function (g) {
      if (g !== gruppe) g.classList.add('beim-einzeldruck-ausblenden');
    });
    seite.classList.add('drucke-einzelgruppe');
    bestenlisteDrucken(function () {
      gruppen().forEach(function (g) {
        g.classList.remove('beim-einzeldruck-ausblenden');
      });
      seite.classList.remove('drucke-einzelgruppe');
      offeneWiederherstellen(zustand);
    });
  }

  function bestenlisteAlleDrucken() {
    var zustand = offeneMerken();
    gruppen().forEach(function (g) {
      g.open = true;
    });
    bestenlisteDrucken(function () {
      offeneWiederherstellen(zustand);
    });
  }

  window.bestenlisteDrucken = bestenlisteDrucken;
  window.bestenlisteGruppeDrucken = bestenlisteGruppeDrucken;
  window.bestenlisteAlleDrucken = bestenlisteAlleDrucken;

  document.addEventListener('click', function (ereignis) {
    var ziel = ereignis.target;
    if (!(ziel instanceof Element)) return;
    var einzeln = ziel.closest('.bestenliste-gruppe-drucken');
    if (einzeln) {
      bestenlisteGruppeDrucken(einzeln);
      return;
    }
    if (ziel.closest('.bestenliste-alle-drucken')) bestenlisteAlleDrucken();
  });
})();
