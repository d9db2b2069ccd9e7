// quellen: src/daten/formate/bild_dekodieren.cpp
// bibliotheken: png16 jpeg fmt::fmt
// The picture decoder on arbitrary bytes: it must neither crash nor leak, and every picture it returns must be
// whole (its buffer exactly width × height × pixel size, both sides at least 1, within the limits). The row by
// row decoder on the same bytes takes what the whole one takes (or refuses it as too large to hold whole) and
// hands over exactly its rows.
#include "daten/formate/bild_dekodieren.hpp"

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>

namespace {

struct Zaehler : zuq::daten::Zeilenempfaenger {
    zuq::daten::Bildangaben angaben;
    std::uint64_t zeilen = 0;
    std::expected<void, std::string> kopf(const zuq::daten::Bildangaben &a) override {
        angaben = a;
        return {};
    }
    void zeile(const std::uint8_t *p) override { zeilen += p != nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    using namespace zuq::daten;
    std::string_view bytes(reinterpret_cast<const char *>(daten), groesse);
    Zaehler zaehler;
    auto zeilenweise = bild_zeilenweise_dekodieren(bytes, zaehler);
    if (zeilenweise && zaehler.zeilen != zaehler.angaben.hoehe)
        std::abort();
    auto orientierung = exif_orientierung(bytes);
    if (orientierung < 1 || orientierung > 8)
        std::abort();
    auto bild = bild_dekodieren(bytes);
    if (bild && !zeilenweise && zeilenweise.error().satz.find("Zeilensprung") == std::string::npos)
        std::abort();
    if (bild && zeilenweise &&
        std::uint64_t{zaehler.angaben.breite} * zaehler.angaben.hoehe != std::uint64_t{bild->breite} * bild->hoehe)
        std::abort();
    if (!bild) {
        if (bild.error() != BILD_UNGUELTIG && bild.error() != BILD_NUR_JPEG_ODER_PNG)
            std::abort();
        return 0;
    }
    const std::uint64_t pixel = std::uint64_t{bild->breite} * bild->hoehe;
    if (bild->breite < 1 || bild->hoehe < 1 || pixel > BILD_HOECHSTENS_PIXEL)
        std::abort();
    if (bild->pixel.size() != pixel * kanaele(bild->pixelformat) * bytes_je_probe(bild->pixelformat))
        std::abort();
    // Every sample is readable.
    unsigned summe = 0;
    for (std::size_t i = 0; i < bild->proben_je_zeile() * bild->hoehe; i += 97)
        summe += bild->probe(i);
    return static_cast<int>(summe & 0);
}
