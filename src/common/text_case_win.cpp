// Unicode lower-casing by Windows itself (LCMapStringEx, the invariant
// locale), so that the Windows build needs no ICU.
#include <windows.h>

#include <utility>

#include "common/utf8.hpp"

namespace orvalis::common {

std::string lower_case(std::string_view text) {
    // Empty text is answered here as well, which matters below: MultiByteToWideChar fails on a
    // length of 0.
    if (auto ascii = ascii_lower_case(text)) return *std::move(ascii);
    std::string out;

    // A call without an output buffer only measures. The length is given explicitly, so the view
    // needs no terminating zero and none is counted in the result.
    const int wide_len = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide_len <= 0) return std::string(text);
    std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), wide_len);
    // Measured separately instead of reusing wide_len, so the buffer rests on what the mapping
    // itself reports. As with the other conversions, a failure gives the text back unchanged.
    const int lower_len = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), wide_len, nullptr, 0,
                                        nullptr, nullptr, 0);
    if (lower_len <= 0) return std::string(text);
    std::wstring lower(static_cast<std::size_t>(lower_len), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), wide_len, lower.data(), lower_len, nullptr,
                  nullptr, 0);
    const int n = WideCharToMultiByte(CP_UTF8, 0, lower.data(), lower_len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string(text);
    out.assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, lower.data(), lower_len, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace orvalis::common
