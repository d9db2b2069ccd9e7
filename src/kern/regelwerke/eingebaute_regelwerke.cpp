// The two built-in rule sets in four once-only cells: per text the typed and the generic JSON form, each
// read on its own first use. The cells are function-local statics: the first caller reads, concurrent callers
// wait (a language guarantee), and afterwards every thread reads without a lock. No value is ever changed or freed.
#include "kern/programmfehler.hpp"
#include "kern/regelwerke/konfiguration.hpp"
#include "regelwerke_json.hpp"

#include <fmt/format.h>

namespace zuq::kern {
namespace {

using Json = nlohmann::ordered_json;

std::string_view eingebauter_text(std::string_view schluessel, std::string_view meldung) {
    auto text = ressourcen::regelwerke_json_finden(fmt::format("{}.json", schluessel));
    if (!text)
        programmfehler(fmt::format("{}: eingebaute Datei {}.json fehlt", meldung, schluessel));
    return *text;
}

Regelwerk typisiert_laden(std::string_view schluessel) {
    const auto meldung = fmt::format("Regelwerk {} fehlerhaft", schluessel);
    return regelwerk_aus_json(schluessel, eingebauter_text(schluessel, meldung));
}

Json allgemein_laden(std::string_view schluessel, std::string_view meldung) {
    const auto text = eingebauter_text(schluessel, meldung);
    try {
        return Json::parse(text);
    } catch (const Json::parse_error &fehler) {
        programmfehler(fmt::format("{}: {}", meldung, fehler.what()));
    }
}

const RegelwerkJson &wettbewerb_json() {
    static const RegelwerkJson wert(allgemein_laden(REGELWERK_WETTBEWERB, "Regelwerk Wettbewerb lesbar"));
    return wert;
}

const RegelwerkJson &wettkampf_json() {
    static const RegelwerkJson wert(allgemein_laden(REGELWERK_WETTKAMPF, "Regelwerk Wettkampf lesbar"));
    return wert;
}

} // namespace

const Regelwerk &regelwerk_wettbewerb() {
    static const Regelwerk wert = typisiert_laden(REGELWERK_WETTBEWERB);
    return wert;
}

const Regelwerk &regelwerk_wettkampf() {
    static const Regelwerk wert = typisiert_laden(REGELWERK_WETTKAMPF);
    return wert;
}

const Regelwerk &regelwerk_fuer(Wertungssystem system) {
    return system == Wertungssystem::wettbewerb ? regelwerk_wettbewerb() : regelwerk_wettkampf();
}

const Json &regelwerk_wettbewerb_json() {
    return wettbewerb_json().wert();
}
const Json &regelwerk_wettkampf_json() {
    return wettkampf_json().wert();
}

void eingebaute_regelwerke_laden() {
    regelwerk_wettbewerb();
    regelwerk_wettkampf();
    regelwerk_wettbewerb_json();
    regelwerk_wettkampf_json();
}

// ---------------------------------------------------------------------------------------------------------

RegelwerkJson::RegelwerkJson(Json wert) : wert_(std::move(wert)) {
    // The index holds pointers into wert_'s heap storage, which no later operation changes.
    if (!wert_.is_object())
        return;
    const auto sportarten = wert_.find("sportarten");
    if (sportarten == wert_.end() || !sportarten->is_object())
        return;
    for (const auto &[sportart_schluessel, sportart] : sportarten->items()) {
        if (!sportart.is_object())
            continue;
        const auto disziplinen = sportart.find("disziplinen");
        if (disziplinen == sportart.end() || !disziplinen->is_object())
            continue;
        for (const auto &[schluessel, disziplin] : disziplinen->items()) {
            // The first sport that holds a key decides, even where its discipline is no object.
            auto [eintrag, neu] = disziplinen_.try_emplace(schluessel);
            if (!neu || !disziplin.is_object())
                continue;
            for (const auto &[feld, wert] : disziplin.items())
                eintrag->second.emplace(feld, &wert);
        }
    }
}

std::optional<Json> RegelwerkJson::nachschlagen(std::string_view disziplin, std::string_view feld) const {
    const auto d = disziplinen_.find(disziplin);
    if (d == disziplinen_.end())
        return std::nullopt;
    const auto f = d->second.find(feld);
    if (f == d->second.end() || f->second->is_null())
        return std::nullopt;
    return *f->second;
}

std::optional<Json> disziplin_nachschlagen(Wertungssystem system, std::string_view disziplin, std::string_view feld) {
    const auto &regelwerk = system == Wertungssystem::wettbewerb ? wettbewerb_json() : wettkampf_json();
    return regelwerk.nachschlagen(disziplin, feld);
}

} // namespace zuq::kern
