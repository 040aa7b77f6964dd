// Whole runs through the real window against what the browser brings: result pages that go to
// another page by themselves while the next search is on its way, and the windows that runs of
// both kinds in turn leave to each other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "scrape/messages.h"
#include "tests/e2e/program.h"

namespace pelmora::e2e {
namespace {

using namespace std::chrono_literals;

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

const LinkError kRestless(LinkFailure::PageKeptMoving);

// Rows first to last after a run of the mode that ended as outcome tells: every row right, or
// the run ended at a row with a message, the rows before it right and that row and the rows
// after it as they were. Never another row's figures. before holds the rows as the run found
// them, with what the mode writes.
void ExpectEachRowRightOrTheRunEndedThere(ScrapeMode mode, const RunOutcome& outcome,
                                          const std::vector<RowCells>& before,
                                          const std::vector<RowCells>& done,
                                          const std::vector<RowCells>& after, int first) {
  ASSERT_EQ(outcome.messages.size(), 2);
  EXPECT_EQ(outcome.messages[0], Q(messages::kReady));
  int endRow = first + static_cast<int>(after.size());  // past the last: completed
  if (outcome.messages[1] != Q(messages::kCompleted)) {
    endRow = RowNamed(outcome.messages[1]);
    EXPECT_EQ(outcome.messages[1], Q(messages::RowFailed(endRow, kRestless)));
  }
  for (size_t i = 0; i < after.size(); ++i) {
    const int row = first + static_cast<int>(i);
    EXPECT_EQ(after[i], row < endRow ? done[i] : before[i])
        << ModeName(mode) << " run, row " << row;
  }
}

// The rows and what both modes write into them, each mode's columns as its run leaves them.
struct BothModes {
  std::vector<RowCells> untouched, listed, both;
};
BothModes Expected(const SheetPlan& plan, int first, int last) {
  BothModes e;
  for (int row = first; row <= last; ++row) {
    const std::string& keyword = plan.keywords[row - 1];
    e.untouched.push_back(UntouchedRow());
    e.listed.push_back(ExpectedRow(ScrapeMode::Listing, keyword));
    RowCells both = e.listed.back();
    const RowCells sold = ExpectedRow(ScrapeMode::Sold, keyword);
    std::copy(sold.begin() + 3, sold.begin() + 7, both.begin() + 3);
    e.both.push_back(both);
  }
  return e;
}

TEST(BrowserRuns, PagesThatReplaceThemselvesNeverHandTheirFiguresToTheNextRow) {
  ProgramOptions options;
  options.pageBytes = 50 * 1024;
  Program program(options);
  // The next search is sent at once after a page has loaded, and its answer takes longer than
  // the 150 ms after which the page replaces itself.
  program.site.SetResultDelay(400ms);
  constexpr int kFirst = 2, kLast = 7;
  SheetPlan plan;
  plan.keywords.push_back("キーワード");
  for (int row = kFirst; row <= kLast; ++row) {
    plan.keywords.push_back("[redirect] 腕時計 " + std::to_string(row));
  }
  const auto book = program.MakeWorkbook(plan, "restless");

  std::vector<RowCells> untouched, listed;
  for (int row = kFirst; row <= kLast; ++row) {
    untouched.push_back(UntouchedRow());
    listed.push_back(ExpectedRow(ScrapeMode::Listing, plan.keywords[row - 1]));
  }
  const RunOutcome listing = program.Run("startbutton", book, kFirst, kLast);
  const std::vector<RowCells> afterListing = program.Rows(book, kFirst, kLast);
  ExpectEachRowRightOrTheRunEndedThere(ScrapeMode::Listing, listing, untouched, listed,
                                       afterListing, kFirst);

  // The sold figures beside what the listing run left.
  std::vector<RowCells> sold = afterListing;
  for (int row = kFirst; row <= kLast; ++row) {
    const RowCells figures = ExpectedRow(ScrapeMode::Sold, plan.keywords[row - 1]);
    std::copy(figures.begin() + 3, figures.begin() + 7, sold[row - kFirst].begin() + 3);
  }
  const RunOutcome soldRun = program.Run("startbutton2", book, kFirst, kLast);
  ExpectEachRowRightOrTheRunEndedThere(ScrapeMode::Sold, soldRun, afterListing, sold,
                                       program.Rows(book, kFirst, kLast), kFirst);
}

TEST(BrowserRuns, RunsOfBothKindsInTurnReadEveryRowAndKeepOneWindowOfEachKind) {
  ProgramOptions options;
  options.pageBytes = 50 * 1024;
  Program program(options);
  constexpr int kFirst = 2, kLast = 11;
  SheetPlan plan;
  plan.keywords.push_back("キーワード");
  for (int row = kFirst; row <= kLast; ++row) plan.keywords.push_back(VariedKeyword(row));
  const auto book = program.MakeWorkbook(plan, "alternate");
  const std::vector<RowCells> expected = Expected(plan, kFirst, kLast).both;
  struct Turn {
    const char* button;
    ScrapeMode mode;
    int windows;  // the browser's windows once the run has ended
  };
  const Turn turns[] = {{"startbutton", ScrapeMode::Listing, 1},
                        {"startbutton2", ScrapeMode::Sold, 2},
                        {"startbutton", ScrapeMode::Listing, 2},
                        {"startbutton2", ScrapeMode::Sold, 2}};
  for (size_t i = 0; i < std::size(turns); ++i) {
    const Turn& turn = turns[i];
    SCOPED_TRACE("run " + std::to_string(i + 1));
    const size_t searchesBefore = program.site.Searches().size();
    const RunOutcome run = program.Run(turn.button, book, kFirst, kLast);
    EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
    const auto searches = program.site.Searches();
    ASSERT_EQ(searches.size(), searchesBefore + (kLast - kFirst + 1));
    const char* path =
        turn.mode == ScrapeMode::Listing ? "/search/search" : "/closedsearch/closedsearch";
    for (size_t s = searchesBefore; s < searches.size(); ++s) EXPECT_EQ(searches[s].path, path);
    const std::vector<RowCells> rows = program.Rows(book, kFirst, kLast);
    for (int row = kFirst; row <= kLast; ++row) {
      RowCells want = expected[row - kFirst];
      // Before the first sold run the sold columns are as they were.
      if (i == 0) std::fill(want.begin() + 3, want.begin() + 7, CellValue::Text(u"old"));
      EXPECT_EQ(rows[row - kFirst], want) << "row " << row;
    }
    EXPECT_EQ(program.PageTargets(), turn.windows);
  }
}

TEST(BrowserRuns, EveryRowHoldsTheFiguresItsPageSettledOn) {
  // Pages of about 400 KB that put their figures in place after their load, that keep the page
  // events from everybody else, that move on by a refresh of 0 s, or that clear every timer
  // they can count.
  ProgramOptions options;
  options.pageBytes = 400 * 1024;
  Program program(options);
  constexpr int kFirst = 1, kLast = 9;
  SheetPlan plan;
  plan.keywords = {"[fills] 腕時計",         "[fills][noshow] カメラ", "[refresh] 万年筆",
                   "[onload][noshow] 鉄道",  "[current][fills] 着物",  "[refresh][noshow] ギター",
                   "[cleartimers] レコード", "[clearintervals] 陶器",  "[clearevery1ms] 靴"};
  const auto book = program.MakeWorkbook(plan, "settled");
  const BothModes e = Expected(plan, kFirst, kLast);
  const QStringList completed({Q(messages::kReady), Q(messages::kCompleted)});

  EXPECT_EQ(program.Run("startbutton", book, kFirst, kLast).messages, completed);
  EXPECT_EQ(program.Rows(book, kFirst, kLast), e.listed);
  EXPECT_EQ(program.Run("startbutton2", book, kFirst, kLast).messages, completed);
  EXPECT_EQ(program.Rows(book, kFirst, kLast), e.both);
}

TEST(BrowserRuns, AChooserKeptOpenLongerThanThePageLimitLosesNoRow) {
  // While the chooser is open the run's wait stands still in it; the requests that the run's
  // window holds are answered all the same, so the pages load, and each row is right.
  ProgramOptions options;
  options.pageBytes = 100 * 1024;
  options.subresources = true;
  options.pageLoadLimit = 3s;
  Program program(options);
  constexpr int kFirst = 1, kLast = 3;
  SheetPlan plan;
  plan.keywords = {"腕時計 自動巻き", "カメラ レンズ", "万年筆 細字"};
  const auto book = program.MakeWorkbook(plan, "chooser");
  const BothModes e = Expected(plan, kFirst, kLast);
  const QStringList completed({Q(messages::kReady), Q(messages::kCompleted)});

  for (const char* button : {"startbutton", "startbutton2"}) {
    SCOPED_TRACE(button);
    const size_t searchesBefore = program.site.Searches().size();
    bool opened = false, chooserShown = false;
    const RunOutcome run = program.Run(button, book, kFirst, kLast, [&] {
      // Once the first row's search is out: the row's page loads while the chooser is open.
      if (opened || program.site.Searches().size() == searchesBefore) return;
      opened = true;
      QTimer::singleShot(4500ms, [&] {
        if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
          chooserShown = true;
          chooser->reject();
        }
      });
      QTest::mouseClick(program.window->findChild<QPushButton*>(QStringLiteral("Commandopen")),
                        Qt::LeftButton);
    });
    EXPECT_TRUE(chooserShown);
    EXPECT_EQ(run.messages, completed);
  }
  EXPECT_EQ(program.Rows(book, kFirst, kLast), e.both);
}

}  // namespace
}  // namespace pelmora::e2e
