#pragma once
// Whole-file reading and writing for tests: byte for byte, no text conversion.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zuq::test {

// The file's bytes; empty when it cannot be read (tests compare with what they expect).
inline std::string lies(const std::filesystem::path &pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    return {std::istreambuf_iterator<char>(ein), std::istreambuf_iterator<char>()};
}

// The names of the folder's entries, sorted; none when it cannot be listed.
inline std::vector<std::string> namen_im_ordner(const std::filesystem::path &ordner) {
    std::vector<std::string> namen;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(ordner, ec))
        namen.push_back(e.path().filename().string());
    std::sort(namen.begin(), namen.end());
    return namen;
}

// Replaces the file with `inhalt`, creating missing parent folders.
inline void schreibe(const std::filesystem::path &pfad, std::string_view inhalt) {
    if (pfad.has_parent_path())
        std::filesystem::create_directories(pfad.parent_path());
    std::ofstream(pfad, std::ios::binary | std::ios::trunc) << inhalt;
}

} // namespace zuq::test
