// A short soak of the whole program: 200 listing rows and 200 sold rows on the local site, a
// quarter of them on pages of the current layout, every figure read back from the workbook,
// Pelmora's memory and the windows and documents it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "scrape/messages.h"
#include "tests/e2e/program.h"

namespace pelmora::e2e {
namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

constexpr int kRows = 200;
constexpr long kMiB = 1024;

TEST(Soak, TwoHundredRowsOfEachModeAllRightWithFlatMemory) {
  ProgramOptions options;
  options.pageBytes = 50 * 1024;
  Program program(options);
  // Row 1 is a heading; the listing rows follow it, then the sold rows.
  SheetPlan plan;
  plan.keywords.push_back("キーワード");
  for (int i = 0; i < 2 * kRows; ++i) plan.keywords.push_back(SoakKeyword(i));
  const auto current =
      std::count_if(plan.keywords.begin(), plan.keywords.end(),
                    [](const std::string& k) { return k.starts_with("[current]"); });
  const std::filesystem::path book = program.MakeWorkbook(plan, "soak");
  const int firstListing = 2, lastListing = 1 + kRows;
  const int firstSold = lastListing + 1, lastSold = lastListing + kRows;

  const long before = ResidentKib();
  const long heapBefore = HeapInUseKib();
  const RunOutcome listing = program.Run("startbutton", book, firstListing, lastListing);
  const long afterListing = ResidentKib();
  const RunOutcome sold = program.Run("startbutton2", book, firstSold, lastSold);
  const long afterSold = ResidentKib();
  const long heapAfter = HeapInUseKib();
  const HeldMemory held = AllocatorHeld();
  const QStringList completed = {Q(messages::kReady), Q(messages::kCompleted)};
  EXPECT_EQ(listing.messages, completed);
  EXPECT_EQ(sold.messages, completed);
  EXPECT_EQ(listing.rowsSubmitted, kRows);
  EXPECT_EQ(sold.rowsSubmitted, kRows);

  // Every figure of every row, read back in one pass.
  const std::vector<RowCells> rows = program.Rows(book, 1, lastSold + 1);
  EXPECT_EQ(rows.front(), UntouchedRow()) << "the heading row";
  int wrong = 0;
  for (int row = firstListing; row <= lastSold; ++row) {
    const ScrapeMode mode = row <= lastListing ? ScrapeMode::Listing : ScrapeMode::Sold;
    const RowCells expected = ExpectedRow(mode, plan.keywords[row - 1]);
    if (rows[row - 1] == expected) continue;
    // The first few wrong rows in full; the count tells the rest.
    if (++wrong <= 5) {
      EXPECT_EQ(rows[row - 1], expected) << "row " << row;
    }
  }
  EXPECT_EQ(wrong, 0) << "rows with a wrong figure";
  EXPECT_EQ(rows.back(), RowCells(8, CellValue::Empty())) << "the row after the sheet's last";

  // One window for each kind of run, and the one workbook named: nothing left over.
  const int targets = program.PageTargets();
  const size_t documents = program.Probe().OpenFiles().size();
  EXPECT_EQ(targets, 2);
  EXPECT_EQ(documents, 1u);

  std::printf(
      "soak: %d rows (%d listing, %d sold, %d of them on the current layout) on %zu KB pages; "
      "Pelmora "
      "resident memory %ld MiB before, %ld after the listing run, %ld after the sold run (growth "
      "%+ld MiB); heap in use %ld MiB before, %ld after (growth %+ld MiB); the allocator holds %ld "
      "MiB in the main arena, %ld MiB in %d others; %d browser page targets, %zu office documents "
      "left\n",
      2 * kRows, kRows, kRows, static_cast<int>(current), options.pageBytes / 1024, before / kMiB,
      afterListing / kMiB, afterSold / kMiB, (afterSold - before) / kMiB, heapBefore / kMiB,
      heapAfter / kMiB, (heapAfter - heapBefore) / kMiB, held.mainArenaKib / kMiB,
      held.otherArenasKib / kMiB, held.otherArenas, targets, documents);
  // Generous: only a clear leak fails these. The resident memory also holds what the allocator
  // keeps in reserve (much of it for the site's server threads); the heap in use does not, and a
  // page's markup kept for every row (100 KB as UTF-16) would take it past its bound.
  EXPECT_LT(afterSold - before, 100 * kMiB);
  if (heapBefore >= 0) {
    EXPECT_LT(heapAfter - heapBefore, 32 * kMiB);
  }
}

}  // namespace
}  // namespace pelmora::e2e
