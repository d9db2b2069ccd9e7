#pragma once
// Page rendering: the one place where templates are rendered for pages, with the base context every page
// relies on, the request object and get_flashed_messages; and the conversions with which handlers turn JSON
// values into template values.
//
// Lookup of a name during a render: page context, then the request layer, then the base context; the first
// that gives a value other than undefined wins (none counts as a value).
//
// The database key never leaves in a page for another device: a render whose text holds the key in force
// fails for such a request, and on the main computer its answer carries "Cache-Control: no-store".

#include "daten/veranstaltung/veranstaltungszugang.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/antworten.hpp"
#include "server/rahmen/sitzung.hpp"
#include "server/rahmen/zustand.hpp"
#include "vorlagen/wert.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zuq::server {

// The minimum length of a network PIN, handed to pages as `pin_mindestlaenge`.
inline constexpr std::int64_t PIN_MINDESTLAENGE = 6;

// The base context of one render: the ten entries in their fixed order, of the event `veranstaltung`.
vorlagen::Wert basis_kontext(const Zustand &zustand, const Anfrage &anfrage,
                             const daten::Veranstaltungsangaben &veranstaltung);

// The rendered HTML of template `name` (its path in the built-in tree, "dashboard.html"), or the failure text:
// for a data-layer error its diagnosis, "\n" and its display text; for a template error the engine's detailed
// description. The base context shows `veranstaltung`, the event the handler works on (its access), so that the
// page and its data come from one event.
std::expected<std::string, std::string> rendere(const Zustand &zustand, const Anfrage &anfrage,
                                                const daten::Veranstaltungsangaben &veranstaltung,
                                                std::string_view name, vorlagen::Wert seitenkontext);
// The same for a page that does not work on the event (the event list, the network page, a page drawn after the
// event was switched): the base context reads the active event as it stands now.
std::expected<std::string, std::string> rendere(const Zustand &zustand, const Anfrage &anfrage, std::string_view name,
                                                vorlagen::Wert seitenkontext);

// 200, "text/html; charset=utf-8" and the rendered page (with "Cache-Control: no-store" when it shows the
// key); or the failure text of `rendere`, which handlers answer with fehler_antwort.
std::expected<Antwort, std::string> rendere_antwort(const Zustand &zustand, const Anfrage &anfrage,
                                                    const daten::Veranstaltungsangaben &veranstaltung,
                                                    std::string_view name, vorlagen::Wert seitenkontext);
std::expected<Antwort, std::string> rendere_antwort(const Zustand &zustand, const Anfrage &anfrage,
                                                    std::string_view name, vorlagen::Wert seitenkontext);

// rendere_antwort for an answer that only reports: `meldungen` (category, text) show after the session's pending
// messages but are never stored, so that such an answer creates no session (a wrong PIN from a device that
// brought no cookie stays without one).
std::expected<Antwort, std::string> rendere_antwort_mit_meldungen(const Zustand &zustand, const Anfrage &anfrage,
                                                                  std::string_view name, vorlagen::Wert seitenkontext,
                                                                  std::vector<FlashNachricht> meldungen);

// What a kept page was built from besides the layers every page has: the object its page context comes from (the
// event's evaluation, replaced by every change of its data or settings) or, for a page read straight from the
// database, the data version its access borrowed the connection under (`Veranstaltungszugang::datenstand`: the
// values never repeat in the process state, so a change of the data or a replaced file never matches an older page), and
// whatever else of the request the context depends on, as text (the chosen grouping, say).
struct Seitenherkunft {
    std::shared_ptr<const void> grundlage;
    std::string auswahl;
    std::optional<std::uint64_t> datenstand; // in place of `grundlage`, or beside it for what the page reads itself
};

// The page context, or the answer that stands in for the page (a redirect when the squad asked for is gone).
using Seitenkontext = std::variant<vorlagen::Wert, Antwort>;
// Builds the page context; called only when the page is rendered.
using Seitenkontextbau = std::function<std::expected<Seitenkontext, std::string>()>;

// rendere_antwort for a page whose bytes are kept (Zustand::seitenvorrat): the answer is the kept page when one was
// rendered before from equal inputs, that is the same template, base layer and request layer by value (event,
// settings, competition year, device, network state, program version, path and port), the same `herkunft.auswahl`
// and the very object `herkunft.grundlage` (or the same `herkunft.datenstand`); else the page is rendered from
// `seitenkontext()` and kept. The bytes are those a render now would give, and they go out shared with the store,
// uncopied. Flash messages never enter a kept page: a request whose session has messages pending takes them and gets
// the kept page with them put in at their place in base.html (flash_nachrichten.html), without rendering the rest
// again; when its template shows them elsewhere as well (the event page), or no page is kept yet, the request is
// rendered for itself alone and kept for no one. A page that shows no messages leaves them pending, and so does a
// failed render. An answer of the kept bytes as they are names them in `anfrage.gemerkt_geliefert`, so that the I/O
// thread may give it the next time (rahmen/sofortseiten.hpp).
std::expected<Antwort, std::string> rendere_antwort_gemerkt(Zustand &zustand, const Anfrage &anfrage,
                                                            const daten::Veranstaltungsangaben &veranstaltung,
                                                            std::string_view name, const Seitenherkunft &herkunft,
                                                            const Seitenkontextbau &seitenkontext);

// The page of the active event kept for the data version of its access and `auswahl` (what else the page reads from
// the request): the event is accessed once, then rendere_antwort_gemerkt; `bauen` gets that access and runs only
// when the page is rendered. A failed access or render is the error page.
using Zugangsseitenbau = std::function<std::expected<Seitenkontext, std::string>(daten::Veranstaltungszugang &)>;
Antwort gemerkte_seite_der_veranstaltung(Zustand &zustand, const Anfrage &anfrage, std::string_view name,
                                         std::string auswahl, const Zugangsseitenbau &bauen);

// Sets the render observer of `zustand` (Zustand::renderbeobachter); nullptr unsets it.
void renderbeobachter_setzen(const Zustand &zustand, Renderbeobachter beobachter);

// testdaten_erzeugt.txt in the active event's folder; nothing when the active event's paths cannot be had.
std::optional<std::filesystem::path> testdaten_markierung_pfad(const Zustand &zustand);

// The template function get_flashed_messages for one render: its first call takes the session's flash
// messages out of the store, later calls of the same render return the same list; with_categories=true
// gives [category, text] pairs. Without a session it always returns an empty list.
vorlagen::Wert flash_funktion_fuer(const std::shared_ptr<Sitzung> &sitzung);

// JSON to template values: null none; booleans; non-negative integers unsigned, negative signed, other
// numbers float; strings text; arrays lists; objects maps in key order.
std::expected<vorlagen::Wert, vorlagen::Fehler> json_als_vorlagenwert(const nlohmann::ordered_json &wert);
// One element per JSON value; one that cannot be converted becomes an error value in its place.
vorlagen::Wert json_liste_als_vorlagenwert(const nlohmann::ordered_json &liste);
// Puts (key, converted value) into `abbildung`; an equal key keeps its place and takes the new value.
void json_objekt_als_vorlagenwert(vorlagen::Abbildung &abbildung, std::string_view schluessel,
                                  const nlohmann::ordered_json &wert);
// A list value of the rows, in order.
vorlagen::Wert zeilen_als_vorlagenwert(std::vector<vorlagen::Wert> zeilen);
// json_als_vorlagenwert with a failure as error value.
vorlagen::Wert wert_als_vorlagenwert(const nlohmann::ordered_json &wert);

} // namespace zuq::server
