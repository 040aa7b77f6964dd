// Whole runs through the real window with the real links: headless LibreOffice, headless
// Chromium and the local test site.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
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
// rows 61-70 and 71-80 on pages of the current layout, for a listing and a sold run.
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
    plan.keywords.push_back("[current] 鉄道模型 " + std::to_string(i));
  }
  for (int i = 0; i < 10; ++i)
    plan.keywords.push_back("[current] 切手 シート " + std::to_string(i));
  plan.keywords[65] = "[current][none] 鉄道模型 5";
  plan.keywords[75] = "[current][none] 切手 シート 5";
  // Rows 81 on: the long run's parts (progress, pace, retries, the named workbook, the boxes).
  const std::string rest[] = {
      "進捗 時計 1", "進捗 時計 2", "進捗 時計 3",          // 81-83
      "進捗 切手 1", "進捗 切手 2", "進捗 切手 3",          // 84-86
      "間隔 カメラ 1", "間隔 カメラ 2", "間隔 カメラ 3",    // 87-89
      "間隔 レンズ 1", "間隔 レンズ 2", "間隔 レンズ 3",    // 90-92
      "[busytwice] 再検索 1", "[retryafter] 再検索 2",     // 93-94, sold
      "[robotcheck] 再検索 3", "[cut] 再検索 4",            // 95-96, sold
      "[http503] 再検索 止める",                            // 97
      "二冊 1", "二冊 2", "全角 1", "全角 2",               // 98-101
      "[busytwice] 再検索 5", "[retryafter] 再検索 6",     // 102-103, listing
      "[robotcheck] 再検索 7", "[cut] 再検索 8",            // 104-105, listing
  };
  for (const std::string& keyword : rest) plan.keywords.push_back(keyword);
  return plan;
}

class EndToEnd : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kDelay{1500};
  static void SetUpTestSuite() {
    ProgramOptions options;
    // The third wait is long, so that Stop is seen to end it at once.
    options.retryDelays = {std::chrono::milliseconds(300), std::chrono::milliseconds(300),
                           std::chrono::seconds(30)};
    program = new Program(options);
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
  // A run of the mode over rows first to last of the current layout, every row written and checked
  // in full: the mode's figures, the other mode's columns and column 9 as they were. The rows'
  // pages come without the suite's delay, which only the runs that stop or fail mid-run need.
  void RunOverCurrentPages(ScrapeMode mode, int first, int last) {
    program->site.SetResultDelay(std::chrono::milliseconds(0));
    const RunOutcome run = program->Run(RunButton(mode), *book, first, last);
    program->site.SetResultDelay(kDelay);
    EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
    EXPECT_EQ(run.rowsSubmitted, last - first + 1);
    const std::vector<RowCells> rows = program->Rows(*book, first, last);
    for (int row = first; row <= last; ++row) {
      EXPECT_EQ(rows[row - first], ExpectedRow(mode, Keyword(row))) << "row " << row;
    }
  }
  static QString Label1() {
    return program->window->findChild<QLabel*>(QStringLiteral("Label1"))->text();
  }
  static QLineEdit* Box(const char* name) {
    return program->window->findChild<QLineEdit*>(QString::fromUtf8(name));
  }
  void ExpectDone(ScrapeMode mode, int first, int last) {
    const std::vector<RowCells> rows = program->Rows(*book, first, last);
    for (int row = first; row <= last; ++row) {
      EXPECT_EQ(rows[row - first], ExpectedRow(mode, Keyword(row))) << "row " << row;
    }
  }
  // Rows that meet answers in place of results, each searched again until it is written.
  void ExpectPassingAnswersSearchedAgain(ScrapeMode mode, int first, int last);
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

// Pages of the current layout, with figures that the older layout's rules read wrong: the tab's hit
// count, a buy-it-now price beyond the 50 code units after 即決 or on a later item, or none at all.
TEST_F(EndToEnd, ListingRunOverTenRowsOfCurrentPages) {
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
  RunOverCurrentPages(ScrapeMode::Listing, 61, 70);
}

TEST_F(EndToEnd, EmptyKeywordEndsTheRunSilently) {
  const RunOutcome run = program->Run("startbutton", *book, 22, 26);
  EXPECT_EQ(run.messages, QStringList({Q(messages::kReady)}));
  EXPECT_EQ(run.rowsSubmitted, 3);
  for (int row = 22; row <= 24; ++row) ExpectListingRow(row);
  ExpectRowUntouched(26);
  // No box, but the status line says where and why; the next run starts there.
  EXPECT_EQ(Label1(), Q(messages::EmptyKeywordAt(25)));
  EXPECT_EQ(Box("TextKaisi")->text(), "25");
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
  EXPECT_EQ(Label1(), Q(messages::EndedAt(33)));
  EXPECT_EQ(Box("TextKaisi")->text(), "33");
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

// The current layout's closed-search pages: no 120-day heading, prices of eight characters and
// more, counts of five and more.
TEST_F(EndToEnd, SoldRunOverTenRowsOfCurrentPages) {
  int longPrices = 0, longCounts = 0;
  for (int row = 71; row <= 80; ++row) {
    const SoldRowFigures f = ExpectedSold(Keyword(row)).row;
    if (f.count.isNumber()) continue;  // the no-results page
    longPrices += f.highest.text().size() >= 7;
    longCounts += f.count.text().size() >= 5;
  }
  ASSERT_GT(longPrices, 0);
  ASSERT_GT(longCounts, 0);
  RunOverCurrentPages(ScrapeMode::Sold, 71, 80);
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
  EXPECT_EQ(RowNamed(run.messages[1]), 52) << run.messages[1].toStdString();
  EXPECT_TRUE(run.messages[1].contains("52行目から再実行してください。")) << run.messages[1].toStdString();
  ExpectSoldRow(50);
  ExpectSoldRow(51);
  ExpectRowUntouched(52);

  // The user starts again at the row named: a new browser, the rest of the rows.
  const RunOutcome again = program->Run("startbutton2", *book, 52, 54);
  EXPECT_EQ(again.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
  for (int row = 52; row <= 54; ++row) ExpectSoldRow(row);
}


// The status line and the title at the start, in the middle and at the end of a run.
TEST_F(EndToEnd, ProgressInTheStatusLineAndTheTitle) {
  for (const auto& [mode, first] : {std::pair{ScrapeMode::Listing, 81}, {ScrapeMode::Sold, 84}}) {
    SCOPED_TRACE(RunButton(mode));
    QStringList lines, titles;
    const RunOutcome run = program->Run(RunButton(mode), *book, first, first + 2, [&] {
      if (lines.isEmpty() || lines.back() != Label1()) {
        lines << Label1();
        titles << program->window->windowTitle();
      }
    });
    EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
    const QString row1 = QString::number(first), row3 = QString::number(first + 2);
    ASSERT_TRUE(lines.contains(row1 + "行目を取得中（3行中0行完了）")) << lines.join(" | ").toStdString();
    EXPECT_EQ(titles[lines.indexOf(row1 + "行目を取得中（3行中0行完了）")], "0/3行 - Pelmora");
    const auto last = std::find_if(lines.begin(), lines.end(),
                                   [&](const QString& l) { return l.startsWith(row3 + "行目"); });
    ASSERT_NE(last, lines.end()) << lines.join(" | ").toStdString();
    EXPECT_TRUE(last->startsWith(row3 + "行目を取得中（3行中2行完了・残り約")) << last->toStdString();
    EXPECT_TRUE(last->endsWith("秒）")) << last->toStdString();
    EXPECT_EQ(titles[last - lines.begin()], "2/3行 - Pelmora");
    EXPECT_TRUE(Label1().startsWith("3行を取得しました（所要時間")) << Label1().toStdString();
    EXPECT_EQ(program->window->windowTitle(), "Pelmora");
    EXPECT_EQ(Box("TextKaisi")->text(), row1);  // completed: left as it was
    ExpectDone(mode, first, first + 2);
  }
}

// A pace of 30 s between rows counts down; Stop during it ends the run at once, and the next
// run is to start at the row that the pace held back.
TEST_F(EndToEnd, StopDuringThePace) {
  QPushButton* stop = program->window->findChild<QPushButton*>(QStringLiteral("CommandStop"));
  Box("TextWait")->setText("30");
  for (const auto& [mode, first] : {std::pair{ScrapeMode::Listing, 87}, {ScrapeMode::Sold, 90}}) {
    SCOPED_TRACE(RunButton(mode));
    QString countdown;
    QElapsedTimer stopped;
    const RunOutcome run = program->Run(RunButton(mode), *book, first, first + 2, [&] {
      if (countdown.isEmpty() && Label1().contains("まであと")) {
        countdown = Label1();
        stopped.start();
        QTest::mouseClick(stop, Qt::LeftButton);
      }
    });
    ASSERT_TRUE(stopped.isValid());
    EXPECT_LT(stopped.elapsed(), 5000);
    EXPECT_EQ(countdown, QString::number(first + 1) + "行目の検索まであと30秒（3行中1行完了）");
    EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCancelled)}));
    EXPECT_EQ(run.rowsSubmitted, 1);
    ExpectDone(mode, first, first);
    ExpectRowUntouched(first + 1);
    EXPECT_EQ(Box("TextKaisi")->text(), QString::number(first + 1));
    EXPECT_EQ(Label1(), Q(messages::EndedAt(first + 1)));
  }
  Box("TextWait")->setText("0");
}

void EndToEnd::ExpectPassingAnswersSearchedAgain(ScrapeMode mode, int first, int last) {
  program->site.SetResultDelay(std::chrono::milliseconds(0));
  program->onBox = [&](QMessageBox* box) {
    if (box->text().contains("ロボット確認")) program->site.ClearRobotChecks();
  };
  QElapsedTimer clock;
  clock.start();
  const RunOutcome run = program->Run(RunButton(mode), *book, first, last);
  program->onBox = nullptr;
  program->site.SetResultDelay(kDelay);
  QStringList expected{Q(messages::kReady)};
  for (int row = first; row <= last; ++row) {
    if (Keyword(row).starts_with("[robotcheck]")) expected << Q(messages::RobotCheck(row));
  }
  expected << Q(messages::kCompleted);
  EXPECT_EQ(run.messages, expected);
  ExpectDone(mode, first, last);  // each written once, as on a first try
  for (int row = first; row <= last; ++row) {
    int searched = 0;
    for (const auto& s : program->site.Searches()) searched += s.keyword == Keyword(row);
    EXPECT_GE(searched, Keyword(row).starts_with("[busytwice]") ? 3 : 2) << Keyword(row);
  }
  bool retryAfter = false;
  for (int row = first; row <= last; ++row) retryAfter |= Keyword(row).starts_with("[retryafter]");
  if (retryAfter) {
    EXPECT_GE(clock.elapsed(), 1000) << "the site's Retry-After of 1 s was honoured";
  }
}

TEST_F(EndToEnd, PassingAnswersAreSearchedAgainInASoldRun) {
  ExpectPassingAnswersSearchedAgain(ScrapeMode::Sold, 93, 95);
}

TEST_F(EndToEnd, PassingAnswersAreSearchedAgainInAListingRun) {
  ExpectPassingAnswersSearchedAgain(ScrapeMode::Listing, 102, 104);
}

TEST_F(EndToEnd, ANetworkFailureIsSearchedAgain) {
  ExpectPassingAnswersSearchedAgain(ScrapeMode::Sold, 96, 96);
  ExpectPassingAnswersSearchedAgain(ScrapeMode::Listing, 105, 105);
}

// Stop during the wait before a retry ends the run at once, at that row.
TEST_F(EndToEnd, StopDuringARetryWait) {
  QPushButton* stop = program->window->findChild<QPushButton*>(QStringLiteral("CommandStop"));
  QString countdown;
  QElapsedTimer stopped;
  const RunOutcome run = program->Run("startbutton2", *book, 97, 98, [&] {
    if (countdown.isEmpty() && Label1().contains("3/3回目")) {  // the wait of 30 s
      countdown = Label1();
      stopped.start();
      QTest::mouseClick(stop, Qt::LeftButton);
    }
  });
  ASSERT_TRUE(stopped.isValid());
  EXPECT_LT(stopped.elapsed(), 5000);
  EXPECT_EQ(countdown, "97行目：30秒後に再検索（ヤフオクが混雑中、3/3回目）");
  EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCancelled)}));
  ExpectRowUntouched(97);
  EXPECT_EQ(Box("TextKaisi")->text(), "97");
}

// Two workbooks open, the other one in front: the run writes into the one that the box names.
TEST_F(EndToEnd, TwoWorkbooksOpenTheBoxNamingTheInactiveOne) {
  const std::filesystem::path other = program->MakeWorkbook(Plan(), "other");
  program->Probe().Open(other);
  ASSERT_EQ(program->Probe().CurrentFile(), other);
  const RunOutcome run = program->Run("startbutton", *book, 98, 99);
  EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
  ExpectDone(ScrapeMode::Listing, 98, 99);
  for (const RowCells& row : program->Rows(other, 98, 99)) EXPECT_EQ(row, UntouchedRow());
  program->Probe().Close(other);
}

// Workbooks that cannot be had end the run before the browser step, naming the file and why.
TEST_F(EndToEnd, AMissingFileOrOneThatIsNoSpreadsheet) {
  const std::filesystem::path missing = program->folder.path() / "missing.xlsx";
  const std::filesystem::path text = program->folder.path() / "memo.xlsx";
  std::ofstream(text) << "メモです。表ではありません。\n";
  const std::pair<std::filesystem::path, LinkFailure> cases[] = {
      {missing, LinkFailure::FileNotFound}, {text, LinkFailure::FileNotSpreadsheet}};
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path.string());
    const size_t searches = program->site.Searches().size();
    const RunOutcome run = program->Run("startbutton", path, 2, 3);
    EXPECT_EQ(run.messages,
              QStringList({Q(messages::RunFailed(LinkError(why, Utf8ToUtf16(path.string()))))}));
    EXPECT_EQ(program->site.Searches().size(), searches);
    EXPECT_EQ(Box("TextKaisi")->text(), "2");
    EXPECT_EQ(program->Probe().OpenFiles(), std::vector<std::filesystem::path>({*book}));
  }
}

// Rows typed with the input method on, and a first row after the last.
TEST_F(EndToEnd, FullWidthRowsAndAFirstRowAfterTheLast) {
  const RunOutcome run = program->Run("startbutton", *book, QStringLiteral("１００"),
                                      QStringLiteral("１０１"));
  EXPECT_EQ(run.messages, QStringList({Q(messages::kReady), Q(messages::kCompleted)}));
  ExpectDone(ScrapeMode::Listing, 100, 101);

  const size_t searches = program->site.Searches().size();
  const RunOutcome after = program->Run("startbutton2", *book, 101, 100);
  EXPECT_EQ(after.messages, QStringList({Q(messages::StartAfterFinal(101, 100))}));
  EXPECT_EQ(program->site.Searches().size(), searches);
  ExpectDone(ScrapeMode::Listing, 100, 101);
}

}  // namespace
}  // namespace pelmora::e2e
