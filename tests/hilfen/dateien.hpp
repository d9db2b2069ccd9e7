#pragma once
// Whole-file reading and writing for tests: byte for byte, no text conversion.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace zuq::test {

// The file's bytes; empty when it cannot be read (tests compare with what they expect).
inline std::string lies(const std::filesystem::path &pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    return {std::istreambuf_iterator<char>(ein), std::istreambuf_iterator<char>()};
}

// Replaces the file with `inhalt`, creating missing parent folders.
inline void schreibe(const std::filesystem::path &pfad, std::string_view inhalt) {
    if (pfad.has_parent_path())
        std::filesystem::create_directories(pfad.parent_path());
    std::ofstream(pfad, std::ios::binary | std::ios::trunc) << inhalt;
}

} // namespace zuq::test
