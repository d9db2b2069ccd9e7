#pragma once
// The pictures of an event's certificates as they are stored: the background scan of a certificate kind (a
// baseline JPEG in 8-bit RGB, at most 1800 pixels on its longer side, without metadata) and the school stamp
// and signature (a PNG with 8-bit RGBA samples, at the size uploaded). Whatever was uploaded is decoded
// (bild_dekodieren.hpp) and encoded anew, so nothing of the upload but its pixels reaches the event folder.
//
// Every failure is a complete German sentence for the user; nothing is logged, and no file is touched before
// the final atomic write.

#include "daten/formate/bild_dekodieren.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zuq::daten {

inline constexpr std::size_t VORLAGE_HOECHSTENS_BYTES = 15 * 1024 * 1024;
inline constexpr std::size_t BILD_HOECHSTENS_UPLOAD_BYTES = 5 * 1024 * 1024;
inline constexpr std::uint32_t VORLAGE_HOECHSTENS_SEITE = 1800;

// The stored size of a scan: unchanged when neither side exceeds 1800, else scaled so that the longer side
// is exactly 1800 and the proportions stay (each side rounded half away from zero, at least 1).
std::pair<std::uint32_t, std::uint32_t> vorlage_zielgroesse(std::uint32_t breite, std::uint32_t hoehe);

// The picture resampled to exactly `breite` × `hoehe` (each at least 1) with a triangle filter whose support
// widens with the reduction, vertical pass first, in its own pixel format (alpha filtered like any channel);
// intermediate values are single-precision, results clamped to the sample range and rounded half away from
// zero.
DekodiertesBild bild_skalieren(const DekodiertesBild &bild, std::uint32_t breite, std::uint32_t hoehe);

// The pixels as 8-bit RGB or RGBA: grey copied into red, green and blue; alpha dropped (RGB; the colour stays
// as stored, no blending) or 255 where there is none (RGBA); a 16-bit sample v becomes (v + 128) / 257.
// Takes the picture, so that its memory is given back before the next step needs its own.
Pixelpuffer in_rgb8(DekodiertesBild bild);
Pixelpuffer in_rgba8(DekodiertesBild bild);
// The same for `pixel` pixels of one row, from `proben` in `format` into `rgba`.
void zeile_in_rgba8(Pixelformat format, const std::uint8_t *proben, std::uint8_t *rgba, std::size_t pixel);

// 8-bit RGBA rows arriving from the top, resampled to exactly `breite` × `hoehe` with the weights of
// bild_skalieren, but the horizontal pass first: only the few narrowed rows that the vertical pass still needs
// are held, never the source picture. A reduction by 8 or more first averages square blocks (a quarter of the
// reduction on each side), so that a picture of 100 million pixels costs one addition per sample, not the
// dozens of multiplications of a triangle that wide.
class Zeilenverkleinerer {
public:
    Zeilenverkleinerer(std::uint32_t quellbreite, std::uint32_t quellhoehe, std::uint32_t breite, std::uint32_t hoehe);
    Zeilenverkleinerer(const Zeilenverkleinerer &) = delete;
    Zeilenverkleinerer &operator=(const Zeilenverkleinerer &) = delete;
    ~Zeilenverkleinerer();
    // The next source row, `quellbreite` RGBA pixels.
    void zeile(const std::uint8_t *rgba);
    // The result, once every source row came: `breite` × `hoehe` RGBA pixels.
    Pixelpuffer ergebnis() &&;

private:
    void dreieck(const std::uint8_t *rgba);
    struct Stand;
    std::unique_ptr<Stand> stand_;
};

// Baseline JPEG, quality 85, 4:4:4, JFIF 1.02 with density 1:1 and no thumbnail, the fixed Huffman tables
// of T.81 Annex K, and the segments in the order SOI, APP0, SOF0, DQT 0, DQT 1, DHT ×4, SOS, data, EOI; no
// other segment. Nothing for a width or height of 0 or above 65535.
std::optional<std::string> jpeg_kodieren(const std::uint8_t *rgb, std::uint32_t breite, std::uint32_t hoehe);

// PNG of colour type 6, 8 bits, not interlaced, fast compression with adaptive row filters, no colour chunk.
std::optional<std::string> png_kodieren(const std::uint8_t *rgba, std::uint32_t breite, std::uint32_t hoehe);

// The same PNG written row by row, so that the picture is never held whole. After a failed step nothing more is
// written and abschliessen gives nothing.
class PngZeilenschreiber {
public:
    PngZeilenschreiber();
    PngZeilenschreiber(const PngZeilenschreiber &) = delete;
    PngZeilenschreiber &operator=(const PngZeilenschreiber &) = delete;
    ~PngZeilenschreiber();
    bool beginnen(std::uint32_t breite, std::uint32_t hoehe);
    bool zeile(const std::uint8_t *rgba);
    std::optional<std::string> abschliessen();

private:
    struct Lauf;
    std::unique_ptr<Lauf> lauf_;
    bool gescheitert_ = false;
};

// "Datei zu groß (maximal <mb> MB erlaubt)."
std::string datei_zu_gross(unsigned megabyte);

// Checks an uploaded background scan and stores it at `ziel` as described above. Refusals: more than
// 15,728,640 bytes (before anything is decoded), the messages of bild_dekodieren, "Bild konnte nicht
// verarbeitet werden." (the encoder refused, or memory ran out), "Bild konnte nicht gespeichert werden: "
// with the display text of the write's error. On failure the previous file at `ziel` is unchanged.
std::expected<void, std::string> vorlage_pruefen_und_speichern(const std::filesystem::path &ziel,
                                                               std::string_view inhalt);

// Checks an uploaded stamp or signature and stores it at `ziel` as 8-bit RGBA PNG, not scaled. Refusals:
// more than 5,242,880 bytes, the messages of bild_dekodieren (also when the PNG cannot be encoded), "Bild
// konnte nicht gespeichert werden: " with the display text of the write's error. Decoded and encoded row by
// row (bild_zeilenweise_dekodieren), so that a picture of 100 million pixels costs a few rows of memory beside
// the upload and the new file; only a picture to be turned (EXIF orientation 3 to 8) is held whole, up to
// BILD_GANZ_HOECHSTENS_BYTES as 8-bit RGBA, and refused above with bild_zu_gross_fuer_ganz.
std::expected<void, std::string> bild_pruefen_und_speichern(const std::filesystem::path &ziel, std::string_view inhalt);

// "data:image/png;base64," and the standard Base64 of the bytes (padded, no line breaks).
std::string png_data_url(std::string_view png);

} // namespace zuq::daten
