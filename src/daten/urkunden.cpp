#include "daten/urkunden.hpp"

#include "daten/dateien.hpp"

namespace zuq::daten {

kern::UrkundenLayout lade_urkunden_layout(const std::filesystem::path &pfad) {
    auto standard = kern::standard_urkunden_layout();
    auto gespeichert = lies_json_datei(pfad);
    if (!gespeichert || !gespeichert->is_object())
        return standard;
    kern::layout_ergaenzen(*gespeichert, standard);
    kern::layout_normalisieren(*gespeichert);
    return std::move(*gespeichert);
}

} // namespace zuq::daten
