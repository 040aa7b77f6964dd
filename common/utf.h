// Strict UTF-8 <-> UTF-16 conversion: malformed input becomes U+FFFD, never an exception. And
// the encoded forms that carry such text in escapes and addresses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// True when the bytes are valid UTF-8, by the same rules as Utf8ToUtf16 (a byte order mark is a
// character like any other). With mayEndCut the bytes are the start of a longer text and may end
// inside a character.
bool IsValidUtf8(std::string_view utf8, bool mayEndCut = false);

// The same judgement of a text that comes piece by piece, as it is read, without holding it: a
// character may be split across pieces.
class Utf8Check {
 public:
  // Takes the next piece; false once the text so far is no valid UTF-8, and from then on.
  bool Add(std::string_view piece);
  // True when the pieces so far are valid UTF-8 and end with a whole character.
  bool Whole() const { return valid_ && carried_ == 0; }

 private:
  char carry_[4] = {};  // the start of a character that the last piece cut
  size_t carried_ = 0;
  bool valid_ = true;
};

// A code point (at most U+10FFFF, no surrogate) as one or two UTF-16 code units.
void AppendCodePoint(std::u16string& out, char32_t cp);

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

// Form text as a browser's GET submission writes it into an address's query: '+' is a space,
// %XX a byte; other text (a lone %) stays as it came.
std::string DecodeFormText(std::string_view text);
// The decoded value of the first field of that name in such a query; nullopt when none is there.
std::optional<std::string> FormFieldValue(std::string_view query, std::string_view field);

}  // namespace pelmora
