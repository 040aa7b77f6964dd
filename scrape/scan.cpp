#include "scrape/scan.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scrape/contract.h"

namespace pelmora {

void ContractViolated(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: precondition failed: %s\n", file, line, condition);
  std::abort();
}

size_t FindUnits(std::u16string_view text, std::u16string_view pattern, size_t from) {
  constexpr size_t npos = std::u16string_view::npos;
  const size_t m = pattern.size();
  if (from > text.size() || text.size() - from < m) return npos;
  if (m == 0) return from;
  // Look for the byte of the first unit that is not 0 in ASCII; a byte found at the other
  // half of a unit, or a unit that only shares that byte, is passed over.
  constexpr size_t kLow = std::endian::native == std::endian::little ? 0 : 1;
  const char16_t first = pattern[0];
  const auto low = static_cast<unsigned char>(first & 0xFF);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t last = text.size() - m;  // the last index a match can begin at
  for (size_t at = from; at <= last;) {
    const void* hit = std::memchr(bytes + 2 * at + kLow, low, 2 * (last - at) + 1);
    if (hit == nullptr) return npos;
    const auto b = static_cast<size_t>(static_cast<const unsigned char*>(hit) - bytes);
    at = b / 2;
    if (b % 2 == kLow && text[at] == first && text.compare(at, m, pattern) == 0) return at;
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
