// Unicode lower-casing (ICU), kept apart from the plain UTF-8 helpers so that
// builds without ICU can use those.
#include <memory>
#include <utility>

#include <unicode/ucasemap.h>

#include "common/utf8.hpp"

namespace orvalis::common {

std::string lower_case(std::string_view text) {
    // Empty text ends here too, as an empty result.
    if (auto ascii = ascii_lower_case(text)) return *std::move(ascii);
    std::string out;

    // Opened at a thread's first non-ASCII text and then reused by that thread alone, so no lock
    // is needed; the deleter closes it when the thread ends.
    thread_local std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map = [] {
        UErrorCode err = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, void (*)(UCaseMap*)>(ucasemap_open("", 0, &err), ucasemap_close);
    }();
    if (!map) return std::string(text);
    out.resize(text.size() * 3 + 4);
    for (;;) {
        // Made anew for each round: ICU calls return at once when the code passed in already holds
        // a failure.
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                               static_cast<int32_t>(text.size()), &err);
        // On overflow ICU still returns the full length needed, so the next round fits.
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(n));
            continue;
        }
        if (U_FAILURE(err)) return std::string(text);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
}

}  // namespace orvalis::common
