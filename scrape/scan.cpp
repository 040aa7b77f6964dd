#include "scrape/scan.h"

#include <cstdio>
#include <cstdlib>

#include "scrape/contract.h"

namespace pelmora {

void ContractViolated(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: precondition failed: %s\n", file, line, condition);
  std::abort();
}

int32_t FindFrom(int32_t start, std::u16string_view text, std::u16string_view pattern) {
  PELMORA_EXPECTS(start >= 1);
  PELMORA_EXPECTS(!pattern.empty());
  const auto from = static_cast<size_t>(start) - 1;
  if (from >= text.size()) return 0;
  const size_t at = text.find(pattern, from);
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
