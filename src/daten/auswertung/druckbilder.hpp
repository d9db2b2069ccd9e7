#pragma once
// The school stamp and the signature as the certificate prints them: decoded once per stored file and kept at
// the size they are printed, so that a certificate with a scanned stamp of 100 million pixels costs what one
// with a small stamp costs, and twelve prints at once decode it once, not twelve times.
//
// A kept picture is known by its file (device, inode, size and modification time, so an upload, a removal or a
// restore, which all replace the file, make it new) and by the pixel width it is printed at. While one request
// decodes a file, the others that need it wait for that one; should its client go away, the next waiting
// request decodes instead. Nothing is decoded for a field that no certificate kind prints (the caller does not
// ask).

#include "daten/auswertung/urkundendateien.hpp"
#include "daten/formate/bild_dekodieren.hpp"
#include "daten/speicher/datenkontext.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zuq::daten {

// The print resolution of a kept picture, and the bounds of one kept picture and of all of them together.
inline constexpr double DRUCKBILD_DPI = 300;
inline constexpr std::uint64_t DRUCKBILD_HOECHSTENS_PIXEL = 4'000'000;
inline constexpr std::uint64_t DRUCKBILDER_HOECHSTENS_BYTES = 64ull * 1024 * 1024;

// 8-bit RGBA, straight alpha, row by row from the top.
struct Druckbild {
    std::uint32_t breite = 0;
    std::uint32_t hoehe = 0;
    Pixelpuffer rgba;
};

// What the print gets for one field.
struct Druckbildstand {
    std::shared_ptr<const Druckbild> bild; // ready to be drawn
    // Without a picture: empty when none is stored, else the sentence why the stored file cannot be printed
    // ("Der Schulstempel ist zu groß: …", "Die Unterschrift ist kein lesbares PNG-Bild.").
    std::string grund;
    bool abgebrochen = false; // the client went away before the picture was ready
};

// "Der Schulstempel", "Die Unterschrift".
std::string_view bild_bezeichnung(Bildfeld feld);

// The pixel width a picture printed `breite_mm` wide has at DRUCKBILD_DPI (at least 1).
std::uint32_t druckbreite_px(double breite_mm);

// The kept size of a picture of `breite` × `hoehe` printed `zielbreite` pixels wide: never larger than the
// picture, proportions kept, at most DRUCKBILD_HOECHSTENS_PIXEL, each side at least 1.
std::pair<std::uint32_t, std::uint32_t> druckbild_groesse(std::uint32_t breite, std::uint32_t hoehe,
                                                          std::uint32_t zielbreite);

// The field's stored picture of the event `pfade`, ready for a print `breite_mm` wide: from the kept ones when
// the file is unchanged, else read, checked against the picture limits (kern/bildkopf.hpp) and decoded row by
// row into its print size. `abgebrochen` is asked while decoding and while waiting for another request's
// decode. Only a stored PNG is printed. Never fails otherwise: a missing file is no picture, an unusable one
// the sentence in `grund`.
Druckbildstand druckbild_holen(const Datenkontext &kontext, const VeranstaltungsPfade &pfade, Bildfeld feld,
                               double breite_mm, const std::function<bool()> &abgebrochen = {});

// How often this process state began to decode a stored picture for the print, and how often such a decode
// ended because its client went away (for tests and benches).
struct Druckbildzaehler {
    std::uint64_t dekodiert = 0;
    std::uint64_t abgebrochen = 0;
};
Druckbildzaehler druckbild_zaehler(const Datenkontext &kontext);

} // namespace zuq::daten
