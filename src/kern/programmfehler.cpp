/*
 * Writes the message by its length, since a view needs no terminating null, and flushes before
 * abort(), which need not do so.
 */
#include "kern/programmfehler.hpp"

#include <cstdio>
#include <cstdlib>

namespace zuq::kern {

void programmfehler(std::string_view meldung) {
    std::fwrite(meldung.data(), 1, meldung.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

} // namespace zuq::kern
