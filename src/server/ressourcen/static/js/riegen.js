// Riegen-Druckansicht: "Drucken" öffnet den Druckdialog, ein Klick auf eine Teilnehmerzeile die
// Ergebnisseite dieses Teilnehmers.
(function () {
  'use strict';

  var knopf = document.getElementById('drucken-knopf');
  if (knopf) knopf.addEventListener('click', function () { window.print(); });

  document.addEventListener('click', function (ereignis) {
    if (ereignis.target.closest('a, button')) return;
    var zeile = ereignis.target.closest('tr.riege-mitglied[data-href]');
    if (zeile) window.location.href = zeile.getAttribute('data-href');
  });
})();
