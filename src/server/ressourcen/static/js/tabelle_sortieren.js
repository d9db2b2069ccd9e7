// Sortierbare Tabellen (Klasse "sortierbar"): ein Klick oder Enter/Leertaste auf einer Kopfzelle mit
// data-sortierung sortiert nach dieser Spalte. Gleiche Werte behalten ihre urspruengliche Reihenfolge.
(function () {
  'use strict';

  var vergleicher = new Intl.Collator('de', { sensitivity: 'base' });

  function zeilenVon(tabelle) {
    var koerper = tabelle.tBodies[0];
    return koerper ? Array.prototype.slice.call(koerper.rows) : [];
  }

  function zellwert(zeile, spalte, art) {
    var zelle = zeile.cells[spalte];
    if (!zelle) return art === 'zahl' ? -Infinity : '';
    if (art === 'zahl') {
      var text = zelle.hasAttribute('data-wert') ? zelle.getAttribute('data-wert') : zelle.textContent;
      var zahl = parseFloat(String(text).trim().replace(',', '.'));
      return isNaN(zahl) ? -Infinity : zahl;
    }
    return zelle.textContent.trim();
  }

  function sortieren(tabelle, kopf) {
    var art = kopf.getAttribute('data-sortierung');
    var jetzt = kopf.getAttribute('aria-sort') || 'none';
    var richtung;
    if (jetzt === 'none') {
      richtung = art === 'zahl' && kopf.getAttribute('data-start') !== 'aufsteigend' ? 'descending' : 'ascending';
    } else {
      richtung = jetzt === 'ascending' ? 'descending' : 'ascending';
    }
    tabelle.querySelectorAll('th[data-sortierung]').forEach(function (k) {
      k.setAttribute('aria-sort', 'none');
    });
    kopf.setAttribute('aria-sort', richtung);

    var spalte = kopf.cellIndex;
    var faktor = richtung === 'ascending' ? 1 : -1;
    var eintraege = zeilenVon(tabelle).map(function (zeile) {
      return { zeile: zeile, wert: zellwert(zeile, spalte, art), start: Number(zeile.getAttribute('data-startindex')) };
    });
    eintraege.sort(function (a, b) {
      var c;
      if (art === 'zahl') c = a.wert < b.wert ? -1 : a.wert > b.wert ? 1 : 0;
      else c = vergleicher.compare(a.wert, b.wert);
      return c !== 0 ? c * faktor : a.start - b.start;
    });
    var koerper = tabelle.tBodies[0];
    eintraege.forEach(function (e) {
      koerper.appendChild(e.zeile);
    });
  }

  function einrichten(tabelle) {
    zeilenVon(tabelle).forEach(function (zeile, i) {
      zeile.setAttribute('data-startindex', String(i));
    });
    tabelle.querySelectorAll('th[data-sortierung]').forEach(function (kopf) {
      kopf.setAttribute('tabindex', '0');
      kopf.setAttribute('role', 'button');
      kopf.classList.add('sortierbar-kopf');
      var vor = kopf.getAttribute('data-vorsortiert');
      kopf.setAttribute('aria-sort', vor === 'aufsteigend' ? 'ascending' : vor === 'absteigend' ? 'descending' : 'none');
      kopf.addEventListener('click', function () {
        sortieren(tabelle, kopf);
      });
      kopf.addEventListener('keydown', function (ereignis) {
        if (ereignis.key === 'Enter' || ereignis.key === ' ') {
          ereignis.preventDefault();
          sortieren(tabelle, kopf);
        }
      });
    });
  }

  function start() {
    document.querySelectorAll('table.sortierbar').forEach(einrichten);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
