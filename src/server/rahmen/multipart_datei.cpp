#include "server/rahmen/multipart_datei.hpp"

#include "server/rahmen/multipart.hpp"

#include <algorithm>
#include <vector>

namespace zuq::server {

namespace {

constexpr std::size_t STUECK = 64 * 1024;

// Passes the wanted part on and ignores everything else; once that part is over or the target said stop,
// the rest of what the parser still delivers from the same piece is dropped.
class Weiterleitung : public MultipartEmpfaenger {
public:
    Weiterleitung(std::string_view dateifeld, DateiZiel &ziel) : dateifeld_(dateifeld), ziel_(ziel) {}

    void teil_anfang(const TeilKopf &kopf) override {
        if (fertig() || begonnen || !kopf.dateiname || kopf.name != dateifeld_)
            return;
        begonnen = true;
        im_teil_ = true;
        angehalten = !ziel_.anfang(*kopf.dateiname);
    }
    void daten(std::string_view stueck) override {
        if (im_teil_ && !fertig())
            angehalten = !ziel_.schreiben(stueck);
    }
    void teil_ende() override {
        if (im_teil_ && !fertig())
            vollstaendig = true;
        im_teil_ = false;
    }
    bool fertig() const { return angehalten || vollstaendig; }

    bool begonnen = false;
    bool angehalten = false;
    bool vollstaendig = false;

private:
    std::string dateifeld_;
    DateiZiel &ziel_;
    bool im_teil_ = false;
};

// The boundary of a multipart/form-data body, by the same reading as mehrteil_formular_lesen.
std::optional<std::string> mehrteil_grenze(const Anfrage &anfrage) {
    auto typ = anfrage.kopf("content-type");
    if (!typ || !std::all_of(typ->begin(), typ->end(), [](char c) {
            auto b = static_cast<unsigned char>(c);
            return (b >= 0x20 && b <= 0x7E) || b == '\t';
        }))
        return std::nullopt;
    auto m = medientyp_lesen(*typ);
    if (!m || m->typ != "multipart" || m->untertyp != "form-data")
        return std::nullopt;
    return m->parameter_wert("boundary");
}

} // namespace

DateiteilStand multipart_datei_streamen(Anfrage &anfrage, std::string_view dateifeld, DateiZiel &ziel) {
    auto grenze = mehrteil_grenze(anfrage);
    if (!grenze)
        return DateiteilStand::KeineDatei;
    MultipartParser parser(*grenze);
    Weiterleitung weiter(dateifeld, ziel);
    std::vector<char> puffer(STUECK);
    while (parser.stand() == MultipartParser::Stand::Weiter && !weiter.fertig()) {
        auto r = anfrage.stueck_lesen(puffer.data(), puffer.size());
        if (!r || *r == 0)
            break; // over the limit, broken off, or ended without the close delimiter
        parser.fuettern(std::string_view(puffer.data(), *r), weiter);
    }
    if (weiter.vollstaendig)
        return DateiteilStand::Vollstaendig;
    if (weiter.angehalten)
        return DateiteilStand::Angehalten;
    return weiter.begonnen ? DateiteilStand::Unvollstaendig : DateiteilStand::KeineDatei;
}

} // namespace zuq::server
