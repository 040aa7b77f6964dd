/*
 * Converts file names between UTF-8 bytes and paths.
 */
#include "common/system_text.h"

namespace pelmora {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // The char8_t units make path decode UTF-8; plain char would mean the native narrow encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace pelmora
