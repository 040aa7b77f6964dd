// Files as the office takes them: file URLs and the choice of a CSV's encoding. Nothing here
// speaks UNO.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelmora::uno {

// "file://" with each byte outside the unreserved set percent-encoded; path must be absolute.
std::string FileUrl(const std::filesystem::path& path);
// The local path a file URL names, or empty when it names none.
std::filesystem::path PathOfFileUrl(const std::string& url);

// The CSV filter options for a file of these bytes: comma, double quote, UTF-8 or (when the bytes
// are no valid UTF-8) Shift_JIS, from line 1, no special numbers, no formulas evaluated.
std::string CsvFilterOptions(std::string_view bytes);

}  // namespace pelmora::uno
