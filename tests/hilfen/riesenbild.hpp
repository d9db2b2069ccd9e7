#pragma once
// A whole, valid PNG of a huge picture in few bytes: grey at 1 bit, every pixel black. 20000 × 20000 pixels
// pack into about 50 kB, and a decoder that believed the header would ask for gigabytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::test {

inline std::string png_abschnitt(std::string_view typ, std::string_view daten) {
    std::string c;
    auto u32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            c += static_cast<char>((v >> s) & 0xFF);
    };
    u32(static_cast<std::uint32_t>(daten.size()));
    const std::string rumpf = std::string(typ) + std::string(daten);
    c += rumpf;
    u32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(rumpf.data()), rumpf.size())));
    return c;
}

// A PNG of `hoehe` equal rows: `zeile` is one raw row (its filter byte and samples), `art` the IHDR bytes after
// width and height (bit depth, colour type, compression, filter, interlace).
inline std::string gleichzeilen_png(std::uint32_t breite, std::uint32_t hoehe, std::string_view art,
                                    const std::vector<unsigned char> &zeile) {
    std::string ihdr;
    for (std::uint32_t v : {breite, hoehe})
        for (int s = 24; s >= 0; s -= 8)
            ihdr += static_cast<char>((v >> s) & 0xFF);
    ihdr += art;
    // Row by row through one stream: the raw rows are never held whole.
    z_stream strom{};
    if (deflateInit(&strom, 9) != Z_OK)
        std::abort();
    std::string gepackt;
    std::vector<unsigned char> aus(64 * 1024);
    auto abpumpen = [&](int modus) {
        int ergebnis;
        do {
            strom.next_out = aus.data();
            strom.avail_out = static_cast<uInt>(aus.size());
            ergebnis = deflate(&strom, modus);
            gepackt.append(reinterpret_cast<const char *>(aus.data()), aus.size() - strom.avail_out);
        } while (strom.avail_out == 0 || (modus == Z_FINISH && ergebnis != Z_STREAM_END));
    };
    for (std::uint32_t y = 0; y < hoehe; ++y) {
        strom.next_in = const_cast<unsigned char *>(zeile.data());
        strom.avail_in = static_cast<uInt>(zeile.size());
        abpumpen(Z_NO_FLUSH);
    }
    abpumpen(Z_FINISH);
    deflateEnd(&strom);
    return std::string("\x89PNG\r\n\x1a\n") + png_abschnitt("IHDR", ihdr) + png_abschnitt("IDAT", gepackt) +
           png_abschnitt("IEND", "");
}

inline std::string riesen_png(std::uint32_t breite, std::uint32_t hoehe) {
    // 1 bit, grey, deflate, no filter, not interlaced; a filter byte and the packed bits, all black.
    return gleichzeilen_png(breite, hoehe, std::string_view("\x01\x00\x00\x00\x00", 5),
                            std::vector<unsigned char>(1 + (breite + 7) / 8, 0));
}

// A scanned stamp as a school might upload it: 8-bit RGBA, every row a blue band on a transparent ground.
// 10000 × 10000 pixels (400 MB decoded) pack into about 400 kB.
inline std::string riesen_rgba_png(std::uint32_t breite, std::uint32_t hoehe) {
    std::vector<unsigned char> zeile(1 + std::size_t{breite} * 4, 0);
    for (std::uint32_t x = breite / 4; x < breite - breite / 4; ++x) {
        zeile[1 + 4 * x + 2] = 200; // blue
        zeile[1 + 4 * x + 3] = 255; // opaque
    }
    return gleichzeilen_png(breite, hoehe, std::string_view("\x08\x06\x00\x00\x00", 5), zeile);
}

} // namespace zuq::test
