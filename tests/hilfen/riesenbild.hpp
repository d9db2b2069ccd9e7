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

inline std::string riesen_png(std::uint32_t breite, std::uint32_t hoehe) {
    std::string ihdr;
    for (std::uint32_t v : {breite, hoehe})
        for (int s = 24; s >= 0; s -= 8)
            ihdr += static_cast<char>((v >> s) & 0xFF);
    ihdr += std::string("\x01\x00\x00\x00\x00", 5); // 1 bit, grey, deflate, no filter, not interlaced
    // Row by row through one stream: the raw rows (a filter byte and the packed bits) are never held whole.
    z_stream strom{};
    if (deflateInit(&strom, 9) != Z_OK)
        std::abort();
    std::vector<unsigned char> zeile(1 + (breite + 7) / 8, 0);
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
        strom.next_in = zeile.data();
        strom.avail_in = static_cast<uInt>(zeile.size());
        abpumpen(Z_NO_FLUSH);
    }
    abpumpen(Z_FINISH);
    deflateEnd(&strom);
    return std::string("\x89PNG\r\n\x1a\n") + png_abschnitt("IHDR", ihdr) + png_abschnitt("IDAT", gepackt) +
           png_abschnitt("IEND", "");
}

} // namespace zuq::test
