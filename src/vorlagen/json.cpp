// JSON output of template values (the `tojson` filter). Keys keep their order; the text is
// compact. Escaping makes the result safe in HTML text, in attributes and inside <script>.
#include "text/maskieren.hpp"
#include "vorlagen/umgebung.hpp"

#include <fmt/format.h>

#include <cmath>

namespace zuq::vorlagen {

namespace {

// The top value has depth 0 and each list, map or object step adds one, so depth 500 is still
// written and 501 fails. This bounds the recursion in `schreiben`.
constexpr int MAX_JSON_TIEFE = 500;

// Appends `w` to `z` while walking the value recursively. On false, `fehler` holds the reason and
// `z` may end in the middle of a value, so the caller has to discard it.
bool schreiben(const Wert &w, std::string &z, int einruecken, int tiefe, std::string &fehler) {
    if (tiefe > MAX_JSON_TIEFE) {
        fehler = "value nested too deeply";
        return false;
    }
    // Starts a new line indented for depth `t`, for example 4 spaces for an indent of 2 at depth
    // 2. With an indent of 0 or less it adds nothing, which gives the compact form.
    auto umbruch = [&](int t) {
        if (einruecken <= 0)
            return;
        z += '\n';
        z.append(static_cast<std::size_t>(einruecken * t), ' ');
    };
    switch (w.art()) {
    case Wert::Art::Undefiniert:
    case Wert::Art::Keiner:
        z += "null";
        return true;
    case Wert::Art::Wahrheit:
        z += *w.wahrheit() ? "true" : "false";
        return true;
    case Wert::Art::Ganzzahl:
    case Wert::Art::Natuerlich:
        w.anzeigen(z);
        return true;
    case Wert::Art::Gleitzahl: {
        double d = *w.als_gleitzahl();
        // JSON has no spelling for NaN or the infinities, so they become null.
        if (!std::isfinite(d))
            z += "null";
        else
            gleitzahl_anzeigen(d, z);
        return true;
    }
    case Wert::Art::Text:
        zuq::text::json_text_anhaengen(z, *w.text(), zuq::text::JsonForm::Html);
        return true;
    case Wert::Art::Liste: {
        auto &l = *w.liste();
        z += '[';
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (i)
                z += ',';
            umbruch(tiefe + 1);
            if (!schreiben(l[i], z, einruecken, tiefe + 1, fehler))
                return false;
        }
        // An empty list skips the closing break too and stays `[]` even when indenting.
        if (!l.empty())
            umbruch(tiefe);
        z += ']';
        return true;
    }
    case Wert::Art::Abbildung: {
        auto &m = *w.abbildung();
        z += '{';
        bool erst = true;
        for (auto &[k, v] : m) {
            if (!erst)
                z += ',';
            erst = false;
            umbruch(tiefe + 1);
            // JSON member names must be strings, so a key of another type is written in its
            // display form, quoted and escaped.
            zuq::text::json_text_anhaengen(z, k.anzeige(), zuq::text::JsonForm::Html);
            z += einruecken > 0 ? ": " : ":";
            if (!schreiben(v, z, einruecken, tiefe + 1, fehler))
                return false;
        }
        if (!m.empty())
            umbruch(tiefe);
        z += '}';
        return true;
    }
    case Wert::Art::Objekt: {
        // An object that offers elements is written as a list. The extra level makes an object
        // that keeps yielding further objects reach the depth limit.
        if (auto e = w.objekt()->elemente())
            return schreiben(Wert(std::move(*e)), z, einruecken, tiefe + 1, fehler);
        zuq::text::json_text_anhaengen(z, w.anzeige(), zuq::text::JsonForm::Html);
        return true;
    }
    case Wert::Art::Fehler:
        fehler = w.fehler_wert()->text();
        return false;
    default:
        fehler = fmt::format("cannot serialize {}", w.artname());
        return false;
    }
}

} // namespace

std::expected<std::string, Fehler> als_json(const Wert &wert, int einruecken) {
    std::string z, fehler;
    // The partial text in `z` is dropped on failure; the caller receives just the error.
    if (!schreiben(wert, z, einruecken, 0, fehler)) {
        return std::unexpected(Fehler{FehlerArt::UngueltigeOperation, fmt::format("bad serialization: {}", fehler)});
    }
    return z;
}

} // namespace zuq::vorlagen
