#pragma once
// Streaming the one file of an upload form to where the handler wants it, for uploads too large to hold in
// memory (a pupil list may be up to 256 MiB). The body is read only as far as that file part: the parts before
// it are parsed and dropped, the body after it is not read at all.

#include "server/rahmen/anfrage.hpp"

#include <string>
#include <string_view>

namespace zuq::server {

// Where the content of the file part goes.
class DateiZiel {
public:
    virtual ~DateiZiel() = default;
    // The file part begins, with the file name the browser sent (maybe empty). False stops the read here.
    virtual bool anfang(const std::string &dateiname) = 0;
    // The next piece of its content. False stops the read (for example when the disk is full).
    virtual bool schreiben(std::string_view stueck) = 0;
};

enum class DateiteilStand {
    KeineDatei,     // no file part of that field before the body ended or broke off; not a multipart body
    Angehalten,     // the target said stop in `anfang` or `schreiben`
    Vollstaendig,   // the whole content went to the target
    Unvollstaendig, // the body broke off inside the content (malformed, over the route's limit, connection lost)
};

// Reads a multipart/form-data body up to the end of the first file part whose field name is exactly
// `dateifeld` and hands its name and content to `ziel`. A body of any other content type, or without a
// boundary, is not read and gives KeineDatei.
DateiteilStand multipart_datei_streamen(Anfrage &anfrage, std::string_view dateifeld, DateiZiel &ziel);

} // namespace zuq::server
