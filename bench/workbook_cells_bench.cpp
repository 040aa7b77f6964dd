// How long one GetCell and one SetCell take on a live headless office: median, 95th percentile
// and worst of 1,000 calls each, after the office has started and the workbook is attached.
#include <signal.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "links/workbook.h"
#include "common/utf.h"
#include "tests/support/office.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 1000;

// micros must hold at least one sample: with none, size() - 1 wraps round and back() has nothing
// to return.
void Report(const char* what, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  // Takes the sample at the truncated index, with no interpolation: of 1,000, q = 0.5 gives 499.5,
  // so index 499, and 0.95 gives 949.05, so index 949.
  auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  std::printf("%-34s median %8.1f us   p95 %8.1f us   max %8.1f us   (%zu calls)\n", what, at(0.5),
              at(0.95), micros.back(), micros.size());
}

// Clocks each call by itself, so that one slow call shows in the tail instead of raising them all.
// The index goes to call, which can vary its cell by it.
template <class F>
std::vector<double> Time(int calls, F&& call) {
  std::vector<double> micros;
  micros.reserve(calls);
  for (int i = 0; i < calls; ++i) {
    Clock::time_point start = Clock::now();
    call(i);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return micros;
}

}  // namespace

int main() {
  // A write to a pipe whose reader has gone then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);  // as the program does
  using namespace pelmora;
  // Locals go in reverse order: the guard before the link it refers to, and the folder last of
  // all.
  testing::TempFolder folder("bench");
  std::filesystem::path file = folder.path() / "keywords.csv";
  std::filesystem::copy_file(std::filesystem::path(PELMORA_WORKBOOK_DATA) / "keywords_utf8.csv",
                             file);
  WorkbookSettings settings = testing::HeadlessSettings(folder.path(), "bench");
  testing::RecordingLabel label;
  WorkbookLink link(settings, label);
  testing::LinkOfficeGuard guard(link, settings.pipeName);

  RunState state;
  state.filePath = Utf8ToUtf16(file.string());
  Clock::time_point start = Clock::now();
  link.AttachWorkbook(state);
  // Comes before the worksheet check, so that the early return has passed it too.
  guard.Track();
  double attachMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!state.worksheet) {
    std::fprintf(stderr, "no worksheet attached\n");
    return 1;
  }
  std::printf("attach with office start: %.0f ms\n", attachMs);
  start = Clock::now();
  link.AttachWorkbook(state);
  std::printf("attach to the running office: %.1f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());

  // Warm the office's code paths once before timing.
  Time(50, [&](int i) { link.GetCell(state.worksheet, 2 + i % 4, 1); });
  Report("GetCell (text keyword)", Time(kCalls, [&](int i) {
           link.GetCell(state.worksheet, 2 + i % 4, 1);
         }));
  Report("GetCell (number)", Time(kCalls, [&](int) { link.GetCell(state.worksheet, 2, 2); }));
  // Rows 10 to 59 in turn, 20 writes each, and a new text every time: row 10 gets 1000, then 1050.
  // Building that text is part of the time measured.
  Report("SetCell (digit text -> number)", Time(kCalls, [&](int i) {
           link.SetCell(state.worksheet, 10 + i % 50, 2,
                        CellValue::Text(Utf8ToUtf16(std::to_string(1000 + i))));
         }));
  Report("SetCell (number 0)", Time(kCalls, [&](int i) {
           link.SetCell(state.worksheet, 10 + i % 50, 3, CellValue::Number(0));
         }));
  return 0;
}
