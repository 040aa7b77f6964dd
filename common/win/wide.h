// UTF-8 and Windows' wide strings (UTF-16 in wchar_t), for the Windows sides of the seams.
#pragma once

#include <string>
#include <string_view>

#include "common/utf.h"

namespace pelmora {

inline std::wstring WideFromUtf8(std::string_view utf8) {
  const std::u16string utf16 = Utf8ToUtf16(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

inline std::string Utf8FromWide(std::wstring_view wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace pelmora
