// Whole runs through the real window against what the browser brings: result pages that go to
// another page by themselves while the next search is on its way.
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

}  // namespace
}  // namespace pelmora::e2e
