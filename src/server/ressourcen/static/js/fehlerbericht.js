// Copies the report of the error report page; where the clipboard is refused, the text stays selected
// for Ctrl+C.
(function () {
    "use strict";
    var knopf = document.getElementById("kopieren-knopf");
    var feld = document.getElementById("fehlerbericht");
    var status = document.getElementById("kopieren-status");
    if (!knopf || !feld) {
        return;
    }
    var KOPIERT = "In die Zwischenablage kopiert.";
    var MARKIERT = "Konnte nicht automatisch kopiert werden - der Text ist markiert, bitte mit Strg+C bzw. Cmd+C kopieren.";

    function melden(text) {
        if (status) {
            status.textContent = text;
        }
    }

    function markieren() {
        feld.focus();
        feld.select();
        feld.setSelectionRange(0, feld.value.length);
    }

    function perBefehl() {
        markieren();
        var geklappt = false;
        try {
            geklappt = document.execCommand("copy");
        } catch (e) {
            geklappt = false;
        }
        melden(geklappt ? KOPIERT : MARKIERT);
    }

    knopf.addEventListener("click", function () {
        if (window.isSecureContext && navigator.clipboard && navigator.clipboard.writeText) {
            navigator.clipboard.writeText(feld.value).then(function () {
                melden(KOPIERT);
            }, function () {
                markieren();
                melden(MARKIERT);
            });
        } else {
            perBefehl();
        }
    });
})();
