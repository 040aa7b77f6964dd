#include "links/uno/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "common/utf.h"

namespace pelmora::uno {

namespace {

// The office's codes for the two encodings a workbook CSV comes in (rtl/textenc.h). Its Shift_JIS
// decoder also takes what Windows adds to it ("①", the NEC and IBM rows).
constexpr int kCsvUtf8 = 76;
constexpr int kCsvShiftJis = 64;

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

// Comma, double quote, the encoding, from line 1, standard column formats, the office's language,
// quoted fields not forced to text, no special numbers (dates) detected, ..., no spaces trimmed,
// ..., formulas not evaluated.
std::string CsvOptionsFor(int encoding) {
  return "44,34," + std::to_string(encoding) + ",1,,0,false,false,false,false,false,0,false";
}

}  // namespace

std::string FileUrl(const std::filesystem::path& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.native()) {
    if (IsUnreserved(c) || c == '/') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::filesystem::path PathOfFileUrl(const std::string& url) {
  static const std::string kScheme = "file://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) return {};
  std::string rest = url.substr(kScheme.size());
  if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return {};
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      if (i + 2 >= rest.size()) return {};
      const int high = HexDigitValue(rest[i + 1]);
      const int low = HexDigitValue(rest[i + 2]);
      if (high < 0 || low < 0) return {};
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      break;
    } else {
      path += rest[i];
    }
  }
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

bool IsNoRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

FileCheck CheckWorkbookFile(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileCheck::NotFound : FileCheck::NotReadable;
  }
  if (!S_ISREG(st.st_mode)) return FileCheck::NotRegular;
  // Opened as the office would open it; nonblocking, in case it was swapped for a FIFO since.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileCheck::NotFound : FileCheck::NotReadable;
  close(fd);
  return FileCheck::Fine;
}

std::string CsvFilterOptions(std::string_view bytes) {
  return CsvOptionsFor(IsValidUtf8(bytes) ? kCsvUtf8 : kCsvShiftJis);
}

std::optional<std::string> CsvFilterOptionsOf(const std::filesystem::path& path) {
  // Opening a FIFO for reading waits for a writer unless told not to; the check after the open
  // holds even if the path was swapped since the caller looked.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // One that cannot be opened is left to the office's own open to report.
  if (fd < 0) return CsvFilterOptions("");
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // A file may be ASCII for its first megabytes and Shift_JIS after: all of it is judged, and
  // the first byte that is no UTF-8 ends the reading.
  std::string piece(kCsvPieceBytes, '\0');
  Utf8Check check;
  while (true) {
    ssize_t n = read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    // A read that fails midway leaves what was read to judge.
    if (n <= 0) break;
    if (!check.Add(std::string_view(piece.data(), static_cast<size_t>(n)))) break;
  }
  close(fd);
  return CsvOptionsFor(check.Whole() ? kCsvUtf8 : kCsvShiftJis);
}

}  // namespace pelmora::uno
