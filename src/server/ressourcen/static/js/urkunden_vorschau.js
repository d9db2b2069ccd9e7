// Urkunden-Vorschau: fragt alle 400 ms die Vorschau-Werte ab und zeichnet die Urkunde als SVG in
// Millimetern nach denselben Regeln wie der PDF-Druck, mit Beispieldaten über dem Scan.
(function () {
  'use strict';

  var V = window.VORSCHAU || {};
  var SVGNS = 'http://www.w3.org/2000/svg';
  var PT = 25.4 / 72;
  var TAKT = 400;
  var TAKT_MAX = 10000;
  var MELDEABSTAND = 60000;

  function $(id) { return document.getElementById(id); }
  var svg = $('vorschau-svg');
  var typKnoepfe = Array.prototype.slice.call(document.querySelectorAll('.vorschau-typ'));
  var beispielWahl = $('vorschau-beispiel');
  var hintergrund = $('vorschau-hintergrund');
  var raster = $('vorschau-raster');
  var schwarz = $('vorschau-schwarz');
  var scanDatei = $('vorschau-scan-datei');
  var scanText = $('vorschau-scan-text');
  var scanEntfernen = $('vorschau-scan-entfernen');
  var deckkraftGruppe = $('vorschau-deckkraft-gruppe');
  var deckkraft = $('vorschau-deckkraft');
  var scanStatus = $('vorschau-scan-status');
  var verbindung = $('vorschau-verbindung');
  var buehne = $('vorschau-buehne');
  var zoomAus = $('vorschau-zoom-aus');
  var zoomPassend = $('vorschau-zoom-passend');
  var zoomEin = $('vorschau-zoom-ein');

  var daten = null;
  var typ = typKnoepfe.length ? typKnoepfe[0].getAttribute('data-typ') : 'teilnahme';
  var letzterHauptTyp = null;
  var bildMasse = {};
  var seitenMasse = { b: 148, h: 210 };
  var zoom = 1;
  var hinweisText = verbindung ? verbindung.textContent : '';
  var takt = TAKT;
  var abfrageUhr = null;
  var letzterFehler = null;
  var fehlerGemeldet = 0;

  function speichern(schluessel, wert) {
    try { window.localStorage.setItem(schluessel, wert); } catch (e) { /* ohne Speicher bleiben die Vorgaben */ }
  }
  function lesen(schluessel) {
    try { return window.localStorage.getItem(schluessel); } catch (e) { return null; }
  }

  function zahl(objekt, schluessel) {
    var w = objekt ? objekt[schluessel] : undefined;
    return (typeof w === 'number' && isFinite(w)) ? w : 0;
  }

  function el(name, attribute) {
    var e = document.createElementNS(SVGNS, name);
    for (var k in attribute) {
      if (Object.prototype.hasOwnProperty.call(attribute, k)) e.setAttribute(k, String(attribute[k]));
    }
    return e;
  }

  function schriftKlasse(fett) {
    var schrift = (daten && daten.schriftart) || 'liberation-sans';
    return 'sv-' + schrift + (fett ? '-bold' : '');
  }

  function text(eltern, inhalt, x, y, groesse, fett, ankerWert, farbe, feld) {
    var attribute = {
      x: x, y: y, 'font-size': groesse * PT, fill: farbe, 'text-anchor': ankerWert, 'class': schriftKlasse(fett)
    };
    if (feld) attribute['data-feld'] = feld;
    var t = el('text', attribute);
    t.textContent = inhalt;
    eltern.appendChild(t);
    return t;
  }

  function breite(inhalt, groesse, fett) {
    var t = el('text', { x: 0, y: 0, 'font-size': groesse * PT, 'text-anchor': 'start', fill: 'none', 'class': schriftKlasse(fett) });
    t.textContent = inhalt;
    svg.appendChild(t);
    var w = 0;
    try { w = t.getComputedTextLength(); } catch (e) { w = 0; }
    svg.removeChild(t);
    return w;
  }

  function anker(feld, vorgabe) {
    if (feld.rechtsbuendig) return 'end';
    if (Object.prototype.hasOwnProperty.call(feld, 'zentriert')) return feld.zentriert ? 'middle' : 'start';
    return vorgabe;
  }

  function gekuerzt(vornamen, nachname) {
    var worte = String(vornamen).trim().split(/\s+/).filter(function (w) { return w.length > 0; });
    var nach = String(nachname).trim();
    if (!worte.length) return nach;
    var teile = [worte[0]];
    for (var i = 1; i < worte.length; i++) teile.push(Array.from(worte[i])[0] + '.');
    if (nach) teile.push(nach);
    return teile.join(' ');
  }

  // The size as the PDF finds it: the first of s - 0.5, s - 1, ... that fits, tried while the size before was
  // above 7 pt, else 7; with nichtDarunter no size below 7 is tried. Widths grow with the size, so the step is
  // found by bisection, in a few dozen measurements whatever the size.
  function verkleinert(s, nichtDarunter, passt) {
    if (!(s > 7)) return 7;
    var bei = function (k) { var g = s - 0.5 * k; return nichtDarunter ? Math.max(7, g) : g; };
    var letzter = Math.min(Math.max(1, Math.ceil((s - 7) * 2)), Math.pow(2, 52));
    var unten = 1;
    var oben = letzter + 1;
    while (unten < oben) {
      var mitte = unten + Math.floor((oben - unten) / 2);
      if (passt(bei(mitte))) oben = mitte; else unten = mitte + 1;
    }
    return unten <= letzter ? bei(unten) : 7;
  }

  function zeichneName(gruppe, feld, beispiel, B, farbe) {
    var W = Object.prototype.hasOwnProperty.call(feld, 'breite_mm') ? zahl(feld, 'breite_mm') : 100;
    var x = zahl(feld, 'x');
    var y = zahl(feld, 'y');
    var a = anker(feld, 'middle');
    var links = x - 5;
    var rechts = B - 5 - x;
    var platz = a === 'middle' ? 2 * Math.min(links, rechts) : (a === 'start' ? rechts : links);
    W = Math.min(W, Math.max(10, platz));
    var s = zahl(feld, 'groesse');
    var voll = (beispiel[0] + ' ' + beispiel[1]).trim();
    var kurz = gekuerzt(beispiel[0], beispiel[1]);
    var inhalt = voll;
    if (breite(voll, s, true) > W) {
      inhalt = kurz;
      if (breite(kurz, s, true) > W) {
        s = verkleinert(s, false, function (g) { return breite(kurz, g, true) <= W; });
      }
    }
    var w = breite(inhalt, s, true);
    if (w > W && w > 0) {
      var huelle = el('g', { transform: 'translate(' + x + ' 0) scale(' + (W / w) + ' 1)' });
      text(huelle, inhalt, 0, y, s, true, 'middle', farbe, 'name');
      gruppe.appendChild(huelle);
    } else {
      text(gruppe, inhalt, x, y, s, true, a, farbe, 'name');
    }
  }

  // The organiser line as the PDF fits it: smaller in half points down to 7 pt, then the organiser shortened
  // with "…", then the date alone; squeezed into the room only when not even the date fits at 7 pt.
  function zeichneVeranstalterDatum(gruppe, feld, B, farbe) {
    var ganz = V.veranstalterDatum || '';
    var trenner = ganz.lastIndexOf(', ');
    var veranstalter = trenner < 0 ? '' : ganz.slice(0, trenner);
    var datum = trenner < 0 ? ganz : ganz.slice(trenner + 2);
    var x = zahl(feld, 'x');
    var y = zahl(feld, 'y');
    var a = anker(feld, 'start');
    var s = zahl(feld, 'groesse');
    var platz = a === 'middle' ? 2 * Math.min(x - 5, B - 5 - x) : (a === 'start' ? B - 5 - x : x - 5);
    var W = Math.max(10, platz);
    var passt = function (t) { return breite(t, s, false) <= W; };
    var inhalt = ganz;
    if (!passt(inhalt) && s > 7) {
      s = verkleinert(s, true, function (g) { return breite(inhalt, g, false) <= W; });
    }
    if (!passt(inhalt)) {
      var zeichen = Array.from(veranstalter);
      var kurz = function (n) { return zeichen.slice(0, n).join('').replace(/[\s,]+$/, '') + '\u2026, ' + datum; };
      var unten = 0;
      var oben = zeichen.length;
      while (oben - unten > 1) {
        var mitte = Math.floor((unten + oben) / 2);
        if (passt(kurz(mitte))) unten = mitte; else oben = mitte;
      }
      inhalt = unten > 0 && passt(kurz(unten)) ? kurz(unten) : datum;
    }
    var anfang = a === 'start' ? x : (a === 'end' ? x - W : x - W / 2);
    anfang = Math.max(5, Math.min(anfang, B - 5 - W));
    var w = breite(inhalt, s, false);
    if (w <= W) {
      text(gruppe, inhalt, a === 'start' ? anfang : (a === 'end' ? anfang + W : anfang + W / 2), y, s, false, a, farbe, 'veranstalter_datum');
    } else if (w > 0) {
      var huelle = el('g', { transform: 'translate(' + (anfang + W / 2) + ' 0) scale(' + (W / w) + ' 1)' });
      text(huelle, inhalt, 0, y, s, false, 'middle', farbe, 'veranstalter_datum');
      gruppe.appendChild(huelle);
    }
  }

  function zerlegen(zeile) {
    var i = zeile.indexOf(': ');
    if (i < 0) return { label: zeile, wert: '', einheit: '' };
    var label = zeile.slice(0, i) + ':';
    var rest = zeile.slice(i + 2);
    var j = rest.search(/[ \u202F]/);
    if (j < 0) return { label: label, wert: rest, einheit: '' };
    return { label: label, wert: rest.slice(0, j), einheit: rest.slice(j + 1) };
  }

  function zeichneLeistungen(gruppe, feld, farbe) {
    var zeilen = feld.alle ? (V.alle || []) : (V.relevant || []);
    if (!zeilen.length) return;
    var S = zahl(feld, 'groesse');
    var d = 1.25 * S * PT;
    var x = zahl(feld, 'x');
    var y = zahl(feld, 'y');
    var teile = zeilen.map(zerlegen);
    var Lw = 0, Vw = 0;
    teile.forEach(function (t) {
      if (!t.wert) return;
      Lw = Math.max(Lw, breite(t.label, S, false));
      Vw = Math.max(Vw, breite(t.wert, S, false));
    });
    var R = x + Lw + 3 + Vw;
    var U = R + (S / 6) * PT;
    var n = teile.length;
    teile.forEach(function (t, i) {
      var yy = y - (n - 1 - i) * d;
      text(gruppe, t.label, x, yy, S, false, 'start', farbe);
      if (t.wert) text(gruppe, t.wert, R, yy, S, false, 'end', farbe);
      if (t.einheit) text(gruppe, t.einheit, U, yy, S, false, 'start', farbe);
    });
    text(gruppe, 'Leistungen:', x, y - n * d, S, false, 'start', farbe, 'leistungen');
  }

  function bildGroesse(feld) {
    var schluessel = feld + ':' + daten.version;
    if (Object.prototype.hasOwnProperty.call(bildMasse, schluessel)) return bildMasse[schluessel];
    bildMasse[schluessel] = null;
    var bild = new Image();
    bild.onload = function () {
      bildMasse[schluessel] = bild.naturalWidth ? bild.naturalHeight / bild.naturalWidth : 1;
      zeichne();
    };
    bild.onerror = function () { delete bildMasse[schluessel]; };
    bild.src = bildUrl(feld);
    return null;
  }

  function bildUrl(feld) {
    return V.urlBild.replace('FELD', feld) + '?v=' + daten.version;
  }

  function zeichneBilder(farbe) {
    [['schulstempel', 'Schulstempel'], ['unterschrift', 'Unterschrift']].forEach(function (paar) {
      var f = daten.layout[typ][paar[0]];
      if (!f || typeof f !== 'object' || !f.aktiv) return;
      var b = zahl(f, 'breite_mm');
      if (!(b > 0)) return;
      var x = zahl(f, 'x');
      var y = zahl(f, 'y');
      if (daten.bilder && daten.bilder[paar[0]]) {
        var r = bildGroesse(paar[0]);
        if (r === null) return;
        svg.appendChild(el('image', {
          href: bildUrl(paar[0]), x: x, y: y - b * r, width: b, height: b * r,
          preserveAspectRatio: 'none', 'data-feld': paar[0]
        }));
      } else {
        svg.appendChild(el('rect', {
          x: x, y: y - 0.6 * b, width: b, height: 0.6 * b, fill: 'none', stroke: farbe,
          'stroke-width': 0.3, 'stroke-dasharray': '1.5 1', 'data-feld': paar[0]
        }));
        text(svg, paar[1], x + b / 2, y - 0.3 * b, 8, false, 'middle', farbe);
      }
    });
  }

  function setzeZoom(wert) {
    zoom = Math.min(5, Math.max(0.5, wert));
    zoomPassend.textContent = Math.round(zoom * 100) + ' %';
    zoomAus.disabled = zoom <= 0.5;
    zoomEin.disabled = zoom >= 5;
    passeGroesse();
  }

  function passeGroesse() {
    var stil = window.getComputedStyle(buehne);
    var innen = buehne.clientWidth - parseFloat(stil.paddingLeft || 0) - parseFloat(stil.paddingRight || 0);
    var verfuegbarB = Math.max(120, innen - 24);
    var oben = buehne.getBoundingClientRect().top + window.scrollY;
    var verfuegbarH = Math.max(200, window.innerHeight - oben - 60);
    var faktor = Math.min(verfuegbarB / seitenMasse.b, verfuegbarH / seitenMasse.h) * zoom;
    buehne.style.maxHeight = Math.max(240, window.innerHeight - oben - 40) + 'px';
    svg.setAttribute('width', Math.floor(seitenMasse.b * faktor));
    svg.setAttribute('height', Math.floor(seitenMasse.h * faktor));
  }

  function zeichne() {
    if (!daten || !daten.layout || !daten.layout[typ]) return;
    var l = daten.layout[typ];
    var B = zahl(l.seite, 'breite_mm');
    var H = zahl(l.seite, 'hoehe_mm');
    if (!B || !H) { B = 148; H = 210; }
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    svg.setAttribute('viewBox', '0 0 ' + B + ' ' + H);
    seitenMasse = { b: B, h: H };
    passeGroesse();
    var farbe = schwarz.checked ? '#000000' : '#0b3d91';

    svg.appendChild(el('rect', { x: 0, y: 0, width: B, height: H, fill: '#ffffff' }));
    if (hintergrund.checked) {
      var eigen = !!(daten.vorlagen && daten.vorlagen[typ]);
      svg.appendChild(el('image', {
        href: eigen ? V.urlVorlage.replace('TYP', typ) + '?v=' + daten.version : V.urlStandardVorlage.replace('TYP', typ),
        x: 0, y: 0, width: B, height: H, preserveAspectRatio: 'none', opacity: Number(deckkraft.value) / 100,
        'data-quelle': eigen ? 'eigen' : 'standard', 'data-feld': 'scan'
      }));
    }
    if (raster.checked) {
      var linie = function (x1, y1, x2, y2, wert) {
        svg.appendChild(el('line', {
          x1: x1, y1: y1, x2: x2, y2: y2, stroke: '#c0392b', opacity: 0.6, 'stroke-width': wert % 50 === 0 ? 0.25 : 0.1
        }));
      };
      for (var gx = 10; gx < B; gx += 10) linie(gx, 0, gx, H, gx);
      for (var gy = 10; gy < H; gy += 10) linie(0, gy, B, gy, gy);
    }

    var beispiele = V.beispiele || [];
    var beispiel = beispiele[Number(beispielWahl.value)] || beispiele[0] || ['', '', 0];
    var gruppe = el('g', {});
    svg.appendChild(gruppe);
    if (l.jahr) text(gruppe, V.jahr, zahl(l.jahr, 'x'), zahl(l.jahr, 'y'), zahl(l.jahr, 'groesse'), false, anker(l.jahr, 'start'), farbe, 'jahr');
    ['streichung_geraetturnen', 'streichung_schwimmen'].forEach(function (name) {
      var s = l[name];
      if (!s || typeof s !== 'object') return;
      gruppe.appendChild(el('line', {
        x1: zahl(s, 'x1'), y1: zahl(s, 'y'), x2: zahl(s, 'x2'), y2: zahl(s, 'y'), stroke: farbe, 'stroke-width': 1.1 * PT, 'data-feld': name
      }));
    });
    if (l.punkte) text(gruppe, String(beispiel[2]), zahl(l.punkte, 'x'), zahl(l.punkte, 'y'), zahl(l.punkte, 'groesse'), true, anker(l.punkte, 'start'), farbe, 'punkte');
    if (l.name) zeichneName(gruppe, l.name, beispiel, B, farbe);
    if (l.veranstalter_datum) zeichneVeranstalterDatum(gruppe, l.veranstalter_datum, B, farbe);
    if (l.klasse && l.klasse.aktiv) text(gruppe, V.klasse, zahl(l.klasse, 'x'), zahl(l.klasse, 'y'), zahl(l.klasse, 'groesse'), false, 'end', farbe, 'klasse');
    if (l.leistungen && l.leistungen.aktiv) zeichneLeistungen(gruppe, l.leistungen, farbe);
    zeichneBilder(farbe);
    svg.appendChild(el('rect', { x: 0, y: 0, width: B, height: H, fill: 'none', stroke: '#888888', 'stroke-width': 0.3 }));
  }

  function oberflaeche() {
    typKnoepfe.forEach(function (k) { k.setAttribute('aria-pressed', k.getAttribute('data-typ') === typ ? 'true' : 'false'); });
    var eigen = !!(daten && daten.vorlagen && daten.vorlagen[typ]);
    scanText.textContent = eigen ? 'Anderen Scan wählen' : 'Eigenen Scan wählen';
    scanEntfernen.hidden = !eigen;
    deckkraftGruppe.hidden = !hintergrund.checked;
  }

  function abgleich(neu) {
    var vorher = daten ? daten.version : null;
    daten = neu;
    if (neu.typ !== letzterHauptTyp) {
      letzterHauptTyp = neu.typ;
      if (typKnoepfe.some(function (k) { return k.getAttribute('data-typ') === neu.typ; })) typ = neu.typ;
    }
    if (vorher === null || neu.version !== vorher) {
      oberflaeche();
      zeichne();
    }
  }

  // Ein wiederholter Fehler wird höchstens einmal je Minute gemeldet, und bis der Server wieder antwortet,
  // wird immer seltener gefragt: so bleibt das Fehlerprotokoll lesbar.
  function fehlerMelden(grund) {
    var jetzt = Date.now();
    if (grund !== letzterFehler || jetzt - fehlerGemeldet >= MELDEABSTAND) {
      letzterFehler = grund;
      fehlerGemeldet = jetzt;
      if (window.console) console.warn('Urkunden-Vorschau: ' + grund);
    }
  }

  function naechsteAbfrage(verzoegerung) {
    if (abfrageUhr) clearTimeout(abfrageUhr);
    abfrageUhr = setTimeout(abfragen, verzoegerung);
  }

  function abfragen() {
    abfrageUhr = null;
    return fetch(V.urlWerte, { cache: 'no-store', credentials: 'same-origin' })
      .then(function (antwort) {
        if (!antwort.ok) throw new Error('Status ' + antwort.status);
        return antwort.json();
      })
      .then(function (neu) {
        if (!neu || typeof neu !== 'object') throw new Error('keine Vorschau-Werte');
        verbindung.textContent = hinweisText;
        verbindung.classList.remove('fehler');
        takt = TAKT;
        letzterFehler = null;
        abgleich(neu);
      })
      .catch(function (fehler) {
        verbindung.textContent = 'Keine Verbindung zum ZUQ-Tool.';
        verbindung.classList.add('fehler');
        fehlerMelden(String(fehler && fehler.message || fehler));
        takt = Math.min(TAKT_MAX, takt * 2);
      })
      .then(function () { naechsteAbfrage(takt); });
  }

  function meldung(inhalt, fehler) {
    scanStatus.textContent = inhalt;
    scanStatus.classList.toggle('fehler', !!fehler);
  }

  // Gespeicherte Einstellungen übernehmen.
  var gemerkt = lesen('zuq_vorschau_deckkraft');
  if (gemerkt !== null && /^[0-9]+$/.test(gemerkt)) deckkraft.value = gemerkt;
  hintergrund.checked = lesen('zuq_vorschau_hintergrund') !== '0';
  raster.checked = lesen('zuq_vorschau_raster') === '1';
  schwarz.checked = lesen('zuq_vorschau_schwarz') === '1';
  gemerkt = lesen('zuq_vorschau_beispiel');
  if (gemerkt !== null && /^[0-9]+$/.test(gemerkt) && Number(gemerkt) < beispielWahl.options.length) beispielWahl.value = gemerkt;
  oberflaeche();
  setzeZoom(1);

  typKnoepfe.forEach(function (k) {
    k.addEventListener('click', function () {
      typ = k.getAttribute('data-typ');
      oberflaeche();
      zeichne();
    });
  });
  beispielWahl.addEventListener('change', function () { speichern('zuq_vorschau_beispiel', beispielWahl.value); zeichne(); });
  hintergrund.addEventListener('change', function () {
    speichern('zuq_vorschau_hintergrund', hintergrund.checked ? '1' : '0');
    oberflaeche();
    zeichne();
  });
  raster.addEventListener('change', function () { speichern('zuq_vorschau_raster', raster.checked ? '1' : '0'); zeichne(); });
  schwarz.addEventListener('change', function () { speichern('zuq_vorschau_schwarz', schwarz.checked ? '1' : '0'); zeichne(); });
  deckkraft.addEventListener('input', function () { speichern('zuq_vorschau_deckkraft', deckkraft.value); zeichne(); });

  zoomAus.addEventListener('click', function () { setzeZoom(zoom / 1.25); });
  zoomEin.addEventListener('click', function () { setzeZoom(zoom * 1.25); });
  zoomPassend.addEventListener('click', function () { setzeZoom(1); });
  buehne.addEventListener('wheel', function (e) {
    if (!e.ctrlKey && !e.metaKey) return;
    e.preventDefault();
    setzeZoom(e.deltaY < 0 ? zoom * 1.1 : zoom / 1.1);
  }, { passive: false });
  document.addEventListener('keydown', function (e) {
    var ziel = e.target;
    if (ziel && /^(INPUT|SELECT|TEXTAREA)$/.test(ziel.tagName)) return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === '+' || e.key === '=') setzeZoom(zoom * 1.25);
    else if (e.key === '-') setzeZoom(zoom / 1.25);
    else if (e.key === '0') setzeZoom(1);
  });
  window.addEventListener('resize', passeGroesse);

  function antwortLesen(antwort) {
    return antwort.json().catch(function () { return {}; }).then(function (json) {
      return { ok: antwort.ok && !!json && json.ok === true, json: json || {} };
    });
  }

  scanDatei.addEventListener('change', function () {
    var datei = scanDatei.files && scanDatei.files[0];
    if (!datei) return;
    var form = new FormData();
    form.append('datei', datei, datei.name);
    meldung('Wird hochgeladen …', false);
    fetch(V.urlVorlage.replace('TYP', typ), { method: 'POST', body: form, credentials: 'same-origin' })
      .then(antwortLesen)
      .then(function (e) {
        if (e.ok) meldung('✓ Scan gespeichert', false);
        else meldung(typeof e.json.fehler === 'string' && e.json.fehler ? e.json.fehler : 'Hochladen fehlgeschlagen.', true);
        naechsteAbfrage(0);
      }, function () { meldung('Hochladen fehlgeschlagen (Netzwerkfehler).', true); })
      .then(function () { scanDatei.value = ''; });
  });

  scanEntfernen.addEventListener('click', function () {
    fetch(V.urlVorlage.replace('TYP', typ) + '/entfernen', { method: 'POST', credentials: 'same-origin' })
      .then(function (antwort) {
        if (antwort.ok) meldung('✓ Scan entfernt', false);
        else meldung('Entfernen fehlgeschlagen.', true);
        naechsteAbfrage(0);
      }, function () { meldung('Entfernen fehlgeschlagen (Netzwerkfehler).', true); });
  });

  if (document.fonts && document.fonts.ready) document.fonts.ready.then(function () { zeichne(); });

  abfragen();
})();
