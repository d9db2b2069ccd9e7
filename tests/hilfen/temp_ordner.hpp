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

// A folder of the given name inside a fresh private temp folder, for code that looks at folder names (the cloud
// check does); both go with the object.
struct BenannterTempOrdner {
    explicit BenannterTempOrdner(std::string_view name = "daten", std::string_view praefix = "zuq-test")
        : aussen(praefix), pfad(aussen.pfad / name) {
        std::filesystem::create_directories(pfad);
    }

    TempOrdner aussen;
    std::filesystem::path pfad;
};

} // namespace zuq::test
