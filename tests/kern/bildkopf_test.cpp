/*
 * Checks that a PNG image is accepted or refused from its header alone. Each case builds a header
 * without image data and sends it through png_kopf_lesen, which reads it, bild_im_rahmen, which
 * judges size, and png_pruefen, which joins both and words the refusal.
 */
#include "kern/bildkopf.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zuq::kern {
namespace {

// Signature and IHDR only: nothing behind the header, so whatever is decided is decided from it.
std::string nur_kopf(std::uint32_t breite, std::uint32_t hoehe, int tiefe, int farbtyp) {
    // The length 16 is needed because the literal contains NUL bytes; without it the string would
    // end after the 8-byte signature.
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers with the highest byte first: 400 becomes 00 00 01 90.
    for (std::uint32_t v : {breite, hoehe})
        for (int s = 24; s >= 0; s -= 8)
            b += static_cast<char>((v >> s) & 0xFF);
    b += static_cast<char>(tiefe);
    b += static_cast<char>(farbtyp);
    b += std::string(3, '\0');
    return b;
}

TEST(Bildkopf, GrenzenAusDemKopfAllein) {
    struct Fall {
        const char *name;
        std::string bytes;
        bool lesbar;
        bool im_rahmen;
    } faelle[] = {
        {"20000 x 20000 grau 1 Bit", nur_kopf(20000, 20000, 1, 0), true, false},
        {"10000 x 10000 RGBA 8 Bit: 400 MB", nur_kopf(10000, 10000, 8, 6), true, true},
        {"10001 x 10000: ueber 100 Millionen Pixel", nur_kopf(10001, 10000, 8, 0), true, false},
        {"10000 x 10000 RGBA 16 Bit: 800 MB", nur_kopf(10000, 10000, 16, 6), true, false},
        {"65535 x 65535 RGB", nur_kopf(65535, 65535, 8, 2), true, false},
        {"4294967295 x 4294967295", nur_kopf(0xFFFFFFFF, 0xFFFFFFFF, 8, 0), true, false},
        {"400 x 200", nur_kopf(400, 200, 8, 6), true, true},
        {"Breite 0", nur_kopf(0, 200, 8, 6), false, false},
        {"Farbtyp 5", nur_kopf(10, 10, 8, 5), false, false},
        {"Tiefe 3", nur_kopf(10, 10, 3, 0), false, false},
        {"abgeschnitten", nur_kopf(10, 10, 8, 0).substr(0, 25), false, false},
        {"kein PNG", std::string(40, 'x'), false, false},
    };
    // Exactly 100 million pixels still pass. The largest sides guard the arithmetic: in 32 bits
    // their product would wrap to 1 and look tiny. The truncated case keeps 25 of 29 bytes, so the
    // depth is there but the colour type is missing.
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.name);
        auto kopf = png_kopf_lesen(f.bytes);
        ASSERT_EQ(kopf.has_value(), f.lesbar);
        auto geprueft = png_pruefen(f.bytes, "Der Schulstempel");
        EXPECT_EQ(geprueft.has_value(), f.im_rahmen);
        if (kopf)
            EXPECT_EQ(bild_im_rahmen(*kopf), f.im_rahmen);
    }
    // The label passed in opens the message, and too large is told apart from unreadable.
    EXPECT_EQ(png_pruefen(nur_kopf(20000, 20000, 1, 0), "Der Schulstempel").error(),
              "Der Schulstempel ist zu groß: 20000 × 20000 Pixel (höchstens 100 Millionen Pixel und 512 MB).");
    EXPECT_EQ(png_pruefen("kein png", "Die Unterschrift").error(), "Die Unterschrift ist kein lesbares PNG-Bild.");
}

} // namespace
} // namespace zuq::kern
