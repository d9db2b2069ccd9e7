// quellen: src/server/darstellung/datum_zeit.cpp
// bibliotheken: fmt::fmt
// Arbitrary patterns on a few fixed instants: the formatter either formats or refuses, never reads past the
// pattern, and a pattern without "%" comes back unchanged.
#include "server/darstellung/datum_zeit.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *daten, std::size_t groesse) {
    using namespace std::chrono;
    if (groesse < 1)
        return 0;
    const zuq::server::DatumZeit zeiten[] = {
        {local_days{year{2024} / June / 21} + hours{9} + minutes{5} + seconds{7} + milliseconds{250}},
        {local_days{year{1} / January / 1}},
        {local_days{year{-44} / March / 15} + hours{23} + nanoseconds{1}},
        {local_days{year{12345} / December / 31} + hours{12}},
    };
    const auto &zeit = zeiten[daten[0] % 4];
    std::string_view muster(reinterpret_cast<const char *>(daten + 1), groesse - 1);
    auto text = zuq::server::strftime_formatieren(zeit, muster);
    if (muster.find('%') == std::string_view::npos && (!text || *text != muster))
        std::abort();
    return 0;
}
