/*
 * Wraps a date and time, and the table of disability classes, as engine objects that templates can
 * print, compare or query. The two factories at the end hand each object out behind a shared
 * pointer to const, so nothing changes it during a render. The engine reaches the objects through
 * the overrides, where an empty optional means that the object does not handle the request.
 */
#include "server/darstellung/vorlagenobjekte.hpp"

#include "kern/behinderungsklassen.hpp"
#include "server/darstellung/seite_rendern.hpp"

#include <nlohmann/json.hpp>

namespace zuq::server {

namespace v = vorlagen;

namespace {

class DatumZeitObjekt final : public v::Objekt {
public:
    explicit DatumZeitObjekt(DatumZeit wert) : wert_(wert) {}

    void anzeigen(std::string &ziel) const override { ziel += datum_zeit_text(wert_); }
    std::string diagnose() const override { return datum_zeit_diagnose(wert_); }

    std::optional<v::Ergebnis> methode(std::string_view name, const v::Aufruf &aufruf) const override {
        // Anything but strftime with one text argument is left to the engine's unknown-method error.
        if (name != "strftime" || aufruf.positionell.size() != 1 || !aufruf.benannt.empty())
            return std::nullopt;
        const std::string *muster = aufruf.positionell.front().text();
        if (!muster)
            return std::nullopt;
        auto text = strftime_formatieren(wert_, *muster);
        // A bad format is returned as an error result, not as an empty optional, which would make
        // the engine report an unknown method instead.
        if (!text)
            return v::Ergebnis(std::unexpected(v::fehler_ungueltig("ungueltiges Format")));
        return v::Ergebnis(v::Wert(std::move(*text)));
    }

    std::optional<std::partial_ordering> vergleichen(const v::Wert &anderer) const override {
        // Any template value may stand on the other side. dynamic_cast gives null for another
        // object type and keeps a null pointer null, so both end as unordered.
        const auto *objekt = dynamic_cast<const DatumZeitObjekt *>(anderer.objekt());
        if (!objekt)
            return std::nullopt;
        return std::partial_ordering(wert_ <=> objekt->wert_);
    }

    bool gleich(const v::Wert &anderer) const override {
        const auto *objekt = dynamic_cast<const DatumZeitObjekt *>(anderer.objekt());
        return objekt && objekt->wert_ == wert_;
    }

private:
    DatumZeit wert_;
};

// Holds no data of its own: items() builds the list anew on each call, in the order of the kern
// table.
class BehinderungsklassenObjekt final : public v::Objekt {
public:
    std::string diagnose() const override { return "BehinderungsklassenBeschreibungen"; }

    std::optional<v::Ergebnis> methode(std::string_view name, const v::Aufruf &aufruf) const override {
        if (name != "items" || !aufruf.positionell.empty() || !aufruf.benannt.empty())
            return std::nullopt;
        v::Liste paare;
        paare.reserve(kern::BEHINDERUNGSKLASSEN_BESCHREIBUNGEN.size());
        for (const auto &eintrag : kern::BEHINDERUNGSKLASSEN_BESCHREIBUNGEN) {
            // The code is wrapped in a one-entry map, so a template reads it as the member value
            // of the first element of a pair.
            nlohmann::ordered_json klasse = {{"value", std::string(eintrag.code)}};
            paare.push_back(v::Wert(v::Liste{wert_als_vorlagenwert(klasse), v::Wert(eintrag.beschreibung)}));
        }
        return v::Ergebnis(v::Wert(std::move(paare)));
    }
};

} // namespace

v::Wert datum_zeit_wert(DatumZeit wert) {
    return v::Wert(std::make_shared<const DatumZeitObjekt>(wert));
}

v::Wert behinderungsklassen_beschreibungen() {
    return v::Wert(std::make_shared<const BehinderungsklassenObjekt>());
}

} // namespace zuq::server
