// Whole runs as a user has them, and the loop a user would otherwise script, side by side.
//
// Pelmora: the real window (offscreen), the real workbook and browser links, headless
// LibreOffice and headless Chromium, 100 listing rows and 100 sold rows through the run buttons
// on the local test site with 800 KB result pages, of two kinds: self-contained, and with what
// real ones load besides (thumbnails, style sheets, a slow third-party script, an ad frame). The
// row loop runs from the first row's Label1 text to the completion message; attaching and making
// the workbook stay outside. Beside it, a bare Page.navigate to result addresses of the same
// kind in the same browser, and the same rows scripted with playwright-core on Node
// (bench/playwright/rows.mjs), driving the same Chromium program against a site process of its
// own.
//
// usage: runs_bench [--rows N] [--pages self-contained|subresources|both] [--node PATH]
//                   [--script rows.mjs] [--site-exe PATH] [--no-playwright]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/runs_proc.h"
#include "bench/stats.h"
#include "bench/support.h"
#include "common/utf.h"
#include "links/browser.h"
#include "links/browser_window.h"
#include "links/cdp/browser_connection.h"
#include "links/cdp/markup.h"
#include "links/cdp/page.h"
#include "links/cdp/process.h"
#include "scrape/messages.h"
#include "scrape/modes.h"
#include "scrape/readers.h"
#include "tests/e2e/program.h"

#ifndef PELMORA_ROWS_SCRIPT
#define PELMORA_ROWS_SCRIPT "bench/playwright/rows.mjs"
#endif
#ifndef PELMORA_SITE_EXE
#define PELMORA_SITE_EXE "pelmora-test-site"
#endif

extern char** environ;

namespace {

using namespace pelmora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::CpuSample;
using bench::Ms;

constexpr size_t kPageBytes = 800 * 1024;
const char kListingKeyword[] = "腕時計 セイコー ";
const char kSoldKeyword[] = "ポケモンカード 旧裏 ";

struct Summary {
  double median = 0;
  double p95 = 0;
};
// Nearest rank, as rows.mjs takes it.
Summary Summarize(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    const size_t rank = static_cast<size_t>(std::ceil(q * values.size()));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
  };
  return {at(0.5), at(0.95)};
}


// The times of a run's rows, from the window itself: Label1 is painted at once when a row
// begins, and the completion box is shown when the last row has been written. CPU is sampled
// at both ends of the row loop, on the window's thread.
class RowClock : public QObject {
 public:
  RowClock(QLabel* label1, int firstRow, std::function<CpuSample()> sample)
      : statusLine_(label1), firstRow_(firstRow), sample_(std::move(sample)) {
    statusLine_->installEventFilter(this);
    qApp->installEventFilter(this);
  }
  ~RowClock() override {
    qApp->removeEventFilter(this);
    statusLine_->removeEventFilter(this);
  }

  struct Mark {
    QString text;
    Clock::time_point at;
  };
  std::vector<Mark> labels;
  std::optional<Clock::time_point> completed;
  CpuSample start, end;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && object == statusLine_) {
      // The attach steps' texts, and the row a previous run left, are no rows of this run.
      const QString text = statusLine_->text();
      const QString row = QString::number(firstRow_ + static_cast<int>(labels.size()));
      if (text.startsWith(row + QStringLiteral("行目を取得中（"))) {
        if (labels.empty()) start = sample_();
        labels.push_back({text, Clock::now()});
      }
    } else if (event->type() == QEvent::Show && !completed) {
      auto* box = qobject_cast<QMessageBox*>(object);
      if (box && box->text() == QString::fromStdU16String(messages::kCompleted)) {
        completed = Clock::now();
        end = sample_();
      }
    }
    return false;
  }

 private:
  QLabel* statusLine_;
  int firstRow_;
  std::function<CpuSample()> sample_;
};

struct Side {
  bool present = false;
  std::string note;  // why a side has no figures
  int rows = 0;
  double rowsPerMinute = 0;
  Summary perRow;
  double cpuMsPerRow = 0;        // the driving process, all its threads
  double uiThreadMsPerRow = -1;  // Pelmora: the window's thread alone
  double ownCpuMsPerRow = 0;     // the driving process without the test site's server
  double browserMsPerRow = 0;    // the browser and every process below it
  double officeMsPerRow = -1;    // Pelmora: the office
  double siteMsPerRow = -1;      // the test site's server
  Summary bare;                  // bare navigations in the same browser, to pages new to it
  Summary bareAgain = {-1, -1};  // the same, to the rows' own pages again
  Summary markup;                // the markup reads of one row, apart from any row
  // Pelmora, apart from any row, CPU of the window's thread: the markup reads of one row, the
  // readers on that markup, one row's workbook calls.
  double markupCpuMs = -1;
  double readersCpuMs = -1;
  double cellsCpuMs = -1;
  Summary cells = {-1, -1};  // Pelmora: the workbook calls of one row, apart from any row
};

struct ModePlan {
  ScrapeMode mode;
  const char* name;
  const char* button;
  const char* keyword;
  int firstRow;
  std::string resultPath;  // of the result address, up to the field
  const char* firstField;
};

std::string Keyword(const ModePlan& mode, int i) { return mode.keyword + std::to_string(i); }
// Keywords of the same kind that no row searches: a page the browser has just laid out loads
// again faster than a new one (measured here: its parse 40-60 ms shorter), so bare loads of
// the rows' own addresses would be timed with caches that a row's new page never has.
std::string NewKeyword(const ModePlan& mode, int i) {
  return mode.keyword + std::string("b") + std::to_string(i);
}
// How many of the rows' own addresses are loaded again, to show what revisiting gains.
constexpr int kRevisits = 20;

Side RunPelmora(e2e::Program& program, const std::filesystem::path& book, const ModePlan& mode,
                int rows) {
  Side side;
  auto* label1 = program.window->findChild<QLabel*>(QStringLiteral("Label1"));
  // The first run starts the office and the browser: their pids are read when its rows begin.
  RowClock clock(label1, mode.firstRow, [&program] {
    return bench::SampleCpu(program.browser->BrowserPid(),
                            pelmora::testing::OfficePidOf(*program.workbook));
  });
  const e2e::RunOutcome outcome =
      program.Run(mode.button, book, mode.firstRow, mode.firstRow + rows - 1);
  const QStringList expected = {QString::fromStdU16String(messages::kReady),
                                QString::fromStdU16String(messages::kCompleted)};
  if (outcome.messages != expected || outcome.rowsSubmitted != rows ||
      clock.labels.size() != static_cast<size_t>(rows) || !clock.completed) {
    side.note = "run did not complete: " + outcome.messages.join(" / ").toStdString() + ", " +
                std::to_string(outcome.rowsSubmitted) + " rows submitted, " +
                std::to_string(clock.labels.size()) + " row labels seen" +
                (clock.completed ? "" : ", no completion box seen");
    return side;
  }
  std::vector<double> perRow;
  for (size_t k = 0; k < clock.labels.size(); ++k) {
    const Clock::time_point next =
        k + 1 < clock.labels.size() ? clock.labels[k + 1].at : *clock.completed;
    perRow.push_back(Ms(next - clock.labels[k].at));
  }
  const double wall = Ms(*clock.completed - clock.labels.front().at);
  side.present = true;
  side.rows = rows;
  side.rowsPerMinute = rows / wall * 60000;
  side.perRow = Summarize(perRow);
  const CpuSample& a = clock.start;
  const CpuSample& b = clock.end;
  side.cpuMsPerRow = (b.processMs - a.processMs) / rows;
  side.siteMsPerRow = (b.siteMs - a.siteMs) / rows;
  side.ownCpuMsPerRow = side.cpuMsPerRow - side.siteMsPerRow;
  side.uiThreadMsPerRow = (b.threadMs - a.threadMs) / rows;
  side.browserMsPerRow = (b.browserMs - a.browserMs) / rows;
  side.officeMsPerRow = (b.officeMs - a.officeMs) / rows;
  return side;
}

// Result addresses of the rows' kind loaded by Page.navigate alone, in the page the run drove
// (as the Playwright loop does in its page). With a side to fill, each loaded page's markup is
// then read as a row reads it (set up to be read at its load, a sold row: twice), and the
// readers run on it, both timed on their own.
Summary BareNavigation(e2e::Program& program, const ModePlan& mode, int rows,
                       std::string (*keywordOf)(const ModePlan&, int), Side* side) {
  // The run's window, found again as the next run of the mode would find it.
  RunState state;
  RunStart start{};
  bool sold = false;
  switch (mode.mode) {
    case ScrapeMode::Listing:
      start = {Utf8ToUtf16(program.site.ListingSiteUrl()), PageKind::Listing};
      break;
    case ScrapeMode::Sold:
      start = {Utf8ToUtf16(program.site.SoldSearchUrl()), PageKind::Sold};
      sold = true;
      break;
  }
  program.browser->AttachBrowser(state, start);
  const std::shared_ptr<BrowserWindow> window = state.browser;
  cdp::Page& page = dynamic_cast<ChromiumWindow&>(*window).page();
  cdp::BrowserConnection& connection = page.connection();
  bool loaded = false;
  const int listener = connection.Listen([&](const cdp::Event& e) {
    if (e.sessionId == page.sessionId() && e.method == "Page.loadEventFired") loaded = true;
  });
  cdp::MarkupReader reader;
  std::vector<double> times, fetches, fetchCpu, readerCpu;
  for (int i = 0; i < rows; ++i) {
    const std::string keyword = keywordOf(mode, i);
    const std::string url = program.site.BaseUrl() + mode.resultPath + "?" +
                            (i == 0 ? mode.firstField : "p") + "=" + testsite::FormEncode(keyword);
    loaded = false;
    const auto start = Clock::now();
    const auto deadline = start + 60s;
    connection.Forget(page.StartNavigate(url));
    while (!loaded && Clock::now() < deadline && connection.Pump(5ms)) {
    }
    if (!loaded) throw std::runtime_error("bare navigation did not load: " + url);
    times.push_back(Ms(Clock::now() - start));
    if (!side) continue;
    const double cpu0 = bench::ThreadCpuMs();
    const auto fetchStart = Clock::now();
    // Read as the link reads a row's page, once the page's load has come as the link's waits
    // take it; not through the link itself, which reads only the document its own wait accepted.
    while (!page.loaded() && Clock::now() < deadline && connection.Pump(5ms)) {
    }
    const std::u16string first = reader.Read(page, deadline).markup.value_or(u"");
    const std::u16string second = sold ? first : u"";  // a row reads its settled page once
    fetches.push_back(Ms(Clock::now() - fetchStart));
    const double cpu1 = bench::ThreadCpuMs();
    switch (mode.mode) {
      case ScrapeMode::Listing:
        ReadListingPage(first, Utf8ToUtf16(keyword));
        break;
      case ScrapeMode::Sold:
        SoldRow(ReadSoldPage(first), second);
        break;
    }
    readerCpu.push_back(bench::ThreadCpuMs() - cpu1);
    fetchCpu.push_back(cpu1 - cpu0);
    // Checked outside the timing: comparing two reads is no part of a row.
    if (first.size() < kPageBytes / 4 || (sold && second != first)) {
      throw std::runtime_error("bare navigation: short or changing page at " + url);
    }
  }
  if (side) {
    side->markup = Summarize(fetches);
    side->markupCpuMs = Summarize(fetchCpu).median;
    side->readersCpuMs = Summarize(readerCpu).median;
  }
  connection.Unlisten(listener);
  return Summarize(times);
}

// A row's workbook calls (its keyword read, its figures written) on the run's worksheet, in a
// column that no run touches.
void CellCalls(e2e::Program& program, const ModePlan& mode, int rows, Side& side) {
  const std::shared_ptr<Worksheet> sheet = program.window->State().worksheet;
  const int figures = ModeOf(mode.mode).columns;
  std::vector<double> times, cpu;
  for (int i = 0; i < rows; ++i) {
    const int row = mode.firstRow + i;
    const double cpu0 = bench::ThreadCpuMs();
    const auto start = Clock::now();
    program.workbook->GetCell(sheet, row, 1);
    for (int k = 0; k < figures; ++k) {
      program.workbook->SetCell(sheet, row, 20 + k, CellValue::Text(u"12345"));
    }
    times.push_back(Ms(Clock::now() - start));
    cpu.push_back(bench::ThreadCpuMs() - cpu0);
  }
  side.cells = Summarize(times);
  side.cellsCpuMs = Summarize(cpu).median;
}

// Spot checks that the rows were really read and written.
bool RowsWritten(e2e::Program& program, const std::filesystem::path& book, const ModePlan& mode,
                 int rows) {
  for (const int i : {0, rows / 2, rows - 1}) {
    const int row = mode.firstRow + i;
    const std::string keyword = Keyword(mode, i);
    switch (mode.mode) {
      case ScrapeMode::Listing: {
        const ListingFigures f = testsite::ExpectedListing(keyword).figures;
        if (program.Cell(book, row, 2) != e2e::AsWritten(f.count) ||
            program.Cell(book, row, 4) != e2e::AsWritten(f.buyNow)) {
          return false;
        }
        break;
      }
      case ScrapeMode::Sold: {
        const testsite::SoldExpect e = testsite::ExpectedSold(keyword);
        if (program.Cell(book, row, 5) != e2e::AsWritten(e.figures.count) ||
            program.Cell(book, row, 8) != e2e::AsWritten(e.highest)) {
          return false;
        }
        break;
      }
    }
  }
  return true;
}

// Runs node with the script, its standard output read into out, bounded by limit; ended by its
// pid when it overruns.
bool RunNode(const std::vector<std::string>& args, std::chrono::seconds limit, std::string& out) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return false;
  }
  const auto deadline = Clock::now() + limit;
  char buffer[4096];
  bool open = true;
  while (open && Clock::now() < deadline) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      open = false;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  if (open) {
    // It overran: it ends its site and browser itself on SIGTERM.
    kill(pid, SIGTERM);
    const auto grace = Clock::now() + 10s;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > grace) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(50000);
    }
    return false;
  }
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Side FromJson(const cdp::Json& j) {
  Side side;
  side.present = true;
  side.rows = j.at("rows").get<int>();
  side.rowsPerMinute = j.at("rowsPerMinute").get<double>();
  side.perRow = {j.at("medianMs").get<double>(), j.at("p95Ms").get<double>()};
  side.cpuMsPerRow = j.at("cpuMsPerRow").get<double>();
  side.ownCpuMsPerRow = side.cpuMsPerRow;  // its site is a process of its own
  side.browserMsPerRow = j.at("browserCpuMsPerRow").get<double>();
  side.siteMsPerRow = j.at("siteCpuMsPerRow").get<double>();
  side.bare = {j.at("bareMedianMs").get<double>(), j.at("bareP95Ms").get<double>()};
  side.bareAgain = {j.at("bareAgainMedianMs").get<double>(), -1};
  side.markup = {j.at("contentMedianMs").get<double>(), j.at("contentP95Ms").get<double>()};
  return side;
}

struct Options {
  int rows = 100;
  bool selfContained = true;  // the page kinds to run
  bool subresources = true;
  std::string node = "node";
  std::string script = PELMORA_ROWS_SCRIPT;
  std::string siteExe = PELMORA_SITE_EXE;
  bool playwright = true;
};

std::pair<Side, Side> RunPlaywright(const Options& options, bool subresources) {
  Side none;
  none.note = "playwright-core not run";
  if (!options.playwright) return {none, none};
  std::string out;
  const bool ok = RunNode({options.node, options.script, "--site-exe", options.siteExe, "--rows",
                           std::to_string(options.rows), "--page-bytes", std::to_string(kPageBytes),
                           "--listing-keyword", kListingKeyword, "--sold-keyword", kSoldKeyword,
                           "--subresources", subresources ? "yes" : "no"},
                          std::chrono::seconds(900), out);
  // Its last line holds the figures.
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const size_t newline = out.rfind('\n');
  const size_t line = newline == std::string::npos ? 0 : newline + 1;
  if (!ok || out.empty()) {
    none.note = "playwright-core loop failed (see its output above)";
    return {none, none};
  }
  try {
    const cdp::Json j = cdp::Json::parse(out.substr(line));
    return {FromJson(j.at("listing")), FromJson(j.at("sold"))};
  } catch (const std::exception& e) {
    none.note = std::string("playwright-core output unreadable: ") + e.what();
    return {none, none};
  }
}

struct TableRow {
  const char* what;
  double (*value)(const Side&);  // below 0: no figure
  const char* format;
};
const TableRow kTable[] = {
    {"rows", [](const Side& s) { return double(s.rows); }, "%.0f"},
    {"rows per minute", [](const Side& s) { return s.rowsPerMinute; }, "%.0f"},
    {"time per row, median (ms)", [](const Side& s) { return s.perRow.median; }, "%.1f"},
    {"time per row, p95 (ms)", [](const Side& s) { return s.perRow.p95; }, "%.1f"},
    {"bare navigation, same browser, median (ms)", [](const Side& s) { return s.bare.median; },
     "%.1f"},
    {"bare navigation, same browser, p95 (ms)", [](const Side& s) { return s.bare.p95; }, "%.1f"},
    {"bare nav., rows' pages again, median (ms)", [](const Side& s) { return s.bareAgain.median; },
     "%.1f"},
    {"row / bare navigation, medians",
     [](const Side& s) { return s.bare.median > 0 ? s.perRow.median / s.bare.median : -1; },
     "%.2f"},
    {"markup reads of one row, median (ms)", [](const Side& s) { return s.markup.median; }, "%.1f"},
    {"workbook calls of one row, median (ms)", [](const Side& s) { return s.cells.median; },
     "%.1f"},
    {"CPU per row, driving process (ms)", [](const Side& s) { return s.cpuMsPerRow; }, "%.2f"},
    {"  the window's thread alone (ms)", [](const Side& s) { return s.uiThreadMsPerRow; }, "%.2f"},
    {"    markup reads of one row (ms)", [](const Side& s) { return s.markupCpuMs; }, "%.2f"},
    {"    readers on that markup (ms)", [](const Side& s) { return s.readersCpuMs; }, "%.2f"},
    {"    workbook calls of one row (ms)", [](const Side& s) { return s.cellsCpuMs; }, "%.2f"},
    {"    the rest: submit, waits, event passes",
     [](const Side& s) {
       return s.uiThreadMsPerRow < 0 || s.markupCpuMs < 0
                  ? -1
                  : std::max(0.0,
                             s.uiThreadMsPerRow - s.markupCpuMs - s.readersCpuMs - s.cellsCpuMs);
     },
     "%.2f"},
    {"  less the in-process test site (ms)", [](const Side& s) { return s.ownCpuMsPerRow; },
     "%.2f"},
    {"CPU per row, test site's server (ms)", [](const Side& s) { return s.siteMsPerRow; }, "%.2f"},
    {"CPU per row, Chromium and children (ms)", [](const Side& s) { return s.browserMsPerRow; },
     "%.1f"},
    {"CPU per row, LibreOffice (ms)", [](const Side& s) { return s.officeMsPerRow; }, "%.2f"},
};

// Pelmora's figures over Playwright's, in the Pelmora columns.
struct RatioRow {
  const char* what;
  double (*value)(const Side& ours, const Side& theirs);  // below 0: no figure
};
const RatioRow kRatios[] = {
    {"Pelmora / Playwright, time per row, medians",
     [](const Side& o, const Side& p) {
       return p.perRow.median > 0 ? o.perRow.median / p.perRow.median : -1;
     }},
    {"Pelmora / Playwright's bare navigation",
     [](const Side& o, const Side& p) {
       return p.bare.median > 0 ? o.perRow.median / p.bare.median : -1;
     }},
    {"  the same, rows' pages again",
     [](const Side& o, const Side& p) {
       return p.bareAgain.median > 0 ? o.perRow.median / p.bareAgain.median : -1;
     }},
    {"own CPU / Playwright's driving process",
     [](const Side& o, const Side& p) {
       return p.cpuMsPerRow > 0 ? o.ownCpuMsPerRow / p.cpuMsPerRow : -1;
     }},
};

const char kLegend[] =
    "\nRow: from its Label1 text to the next row's (the last row: to the completion box); rows\n"
    "per minute over the first row's Label1 to the completion box. Playwright: submit, load\n"
    "event, page.content(). Bare navigation: Page.navigate (page.goto) until the load event, to\n"
    "result addresses of the rows' kind with keywords no row searched (a page the browser has\n"
    "just shown loads again faster); the rows' own pages again: the first 20 of them, after.\n"
    "Markup reads: outerHTML after a bare navigation's load event, read as a row reads it (the\n"
    "link's reader, set up at commit to read at the load; a sold row twice); page.content()\n"
    "once in Playwright.\n"
    "Workbook calls: GetCell and 3 or 4 SetCell on the run's sheet, after the run. CPU of the\n"
    "driving process: getrusage RUSAGE_SELF, all threads (Pelmora: the window's thread, the\n"
    "office bridge and watchdog, and the in-process test site's server); Node:\n"
    "process.cpuUsage(). The window's thread split: markup reads, readers and workbook calls\n"
    "timed apart from the rows (thread CPU, medians), the rest is what remains of a row. Site:\n"
    "for Pelmora the server's threads during the rows (/proc/self/task, by their name);\n"
    "Playwright's site is a process of its own. Chromium, LibreOffice: their process trees in\n"
    "/proc. Own CPU: the driving process less the in-process test site's threads.\n";

// Columns: Pelmora listing, Playwright listing, Pelmora sold, Playwright sold.
void PrintTable(const std::vector<std::pair<std::string, Side>>& columns) {
  std::printf("\n%-44s", "");
  for (const auto& [name, side] : columns) std::printf("%20s", name.c_str());
  std::printf("\n");
  const auto cell = [](bool present, double v, const char* format) {
    char figure[32] = "-";
    if (present && v >= 0) std::snprintf(figure, sizeof figure, format, v);
    std::printf("%20s", figure);
  };
  for (const TableRow& row : kTable) {
    std::printf("%-44s", row.what);
    for (const auto& [name, side] : columns) cell(side.present, row.value(side), row.format);
    std::printf("\n");
  }
  for (const RatioRow& row : kRatios) {
    std::printf("%-44s", row.what);
    for (size_t k = 0; k < columns.size(); ++k) {
      const Side& side = columns[k].second;
      const bool ours = k % 2 == 0 && k + 1 < columns.size();
      const Side& theirs = ours ? columns[k + 1].second : side;
      cell(ours && side.present && theirs.present, ours ? row.value(side, theirs) : -1, "%.2f");
    }
    std::printf("\n");
  }
  for (const auto& [name, side] : columns) {
    if (!side.present) std::printf("%s: %s\n", name.c_str(), side.note.c_str());
  }
}

Options ReadOptions(int argc, char** argv) {
  Options o;
  std::string kinds = "both";
  bool noPlaywright = false;
  bench::CommandLine line(
      "usage: runs_bench [--rows N] [--pages self-contained|subresources|both] [--node PATH] "
      "[--script rows.mjs] [--site-exe PATH] [--no-playwright]");
  line.Number("--rows", o.rows, 2, 1000)
      .Text("--pages", kinds)
      .Text("--node", o.node)
      .Text("--script", o.script)
      .Text("--site-exe", o.siteExe)
      .Flag("--no-playwright", noPlaywright);
  bench::Start(argc, argv, line);
  if (kinds != "self-contained" && kinds != "subresources" && kinds != "both") {
    line.Refuse("not a page kind: " + kinds);
  }
  o.selfContained = kinds != "subresources";
  o.subresources = kinds != "self-contained";
  o.playwright = !noPlaywright;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // The window runs offscreen unless told otherwise.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const Options options = ReadOptions(argc, argv);
  const int rows = options.rows;
  const ModePlan listing{ScrapeMode::Listing, "listing", "startbutton", kListingKeyword, 2,
                         "search/search", "p"};
  const ModePlan sold{ScrapeMode::Sold, "sold", "startbutton2", kSoldKeyword, 2 + rows,
                      "closedsearch/closedsearch", "va"};

  struct PageKind {
    const char* name;
    bool subresources;
    bool run;
  };
  const PageKind kinds[] = {
      {"self-contained", false, options.selfContained},
      {"with thumbnails, style sheets, a slow third-party script and an ad frame", true,
       options.subresources},
  };
  bool allThere = true;
  for (const PageKind& kind : kinds) {
    if (!kind.run) continue;
    Side ours[2];
    {
      e2e::ProgramOptions programOptions;
      programOptions.pageBytes = kPageBytes;
      programOptions.subresources = kind.subresources;
      e2e::Program program(programOptions);
      e2e::SheetPlan plan;
      plan.keywords.push_back("キーワード");
      for (const ModePlan* mode : {&listing, &sold}) {
        for (int i = 0; i < rows; ++i) plan.keywords.push_back(Keyword(*mode, i));
      }
      const std::filesystem::path book = program.MakeWorkbook(plan, "rows");
      std::fprintf(stderr, "%s pages: workbook made; running %d listing rows\n", kind.name, rows);

      // A listing run takes any window at the site, also one a sold run left: listing first.
      int k = 0;
      for (const ModePlan* mode : {&listing, &sold}) {
        Side& side = ours[k++];
        side = RunPelmora(program, book, *mode, rows);
        if (side.present && !RowsWritten(program, book, *mode, rows)) {
          side.present = false;
          side.note = "the rows written do not hold the site's figures";
        }
        std::fprintf(stderr, "%s run done; bare navigations\n", mode->name);
        if (side.present) {
          try {
            side.bare = BareNavigation(program, *mode, rows, NewKeyword, &side);
            side.bareAgain =
                BareNavigation(program, *mode, std::min(rows, kRevisits), Keyword, nullptr);
            CellCalls(program, *mode, rows, side);
          } catch (const std::exception& e) {
            side.present = false;
            side.note = std::string("bare navigation or cell calls failed: ") + e.what();
          }
        }
      }
    }
    std::fprintf(stderr, "playwright-core loop\n");
    const auto [pwListing, pwSold] = RunPlaywright(options, kind.subresources);

    std::printf("\n%d rows per mode, result pages of %zu KB %s, headless Chromium (%s)\n", rows,
                kPageBytes / 1024, kind.name, cdp::FindProgram("chromium").c_str());
    PrintTable({{"Pelmora listing", ours[0]},
                {"Playwright listing", pwListing},
                {"Pelmora sold", ours[1]},
                {"Playwright sold", pwSold}});
    std::fflush(stdout);
    allThere = allThere && ours[0].present && ours[1].present;
  }
  std::printf("%s", kLegend);
  return allThere ? 0 : 1;
}
