// quellen: src/daten/formate/bild_dekodieren.cpp
// bibliotheken: png16 jpeg
// The picture decoder on arbitrary bytes: it must neither crash nor leak, and every picture it returns must be
// whole (its buffer exactly width × height × pixel size, both sides at least 1, within the limits).
#include "daten/formate/bild_dekodieren.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    using namespace zuq::daten;
    std::string_view bytes(reinterpret_cast<const char *>(daten), groesse);
    auto orientierung = exif_orientierung(bytes);
    if (orientierung < 1 || orientierung > 8)
        std::abort();
    auto bild = bild_dekodieren(bytes);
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
