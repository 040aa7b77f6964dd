// Faults in the middle of long runs of the whole program: the browser, the office, the user and
// the site each fail at one row. The run ends with a message naming that row and the cause,
// every row before it is written, the row itself and the rows after it are untouched, and once
// the fault is gone a run started again at the row named completes the rest.
//
// Each case gets a program of its own, so that ctest can run them side by side.
#include <gtest/gtest.h>
#include <signal.h>

#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <functional>

#include "links/cdp/page.h"
#include "scrape/messages.h"
#include "common/utf.h"
#include "tests/e2e/program.h"

namespace pelmora::e2e {
namespace {

using namespace std::chrono_literals;

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// Short limits, so that a hanging page or a frozen office ends a run in seconds.
constexpr auto kPageLoadLimit = 5s;
constexpr auto kOfficeCallLimit = 4s;
// Every result page comes after this, so that a fault meant for the time a page loads lands
// there.
constexpr auto kResultDelay = 300ms;

constexpr int kFirst = 2, kLast = 17;  // the rows of both runs, below a heading row
constexpr int kFaultRow = 11;

// What a fault ends the run with: a link's failure or the site's refusal; neither when the
// run ends on the page reader's missing marker.
struct Cause {
  std::optional<LinkError> link;
  std::optional<Refusal> refusal;
  bool empty() const { return !link && !refusal; }
};
const Cause kBrowserExited{LinkError(LinkFailure::BrowserExited), {}};
const Cause kWindowClosed{LinkError(LinkFailure::WindowClosed), {}};
const Cause kLoadTimeout{LinkError(LinkFailure::LoadTimedOut), {}};
const Cause kDropped{LinkError(NetCause::BrokeOff, u"ERR_CONNECTION_ABORTED", true), {}};
const Cause kRestless{LinkError(LinkFailure::PageKeptMoving), {}};
const Cause kPageCrashed{LinkError(LinkFailure::PageCrashed), {}};
const Cause kFileNotPage{LinkError(LinkFailure::FileNotPage), {}};
const Cause kOfficeEnded{LinkError(LinkFailure::OfficeEnded), {}};
const Cause kNotResponding{LinkError(LinkFailure::OfficeNoAnswer), {}};
const Cause kWorkbookClosed{LinkError(LinkFailure::WorkbookClosed), {}};
// The site's refusals.
const Cause kRefused503{{}, Refusal{std::nullopt, 503}};
const Cause kRefused403{{}, Refusal{std::nullopt, 403}};
const Cause kRefused500{{}, Refusal{std::nullopt, 500}};
const Cause kRefused429Limit{{}, Refusal{refusals::kAccessLimit, 429}};
const Cause kRefusedLimit{{}, Refusal{refusals::kAccessLimit, 0}};
const Cause kRefusedVerify{{}, Refusal{refusals::kVerification, 0}};
const Cause kRefusedRegion{{}, Refusal{refusals::kRegionBlock, 0}};
const Cause kRefused404{{}, Refusal{std::nullopt, 404}};
const Cause kMarkerMissing{};

std::string CleanKeyword(int row) { return VariedKeyword(row); }

// Resumes a stopped office when the scope ends, also when a test fails halfway.
struct ResumeOnExit {
  pid_t pid = -1;
  ~ResumeOnExit() {
    if (pid > 0) kill(pid, SIGCONT);
  }
};

struct Rig;

// When the fault comes: as the fault row begins (before its search is sent), or while its page
// loads (its search has reached the site).
enum class When { RowBegins, PageLoads };
// What the fault leaves of the rows before it: all written, or nothing (the office took the
// unsaved figures with it when it went, or the user closed the workbook without saving).
enum class Earlier { Kept, Lost };

struct FaultCase {
  const char* name;
  ScrapeMode mode;
  const char* keywordMark;  // put into the fault row's keyword; the site answers by it
  When when;
  std::function<void(Rig&)> inject;
  Cause cause;
  Earlier earlier;
  // Run after the fault run ended: looks at what the fault left, then takes the fault away
  // (without touching columns 2 to 9).
  std::function<void(Rig&)> remove;
};

// Failure output names the case instead of dumping its bytes.
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

struct Rig {
  explicit Rig(const FaultCase& c) : fault(c), program(Options()) {
    program.site.SetResultDelay(kResultDelay);
    plan.keywords.push_back("キーワード");
    for (int row = 2; row <= kLast; ++row) plan.keywords.push_back(CleanKeyword(row));
    if (*fault.keywordMark) plan.keywords[kFaultRow - 1] += std::string(" ") + fault.keywordMark;
    book = program.MakeWorkbook(plan, "faults");
  }
  static ProgramOptions Options() {
    ProgramOptions options;
    options.pageBytes = 50 * 1024;
    options.pageLoadLimit = kPageLoadLimit;
    options.officeCallLimit = kOfficeCallLimit;
    return options;
  }
  const char* Button() const { return RunButton(fault.mode); }
  RowCells Done(int row) const { return ExpectedRow(fault.mode, CleanKeyword(row)); }

  // Rows kFirst to kLast as the fault finds or leaves them: written before the fault row,
  // untouched from it on.
  void ExpectWrittenUpToTheFault(const std::vector<RowCells>& rows, const char* when) {
    ASSERT_EQ(rows.size(), size_t(kLast - kFirst + 1));
    for (int row = kFirst; row <= kLast; ++row) {
      EXPECT_EQ(rows[row - kFirst], row < kFaultRow ? Done(row) : UntouchedRow())
          << "row " << row << ", " << when;
    }
  }

  const FaultCase& fault;
  Program program;
  SheetPlan plan;
  std::filesystem::path book;
  pid_t office = -1;  // the office a fault stopped
  ResumeOnExit resume;
};

// Only to a process of our own: kill(-1, ...) would reach every process there is.
void Signal(pid_t pid, int signal) {
  if (pid <= 0) {
    ADD_FAILURE() << "no process to signal";
    return;
  }
  kill(pid, signal);
}

void KillBrowser(Rig& rig) { Signal(rig.program.browser->BrowserPid(), SIGKILL); }

// The user closes the run's window; it is the only one this program's runs have opened.
void CloseWindows(Rig& rig) {
  const auto connection = rig.program.browser->Connection();
  const auto deadline = cdp::Clock::now() + 10s;
  for (const cdp::TargetInfo& target : cdp::PageTargets(*connection, deadline)) {
    connection->Call("Target.closeTarget", {{"targetId", target.targetId}}, {}, deadline);
  }
}

// The renderer of the run's window dies, once the fault row's page has come and while it loads.
void CrashPage(Rig& rig) {
  const auto connection = rig.program.browser->Connection();
  const auto deadline = cdp::Clock::now() + 10s;
  for (const cdp::TargetInfo& target : cdp::PageTargets(*connection, deadline)) {
    const auto page = cdp::Page::Attach(connection, target.targetId, deadline);
    while (page->url().find("hang") == std::string::npos) {
      connection->Pump(std::chrono::milliseconds(5));
      if (cdp::Clock::now() >= deadline) return;
    }
    connection->Forget(page->Send("Page.crash"));
  }
}

void KillOffice(Rig& rig) { Signal(testing::OfficePidOf(*rig.program.workbook), SIGKILL); }

void FreezeOffice(Rig& rig) {
  rig.office = testing::OfficePidOf(*rig.program.workbook);
  rig.resume.pid = rig.office;
  Signal(rig.office, SIGSTOP);
}

void CloseWorkbook(Rig& rig) { rig.program.Probe().Close(rig.book); }

void SlowSite(Rig& rig) { rig.program.site.SetResultDelay(kPageLoadLimit + 3s); }
// Nothing comes before the site stops (the server cuts a waiting answer off then).
void SilentSite(Rig& rig) { rig.program.site.SetResultDelay(10min); }

void NothingToLookAt(Rig&) {}

// The office went down with the figures it had not saved; the next run starts a new one.
void OfficeGone(Rig& rig) { rig.program.ForgetProbe(); }

// The frozen office runs again: what it holds is what the run had written before the fault
// (nothing of the fault row came through afterwards).
void ThawOffice(Rig& rig) {
  Signal(rig.office, SIGCONT);
  rig.resume.pid = -1;
  rig.program.ForgetProbe();
  rig.ExpectWrittenUpToTheFault(rig.program.Rows(rig.book, kFirst, kLast), "after the thaw");
}

// As above, then the office is ended, as a user ends an office that hung.
void ThawAndEndOffice(Rig& rig) {
  ThawOffice(rig);
  rig.program.ForgetProbe();
  testing::EndOffice(testing::SeenProcess::Of(rig.office),
                     testing::SeenProcess::Of(rig.program.workbook->LauncherPid()),
                     rig.program.workbookSettings.pipeName);
}

// The user opens the workbook again (unsaved, it has none of the run's figures).
void ReopenWorkbook(Rig& rig) { rig.program.Probe().Open(rig.book); }

void SiteAnswersAgain(Rig& rig) { rig.program.site.SetResultDelay(kResultDelay); }

// The site answers the fault row's search as it should: the row's keyword no longer carries the
// site's fault mark.
void PlainKeyword(Rig& rig) {
  rig.program.SetKeyword(rig.book, kFaultRow, CleanKeyword(kFaultRow));
}

const FaultCase kCases[] = {
    {"BrowserKilled", ScrapeMode::Listing, "", When::PageLoads, KillBrowser, kBrowserExited,
     Earlier::Kept, NothingToLookAt},
    {"WindowClosed", ScrapeMode::Sold, "", When::PageLoads, CloseWindows, kWindowClosed,
     Earlier::Kept, NothingToLookAt},
    {"OfficeKilled", ScrapeMode::Sold, "", When::PageLoads, KillOffice, kOfficeEnded, Earlier::Lost,
     OfficeGone},
    {"OfficeFrozenThenEnded", ScrapeMode::Listing, "", When::PageLoads, FreezeOffice,
     kNotResponding, Earlier::Lost, ThawAndEndOffice},
    {"OfficeFrozenThenThawed", ScrapeMode::Sold, "", When::PageLoads, FreezeOffice, kNotResponding,
     Earlier::Kept, ThawOffice},
    {"WorkbookClosed", ScrapeMode::Sold, "", When::PageLoads, CloseWorkbook, kWorkbookClosed,
     Earlier::Lost, ReopenWorkbook},
    {"SiteTooSlow", ScrapeMode::Listing, "", When::RowBegins, SlowSite, kLoadTimeout, Earlier::Kept,
     SiteAnswersAgain},
    {"SiteSilentListing", ScrapeMode::Listing, "", When::RowBegins, SilentSite, kLoadTimeout,
     Earlier::Kept, SiteAnswersAgain},
    {"SiteSilentSold", ScrapeMode::Sold, "", When::RowBegins, SilentSite, kLoadTimeout,
     Earlier::Kept, SiteAnswersAgain},
    {"PageStallsHalfway", ScrapeMode::Listing, "[hang]", When::RowBegins, NothingToLookAt,
     kLoadTimeout, Earlier::Kept, PlainKeyword},
    {"ConnectionDroppedListing", ScrapeMode::Listing, "[drop]", When::RowBegins, NothingToLookAt,
     kDropped, Earlier::Kept, PlainKeyword},
    {"ConnectionDroppedSold", ScrapeMode::Sold, "[drop]", When::RowBegins, NothingToLookAt,
     kDropped, Earlier::Kept, PlainKeyword},
    // Pages that are no page of this row's, or no page at all.
    {"StepsBackAtLoadListing", ScrapeMode::Listing, "[backatload]", When::RowBegins,
     NothingToLookAt, kRestless, Earlier::Kept, PlainKeyword},
    {"StepsBackAtLoadSold", ScrapeMode::Sold, "[backatload]", When::RowBegins, NothingToLookAt,
     kRestless, Earlier::Kept, PlainKeyword},
    {"StepsBackWhileParsingListing", ScrapeMode::Listing, "[backwhileparsing]", When::RowBegins,
     NothingToLookAt, kRestless, Earlier::Kept, PlainKeyword},
    {"StepsBackWhileParsingSold", ScrapeMode::Sold, "[backwhileparsing]", When::RowBegins,
     NothingToLookAt, kRestless, Earlier::Kept, PlainKeyword},
    {"PageCrashesListing", ScrapeMode::Listing, "[hang]", When::PageLoads, CrashPage, kPageCrashed,
     Earlier::Kept, PlainKeyword},
    {"PageCrashesSold", ScrapeMode::Sold, "[hang]", When::PageLoads, CrashPage, kPageCrashed,
     Earlier::Kept, PlainKeyword},
    {"EmptyBodied503Listing", ScrapeMode::Listing, "[http503][emptybody]", When::RowBegins,
     NothingToLookAt, kRefused503, Earlier::Kept, PlainKeyword},
    {"DownloadSold", ScrapeMode::Sold, "[download]", When::RowBegins, NothingToLookAt, kFileNotPage,
     Earlier::Kept, PlainKeyword},
    {"AccessLimitListing", ScrapeMode::Listing, "[blocked]", When::RowBegins, NothingToLookAt,
     kRefusedLimit, Earlier::Kept, PlainKeyword},
    {"AccessLimitSold", ScrapeMode::Sold, "[blocked]", When::RowBegins, NothingToLookAt,
     kRefusedLimit, Earlier::Kept, PlainKeyword},
    {"VerificationListing", ScrapeMode::Listing, "[verify]", When::RowBegins, NothingToLookAt,
     kRefusedVerify, Earlier::Kept, PlainKeyword},
    {"VerificationSold", ScrapeMode::Sold, "[verify]", When::RowBegins, NothingToLookAt,
     kRefusedVerify, Earlier::Kept, PlainKeyword},
    {"RegionBlockListing", ScrapeMode::Listing, "[region]", When::RowBegins, NothingToLookAt,
     kRefusedRegion, Earlier::Kept, PlainKeyword},
    {"RegionBlockSold", ScrapeMode::Sold, "[region]", When::RowBegins, NothingToLookAt,
     kRefusedRegion, Earlier::Kept, PlainKeyword},
    {"Status503Listing", ScrapeMode::Listing, "[http503]", When::RowBegins, NothingToLookAt,
     kRefused503, Earlier::Kept, PlainKeyword},
    {"Status503Sold", ScrapeMode::Sold, "[http503]", When::RowBegins, NothingToLookAt, kRefused503,
     Earlier::Kept, PlainKeyword},
    {"Status403Listing", ScrapeMode::Listing, "[http403]", When::RowBegins, NothingToLookAt,
     kRefused403, Earlier::Kept, PlainKeyword},
    {"Status403Sold", ScrapeMode::Sold, "[http403]", When::RowBegins, NothingToLookAt, kRefused403,
     Earlier::Kept, PlainKeyword},
    {"Status429LimitListing", ScrapeMode::Listing, "[http429][blocked]", When::RowBegins,
     NothingToLookAt, kRefused429Limit, Earlier::Kept, PlainKeyword},
    {"Status429LimitSold", ScrapeMode::Sold, "[http429][blocked]", When::RowBegins, NothingToLookAt,
     kRefused429Limit, Earlier::Kept, PlainKeyword},
    {"Status500Listing", ScrapeMode::Listing, "[http500]", When::RowBegins, NothingToLookAt,
     kRefused500, Earlier::Kept, PlainKeyword},
    {"Status500Sold", ScrapeMode::Sold, "[http500]", When::RowBegins, NothingToLookAt, kRefused500,
     Earlier::Kept, PlainKeyword},
    {"NewLayout", ScrapeMode::Sold, "[newlayout]", When::RowBegins, NothingToLookAt, kMarkerMissing,
     Earlier::Kept, PlainKeyword},
    {"NewLayoutListing", ScrapeMode::Listing, "[current][renametab]", When::RowBegins,
     NothingToLookAt, kMarkerMissing, Earlier::Kept, PlainKeyword},
    // Pages that a row must not take for no results. The page for a moved address keeps its
    // search box: the restart searches from it.
    {"MovedAddressListing", ScrapeMode::Listing, "[notfound404]", When::RowBegins, NothingToLookAt,
     kRefused404, Earlier::Kept, PlainKeyword},
    {"MovedAddressSold", ScrapeMode::Sold, "[notfound404]", When::RowBegins, NothingToLookAt,
     kRefused404, Earlier::Kept, PlainKeyword},
    {"VerificationInTheFrameListing", ScrapeMode::Listing, "[framedverify]", When::RowBegins,
     NothingToLookAt, kRefusedVerify, Earlier::Kept, PlainKeyword},
    {"UnreadableCountListing", ScrapeMode::Listing, "[current][unreadablecount]", When::RowBegins,
     NothingToLookAt, kMarkerMissing, Earlier::Kept, PlainKeyword},
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, RunEndsAtTheFaultRowAndARestartThereCompletes) {
  const FaultCase& fault = GetParam();
  Rig rig(fault);
  Program& program = rig.program;
  QLabel* label1 = program.window->findChild<QLabel*>(QStringLiteral("Label1"));
  const std::string faultKeyword = rig.plan.keywords[kFaultRow - 1];

  const std::string mark = fault.keywordMark;
  // The user is asked to clear a robot check in the browser and here gives up.
  const bool robot = mark == "[verify]" || mark == "[framedverify]";
  if (robot) program.answers = {apptest::Answer::Ok, apptest::Answer::Cancel};
  // Passing refusals are searched again, from the site's start page, before the run ends.
  const bool passing = mark == "[blocked]" || mark == "[http503]" || mark == "[http429][blocked]";

  bool injected = false;
  std::vector<RowCells> atFault;
  const RunOutcome run = program.Run(rig.Button(), rig.book, kFirst, kLast, [&] {
    if (injected) return;
    const bool now = fault.when == When::RowBegins
                         ? label1->text().startsWith(QString::number(kFaultRow) + "行目")
                         : program.Searched(faultKeyword);
    if (!now) return;
    injected = true;
    atFault = program.Rows(rig.book, kFirst, kLast);
    fault.inject(rig);
  });
  ASSERT_TRUE(injected);
  rig.ExpectWrittenUpToTheFault(atFault, "when the fault came");

  std::u16string expected;
  if (fault.cause.empty()) {
    const std::u16string marker = fault.mode == ScrapeMode::Listing
                                      ? testsite::ExpectedListing(faultKeyword).missingMarker
                                      : testsite::ExpectedSold(faultKeyword).missingMarker;
    ASSERT_FALSE(marker.empty());
    expected = messages::UnreadablePage(kFaultRow, marker);
  } else if (robot) {
    expected = messages::RobotCheck(kFaultRow);
  } else {
    expected = fault.cause.link ? messages::RowFailed(kFaultRow, *fault.cause.link)
                                : messages::SiteRefused(kFaultRow, *fault.cause.refusal);
  }
  ASSERT_EQ(run.messages, QStringList({Q(messages::kReady), Q(expected)}));
  const int named = RowNamed(run.messages.back());
  ASSERT_EQ(named, kFaultRow);
  if (passing) {
    // Searched once and again after each of the three waits.
    int searched = 0;
    for (const auto& search : program.site.Searches()) searched += search.keyword == faultKeyword;
    EXPECT_EQ(searched, 4);
  }
  // Whatever ended the run, the next one is to start at the row not written.
  EXPECT_EQ(program.window->findChild<QLineEdit*>(QStringLiteral("TextKaisi"))->text(),
            QString::number(kFaultRow));
  EXPECT_EQ(label1->text(), Q(messages::EndedAt(kFaultRow)));
  EXPECT_EQ(program.sound.played.size(), 0u);
  fault.remove(rig);
  if (fault.earlier == Earlier::Kept) {
    rig.ExpectWrittenUpToTheFault(program.Rows(rig.book, kFirst, kLast), "after the run");
  }

  // The user starts again at the row the message named.
  const size_t searchesBefore = program.site.Searches().size();
  const RunOutcome again = program.Run(rig.Button(), rig.book, named, kLast);
  EXPECT_EQ(again.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
  EXPECT_EQ(again.rowsSubmitted, kLast - named + 1);
  const auto searches = program.site.Searches();
  ASSERT_GT(searches.size(), searchesBefore);
  EXPECT_EQ(searches[searchesBefore].keyword, CleanKeyword(named));

  const std::vector<RowCells> rows = program.Rows(rig.book, kFirst - 1, kLast + 1);
  EXPECT_EQ(rows.front(), UntouchedRow()) << "the heading row";
  EXPECT_EQ(rows.back(), RowCells(8, CellValue::Empty())) << "the row after the sheet's last";
  for (int row = kFirst; row <= kLast; ++row) {
    const RowCells expectedRow =
        row >= named || fault.earlier == Earlier::Kept ? rig.Done(row) : UntouchedRow();
    EXPECT_EQ(rows[row - kFirst + 1], expectedRow) << "row " << row << " after the restart";
  }

  // Nothing left over: the one workbook; the run's one window (a sold restart loads the advanced
  // search page into the window the fault run left at a result page).
  EXPECT_EQ(program.Probe().OpenFiles(), std::vector<std::filesystem::path>({rig.book}));
  EXPECT_EQ(program.PageTargets(), 1);
}

INSTANTIATE_TEST_SUITE_P(Whole, Faults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pelmora::e2e
