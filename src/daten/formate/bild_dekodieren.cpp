// PNG through libpng, JPEG through libjpeg(-turbo), both from memory.
//
// Both libraries report a fatal error by calling a handler that must not return; the only sound way out of
// them is longjmp (an exception must not unwind through their C frames). So every call into a library runs
// inside one of the small functions below marked "jump frame": it calls setjmp itself, and while it runs only
// trivially destructible objects live in it and in the library frames above it, so a longjmp back into it
// skips no destructor. Every C++ object that owns memory (the pixel buffer, the row pointers) is made by the
// caller of a jump frame, outside it, before the frame is entered; an allocation failure there is an
// ordinary std::bad_alloc in C++ code. The library state itself lives in a plain struct of the caller, and a
// guard destroys it on every way out. The callbacks we hand to the libraries throw nothing.
#include "daten/formate/bild_dekodieren.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include <fmt/format.h>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace zuq::daten {

unsigned kanaele(Pixelformat format) {
    switch (format) {
    case Pixelformat::Grau8:
    case Pixelformat::Grau16:
        return 1;
    case Pixelformat::GrauAlpha8:
    case Pixelformat::GrauAlpha16:
        return 2;
    case Pixelformat::Rgb8:
    case Pixelformat::Rgb16:
        return 3;
    case Pixelformat::Rgba8:
    case Pixelformat::Rgba16:
        return 4;
    }
    return 1;
}

unsigned bytes_je_probe(Pixelformat format) {
    switch (format) {
    case Pixelformat::Grau16:
    case Pixelformat::GrauAlpha16:
    case Pixelformat::Rgb16:
    case Pixelformat::Rgba16:
        return 2;
    default:
        return 1;
    }
}

std::uint16_t DekodiertesBild::probe(std::size_t index) const {
    if (bytes_je_probe(pixelformat) == 1)
        return pixel[index];
    std::uint16_t wert;
    std::memcpy(&wert, pixel.data() + 2 * index, 2);
    return wert;
}

// ---------------------------------------------------------------------------------------------------------
// EXIF orientation

namespace {

std::uint32_t lies_zahl(std::string_view b, std::size_t pos, std::size_t breite, bool klein_zuerst) {
    std::uint32_t wert = 0;
    for (std::size_t i = 0; i < breite; ++i) {
        auto byte = static_cast<unsigned char>(b[pos + (klein_zuerst ? breite - 1 - i : i)]);
        wert = (wert << 8) | byte;
    }
    return wert;
}

} // namespace

int exif_orientierung(std::string_view exif) {
    if (exif.starts_with(std::string_view("Exif\0\0", 6)))
        exif.remove_prefix(6);
    if (exif.size() < 8)
        return 1;
    bool klein_zuerst;
    if (exif.starts_with("II"))
        klein_zuerst = true;
    else if (exif.starts_with("MM"))
        klein_zuerst = false;
    else
        return 1;
    if (lies_zahl(exif, 2, 2, klein_zuerst) != 42)
        return 1;
    std::uint64_t ifd = lies_zahl(exif, 4, 4, klein_zuerst);
    if (ifd + 2 > exif.size())
        return 1;
    auto eintraege = lies_zahl(exif, ifd, 2, klein_zuerst);
    for (std::uint64_t i = 0; i < eintraege; ++i) {
        std::uint64_t pos = ifd + 2 + 12 * i;
        if (pos + 12 > exif.size())
            return 1;
        if (lies_zahl(exif, pos, 2, klein_zuerst) != 274)
            continue;
        // SHORT, one value: it stands in the first two bytes of the value field.
        if (lies_zahl(exif, pos + 2, 2, klein_zuerst) != 3 || lies_zahl(exif, pos + 4, 4, klein_zuerst) < 1)
            return 1;
        auto wert = lies_zahl(exif, pos + 8, 2, klein_zuerst);
        return wert >= 1 && wert <= 8 ? static_cast<int>(wert) : 1;
    }
    return 1;
}

namespace {

// Copies every target pixel from its source: the source position is affine in the target position, and the
// picture is walked in tiles so that turning by 90 degrees does not read a new cache line for every pixel.
template <std::size_t PX>
void umordnen(const std::uint8_t *quelle, std::uint8_t *ziel, std::size_t nb, std::size_t nh, std::ptrdiff_t je_x,
              std::ptrdiff_t je_y, std::ptrdiff_t anfang) {
    constexpr std::size_t KACHEL = 64;
    for (std::size_t ky = 0; ky < nh; ky += KACHEL)
        for (std::size_t kx = 0; kx < nb; kx += KACHEL) {
            const std::size_t ey = std::min(nh, ky + KACHEL), ex = std::min(nb, kx + KACHEL);
            for (std::size_t y = ky; y < ey; ++y) {
                const std::uint8_t *q =
                    quelle + anfang + static_cast<std::ptrdiff_t>(y) * je_y + static_cast<std::ptrdiff_t>(kx) * je_x;
                std::uint8_t *z = ziel + (y * nb + kx) * PX;
                for (std::size_t x = kx; x < ex; ++x, q += je_x, z += PX)
                    std::memcpy(z, q, PX);
            }
        }
}

} // namespace

void orientierung_anwenden(DekodiertesBild &bild, int orientierung) {
    if (orientierung < 2 || orientierung > 8)
        return;
    const auto b = static_cast<std::ptrdiff_t>(bild.breite), h = static_cast<std::ptrdiff_t>(bild.hoehe);
    // Source column sx = ax·x + bx·y + cx and row sy = ay·x + by·y + cy of target pixel (x, y), as the EXIF
    // standard places the stored rows and columns.
    std::ptrdiff_t ax = 0, bx = 0, cx = 0, ay = 0, by = 0, cy = 0;
    switch (orientierung) {
    case 2: // mirrored left to right
        ax = -1, cx = b - 1, by = 1;
        break;
    case 3: // turned by 180 degrees
        ax = -1, cx = b - 1, by = -1, cy = h - 1;
        break;
    case 4: // mirrored top to bottom
        ax = 1, by = -1, cy = h - 1;
        break;
    case 5: // mirrored along the main diagonal
        bx = 1, ay = 1;
        break;
    case 6: // to be turned 90 degrees clockwise
        bx = 1, ay = -1, cy = h - 1;
        break;
    case 7: // mirrored along the other diagonal
        bx = -1, cx = b - 1, ay = -1, cy = h - 1;
        break;
    case 8: // to be turned 90 degrees anticlockwise
        bx = -1, cx = b - 1, ay = 1;
        break;
    }
    const std::size_t px = std::size_t{kanaele(bild.pixelformat)} * bytes_je_probe(bild.pixelformat);
    const auto p = static_cast<std::ptrdiff_t>(px);
    const bool getauscht = orientierung >= 5;
    const std::size_t nb = getauscht ? bild.hoehe : bild.breite, nh = getauscht ? bild.breite : bild.hoehe;
    const std::ptrdiff_t je_x = (ay * b + ax) * p, je_y = (by * b + bx) * p, anfang = (cy * b + cx) * p;
    Pixelpuffer neu(bild.pixel.size());
    const auto *q = bild.pixel.data();
    switch (px) {
    case 1:
        umordnen<1>(q, neu.data(), nb, nh, je_x, je_y, anfang);
        break;
    case 2:
        umordnen<2>(q, neu.data(), nb, nh, je_x, je_y, anfang);
        break;
    case 3:
        umordnen<3>(q, neu.data(), nb, nh, je_x, je_y, anfang);
        break;
    case 4:
        umordnen<4>(q, neu.data(), nb, nh, je_x, je_y, anfang);
        break;
    case 6:
        umordnen<6>(q, neu.data(), nb, nh, je_x, je_y, anfang);
        break;
    default:
        umordnen<8>(q, neu.data(), nb, nh, je_x, je_y, anfang);
        break;
    }
    bild.pixel = std::move(neu);
    bild.breite = static_cast<std::uint32_t>(nb);
    bild.hoehe = static_cast<std::uint32_t>(nh);
}

namespace {

// True when a picture of this size is to be decoded at all (see BILD_HOECHSTENS_*).
bool im_rahmen(std::uint64_t breite, std::uint64_t hoehe, Pixelformat format) {
    if (breite == 0 || hoehe == 0 || breite * hoehe > BILD_HOECHSTENS_PIXEL)
        return false;
    return breite * hoehe * kanaele(format) * bytes_je_probe(format) <= BILD_HOECHSTENS_BYTES;
}

// ---------------------------------------------------------------------------------------------------------
// JPEG

// A progressive JPEG of a few kilobytes can hold thousands of tiny scans, each a full pass over the picture.
constexpr int JPEG_HOECHSTENS_SCANS = 500;

struct JpegFehler {
    jpeg_error_mgr basis; // first: libjpeg hands back a pointer to it
    std::jmp_buf sprung;
};

struct JpegLauf {
    jpeg_decompress_struct info;
    JpegFehler fehler;
    jpeg_progress_mgr fortschritt;
    bool cmyk_umgekehrt; // Adobe writes CMYK inverted (255 is no ink); its APP14 marker tells
};

[[noreturn]] void jpeg_abbruch(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFehler *>(info->err)->sprung, 1);
}

// Trace messages and most warnings are harmless. Data that ends early is not: libjpeg would fill the rest of
// the picture grey and call it a success, so a truncated or damaged upload would be stored as such.
void jpeg_meldung(j_common_ptr info, int stufe) {
    if (stufe >= 0)
        return;
    int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC)
        jpeg_abbruch(info);
}

void jpeg_still(j_common_ptr) {}

void jpeg_fortschritt(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > JPEG_HOECHSTENS_SCANS)
        jpeg_abbruch(info);
}

// Jump frame: creates the decoder, reads the header up to the first scan and picks the output colours.
bool jpeg_kopf_lesen(JpegLauf &lauf, const unsigned char *daten, std::size_t laenge) {
    lauf.info.err = jpeg_std_error(&lauf.fehler.basis);
    lauf.fehler.basis.error_exit = jpeg_abbruch;
    lauf.fehler.basis.emit_message = jpeg_meldung;
    lauf.fehler.basis.output_message = jpeg_still;
    if (setjmp(lauf.fehler.sprung) != 0)
        return false;
    jpeg_create_decompress(&lauf.info);
    // libjpeg's own buffers (a progressive picture keeps all its coefficients) get the same bound as ours.
    lauf.info.mem->max_memory_to_use = static_cast<long>(BILD_HOECHSTENS_BYTES);
    lauf.fortschritt.progress_monitor = jpeg_fortschritt;
    lauf.info.progress = &lauf.fortschritt;
    jpeg_mem_src(&lauf.info, daten, static_cast<unsigned long>(laenge));
    jpeg_save_markers(&lauf.info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&lauf.info, TRUE) != JPEG_HEADER_OK)
        return false;
    switch (lauf.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        lauf.info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        lauf.info.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        lauf.info.out_color_space = JCS_CMYK;
        lauf.cmyk_umgekehrt = lauf.info.saw_Adobe_marker;
        break;
    default:
        return false;
    }
    jpeg_calc_output_dimensions(&lauf.info);
    return true;
}

void cmyk_in_rgb(const unsigned char *cmyk, std::uint8_t *rgb, std::size_t breite, bool umgekehrt) {
    for (std::size_t x = 0; x < breite; ++x, cmyk += 4, rgb += 3) {
        unsigned k = umgekehrt ? cmyk[3] : 255u - cmyk[3];
        for (int i = 0; i < 3; ++i) {
            unsigned c = umgekehrt ? cmyk[i] : 255u - cmyk[i];
            rgb[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
        }
    }
}

// Jump frame: the next row into `ziel`; four-component pictures go through `cmyk_zeile` first.
bool jpeg_zeile_lesen(JpegLauf &lauf, std::uint8_t *ziel, unsigned char *cmyk_zeile) {
    if (setjmp(lauf.fehler.sprung) != 0)
        return false;
    JSAMPROW zeile = cmyk_zeile ? cmyk_zeile : ziel;
    if (jpeg_read_scanlines(&lauf.info, &zeile, 1) != 1)
        return false;
    if (cmyk_zeile)
        cmyk_in_rgb(cmyk_zeile, ziel, lauf.info.output_width, lauf.cmyk_umgekehrt);
    return true;
}

// Jump frame: starts the decompression (a progressive picture allocates its coefficients here).
bool jpeg_beginnen(JpegLauf &lauf) {
    if (setjmp(lauf.fehler.sprung) != 0)
        return false;
    return jpeg_start_decompress(&lauf.info);
}

// One JPEG decoder over the bytes, destroyed with it.
struct JpegLeser {
    JpegLauf lauf{};
    std::vector<unsigned char> cmyk;
    ~JpegLeser() { jpeg_destroy_decompress(&lauf.info); } // also right for a never created decoder

    // The header within the limits, or nothing.
    std::optional<Bildangaben> oeffnen(std::string_view bytes) {
        if (!jpeg_kopf_lesen(lauf, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()))
            return std::nullopt;
        Bildangaben angaben;
        for (auto *m = lauf.info.marker_list; m != nullptr; m = m->next)
            if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
                angaben.orientierung =
                    exif_orientierung(std::string_view(reinterpret_cast<const char *>(m->data), m->data_length));
                break;
            }
        angaben.breite = lauf.info.output_width;
        angaben.hoehe = lauf.info.output_height;
        angaben.pixelformat = lauf.info.out_color_space == JCS_GRAYSCALE ? Pixelformat::Grau8 : Pixelformat::Rgb8;
        if (!im_rahmen(angaben.breite, angaben.hoehe, angaben.pixelformat))
            return std::nullopt;
        if (lauf.info.out_color_space == JCS_CMYK)
            cmyk.resize(std::size_t{angaben.breite} * 4);
        return angaben;
    }
    bool beginnen() { return jpeg_beginnen(lauf); }
    // The rest of the file after the last row (normally just EOI) is not read: a picture that is complete
    // is not refused for what follows it.
    bool zeile(std::uint8_t *ziel) { return jpeg_zeile_lesen(lauf, ziel, cmyk.empty() ? nullptr : cmyk.data()); }
};

std::expected<DekodiertesBild, std::string> jpeg_dekodieren(std::string_view bytes) {
    const auto ungueltig = std::unexpected(std::string(BILD_UNGUELTIG));
    JpegLeser leser;
    auto angaben = leser.oeffnen(bytes);
    if (!angaben)
        return ungueltig;
    DekodiertesBild bild;
    bild.breite = angaben->breite;
    bild.hoehe = angaben->hoehe;
    bild.pixelformat = angaben->pixelformat;
    bild.pixel.resize(bild.proben_je_zeile() * bild.hoehe);
    if (!leser.beginnen())
        return ungueltig;
    for (std::size_t y = 0; y < bild.hoehe; ++y)
        if (!leser.zeile(bild.pixel.data() + y * bild.proben_je_zeile()))
            return ungueltig;
    orientierung_anwenden(bild, angaben->orientierung);
    return bild;
}

// ---------------------------------------------------------------------------------------------------------
// PNG

// libpng's own allocations (chunk data, row and zlib buffers) are bounded like our pixel buffer.
struct PngSpeicher {
    std::size_t belegt;
};

constexpr std::size_t PNG_KOPF = alignof(std::max_align_t);

png_voidp png_belegen(png_structp png, png_alloc_size_t n) {
    auto *speicher = static_cast<PngSpeicher *>(png_get_mem_ptr(png));
    if (n > BILD_HOECHSTENS_BYTES - PNG_KOPF || speicher->belegt + n + PNG_KOPF > BILD_HOECHSTENS_BYTES)
        return nullptr;
    auto *block = static_cast<unsigned char *>(std::malloc(n + PNG_KOPF));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &n, sizeof n);
    speicher->belegt += n + PNG_KOPF;
    return block + PNG_KOPF;
}

void png_freigeben(png_structp png, png_voidp p) {
    if (p == nullptr)
        return;
    auto *block = static_cast<unsigned char *>(p) - PNG_KOPF;
    png_alloc_size_t n;
    std::memcpy(&n, block, sizeof n);
    static_cast<PngSpeicher *>(png_get_mem_ptr(png))->belegt -= n + PNG_KOPF;
    std::free(block);
}

struct PngQuelle {
    const unsigned char *daten;
    std::size_t rest;
};

void png_lesen(png_structp png, png_bytep ziel, std::size_t n) {
    auto *quelle = static_cast<PngQuelle *>(png_get_io_ptr(png));
    if (n > quelle->rest)
        png_error(png, "Datei endet vorzeitig");
    std::memcpy(ziel, quelle->daten, n);
    quelle->daten += n;
    quelle->rest -= n;
}

[[noreturn]] void png_abbruch(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void png_warnung(png_structp, png_const_charp) {}

struct PngLauf {
    png_structp png;
    png_infop info;
    PngSpeicher speicher;
    PngQuelle quelle;
    png_uint_32 breite, hoehe;
    int kanaele, bittiefe;
    std::size_t zeilenbytes;
    png_bytep exif;
    png_uint_32 exif_laenge;
    bool zeilensprung;
};

// Jump frame: reads the chunks before the image data and sets the expansions that give the eight layouts.
bool png_kopf_lesen(PngLauf &lauf) {
    if (setjmp(png_jmpbuf(lauf.png)) != 0)
        return false;
    png_set_read_fn(lauf.png, &lauf.quelle, png_lesen);
    png_read_info(lauf.png, lauf.info);
    int farbtyp = png_get_color_type(lauf.png, lauf.info);
    int tiefe = png_get_bit_depth(lauf.png, lauf.info);
    if (farbtyp == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(lauf.png);
    if (farbtyp == PNG_COLOR_TYPE_GRAY && tiefe < 8)
        png_set_expand_gray_1_2_4_to_8(lauf.png);
    if (png_get_valid(lauf.png, lauf.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(lauf.png);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (tiefe == 16)
        png_set_swap(lauf.png); // PNG stores 16-bit samples big-endian
#endif
    png_set_interlace_handling(lauf.png);
    png_read_update_info(lauf.png, lauf.info);
    lauf.breite = png_get_image_width(lauf.png, lauf.info);
    lauf.hoehe = png_get_image_height(lauf.png, lauf.info);
    lauf.kanaele = png_get_channels(lauf.png, lauf.info);
    lauf.bittiefe = png_get_bit_depth(lauf.png, lauf.info);
    lauf.zeilenbytes = png_get_rowbytes(lauf.png, lauf.info);
    lauf.zeilensprung = png_get_interlace_type(lauf.png, lauf.info) != PNG_INTERLACE_NONE;
    if (!png_get_eXIf_1(lauf.png, lauf.info, &lauf.exif_laenge, &lauf.exif))
        lauf.exif = nullptr;
    return true;
}

// Jump frame: decodes all passes into the rows.
bool png_pixel_lesen(PngLauf &lauf, png_bytepp zeilen) {
    if (setjmp(png_jmpbuf(lauf.png)) != 0)
        return false;
    png_read_image(lauf.png, zeilen);
    return true;
}

// Jump frame: the next row of a picture that is not interlaced.
bool png_zeile_lesen(PngLauf &lauf, png_bytep zeile) {
    if (setjmp(png_jmpbuf(lauf.png)) != 0)
        return false;
    png_read_row(lauf.png, zeile, nullptr);
    return true;
}

// One PNG decoder over the bytes, destroyed with it.
struct PngLeser {
    PngLauf lauf{};
    ~PngLeser() {
        if (lauf.png != nullptr)
            png_destroy_read_struct(&lauf.png, lauf.info ? &lauf.info : nullptr, nullptr);
    }

    // The header within the limits, in one of the eight layouts, or nothing.
    std::optional<Bildangaben> oeffnen(std::string_view bytes) {
        lauf.quelle = {reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()};
        lauf.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_abbruch, png_warnung, &lauf.speicher,
                                            png_belegen, png_freigeben);
        if (lauf.png == nullptr)
            return std::nullopt;
        lauf.info = png_create_info_struct(lauf.png);
        if (lauf.info == nullptr || !png_kopf_lesen(lauf))
            return std::nullopt;
        constexpr Pixelformat ACHT[] = {Pixelformat::Grau8, Pixelformat::GrauAlpha8, Pixelformat::Rgb8,
                                        Pixelformat::Rgba8};
        constexpr Pixelformat SECHZEHN[] = {Pixelformat::Grau16, Pixelformat::GrauAlpha16, Pixelformat::Rgb16,
                                            Pixelformat::Rgba16};
        if (lauf.kanaele < 1 || lauf.kanaele > 4 || (lauf.bittiefe != 8 && lauf.bittiefe != 16))
            return std::nullopt;
        Bildangaben angaben;
        angaben.breite = lauf.breite;
        angaben.hoehe = lauf.hoehe;
        angaben.pixelformat = (lauf.bittiefe == 8 ? ACHT : SECHZEHN)[lauf.kanaele - 1];
        if (!im_rahmen(angaben.breite, angaben.hoehe, angaben.pixelformat))
            return std::nullopt;
        if (lauf.zeilenbytes != zeilenbytes(angaben))
            return std::nullopt;
        if (lauf.exif)
            angaben.orientierung =
                exif_orientierung(std::string_view(reinterpret_cast<const char *>(lauf.exif), lauf.exif_laenge));
        return angaben;
    }
    static std::size_t zeilenbytes(const Bildangaben &a) {
        return std::size_t{a.breite} * kanaele(a.pixelformat) * bytes_je_probe(a.pixelformat);
    }
    // All rows, all passes of an interlaced picture, as stored (the orientation not applied).
    bool ganz_lesen(DekodiertesBild &bild) {
        const std::size_t n = bild.proben_je_zeile() * bytes_je_probe(bild.pixelformat);
        bild.pixel.resize(n * bild.hoehe);
        std::vector<png_bytep> zeilen(bild.hoehe);
        for (std::size_t y = 0; y < bild.hoehe; ++y)
            zeilen[y] = bild.pixel.data() + y * n;
        return png_pixel_lesen(lauf, zeilen.data());
    }
};

std::expected<DekodiertesBild, std::string> png_dekodieren(std::string_view bytes) {
    const auto ungueltig = std::unexpected(std::string(BILD_UNGUELTIG));
    PngLeser leser;
    auto angaben = leser.oeffnen(bytes);
    if (!angaben)
        return ungueltig;
    DekodiertesBild bild;
    bild.breite = angaben->breite;
    bild.hoehe = angaben->hoehe;
    bild.pixelformat = angaben->pixelformat;
    if (!leser.ganz_lesen(bild))
        return ungueltig;
    orientierung_anwenden(bild, angaben->orientierung);
    return bild;
}

// How many rows pass between two questions whether the client is still there.
constexpr std::uint32_t ZEILEN_JE_FRAGE = 32;

std::expected<void, Zeilenfehler> abgelehnt(std::string_view satz) {
    return std::unexpected(Zeilenfehler{Zeilenfehler::Art::abgelehnt, std::string(satz)});
}

// Every row from `zeile_lesen` to the receiver, which has taken the header.
std::expected<void, Zeilenfehler> zeilen_weitergeben(const Bildangaben &angaben, Zeilenempfaenger &empfaenger,
                                                     const std::function<bool()> &abgebrochen,
                                                     const std::function<bool(std::uint8_t *)> &zeile_lesen) {
    Pixelpuffer zeile(std::size_t{angaben.breite} * kanaele(angaben.pixelformat) * bytes_je_probe(angaben.pixelformat));
    for (std::uint32_t y = 0; y < angaben.hoehe; ++y) {
        if (y % ZEILEN_JE_FRAGE == 0 && abgebrochen && abgebrochen())
            return std::unexpected(Zeilenfehler{Zeilenfehler::Art::abgebrochen, {}});
        if (!zeile_lesen(zeile.data()))
            return abgelehnt(BILD_UNGUELTIG);
        empfaenger.zeile(zeile.data());
    }
    return {};
}

std::expected<void, Zeilenfehler> png_zeilenweise(std::string_view bytes, Zeilenempfaenger &empfaenger,
                                                  const std::function<bool()> &abgebrochen,
                                                  std::string_view bezeichnung) {
    PngLeser leser;
    auto angaben = leser.oeffnen(bytes);
    if (!angaben)
        return abgelehnt(BILD_UNGUELTIG);
    if (!leser.lauf.zeilensprung) {
        if (auto kopf = empfaenger.kopf(*angaben); !kopf)
            return abgelehnt(kopf.error());
        return zeilen_weitergeben(*angaben, empfaenger, abgebrochen,
                                  [&](std::uint8_t *z) { return png_zeile_lesen(leser.lauf, z); });
    }
    // Adam7 completes a row only with its last pass: the picture is held whole, within its own bound.
    if (std::uint64_t{angaben->hoehe} * PngLeser::zeilenbytes(*angaben) > BILD_GANZ_HOECHSTENS_BYTES)
        return abgelehnt(bild_zu_gross_fuer_ganz(bezeichnung, angaben->breite, angaben->hoehe));
    if (auto kopf = empfaenger.kopf(*angaben); !kopf)
        return abgelehnt(kopf.error());
    DekodiertesBild bild;
    bild.breite = angaben->breite;
    bild.hoehe = angaben->hoehe;
    bild.pixelformat = angaben->pixelformat;
    if (!leser.ganz_lesen(bild))
        return abgelehnt(BILD_UNGUELTIG);
    const std::size_t n = PngLeser::zeilenbytes(*angaben);
    std::uint32_t y = 0;
    return zeilen_weitergeben(*angaben, empfaenger, abgebrochen, [&](std::uint8_t *z) {
        std::memcpy(z, bild.pixel.data() + std::size_t{y++} * n, n);
        return true;
    });
}

std::expected<void, Zeilenfehler> jpeg_zeilenweise(std::string_view bytes, Zeilenempfaenger &empfaenger,
                                                   const std::function<bool()> &abgebrochen) {
    JpegLeser leser;
    auto angaben = leser.oeffnen(bytes);
    if (!angaben)
        return abgelehnt(BILD_UNGUELTIG);
    // A progressive picture keeps all its coefficients while it is decoded: they count as the whole picture.
    leser.lauf.info.mem->max_memory_to_use = static_cast<long>(BILD_GANZ_HOECHSTENS_BYTES);
    if (auto kopf = empfaenger.kopf(*angaben); !kopf)
        return abgelehnt(kopf.error());
    if (!leser.beginnen())
        return abgelehnt(BILD_UNGUELTIG);
    return zeilen_weitergeben(*angaben, empfaenger, abgebrochen, [&](std::uint8_t *z) { return leser.zeile(z); });
}

bool beginnt_mit(std::string_view bytes, std::string_view anfang) {
    return bytes.starts_with(anfang);
}

// Formats that a user may well pick but that are not allowed: a message of their own.
bool nicht_erlaubt(std::string_view bytes) {
    using namespace std::string_view_literals;
    return beginnt_mit(bytes, "BM") || beginnt_mit(bytes, "GIF8") || beginnt_mit(bytes, "II*\0"sv) ||
           beginnt_mit(bytes, "MM\0*"sv) ||
           (bytes.size() >= 13 && beginnt_mit(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP");
}

} // namespace

std::expected<DekodiertesBild, std::string> bild_dekodieren(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (nicht_erlaubt(bytes))
        return std::unexpected(std::string(BILD_NUR_JPEG_ODER_PNG));
    try {
        if (beginnt_mit(bytes, "\x89PNG\r\n\x1a\n"sv))
            return png_dekodieren(bytes);
        if (beginnt_mit(bytes, "\xff\xd8\xff"sv))
            return jpeg_dekodieren(bytes);
    } catch (const std::bad_alloc &) {
        // Memory that the system cannot give within the limits is a refusal like any other.
    }
    return std::unexpected(std::string(BILD_UNGUELTIG));
}

std::expected<void, Zeilenfehler> bild_zeilenweise_dekodieren(std::string_view bytes, Zeilenempfaenger &empfaenger,
                                                              const std::function<bool()> &abgebrochen,
                                                              std::string_view bezeichnung) {
    using namespace std::string_view_literals;
    if (nicht_erlaubt(bytes))
        return abgelehnt(BILD_NUR_JPEG_ODER_PNG);
    try {
        if (beginnt_mit(bytes, "\x89PNG\r\n\x1a\n"sv))
            return png_zeilenweise(bytes, empfaenger, abgebrochen, bezeichnung);
        if (beginnt_mit(bytes, "\xff\xd8\xff"sv))
            return jpeg_zeilenweise(bytes, empfaenger, abgebrochen);
    } catch (const std::bad_alloc &) {
        // As in bild_dekodieren: memory that cannot be had is a refusal like any other.
    }
    return abgelehnt(BILD_UNGUELTIG);
}

std::string bild_zu_gross_fuer_ganz(std::string_view bezeichnung, std::uint32_t breite, std::uint32_t hoehe) {
    return fmt::format("{} ist gedreht oder im Zeilensprungverfahren gespeichert und dafür zu groß: {} × {} Pixel "
                       "(höchstens {} MB entpackt).",
                       bezeichnung, breite, hoehe, BILD_GANZ_HOECHSTENS_BYTES / (1024 * 1024));
}

} // namespace zuq::daten
