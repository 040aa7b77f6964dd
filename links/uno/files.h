// Files and texts as the office takes them: file URLs, the choice of a CSV's encoding, and which
// texts go into a cell as numbers. Nothing here speaks UNO.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelmora::uno {

// "file://" with each byte outside the unreserved set percent-encoded; path must be absolute.
std::string FileUrl(const std::filesystem::path& path);
// The local path a file URL names, or empty when it names none.
std::filesystem::path PathOfFileUrl(const std::string& url);

// True when the bytes are valid UTF-8 (a byte order mark allowed).
bool IsValidUtf8(std::string_view bytes);
// The CSV filter options for a file of these bytes: comma, double quote, UTF-8 or (when the bytes
// are no valid UTF-8) Shift_JIS, from line 1, no special numbers, no formulas evaluated.
std::string CsvFilterOptions(std::string_view bytes);

// True for a text that only the digits 0 to 9 make up, at least one and at most 15 of them: such
// a text goes into a cell as its number, exactly.
bool IsNumberDigitText(std::u16string_view text);

}  // namespace pelmora::uno
