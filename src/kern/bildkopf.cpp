#include "kern/bildkopf.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zuq::kern {

namespace {

std::uint32_t gross_endian_lesen(std::string_view bytes, std::size_t stelle) {
    std::uint32_t wert = 0;
    for (std::size_t i = 0; i < 4; ++i)
        wert = (wert << 8) | static_cast<unsigned char>(bytes[stelle + i]);
    return wert;
}

// Channels of a colour type as decoded: a palette becomes RGB, or RGBA with a transparency chunk, which the
// header does not tell; the larger counts.
std::optional<std::uint64_t> kanaele_des_farbtyps(unsigned farbtyp) {
    switch (farbtyp) {
    case 0:
        return 1; // grey
    case 2:
        return 3; // RGB
    case 3:
        return 4; // palette
    case 4:
        return 2; // grey and alpha
    case 6:
        return 4; // RGBA
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<Bildkopf> png_kopf_lesen(std::string_view bytes) {
    using namespace std::string_view_literals;
    constexpr auto SIGNATUR = "\x89PNG\r\n\x1a\n"sv;
    // Signature, chunk length 13, "IHDR", width, height, bit depth, colour type.
    if (bytes.size() < SIGNATUR.size() + 8 + 10 || !bytes.starts_with(SIGNATUR))
        return std::nullopt;
    if (gross_endian_lesen(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    Bildkopf kopf;
    kopf.breite = gross_endian_lesen(bytes, 16);
    kopf.hoehe = gross_endian_lesen(bytes, 20);
    const auto tiefe = static_cast<unsigned char>(bytes[24]);
    const auto kanaele = kanaele_des_farbtyps(static_cast<unsigned char>(bytes[25]));
    if (kopf.breite == 0 || kopf.hoehe == 0 || !kanaele ||
        (tiefe != 1 && tiefe != 2 && tiefe != 4 && tiefe != 8 && tiefe != 16))
        return std::nullopt;
    kopf.bytes_je_pixel = *kanaele * (tiefe == 16 ? 2 : 1);
    return kopf;
}

bool bild_im_rahmen(const Bildkopf &kopf) {
    if (kopf.breite == 0 || kopf.hoehe == 0)
        return false;
    // Both sides are below 2^32, so their product fits; the byte count is compared without multiplying past it.
    const std::uint64_t pixel = std::uint64_t{kopf.breite} * kopf.hoehe;
    return pixel <= BILD_HOECHSTENS_PIXEL &&
           pixel <= BILD_HOECHSTENS_BYTES / std::max<std::uint64_t>(kopf.bytes_je_pixel, 1);
}

std::expected<Bildkopf, std::string> png_pruefen(std::string_view bytes, std::string_view bezeichnung) {
    auto kopf = png_kopf_lesen(bytes);
    if (!kopf)
        return std::unexpected(fmt::format("{} ist kein lesbares PNG-Bild.", bezeichnung));
    if (!bild_im_rahmen(*kopf))
        return std::unexpected(fmt::format("{} ist zu groß: {} × {} Pixel (höchstens {} Millionen Pixel und {} MB).",
                                           bezeichnung, kopf->breite, kopf->hoehe, BILD_HOECHSTENS_PIXEL / 1'000'000,
                                           BILD_HOECHSTENS_BYTES / (1024 * 1024)));
    return *kopf;
}

} // namespace zuq::kern
