// The dates of HTTP headers, read by hand: the C library's readers follow the locale the
// program runs in and are missing on Windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmora::cdp {

// Seconds since the epoch of an HTTP date in any of the three forms a recipient must accept:
// "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" (its century
// taken from now) and asctime's "Sun Nov  6 08:49:37 1994". Nothing when the text is none of
// them, or names a day or a weekday that does not exist.
std::optional<int64_t> ReadHttpDate(std::string_view text,
                                    std::chrono::system_clock::time_point now);

}  // namespace pelmora::cdp
