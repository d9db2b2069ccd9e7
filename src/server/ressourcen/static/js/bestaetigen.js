// Rückfrage vor folgenreichen Klicks: ein Element mit data-bestaetigen="Frage" wird erst nach
// einem Ja ausgeführt. Die Frage kommt aus der Seite (oft mit einem Namen darin) und wird darum
// nur als Text gesetzt, nie als HTML.
(function () {
  'use strict';

  var freigegeben = new WeakSet();

  function istAbsendeknopf(element) {
    return element.form && (element.type === 'submit' || element.type === 'image') &&
      (element.tagName === 'BUTTON' || element.tagName === 'INPUT');
  }

  function dialogBauen() {
    var dialog = document.createElement('dialog');
    dialog.className = 'rueckfrage';
    dialog.setAttribute('aria-labelledby', 'rueckfrage-titel');
    var titel = document.createElement('h2');
    titel.id = 'rueckfrage-titel';
    titel.textContent = 'Rückfrage';
    var frage = document.createElement('p');
    frage.className = 'rueckfrage-text';
    var knoepfe = document.createElement('div');
    knoepfe.className = 'rueckfrage-knoepfe';
    var abbrechen = document.createElement('button');
    abbrechen.type = 'button';
    abbrechen.className = 'secondary';
    abbrechen.value = 'nein';
    abbrechen.textContent = 'Abbrechen';
    var ja = document.createElement('button');
    ja.type = 'button';
    ja.className = 'danger';
    ja.value = 'ja';
    knoepfe.appendChild(abbrechen);
    knoepfe.appendChild(ja);
    dialog.appendChild(titel);
    dialog.appendChild(frage);
    dialog.appendChild(knoepfe);
    abbrechen.addEventListener('click', function () { dialog.close('nein'); });
    ja.addEventListener('click', function () { dialog.close('ja'); });
    document.body.appendChild(dialog);
    return { dialog: dialog, frage: frage, ja: ja, abbrechen: abbrechen };
  }

  var teile = null;

  function fragen(text, jaText, weiter, sonst) {
    if (typeof HTMLDialogElement !== 'function') {
      if (window.confirm(text)) weiter();
      else if (sonst) sonst();
      return;
    }
    if (!teile) teile = dialogBauen();
    teile.frage.textContent = text;
    teile.ja.textContent = jaText;
    teile.dialog.returnValue = '';
    teile.dialog.addEventListener('close', function beendet() {
      teile.dialog.removeEventListener('close', beendet);
      if (teile.dialog.returnValue === 'ja') weiter();
      else if (sonst) sonst();
    });
    teile.dialog.showModal();
    teile.abbrechen.focus();
  }

  // For page scripts whose question is only known at the moment of the click.
  window.zuqBestaetigen = function (text, jaText) {
    return new Promise(function (erfuellen) {
      fragen(text, jaText || 'Ja, fortfahren', function () { erfuellen(true); }, function () { erfuellen(false); });
    });
  };

  document.addEventListener('click', function (ereignis) {
    var element = ereignis.target.closest ? ereignis.target.closest('[data-bestaetigen]') : null;
    if (!element) return;
    if (freigegeben.has(element)) {
      freigegeben.delete(element);
      return;
    }
    // An invalid form is never sent: the browser names the missing field, and nobody is asked
    // about an action that would not happen anyway.
    if (istAbsendeknopf(element) && !element.form.checkValidity()) {
      ereignis.preventDefault();
      element.form.reportValidity();
      return;
    }
    ereignis.preventDefault();
    ereignis.stopImmediatePropagation();
    var jaText = element.getAttribute('data-bestaetigen-ja') || 'Ja, fortfahren';
    fragen(element.getAttribute('data-bestaetigen'), jaText, function () {
      if (istAbsendeknopf(element) && !element.form.checkValidity()) {
        element.form.reportValidity();
        return;
      }
      freigegeben.add(element);
      element.click();
    });
  }, true);
})();
