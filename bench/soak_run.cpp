// The long soak: the whole program (the real window, headless LibreOffice, headless Chromium, the
// local site) over many rows of each mode, on small pages and then on large ones, every fourth
// row on pages of the site's layout of today, in one process
// that lives through all of it as a user's would. Prints the rows done with Pelmora's resident
// memory as it goes, then checks every row's figures in the workbook and counts the browser's
// windows and the office's documents left. Exits non-zero when a run did not complete or a
// figure is wrong.
//
//   soak_run [--rows N] [--big-rows M] [--page-kb K] [--big-page-kb L] [--every R]
//   defaults: 10000 rows of each mode on 50 KB pages, then 500 of each on 800 KB pages; the
//   memory is printed every 1000 rows
#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/support.h"
#include "scrape/messages.h"
#include "tests/e2e/program.h"

namespace pelmora::e2e {
namespace {

using Clock = std::chrono::steady_clock;

struct Stretch {
  const char* name;
  ScrapeMode mode;
  int first, last;
  size_t pageBytes;
};

double MiB(long kib) { return kib / 1024.0; }

std::string Text(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int Soak(int rows, int bigRows, size_t pageBytes, size_t bigPageBytes, int every) {
  ProgramOptions options;
  options.pageBytes = pageBytes;
  Program program(options);

  // Heading, listing rows, then sold rows; small pages first in each mode, so that the sold runs
  // come after every listing run (a listing run takes any window at the site).
  const int listingSmall = 2, listingBig = listingSmall + rows;
  const int soldSmall = listingBig + bigRows, soldBig = soldSmall + rows;
  const int lastRow = soldBig + bigRows - 1;
  const Stretch stretches[] = {
      {"listing", ScrapeMode::Listing, listingSmall, listingBig - 1, pageBytes},
      {"listing", ScrapeMode::Listing, listingBig, soldSmall - 1, bigPageBytes},
      {"sold", ScrapeMode::Sold, soldSmall, soldBig - 1, pageBytes},
      {"sold", ScrapeMode::Sold, soldBig, lastRow, bigPageBytes},
  };
  SheetPlan plan;
  plan.keywords.push_back("キーワード");
  for (int row = 2; row <= lastRow; ++row) plan.keywords.push_back(SoakKeyword(row));
  const auto todayRows =
      std::count_if(plan.keywords.begin(), plan.keywords.end(),
                    [](const std::string& k) { return k.starts_with("[today]"); });
  std::printf("making a workbook of %d rows...\n", lastRow);
  std::fflush(stdout);
  const std::filesystem::path book = program.MakeWorkbook(plan, "soak");

  QLabel* label1 = program.window->findChild<QLabel*>(QStringLiteral("Label1"));
  const long start = ResidentKib();
  const long startHeap = HeapInUseKib();
  long warm = -1;  // at the first sample, once every cache has been filled
  long warmHeap = -1;
  long peak = start;
  int done = 0;
  bool allCompleted = true;
  const auto soakStart = Clock::now();
  auto lastSample = soakStart;
  int lastSampleRows = 0;
  std::printf("Pelmora resident memory at the start: %.1f MiB\n", MiB(start));
  for (const Stretch& s : stretches) {
    if (s.last < s.first) continue;
    program.site.SetPageBytes(s.pageBytes);
    const int count = s.last - s.first + 1;
    QString lastLabel;
    const auto runStart = Clock::now();
    const RunOutcome run = program.Run(
        s.mode == ScrapeMode::Listing ? "startbutton" : "startbutton2", book, s.first, s.last, [&] {
          if (label1->text() == lastLabel) return;
          lastLabel = label1->text();
          // "N行目（…）": the row being worked.
          const int rowsDone = done + lastLabel.section(QStringLiteral("行目"), 0, 0).toInt() - s.first;
          if (rowsDone <= 0 || rowsDone % every != 0) return;
          const long now = ResidentKib();
          if (warm < 0) {
            warm = now;
            warmHeap = HeapInUseKib();
          }
          peak = std::max(peak, now);
          const auto sampled = Clock::now();
          const double minutes = std::chrono::duration<double>(sampled - lastSample).count() / 60;
          std::printf(
              "  %6d rows done, %.0f rows/min since the last; Pelmora resident %.1f MiB, heap "
              "in use %.1f MiB; browser %.0f MiB, office %.0f MiB\n",
              rowsDone, (rowsDone - lastSampleRows) / minutes, MiB(now), MiB(HeapInUseKib()),
              MiB(program.BrowserResidentKib()), MiB(program.OfficeResidentKib()));
          lastSample = sampled;
          lastSampleRows = rowsDone;
          std::fflush(stdout);
        });
    const double seconds = std::chrono::duration<double>(Clock::now() - runStart).count();
    done += count;
    const long now = ResidentKib();
    peak = std::max(peak, now);
    const bool completed =
        run.messages == QStringList({QString::fromStdU16String(messages::kReady),
                                     QString::fromStdU16String(messages::kCompleted)});
    allCompleted = allCompleted && completed && run.rowsSubmitted == count;
    std::printf(
        "%s run, rows %d-%d on %zu KB pages: %s, %d searches, %.0f rows/min; resident %.1f MiB\n",
        s.name, s.first, s.last, s.pageBytes / 1024,
        completed ? "completed" : run.messages.join(" / ").toStdString().c_str(), run.rowsSubmitted,
        count / seconds * 60, MiB(now));
    std::fflush(stdout);
  }
  const long end = ResidentKib();
  const long endHeap = HeapInUseKib();
  const HeldMemory held = AllocatorHeld();
  const double hours = std::chrono::duration<double>(Clock::now() - soakStart).count() / 3600;

  const auto readStart = Clock::now();
  const std::vector<RowCells> cells = program.Rows(book, 1, lastRow);
  int wrong = 0;
  for (const Stretch& s : stretches) {
    for (int row = s.first; row <= s.last; ++row) {
      if (cells[row - 1] == ExpectedRow(s.mode, plan.keywords[row - 1])) continue;
      if (++wrong <= 5) std::printf("row %d: wrong figures\n", row);
    }
  }
  if (!(cells.front() == UntouchedRow())) ++wrong;
  const double readSeconds = std::chrono::duration<double>(Clock::now() - readStart).count();
  const int targets = program.PageTargets();
  const size_t documents = program.Probe().OpenFiles().size();

  std::printf(
      "\nrows done: %d (%d listing, %d sold; %d of the sheet's rows on today's layout) in %.2f h; "
      "rows with a wrong figure: %d (%d rows read back in %.0f s)\n",
      done, rows + bigRows, rows + bigRows, static_cast<int>(todayRows), hours, wrong, lastRow,
      readSeconds);
  std::printf(
      "Pelmora resident memory: %.1f MiB at the start, %s after %d rows, %.1f at the end, peak "
      "%.1f; growth %+.1f MiB over the soak, %s after the first %d rows\n",
      MiB(start), warm < 0 ? "-" : Text("%.1f", MiB(warm)).c_str(), every, MiB(end), MiB(peak),
      MiB(end - start), warm < 0 ? "-" : Text("%+.1f MiB", MiB(end - warm)).c_str(), every);
  std::printf(
      "heap in use (what malloc has handed out and not got back): %.1f MiB at the start, %s "
      "at the first sample, %.1f at the end\n",
      MiB(startHeap), warmHeap < 0 ? "-" : Text("%.1f", MiB(warmHeap)).c_str(), MiB(endHeap));
  std::printf(
      "held by the allocator at the end: %.1f MiB in the main arena (Pelmora's own thread: the "
      "window, the browser link, the pages' markup), %.1f MiB in %d others (the office "
      "connection's threads, the local site's server threads)\n",
      MiB(held.mainArenaKib), MiB(held.otherArenasKib), held.otherArenas);
  std::printf(
      "left: %d browser page targets (one window for the listing runs, one opened by each "
      "sold run), %zu office documents\n",
      targets, documents);
  const int soldRuns = (rows > 0) + (bigRows > 0);
  const bool leftover = targets > 1 + soldRuns || documents != 1;
  return allCompleted && wrong == 0 && !leftover ? 0 : 1;
}

}  // namespace
}  // namespace pelmora::e2e

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int rows = 10000, bigRows = 500, pageKb = 50, bigPageKb = 800, every = 1000;
  pelmora::bench::Start(
      argc, argv,
      pelmora::bench::CommandLine("usage: soak_run [--rows N] [--big-rows M] [--page-kb K] "
                                  "[--big-page-kb L] [--every R]")
          .Number("--rows", rows)
          .Number("--big-rows", bigRows)
          .Number("--page-kb", pageKb)
          .Number("--big-page-kb", bigPageKb)
          .Number("--every", every, 1));
  return pelmora::e2e::Soak(rows, bigRows, size_t(pageKb) * 1024, size_t(bigPageKb) * 1024, every);
}
