#pragma once
// Uploaded pictures (background scans, school stamp, signature) turned from their bytes into upright pixels.
// PNG and JPEG only, told apart by their first bytes, never by a file name or a declared content type.
//
// Sample values are taken as they stand (an ICC profile, gAMA, cHRM, sRGB or cICP is not applied); alpha is
// straight. Nothing here reads a file or keeps state between calls.

#include "kern/bildkopf.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuq::daten {

// Which channels a pixel has, in this order, and how wide one sample is.
enum class Pixelformat { Grau8, GrauAlpha8, Rgb8, Rgba8, Grau16, GrauAlpha16, Rgb16, Rgba16 };

// 1 to 4.
unsigned kanaele(Pixelformat format);
// 1 or 2.
unsigned bytes_je_probe(Pixelformat format);

// An allocator that leaves new bytes as they come: a decoder overwrites every sample anyway, and a refused
// picture then never costs the time of clearing memory it will not use.
template <class T> struct OhneVorbelegung : std::allocator<T> {
    template <class U> struct rebind { using other = OhneVorbelegung<U>; };
    OhneVorbelegung() = default;
    template <class U> OhneVorbelegung(const OhneVorbelegung<U> &) noexcept {}
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... A> void construct(U *p, A &&...a) {
        ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
    }
};

using Pixelpuffer = std::vector<std::uint8_t, OhneVorbelegung<std::uint8_t>>;

// A decoded picture, upright as its EXIF orientation says.
struct DekodiertesBild {
    std::uint32_t breite = 0; // at least 1
    std::uint32_t hoehe = 0;  // at least 1
    Pixelformat pixelformat = Pixelformat::Rgb8;
    // Row by row from the top, each from the left, channels interleaved, no padding between rows. A 16-bit
    // sample takes two bytes in the machine's own byte order (`probe` reads any sample as a number).
    Pixelpuffer pixel;

    std::size_t proben_je_zeile() const { return std::size_t{breite} * kanaele(pixelformat); }
    // Sample number `index` (counted over all channels of all pixels).
    std::uint16_t probe(std::size_t index) const;
};

inline constexpr std::string_view BILD_NUR_JPEG_ODER_PNG = "Nur JPEG- oder PNG-Dateien sind erlaubt.";
inline constexpr std::string_view BILD_UNGUELTIG = "Datei ist kein gültiges JPEG oder PNG.";

// A picture is refused from its header, before any pixel is decoded, when it has more pixels than this or its
// decoded samples would take more bytes: a few kilobytes of PNG or JPEG can declare a picture of gigabytes.
// The same limits hold for every other reader of pictures (kern/bildkopf.hpp).
inline constexpr std::uint64_t BILD_HOECHSTENS_PIXEL = kern::BILD_HOECHSTENS_PIXEL;
inline constexpr std::uint64_t BILD_HOECHSTENS_BYTES = kern::BILD_HOECHSTENS_BYTES;

// The uploaded bytes as an upright picture, or one of the two messages above: BILD_NUR_JPEG_ODER_PNG for the
// signature of a BMP, GIF, TIFF or WebP file; BILD_UNGUELTIG for anything that is neither PNG nor JPEG, for a
// PNG or JPEG the decoder cannot read whole (damaged, truncated, an unsupported variant), and for a picture
// over the limits above or whose memory cannot be had. PNG gives any of the eight formats, JPEG Grau8 or Rgb8
// (CMYK and YCCK are turned into RGB). Never throws for any input.
std::expected<DekodiertesBild, std::string> bild_dekodieren(std::string_view bytes);

// The Orientation tag (274) of an EXIF block (a TIFF header and IFD0, optionally after "Exif\0\0"): 1 to 8,
// or 1 when the block is missing, unreadable or holds another value.
int exif_orientierung(std::string_view exif);

// Turns the picture by an EXIF orientation (2 to 8 mirror or rotate; 1 and anything else leave it as it is);
// for 5 to 8 width and height change places. Needs memory for a second copy of the pixels.
void orientierung_anwenden(DekodiertesBild &bild, int orientierung);

} // namespace zuq::daten
