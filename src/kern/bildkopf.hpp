#pragma once
// The size a PNG declares in its header, and the limits of every picture the program decodes, whatever way
// it came in (an upload, a restored backup, an imported event, a file put into the event folder by hand).
//
// A few kilobytes of PNG can declare a picture of gigabytes: a reader asks here before it hands the bytes to a
// decoder that allocates the whole picture.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::kern {

// A picture is refused when it has more pixels than this or its decoded samples would take more bytes.
inline constexpr std::uint64_t BILD_HOECHSTENS_PIXEL = 100'000'000;
inline constexpr std::uint64_t BILD_HOECHSTENS_BYTES = 512ull * 1024 * 1024;

struct Bildkopf {
    std::uint32_t breite = 0;
    std::uint32_t hoehe = 0;
    std::uint64_t bytes_je_pixel = 0; // of the decoded samples: channels × bytes per sample (a palette as RGBA)
};

// The PNG signature and its first chunk IHDR, read without looking at anything behind it. None when the bytes
// do not begin so (not a PNG, cut short, a zero side, an unknown colour type or bit depth).
std::optional<Bildkopf> png_kopf_lesen(std::string_view bytes);

// Whether a picture of this header lies within both limits (a side of 0 never does).
bool bild_im_rahmen(const Bildkopf &kopf);

// The header of a PNG that is within the limits, or the sentence for the user: "<bezeichnung> ist kein
// lesbares PNG-Bild." or "<bezeichnung> ist zu groß: <breite> × <hoehe> Pixel (höchstens 100 Millionen Pixel
// und 512 MB)." `bezeichnung` names the picture ("Der Schulstempel").
std::expected<Bildkopf, std::string> png_pruefen(std::string_view bytes, std::string_view bezeichnung);

} // namespace zuq::kern
