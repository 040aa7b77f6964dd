// What the fuzz targets share: the checks they make, which hold in every build, and the way the
// bytes of an input become what the product reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::fuzz {

[[noreturn]] void Failed(const char* what, const char* detail, const char* file, int line);

// The input's bytes as they came.
inline std::string_view BytesOf(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The two parts of an input split at its first NUL byte; second is empty when there is none.
struct Parts {
  std::string_view first, second;
  bool split = false;
};
Parts SplitAtNul(std::string_view bytes);

// Markup as the readers get it. The browser hands over the page as UTF-16 whose lone surrogates
// have become U+FFFD, so any text the readers meet is well-formed UTF-16; the input is read as
// UTF-8 (malformed bytes becoming U+FFFD), which reaches every such text and nothing else, and
// lets saved pages and the captured ones serve as inputs as they are.
std::u16string MarkupOf(std::string_view utf8);

bool IsDigits(std::u16string_view text);

}  // namespace pelmora::fuzz

// Holds in every build, release replays included.
#define FUZZ_CHECK(condition)         \
  ((condition) ? static_cast<void>(0) \
               : ::pelmora::fuzz::Failed(#condition, nullptr, __FILE__, __LINE__))
