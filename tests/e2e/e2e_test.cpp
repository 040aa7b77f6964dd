// Whole runs through the real window with the real links: headless LibreOffice, headless
// Chromium and the local test site.
#include <gtest/gtest.h>
#include <signal.h>

#include <QPushButton>
#include <QtTest>

#include "scrape/messages.h"
#include "common/utf.h"
#include "tests/e2e/program.h"

namespace pelmora::e2e {
namespace {

using testsite::ExpectedListing;
using testsite::ExpectedSold;

const CellValue kOld = CellValue::Text(u"old");
const CellValue kKeep = CellValue::Text(u"keep");

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// Rows 2-11 for listing runs, 12-21 for sold runs, then short stretches for the ends of runs;
// rows 61-70 and 71-80 on pages of today's layout, for a listing and a sold run.
SheetPlan Plan() {
  SheetPlan plan;
  plan.keywords.push_back("キーワード");
  for (int i = 0; i < 10; ++i) plan.keywords.push_back("腕時計 セイコー " + std::to_string(i));
  for (int i = 0; i < 10; ++i) plan.keywords.push_back("ポケモンカード \"旧裏\" " + std::to_string(i));
  plan.keywords.resize(60);
  const std::pair<int, std::string> rows[] = {
      {22, "カメラ 1"}, {23, "カメラ 2"}, {24, "カメラ 3"}, /* 25 empty */ {26, "カメラ 5"},
      {30, "レンズ 0"}, {31, "レンズ 1"}, {32, "レンズ 2 [slow]"}, {33, "レンズ 3"},
      {40, "万年筆 0"}, {41, "万年筆 1"}, {42, "万年筆 [newlayout]"}, {43, "万年筆 3"},
      {50, "ギター 0"}, {51, "ギター 1"}, {52, "ギター 2 [slow]"}, {53, "ギター 3"},
      {54, "ギター 4"}};
  for (const auto& [row, keyword] : rows) plan.keywords[row - 1] = keyword;
  for (int i = 0; i < 10; ++i) {
    plan.keywords.push_back("[today] 鉄道模型 " + std::to_string(i));
  }
  for (int i = 0; i < 10; ++i) plan.keywords.push_back("[today] 切手 シート " + std::to_string(i));
  plan.keywords[65] = "[today][none] 鉄道模型 5";
  plan.keywords[75] = "[today][none] 切手 シート 5";
  return plan;
}

class EndToEnd : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kDelay{1500};
  static void SetUpTestSuite() {
    program = new Program();
    program->site.SetResultDelay(kDelay);
    book = new std::filesystem::path(program->MakeWorkbook(Plan(), "keywords"));
    stamp = new testing::FileStamp(testing::StampOf(*book));
  }
  static void TearDownTestSuite() {
    // Nothing a run does may have saved the workbook.
    EXPECT_EQ(testing::StampOf(*book), *stamp);
    delete stamp;
    delete book;
    delete program;
  }

  static std::string Keyword(int row) { return Plan().keywords[row - 1]; }
  void ExpectListingRow(int row) {
    const ListingFigures f = ExpectedListing(Keyword(row)).figures;
    EXPECT_EQ(program->Cell(*book, row, 2), AsWritten(f.count)) << "row " << row;
    EXPECT_EQ(program->Cell(*book, row, 3), AsWritten(f.price)) << "row " << row;
    EXPECT_EQ(program->Cell(*book, row, 4), AsWritten(f.buyNow)) << "row " << row;
  }
  void ExpectSoldRow(int row) {
    const SoldRowFigures e = ExpectedSold(Keyword(row)).row;
    EXPECT_EQ(program->Cell(*book, row, 5), AsWritten(e.count)) << "row " << row;
    EXPECT_EQ(program->Cell(*book, row, 6), AsWritten(e.lowest)) << "row " << row;
    EXPECT_EQ(program->Cell(*book, row, 7), AsWritten(e.average)) << "row " << row;
    EXPECT_EQ(program->Cell(*book, row, 8), AsWritten(e.highest)) << "row " << row;
  }
  void ExpectOld(int row, int fromCol, int toCol) {
    for (int col = fromCol; col <= toCol; ++col) {
      EXPECT_EQ(program->Cell(*book, row, col), kOld) << "row " << row << " col " << col;
    }
  }
  // A run of the mode over rows first to last of today's layout, every row written and checked in
  // full: the mode's figures, the other mode's columns and column 9 as they were. The rows'
  // pages come without the suite's delay, which only the runs that stop or fail mid-run need.
  void RunOverTodaysPages(ScrapeMode mode, int first, int last) {
    program->site.SetResultDelay(std::chrono::milliseconds(0));
    const RunOutcome run = program->Run(
        mode == ScrapeMode::Listing ? "startbutton" : "startbutton2", *book, first, last);
    program->site.SetResultDelay(kDelay);
    EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
    EXPECT_EQ(run.rowsSubmitted, last - first + 1);
    const std::vector<RowCells> rows = program->Rows(*book, first, last);
    for (int row = first; row <= last; ++row) {
      EXPECT_EQ(rows[row - first], ExpectedRow(mode, Keyword(row))) << "row " << row;
    }
  }
  void ExpectRowUntouched(int row) {
    ExpectOld(row, 2, 8);
    EXPECT_EQ(program->Cell(*book, row, 9), kKeep) << "row " << row;
  }

  static Program* program;
  static std::filesystem::path* book;
  static testing::FileStamp* stamp;
};
Program* EndToEnd::program = nullptr;
std::filesystem::path* EndToEnd::book = nullptr;
testing::FileStamp* EndToEnd::stamp = nullptr;

TEST_F(EndToEnd, ListingRunOverTenRows) {
  const RunOutcome run = program->Run("startbutton", *book, 2, 11);
  EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
  EXPECT_EQ(run.rowsSubmitted, 10);
  for (int row = 2; row <= 11; ++row) {
    ExpectListingRow(row);
    ExpectOld(row, 5, 8);
    EXPECT_EQ(program->Cell(*book, row, 9), kKeep);
  }
  ExpectRowUntouched(12);
  EXPECT_EQ(program->Cell(*book, 1, 2), kOld);
  EXPECT_EQ(program->sound.played.size(), 1u);
  // The searches reached the site as typed in the sheet, through the listing field.
  const auto searches = program->site.Searches();
  ASSERT_GE(searches.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(searches[searches.size() - 10 + i].keyword, Keyword(2 + i));
    EXPECT_EQ(searches[searches.size() - 10 + i].field, "p");
  }
  // One workbook, the one named; nothing else was opened.
  EXPECT_EQ(program->Probe().OpenFiles().size(), 1u);
}

// Today's pages, with figures that the older layout's rules read wrong: the tab's hit count, a
// buy-it-now price beyond the 50 code units after 即決 or on a later item, or none at all.
TEST_F(EndToEnd, ListingRunOverTenRowsOfTodaysPages) {
  int withBuyNow = 0, withoutBuyNow = 0, longPrices = 0;
  for (int row = 61; row <= 70; ++row) {
    const ListingFigures f = ExpectedListing(Keyword(row)).figures;
    if (f.price.isNumber()) continue;  // the no-results page
    (f.buyNow.isNumber() ? withoutBuyNow : withBuyNow) += 1;
    longPrices += f.price.text().size() >= 7;
  }
  ASSERT_GT(withBuyNow, 0);
  ASSERT_GT(withoutBuyNow, 0);
  ASSERT_GT(longPrices, 0);
  RunOverTodaysPages(ScrapeMode::Listing, 61, 70);
}

TEST_F(EndToEnd, EmptyKeywordEndsTheRunSilently) {
  const RunOutcome run = program->Run("startbutton", *book, 22, 26);
  EXPECT_EQ(run.messages, QStringList({Q(messages::kReady)}));
  EXPECT_EQ(run.rowsSubmitted, 3);
  for (int row = 22; row <= 24; ++row) ExpectListingRow(row);
  ExpectRowUntouched(26);
  EXPECT_EQ(program->window->findChild<QLabel*>(QStringLiteral("Label1"))->text(), "25");
}

TEST_F(EndToEnd, StopEndsTheRunAtTheNextRow) {
  QPushButton* stop = program->window->findChild<QPushButton*>(QStringLiteral("CommandStop"));
  bool clicked = false;
  const RunOutcome run = program->Run("startbutton", *book, 30, 33, [&] {
    if (!clicked && program->Searched(Keyword(32))) {  // while row 32's slow page loads
      clicked = true;
      QTest::mouseClick(stop, Qt::LeftButton);
    }
  });
  EXPECT_TRUE(clicked);
  EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCancelled)}));
  for (int row = 30; row <= 32; ++row) ExpectListingRow(row);
  ExpectRowUntouched(33);
}

TEST_F(EndToEnd, SoldRunOverTenRows) {
  const RunOutcome run = program->Run("startbutton2", *book, 12, 21);
  EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
  for (int row = 12; row <= 21; ++row) {
    ExpectSoldRow(row);
    ExpectOld(row, 2, 4);
  }
  ExpectOld(22, 5, 8);
  const auto searches = program->site.Searches();
  ASSERT_GE(searches.size(), 10u);
  EXPECT_EQ(searches[searches.size() - 10].field, "va");
  EXPECT_EQ(searches[searches.size() - 10].path, "/closedsearch/closedsearch");
  EXPECT_EQ(searches.back().field, "p");
  EXPECT_EQ(searches.back().path, "/closedsearch/closedsearch");
}

// Today's closed-search pages: no 120-day heading, prices of eight characters and more, counts of
// five and more.
TEST_F(EndToEnd, SoldRunOverTenRowsOfTodaysPages) {
  int longPrices = 0, longCounts = 0;
  for (int row = 71; row <= 80; ++row) {
    const SoldRowFigures f = ExpectedSold(Keyword(row)).row;
    if (f.count.isNumber()) continue;  // the no-results page
    longPrices += f.highest.text().size() >= 7;
    longCounts += f.count.text().size() >= 5;
  }
  ASSERT_GT(longPrices, 0);
  ASSERT_GT(longCounts, 0);
  RunOverTodaysPages(ScrapeMode::Sold, 71, 80);
}

TEST_F(EndToEnd, UnreadablePageEndsTheRunAtThatRow) {
  const RunOutcome run = program->Run("startbutton2", *book, 40, 43);
  const std::u16string marker = ExpectedSold(Keyword(42)).missingMarker;
  ASSERT_FALSE(marker.empty());
  EXPECT_EQ(run.messages,
            QStringList({Q(messages::kReady), Q(messages::UnreadablePage(42, marker))}));
  ExpectSoldRow(40);
  ExpectSoldRow(41);
  ExpectRowUntouched(42);
  ExpectRowUntouched(43);
}

TEST_F(EndToEnd, BrowserClosedMidRunThenRestartedAtThatRow) {
  bool killed = false;
  const RunOutcome run = program->Run("startbutton2", *book, 50, 54, [&] {
    if (!killed && program->Searched(Keyword(52))) {  // while row 52's slow page loads
      killed = true;
      kill(program->browser->BrowserPid(), SIGKILL);
    }
  });
  ASSERT_EQ(run.messages.size(), 2);
  EXPECT_TRUE(run.messages[1].startsWith("52行目で処理を中断しました（")) << run.messages[1].toStdString();
  ExpectSoldRow(50);
  ExpectSoldRow(51);
  ExpectRowUntouched(52);

  // The user starts again at the row named: a new browser, the rest of the rows.
  const RunOutcome again = program->Run("startbutton2", *book, 52, 54);
  EXPECT_EQ(again.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
  for (int row = 52; row <= 54; ++row) ExpectSoldRow(row);
}

}  // namespace
}  // namespace pelmora::e2e
