#include "scrape/scan.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "common/contract.h"

namespace pelmora {

namespace {

// How often a byte stands in UTF-16 markup, per 10,000 bytes, roughly, as counted on result
// pages of the site (generated and captured alike): the high byte of every ASCII unit is 0;
// lower-case letters, digits and the markup's own punctuation fill most low bytes, some far more
// than others; capitals fewer, and bytes from 0x80 up stand only in the units of other scripts.
// A pattern is looked for by its rarest byte: one that stands every few bytes (the "s" of
// "sc-") makes the byte search stop at every few bytes too.
constexpr std::array<uint16_t, 256> kByteFrequency = [] {
  std::array<uint16_t, 256> frequency{};
  for (size_t b = 0; b < 0x80; ++b) frequency[b] = 4;  // rare punctuation
  for (size_t b = 0x80; b < 0x100; ++b) frequency[b] = 3;
  const auto set = [&frequency](std::string_view bytes, uint16_t n) {
    for (const char c : bytes) frequency[static_cast<unsigned char>(c)] = n;
  };
  set("ABCDEFGHIJKLMOQRTUVWXYZz*+[]&#q\\", 8);
  set("ykx(){}jSN%", 18);
  set("v3.8;5,4f79whb6", 40);
  set("1-gm:2P", 60);
  set("elrdp0on<>=_u/", 120);
  set("ascit\"", 200);
  for (size_t b = 1; b <= 0x20; ++b) frequency[b] = 700;  // white space and controls
  frequency[0] = 4900;
  return frequency;
}();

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
  for (size_t j = 0; j < m; ++j) {
    for (const size_t h : {kLowHalf, 1 - kLowHalf}) {
      const auto b = static_cast<unsigned char>(h == kLowHalf ? pattern[j] & 0xFF : pattern[j] >> 8);
      if (kByteFrequency[b] < kByteFrequency[sought]) unit = j, half = h, sought = b;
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
