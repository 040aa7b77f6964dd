#include "scrape/scan.h"

#include <bit>
#include <cstring>

#include "common/contract.h"

namespace pelmora {

namespace {

// How often a byte stands in UTF-16 markup, roughly, as counted on result pages of the site: the
// high byte of every ASCII unit is 0; lower-case letters, digits, white space and the markup's
// own punctuation fill most low bytes, capitals fewer, and any byte from 0x80 up stands only in
// the units of other scripts, well under once in a thousand.
int ByteCommonness(unsigned char b) {
  if (b == 0) return 4;
  if (b >= 0x80) return 0;
  if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b <= ' ' ||
      std::strchr("\"%&,-./:;<=>_", b) != nullptr) {
    return 3;
  }
  if (b >= 'A' && b <= 'Z') return 2;
  return 1;
}

}  // namespace

size_t FindUnits(std::u16string_view text, std::u16string_view pattern, size_t from) {
  constexpr size_t npos = std::u16string_view::npos;
  const size_t m = pattern.size();
  if (from > text.size() || text.size() - from < m) return npos;
  if (m == 0) return from;
  // Look for the pattern's rarest byte; a hit at the other half of a unit, or in a place where
  // the rest of the pattern does not follow, is passed over.
  constexpr size_t kLowHalf = std::endian::native == std::endian::little ? 0 : 1;
  size_t unit = 0, half = kLowHalf;
  unsigned char sought = static_cast<unsigned char>(pattern[0] & 0xFF);
  for (size_t j = 0; j < m && ByteCommonness(sought) > 0; ++j) {
    for (const size_t h : {kLowHalf, 1 - kLowHalf}) {
      const auto b = static_cast<unsigned char>(h == kLowHalf ? pattern[j] & 0xFF : pattern[j] >> 8);
      if (ByteCommonness(b) < ByteCommonness(sought)) unit = j, half = h, sought = b;
    }
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t last = text.size() - m;  // the last index a match can begin at
  for (size_t at = from; at <= last;) {
    const size_t begin = 2 * (at + unit) + half;
    const void* hit = std::memchr(bytes + begin, sought, 2 * (last - at) + 1);
    if (hit == nullptr) return npos;
    const auto b = static_cast<size_t>(static_cast<const unsigned char*>(hit) - bytes);
    if (b % 2 != half) {
      at = b / 2 + 1 - unit;
      continue;
    }
    at = b / 2 - unit;
    if (text.compare(at, m, pattern) == 0) return at;
    ++at;
  }
  return npos;
}

int32_t FindFrom(int32_t start, std::u16string_view text, std::u16string_view pattern) {
  PELMORA_EXPECTS(start >= 1);
  PELMORA_EXPECTS(!pattern.empty());
  const auto from = static_cast<size_t>(start) - 1;
  if (from >= text.size()) return 0;
  const size_t at = FindUnits(text, pattern, from);
  return at == std::u16string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

std::u16string TakeWindow(std::u16string_view text, int32_t start, int32_t length) {
  PELMORA_EXPECTS(start >= 1);
  PELMORA_EXPECTS(length >= 0);
  const auto from = static_cast<size_t>(start) - 1;
  if (from >= text.size()) return {};
  return std::u16string(text.substr(from, static_cast<size_t>(length)));
}

std::u16string TakeRight(std::u16string_view text, int32_t n) {
  PELMORA_EXPECTS(n >= 0);
  const auto count = static_cast<size_t>(n);
  if (count >= text.size()) return std::u16string(text);
  return std::u16string(text.substr(text.size() - count));
}

std::u16string DigitsOnly(std::u16string_view text) {
  std::u16string digits;
  for (char16_t unit : text) {
    if (unit >= u'0' && unit <= u'9') digits.push_back(unit);
  }
  return digits;
}

}  // namespace pelmora
