/*
 * Checks how a download gets its place on disk: the name read from the response head, a free name
 * within a folder, and the Downloads folder itself. The header test works on strings alone, while
 * the other two use temporary folders. In the free-name table the order of rows matters, because
 * each row leaves a file that later rows run into.
 */
#include "app/dateinamen.hpp"

#include "app/hilfen.hpp"

#include <gtest/gtest.h>

namespace zuq::app {
namespace {

TEST(Dateinamen, AusDemHeader) {
    struct Fall {
        std::string header;
        // nullopt means that the header yields no usable name.
        std::optional<std::string> name;
    };
    const std::string anfang = "HTTP/1.0 200 OK\r\ncontent-type: application/pdf\r\n";
    // The header name matches in any case, but "FILENAME=" and "utf-8''" do not count. A
    // `filename*` value wins over `filename` and is percent-decoded before cleaning, so
    // "a%2Fb.pdf" gives "a_b.pdf". Separators and colons become underscores and leading dots are
    // dropped: "../../etc/passwd" turns into "_.._etc_passwd", and "..." leaves nothing. Bytes
    // that are not UTF-8, such as %FF, give no name.
    const Fall faelle[] = {
        {anfang + "Content-Disposition: attachment; filename=urkunden_ehren.pdf", "urkunden_ehren.pdf"},
        {anfang + "content-disposition: attachment; filename=\"_bersicht.pdf\"; filename*=UTF-8''%C3%9Cbersicht.pdf",
         "\xc3\x9c"
         "bersicht.pdf"},
        {anfang + "CONTENT-DISPOSITION: attachment; filename=x.pdf\r\nx-a: b", "x.pdf"},
        {anfang + "Content-Disposition: attachment; FILENAME=x.pdf", std::nullopt},
        {anfang + "Content-Disposition: attachment; filename*=utf-8''x.pdf", std::nullopt},
        {anfang + "Content-Disposition: attachment; filename=..\\..\\x.pdf", "_.._x.pdf"},
        {anfang + "Content-Disposition: attachment; filename=../../etc/passwd", "_.._etc_passwd"},
        {anfang + "Content-Disposition: attachment; filename=C:x.pdf", "C_x.pdf"},
        {anfang + "Content-Disposition: attachment; filename=.hidden", "hidden"},
        {anfang + "Content-Disposition: attachment; filename=...", std::nullopt},
        {anfang + "Content-Disposition: attachment; filename*=UTF-8''%zz.pdf", std::nullopt},
        {anfang + "Content-Disposition: attachment; filename*=UTF-8''a%2", "a%2"},
        {anfang + "Content-Disposition: attachment; filename*=UTF-8''%FF.pdf", std::nullopt},
        {anfang + "Content-Disposition: attachment; filename*=UTF-8''a%2Fb.pdf", "a_b.pdf"},
        {anfang + "Content-Disposition: attachment", std::nullopt},
        {anfang, std::nullopt},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(dateiname_aus_header(f.header), f.name) << f.header;
}

TEST(Dateinamen, FreierName) {
    test::TempOrdner ordner;
    struct Fall {
        const char *name;
        const char *erwartet;
    };
    // The counter starts at 2 and stands before the extension: three requests for "x.pdf" give
    // "x.pdf", "x (2).pdf" and "x (3).pdf".
    const Fall faelle[] = {
        {"x.pdf", "x.pdf"}, {"x.pdf", "x (2).pdf"}, {"x.pdf", "x (3).pdf"}, {"liste", "liste"}, {"liste", "liste (2)."},
    };
    for (const auto &f : faelle) {
        auto pfad = freier_dateiname(ordner.pfad, f.name);
        EXPECT_EQ(pfad, ordner.pfad / f.erwartet);
        // Occupies the name, so the next row asking for it has to move on.
        std::ofstream(pfad) << "x";
    }
}

TEST(Dateinamen, DownloadsOrdner) {
    test::TempOrdner heim;
    const char *alt = std::getenv("HOME");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    std::string altes_heim = alt ? alt : "";
    setenv("HOME", heim.pfad.c_str(), 1);
    // Must run before the folder is created: a HOME without Downloads leads to the system's
    // temporary directory.
    EXPECT_EQ(downloads_ordner(), std::filesystem::temp_directory_path());
    std::filesystem::create_directory(heim.pfad / "Downloads");
    EXPECT_EQ(downloads_ordner(), heim.pfad / "Downloads");
    setenv("HOME", altes_heim.c_str(), 1);
}

} // namespace
} // namespace zuq::app
