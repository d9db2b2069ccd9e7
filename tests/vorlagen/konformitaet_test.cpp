// Renders the cases recorded from Jinja2 (tests/vorlagen/faelle/*.json, re-recorded by
// faelle_aufnehmen.py) with the engine and compares the output byte for byte.
#include "vorlagen/umgebung.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zuq::vorlagen {
namespace {

using Json = nlohmann::ordered_json;

// Walks the JSON recursively. ordered_json keeps object keys in file order and they are inserted
// in that order, which matters to cases that loop over a map or print one.
Wert als_wert(const Json &j) {
    switch (j.type()) {
    case Json::value_t::null:
        return Wert(Keiner{});
    case Json::value_t::boolean:
        return Wert(j.get<bool>());
    case Json::value_t::number_integer:
        return Wert(j.get<std::int64_t>());
    // The parser stores non-negative integers as unsigned, so 5 arrives here and -5 in the branch
    // above; numbers beyond INT64_MAX keep their value.
    case Json::value_t::number_unsigned:
        return Wert(j.get<std::uint64_t>());
    case Json::value_t::number_float:
        return Wert(j.get<double>());
    case Json::value_t::string:
        return Wert(j.get<std::string>());
    case Json::value_t::array: {
        Liste l;
        for (auto &e : j)
            l.push_back(als_wert(e));
        return Wert(std::move(l));
    }
    case Json::value_t::object: {
        Abbildung m;
        for (auto &[k, v] : j.items())
            m.setzen(Wert(k), als_wert(v));
        return Wert(std::move(m));
    }
    default:
        return {};
    }
}

struct Fall {
    std::string datei, name, vorlage_name, vorlage;
    // Name and source of the templates that the case's own template may extend, include or import.
    std::vector<std::pair<std::string, std::string>> weitere;
    Json kontext;
    std::optional<std::string> erwartet; // nullopt: Jinja2 refuses the template or the render
};

// Malformed JSON, or a case without "name" or "vorlage", throws out of the calling test.
std::vector<Fall> faelle_lesen() {
    std::vector<std::filesystem::path> pfade;
    for (auto &e : std::filesystem::directory_iterator(ZUQ_VORLAGEN_FAELLE)) {
        if (e.path().extension() == ".json")
            pfade.push_back(e.path());
    }
    // Directory iteration has no specified order; sorting gives each run the same sequence of
    // cases.
    std::sort(pfade.begin(), pfade.end());
    std::vector<Fall> faelle;
    for (auto &p : pfade) {
        std::ifstream ein(p, std::ios::binary);
        Json liste = Json::parse(ein);
        for (auto &j : liste) {
            Fall f;
            f.datei = p.filename().string();
            f.name = j.at("name").get<std::string>();
            // The name matters because escaping is chosen by it: the default ends in .txt, which
            // renders unescaped, so a case about HTML escaping has to give its own "datei".
            f.vorlage_name = j.value("datei", std::string("fall.txt"));
            f.vorlage = j.at("vorlage").get<std::string>();
            if (j.contains("vorlagen")) {
                for (auto &[n, q] : j["vorlagen"].items())
                    f.weitere.emplace_back(n, q.get<std::string>());
            }
            f.kontext = j.value("kontext", Json::object());
            // A recorded text wins; without one, "fehler": true leaves erwartet empty and so
            // expects a refusal. With neither, the test fails here, yet the case is still added
            // and later handled like an expected refusal.
            if (j.contains("erwartet"))
                f.erwartet = j["erwartet"].get<std::string>();
            else if (!j.value("fehler", false))
                ADD_FAILURE() << f.datei << ": case " << f.name << " is not recorded (faelle_aufnehmen.py)";
            faelle.push_back(std::move(f));
        }
    }
    return faelle;
}

// The standard environment with the engine's Python-compatible methods, as the server uses it.
std::expected<std::string, Fehler> rendern(const Fall &f) {
    Umgebung u;
    u.methoden_setzen(kompatible_methode);
    for (auto &[n, q] : f.weitere) {
        // A refusal while adding is returned like one while rendering, so an expected error may
        // come from either step.
        if (auto r = u.vorlage_hinzufuegen(n, q); !r)
            return std::unexpected(r.error());
    }
    if (auto r = u.vorlage_hinzufuegen(f.vorlage_name, f.vorlage); !r)
        return std::unexpected(r.error());
    return u.rendern(f.vorlage_name, als_wert(f.kontext));
}

TEST(Konformitaet, JederFallRendertWieJinja2) {
    auto faelle = faelle_lesen();
    // The files cover every filter, test, method and statement; an empty read is a broken path.
    ASSERT_GT(faelle.size(), 100u);
    for (auto &f : faelle) {
        SCOPED_TRACE(f.datei + ": " + f.name + "\n" + f.vorlage);
        auto r = rendern(f);
        if (!f.erwartet) {
            // The message is built only when the check fails, which is exactly when r holds a
            // value to dereference.
            EXPECT_FALSE(r.has_value()) << "Jinja2 refuses this case, the engine renders: " << *r;
            continue;
        }
        if (!r) {
            ADD_FAILURE() << "the engine refuses: " << r.error().ausfuehrlich();
            continue;
        }
        EXPECT_EQ(*r, *f.erwartet);
    }
}

} // namespace
} // namespace zuq::vorlagen
