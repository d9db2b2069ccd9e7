/*
 * Draws pages with cairo into a PDF kept in memory, and prepares what they need: layout values
 * from JSON, colours, text runs and images. A document goes through seite_beginnen, the drawing
 * calls and seite_beenden for each page, then abschliessen once, which hands over the bytes. Text
 * passes from UTF-8 to code points, to glyphs of the chosen or the fallback face, to runs, and to
 * cairo at computed pen positions; textbreite uses the same glyph choice, so measured and drawn
 * widths agree. Stroke and fill are shared state that drawing calls clear for each other: text and
 * filled shapes drop the stroke, lines and outlines drop the fill. Sizes and coordinates are
 * tested before cairo gets them, because a cairo error sticks to the context and stops all later
 * drawing.
 */
#include "pdf/zeichnen.hpp"

#include "kern/bildkopf.hpp"
#include "kern/programmfehler.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>

namespace zuq::pdf {

namespace {

const Json &leeres_objekt() {
    // Static, because the readers below return references: a missing member must refer to
    // something that outlives the call.
    static const Json leer = Json::object();
    return leer;
}

bool endlich(double a) {
    return std::isfinite(a);
}

// Beyond these a text breaks FreeType (a size of 1e7 points) or cairo's fixed-point coordinates; the largest
// paper of a layout is 2000 mm, some 5700 points.
constexpr double GROESSTE_SCHRIFT_PT = 10'000;
constexpr double GROESSTE_KOORDINATE_PT = 1'000'000;

bool zeichenbare_koordinate(double a) {
    // The test for finiteness comes with the limit, so NaN and infinity are refused as well as
    // numbers that are merely too large.
    return endlich(a) && std::fabs(a) <= GROESSTE_KOORDINATE_PT;
}

// Decodes one scalar value of valid UTF-8 at `i` and advances `i`.
char32_t naechstes_zeichen(std::string_view text, std::size_t &i) {
    // The lead byte alone gives the number of continuation bytes, so `i` must stand at the start
    // of a character; callers replace invalid UTF-8 beforehand. "ü" is C3 BC: C3 is below E0, so
    // one byte follows, and (0x03 << 6) | 0x3C gives 0xFC.
    auto b = static_cast<unsigned char>(text[i]);
    int folge = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t z = folge == 0 ? b : folge == 1 ? (b & 0x1F) : folge == 2 ? (b & 0x0F) : (b & 0x07);
    ++i;
    // The size check ends a sequence that the text cuts off, instead of reading past its end.
    for (int k = 0; k < folge && i < text.size(); ++k, ++i)
        z = (z << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return z;
}

constexpr char32_t SCHMALES_LEERZEICHEN = 0x202F;

// Write callback of the PDF surface: `ziel` is the document's bytes_, which grows with each block
// cairo emits.
cairo_status_t in_text_schreiben(void *ziel, const unsigned char *daten, unsigned int laenge) {
    static_cast<std::string *>(ziel)->append(reinterpret_cast<const char *>(daten), laenge);
    return CAIRO_STATUS_SUCCESS;
}

struct PngLeser {
    std::string_view bytes;
    // Bytes already handed out; it never exceeds bytes.size(), so the subtraction in aus_png_lesen
    // cannot wrap around.
    std::size_t stelle = 0;
};

cairo_status_t aus_png_lesen(void *quelle, unsigned char *daten, unsigned int laenge) {
    auto *leser = static_cast<PngLeser *>(quelle);
    // All or nothing: a request beyond the remaining bytes is a read error, so a truncated PNG
    // ends as an error surface in bild_aus_png and not as a half-filled picture.
    if (leser->bytes.size() - leser->stelle < laenge)
        return CAIRO_STATUS_READ_ERROR;
    std::copy_n(leser->bytes.data() + leser->stelle, laenge, daten);
    leser->stelle += laenge;
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// --- Reading layout values -----------------------------------------------------------------------------------

const Json &art_lesen(const Json &layout, std::string_view typ) {
    // feld_lesen returns whatever the member holds, even a number or null; the check below turns
    // everything but an object into the empty object. The reference may point into `layout`, which
    // must therefore outlive it.
    const Json &art = feld_lesen(layout, typ);
    return art.is_object() ? art : leeres_objekt();
}

// A missing member and a non-object parent both give the empty object, so lookups can be chained
// without checks between them and end in the default of zahl_lesen.
const Json &feld_lesen(const Json &art, std::string_view schluessel) {
    if (!art.is_object())
        return leeres_objekt();
    auto it = art.find(schluessel);
    return it == art.end() ? leeres_objekt() : *it;
}

double zahl_lesen(const Json &feld, std::string_view schluessel, double standard) {
    if (!feld.is_object())
        return standard;
    auto it = feld.find(schluessel);
    // A number written as a string counts as absent and gives the default; integers are accepted
    // and converted. The range is left to the caller.
    if (it == feld.end() || !it->is_number())
        return standard;
    return it->get<double>();
}

bool schalter_lesen(const Json &feld, std::string_view schluessel) {
    return kern::layoutschalter(feld, schluessel);
}

bool hat_eigenschaft(const Json &feld, std::string_view schluessel) {
    return feld.is_object() && feld.contains(schluessel);
}

// "rechtsbuendig" wins over "zentriert". After that the mere presence of "zentriert" overrides the
// default: with a centred default, {"zentriert": false} gives left, while {} stays centred.
Ausrichtung ausrichtung_lesen(const Json &feld, Ausrichtung standard) {
    if (schalter_lesen(feld, "rechtsbuendig"))
        return Ausrichtung::rechts;
    if (hat_eigenschaft(feld, "zentriert"))
        return schalter_lesen(feld, "zentriert") ? Ausrichtung::zentriert : Ausrichtung::links;
    return standard;
}

Seitengroesse seitengroesse_mm(const Json &art) {
    const auto &seite = feld_lesen(art, "seite");
    return {zahl_lesen(seite, "breite_mm"), zahl_lesen(seite, "hoehe_mm")};
}

std::string_view schriftart_waehlen(const Json &layout) {
    if (layout.is_object()) {
        // The key returned is the font table's own text and not the string inside the JSON, so the
        // view stays valid after the layout is gone.
        auto it = layout.find("schriftart");
        if (it != layout.end() && it->is_string() && ist_bekannte_schriftart(it->get_ref<const std::string &>()))
            return schriftart_finden(it->get_ref<const std::string &>()).schluessel;
    }
    return STANDARDSCHRIFT;
}

// --- Colours and strokes -------------------------------------------------------------------------------------

std::optional<Farbe> farbe_aus_hex(std::string_view text) {
    // Exactly "#" and six hex digits: short forms such as "#fff", names and an alpha part give no
    // colour.
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    int werte[3];
    for (int k = 0; k < 3; ++k) {
        int hoch = zuq::text::hexwert(text[1 + 2 * k]), tief = zuq::text::hexwert(text[2 + 2 * k]);
        if (hoch < 0 || tief < 0)
            return std::nullopt;
        // Two digits make one channel from 0 to 255, scaled to cairo's 0 to 1: "#ff8000" gives
        // 255, 128, 0 and so 1.0, about 0.502 and 0.
        werte[k] = hoch * 16 + tief;
    }
    return Farbe{werte[0] / 255.0, werte[1] / 255.0, werte[2] / 255.0};
}

Strich strich_erzeugen(std::string_view farbe, double breite, std::optional<std::array<double, 2>> muster) {
    // A malformed colour is treated as an error of the program, not of the input. The dereference
    // below relies on programmfehler not returning.
    auto f = farbe_aus_hex(farbe);
    if (!f)
        kern::programmfehler("Strichfarbe ist #rrggbb: " + std::string(farbe));
    return {*f, breite, muster};
}

Fuellung fuellung_erzeugen(std::string_view farbe) {
    auto f = farbe_aus_hex(farbe);
    if (!f)
        kern::programmfehler("Fuellfarbe ist #rrggbb: " + std::string(farbe));
    return {*f};
}

// --- Text layout ---------------------------------------------------------------------------------------------

namespace {

struct Gewaehlt {
    // Glyph 0 means that neither face has the character; the chosen family then draws its own
    // glyph for missing characters, and aus_ersatz stays false.
    unsigned glyph = 0;
    bool aus_ersatz = false;
    // In em, so that it holds for any font size; multiplied by the size it gives points.
    float vorschub = 0;
};

// The glyph of one character by the rule of textlaeufe_bilden.
Gewaehlt glyph_waehlen(char32_t zeichen, const Schrift &haupt, const Schrift &ersatz) {
    // The narrow no-break space is missing from some fonts. The ordinary space of the same face
    // then stands in for it, tried before the fallback face, so that the run is not split for an
    // invisible character.
    const bool schmal = zeichen == SCHMALES_LEERZEICHEN;
    const Schrift *gesicht = &haupt;
    Gewaehlt g;
    g.glyph = haupt.glyph(zeichen);
    if (g.glyph == 0 && schmal)
        g.glyph = haupt.glyph(U' ');
    if (g.glyph == 0) {
        g.glyph = ersatz.glyph(zeichen);
        if (g.glyph == 0 && schmal)
            g.glyph = ersatz.glyph(U' ');
        if (g.glyph != 0) {
            gesicht = &ersatz;
            g.aus_ersatz = true;
        }
    }
    g.vorschub = gesicht->vorschub_em(g.glyph);
    // The narrow space gets a sixth of an em whichever glyph stands for it, so its width does not
    // depend on the font having it. The division is in whole font units: 1000 units per em give
    // 166/1000, 2048 give 341/2048.
    if (schmal) {
        unsigned em = gesicht->einheiten_pro_em();
        g.vorschub = em == 0 ? 0 : static_cast<float>(em / 6) / static_cast<float>(em);
    }
    return g;
}

// The runs of `eingabe` into `laeufe`, whose first `anzahl` entries are then in use; entries beyond keep their
// buffers for the next text, so that a page's texts allocate nothing once the first few are laid out.
void laeufe_fuellen(std::string_view eingabe, Schnitt schnitt, const Urkundenschriften &schriften,
                    std::vector<Textlauf> &laeufe, std::size_t &anzahl) {
    // Declared outside the block because `eingabe` may be pointed at it and is read until the end
    // of the function.
    std::string ersatztext;
    if (!zuq::text::ist_utf8(eingabe)) {
        // cairo refuses invalid UTF-8 for good; such a text is drawn with replacement characters instead.
        ersatztext = zuq::text::utf8_verlustbehaftet(eingabe);
        eingabe = ersatztext;
    }
    const Schrift &haupt = schnitt == Schnitt::fett ? schriften.fett : schriften.regulaer;
    const Schrift &ersatz = schnitt == Schnitt::fett ? schriften.ersatz_fett : schriften.ersatz_regulaer;
    anzahl = 0;
    std::size_t i = 0;
    while (i < eingabe.size()) {
        std::size_t anfang = i;
        const Gewaehlt g = glyph_waehlen(naechstes_zeichen(eingabe, i), haupt, ersatz);
        // A new run starts whenever the face changes, since cairo draws each call with one face.
        // If the chosen family lacks only "ő", "Erdős" becomes three runs: "Erd", "ő" from the
        // fallback, and "s".
        if (anzahl == 0 || laeufe[anzahl - 1].ersatz != g.aus_ersatz) {
            if (anzahl == laeufe.size())
                laeufe.emplace_back();
            // Taken only after emplace_back, which may move the vector's entries. A reused entry
            // still holds the runs of an earlier text and must be cleared.
            auto &neu = laeufe[anzahl++];
            neu.text.clear();
            neu.glyphen.clear();
            neu.ersatz = g.aus_ersatz;
        }
        auto &lauf = laeufe[anzahl - 1];
        // The offset is the run's length before this character is appended, so it counts from the
        // start of the run and not of the whole text; the length is in bytes, 2 for "ü". Both
        // lines must stay in this order.
        lauf.glyphen.push_back(Glyphe{g.glyph, lauf.text.size(), i - anfang, g.vorschub});
        lauf.text.append(eingabe.substr(anfang, i - anfang));
    }
}

} // namespace

std::vector<Textlauf> textlaeufe_bilden(std::string_view eingabe, Schnitt schnitt, const Urkundenschriften &schriften) {
    std::vector<Textlauf> laeufe;
    std::size_t anzahl = 0;
    // Fills a vector of its own instead of the document's buffer, so the runs belong to the caller
    // and are not overwritten by the next text drawn.
    laeufe_fuellen(eingabe, schnitt, schriften, laeufe, anzahl);
    laeufe.resize(anzahl);
    return laeufe;
}

// --- Images --------------------------------------------------------------------------------------------------

Bild::Bild(Bild &&anderes) noexcept : flaeche_(anderes.flaeche_), breite_(anderes.breite_), hoehe_(anderes.hoehe_) {
    // Leaves the source without a surface, so that only one destructor releases it.
    anderes.flaeche_ = nullptr;
}

Bild &Bild::operator=(Bild &&anderes) noexcept {
    // Without this check a self-assignment would release the very surface it is about to keep.
    if (this != &anderes) {
        if (flaeche_)
            cairo_surface_destroy(flaeche_);
        flaeche_ = anderes.flaeche_;
        breite_ = anderes.breite_;
        hoehe_ = anderes.hoehe_;
        anderes.flaeche_ = nullptr;
    }
    return *this;
}

Bild::~Bild() {
    if (flaeche_)
        cairo_surface_destroy(flaeche_);
}

std::optional<Bild> bild_aus_png(std::optional<std::string_view> bytes) {
    if (!bytes)
        return std::nullopt;
    // cairo allocates the whole picture before it reads a row: its size is checked from the header first.
    if (auto kopf = kern::png_kopf_lesen(*bytes); !kopf || !kern::bild_im_rahmen(*kopf))
        return std::nullopt;
    PngLeser leser{*bytes};
    // cairo reports failure through the status of an error surface and not through a null pointer,
    // so the result is checked by status and destroyed on each path that does not hand it to a
    // Bild. `leser` is needed only during this call.
    cairo_surface_t *flaeche = cairo_image_surface_create_from_png_stream(aus_png_lesen, &leser);
    if (cairo_surface_status(flaeche) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(flaeche);
        return std::nullopt;
    }
    int breite = cairo_image_surface_get_width(flaeche), hoehe = cairo_image_surface_get_height(flaeche);
    if (breite <= 0 || hoehe <= 0) {
        cairo_surface_destroy(flaeche);
        return std::nullopt;
    }
    return Bild(flaeche, breite, hoehe);
}

std::optional<Bild> bild_aus_pixeln(const Bildpixel &pixel) {
    constexpr std::uint32_t CAIRO_HOECHSTENS = 32767;
    // The limit is tested before the product, which then stays below 2^32, and before the
    // conversion to int. 32767 is the largest side of a cairo image surface. A buffer longer than
    // needed is accepted; a shorter one would be read past its end.
    if (pixel.breite == 0 || pixel.hoehe == 0 || pixel.breite > CAIRO_HOECHSTENS || pixel.hoehe > CAIRO_HOECHSTENS ||
        pixel.rgba.size() < std::size_t{pixel.breite} * pixel.hoehe * 4)
        return std::nullopt;
    const int breite = static_cast<int>(pixel.breite), hoehe = static_cast<int>(pixel.hoehe);
    cairo_surface_t *flaeche = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, breite, hoehe);
    if (cairo_surface_status(flaeche) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(flaeche);
        return std::nullopt;
    }
    // cairo holds premultiplied alpha in native 32-bit words.
    cairo_surface_flush(flaeche);
    unsigned char *ziel = cairo_image_surface_get_data(flaeche);
    const int schritt = cairo_image_surface_get_stride(flaeche);
    const std::uint8_t *q = pixel.rgba.data();
    for (int y = 0; y < hoehe; ++y) {
        // Rows are found by cairo's stride, which is its own choice and need not be the width
        // times four; the source rows follow each other without gaps.
        auto *zeile = reinterpret_cast<std::uint32_t *>(ziel + static_cast<std::ptrdiff_t>(y) * schritt);
        for (int x = 0; x < breite; ++x, q += 4) {
            const std::uint32_t a = q[3];
            // Adding 127 rounds to the nearest value: a channel of 200 at alpha 128 gives (25600 +
            // 127) / 255 = 100. The result never exceeds `a`, as premultiplied pixels require,
            // since c = 255 gives exactly `a`.
            auto mal = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            zeile[x] = (a << 24) | (mal(q[0]) << 16) | (mal(q[1]) << 8) | mal(q[2]);
        }
    }
    // Tells cairo that the pixels were changed behind its back; it belongs after the last write,
    // as the flush belongs before the first.
    cairo_surface_mark_dirty(flaeche);
    return Bild(flaeche, breite, hoehe);
}

// --- Document and page ---------------------------------------------------------------------------------------

struct Dokument::Puffer {
    // Never shrunk between texts; how many entries belong to the current text is counted
    // separately by laeufe_fuellen, so the size of this vector says nothing about it.
    std::vector<Textlauf> laeufe;
    std::vector<cairo_glyph_t> glyphen;
    std::vector<cairo_text_cluster_t> gruppen;
};

// The surface keeps the address of bytes_ and writes through it as pages are emitted, so the
// string must stay where it is until the surface is finished.
Dokument::Dokument(const Urkundenschriften &schriften) : schriften_(schriften), puffer_(std::make_unique<Puffer>()) {
    // The first page sets its own size before anything is drawn on it.
    flaeche_ = cairo_pdf_surface_create_for_stream(in_text_schreiben, &bytes_, 1, 1);
    cr_ = cairo_create(flaeche_);
}

Dokument::~Dokument() {
    // The context holds a reference to the surface and goes first. A document given up before
    // abschliessen may still write its remainder here, which works because bytes_ is destroyed
    // only after this body.
    cairo_destroy(cr_);
    cairo_surface_destroy(flaeche_);
}

std::expected<void, PdfFehler> Dokument::seite_beginnen(double breite_mm, double hoehe_mm) {
    // Checked after the conversion to single precision, where a huge size has become infinite and
    // a tiny one 0. The negated comparisons also refuse NaN. Nothing is changed on refusal.
    const float breite = mm_zu_pt(breite_mm), hoehe = mm_zu_pt(hoehe_mm);
    if (!(breite > 0) || !(hoehe > 0) || !std::isfinite(breite) || !std::isfinite(hoehe))
        return std::unexpected(PdfFehler{UNGUELTIGES_PAPIERFORMAT});
    // cairo applies a new size only to a page on which nothing has been drawn, so this comes after
    // the previous page's seite_beenden and before any drawing.
    cairo_pdf_surface_set_size(flaeche_, breite, hoehe);
    // Colours do not carry over: each page sets its stroke and fill again before drawing lines or
    // shapes.
    strich_.reset();
    fuellung_.reset();
    cairo_set_miter_limit(cr_, 10);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    return {};
}

void Dokument::seite_beenden() {
    cairo_show_page(cr_);
}

std::expected<std::string, PdfFehler> Dokument::abschliessen() {
    // A drawing error would otherwise leave pages silently incomplete.
    cairo_status_t zeichenstatus = cairo_status(cr_);
    // Finishing writes the end of the PDF into bytes_; moving the string out earlier would give a
    // cut-off file. No page can be drawn afterwards, so this is called once.
    cairo_surface_finish(flaeche_);
    cairo_status_t status = cairo_surface_status(flaeche_);
    // An error of the surface, such as a failed write, takes precedence over one of the drawing
    // context; success needs both to be clear.
    if (status == CAIRO_STATUS_SUCCESS)
        status = zeichenstatus;
    if (status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(PdfFehler{std::string(PDF_NICHT_ERZEUGT) + cairo_status_to_string(status)});
    return std::move(bytes_);
}

void Dokument::fuellfarbe_setzen() {
    // Text may be drawn with no fill set and then takes the default colour of Farbe;
    // punkt_zeichnen and rechteck_zeichnen draw nothing in that case.
    Farbe f = fuellung_ ? fuellung_->farbe : Farbe{};
    cairo_set_source_rgba(cr_, f.rot, f.gruen, f.blau, 1);
}

double Dokument::textbreite(std::string_view text, Schnitt schnitt, double groesse) const {
    // The advances only, in the order the runs would hold them: no runs are built for a width.
    std::string ersatztext;
    // The same replacement as in laeufe_fuellen; without it a text with invalid bytes would be
    // measured differently from how it is drawn.
    if (!zuq::text::ist_utf8(text)) {
        ersatztext = zuq::text::utf8_verlustbehaftet(text);
        text = ersatztext;
    }
    const Schrift &haupt = schnitt == Schnitt::fett ? schriften_.fett : schriften_.regulaer;
    const Schrift &ersatz = schnitt == Schnitt::fett ? schriften_.ersatz_fett : schriften_.ersatz_regulaer;
    // Summed in em and multiplied once at the end, exactly as text_zeichnen does, so a text found
    // to fit is drawn at that very width. The result is in points.
    double summe = 0;
    for (std::size_t i = 0; i < text.size();)
        summe += glyph_waehlen(naechstes_zeichen(text, i), haupt, ersatz).vorschub;
    return summe * groesse;
}

void Dokument::laeufe_zeichnen(double x, double y, std::span<const Textlauf> laeufe, Schnitt schnitt, double groesse) {
    // A size of 0 makes a singular font matrix, which would stop every later drawing of the document.
    if (!(groesse != 0) || !(std::fabs(groesse) <= GROESSTE_SCHRIFT_PT) || !zeichenbare_koordinate(x) ||
        !zeichenbare_koordinate(y))
        return;
    // Text drops the stroke, so a line after a text needs strich_setzen again. A call refused
    // above leaves it in place.
    strich_.reset();
    fuellfarbe_setzen();
    auto &glyphen = puffer_->glyphen;
    auto &gruppen = puffer_->gruppen;
    for (const auto &lauf : laeufe) {
        const Schrift &schrift = schnitt == Schnitt::fett
                                     ? (lauf.ersatz ? schriften_.ersatz_fett : schriften_.fett)
                                     : (lauf.ersatz ? schriften_.ersatz_regulaer : schriften_.regulaer);
        glyphen.clear();
        gruppen.clear();
        // The pen starts where the previous run ended, since `x` is moved on after each run.
        double stift = x;
        for (const auto &g : lauf.glyphen) {
            glyphen.push_back(cairo_glyph_t{g.id, stift, y});
            // One cluster per character, tying its bytes to its one glyph, so that the PDF keeps
            // the text behind the glyphs. cairo demands that the clusters cover the run's bytes
            // and glyphs exactly; a mismatch is an error that sticks.
            gruppen.push_back(cairo_text_cluster_t{static_cast<int>(g.laenge), 1});
            stift += static_cast<double>(g.vorschub_em) * groesse;
        }
        cairo_set_font_face(cr_, schrift.cairo());
        cairo_set_font_size(cr_, groesse);
        cairo_show_text_glyphs(cr_, lauf.text.data(), static_cast<int>(lauf.text.size()), glyphen.data(),
                               static_cast<int>(glyphen.size()), gruppen.data(), static_cast<int>(gruppen.size()),
                               cairo_text_cluster_flags_t{});
        x = stift;
    }
}

void Dokument::text_zeichnen(double x_pt, double y_mm, std::string_view text, Schnitt schnitt, double groesse,
                             Ausrichtung ausrichtung) {
    std::size_t anzahl = 0;
    laeufe_fuellen(text, schnitt, schriften_, puffer_->laeufe, anzahl);
    // Only the first `anzahl` entries belong to this text. The view is valid until the next text
    // refills the buffer.
    const std::span<const Textlauf> laeufe(puffer_->laeufe.data(), anzahl);
    double summe = 0;
    for (const auto &lauf : laeufe)
        for (const auto &g : lauf.glyphen)
            summe += g.vorschub_em;
    // The anchor is the left end, middle or right end of the text: 100 points wide and anchored at
    // 300, it starts at 300, 250 or 200.
    const double w = summe * groesse;
    if (ausrichtung == Ausrichtung::zentriert)
        x_pt -= w * 0.5;
    else if (ausrichtung == Ausrichtung::rechts)
        x_pt -= w;
    laeufe_zeichnen(x_pt, mm_zu_pt(y_mm), laeufe, schnitt, groesse);
}

void Dokument::text_gestaucht_zeichnen(double x_pt, double y_mm, std::string_view text, Schnitt schnitt, double groesse,
                                       double faktor) {
    // A scale of 0 is a singular matrix (see laeufe_zeichnen); cairo takes it in single precision.
    if (!(static_cast<float>(faktor) > 0) || !endlich(faktor) || !zeichenbare_koordinate(x_pt))
        return;
    cairo_save(cr_);
    // Moving the origin to the anchor before scaling makes the text shrink towards x_pt instead of
    // towards the page's left edge. At factor 0.6 a text 100 points wide covers x_pt - 30 to x_pt
    // + 30; its height is unchanged.
    cairo_translate(cr_, x_pt, 0);
    cairo_scale(cr_, static_cast<float>(faktor), 1);
    text_zeichnen(0, y_mm, text, schnitt, groesse, Ausrichtung::zentriert);
    cairo_restore(cr_);
}

void Dokument::feldtext_zeichnen(const kern::Textlage &feld, std::string_view text, Schnitt schnitt) {
    text_zeichnen(mm_zu_pt(feld.x), feld.y, text, schnitt, feld.groesse, feld.ausrichtung);
}

void Dokument::linie_zeichnen(double x1, double y1, double x2, double y2) {
    // The fill is dropped even when no line is drawn, which is why zeichne_urkunde sets its fill
    // only after the two strike lines.
    fuellung_.reset();
    if (!strich_ || !endlich(x1) || !endlich(y1) || !endlich(x2) || !endlich(y2))
        return;
    const auto &s = *strich_;
    cairo_set_source_rgba(cr_, s.farbe.rot, s.farbe.gruen, s.farbe.blau, 1);
    cairo_set_line_width(cr_, s.breite);
    // The pattern is a dash length and a gap length in points. The solid case is set explicitly,
    // because cairo keeps the dashes of an earlier line.
    if (s.muster)
        cairo_set_dash(cr_, s.muster->data(), 2, 0);
    else
        cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_new_path(cr_);
    cairo_move_to(cr_, x1, y1);
    cairo_line_to(cr_, x2, y2);
    cairo_stroke(cr_);
}

void Dokument::rechteck_zeichnen(double x, double y, double breite, double hoehe, bool gefuellt) {
    if (gefuellt)
        strich_.reset();
    else
        fuellung_.reset();
    if (!endlich(x) || !endlich(y) || !endlich(breite) || !endlich(hoehe))
        return;
    cairo_new_path(cr_);
    // y grows downwards, so (x, y) is the upper left corner and the path starts at the lower left.
    // With x 10, y 20, width 30 and height 5 it runs (10, 25), (40, 25), (40, 20), (10, 20).
    cairo_move_to(cr_, x, y + hoehe);
    cairo_line_to(cr_, x + breite, y + hoehe);
    cairo_line_to(cr_, x + breite, y);
    cairo_line_to(cr_, x, y);
    cairo_close_path(cr_);
    if (gefuellt) {
        // Without a colour the rectangle is not drawn, and the path already built is discarded so
        // that it does not linger in the context.
        if (!fuellung_)
            return cairo_new_path(cr_);
        fuellfarbe_setzen();
        cairo_fill(cr_);
    } else {
        if (!strich_)
            return cairo_new_path(cr_);
        const auto &s = *strich_;
        cairo_set_source_rgba(cr_, s.farbe.rot, s.farbe.gruen, s.farbe.blau, 1);
        cairo_set_line_width(cr_, s.breite);
        if (s.muster)
            cairo_set_dash(cr_, s.muster->data(), 2, 0);
        else
            cairo_set_dash(cr_, nullptr, 0, 0);
        cairo_stroke(cr_);
    }
}

void Dokument::punkt_zeichnen(double x, double y, double r) {
    strich_.reset();
    if (!fuellung_ || !endlich(x) || !endlich(y) || !endlich(r))
        return;
    // Four Bézier curves make the circle; control points at about 0.5523 of the radius are the
    // usual approximation of a quarter arc.
    const double k = 0.5523 * r;
    cairo_new_path(cr_);
    cairo_move_to(cr_, x + r, y);
    cairo_curve_to(cr_, x + r, y + k, x + k, y + r, x, y + r);
    cairo_curve_to(cr_, x - k, y + r, x - r, y + k, x - r, y);
    cairo_curve_to(cr_, x - r, y - k, x - k, y - r, x, y - r);
    cairo_curve_to(cr_, x + k, y - r, x + r, y - k, x + r, y);
    cairo_close_path(cr_);
    fuellfarbe_setzen();
    cairo_fill(cr_);
}

void Dokument::bild_zeichnen(const Bild &bild, const Json &feld, double breite_mm, double hoehe_mm) {
    bild_zeichnen(bild, zahl_lesen(feld, "x"), zahl_lesen(feld, "y"), breite_mm, hoehe_mm);
}

void Dokument::bild_zeichnen(const Bild &bild, double x, double y, double breite_mm, double hoehe_mm) {
    const float breite = mm_zu_pt(breite_mm), hoehe = mm_zu_pt(hoehe_mm);
    if (!(breite > 0) || !(hoehe > 0) || !std::isfinite(breite) || !std::isfinite(hoehe))
        return;
    // The layout's y is the lower edge of the image, while cairo places it by its upper left
    // corner: y at 280 mm with a height of 30 mm puts the top at 250 mm.
    const double dx = mm_zu_pt(x), dy = mm_zu_pt(y) - hoehe;
    if (!endlich(dx) || !endlich(dy))
        return;
    // The pair of save and restore keeps the shift, the scale and the image source from reaching
    // the next drawing call.
    cairo_save(cr_);
    cairo_translate(cr_, dx, dy);
    // From pixels to points: 300 pixels printed 60 points wide give 0.2. The source is set after
    // this, because cairo fixes a pattern to the coordinates in force at that moment.
    cairo_scale(cr_, breite / bild.breite(), hoehe / bild.hoehe());
    cairo_set_source_surface(cr_, bild.flaeche(), 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

} // namespace zuq::pdf
