// Whole runs through the real window against what the browser brings: result pages that go to
// another page by themselves while the next search is on its way, and the windows that runs of
// both kinds in turn leave to each other.
#include <gtest/gtest.h>

#include <algorithm>

#include "scrape/messages.h"
#include "tests/e2e/program.h"

namespace pelmora::e2e {
namespace {

using namespace std::chrono_literals;

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

constexpr char16_t kRestless[] = u"ページが移動を繰り返して落ち着きませんでした";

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
        << (mode == ScrapeMode::Listing ? "listing" : "sold") << " run, row " << row;
  }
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

  std::vector<RowCells> expected;
  for (int row = kFirst; row <= kLast; ++row) {
    RowCells both = ExpectedRow(ScrapeMode::Listing, plan.keywords[row - 1]);
    const RowCells sold = ExpectedRow(ScrapeMode::Sold, plan.keywords[row - 1]);
    std::copy(sold.begin() + 3, sold.begin() + 7, both.begin() + 3);
    expected.push_back(both);
  }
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

}  // namespace
}  // namespace pelmora::e2e
