// The one reader of JSON texts that come from outside the program: request bodies, uploaded and imported
// files, the files of the data folder, answers of other servers, snapshots stored in a database.
//
// nlohmann's own parser and tree builder work with heap stacks, but much of what is done with a tree
// afterwards recurses: writing it out (`dump`), copying, comparing, turning it into template values. A text
// of a few hundred kilobytes nests deep enough to overflow a thread's stack there, so the depth is bounded
// here, while the tree is built, and a deeper text is refused like any malformed one.
#pragma once

#include "kern/json_streng.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace zuq::kern {

// The whole text as one JSON value; none when it is no JSON text (RFC 8259, no comments) or nests arrays and
// objects deeper than `max_tiefe`. Like nlohmann's `parse`, a leading byte-order mark is skipped: readers whose
// format forbids one refuse it before.
std::optional<nlohmann::ordered_json> lies_json(std::string_view text, std::size_t max_tiefe = JSON_HOECHSTE_TIEFE);

} // namespace zuq::kern
