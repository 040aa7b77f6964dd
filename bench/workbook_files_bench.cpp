// How long the choice of a large CSV's encoding takes, all of it read, beside a plain read of the
// same file: the judgement should cost little more than the reading.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/stats.h"
#include "links/uno/files.h"
#include "tests/support/office.h"

namespace {

using namespace pelmora;
using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = size_t{1} << 20;

// Reads the whole file in pieces as the judgement does, and does nothing with the bytes.
size_t PlainRead(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string piece(uno::kCsvPieceBytes, '\0');
  size_t total = 0;
  ssize_t n;
  while ((n = read(fd, piece.data(), piece.size())) > 0) total += static_cast<size_t>(n);
  close(fd);
  return total;
}

// Lines repeated up to about size bytes, then the tail.
void WriteRepeated(const std::filesystem::path& path, const std::string& line, size_t size,
                   const std::string& tail) {
  std::ofstream out(path, std::ios::binary);
  std::string block;
  while (block.size() < kMiB) block += line;
  for (size_t written = 0; written < size; written += block.size()) out << block;
  out << tail;
}

double MedianMs(const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    Clock::time_point start = Clock::now();
    run();
    ms.push_back(bench::Ms(Clock::now() - start));
  }
  return bench::Median(ms);
}

}  // namespace

int main() {
  testing::TempFolder folder("csvbench");
  const std::string sjisTail = "\x83\x4C\x81\x5B,1\n";
  struct File {
    const char* what;
    std::filesystem::path path;
  };
  const std::vector<File> files = {
      {"512 MiB sparse (NULs), Shift_JIS at the end", folder.path() / "sparse.csv"},
      {"256 MiB ASCII rows, Shift_JIS at the end", folder.path() / "ascii.csv"},
      {"256 MiB Japanese UTF-8 rows throughout", folder.path() / "japanese.csv"},
      {"256 MiB Shift_JIS rows (judged by its first)", folder.path() / "sjis.csv"},
  };
  {
    std::ofstream sparse(files[0].path, std::ios::binary);
    sparse.seekp(512 * kMiB);
    sparse << sjisTail;
  }
  WriteRepeated(files[1].path, "keyword 12345,67890,1500,2980\n", 256 * kMiB, sjisTail);
  WriteRepeated(files[2].path, "ニンテンドースイッチ 本体,12,15800,0\n", 256 * kMiB, "");
  WriteRepeated(files[3].path, "\x83\x6A\x83\x93\x83\x65\x83\x93\x83\x68,12,15800,0\n", 256 * kMiB,
                "");

  std::printf("median of 5 runs, file in the page cache, pieces of %zu KiB\n",
              uno::kCsvPieceBytes / 1024);
  std::printf("%-46s %12s %12s %12s %10s\n", "file", "plain read", "judged", "judged MB/s",
              "encoding");
  for (const File& f : files) {
    PlainRead(f.path);  // into the page cache
    size_t bytes = 0;
    const double readMs = MedianMs([&] { bytes = PlainRead(f.path); });
    std::string options;
    const double judgeMs = MedianMs([&] { options = uno::CsvFilterOptionsOf(f.path).value(); });
    const bool sjis = options.rfind("44,34,64,", 0) == 0;
    std::printf("%-46s %9.1f ms %9.1f ms %12.0f %10s\n", f.what, readMs, judgeMs,
                bytes / 1e6 / (judgeMs / 1e3), sjis ? "Shift_JIS" : "UTF-8");
  }
  return 0;
}
