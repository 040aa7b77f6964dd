// Files as the office takes them: file URLs and the choice of a CSV's encoding. Nothing here
// speaks UNO.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::uno {

// "file://" with each byte outside the unreserved set percent-encoded; path must be absolute.
std::string FileUrl(const std::filesystem::path& path);
// The local path a file URL names, or empty when it names none.
std::filesystem::path PathOfFileUrl(const std::string& url);

// True when path, its symbolic links followed, names something that is no regular file: a
// folder, a FIFO, a device, a socket. A path that cannot be looked at is left to the office's own
// open to report.
bool IsNoRegularFile(const std::filesystem::path& path);

// What keeps the file at path from being opened as a workbook before the office is asked, its
// symbolic links followed.
enum class FileCheck { Fine, NotFound, NotReadable, NotRegular };
FileCheck CheckWorkbookFile(const std::filesystem::path& path);

// How much of a CSV one read takes while its encoding is judged: the file is read whole, but
// never held whole.
inline constexpr size_t kCsvPieceBytes = size_t{1} << 20;

// The CSV filter options for a file of these bytes: comma, double quote, UTF-8 or (when the bytes
// are no valid UTF-8) Shift_JIS, from line 1, no special numbers, no formulas evaluated.
std::string CsvFilterOptions(std::string_view bytes);
// The same for the file at path, judged on all of its content. Reads a regular file only and
// never waits on anything else: nullopt for that.
std::optional<std::string> CsvFilterOptionsOf(const std::filesystem::path& path);

}  // namespace pelmora::uno
