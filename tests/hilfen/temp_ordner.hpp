#pragma once
// A fresh private folder below the system's temp folder, removed with everything in it when the object goes.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zuq::test {

class TempOrdner {
public:
    // `praefix` names the folder ("<praefix>-XXXXXX"), so a left-over folder tells which tests made it.
    explicit TempOrdner(std::string_view praefix = "zuq-test") {
        std::string muster = (std::filesystem::temp_directory_path() / (std::string(praefix) + "-XXXXXX")).string();
        if (!::mkdtemp(muster.data()))
            throw std::runtime_error("mkdtemp " + muster);
        pfad = muster;
    }
    ~TempOrdner() {
        std::error_code fehler;
        std::filesystem::remove_all(pfad, fehler);
    }
    TempOrdner(const TempOrdner &) = delete;
    TempOrdner &operator=(const TempOrdner &) = delete;

    std::filesystem::path pfad;
};

} // namespace zuq::test
