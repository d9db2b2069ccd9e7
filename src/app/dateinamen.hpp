#pragma once
// Where the desktop shell puts the files that it takes out of the web view, and under which name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuq::app {

// The file name that a Content-Disposition line of `header` names: the UTF-8 form filename*=UTF-8''... wins
// over filename=...; path separators, ":" and NUL become "_", white space and leading dots are dropped, so the
// name can never leave the folder it is saved in. None when no line names a usable file.
std::optional<std::string> dateiname_aus_header(std::string_view header);

// The folder "Downloads" of HOME (else USERPROFILE) when it exists as a directory; else the temporary folder.
std::filesystem::path downloads_ordner();

// `ordner`/`dateiname` when that does not exist yet; else the first free "stem (n).ext" for n = 2 ... 99999;
// when even those are all taken, `ordner`/`dateiname` itself.
std::filesystem::path freier_dateiname(const std::filesystem::path &ordner, std::string_view dateiname);

} // namespace zuq::app
