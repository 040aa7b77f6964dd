// Pieces that the pages of both layouts share (internal to the site).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf.h"
#include "scrape/site_words.h"

namespace pelmora::testsite {

// One of the site's words (scrape/site_words.h), as the pages spell it.
inline std::string Word(std::u16string_view word) { return Utf16ToUtf8(word); }

// The first sign of a refusal of this kind, which the site's page for it bears.
inline std::string SignOf(refusals::Kind kind) {
  for (const refusals::Sign& sign : refusals::kSigns) {
    if (sign.kind == kind) return Word(sign.text);
  }
  return {};
}

uint64_t Fnv1a(std::string_view bytes);

// splitmix64: well-spread numbers from one seed.
class Numbers {
 public:
  explicit Numbers(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from lo to hi, both included.
  int Between(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }

 private:
  uint64_t state_;
};

std::string Grouped(int value);  // 1234567 gives 1,234,567
std::u16string Digits(int value);
bool Contains(std::string_view text, std::string_view part);

// The keyword escaped for text, every marker that a reader looks for from the top split by a
// comment; and for attributes and the title, empty when it holds such a marker.
std::string KeywordText(std::string_view keyword);
std::string KeywordPlain(std::string_view keyword);

void AppendHead(std::string& out, const std::string& title, const std::string& description,
                size_t fillerBytes);
void AppendSearchForm(std::string& out, std::string_view action, std::string_view field,
                      const std::string& value, std::string_view category = {});
void AppendFooter(std::string& out, int firstBlock);
inline constexpr size_t kFooterBytes = 400;
std::string_view ItemTitle(int index);

}  // namespace pelmora::testsite
