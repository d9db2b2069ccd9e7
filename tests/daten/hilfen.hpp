// Gemeinsame Helfer der Speichertests: ein Temp-Ordner je Test und zwei feste Schluessel.
#pragma once

#include "daten/speicher/datenbank.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/temp_ordner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zuq::daten::test {

namespace fs = std::filesystem;

using zuq::test::TempOrdner;

inline const std::string SCHLUESSEL_A(64, 'a');
inline const std::string SCHLUESSEL_B = std::string(32, '0') + std::string(32, 'F');

// Oeffnet oder scheitert den Test.
inline Verbindung oeffne(const fs::path &pfad, const std::string &schluessel = SCHLUESSEL_A) {
    auto v = oeffne_datenbank(zuq::test::prozess(), pfad, schluessel);
    if (!v)
        throw std::runtime_error("oeffne_datenbank: " + v.error().anzeige());
    return std::move(*v);
}

inline std::string in_klammern(const std::string &text) {
    return std::string("<").append(text).append(">");
}

inline std::string text_abfrage(Verbindung &v, std::string_view sql) {
    auto st = v.vorbereiten(sql);
    if (!st)
        return in_klammern(st.error().anzeige());
    auto z = st->schritt();
    if (!z || !*z)
        return "<keine Zeile>";
    auto t = st->text(0);
    if (!t) {
        auto g = st->ganzzahl(0);
        return g ? std::to_string(*g) : in_klammern(t.error().anzeige());
    }
    return *t;
}

} // namespace zuq::daten::test
