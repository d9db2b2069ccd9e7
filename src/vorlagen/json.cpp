// JSON output of template values (the `tojson` filter). Keys keep their order; the text is
// compact. Escaping makes the result safe in HTML text, in attributes and inside <script>.
#include "vorlagen/umgebung.hpp"

#include <fmt/format.h>

#include <cmath>

namespace zuq::vorlagen {

namespace {

constexpr int MAX_JSON_TIEFE = 500;

void text_schreiben(std::string_view s, std::string &z) {
    z += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            z += "\\\"";
            break;
        case '\\':
            z += "\\\\";
            break;
        case '\n':
            z += "\\n";
            break;
        case '\r':
            z += "\\r";
            break;
        case '\t':
            z += "\\t";
            break;
        case '\b':
            z += "\\b";
            break;
        case '\f':
            z += "\\f";
            break;
        case '<':
            z += "\\u003c";
            break;
        case '>':
            z += "\\u003e";
            break;
        case '&':
            z += "\\u0026";
            break;
        case '\'':
            z += "\\u0027";
            break;
        default:
            if (c < 0x20)
                z += fmt::format("\\u{:04x}", c);
            else
                z += static_cast<char>(c);
        }
    }
    z += '"';
}

bool schreiben(const Wert &w, std::string &z, int einruecken, int tiefe, std::string &fehler) {
    if (tiefe > MAX_JSON_TIEFE) {
        fehler = "value nested too deeply";
        return false;
    }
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
        if (!std::isfinite(d))
            z += "null";
        else
            gleitzahl_anzeigen(d, z);
        return true;
    }
    case Wert::Art::Text:
        text_schreiben(*w.text(), z);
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
            text_schreiben(k.anzeige(), z);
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
        if (auto e = w.objekt()->elemente())
            return schreiben(Wert(std::move(*e)), z, einruecken, tiefe + 1, fehler);
        text_schreiben(w.anzeige(), z);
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
    if (!schreiben(wert, z, einruecken, 0, fehler)) {
        return std::unexpected(Fehler{FehlerArt::UngueltigeOperation, fmt::format("bad serialization: {}", fehler)});
    }
    return z;
}

} // namespace zuq::vorlagen
