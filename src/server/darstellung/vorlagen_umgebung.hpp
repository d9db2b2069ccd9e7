// The template environment of the program: the engine's standard environment plus the output
// formatter, the compatibility methods, the program's filters and functions, and every built-in
// template, compiled at start.
//
// Contract: `umgebung()` is called once, on one thread, before the server accepts requests; the
// environment is then only read, by any number of threads, without a lock.
#pragma once

#include "vorlagen/umgebung.hpp"

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::server {

// One file of a built-in template tree: its path relative to the tree and its bytes.
struct VorlagenDatei {
    std::string_view pfad;
    std::string_view inhalt;
};

// A built-in template tree with the prefix its template names get.
struct Vorlagenbaum {
    std::string_view praefix;
    std::span<const VorlagenDatei> dateien;
};

// The names of the built-in templates, bytewise ascending.
inline constexpr std::array<std::string_view, 32> VORLAGEN_NAMEN = {
    "base.html",
    "bestenliste.html",
    "dashboard.html",
    "disziplinen_matrix.html",
    "erfassung.html",
    "erfassung_suche.html",
    "ergebnis_einzeln.html",
    "ergebnisbericht.html",
    "fehlerbericht.html",
    "fehlerseite.html",
    "flash_nachrichten.html",
    "konfiguration.html",
    "netzwerk_pin.html",
    "riegen.html",
    "riegen_bilden.html",
    "schueler.html",
    "schueler_form.html",
    "schueler_import_ergebnis.html",
    "schueler_import_interaktiv.html",
    "schueler_loeschen.html",
    "urkunden.html",
    "urkunden_layout.html",
    "veranstaltung.html",
    "veranstaltung_backup_wiederherstellen.html",
    "veranstaltung_import.html",
    "veranstaltung_loeschen_bestaetigen.html",
    "veranstaltung_neu.html",
    "veranstaltung_schluessel_uebernehmen.html",
    "veranstaltungen.html",
    "zusatz/selbsttest.html",
    "zusatz/urkunden_vorschau.html",
    "zusatz/verlauf.html",
};

// The two built-in trees: the first with prefix "", the second with prefix "zusatz/".
std::array<Vorlagenbaum, 2> eingebaute_vorlagenbaeume();

// The (name, contents) pairs of a tree in stored order; a name is the prefix and the path with
// every "\" made "/". A file that is not UTF-8 gives "Template {} ist kein UTF-8" (the path).
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> vorlagen_sammeln(const Vorlagenbaum &baum);

// The environment with the given trees; "Template {} fehlerhaft: {}" when one does not compile.
std::expected<vorlagen::Umgebung, std::string> umgebung_bauen(std::span<const Vorlagenbaum> baeume);

// The environment with the built-in trees; stops the program when a built-in template is broken.
vorlagen::Umgebung umgebung();

// The formatter of every output expression: nothing for undefined; safe strings and unescaped
// mode as they are; otherwise HTML-escaped.
std::expected<void, vorlagen::Fehler> ausgabe_formatieren(std::string &ausgabe, vorlagen::Maskierung modus,
                                                          const vorlagen::Wert &wert);

// The filters and functions of the environment, callable directly for tests and handlers.
vorlagen::Ergebnis kuerze_vornamen(const vorlagen::Wert &wert, const vorlagen::Aufruf &aufruf);
vorlagen::Ergebnis deutsches_datum(const vorlagen::Wert &wert, const vorlagen::Aufruf &aufruf);
vorlagen::Ergebnis komma(const vorlagen::Wert &wert, const vorlagen::Aufruf &aufruf);
vorlagen::Ergebnis einheit_name(const vorlagen::Wert &wert, const vorlagen::Aufruf &aufruf);
vorlagen::Ergebnis altersangabe_funktion(const vorlagen::Aufruf &aufruf);
vorlagen::Ergebnis klassenangabe_funktion(const vorlagen::Aufruf &aufruf);

// The 404 page and its answer `nicht_gefunden` live with the other common answers (antworten.hpp).

} // namespace zuq::server
