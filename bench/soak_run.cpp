// The long soak: the whole program (the real window, headless LibreOffice, headless Chromium, the
// local site) over many rows of each mode, on small pages and then on large ones, every fourth
// row on pages of the site's current layout, in one process
// that lives through all of it as a user's would. The local site serves from a process of its
// own (pelmora-test-site), so that "Pelmora resident" is Pelmora's alone, as a user's has no
// site inside it: the site's server threads keep much of the large pages' memory in their own
// arenas. Prints the rows done with Pelmora's resident memory as it goes, then checks every
// row's figures in the workbook and counts the browser's windows and the office's documents
// left. Exits non-zero when a run did not complete or a figure is wrong.
//
//   soak_run [--rows N] [--big-rows M] [--page-kb K] [--big-page-kb L] [--every R]
//            [--modes listing,sold] [--trace] [--browser-switch S] [--searches-per-window N]
//            [--site-in-process]
//   defaults: 10000 rows of each mode on 50 KB pages, then 500 of each on 800 KB pages; the
//   memory is printed every 1000 rows. --modes sold leaves the listing runs out; --trace
//   follows the browser's network (bench/soak_trace.h), which costs memory of its own;
//   --browser-switch starts the browser with one more switch, to measure what it changes;
//   --searches-per-window sets how many searches a run's window serves before a fresh one takes
//   its place (a number past the rows: never);
//   --site-in-process serves the site from this process, as the tests do, to compare.
#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/soak_trace.h"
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

// What one process holds that no other process shares, in KiB: in all (Private_Clean and
// Private_Dirty), and what it wrote (Private_Dirty: its heaps, not the program's pages). Unlike
// its proportional share neither falls when another browser on the machine starts sharing the
// program's pages, and what it wrote does not rise either when that browser ends.
struct PrivateKib {
  long total = 0;
  long written = 0;
};

PrivateKib PrivateKibOf(pid_t pid) {
  PrivateKib held;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Private_", 0) == 0) {
      std::istringstream value(line.substr(line.find(':') + 1));
      long kib = 0;
      value >> kib;
      held.total += kib;
      if (line.rfind("Private_Dirty", 0) == 0) held.written += kib;
    }
  }
  return held;
}

// The kind of a browser process, from its --type switch: "main" for the browser's own. The
// browser rewrites its children's command lines into one text.
std::string ProcessKind(pid_t pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  const size_t type = text.find("--type=");
  if (type == std::string::npos) return "main";
  return text.substr(type + 7, text.find(' ', type) - type - 7);
}

// What the browser's processes hold alone, in all; and what they wrote, by kind.
struct BrowserPrivate {
  long totalKib = 0;
  std::string byKind;  // "written: main 50, renderer 3: 40+30+20, gpu-process 30, ..." (MiB)
};

BrowserPrivate BrowserPrivateOf(pid_t browser) {
  BrowserPrivate result;
  if (browser <= 0) return result;
  std::vector<std::pair<std::string, std::vector<long>>> kinds;
  for (const pid_t pid : ProcessTree(browser)) {
    const PrivateKib held = PrivateKibOf(pid);
    result.totalKib += held.total;
    const long kib = held.written;
    const std::string kind = ProcessKind(pid);
    auto it =
        std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
    if (it == kinds.end()) it = kinds.insert(kinds.end(), {kind, {}});
    it->second.push_back(kib);
  }
  result.byKind = "written:";
  for (const auto& [kind, sizes] : kinds) {
    if (result.byKind.size() > 8) result.byKind += ",";
    result.byKind += " ";
    result.byKind += kind + (sizes.size() > 1 ? " " + std::to_string(sizes.size()) + ":" : "");
    for (size_t k = 0; k < sizes.size(); ++k) {
      result.byKind += (k ? "+" : " ") + std::to_string((sizes[k] + 512) / 1024);
    }
  }
  return result;
}

std::string Text(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

struct SoakOptions {
  int rows = 10000, bigRows = 500;
  size_t pageBytes = 50 * 1024, bigPageBytes = 800 * 1024;
  int every = 1000;
  bool listing = true, sold = true;
  bool trace = false;
  std::string browserSwitch;  // one more switch for the browser, to measure what it changes
  int searchesPerWindow = 0;  // 0: the program's own
  bool siteInProcess = false;
};

int Soak(const SoakOptions& o) {
  ProgramOptions options;
  options.pageBytes = o.pageBytes;
  options.siteInOwnProcess = !o.siteInProcess;
  if (!o.browserSwitch.empty()) options.browserSwitches.push_back(o.browserSwitch);
  if (o.searchesPerWindow > 0) options.searchesPerWindow = o.searchesPerWindow;
  Program program(options);
  bench::NetworkTrace trace;

  // Heading, listing rows, then sold rows; small pages first in each mode.
  std::vector<Stretch> stretches;
  int nextRow = 2;
  const auto add = [&](const char* name, ScrapeMode mode, int count, size_t bytes) {
    if (count <= 0) return;
    stretches.push_back({name, mode, nextRow, nextRow + count - 1, bytes});
    nextRow += count;
  };
  if (o.listing) {
    add("listing", ScrapeMode::Listing, o.rows, o.pageBytes);
    add("listing", ScrapeMode::Listing, o.bigRows, o.bigPageBytes);
  }
  if (o.sold) {
    add("sold", ScrapeMode::Sold, o.rows, o.pageBytes);
    add("sold", ScrapeMode::Sold, o.bigRows, o.bigPageBytes);
  }
  const int lastRow = nextRow - 1;
  SheetPlan plan;
  plan.keywords.push_back("キーワード");
  for (int row = 2; row <= lastRow; ++row) plan.keywords.push_back(SoakKeyword(row));
  const auto currentRows =
      std::count_if(plan.keywords.begin(), plan.keywords.end(),
                    [](const std::string& k) { return k.starts_with("[current]"); });
  std::printf("making a workbook of %d rows...\n", lastRow);
  std::fflush(stdout);
  const std::filesystem::path book = program.MakeWorkbook(plan, "soak");

  QLabel* label1 = program.window->findChild<QLabel*>(QStringLiteral("Label1"));
  const long start = ResidentKib();
  const long startHeap = HeapInUseKib();
  long warm = -1;  // at the first sample, once every cache has been filled
  long warmHeap = -1;
  long browserWarm = -1, browserPeak = 0;  // the browser's processes with their shares
  long privateWarm = -1, privatePeak = 0;  // what they hold alone
  long peak = start;
  int done = 0;
  bool allCompleted = true;
  // Per stretch: the first row that its run did not work (past its last when it completed).
  std::vector<int> firstUnworked;
  const auto soakStart = Clock::now();
  auto lastSample = soakStart;
  int lastSampleRows = 0;
  std::printf("Pelmora resident memory at the start: %.1f MiB\n", MiB(start));
  for (const Stretch& s : stretches) {
    program.site.SetPageBytes(s.pageBytes);
    const int count = s.last - s.first + 1;
    QString lastLabel;
    const auto runStart = Clock::now();
    int rowsSeen = 0;
    const RunOutcome run = program.Run(
        RunButton(s.mode), book, s.first, s.last, [&] {
          if (label1->text() == lastLabel) return;
          lastLabel = label1->text();
          if (o.trace && rowsSeen++ % 100 == 0) trace.Follow(program.browser->Connection());
          // "N行目を取得中（…）": the row being worked.
          const int rowsDone =
              done + lastLabel.section(QStringLiteral("行目"), 0, 0).toInt() - s.first;
          if (rowsDone <= 0 || rowsDone % o.every != 0) return;
          const long now = ResidentKib();
          const long browserNow = program.BrowserResidentKib();
          const BrowserPrivate privateNow = BrowserPrivateOf(program.browser->BrowserPid());
          if (warm < 0) {
            warm = now;
            warmHeap = HeapInUseKib();
            browserWarm = browserNow;
            privateWarm = privateNow.totalKib;
          }
          peak = std::max(peak, now);
          browserPeak = std::max(browserPeak, browserNow);
          privatePeak = std::max(privatePeak, privateNow.totalKib);
          const auto sampled = Clock::now();
          const double minutes = std::chrono::duration<double>(sampled - lastSample).count() / 60;
          std::printf(
              "  %6d rows done, %.0f rows/min since the last; Pelmora resident %.1f MiB, heap "
              "in use %.1f MiB; browser %.0f MiB (%.0f MiB its own: %s), office %.0f MiB\n",
              rowsDone, (rowsDone - lastSampleRows) / minutes, MiB(now), MiB(HeapInUseKib()),
              MiB(browserNow), MiB(privateNow.totalKib), privateNow.byKind.c_str(),
              MiB(program.OfficeResidentKib()));
          if (o.trace) trace.PrintSummary();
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
    // A run that ended early names the row it ended at, or none when it ended before its first.
    int unworked = s.last + 1;
    if (!completed) {
      const int named = run.messages.isEmpty() ? -1 : RowNamed(run.messages.back());
      unworked = named >= s.first && named <= s.last ? named : s.first;
    }
    firstUnworked.push_back(unworked);
    std::printf(
        "%s run, rows %d-%d on %zu KB pages: %s, %d searches, %.0f rows/min; resident %.1f MiB\n",
        s.name, s.first, s.last, s.pageBytes / 1024,
        completed ? "completed" : run.messages.join(" / ").toStdString().c_str(), run.rowsSubmitted,
        count / seconds * 60, MiB(now));
    if (o.trace) {
      trace.PrintSummary();
      if (!completed) {
        trace.PrintRecent();
        trace.ProbeNewWindow(program.site.ListingSiteUrl());
      }
    }
    std::fflush(stdout);
  }
  const long end = ResidentKib();
  const long endHeap = HeapInUseKib();
  const long browserEnd = program.BrowserResidentKib();
  const BrowserPrivate privateEndParts = BrowserPrivateOf(program.browser->BrowserPid());
  const long privateEnd = privateEndParts.totalKib;
  const HeldMemory held = AllocatorHeld();
  const double hours = std::chrono::duration<double>(Clock::now() - soakStart).count() / 3600;

  // A row that a failed run never came to is left unworked, as the user would find it; any other
  // row that does not hold its figures has wrong ones.
  const auto readStart = Clock::now();
  const std::vector<RowCells> cells = program.Rows(book, 1, lastRow);
  int wrong = 0, unworked = 0;
  for (size_t k = 0; k < stretches.size(); ++k) {
    const Stretch& s = stretches[k];
    for (int row = s.first; row <= s.last; ++row) {
      if (cells[row - 1] == ExpectedRow(s.mode, plan.keywords[row - 1])) continue;
      if (row >= firstUnworked[k] && cells[row - 1] == UntouchedRow()) {
        ++unworked;
        continue;
      }
      if (++wrong <= 5) std::printf("row %d: wrong figures\n", row);
    }
  }
  if (!(cells.front() == UntouchedRow())) ++wrong;
  const double readSeconds = std::chrono::duration<double>(Clock::now() - readStart).count();
  const int targets = program.PageTargets();
  const size_t documents = program.Probe().OpenFiles().size();

  const int modeRows = o.rows + o.bigRows;
  std::printf(
      "\nrows done: %d (%d listing, %d sold; %d of the sheet's rows on the current layout) in %.2f "
      "h; "
      "rows with a wrong figure: %d; rows left unworked: %d (%d rows read back in %.0f s)\n",
      done - unworked, o.listing ? modeRows : 0, o.sold ? modeRows : 0,
      static_cast<int>(currentRows), hours, wrong, unworked, lastRow, readSeconds);
  std::printf(
      "Pelmora resident memory: %.1f MiB at the start, %s after %d rows, %.1f at the end, peak "
      "%.1f; growth %+.1f MiB over the soak, %s after the first %d rows\n",
      MiB(start), warm < 0 ? "-" : Text("%.1f", MiB(warm)).c_str(), o.every, MiB(end), MiB(peak),
      MiB(end - start), warm < 0 ? "-" : Text("%+.1f MiB", MiB(end - warm)).c_str(), o.every);
  const auto growth = [](long from, long to) {
    return from <= 0 ? std::string("-") : Text("%+.0f %%", 100.0 * (to - from) / from);
  };
  std::printf(
      "browser memory (all its processes, each with its share of what they share): %s after %d "
      "rows, %.1f MiB at the end, peak %.1f; %s after the first %d rows\n",
      browserWarm < 0 ? "-" : Text("%.1f MiB", MiB(browserWarm)).c_str(), o.every, MiB(browserEnd),
      MiB(std::max(browserPeak, browserEnd)), growth(browserWarm, browserEnd).c_str(), o.every);
  std::printf(
      "browser memory that its processes hold alone: %s after %d rows, %.1f MiB at the end (%s), "
      "peak %.1f; %s after the first %d rows\n",
      privateWarm < 0 ? "-" : Text("%.1f MiB", MiB(privateWarm)).c_str(), o.every, MiB(privateEnd),
      privateEndParts.byKind.c_str(),
      MiB(std::max(privatePeak, privateEnd)), growth(privateWarm, privateEnd).c_str(), o.every);
  std::printf("Pelmora resident memory: %s after the first %d rows\n", growth(warm, end).c_str(),
              o.every);
  std::printf(
      "heap in use (what malloc has handed out and not got back): %.1f MiB at the start, %s "
      "at the first sample, %.1f at the end\n",
      MiB(startHeap), warmHeap < 0 ? "-" : Text("%.1f", MiB(warmHeap)).c_str(), MiB(endHeap));
  std::printf(
      "held by the allocator at the end: %.1f MiB in the main arena (Pelmora's own thread: the "
      "window, the browser link, the pages' markup), %.1f MiB in %d others (the office "
      "connection's threads%s)\n",
      MiB(held.mainArenaKib), MiB(held.otherArenasKib), held.otherArenas,
      o.siteInProcess ? ", the local site's server threads" : "");
  std::printf(
      "left: %d browser page targets (one window for the listing runs, one opened by each "
      "sold run), %zu office documents\n",
      targets, documents);
  if (o.siteInProcess) {
    std::printf("the local site served from Pelmora's process, its memory counted as Pelmora's\n");
  } else {
    std::printf("the local site's own process: resident %.1f MiB at the end\n",
                MiB(program.SiteResidentKib()));
  }
  const int soldRuns = o.sold ? (o.rows > 0) + (o.bigRows > 0) : 0;
  const bool leftover = targets > (o.listing ? 1 : 0) + soldRuns || documents != 1;
  return allCompleted && wrong == 0 && unworked == 0 && !leftover ? 0 : 1;
}

}  // namespace
}  // namespace pelmora::e2e

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  pelmora::e2e::SoakOptions o;
  int pageKb = 50, bigPageKb = 800;
  std::string modes = "listing,sold";
  pelmora::bench::CommandLine line(
      "usage: soak_run [--rows N] [--big-rows M] [--page-kb K] [--big-page-kb L] [--every R] "
      "[--modes listing,sold] [--trace] [--browser-switch S] [--searches-per-window N] "
      "[--site-in-process]");
  line.Number("--rows", o.rows)
      .Number("--big-rows", o.bigRows)
      .Number("--page-kb", pageKb)
      .Number("--big-page-kb", bigPageKb)
      .Number("--every", o.every, 1)
      .Text("--modes", modes)
      .Flag("--trace", o.trace)
      .Text("--browser-switch", o.browserSwitch)
      .Number("--searches-per-window", o.searchesPerWindow, 0, 100'000'000)
      .Flag("--site-in-process", o.siteInProcess);
  pelmora::bench::Start(argc, argv, line);
  o.listing = modes == "listing" || modes == "listing,sold" || modes == "sold,listing";
  o.sold = modes == "sold" || modes == "listing,sold" || modes == "sold,listing";
  if (!o.listing && !o.sold) line.Refuse("--modes takes listing, sold or listing,sold");
  o.pageBytes = size_t(pageKb) * 1024;
  o.bigPageBytes = size_t(bigPageKb) * 1024;
  return pelmora::e2e::Soak(o);
}
