// Das Schülerformular: zeigt beim Tippen, in welche Riegen der Teilnehmer käme, und blendet die Frage
// nach nur zwei Disziplinen nur bei einer Behinderungsklasse ein. Texte aus der Antwort werden nur als
// Text gesetzt, nie als HTML.
(function () {
  'use strict';

  var HINWEIS_NICHT_GEBILDET = 'Riegen sind noch nicht gebildet \u2013 dieser Teilnehmer wird bei der ' +
    'nächsten Riegenbildung automatisch berücksichtigt.';
  var HINWEIS_KRITERIEN_UNKLAR = 'Die zuletzt für die Riegenbildung verwendeten Kriterien können nicht ' +
    'eindeutig ermittelt werden \u2013 eine automatische Vorschau ist hier nicht möglich. Nach dem Speichern ' +
    'bitte nach dem nächsten Klick auf "Riegen bilden" prüfen.';
  var HINWEIS_KEIN_TREFFER = 'Keine passende Disziplin gefunden \u2013 bitte Klasse, Geschlecht und ' +
    'Geburtsjahr prüfen.';

  function starten() {
    var formular = document.getElementById('schueler-formular');
    var box = document.getElementById('riegen-vorschau');
    if (!formular || !box)
      return;

    var klasseFeld = document.getElementById('schueler-klasse');
    var jahrFeld = document.getElementById('schueler-geburtsjahr');
    var geschlechtKnoepfe = formular.querySelectorAll('input[name="geschlecht"]');
    var debounceTimer = null;
    var anfrageZaehler = 0;

    function wert(feld) {
      return feld ? feld.value.trim() : '';
    }

    function gewaehltesGeschlecht() {
      for (var i = 0; i < geschlechtKnoepfe.length; i++)
        if (geschlechtKnoepfe[i].checked)
          return geschlechtKnoepfe[i].value;
      return '';
    }

    function vorschauAusblenden() {
      box.hidden = true;
      box.replaceChildren();
    }

    function hinweis(text) {
      var p = document.createElement('p');
      p.className = 'hinweis';
      p.textContent = text;
      box.replaceChildren(p);
      box.hidden = false;
    }

    function vorschauAnzeigen(antwort, klasse, geschlecht) {
      if (antwort.riegen_gebildet === false)
        return hinweis(HINWEIS_NICHT_GEBILDET);
      if (antwort.kriterien_unklar === true)
        return hinweis(HINWEIS_KRITERIEN_UNKLAR);
      var treffer = antwort.treffer;
      if (!treffer || treffer.length === 0)
        return hinweis(HINWEIS_KEIN_TREFFER);
      var kopf = document.createElement('p');
      var stark = document.createElement('strong');
      stark.textContent = 'Wird bei diesen Disziplinen einsortiert:';
      kopf.appendChild(stark);
      var liste = document.createElement('ul');
      treffer.forEach(function (t) {
        var riege = t.neu ? 'neue Riege wird angelegt' : 'Riege ' + t.riege_nummer;
        var li = document.createElement('li');
        li.textContent = riege + ' \u2192 ' + klasse + ' - ' + geschlecht + ' - ' + t.disziplin_name;
        liste.appendChild(li);
      });
      box.replaceChildren(kopf, liste);
      box.hidden = false;
    }

    function vorschauAbfragen() {
      var klasse = wert(klasseFeld);
      var jahr = wert(jahrFeld);
      var geschlecht = gewaehltesGeschlecht();
      if (!klasse || !jahr || !geschlecht) {
        vorschauAusblenden();
        return;
      }
      var nummer = ++anfrageZaehler;
      fetch('/schueler/riegen-vorschau', {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({geschlecht: geschlecht, klasse: klasse, geburtsjahr: jahr})
      }).then(function (antwort) {
        return antwort.json();
      }).then(function (antwort) {
        if (nummer !== anfrageZaehler)
          return; // a newer request was sent meanwhile
        if (antwort.riegen_gebildet === null)
          vorschauAusblenden();
        else
          vorschauAnzeigen(antwort, klasse, geschlecht);
      }).catch(function () {
        if (nummer === anfrageZaehler)
          vorschauAusblenden();
      });
    }

    function vorschauVerzoegert() {
      if (debounceTimer !== null)
        clearTimeout(debounceTimer);
      debounceTimer = setTimeout(function () {
        debounceTimer = null;
        vorschauAbfragen();
      }, 300);
    }

    if (klasseFeld)
      klasseFeld.addEventListener('input', vorschauVerzoegert);
    if (jahrFeld)
      jahrFeld.addEventListener('input', vorschauVerzoegert);
    geschlechtKnoepfe.forEach(function (knopf) {
      knopf.addEventListener('change', vorschauVerzoegert);
    });
    vorschauAbfragen();

    var auswahl = document.getElementById('schueler-behinderungsklasse');
    var gruppe = document.getElementById('schueler-nur-zwei-disziplinen-gruppe');
    if (auswahl && gruppe) {
      var nurZweiDisziplinenSichtbarkeitAktualisieren = function () {
        gruppe.hidden = auswahl.value === '';
      };
      nurZweiDisziplinenSichtbarkeitAktualisieren();
      auswahl.addEventListener('change', nurZweiDisziplinenSichtbarkeitAktualisieren);
    }
  }

  document.addEventListener('DOMContentLoaded', starten);
})();
