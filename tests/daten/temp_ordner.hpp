/*
 * Gives a test its own scratch directory by RAII: two random numbers form the name, and deleted
 * copying leaves one owner to remove it.
 */
#pragma once
// A fresh folder below the system's temp folder, removed with the object.
#include <filesystem>
#include <random>
#include <string>

namespace zuq::test {

class TempOrdner {
public:
    TempOrdner() {
        std::random_device zufall;
        pfad_ = std::filesystem::temp_directory_path() /
                ("zuq-test-" + std::to_string(zufall()) + "-" + std::to_string(zufall()));
        std::filesystem::create_directories(pfad_);
    }
    ~TempOrdner() {
        std::error_code fehler;
        // With the error_code overload a failed removal does not throw out of the destructor.
        std::filesystem::remove_all(pfad_, fehler);
    }
    TempOrdner(const TempOrdner &) = delete;
    TempOrdner &operator=(const TempOrdner &) = delete;
    const std::filesystem::path &pfad() const { return pfad_; }

private:
    std::filesystem::path pfad_;
};

} // namespace zuq::test
