// The whole program as a user has it — the real window, a real LibreOffice, a real Chromium —
// on the local test site, with a keyword workbook made by the office itself.
#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/link_relay.h"
#include "app/main_window.h"
#include "links/browser.h"
#include "links/workbook.h"
#include "tests/app/app_test.h"
#include "tests/site/printers.h"
#include "tests/site/site_process.h"
#include "tests/site/test_site.h"
#include "tests/support/office.h"

// Readable failure output for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << "{ ";
  for (const QString& text : texts) *out << '"' << text.toStdString() << "\" ";
  *out << "}";
}

namespace pelmora::e2e {

struct ProgramOptions {
  size_t pageBytes = 800 * 1024;
  bool subresources = false;  // result pages load thumbnails, styles, a script, an ad frame
  std::chrono::milliseconds pageLoadLimit{20000};
  std::chrono::milliseconds officeCallLimit{20000};
  // The run's waits before a row is searched again: short, the site's Retry-After aside.
  std::vector<std::chrono::milliseconds> retryDelays{std::chrono::milliseconds(300),
                                                     std::chrono::milliseconds(300),
                                                     std::chrono::milliseconds(300)};
  std::vector<std::string> browserSwitches;  // for measurements: more switches for the browser
  int searchesPerWindow = BrowserSettings{}.searchesPerWindow;
  // The local site in a process of its own, so that this process's memory is Pelmora's alone.
  // Its process tells only the searches' number; the searches themselves, the result delay and
  // the robot checks are for the site in this process.
  bool siteInOwnProcess = false;
  // The browser's windows on the screen, as a user has them, in place of a headless browser.
  bool browserOnScreen = false;
};

// The local site that serves a Program: in this process, or in a process of its own.
class ProgramSite {
 public:
  ProgramSite(const testsite::SiteOptions& options, bool ownProcess);

  bool InOwnProcess() const { return process_ != nullptr; }
  // The site process's pid; -1 when the site serves in this process.
  pid_t ProcessId() const;

  int Port() const;
  std::string BaseUrl() const;
  std::string ListingSiteUrl() const;
  std::string SoldSearchUrl() const;
  std::string MakerPageUrl() const;
  std::string OtherPageUrl() const;
  void SetPageBytes(size_t pageBytes);
  // The searches received since the site started.
  int SearchCount() const;

  // The site in this process only; std::logic_error for the site process.
  std::vector<testsite::TestSite::Received> Searches() const;
  void SetResultDelay(std::chrono::milliseconds delay);
  int ResultPagesServed() const;
  void ClearRobotChecks();
  void SetStartAnswers(std::vector<testsite::TestSite::StartAnswer> answers);
  int StartPagesServed() const;
  testsite::TestSite::ChallengeLoads Challenges() const;

 private:
  testsite::TestSite& InProcess() const;

  std::unique_ptr<testsite::TestSite> inProcess_;
  std::unique_ptr<testsite::SiteProcess> process_;
};

// Column 1 of each row from row 1 on; an empty text leaves the cell empty. Columns 2 to 8 of
// every row start as "old" and column 9 as "keep", so a test sees what a run touched.
struct SheetPlan {
  std::vector<std::string> keywords;
};

// The completion sound, recorded.
class RecordingSound : public Sound {
 public:
  void PlayAsync(const std::u16string& file) override { played.push_back(file); }
  std::vector<std::u16string> played;
};

struct RunOutcome {
  QStringList messages;  // every message box, in order
  int rowsSubmitted = 0;
};

// The row that a message names ("N行目..."), or -1 when it names none.
int RowNamed(const QString& message);

// Columns 2 to 9 of one row, as the user sees them.
using RowCells = std::vector<CellValue>;
// A row that no run touched: "old" in columns 2 to 8, "keep" in column 9.
// The window's button that starts a run of mode, and the mode's name in a test's messages; by a
// switch, so that a new mode is named by the compiler here too.
const char* RunButton(ScrapeMode mode);
const char* ModeName(ScrapeMode mode);

RowCells UntouchedRow();
// A row that a run of the mode completed for the keyword: the figures in the mode's columns,
// the other mode's columns and column 9 as they were.
RowCells ExpectedRow(ScrapeMode mode, const std::string& keyword,
                     const std::string& category = {});

// The keyword of row i of a long sheet: many shapes (Japanese, Latin, quotes, &, <, spaces, 約,
// digits alone, a no-results search now and then), each one unique.
std::string VariedKeyword(int i);
// The keyword of row i of a soak: VariedKeyword(i), every fourth one on the pages of the site's
// current layout.
std::string SoakKeyword(int i);

// This process's resident memory (VmRSS), in KiB. In these tests the process is Pelmora (with the
// local site's server threads beside it unless the site has a process of its own).
long ResidentKib();
// The bytes malloc has handed out and not got back, over every arena, in KiB; -1 where the C
// library does not tell. Unlike the resident memory it does not count what the allocator keeps
// for later, so it tells a leak from memory held in reserve.
long HeapInUseKib();
// What the allocator holds from the system, in KiB: in the main arena, which serves this
// process's main thread (the window and the links' calls, the pages' markup), and in the arenas
// of the other threads (the office connection's, the local site's server threads). -1 where the
// C library does not tell.
struct HeldMemory {
  long mainArenaKib = -1;
  long otherArenasKib = -1;
  int otherArenas = 0;
};
HeldMemory AllocatorHeld();
// The process and every process below it, as /proc tells at this moment.
std::vector<pid_t> ProcessTree(pid_t root);

class Program {
 public:
  explicit Program(ProgramOptions options = {});
  ~Program();

  // Makes an .xlsx workbook from the plan with a throw-away office of its own.
  std::filesystem::path MakeWorkbook(const SheetPlan& plan, const std::string& name);

  // Types the path and rows into the window, clicks the button and answers every box with OK;
  // during runs every few milliseconds while the run passes over window events (to click Stop,
  // close the browser...).
  RunOutcome Run(const char* button, const std::filesystem::path& workbook, int first, int last,
                 std::function<void()> during = {});
  // The same with the row boxes' texts as typed.
  RunOutcome Run(const char* button, const std::filesystem::path& workbook, const QString& first,
                 const QString& last, std::function<void()> during = {});
  // True once the site has received the search for this keyword.
  bool Searched(const std::string& keyword) const;

  // What the user sees in a cell of the first sheet, through a connection of its own.
  CellValue Cell(const std::filesystem::path& workbook, int row, int col);
  // Columns 2 to 9 of the rows first to last, in one pass.
  std::vector<RowCells> Rows(const std::filesystem::path& workbook, int first, int last);
  // Types a keyword into column 1 of a row, as the user would.
  void SetKeyword(const std::filesystem::path& workbook, int row, const std::string& keyword);
  testing::OfficeProbe& Probe();
  // The probe shares this process's connection to the office; once that office has gone (killed,
  // frozen past the limit), the next look has to connect anew.
  void ForgetProbe();

  // The browser's page targets (its windows and tabs); 0 when no browser runs.
  int PageTargets();
  // Memory of the browser with all its processes (renderers, GPU, utilities), and of the office,
  // in KiB, each process with its share of the pages it shares with others (PSS); 0 when none
  // runs.
  long BrowserResidentKib() const;
  long OfficeResidentKib() const;
  // The resident memory (VmRSS) of the site's process in KiB; 0 when the site serves in this
  // process.
  long SiteResidentKib() const;

  ProgramSite site;
  testing::TempFolder folder{"e2e"};
  WorkbookSettings workbookSettings;
  LinkRelay relay;
  std::unique_ptr<BrowserLink> browser;
  std::unique_ptr<WorkbookLink> workbook;
  std::unique_ptr<testing::LinkOfficeGuard> officeGuard;
  RecordingSound sound;
  // The answers to the next run's boxes, in order, then OK; and a look at each box as it comes.
  std::deque<apptest::Answer> answers;
  std::function<void(QMessageBox*)> onBox;
  apptest::FakeOpener opener;
  std::unique_ptr<MainWindow> window;

 private:
  std::unique_ptr<testing::OfficeProbe> probe_;
};

// The value a cell holds once a run wrote the reader's figure: digit text arrives as a number,
// the empty text empties the cell.
CellValue AsWritten(const CellValue& figure);

}  // namespace pelmora::e2e
