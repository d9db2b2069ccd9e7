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
#include <functional>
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

// What a picture's header says, before any pixel is decoded: its stored size (before the orientation), the
// layout its rows come in, and its EXIF orientation (1 when none).
struct Bildangaben {
    std::uint32_t breite = 0;
    std::uint32_t hoehe = 0;
    Pixelformat pixelformat = Pixelformat::Rgb8;
    int orientierung = 1;
};

// The rows of a picture as bild_zeilenweise_dekodieren hands them over.
class Zeilenempfaenger {
public:
    virtual ~Zeilenempfaenger() = default;
    // Once, before the first row; an error text refuses the picture with it (nothing more is decoded).
    virtual std::expected<void, std::string> kopf(const Bildangaben &angaben) = 0;
    // Every row from the top as stored (the orientation is not applied), `breite` pixels of `pixelformat`.
    virtual void zeile(const std::uint8_t *proben) = 0;
};

// Pictures that cannot be had row by row (a PNG stored interlaced) are decoded whole first, and only up to this
// many bytes of decoded samples; so is whatever a caller must hold whole (a picture to be turned).
inline constexpr std::uint64_t BILD_GANZ_HOECHSTENS_BYTES = 128ull * 1024 * 1024;

struct Zeilenfehler {
    enum class Art { abgelehnt, abgebrochen } art = Art::abgelehnt;
    std::string satz; // for `abgelehnt`: one of the messages of bild_dekodieren, or the receiver's own text
};

// The same pictures as bild_dekodieren, refused by the same rules, decoded in the memory of a few rows: the
// receiver gets the header, then each row, and keeps what it needs. `abgebrochen` is asked every few rows;
// true ends the decode (Art::abgebrochen). An interlaced PNG over BILD_GANZ_HOECHSTENS_BYTES is refused with
// bild_zu_gross_fuer_ganz(bezeichnung, …). Never throws for any input; memory that cannot be had, also in the
// receiver, is a refusal with BILD_UNGUELTIG.
std::expected<void, Zeilenfehler> bild_zeilenweise_dekodieren(std::string_view bytes, Zeilenempfaenger &empfaenger,
                                                              const std::function<bool()> &abgebrochen = {},
                                                              std::string_view bezeichnung = "Das Bild");

// "<bezeichnung> ist gedreht oder im Zeilensprungverfahren gespeichert und dafür zu groß: <b> × <h> Pixel
// (höchstens <n> Millionen Pixel)."
std::string bild_zu_gross_fuer_ganz(std::string_view bezeichnung, std::uint32_t breite, std::uint32_t hoehe);

// The Orientation tag (274) of an EXIF block (a TIFF header and IFD0, optionally after "Exif\0\0"): 1 to 8,
// or 1 when the block is missing, unreadable or holds another value.
int exif_orientierung(std::string_view exif);

// Turns the picture by an EXIF orientation (2 to 8 mirror or rotate; 1 and anything else leave it as it is);
// for 5 to 8 width and height change places. Needs memory for a second copy of the pixels.
void orientierung_anwenden(DekodiertesBild &bild, int orientierung);

} // namespace zuq::daten
