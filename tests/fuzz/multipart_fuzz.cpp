// quellen: src/server/rahmen/multipart.cpp src/server/rahmen/url.cpp
// bibliotheken: zuq_text ICU::uc
// The multipart parser on arbitrary bodies in arbitrary piece sizes: it must not crash, must end in
// a stable state, and must give the same parts whatever the piece sizes; the form collector on it must
// give the same form whatever the piece sizes, with every text field valid UTF-8.
#include "server/rahmen/multipart.hpp"
#include "server/rahmen/url.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Spur : zuq::server::MultipartEmpfaenger {
    std::string text;
    bool offen = false;
    void teil_anfang(const zuq::server::TeilKopf &k) override {
        if (offen)
            std::abort(); // a part begins only after the previous one ended
        offen = true;
        text += "[" + k.name + "|" + k.dateiname.value_or("-") + "|" + k.inhaltstyp.value_or("-") + "]";
        if (k.inhaltstyp)
            if (auto m = zuq::server::medientyp_lesen(*k.inhaltstyp)) {
                auto t = zuq::server::text_dekodieren(text, m->parameter_wert("charset"));
                if (!zuq::text::ist_utf8(t))
                    std::abort();
            }
    }
    void daten(std::string_view s) override {
        if (!offen)
            std::abort();
        text += s;
    }
    void teil_ende() override {
        if (!offen)
            std::abort();
        offen = false;
        text += "$";
    }
};

std::string lauf(std::string_view koerper, std::size_t stueck, zuq::server::MultipartParser::Stand &stand) {
    zuq::server::MultipartParser p("zz");
    Spur spur;
    for (std::size_t i = 0; i < koerper.size(); i += stueck)
        p.fuettern(koerper.substr(i, stueck), spur);
    stand = p.ende();
    return spur.text;
}

// The collected form in one text; aborts on a text field that is not UTF-8.
std::string formular(std::string_view koerper, std::size_t stueck) {
    zuq::server::MultipartParser p("zz");
    zuq::server::FormularSammler sammler;
    for (std::size_t i = 0; i < koerper.size(); i += stueck)
        p.fuettern(koerper.substr(i, stueck), sammler);
    p.ende();
    std::string text;
    for (const auto &[name, wert] : sammler.formular.felder) {
        if (!zuq::text::ist_utf8(wert))
            std::abort();
        text += "[" + name + "=" + wert + "]";
    }
    for (const auto &d : sammler.formular.dateien)
        text += "{" + d.name + "|" + d.dateiname + "|" + d.inhalt + "}";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    if (groesse < 1)
        return 0;
    std::size_t stueck = 1 + daten[0] % 13;
    std::string_view koerper(reinterpret_cast<const char *>(daten) + 1, groesse - 1);
    zuq::server::MultipartParser::Stand a, b;
    auto ganz = lauf(koerper, koerper.size() + 1, a);
    auto zerstueckelt = lauf(koerper, stueck, b);
    if (a != b || ganz != zerstueckelt)
        std::abort();
    if (a == zuq::server::MultipartParser::Stand::Weiter)
        std::abort();
    if (formular(koerper, koerper.size() + 1) != formular(koerper, stueck))
        std::abort();
    auto m = zuq::server::medientyp_lesen(koerper);
    if (m)
        (void)m->parameter_wert("boundary");
    return 0;
}
