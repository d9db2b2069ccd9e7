// Scaling, conversion and the two encoders of the stored certificate pictures.
//
// The encoders call libjpeg and libpng the way the decoders do (bild_dekodieren.cpp): each library call runs
// in a "jump frame" that calls setjmp itself and holds only trivially destructible objects, the library
// error handler longjmps back into it, and the output grows in a malloc'd buffer that a plain struct owns and
// a guard frees, so no callback ever throws or allocates through C++.
#include "daten/auswertung/bilder.hpp"

#include "daten/speicher/dateien.hpp"
#include "daten/speicher/schluessel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace zuq::daten {

// ---------------------------------------------------------------------------------------------------------
// Size and resampling

std::pair<std::uint32_t, std::uint32_t> vorlage_zielgroesse(std::uint32_t breite, std::uint32_t hoehe) {
    if (std::max(breite, hoehe) <= VORLAGE_HOECHSTENS_SEITE)
        return {breite, hoehe};
    const double grenze = VORLAGE_HOECHSTENS_SEITE;
    const double r = std::min(grenze / breite, grenze / hoehe);
    auto seite = [&](std::uint32_t n) {
        return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(n) * r)));
    };
    return {seite(breite), seite(hoehe)};
}

// The weights of one pass from n to m samples: target sample i reads `anzahl[i]` source samples from
// `anfang[i]` on, with the weights from `erstes[i]` on in `werte`.
struct Gewichte {
    std::vector<std::uint32_t> anfang, anzahl;
    std::vector<std::size_t> erstes;
    std::vector<float> werte;
};

namespace {

Gewichte gewichte_berechnen(std::uint32_t n, std::uint32_t m) {
    Gewichte g;
    g.anfang.resize(m);
    g.anzahl.resize(m);
    g.erstes.resize(m);
    const float verhaeltnis = static_cast<float>(n) / static_cast<float>(m);
    const float traeger = std::max(1.0f, verhaeltnis); // the triangle widens with the reduction
    for (std::uint32_t i = 0; i < m; ++i) {
        const float mitte = (static_cast<float>(i) + 0.5f) * verhaeltnis;
        auto links = static_cast<std::int64_t>(std::floor(mitte - traeger));
        links = std::clamp<std::int64_t>(links, 0, std::int64_t{n} - 1);
        auto rechts = static_cast<std::int64_t>(std::ceil(mitte + traeger));
        rechts = std::clamp<std::int64_t>(rechts, links + 1, n);
        g.anfang[i] = static_cast<std::uint32_t>(links);
        g.anzahl[i] = static_cast<std::uint32_t>(rechts - links);
        g.erstes[i] = g.werte.size();
        float summe = 0;
        for (auto j = links; j < rechts; ++j) {
            float x = std::fabs((static_cast<float>(j) - (mitte - 0.5f)) / traeger);
            float w = x < 1.0f ? 1.0f - x : 0.0f;
            g.werte.push_back(w);
            summe += w;
        }
        if (summe != 0.0f)
            for (auto k = g.erstes[i]; k < g.werte.size(); ++k)
                g.werte[k] /= summe;
    }
    return g;
}

template <class T> T lies_probe(const std::uint8_t *p) {
    T wert;
    std::memcpy(&wert, p, sizeof wert);
    return wert;
}

template <class T> void skalieren(const DekodiertesBild &quelle, DekodiertesBild &ziel) {
    const std::size_t k = kanaele(quelle.pixelformat);
    const std::size_t quellbreite = quelle.breite * k; // samples per row
    const auto senkrecht = gewichte_berechnen(quelle.hoehe, ziel.hoehe);
    const auto waagrecht = gewichte_berechnen(quelle.breite, ziel.breite);
    constexpr float HOECHSTWERT = sizeof(T) == 1 ? 255.0f : 65535.0f;
    // One row of the vertical pass at a time: the same values as a whole intermediate picture, in a
    // fraction of its memory.
    std::vector<float> zwischen(quellbreite);
    auto *aus = ziel.pixel.data();
    for (std::uint32_t y = 0; y < ziel.hoehe; ++y) {
        std::fill(zwischen.begin(), zwischen.end(), 0.0f);
        for (std::uint32_t j = 0; j < senkrecht.anzahl[y]; ++j) {
            const float w = senkrecht.werte[senkrecht.erstes[y] + j];
            const auto *zeile = quelle.pixel.data() + (senkrecht.anfang[y] + j) * quellbreite * sizeof(T);
            for (std::size_t s = 0; s < quellbreite; ++s)
                zwischen[s] += static_cast<float>(lies_probe<T>(zeile + s * sizeof(T))) * w;
        }
        for (std::uint32_t x = 0; x < ziel.breite; ++x) {
            for (std::size_t c = 0; c < k; ++c) {
                float summe = 0;
                for (std::uint32_t j = 0; j < waagrecht.anzahl[x]; ++j)
                    summe += zwischen[(waagrecht.anfang[x] + j) * k + c] * waagrecht.werte[waagrecht.erstes[x] + j];
                T wert = static_cast<T>(std::round(std::clamp(summe, 0.0f, HOECHSTWERT)));
                std::memcpy(aus, &wert, sizeof wert);
                aus += sizeof wert;
            }
        }
    }
}

} // namespace

DekodiertesBild bild_skalieren(const DekodiertesBild &bild, std::uint32_t breite, std::uint32_t hoehe) {
    DekodiertesBild ziel;
    ziel.breite = breite;
    ziel.hoehe = hoehe;
    ziel.pixelformat = bild.pixelformat;
    ziel.pixel.resize(ziel.proben_je_zeile() * hoehe * bytes_je_probe(bild.pixelformat));
    if (bytes_je_probe(bild.pixelformat) == 1)
        skalieren<std::uint8_t>(bild, ziel);
    else
        skalieren<std::uint16_t>(bild, ziel);
    return ziel;
}

// ---------------------------------------------------------------------------------------------------------
// 8-bit RGB and RGBA

namespace {

template <class T, unsigned K, unsigned ZK>
void umwandeln(const std::uint8_t *quelle, std::uint8_t *ziel, std::size_t pixel) {
    auto acht = [](const std::uint8_t *p) -> std::uint8_t {
        if constexpr (sizeof(T) == 1)
            return *p;
        else
            return static_cast<std::uint8_t>((lies_probe<std::uint16_t>(p) + 128u) / 257u);
    };
    for (std::size_t i = 0; i < pixel; ++i, quelle += K * sizeof(T), ziel += ZK) {
        if constexpr (K <= 2) {
            ziel[0] = ziel[1] = ziel[2] = acht(quelle);
        } else {
            ziel[0] = acht(quelle);
            ziel[1] = acht(quelle + sizeof(T));
            ziel[2] = acht(quelle + 2 * sizeof(T));
        }
        if constexpr (ZK == 4)
            ziel[3] = (K == 2 || K == 4) ? acht(quelle + (K - 1) * sizeof(T)) : 255;
    }
}

template <unsigned ZK>
void umwandeln_in(Pixelformat format, const std::uint8_t *q, std::uint8_t *z, std::size_t pixel) {
    switch (format) {
    case Pixelformat::Grau8:
        umwandeln<std::uint8_t, 1, ZK>(q, z, pixel);
        break;
    case Pixelformat::GrauAlpha8:
        umwandeln<std::uint8_t, 2, ZK>(q, z, pixel);
        break;
    case Pixelformat::Rgb8:
        umwandeln<std::uint8_t, 3, ZK>(q, z, pixel);
        break;
    case Pixelformat::Rgba8:
        umwandeln<std::uint8_t, 4, ZK>(q, z, pixel);
        break;
    case Pixelformat::Grau16:
        umwandeln<std::uint16_t, 1, ZK>(q, z, pixel);
        break;
    case Pixelformat::GrauAlpha16:
        umwandeln<std::uint16_t, 2, ZK>(q, z, pixel);
        break;
    case Pixelformat::Rgb16:
        umwandeln<std::uint16_t, 3, ZK>(q, z, pixel);
        break;
    case Pixelformat::Rgba16:
        umwandeln<std::uint16_t, 4, ZK>(q, z, pixel);
        break;
    }
}

template <unsigned ZK> Pixelpuffer umwandeln(const DekodiertesBild &bild) {
    const std::size_t pixel = std::size_t{bild.breite} * bild.hoehe;
    Pixelpuffer aus(pixel * ZK);
    umwandeln_in<ZK>(bild.pixelformat, bild.pixel.data(), aus.data(), pixel);
    return aus;
}

} // namespace

Pixelpuffer in_rgb8(DekodiertesBild bild) {
    if (bild.pixelformat == Pixelformat::Rgb8)
        return std::move(bild.pixel);
    return umwandeln<3>(bild);
}

Pixelpuffer in_rgba8(DekodiertesBild bild) {
    if (bild.pixelformat == Pixelformat::Rgba8)
        return std::move(bild.pixel);
    return umwandeln<4>(bild);
}

void zeile_in_rgba8(Pixelformat format, const std::uint8_t *proben, std::uint8_t *rgba, std::size_t pixel) {
    if (format == Pixelformat::Rgba8)
        std::memcpy(rgba, proben, pixel * 4); // what every stored stamp holds
    else
        umwandeln_in<4>(format, proben, rgba, pixel);
}

// ---------------------------------------------------------------------------------------------------------
// Scaling row by row

struct Zeilenverkleinerer::Stand {
    std::uint32_t quellbreite, quellhoehe, breite, hoehe;
    // For a reduction by 8 or more, blocks of kasten × kasten pixels are averaged first (integer sums, one
    // addition per source sample); the triangle then reduces by 4 or more from there.
    std::uint32_t kasten = 1;
    std::uint32_t kastenbreite = 0, kastenhoehe = 0;
    std::vector<std::uint32_t> kastensumme; // quellbreite × 4, the rows of the current block summed
    std::uint32_t kastenzeilen = 0, gelesen = 0;
    std::vector<std::uint8_t> kastenzeile; // kastenbreite × 4
    Gewichte senkrecht, waagrecht;
    std::uint32_t naechste_quellzeile = 0;
    std::uint32_t erste_offene = 0; // the first target row not yet written
    // The sums of the target rows from erste_offene on that have begun.
    std::deque<std::vector<float>> offen;
    std::vector<float> schmal; // the current source row after the horizontal pass
    Pixelpuffer aus;
};

Zeilenverkleinerer::Zeilenverkleinerer(std::uint32_t quellbreite, std::uint32_t quellhoehe, std::uint32_t breite,
                                       std::uint32_t hoehe)
    : stand_(std::make_unique<Stand>()) {
    auto &s = *stand_;
    s.quellbreite = quellbreite, s.quellhoehe = quellhoehe, s.breite = breite, s.hoehe = hoehe;
    const std::uint32_t verhaeltnis = std::min(quellbreite / std::max(breite, 1u), quellhoehe / std::max(hoehe, 1u));
    s.kasten = std::max(1u, verhaeltnis / 4);
    s.kastenbreite = (quellbreite + s.kasten - 1) / s.kasten;
    s.kastenhoehe = (quellhoehe + s.kasten - 1) / s.kasten;
    if (s.kasten > 1) {
        s.kastensumme.resize(std::size_t{quellbreite} * 4);
        s.kastenzeile.resize(std::size_t{s.kastenbreite} * 4);
    }
    s.senkrecht = gewichte_berechnen(s.kastenhoehe, hoehe);
    s.waagrecht = gewichte_berechnen(s.kastenbreite, breite);
    s.schmal.resize(std::size_t{breite} * 4);
    s.aus.resize(std::size_t{breite} * hoehe * 4);
}

Zeilenverkleinerer::~Zeilenverkleinerer() = default;

void Zeilenverkleinerer::zeile(const std::uint8_t *rgba) {
    auto &s = *stand_;
    if (s.kasten == 1) {
        dreieck(rgba);
        return;
    }
    std::uint32_t *summe = s.kastensumme.data();
    for (std::size_t i = 0, n = s.kastensumme.size(); i < n; ++i)
        summe[i] += rgba[i];
    ++s.kastenzeilen;
    if (s.kastenzeilen < s.kasten && ++s.gelesen < s.quellhoehe)
        return;
    if (s.kastenzeilen == s.kasten)
        ++s.gelesen;
    // The block row is complete (or the picture ends): each block's average, the last ones over fewer pixels.
    std::uint8_t *ziel = s.kastenzeile.data();
    for (std::uint32_t bx = 0; bx < s.kastenbreite; ++bx) {
        const std::uint32_t von = bx * s.kasten, bis = std::min(s.quellbreite, von + s.kasten);
        const std::uint32_t anzahl = (bis - von) * s.kastenzeilen;
        for (std::size_t c = 0; c < 4; ++c) {
            std::uint64_t wert = 0;
            for (std::uint32_t x = von; x < bis; ++x)
                wert += summe[std::size_t{x} * 4 + c];
            ziel[std::size_t{bx} * 4 + c] = static_cast<std::uint8_t>((wert + anzahl / 2) / anzahl);
        }
    }
    std::fill(s.kastensumme.begin(), s.kastensumme.end(), 0u);
    s.kastenzeilen = 0;
    dreieck(s.kastenzeile.data());
}

void Zeilenverkleinerer::dreieck(const std::uint8_t *rgba) {
    auto &s = *stand_;
    // Plain pointers in the loops over every source sample: a picture of 100 million pixels passes here.
    const std::uint32_t *anfang = s.waagrecht.anfang.data(), *anzahl = s.waagrecht.anzahl.data();
    const std::size_t *erstes = s.waagrecht.erstes.data();
    const float *werte = s.waagrecht.werte.data();
    float *schmal = s.schmal.data();
    for (std::uint32_t x = 0; x < s.breite; ++x) {
        const std::uint8_t *q = rgba + std::size_t{anfang[x]} * 4;
        const float *w = werte + erstes[x];
        float r = 0, g = 0, b = 0, a = 0;
        for (std::uint32_t j = 0, n = anzahl[x]; j < n; ++j, q += 4) {
            r += static_cast<float>(q[0]) * w[j];
            g += static_cast<float>(q[1]) * w[j];
            b += static_cast<float>(q[2]) * w[j];
            a += static_cast<float>(q[3]) * w[j];
        }
        schmal[4 * x] = r, schmal[4 * x + 1] = g, schmal[4 * x + 2] = b, schmal[4 * x + 3] = a;
    }
    const std::uint32_t j = s.naechste_quellzeile++;
    const auto &v = s.senkrecht;
    const std::size_t n = s.schmal.size();
    for (std::uint32_t i = s.erste_offene; i < s.hoehe && v.anfang[i] <= j; ++i) {
        const std::size_t platz = i - s.erste_offene;
        while (s.offen.size() <= platz)
            s.offen.emplace_back(n, 0.0f);
        if (j >= v.anfang[i] + v.anzahl[i])
            continue;
        const float gewicht = v.werte[v.erstes[i] + (j - v.anfang[i])];
        float *summe = s.offen[platz].data();
        for (std::size_t k = 0; k < n; ++k)
            summe[k] += schmal[k] * gewicht;
    }
    // Target rows whose last source row this was are done; the windows move down with the target rows.
    while (s.erste_offene < s.hoehe && v.anfang[s.erste_offene] + v.anzahl[s.erste_offene] <= j + 1) {
        if (s.offen.empty())
            s.offen.emplace_back(n, 0.0f);
        auto *ziel = s.aus.data() + std::size_t{s.erste_offene} * n;
        for (float wert : s.offen.front())
            *ziel++ = static_cast<std::uint8_t>(std::round(std::clamp(wert, 0.0f, 255.0f)));
        s.offen.pop_front();
        ++s.erste_offene;
    }
}

Pixelpuffer Zeilenverkleinerer::ergebnis() && {
    return std::move(stand_->aus);
}

// ---------------------------------------------------------------------------------------------------------
// Output buffer of the encoders

// Bytes in a malloc'd block that only grows; freed by its owner.
struct Ausgabe {
    unsigned char *daten;
    std::size_t laenge, platz;
};

namespace {

bool ausgabe_reservieren(Ausgabe &a, std::size_t mehr) {
    if (a.platz - a.laenge >= mehr)
        return true;
    std::size_t neu = std::max({a.platz * 2, a.laenge + mehr, std::size_t{65536}});
    auto *block = static_cast<unsigned char *>(std::realloc(a.daten, neu));
    if (block == nullptr)
        return false;
    a.daten = block;
    a.platz = neu;
    return true;
}

} // namespace

// Kept by the row writer as well, so outside the unnamed namespace.
struct PngSchreiben {
    png_structp png;
    png_infop info;
    Ausgabe ausgabe;
};

namespace {

// ---------------------------------------------------------------------------------------------------------
// JPEG

struct JpegSchreiben {
    jpeg_compress_struct info;
    jpeg_error_mgr fehler;
    jpeg_destination_mgr ziel;
    std::jmp_buf sprung;
    Ausgabe ausgabe;
};

JpegSchreiben &lauf_von(j_common_ptr info) {
    return *static_cast<JpegSchreiben *>(info->client_data);
}

[[noreturn]] void jpeg_abbruch(j_common_ptr info) {
    std::longjmp(lauf_von(info).sprung, 1);
}

void jpeg_still(j_common_ptr, int) {}
void jpeg_still_ausgeben(j_common_ptr) {}

constexpr std::size_t JPEG_BLOCK = 65536;

void jpeg_ziel_anfang(j_compress_ptr info) {
    auto &a = lauf_von(reinterpret_cast<j_common_ptr>(info)).ausgabe;
    if (!ausgabe_reservieren(a, JPEG_BLOCK))
        jpeg_abbruch(reinterpret_cast<j_common_ptr>(info));
    info->dest->next_output_byte = a.daten;
    info->dest->free_in_buffer = a.platz;
}

boolean jpeg_ziel_voll(j_compress_ptr info) {
    auto &a = lauf_von(reinterpret_cast<j_common_ptr>(info)).ausgabe;
    a.laenge = a.platz; // libjpeg hands over the whole buffer when it calls this
    if (!ausgabe_reservieren(a, JPEG_BLOCK))
        jpeg_abbruch(reinterpret_cast<j_common_ptr>(info));
    info->dest->next_output_byte = a.daten + a.laenge;
    info->dest->free_in_buffer = a.platz - a.laenge;
    return TRUE;
}

void jpeg_ziel_ende(j_compress_ptr info) {
    auto &a = lauf_von(reinterpret_cast<j_common_ptr>(info)).ausgabe;
    a.laenge = a.platz - info->dest->free_in_buffer;
}

// Jump frame: the whole compression.
bool jpeg_schreiben(JpegSchreiben &lauf, const std::uint8_t *rgb, std::uint32_t breite, std::uint32_t hoehe) {
    lauf.info.err = jpeg_std_error(&lauf.fehler);
    lauf.fehler.error_exit = jpeg_abbruch;
    lauf.fehler.emit_message = jpeg_still;
    lauf.fehler.output_message = jpeg_still_ausgeben;
    lauf.info.client_data = &lauf; // kept by jpeg_create_compress; the error handler needs it
    if (setjmp(lauf.sprung) != 0)
        return false;
    jpeg_create_compress(&lauf.info);
    lauf.ziel.init_destination = jpeg_ziel_anfang;
    lauf.ziel.empty_output_buffer = jpeg_ziel_voll;
    lauf.ziel.term_destination = jpeg_ziel_ende;
    lauf.info.dest = &lauf.ziel;
    lauf.info.image_width = breite;
    lauf.info.image_height = hoehe;
    lauf.info.input_components = 3;
    lauf.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&lauf.info); // YCbCr with JFIF, the Annex K tables, no restart markers
    jpeg_set_quality(&lauf.info, 85, TRUE);
    lauf.info.optimize_coding = FALSE; // the fixed Huffman tables, never ones fitted to the picture
    lauf.info.dct_method = JDCT_ISLOW;
    lauf.info.write_JFIF_header = TRUE;
    lauf.info.JFIF_major_version = 1;
    lauf.info.JFIF_minor_version = 2;
    lauf.info.density_unit = 0;
    lauf.info.X_density = 1;
    lauf.info.Y_density = 1;
    lauf.info.write_Adobe_marker = FALSE;
    for (int i = 0; i < 3; ++i) {
        lauf.info.comp_info[i].h_samp_factor = 1;
        lauf.info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&lauf.info, TRUE);
    while (lauf.info.next_scanline < hoehe) {
        auto *zeile = const_cast<JSAMPROW>(rgb + std::size_t{lauf.info.next_scanline} * breite * 3);
        jpeg_write_scanlines(&lauf.info, &zeile, 1);
    }
    jpeg_finish_compress(&lauf.info);
    return true;
}

// libjpeg writes the quantisation tables before the frame header; ours stands first. Moves SOF0 in front of
// the DQT segments and keeps everything else in its order. The bytes are libjpeg's own, so a segment that
// is not where it belongs is a programming error.
std::string segmente_ordnen(std::string_view jpeg) {
    struct Segment {
        int rang;
        std::string_view bytes;
    };
    std::vector<Segment> segmente;
    std::size_t pos = 2; // after SOI
    while (true) {
        if (pos + 4 > jpeg.size() || static_cast<unsigned char>(jpeg[pos]) != 0xFF)
            throw std::logic_error("JPEG-Ausgabe ohne SOS");
        auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
        if (marker == 0xDA) { // SOS: header and entropy-coded data to the end
            segmente.push_back({4, jpeg.substr(pos)});
            break;
        }
        std::size_t laenge =
            (static_cast<unsigned char>(jpeg[pos + 2]) << 8) | static_cast<unsigned char>(jpeg[pos + 3]);
        int rang = marker == 0xE0 ? 0 : marker == 0xC0 ? 1 : marker == 0xDB ? 2 : 3;
        segmente.push_back({rang, jpeg.substr(pos, laenge + 2)});
        pos += laenge + 2;
    }
    std::stable_sort(segmente.begin(), segmente.end(), [](auto &a, auto &b) { return a.rang < b.rang; });
    std::string aus(jpeg.substr(0, 2));
    aus.reserve(jpeg.size());
    for (auto &s : segmente)
        aus += s.bytes;
    return aus;
}

// ---------------------------------------------------------------------------------------------------------
// PNG

void png_anhaengen(png_structp png, png_bytep daten, std::size_t n) {
    auto &a = static_cast<PngSchreiben *>(png_get_io_ptr(png))->ausgabe;
    if (!ausgabe_reservieren(a, n))
        png_error(png, "kein Speicher");
    std::memcpy(a.daten + a.laenge, daten, n);
    a.laenge += n;
}

void png_leeren(png_structp) {}

[[noreturn]] void png_abbruch(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void png_warnung(png_structp, png_const_charp) {}

// Jump frame: the header of the PNG.
bool png_beginnen(PngSchreiben &lauf, std::uint32_t breite, std::uint32_t hoehe) {
    if (setjmp(png_jmpbuf(lauf.png)) != 0)
        return false;
    png_set_write_fn(lauf.png, &lauf, png_anhaengen, png_leeren);
    png_set_IHDR(lauf.png, lauf.info, breite, hoehe, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // zlib's fastest level, matching runs only: on filtered photo rows it packs about as tight as the full
    // match search in two thirds of the time, and a 12-megapixel photo is a common stamp upload. Paeth alone,
    // not libpng's choice among all five filters row by row: on a photo the file grows by about a hundredth,
    // and trying all five costs a third of the whole upload.
    png_set_compression_level(lauf.png, 1);
    png_set_compression_strategy(lauf.png, Z_RLE);
    png_set_filter(lauf.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_write_info(lauf.png, lauf.info);
    return true;
}

// Jump frame: one row.
bool png_zeile_schreiben(PngSchreiben &lauf, const std::uint8_t *zeile) {
    if (setjmp(png_jmpbuf(lauf.png)) != 0)
        return false;
    png_write_row(lauf.png, const_cast<png_bytep>(zeile));
    return true;
}

// Jump frame: the end of the PNG.
bool png_beenden(PngSchreiben &lauf) {
    if (setjmp(png_jmpbuf(lauf.png)) != 0)
        return false;
    png_write_end(lauf.png, nullptr);
    return true;
}

} // namespace

std::optional<std::string> jpeg_kodieren(const std::uint8_t *rgb, std::uint32_t breite, std::uint32_t hoehe) {
    if (breite == 0 || hoehe == 0 || breite > 65535 || hoehe > 65535)
        return std::nullopt;
    JpegSchreiben lauf{};
    struct Aufraeumen {
        JpegSchreiben &lauf;
        ~Aufraeumen() {
            jpeg_destroy_compress(&lauf.info);
            std::free(lauf.ausgabe.daten);
        }
    } aufraeumen{lauf};
    if (!jpeg_schreiben(lauf, rgb, breite, hoehe))
        return std::nullopt;
    return segmente_ordnen(std::string_view(reinterpret_cast<const char *>(lauf.ausgabe.daten), lauf.ausgabe.laenge));
}

struct PngZeilenschreiber::Lauf {
    PngSchreiben s{};
    ~Lauf() {
        if (s.png != nullptr)
            png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
        std::free(s.ausgabe.daten);
    }
};

PngZeilenschreiber::PngZeilenschreiber() : lauf_(std::make_unique<Lauf>()) {}
PngZeilenschreiber::~PngZeilenschreiber() = default;

bool PngZeilenschreiber::beginnen(std::uint32_t breite, std::uint32_t hoehe) {
    auto &s = lauf_->s;
    gescheitert_ = gescheitert_ || s.png != nullptr || breite == 0 || hoehe == 0 || breite > PNG_UINT_31_MAX ||
                   hoehe > PNG_UINT_31_MAX;
    if (!gescheitert_)
        s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_abbruch, png_warnung);
    if (!gescheitert_ && s.png != nullptr)
        s.info = png_create_info_struct(s.png);
    gescheitert_ = gescheitert_ || s.png == nullptr || s.info == nullptr || !png_beginnen(s, breite, hoehe);
    return !gescheitert_;
}

bool PngZeilenschreiber::zeile(const std::uint8_t *rgba) {
    gescheitert_ = gescheitert_ || lauf_->s.png == nullptr || !png_zeile_schreiben(lauf_->s, rgba);
    return !gescheitert_;
}

std::optional<std::string> PngZeilenschreiber::abschliessen() {
    gescheitert_ = gescheitert_ || lauf_->s.png == nullptr || !png_beenden(lauf_->s);
    if (gescheitert_)
        return std::nullopt;
    const auto &a = lauf_->s.ausgabe;
    return std::string(reinterpret_cast<const char *>(a.daten), a.laenge);
}

std::optional<std::string> png_kodieren(const std::uint8_t *rgba, std::uint32_t breite, std::uint32_t hoehe) {
    PngZeilenschreiber schreiber;
    if (!schreiber.beginnen(breite, hoehe))
        return std::nullopt;
    for (std::size_t y = 0; y < hoehe; ++y)
        if (!schreiber.zeile(rgba + y * breite * 4))
            return std::nullopt;
    return schreiber.abschliessen();
}

// ---------------------------------------------------------------------------------------------------------
// Checking and storing

std::string datei_zu_gross(unsigned megabyte) {
    return fmt::format("Datei zu groß (maximal {} MB erlaubt).", megabyte);
}

namespace {

std::expected<void, std::string> speichern(const std::filesystem::path &ziel, std::string_view bytes) {
    if (auto geschrieben = atomar_schreiben(ziel, bytes); !geschrieben)
        return std::unexpected(fmt::format("Bild konnte nicht gespeichert werden: {}", geschrieben.error().anzeige()));
    return {};
}

} // namespace

std::expected<void, std::string> vorlage_pruefen_und_speichern(const std::filesystem::path &ziel,
                                                               std::string_view inhalt) {
    // Before anything is decoded: the size alone refuses an oversized upload, whatever it holds.
    if (inhalt.size() > VORLAGE_HOECHSTENS_BYTES)
        return std::unexpected(datei_zu_gross(15));
    auto bild = bild_dekodieren(inhalt);
    if (!bild)
        return std::unexpected(std::move(bild.error()));
    std::optional<std::string> jpeg;
    try {
        auto [breite, hoehe] = vorlage_zielgroesse(bild->breite, bild->hoehe);
        if (breite != bild->breite || hoehe != bild->hoehe)
            *bild = bild_skalieren(*bild, breite, hoehe);
        auto rgb = in_rgb8(std::move(*bild));
        jpeg = jpeg_kodieren(rgb.data(), breite, hoehe);
    } catch (const std::bad_alloc &) {
        jpeg.reset();
    }
    if (!jpeg)
        return std::unexpected(std::string("Bild konnte nicht verarbeitet werden."));
    return speichern(ziel, *jpeg);
}

namespace {

// The rows of an upload as 8-bit RGBA into a PNG; mirrored left to right row by row, held whole only to be
// turned.
class Stempelzeilen : public Zeilenempfaenger {
public:
    std::expected<void, std::string> kopf(const Bildangaben &angaben) override {
        angaben_ = angaben;
        rgba_.resize(std::size_t{angaben.breite} * 4);
        ganz_ = angaben.orientierung >= 3 && angaben.orientierung <= 8;
        if (!ganz_)
            return schreiber_.beginnen(angaben.breite, angaben.hoehe) ? std::expected<void, std::string>()
                                                                      : std::unexpected(std::string(BILD_UNGUELTIG));
        if (std::uint64_t{angaben.breite} * angaben.hoehe * 4 > BILD_GANZ_HOECHSTENS_BYTES)
            return std::unexpected(bild_zu_gross_fuer_ganz("Das Bild", angaben.breite, angaben.hoehe));
        bild_.breite = angaben.breite;
        bild_.hoehe = angaben.hoehe;
        bild_.pixelformat = Pixelformat::Rgba8;
        bild_.pixel.reserve(std::size_t{angaben.breite} * angaben.hoehe * 4);
        return {};
    }
    void zeile(const std::uint8_t *proben) override {
        zeile_in_rgba8(angaben_.pixelformat, proben, rgba_.data(), angaben_.breite);
        if (ganz_) {
            bild_.pixel.insert(bild_.pixel.end(), rgba_.begin(), rgba_.end());
            return;
        }
        if (angaben_.orientierung == 2)
            for (std::size_t l = 0, r = angaben_.breite - 1; l < r; ++l, --r)
                std::swap_ranges(rgba_.begin() + 4 * l, rgba_.begin() + 4 * l + 4, rgba_.begin() + 4 * r);
        schreiber_.zeile(rgba_.data());
    }
    std::optional<std::string> png() {
        if (!ganz_)
            return schreiber_.abschliessen();
        orientierung_anwenden(bild_, angaben_.orientierung);
        return png_kodieren(bild_.pixel.data(), bild_.breite, bild_.hoehe);
    }

private:
    Bildangaben angaben_;
    Pixelpuffer rgba_;
    bool ganz_ = false;
    DekodiertesBild bild_;
    PngZeilenschreiber schreiber_;
};

} // namespace

std::expected<void, std::string> bild_pruefen_und_speichern(const std::filesystem::path &ziel,
                                                            std::string_view inhalt) {
    if (inhalt.size() > BILD_HOECHSTENS_UPLOAD_BYTES)
        return std::unexpected(datei_zu_gross(5));
    Stempelzeilen zeilen;
    if (auto gelesen = bild_zeilenweise_dekodieren(inhalt, zeilen); !gelesen)
        return std::unexpected(std::move(gelesen.error().satz));
    std::optional<std::string> png;
    try {
        png = zeilen.png();
    } catch (const std::bad_alloc &) {
        png.reset();
    }
    if (!png)
        return std::unexpected(std::string(BILD_UNGUELTIG));
    return speichern(ziel, *png);
}

std::string png_data_url(std::string_view png) {
    return "data:image/png;base64," + base64_kodieren(png);
}

} // namespace zuq::daten
