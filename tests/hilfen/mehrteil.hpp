#pragma once
// Multipart form bodies as a browser sends them: text fields and file parts under one boundary, the file parts
// with the content type the test names (a browser sends the type it guesses from the file name).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::test {

struct Formularteil {
    std::string name;
    std::string inhalt;
    std::optional<std::string> dateiname = std::nullopt; // a file part when set (maybe empty, as for no file chosen)
};

inline std::string mehrteiliges_formular(const std::vector<Formularteil> &teile, std::string_view grenze,
                                         std::string_view dateityp) {
    const std::string trenner = "--" + std::string(grenze);
    std::string k;
    for (const auto &t : teile) {
        k += trenner + "\r\nContent-Disposition: form-data; name=\"" + t.name + "\"";
        if (t.dateiname)
            k += "; filename=\"" + *t.dateiname + "\"\r\nContent-Type: " + std::string(dateityp);
        k += "\r\n\r\n" + t.inhalt + "\r\n";
    }
    return k + trenner + "--\r\n";
}

} // namespace zuq::test
