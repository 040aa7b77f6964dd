/*
 * Builds the whole program around a test site, a browser and a headless office, drives its window
 * as a user would, and reads back from the workbook what a run wrote. Program's constructor starts
 * the site first, because its addresses go into the settings of the browser and the window.
 * MakeWorkbook then lays out a sheet, Run fills the window's fields and clicks a button, and Rows
 * or Cell look at the result through one shared probe connection. That connection belongs to one
 * office, so ForgetProbe has to come between an office's end and the next look.
 */
#include "tests/e2e/program.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/in_sight.h"
#include "common/utf.h"
#include "links/cdp/page.h"
#include "tests/site/subresources.h"

namespace pelmora::e2e {

namespace {
QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Quotes each field, so commas and leading blanks in a keyword survive, and doubles inner quotes:
// a"b becomes "a""b". Going byte by byte is sound in UTF-8, where no part of a longer character
// equals a quote.
std::string CsvField(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}
}  // namespace

// Steps back from the marker over the digits before it: in "11行目" end is 2, begin goes to 0, and
// the result is 11. A text that names no row gives -1.
int RowNamed(const QString& message) {
  // The first "N行目" in the text: a box may tell what happened before the row.
  for (qsizetype end = message.indexOf(QStringLiteral("行目")); end > 0;
       end = message.indexOf(QStringLiteral("行目"), end + 1)) {
    qsizetype begin = end;
    while (begin > 0 && message[begin - 1].isDigit()) --begin;
    // A marker with no digit before it names no row; the search goes on to the next one.
    if (begin == end) continue;
    bool ok = false;
    const int row = message.mid(begin, end - begin).toInt(&ok);
    // A number too large for int leaves ok false, and the search goes on.
    if (ok) return row;
  }
  return -1;
}

// Eight cells for columns 2 to 9, so index i is column i + 2. They must match the filler
// MakeWorkbook writes, or every comparison with an untouched row fails.
RowCells UntouchedRow() {
  RowCells cells(7, CellValue::Text(u"old"));
  cells.push_back(CellValue::Text(u"keep"));
  return cells;
}

// The object name by which Run finds the button in the window.
const char* RunButton(ScrapeMode mode) {
  switch (mode) {
    case ScrapeMode::Listing:
      return "startbutton";
    case ScrapeMode::Sold:
      return "startbutton2";
  }
  return "";
}

const char* ModeName(ScrapeMode mode) {
  switch (mode) {
    case ScrapeMode::Listing:
      return "listing";
    case ScrapeMode::Sold:
      return "sold";
  }
  return "";
}

// Starts from the untouched row and replaces just the mode's own columns: 2 to 4 for a listing
// run, 5 to 8 for a sold run. A comparison therefore also shows a run that wrote into the other
// mode's columns or into column 9.
RowCells ExpectedRow(ScrapeMode mode, const std::string& keyword, const std::string& category) {
  RowCells cells = UntouchedRow();
  switch (mode) {
    case ScrapeMode::Listing: {
      const ListingFigures f = testsite::ExpectedListing(keyword, category).figures;
      cells[0] = AsWritten(f.count);
      cells[1] = AsWritten(f.price);
      cells[2] = AsWritten(f.buyNow);
      break;
    }
    case ScrapeMode::Sold: {
      const SoldRowFigures f = testsite::ExpectedSold(keyword, category).row;
      cells[3] = AsWritten(f.count);
      cells[4] = AsWritten(f.lowest);
      cells[5] = AsWritten(f.average);
      cells[6] = AsWritten(f.highest);
      break;
    }
  }
  return cells;
}

// Picks one of eleven shapes by i % 11 and puts i in place of the percent sign: 2 gives "Canon EOS
// 2D", and 13 gives "Canon EOS 13D". Different numbers give different keywords, so a search can be
// traced to its row. i must not be negative, as it indexes the array.
std::string VariedKeyword(int i) {
  static const char* const kShapes[] = {"腕時計 セイコー %",
                                        "ポケモンカード \"旧裏\" %",
                                        "Canon EOS %D",
                                        "レゴ&デュプロ %",
                                        "<b>太字</b> %",
                                        "約%年物 ワイン",
                                        "%",
                                        "  前後に空白 %  ",
                                        "ｶﾒﾗ 半角 %",
                                        "O'Neil 100%",
                                        "[none] 該当なし %"};
  const std::string shape = kShapes[i % std::size(kShapes)];
  const std::string number = std::to_string(i);
  std::string keyword;
  for (char c : shape) keyword += c == '%' ? number : std::string(1, c);
  return keyword;
}

// Marks the numbers 3, 7, 11 and so on. As 4 and 11 share no factor, each shape comes up once with
// the mark in any 44 numbers in a row.
std::string SoakKeyword(int i) {
  return i % 4 == 3 ? "[current] " + VariedKeyword(i) : VariedKeyword(i);
}

// Takes one snapshot of pid and parent pairs, then collects the descendants from it. The root is
// in the result even when no such process exists.
std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  std::error_code ec;
  // With ec, a /proc that cannot be opened gives no entries instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const size_t close = text.rfind(')');
    // A process that ended after the directory was read leaves the text empty, and is passed over
    // here.
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> tree = {root};
  // The list grows while it is walked, so the loop goes by index; iterators would not survive
  // push_back. With root 10, 20 under 10 and 30 under 20, it becomes 10, 20, 30.
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

namespace {

// Reads the number from a line such as "VmRSS:   1234 kB"; stol skips the blanks and stops before
// the unit. The result is -1 when the file or the line is absent.
long ResidentKibOf(const std::string& statusFile) {
  std::ifstream status(statusFile);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}


// The processes share much of their memory (the zygote's pages): each counts with its share.
long ProportionalKibOf(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    // The colon keeps out the lines that break the figure down, such as "Pss_Anon:".
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  }
  // A process that has gone adds nothing to the sum; a -1 here would distort it.
  return 0;
}

long TreeResidentKib(pid_t root) {
  // Root 0 must not reach ProcessTree: init's parent is 0, so the tree would take in the whole
  // system.
  if (root <= 0) return 0;
  long total = 0;
  for (pid_t pid : ProcessTree(root)) total += ProportionalKibOf(pid);
  return total;
}

}  // namespace

long ResidentKib() { return ResidentKibOf("/proc/self/status"); }

long HeapInUseKib() {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  // Blocks the allocator maps on their own are not part of uordblks, so hblkhd is added. Both are
  // in bytes.
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#else
  return -1;
#endif
}

HeldMemory AllocatorHeld() {
  HeldMemory held;
#if defined(__GLIBC__)
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (!out) return held;
  malloc_info(0, out);
  // Closing comes before reading: text and size are only sure to be up to date after a flush or
  // close. The buffer then belongs to the caller, hence the free below.
  std::fclose(out);
  const std::string xml(text, size);
  std::free(text);
  // <heap nr="N"> ... <system type="current" size="BYTES"/> for every arena, in order.
  const std::string heapTag = "<heap nr=\"", currentTag = "<system type=\"current\" size=\"";
  for (size_t at = xml.find(heapTag); at != std::string::npos; at = xml.find(heapTag, at + 1)) {
    const int arena = std::atoi(xml.c_str() + at + heapTag.size());
    // Looks from the arena's own heap tag onwards, so the first match is that arena's figure and
    // not the total at the end.
    const size_t current = xml.find(currentTag, at);
    if (current == std::string::npos) break;
    const long kib = std::atol(xml.c_str() + current + currentTag.size()) / 1024;
    if (arena == 0) {
      held.mainArenaKib = kib;
    } else {
      // A negative starting value counts as 0, so that it does not take away from the first
      // arena's size.
      held.otherArenasKib = std::max(held.otherArenasKib, 0L) + kib;
      ++held.otherArenas;
    }
  }
#endif
  return held;
}

CellValue AsWritten(const CellValue& figure) { return figure.AsTyped(); }

// Exactly one of process_ and inProcess_ is set, for the object's whole life; the forwarding
// methods choose by process_.
ProgramSite::ProgramSite(const testsite::SiteOptions& options, bool ownProcess) {
  if (ownProcess) {
    process_ = std::make_unique<testsite::SiteProcess>(options);
  } else {
    inProcess_ = std::make_unique<testsite::TestSite>(options);
  }
}

pid_t ProgramSite::ProcessId() const { return process_ ? process_->Pid() : -1; }

int ProgramSite::Port() const { return process_ ? process_->Port() : inProcess_->Port(); }
std::string ProgramSite::BaseUrl() const {
  return process_ ? process_->BaseUrl() : inProcess_->BaseUrl();
}
std::string ProgramSite::ListingSiteUrl() const {
  return process_ ? process_->ListingSiteUrl() : inProcess_->ListingSiteUrl();
}
std::string ProgramSite::SoldSearchUrl() const {
  return process_ ? process_->SoldSearchUrl() : inProcess_->SoldSearchUrl();
}
std::string ProgramSite::MakerPageUrl() const {
  return process_ ? process_->MakerPageUrl() : inProcess_->MakerPageUrl();
}
std::string ProgramSite::OtherPageUrl() const {
  return process_ ? process_->OtherPageUrl() : inProcess_->OtherPageUrl();
}

void ProgramSite::SetPageBytes(size_t pageBytes) {
  if (process_) {
    process_->SetPageBytes(pageBytes);
  } else {
    inProcess_->SetPageBytes(pageBytes);
  }
}

int ProgramSite::SearchCount() const {
  return process_ ? process_->SearchCount() : static_cast<int>(inProcess_->Searches().size());
}

// The gate for whatever needs the site's own objects, such as its list of searches or its delays.
// With the site in its own process these calls throw.
testsite::TestSite& ProgramSite::InProcess() const {
  if (!inProcess_) {
    throw std::logic_error("the site's process tells only the number of searches");
  }
  return *inProcess_;
}

std::vector<testsite::TestSite::Received> ProgramSite::Searches() const {
  return InProcess().Searches();
}
void ProgramSite::SetResultDelay(std::chrono::milliseconds delay) {
  InProcess().SetResultDelay(delay);
}
int ProgramSite::ResultPagesServed() const { return InProcess().ResultPagesServed(); }
void ProgramSite::ClearRobotChecks() { InProcess().ClearRobotChecks(); }
void ProgramSite::SetStartAnswers(std::vector<testsite::TestSite::StartAnswer> answers) {
  InProcess().SetStartAnswers(std::move(answers));
}
int ProgramSite::StartPagesServed() const { return InProcess().StartPagesServed(); }
testsite::TestSite::ChallengeLoads ProgramSite::Challenges() const {
  return InProcess().Challenges();
}

Program::Program(ProgramOptions options)
    : site(testsite::SiteOptions{options.pageBytes, 0, options.subresources},
           options.siteInOwnProcess) {
  workbookSettings = testing::HeadlessSettings(folder.path(), "e2e");
  workbookSettings.callLimit = options.officeCallLimit;

  BrowserSettings browserSettings;
  browserSettings.profileDir = folder.path() / "chromium";
  browserSettings.pageLoadLimit = options.pageLoadLimit;
  browserSettings.headless = !options.browserOnScreen;
  // The window does not exist yet, so the lambda looks it up at each call and gives null until
  // then.
  browserSettings.neighbour = KeepInSight([this] { return window.get(); });
  if (options.subresources) {
    browserSettings.extraSwitches = {"--host-resolver-rules=" +
                                     testsite::HostResolverRules(site.Port())};
  }
  browserSettings.searchesPerWindow = options.searchesPerWindow;
  // Appended after the assignment above, which would otherwise wipe out the caller's switches.
  browserSettings.extraSwitches.insert(browserSettings.extraSwitches.end(),
                                       options.browserSwitches.begin(),
                                       options.browserSwitches.end());
  browser = std::make_unique<BrowserLink>(browserSettings, relay, relay);
  workbook = std::make_unique<WorkbookLink>(workbookSettings, relay);
  officeGuard = std::make_unique<testing::LinkOfficeGuard>(*workbook, workbookSettings.pipeName);

  WindowSettings settings{{Utf8ToUtf16(site.ListingSiteUrl()), Utf8ToUtf16(site.SoldSearchUrl()),
                           u"/usr/share/sounds/freedesktop/stereo/complete.oga",
                           options.retryDelays},
                          Utf8ToUtf16(site.MakerPageUrl()),
                          u"http://127.0.0.1:9/store",
                          Utf8ToUtf16((folder.path() / "pelmora.ini").string())};
  window = std::make_unique<MainWindow>(WindowLinks{*workbook, *browser, opener, *browser, sound},
                                        settings);
  // The links were given the relay before there was a window; from here on it has one to pass
  // things to.
  relay.Attach(window.get());
  window->show();
}

// Takes things down against the order of their making. The relay lets go of the window before the
// window is destroyed, and the window goes before the links it was given. The guard was built on
// the workbook link, so it goes before that link.
Program::~Program() {
  probe_.reset();
  relay.Attach(nullptr);
  window.reset();
  officeGuard.reset();  // ends the office the link started
  workbook.reset();
  browser.reset();  // ends the browser
}

// Writes the keywords as CSV and has a separate office turn that into the workbook. keywords[0]
// lands in row 1, so row n takes keywords[n - 1].
std::filesystem::path Program::MakeWorkbook(const SheetPlan& plan, const std::string& name) {
  const std::filesystem::path csv = folder.path() / (name + ".csv");
  const std::filesystem::path xlsx = folder.path() / (name + ".xlsx");
  {
    // The stream's scope ends before the office starts, so the file is complete on disk when it is
    // read.
    std::ofstream out(csv, std::ios::binary);
    for (const std::string& keyword : plan.keywords) {
      out << CsvField(keyword);
      for (int col = 2; col <= 8; ++col) out << ",old";
      out << ",keep\r\n";
    }
  }
  testing::TestOffice maker(testing::HeadlessSettings(folder.path(), "maker-" + name));
  // Declared after the maker, so the connection is gone before its office is.
  testing::OfficeProbe probe(maker.settings().pipeName);
  // A formula far from the rows a run touches, as real sheets have.
  probe.MakeWorkbook(csv, xlsx, u"Calc MS Excel 2007 XML", 1, 12, u"=1+1");
  return xlsx;
}

RunOutcome Program::Run(const char* button, const std::filesystem::path& workbookPath, int first,
                        int last, std::function<void()> during) {
  return Run(button, workbookPath, QString::number(first), QString::number(last),
             std::move(during));
}

// The click returns when the run is over; until then, during is called from the event loop inside
// it. The bounds are text, so a test can also enter something that is no number.
RunOutcome Program::Run(const char* button, const std::filesystem::path& workbookPath,
                        const QString& first, const QString& last, std::function<void()> during) {
  window->findChild<QLineEdit*>(QStringLiteral("TextFile"))->setText(Q(workbookPath));
  window->findChild<QLineEdit*>(QStringLiteral("TextKaisi"))->setText(first);
  window->findChild<QLineEdit*>(QStringLiteral("TextSaishu"))->setText(last);
  const int searchesBefore = site.SearchCount();

  // The prepared answers serve this run only; the next one starts with none unless they are set
  // again. onBox stays.
  apptest::MessageAnswerer answerer(std::move(answers));
  answers.clear();
  answerer.onBox = onBox;
  QTimer watch;
  if (during) {
    QObject::connect(&watch, &QTimer::timeout, during);
    // The callback comes every 2 ms until the run ends, so one that is to act once must remember
    // that it has.
    watch.start(2);
  }
  // The first pass over events comes once the run has attached its office (the ready prompt):
  // from then on that office ends with this process, even when it is ended by a signal.
  QTimer::singleShot(0, window.get(), [this] { officeGuard->Track(); });
  QTest::mouseClick(window->findChild<QPushButton*>(QString::fromUtf8(button)), Qt::LeftButton);
  watch.stop();
  // A run may have started an office of its own (after the first one went away): it ends with
  // the program too.
  officeGuard->Track();
  RunOutcome outcome;
  outcome.messages = answerer.Texts();
  // Counts searches, not distinct rows: a row searched four times adds four.
  outcome.rowsSubmitted = site.SearchCount() - searchesBefore;
  return outcome;
}

// Looks through all searches since the site started, so a keyword used in an earlier run is found
// too.
bool Program::Searched(const std::string& keyword) const {
  for (const auto& search : site.Searches()) {
    if (search.keyword == keyword) return true;
  }
  return false;
}

// Connects at first use and keeps the connection, so the office must already be listening on the
// pipe by then.
testing::OfficeProbe& Program::Probe() {
  if (!probe_) probe_ = std::make_unique<testing::OfficeProbe>(workbookSettings.pipeName);
  return *probe_;
}

void Program::ForgetProbe() { probe_.reset(); }

CellValue Program::Cell(const std::filesystem::path& workbookPath, int row, int col) {
  return Probe().Cell(workbookPath, 0, row, col);
}

// Both ends are included: result k is row first + k, and its cell j is column j + 2, the layout of
// UntouchedRow and ExpectedRow.
std::vector<RowCells> Program::Rows(const std::filesystem::path& workbookPath, int first,
                                    int last) {
  testing::OfficeProbe& probe = Probe();
  std::vector<RowCells> rows;
  for (int row = first; row <= last; ++row) {
    RowCells& cells = rows.emplace_back();
    for (int col = 2; col <= 9; ++col) cells.push_back(probe.Cell(workbookPath, 0, row, col));
  }
  return rows;
}

// Changes column 1 alone, so what a run wrote beside it can still be compared afterwards.
void Program::SetKeyword(const std::filesystem::path& workbookPath, int row,
                         const std::string& keyword) {
  Probe().SetFormula(workbookPath, 0, row, 1, Utf8ToUtf16(keyword));
}

long Program::BrowserResidentKib() const { return TreeResidentKib(browser->BrowserPid()); }

long Program::OfficeResidentKib() const { return TreeResidentKib(testing::OfficePidOf(*workbook)); }

// Gives 0 when the site runs inside this process, whose memory ResidentKib already covers.
long Program::SiteResidentKib() const {
  const pid_t pid = site.ProcessId();
  return pid > 0 ? ResidentKibOf("/proc/" + std::to_string(pid) + "/status") : 0;
}

int Program::PageTargets() {
  const std::shared_ptr<cdp::BrowserConnection> connection = browser->Connection();
  // After the browser has gone there is nothing to ask, and no page counts as open.
  if (!connection || connection->closed()) return 0;
  const auto deadline = cdp::Clock::now() + std::chrono::seconds(10);
  return static_cast<int>(cdp::PageTargets(*connection, deadline).size());
}

}  // namespace pelmora::e2e
