// Strict UTF-8 <-> UTF-16 conversion: malformed input becomes U+FFFD, never an exception.
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace pelmora
