// Strict UTF-8 <-> UTF-16 conversion: malformed input becomes U+FFFD, never an exception.
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// True when the bytes are valid UTF-8, by the same rules as Utf8ToUtf16 (a byte order mark is a
// character like any other). With mayEndCut the bytes are the start of a longer text and may end
// inside a character.
bool IsValidUtf8(std::string_view utf8, bool mayEndCut = false);

}  // namespace pelmora
