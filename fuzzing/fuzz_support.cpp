/*
 * Ends the process when a check fails, and turns raw input bytes into the text the targets check.
 */
#include "fuzzing/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/utf.h"

namespace pelmora::fuzz {

void Failed(const char* what, const char* detail, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s%s%s\n", file, line, what, detail ? ": " : "",
               detail ? detail : "");
  // libFuzzer takes the abort as a crash and keeps the input.
  std::abort();
}

Parts SplitAtNul(std::string_view bytes) {
  const size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return {bytes, {}, false};
  // Later NULs stay in second: "a\0b\0c" gives "a" and "b\0c".
  return {bytes.substr(0, nul), bytes.substr(nul + 1), true};
}

std::u16string MarkupOf(std::string_view utf8) { return Utf8ToUtf16(utf8); }

// True for empty text, so callers that need a digit also test for emptiness.
bool IsDigits(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace pelmora::fuzz
