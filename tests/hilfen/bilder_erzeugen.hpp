#pragma once
// PNG and JPEG files written by libpng and libjpeg for the picture tests, and the EXIF block that carries an
// orientation. A library error here ends the test program (abort): the fixtures are always valid input.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace zuq::test {

// A TIFF block with IFD0 holding only the Orientation tag (274, SHORT); "Exif\0\0" in front for JPEG APP1.
inline std::string exif_block(int orientierung, bool intel = false, bool fuer_jpeg = false) {
    std::string b = fuer_jpeg ? std::string("Exif\0\0", 6) : std::string();
    auto u16 = [&](unsigned v) {
        if (intel)
            b += {char(v & 0xFF), char(v >> 8)};
        else
            b += {char(v >> 8), char(v & 0xFF)};
    };
    auto u32 = [&](unsigned v) {
        if (intel)
            u16(v & 0xFFFF), u16(v >> 16);
        else
            u16(v >> 16), u16(v & 0xFFFF);
    };
    b += intel ? "II" : "MM";
    u16(42);
    u32(8);
    u16(1);   // one entry
    u16(274); // Orientation
    u16(3);   // SHORT
    u32(1);
    u16(static_cast<unsigned>(orientierung));
    u16(0);
    u32(0); // no next IFD
    return b;
}

struct PngVorgabe {
    std::uint32_t breite = 1, hoehe = 1;
    int farbtyp = PNG_COLOR_TYPE_RGB;
    int tiefe = 8;
    // One value per sample as the file holds it (palette images: the index), row by row.
    std::vector<std::uint16_t> proben;
    std::vector<png_color> palette;
    std::vector<png_byte> palette_alpha; // tRNS of a palette image
    bool mit_trns = false;               // tRNS of a grey or truecolour image: `trns`
    png_color_16 trns{};
    std::string exif;
    bool zeilensprung = false;
};

inline void bilder_abbruch_png(png_structp, png_const_charp) {
    std::abort();
}
inline void bilder_still_png(png_structp, png_const_charp) {}
inline void bilder_anhaengen_png(png_structp png, png_bytep daten, std::size_t n) {
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(daten), n);
}
inline void bilder_leeren_png(png_structp) {}

inline std::string png_erzeugen(const PngVorgabe &v) {
    std::string aus;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, bilder_abbruch_png, bilder_still_png);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &aus, bilder_anhaengen_png, bilder_leeren_png);
    png_set_IHDR(png, info, v.breite, v.hoehe, v.tiefe, v.farbtyp,
                 v.zeilensprung ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!v.palette.empty())
        png_set_PLTE(png, info, v.palette.data(), static_cast<int>(v.palette.size()));
    if (!v.palette_alpha.empty())
        png_set_tRNS(png, info, v.palette_alpha.data(), static_cast<int>(v.palette_alpha.size()), nullptr);
    if (v.mit_trns)
        png_set_tRNS(png, info, nullptr, 0, &v.trns);
    if (!v.exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(v.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char *>(v.exif.data())));
    png_write_info(png, info);
    if (v.tiefe < 8)
        png_set_packing(png); // one byte per sample in the rows below
    int k = v.farbtyp == PNG_COLOR_TYPE_GRAY || v.farbtyp == PNG_COLOR_TYPE_PALETTE ? 1
            : v.farbtyp == PNG_COLOR_TYPE_GRAY_ALPHA                                ? 2
            : v.farbtyp == PNG_COLOR_TYPE_RGB                                       ? 3
                                                                                    : 4;
    std::size_t je_zeile = std::size_t{v.breite} * k;
    std::size_t bytes = v.tiefe == 16 ? 2 : 1;
    std::vector<png_byte> daten(je_zeile * bytes * v.hoehe);
    for (std::size_t i = 0; i < je_zeile * v.hoehe; ++i) {
        if (bytes == 2) {
            daten[2 * i] = static_cast<png_byte>(v.proben[i] >> 8); // PNG is big-endian
            daten[2 * i + 1] = static_cast<png_byte>(v.proben[i] & 0xFF);
        } else {
            daten[i] = static_cast<png_byte>(v.proben[i]);
        }
    }
    std::vector<png_bytep> zeilen(v.hoehe);
    for (std::size_t y = 0; y < v.hoehe; ++y)
        zeilen[y] = daten.data() + y * je_zeile * bytes;
    png_write_image(png, zeilen.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return aus;
}

struct JpegVorgabe {
    std::uint32_t breite = 1, hoehe = 1;
    J_COLOR_SPACE farbraum = JCS_RGB; // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK; `pixel` holds its samples
    std::vector<std::uint8_t> pixel;
    int qualitaet = 95;
    bool als_ycck = false;    // CMYK stored as YCCK
    bool halbe_farbe = false; // chroma subsampled 2×2, as cameras write
    bool progressiv = false;
    std::string app1; // the whole APP1 content, e.g. exif_block(..., true)
};

inline void bilder_abbruch_jpeg(j_common_ptr) {
    std::abort();
}

inline std::string jpeg_erzeugen(const JpegVorgabe &v) {
    jpeg_compress_struct info{};
    jpeg_error_mgr fehler{};
    info.err = jpeg_std_error(&fehler);
    fehler.error_exit = bilder_abbruch_jpeg;
    jpeg_create_compress(&info);
    unsigned char *puffer = nullptr;
    unsigned long laenge = 0;
    jpeg_mem_dest(&info, &puffer, &laenge);
    info.image_width = v.breite;
    info.image_height = v.hoehe;
    info.input_components = v.farbraum == JCS_GRAYSCALE ? 1 : v.farbraum == JCS_CMYK ? 4 : 3;
    info.in_color_space = v.farbraum;
    jpeg_set_defaults(&info);
    if (v.farbraum == JCS_CMYK)
        jpeg_set_colorspace(&info, v.als_ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&info, v.qualitaet, TRUE);
    if (!v.halbe_farbe)
        for (int i = 0; i < info.num_components; ++i)
            info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    if (v.progressiv)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    if (!v.app1.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(v.app1.data()),
                          static_cast<unsigned>(v.app1.size()));
    const std::size_t je_zeile = std::size_t{v.breite} * info.input_components;
    while (info.next_scanline < info.image_height) {
        auto *zeile = const_cast<JSAMPROW>(v.pixel.data() + info.next_scanline * je_zeile);
        jpeg_write_scanlines(&info, &zeile, 1);
    }
    jpeg_finish_compress(&info);
    std::string aus(reinterpret_cast<const char *>(puffer), laenge);
    jpeg_destroy_compress(&info);
    std::free(puffer);
    return aus;
}

// A picture of four solid quadrants (red, green, blue, white from top left, clockwise): it shows any mirror
// or turn, and solid areas survive JPEG nearly unchanged.
inline std::vector<std::uint8_t> quadranten_rgb(std::uint32_t breite, std::uint32_t hoehe) {
    std::vector<std::uint8_t> px(std::size_t{breite} * hoehe * 3);
    for (std::uint32_t y = 0; y < hoehe; ++y)
        for (std::uint32_t x = 0; x < breite; ++x) {
            bool rechts = x >= breite / 2, unten = y >= hoehe / 2;
            std::uint8_t r = 0, g = 0, b = 0;
            if (!rechts && !unten)
                r = 255;
            else if (rechts && !unten)
                g = 255;
            else if (rechts && unten)
                b = 255;
            else
                r = g = b = 255;
            auto *p = px.data() + (std::size_t{y} * breite + x) * 3;
            p[0] = r, p[1] = g, p[2] = b;
        }
    return px;
}

} // namespace zuq::test
