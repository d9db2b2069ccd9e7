/*
 * Draws one translucent disc on a transparent canvas and encodes it in memory, so a test gets a
 * readable picture of a chosen pixel size without a fixture.
 */
#pragma once
// Small PNG files for the stamp and signature fields, made with cairo.
#include <cairo.h>

#include <string>

namespace zuq::test {

inline std::string png_bauen(int breite, int hoehe) {
    cairo_surface_t *flaeche = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, breite, hoehe);
    cairo_t *cr = cairo_create(flaeche);
    cairo_set_source_rgba(cr, 0.1, 0.2, 0.8, 0.8);
    cairo_arc(cr, breite / 2.0, hoehe / 2.0, hoehe / 2.5, 0, 6.2832);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string bytes;
    // cairo hands over the encoded file in pieces, so the callback appends; `bytes` reaches it
    // through the closure pointer.
    cairo_surface_write_to_png_stream(
        flaeche,
        [](void *ziel, const unsigned char *daten, unsigned int n) {
            static_cast<std::string *>(ziel)->append(reinterpret_cast<const char *>(daten), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(flaeche);
    return bytes;
}

} // namespace zuq::test
