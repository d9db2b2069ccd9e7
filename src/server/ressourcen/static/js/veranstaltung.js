// Verwaltungsseite der Veranstaltung: die Vergleichsgruppe und die Überschriften der Disziplinen folgen
// dem gewählten Wertungssystem; der Bereich „Erweitert“ öffnet sich, wenn die Adresse in ihn zeigt
// (auch auf eine Karte darin, wie nach den Netzwerk- und Schlüsselaktionen); der Schlüssel lässt sich
// zeigen und wieder verbergen. Führt eine Aktion auf ihre Karte zurück (Netzwerkzugriff, PIN), steht ihre
// Bestätigung oder Ablehnung in dieser Karte, wo der Knopf war, und nicht oben über dem Sichtbaren.
(function () {
  'use strict';

  function wertungssystemAnwenden() {
    var auswahl = document.getElementById('wertungssystem');
    if (!auswahl) return;
    var wettbewerb = auswahl.value === 'wettbewerb';
    var gruppe = document.getElementById('vergleichsgruppe-container');
    if (gruppe) gruppe.style.display = wettbewerb ? 'block' : 'none';
    var titel = document.getElementById('disziplinen-titel');
    if (titel) titel.textContent = wettbewerb ? 'Wettbewerbsdisziplinen' : 'Wettkampfdisziplinen';
    var text = document.getElementById('disziplinen-text');
    if (text) {
      var link = text.querySelector('a');
      var ziel = link ? link.getAttribute('href') : '';
      text.textContent = 'Übersicht der für diesen ' + (wettbewerb ? 'Wettbewerb' : 'Wettkampf') +
        ' angelegten Disziplinen. Bearbeitet wird über die ';
      var neu = document.createElement('a');
      neu.setAttribute('href', ziel);
      neu.textContent = 'Disziplinen-Matrix';
      text.appendChild(neu);
      text.appendChild(document.createTextNode('.'));
    }
  }

  // The fragment names the area itself or an element inside it.
  function erweitertOeffnen() {
    var bereich = document.getElementById('erweitert-section');
    var anker = window.location.hash.slice(1);
    if (!bereich || !anker) return;
    var ziel;
    try {
      ziel = document.getElementById(decodeURIComponent(anker));
    } catch (e) {
      return; // a fragment that is not valid percent-encoding names nothing here
    }
    if (!ziel || (ziel !== bereich && !bereich.contains(ziel))) return;
    if (!bereich.open) {
      bereich.open = true;
      ziel.scrollIntoView();
    }
  }

  function meldungenZurKarte() {
    var anker = window.location.hash.slice(1);
    var meldungen = document.querySelector('main .flash-nachrichten');
    if (!anker || !meldungen) return;
    var karte;
    try {
      karte = document.getElementById(decodeURIComponent(anker));
    } catch (e) {
      return;
    }
    if (!karte || !karte.classList.contains('veranstaltungs-karte')) return;
    var kopf = karte.querySelector('h2, h3');
    karte.insertBefore(meldungen, kopf ? kopf.nextSibling : karte.firstChild);
    meldungen.classList.add('flash-in-karte');
    karte.scrollIntoView();
  }

  function schluesselUmschalten() {
    var feld = document.getElementById('db-schluessel-wert');
    var knopf = document.getElementById('db-schluessel-anzeigen-knopf');
    if (!feld || !knopf) return;
    knopf.addEventListener('click', function () {
      var zeigen = feld.type === 'password';
      feld.type = zeigen ? 'text' : 'password';
      knopf.textContent = zeigen ? 'Verbergen' : 'Anzeigen';
    });
  }

  function start() {
    var auswahl = document.getElementById('wertungssystem');
    if (auswahl) auswahl.addEventListener('change', wertungssystemAnwenden);
    wertungssystemAnwenden();
    erweitertOeffnen();
    meldungenZurKarte();
    window.addEventListener('hashchange', erweitertOeffnen);
    schluesselUmschalten();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
