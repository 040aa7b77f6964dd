/*
 * Drives RunScrape from end to end against a fake window, workbook, browser and sound, and checks
 * what a run leaves behind: cells, message boxes, status lines and searches. A keyword from column
 * 1 goes to the fake browser, whose hooks build a page from the keyword's digits, so the expected
 * cells follow from the row number. A test sets the boxes, answers and hooks, runs, and then reads
 * the records the fakes kept. Those records, the cells and the run state last through a test, so
 * one that runs more than once must clear them or count on from where the last run ended.
 */
#include "scrape/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/utf.h"
#include "fakes.h"

namespace pelmora {
namespace {

using fakes::FakeBrowser;
using fakes::FakeSound;
using fakes::FakeWindow;
using fakes::FakeWorkbook;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Figures read from a page are written as text, so the expected cells are built as text too; a
// number of the same value is kept for the pages without results.
CellValue T(std::u16string text) { return CellValue::Text(std::move(text)); }
const CellValue kZero = CellValue::Number(0);

// Figures of a keyword "kwN": N hits, price N*100, buy-now N*1000; sold N, N*10, N*20, N*30.
std::u16string N(const std::u16string& keyword) { return DigitsOnly(keyword); }

// For "kw5" the page states 5件, a price of 500円 and a buy-now price of 5000円. The keyword, with
// its own digits, stands before the count, so a reader that took the first digits on the page
// would not be noticed here, as they are the same.
std::u16string ListingPageFor(const std::u16string& keyword) {
  return u"<title>" + keyword + u"</title><p>" + keyword + u" 約" + N(keyword) +
         u"件</p> すべて <th>出品者</th><span class=\"Product__priceValue u-textRed\">" +
         N(keyword) + u"00円</span> 即決 " + N(keyword) + u"000円";
}

// The figures are made by appending a digit: "kw5" gives 50, 51 and a highest price of 52 on the
// first fetch, 53 on a later one. That last digit shows which fetch a cell was filled from.
std::u16string SoldPageFor(const std::u16string& keyword, int fetch) {
  const std::u16string n = N(keyword);
  return u"<h2>過去120日間に落札された商品</h2><p>" + n + u"件</p> 最安 <b>" + n +
         u"0円</b> 平均 <b>" + n + u"1円</b> 最高 <b>" + n + (fetch == 0 ? u"2" : u"3") +
         u"円</b>";
}

// The same figures on pages of the site's current layout.
std::u16string CurrentListingPageFor(const std::u16string& keyword) {
  const std::u16string n = N(keyword);
  // The count sits in the tab marked as current, an empty HTML comment stands between the digits
  // and 円, and sixty spaces part the buy-now label from its value. The readers have to get past
  // both to reach the same figures as on the older page.
  return u"<ul><li class=\"Tab__item Tab__item--current\"><span class=\"Tab__subText\">" + n +
         u"件</span></li></ul><span class=\"Product__price\"><span class=\"Product__label\">現在"
         u"</span><span class=\"Product__priceValue\">" +
         n +
         u"00<!-- -->円</span></span><span class=\"Product__price\"><span "
         u"class=\"Product__label\">即決</span>\n" +
         std::u16string(60, u' ') + u"<span class=\"Product__priceValue\">" + n +
         u"000<!-- -->円</span></span>";
}

// The figures stand in the page's JSON data instead of its text, with the same rule for the
// highest price: "kw3" gives 32 on the first fetch and 33 on a later one.
std::u16string CurrentSoldPageFor(const std::u16string& keyword, int fetch) {
  const std::u16string n = N(keyword);
  return u"<script id=\"__NEXT_DATA__\" type=\"application/json\">{\"totalResultsAvailable\":" + n +
         u",\"statistics\":{\"minPrice\":" + n + u"0,\"avgPrice\":" + n + u"1,\"maxPrice\":" + n +
         (fetch == 0 ? u"2" : u"3") + u"}}</script>";
}

// Holds one set of fakes and one run state. GoogleTest builds a new fixture for each test, so
// nothing carries over between tests, but everything does between two runs inside one.
class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    // Keywords reach well past the rows most tests work, so a run that went beyond its last row
    // would show up as an extra search instead of stopping at an empty cell.
    for (int32_t row = 1; row <= 20; ++row) {
      workbook.cells[{row, 1}] = T(u"kw" + NumberText(row));
    }
    // The hook reads mode and noResultsKeyword when a page is asked for, not when it is set. A
    // test that calls RunScrape itself leaves mode at Listing, so for a sold run it has to supply
    // its own page hook.
    browser.page = [this](const std::u16string& keyword, int fetch) {
      if (keyword == noResultsKeyword) return std::u16string(u"<p>見つかりませんでした</p>");
      return mode == ScrapeMode::Listing ? ListingPageFor(keyword) : SoldPageFor(keyword, fetch);
    };
  }

  // mode has to be set before the run starts, because the page hook chooses the kind of page by
  // it.
  void Run(ScrapeMode m) {
    mode = m;
    RunScrape(state, m, links);
  }
  // Lists the searches in the order they were made, across runs, with a row searched again counted
  // again.
  std::vector<std::u16string> Keywords() const {
    std::vector<std::u16string> keywords;
    for (const auto& s : browser.submissions) keywords.push_back(s.keyword);
    return keywords;
  }
  // The field a search was typed into tells which page the browser stood on: a sold run uses "va"
  // on its start page and "p" on a page of results. A listing run uses "p" on both.
  std::vector<std::u16string> Fields() const {
    std::vector<std::u16string> fields;
    for (const auto& s : browser.submissions) fields.push_back(s.fieldName);
    return fields;
  }
  // For n = 3 the row must hold 3, 300 and 3000 in columns 2 to 4, the figures ListingPageFor puts
  // on the page of "kw3".
  void ExpectListingRow(int32_t row, int n) {
    const std::u16string d = NumberText(n);
    EXPECT_EQ(workbook.At(row, 2), T(d)) << "row " << row;
    EXPECT_EQ(workbook.At(row, 3), T(d + u"00")) << "row " << row;
    EXPECT_EQ(workbook.At(row, 4), T(d + u"000")) << "row " << row;
  }
  // Both column bounds are included. The check is for empty cells, so it suits rows that held
  // nothing before the run; where old figures stand, a test compares with those instead.
  void ExpectUntouched(int32_t row, int32_t fromCol, int32_t toCol) {
    for (int32_t col = fromCol; col <= toCol; ++col) {
      EXPECT_TRUE(workbook.At(row, col).isEmpty()) << "row " << row << " col " << col;
    }
  }

  ScrapeMode mode = ScrapeMode::Listing;
  // Putting this text in a keyword cell gives that row a page without results. The constructor
  // fills in no such keyword.
  std::u16string noResultsKeyword = u"none";
  FakeWindow window;
  FakeWorkbook workbook;
  FakeBrowser browser;
  FakeSound sound;
  // The first address is where a listing run starts, the second where a sold run starts, and the
  // last is the sound played on completion. Tests that need another workbook build their own links
  // and take these settings over.
  RunLinks links{window, workbook, browser, sound,
                 RunSettings{u"https://site.test/", u"https://site.test/search/advanced?p=",
                             u"/sounds/done.oga"}};
  // Outlives a single run, which lets a test set a stop before a run, or look afterwards at
  // whether the browser window was kept.
  RunState state;
};

// An empty path is refused before the workbook, the browser or the ready prompt is reached, so the
// one box shown has just an OK button.
TEST_F(RunTest, NoWorkbookNamedTouchesNothing) {
  window.workbookPathText = u"";
  Run(ScrapeMode::Listing);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kNoWorkbook));
  EXPECT_EQ(window.messages[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(workbook.attaches, 0);
  EXPECT_TRUE(browser.attachedUrls.empty());
  EXPECT_TRUE(sound.played.empty());
}

// Blanks, even a full-width one, and a bare drive count as a name: the run goes on to attach the
// workbook, and the path is kept exactly as typed, with no trimming.
TEST_F(RunTest, OnlyAnEmptyBoxMeansNoWorkbook) {
  for (const std::u16string text : {u"C:\\", u" ", u"\u3000", u"C:"}) {
    FakeWorkbook fresh;
    RunLinks other{window, fresh, browser, sound, links.settings};
    window.workbookPathText = text;
    // Cancels at the ready prompt, so the run gets past the workbook step and ends before any row.
    window.answers = {false};
    RunScrape(state, ScrapeMode::Listing, other);
    EXPECT_EQ(fresh.attaches, 1);
    EXPECT_EQ(state.filePath, text);
  }
}

TEST_F(RunTest, CompletedListingRun) {
  // Ten seconds pass for each search, which makes the estimates exact: one row in 10 seconds
  // leaves two rows at 20, and two rows in 20 seconds leave one at 10. Before the first row is
  // done there is nothing to reckon from, so no estimate is shown.
  browser.duringWait = [&] { window.now += std::chrono::seconds(10); };
  Run(ScrapeMode::Listing);
  EXPECT_THAT(browser.attachedUrls, ElementsAre(u"https://site.test/"));
  EXPECT_THAT(browser.attachedKinds, ElementsAre(PageKind::Listing));
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3", u"kw4"));
  EXPECT_THAT(Fields(), ElementsAre(u"p", u"p", u"p"));
  for (int32_t row = 2; row <= 4; ++row) ExpectListingRow(row, row);
  // Columns 5 to 8 belong to the sold run, and a listing run must leave them alone.
  for (int32_t row = 2; row <= 4; ++row) ExpectUntouched(row, 5, 8);
  // The rows just outside the range, 1 and 5, hold keywords too and still get no figures.
  ExpectUntouched(1, 2, 8);
  ExpectUntouched(5, 2, 8);
  // Columns 2, 3, 4 in this order, row by row.
  EXPECT_EQ(workbook.writes.front(), std::make_pair(2, 2));
  EXPECT_EQ(workbook.writes[2], std::make_pair(2, 4));
  // Three rows of three columns, so no cell is written twice.
  EXPECT_EQ(workbook.writes.size(), 9u);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCompleted));
  EXPECT_EQ(window.messages[0].buttons, MessageButtons::OkCancel);
  EXPECT_THAT(sound.played, ElementsAre(u"/sounds/done.oga"));
  // The estimate comes from the rows so far; the end line tells the rows and the time taken.
  EXPECT_THAT(window.labels,
              ElementsAre(u"2行目を取得中（3行中0行完了）", u"3行目を取得中（3行中1行完了・残り約20秒）",
                          u"4行目を取得中（3行中2行完了・残り約10秒）",
                          u"3行を取得しました（所要時間30秒）"));
  // The title counts finished rows and is emptied at the end, so no stale progress is left on the
  // window.
  EXPECT_THAT(window.titles, ElementsAre(u"0/3行", u"1/3行", u"2/3行", u""));
  EXPECT_TRUE(window.firstRowSets.empty());  // a completed run leaves the boxes as they were
  // A completed run lets go of its browser window in the state, while a run that is cancelled at
  // the prompt or ends at an empty keyword keeps it.
  EXPECT_EQ(state.browser, nullptr);
  EXPECT_EQ(state.pageHtml, ListingPageFor(u"kw4"));
  EXPECT_EQ(state.filePath, window.workbookPathText);
}

// Cancelling is not treated as a stop in the middle of a run: there is no second box, no sound and
// no resume row put in the first box.
TEST_F(RunTest, CancelAtThePromptWorksNoRow) {
  window.answers = {false};
  Run(ScrapeMode::Listing);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady));
  EXPECT_EQ(window.rowTextReads, 2);  // both row boxes, before the browser step only
  EXPECT_TRUE(window.firstRowSets.empty());
  EXPECT_TRUE(browser.submissions.empty());
  EXPECT_TRUE(sound.played.empty());
  EXPECT_EQ(state.browser, browser.tab);  // the attached window is kept
}

// Row boxes take half-width and full-width digits, even mixed in one number, and blanks around
// them: "1０" reads as 10 and "１1" as 11. A range whose ends are equal works one row.
TEST_F(RunTest, RangeOfRows) {
  struct Case {
    std::u16string firstRow, lastRow;
    std::vector<std::u16string> keywords;
  };
  const Case cases[] = {
      {u"5", u"5", {u"kw5"}},
      {u" 3\t", u"\u30004 ", {u"kw3", u"kw4"}},
      {u"２", u"\uFF13", {u"kw2", u"kw3"}},  // full-width, as an input method types them
      {u"1\uFF10", u"１1", {u"kw10", u"kw11"}},
  };
  for (const auto& c : cases) {
    // The fakes keep adding to their records, so they are emptied before each case to hold just
    // that case's run.
    browser.submissions.clear();
    window.messages.clear();
    sound.played.clear();
    window.firstRowText = c.firstRow;
    window.lastRowText = c.lastRow;
    Run(ScrapeMode::Listing);
    EXPECT_EQ(Keywords(), c.keywords);
    EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCompleted));
    EXPECT_EQ(sound.played.size(), 1u);
  }
}

// A bad box ends the run before the workbook and the browser, saying what the box takes; a box
// changed to a bad one while the ready prompt was shown ends it after the prompt.
TEST_F(RunTest, BadBoxesEndTheRunBeforeTheBrowserAndAfterThePrompt) {
  // Each box that refuses what was typed repeats it.
  const auto start = [](const std::u16string& typed) {
    return messages::BadRowBox(messages::kRowBoxStart, typed);
  };
  const auto final = [](const std::u16string& typed) {
    return messages::BadRowBox(messages::kRowBoxFinal, typed);
  };
  struct Case {
    std::u16string firstRow, lastRow, wait, message;
  };
  // Each case spoils a single box, so the message shows which check refused it. Signs, decimals,
  // exponents and inner blanks are refused rather than read in part, zero is no row in either
  // digit width, and 2147483648 is one more than int32_t holds.
  const Case cases[] = {
      {u"", u"4", u"0", start(u"")},
      {u"abc", u"4", u"0", start(u"abc")},
      {u"1.5", u"4", u"0", start(u"1.5")},
      {u"0", u"4", u"0", start(u"0")},
      {u"０", u"4", u"0", start(u"０")},
      {u"-1", u"4", u"0", start(u"-1")},
      {u"+2", u"4", u"0", start(u"+2")},
      {u"2 3", u"4", u"0", start(u"2 3")},
      {u"2行目", u"4", u"0", start(u"2行目")},
      {u"2", u"2147483648", u"0", final(u"2147483648")},
      {u"2", u"1e3", u"0", final(u"1e3")},
      {u"2", u"", u"0", final(u"")},
      {u"7", u"6", u"0", messages::StartAfterFinal(7, 6)},
      {u"2", u"4", u"", messages::BadWait(u"")},
      {u"2", u"4", u"-1", messages::BadWait(u"-1")},
      {u"2", u"4", u"0.5", messages::BadWait(u"0.5")},
  };
  // The table above builds its expectations with the same message functions the run uses, so the
  // wording itself is pinned here, for a wrong order, an unreadable entry and an empty box.
  EXPECT_EQ(messages::StartAfterFinal(12, 11),
            u"開始行（12）が最終行（11）より大きくなっています。\n開始行は最終行以下にしてください。");
  EXPECT_EQ(start(u"2行目"),
            u"開始行「2行目」は行番号として読めません。\n数字だけ（例：2）を入力してください。");
  EXPECT_EQ(start(u""), u"開始行が空欄です。\n数字だけ（例：2）を入力してください。");
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.firstRow + u" / " + c.lastRow + u" / " + c.wait));
    // Before the browser step.
    window.messages.clear();
    window.firstRowText = c.firstRow;
    window.lastRowText = c.lastRow;
    window.paceText = c.wait;
    // The first of two runs for each case: the boxes are bad from the start, so the message comes
    // alone, without the ready prompt.
    Run(ScrapeMode::Listing);
    EXPECT_THAT(window.MessageTexts(), ElementsAre(c.message));
    EXPECT_EQ(workbook.attaches, 0);
    EXPECT_TRUE(browser.attachedUrls.empty());
    // Typed while the ready prompt was shown.
    window.messages.clear();
    // Good values get the second run past its first check; the hook then spoils them while the
    // prompt is up. This shows that the boxes are read again after the prompt and checked in the
    // same way.
    window.firstRowText = u"2";
    window.lastRowText = u"4";
    window.paceText = u"0";
    window.onMessage = [&](const std::u16string& text) {
      // The error box that follows is a message too, so the hook acts on the ready prompt alone.
      if (text != messages::kReady) return;
      window.firstRowText = c.firstRow;
      window.lastRowText = c.lastRow;
      window.paceText = c.wait;
    };
    Run(ScrapeMode::Listing);
    window.onMessage = nullptr;
    EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, c.message));
    // The second run did attach the workbook and the browser before its prompt, so both records go
    // back to empty for the next case's check that neither was touched.
    browser.attachedUrls.clear();
    workbook.attaches = 0;
  }
  // Checked once for the whole table: no case, at either point, led to a search, a write, the
  // sound or a changed first box.
  EXPECT_TRUE(browser.submissions.empty());
  EXPECT_TRUE(workbook.writes.empty());
  EXPECT_TRUE(sound.played.empty());
  EXPECT_TRUE(window.firstRowSets.empty());
  // The largest int32_t is still a valid row, in full-width digits as well.
  EXPECT_EQ(ParseRowText(u"2147483647"), 2147483647);
  EXPECT_EQ(ParseRowText(u"\uFF12\uFF11\uFF14\uFF17\uFF14\uFF18\uFF13\uFF16\uFF14\uFF17"),
            2147483647);
}

// A loop that stepped to the next row before comparing it with the last would overflow int32_t
// here. One search and a normal completion show that the run ends without that step.
TEST_F(RunTest, LastRowOfTheSheetRangeDoesNotOverflow) {
  window.firstRowText = window.lastRowText = u"2147483647";
  workbook.cells[{2147483647, 1}] = T(u"kw9");
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw9"));
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCompleted));
}

// The blank cell at row 5 ends the run although rows 6 to 10 still hold keywords. No box or sound
// follows, so the status line alone tells why it ended.
TEST_F(RunTest, EmptyKeywordEndsTheRunSilently) {
  window.lastRowText = u"10";
  workbook.cells.erase({5, 1});
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3", u"kw4"));
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady));
  EXPECT_EQ(window.labels.back(), u"5行目のキーワードが空欄のため終了しました");
  EXPECT_TRUE(sound.played.empty());
  ExpectUntouched(5, 2, 8);
  ExpectUntouched(6, 2, 8);
  EXPECT_EQ(state.browser, browser.tab);
}

// A number 0 is a keyword and is searched as "0", not taken for a blank. Empty text counts as
// blank, so row 4 ends the run and just two searches are made.
TEST_F(RunTest, KeywordsOfOtherKindsAreSubmittedInTheirTextForm) {
  workbook.cells[{2, 1}] = CellValue::Number(0);
  workbook.cells[{3, 1}] = CellValue::Number(1234);
  workbook.cells[{4, 1}] = T(u"");
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"0", u"1234"));
}

// A stop does not cut off the row in progress: row 3 is read and written in full, then the run
// ends before searching row 4 and puts 4 in the first box, ready for the next run.
TEST_F(RunTest, StopDuringARowEndsTheRunAtTheNextRow) {
  window.lastRowText = u"6";
  browser.duringWait = [&] {
    // The last submission is the search now being waited for, so the stop falls inside row 3.
    if (browser.submissions.back().keyword == u"kw3") state.keepRunning = false;
  };
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3"));
  ExpectListingRow(3, 3);
  ExpectUntouched(4, 2, 8);
  EXPECT_EQ(window.labels.back(), u"4行目で中断しました");
  EXPECT_EQ(window.firstRowText, u"4");
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCancelled));
  EXPECT_TRUE(sound.played.empty());
}

TEST_F(RunTest, StopTakenInTheRowsOwnEventPass) {
  window.onEvents = [&] {
    // The hook looks at the newest status line, so it relies on one being set before events are
    // first let through. The stop comes after row 3 is announced but before its search, and must
    // still keep that search from being made.
    if (window.labels.back().starts_with(u"3行目")) state.keepRunning = false;
  };
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2"));
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCancelled));
}

TEST_F(RunTest, StopDuringTheLastRowIsNotNoticed) {
  // Row 4 is the last row, so no later row is left at which the stop would be seen, and the run
  // counts as completed.
  browser.duringWait = [&] { state.keepRunning = false; };
  window.firstRowText = window.lastRowText = u"4";
  Run(ScrapeMode::Listing);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCompleted));
  ExpectListingRow(4, 4);
}

// Starting a run clears an earlier stop, or row 2 would not be searched at all. The second run
// then takes its first row from the box that the first run set to 3, so the two together search
// each row once.
TEST_F(RunTest, StopBeforeARunAndResumeAtTheRowNotWritten) {
  state.keepRunning = false;  // a Stop between runs
  browser.duringWait = [&] { state.keepRunning = false; };
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2"));
  EXPECT_EQ(window.firstRowText, u"3");  // the resume row
  browser.duringWait = nullptr;
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3", u"kw4"));
  EXPECT_EQ(window.MessageTexts().back(), messages::kCompleted);
}

// A window renewed between two rows stands at the start page: the sold run's next search goes
// through the advanced page's field again, and every row is written once, from its own page.
TEST_F(RunTest, RowsAfterAFreshWindowStartFromTheStartPage) {
  for (const ScrapeMode m : {ScrapeMode::Listing, ScrapeMode::Sold}) {
    SCOPED_TRACE(m == ScrapeMode::Listing ? "listing" : "sold");
    browser.submissions.clear();
    // The window is renewed before the second and third rows, 3 and 4. With the first row, that
    // makes three searches from the start page; row 5 is searched from row 4's results. In a sold
    // run the fields are therefore "va", "va", "va", "p".
    browser.renewBefore = {1, 2};
    browser.renewals = 0;
    window.firstRowText = u"2";
    window.lastRowText = u"5";
    Run(m);
    const std::u16string start = m == ScrapeMode::Sold ? u"va" : u"p";
    EXPECT_THAT(Fields(), ElementsAre(start, start, start, u"p"));
    EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3", u"kw4", u"kw5"));
    EXPECT_EQ(browser.renewals, 2);
    // The first column of each kind of run holds the count of hits, which equals the row number,
    // so a page written to the wrong row would show.
    const int32_t col = m == ScrapeMode::Listing ? 2 : 5;
    for (int32_t row = 2; row <= 5; ++row) EXPECT_EQ(workbook.At(row, col), T(NumberText(row)));
    EXPECT_EQ(window.MessageTexts().back(), messages::kCompleted);
  }
}

// However a run ends, once it has worked a row it leaves its window once, after the status line
// tells the end and before the box that may wait for the user.
TEST_F(RunTest, EveryEndLeavesTheWindowBeforeTheLastBox) {
  // windowsLeft is how often the browser is told to leave its window: once for a run that reached
  // a row, and not at all for one cancelled at the prompt.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int windowsLeft;
  };
  const Case cases[] = {
      {"completed", [] {}, 1},
      {"stopped", [&] { browser.duringWait = [&] { state.keepRunning = false; }; }, 1},
      {"empty keyword", [&] { workbook.cells.erase({3, 1}); }, 1},
      {"refused",
       [&] {
         browser.status = [](const std::u16string& k) { return k == u"kw3" ? 403 : 200; };
       },
       1},
      {"link failure",
       [&] {
         browser.fail = [&](const char* step) {
           if (std::string(step) == "html") throw LinkError(LinkFailure::WindowClosed);
         };
       },
       1},
      {"cancelled at the prompt", [&] { window.answers = {false}; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the case that erases a keyword; the hooks, answers and counters below are reset for
    // the same reason, since the cases share one fixture.
    for (int32_t row = 1; row <= 20; ++row) workbook.cells[{row, 1}] = T(u"kw" + NumberText(row));
    browser.duringWait = nullptr;
    browser.status = nullptr;
    browser.fail = nullptr;
    browser.windowsLeft = 0;
    window.messages.clear();
    window.answers.clear();
    // A run that was stopped or that failed leaves its resume row in this box, so the start is
    // typed again.
    window.firstRowText = u"2";
    c.arrange();
    size_t boxesThen = 0;
    std::u16string lineThen;
    // Takes a snapshot at the moment of leaving: how many boxes had been shown by then, and what
    // the status line said.
    browser.onLeave = [&] {
      boxesThen = window.messages.size();
      lineThen = window.labels.back();
    };
    Run(ScrapeMode::Listing);
    EXPECT_EQ(browser.windowsLeft, c.windowsLeft);
    // Without a leave the snapshot was not taken, so there is nothing more to compare.
    if (c.windowsLeft == 0) continue;
    EXPECT_EQ(boxesThen, 1u);  // the ready prompt alone
    // The line is already the final one when the window is left; had the end been told later, the
    // two would differ.
    EXPECT_EQ(lineThen, window.labels.back());
  }
}

TEST_F(RunTest, SoldRunFieldsColumnsAndTheSecondFetch) {
  window.firstRowText = u"5";
  window.lastRowText = u"7";
  // Row 6 gets a page without results between two with results, which shows that such a page does
  // not disturb the search after it.
  workbook.cells[{6, 1}] = T(noResultsKeyword);
  Run(ScrapeMode::Sold);
  EXPECT_THAT(browser.attachedUrls, ElementsAre(u"https://site.test/search/advanced?p="));
  EXPECT_THAT(browser.attachedKinds, ElementsAre(PageKind::Sold));
  // The first search is typed into the advanced page's "va", the next two into "p" on the page of
  // results before them.
  EXPECT_THAT(Fields(), ElementsAre(u"va", u"p", u"p"));
  // Columns 5-7 from the first markup, 8 from the second.
  EXPECT_EQ(workbook.At(5, 5), T(u"5"));
  // Row 5's page gives 50 and 51 on both fetches and a highest price of 52, then 53, so the 53 in
  // column 8 can come only from the second fetch.
  EXPECT_EQ(workbook.At(5, 6), T(u"50"));
  EXPECT_EQ(workbook.At(5, 7), T(u"51"));
  EXPECT_EQ(workbook.At(5, 8), T(u"53"));
  // A page without results gives four zeros, written as numbers, and needs no second fetch for the
  // highest price.
  for (int32_t col = 5; col <= 8; ++col) EXPECT_EQ(workbook.At(6, col), kZero);
  EXPECT_EQ(workbook.At(7, 8), T(u"73"));
  EXPECT_EQ(browser.fetches, 2 + 1 + 2);  // one fetch for the no-results page
  for (int32_t row = 5; row <= 7; ++row) ExpectUntouched(row, 2, 4);
  EXPECT_EQ(window.MessageTexts().back(), messages::kCompleted);
}

// A page that bears no sign of either layout or of a refusal is not retried: the run ends with the
// marker the listing reader looked for, row 2 is kept, and row 3 is left unwritten.
TEST_F(RunTest, UnreadableListingPageEndsTheRunAtThatRow) {
  browser.page = [](const std::u16string& keyword, int) {
    return keyword == u"kw3" ? u"<html>no figures</html>" : ListingPageFor(keyword);
  };
  Run(ScrapeMode::Listing);
  ExpectListingRow(2, 2);
  ExpectUntouched(3, 2, 8);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3"));
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::UnreadablePage(3, u"約")));
  // Spells out the whole message once, as the check above compares two results of the same
  // function.
  EXPECT_EQ(messages::UnreadablePage(3, u"約"),
            u"3行目のページから数値を読み取れませんでした。\n"
            u"ヤフオクのページの作りが変わった可能性があります。\n"
            u"Pelmoraのブラウザでページを保存して（Ctrl+S）、\n"
            u"このメッセージと一緒に開発元にお知らせください。\n"
            u"見つからなかった目印：「約」\n"
            u"続きは、3行目から再実行できます。");
  EXPECT_TRUE(sound.played.empty());
}

TEST_F(RunTest, PagesOfEitherLayoutInOneRun) {
  browser.page = [this](const std::u16string& keyword, int fetch) {
    // Row 3 comes in the current layout between two rows in the older one, so the layout has to be
    // judged page by page, not once for the run.
    const bool current = keyword == u"kw3";
    if (mode == ScrapeMode::Listing) {
      return current ? CurrentListingPageFor(keyword) : ListingPageFor(keyword);
    }
    return current ? CurrentSoldPageFor(keyword, fetch) : SoldPageFor(keyword, fetch);
  };
  Run(ScrapeMode::Listing);
  for (int32_t row = 2; row <= 4; ++row) ExpectListingRow(row, row);
  // Uses the same sheet as the listing run before it; the two fill separate columns, 2 to 4 and 5
  // to 8.
  Run(ScrapeMode::Sold);
  for (int32_t row = 2; row <= 4; ++row) {
    const std::u16string n = NumberText(row);
    EXPECT_EQ(workbook.At(row, 5), T(n)) << row;
    EXPECT_EQ(workbook.At(row, 6), T(n + u"0")) << row;
    EXPECT_EQ(workbook.At(row, 7), T(n + u"1")) << row;
    EXPECT_EQ(workbook.At(row, 8), T(n + u"3")) << row << ": from the second fetch";
  }
  EXPECT_EQ(window.MessageTexts().back(), messages::kCompleted);
}

// The page still shows other signs of the current layout, so the message must name that layout's
// own element and not 約, the marker of the older one.
TEST_F(RunTest, ACurrentLayoutPageEndsTheRunNamingTheElementItLacks) {
  browser.page = [](const std::u16string& keyword, int) {
    std::u16string page = CurrentListingPageFor(keyword);
    // Renames the one class that holds the count; 12 is the length of "Tab__subText".
    if (keyword == u"kw3") page.replace(page.find(u"Tab__subText"), 12, u"Tab__note");
    return page;
  };
  Run(ScrapeMode::Listing);
  ExpectListingRow(2, 2);
  ExpectUntouched(3, 2, 8);
  EXPECT_EQ(window.MessageTexts().back(), messages::UnreadablePage(3, u"Tab__subText"));
}

// Row 3's page in place of results, in both modes: the run ends there with the refusal named
// (after its retries, when it may pass),
// row 2 written, rows 3 and 4 untouched; the current layout's no-results page with 404 is
// results, a page of a changed layout keeps its own message.
// The current layout's no-results page, as either search serves it.
const std::u16string kCurrentNoResults =
    u"<ul class=\"Tab__items\"><li class=\"Tab__item Tab__item--current\"><span "
    u"class=\"Tab__subText\">0件</span></li></ul><div class=\"Empty\">見つかりませんでした</div>"
    u"<script id=\"__NEXT_DATA__\">{\"totalResultsAvailable\":0,\"statistics\":{}}</script>";

// The cases separate three outcomes: a refusal named in a message, a page without results that is
// written as zeros though it came with 404, and an unknown page that counts as unreadable. The
// words for no results do not make a 404 a result on their own; it takes the current layout's
// elements.
TEST_F(RunTest, ARefusalEndsTheRunAtItsRowNamingIt) {
  struct Case {
    const char* name;
    std::u16string page;
    int32_t status;
    std::u16string message;  // empty: no refusal, the page is read as it is
  };
  const std::u16string limit = u"<p>一時的にご利用を制限しています。</p>";
  const Case cases[] = {
      {"503", u"<p>Service Unavailable</p>", 503,
       u"ヤフオクがエラー（503）を返したため、3行目で中断しました。\n"
       u"しばらく待ってから、3行目から再実行してください。"},
      {"429 with its page", limit, 429,
       u"ヤフオクにアクセスを制限されたため、3行目で中断しました。\n"
       u"1時間ほど待ち、待ち時間を長めにしてから、3行目から再実行してください。"},
      // The user is asked to clear it and here cancels.
      {"verification at 200", u"<p>ロボットではないことを確認してください</p>", 200,
       messages::RobotCheck(3)},
      {"region block at 200", u"<p>お住まいの地域からはご利用いただけません</p>", 200,
       u"お使いの地域からはヤフオクを利用できないため、3行目で中断しました。\n"
       u"日本国内の回線から接続してください（VPNはオフに）。\n3行目から再実行してください。"},
      {"no results at 404", kCurrentNoResults, 404, u""},
      {"the original layout's no-results words at 404", u"<p>見つかりませんでした</p>", 404,
       messages::SiteRefused(3, {std::nullopt, 404})},
      {"the site's page for a moved address, with a search box",
       u"<form action=\"/search/search\"><input name=\"p\"></form>"
       u"<p>お探しのページが見つかりませんでした</p>",
       404, messages::SiteRefused(3, {std::nullopt, 404})},
      {"unknown page at 200", u"<p>ようこそ</p>", 200, u""},
  };
  for (const ScrapeMode m : {ScrapeMode::Listing, ScrapeMode::Sold}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (m == ScrapeMode::Listing ? ", listing" : ", sold"));
      // Clears the figures of the case before, since the checks below expect rows 3 and 4 to be
      // empty, and gives keywords to the three rows of the range alone.
      workbook.cells.clear();
      for (int32_t row = 2; row <= 4; ++row) workbook.cells[{row, 1}] = T(u"kw" + NumberText(row));
      window.messages.clear();
      // OK for the ready prompt, then Cancel for the robot check; the other refusals ask nothing,
      // so the second answer goes unused there.
      window.answers = {true, false};
      // The case before may have ended at row 3 and left that row in the box.
      window.firstRowText = u"2";
      sound.played.clear();
      browser.page = [&](const std::u16string& keyword, int fetch) {
        if (keyword == u"kw3") return c.page;
        return m == ScrapeMode::Listing ? ListingPageFor(keyword) : SoldPageFor(keyword, fetch);
      };
      browser.status = [&](const std::u16string& keyword) {
        return keyword == u"kw3" ? c.status : 200;
      };
      Run(m);
      const int32_t firstCol = m == ScrapeMode::Listing ? 2 : 5;
      EXPECT_FALSE(workbook.At(2, firstCol).isEmpty());
      // The page without results: row 3 gets zeros and the run goes on to complete.
      if (c.status == 404 && c.message.empty()) {
        EXPECT_EQ(workbook.At(3, firstCol), kZero);
        EXPECT_EQ(window.MessageTexts().back(), messages::kCompleted);
        continue;
      }
      if (c.message.empty()) {
        // A page that names no refusal stays a page Pelmora cannot read.
        EXPECT_EQ(window.MessageTexts().back().rfind(u"3行目のページから数値を読み取れませんでした", 0),
                  0u);
      } else {
        // Retries, where a refusal gets them, show no box of their own, so just the prompt and the
        // final message are seen.
        EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, c.message));
      }
      ExpectUntouched(3, 2, 8);
      ExpectUntouched(4, 2, 8);
      EXPECT_TRUE(sound.played.empty());
    }
  }
}

TEST_F(RunTest, SoldRowIsWrittenWholeOrNotAtAll) {
  // Figures of an earlier run stand in row 3; a failed second fetch must not leave column 8
  // stale beside fresh columns 5-7.
  struct Case {
    const char* name;
    std::function<void(FakeBrowser&)> spoil;
    std::u16string message;
  } cases[] = {
      {"second page unreadable",
       [](FakeBrowser& b) {
         // Row 3's first fetch still gives good figures for columns 5 to 7, so a run that wrote
         // them before the second fetch would be caught.
         b.page = [](const std::u16string& keyword, int fetch) {
           if (keyword == u"kw3" && fetch == 1) return std::u16string(u"<html>blocked</html>");
           return SoldPageFor(keyword, fetch);
         };
       },
       messages::UnreadablePage(3, u"過去120日間に落札された商品")},
      {"second fetch fails",
       [this](FakeBrowser& b) {
         b.fail = [this](const char* step) {
           // The two fetches of row 2 and the first of row 3 make the count 3. The hook reads the
           // fixture's browser, which becomes a copy of the one being prepared here.
           if (std::string(step) == "html" && state.currentRow == 3 && browser.fetches == 3)
             throw LinkError(LinkFailure::WindowClosed);
         };
       },
       u"Pelmoraのブラウザが閉じられたため、3行目で中断しました。\n3行目から再実行してください。\n"
       u"Pelmoraのブラウザは開き直します。"},
  };
  for (const Case& c : cases) {
    FakeWorkbook sheet;
    for (int32_t row = 1; row <= 20; ++row) sheet.cells[{row, 1}] = T(u"kw" + NumberText(row));
    for (int32_t col = 5; col <= 8; ++col) sheet.cells[{3, col}] = T(u"old");
    FakeBrowser fresh;
    // RunScrape is called directly below and mode stays at Listing, so the sold page has to be set
    // by hand.
    fresh.page = SoldPageFor;
    c.spoil(fresh);
    browser = fresh;
    // The case before left 3 in the box; from there row 2 would not be worked, and the check of
    // its column 8 would fail.
    window.firstRowText = u"2";
    RunLinks other{window, sheet, browser, sound, links.settings};
    RunScrape(state, ScrapeMode::Sold, other);
    EXPECT_EQ(sheet.At(2, 8), T(u"23")) << c.name;
    for (int32_t col = 5; col <= 8; ++col) EXPECT_EQ(sheet.At(3, col), T(u"old")) << c.name;
    EXPECT_EQ(window.MessageTexts().back(), c.message) << c.name;
  }
}

// Breaks row 3 at one step of the search after another. Whichever fails, row 2 stays written, row
// 3 gets nothing, and the message is the same.
TEST_F(RunTest, LinkFailureMidRunKeepsTheRowsBefore) {
  const char* steps[] = {"submit", "wait", "wait2", "html"};
  for (const char* failing : steps) {
    FakeWorkbook sheet;
    for (int32_t row = 1; row <= 20; ++row) sheet.cells[{row, 1}] = T(u"kw" + NumberText(row));
    RunLinks other{window, sheet, browser, sound, links.settings};
    browser.submissions.clear();
    window.messages.clear();
    window.firstRowText = u"2";
    browser.fail = [&](const char* step) {
      // Row 2 goes through the same steps, so the hook waits for the run to reach row 3.
      if (std::string(step) == failing && state.currentRow == 3)
        throw LinkError(LinkFailure::WindowClosed);
    };
    RunScrape(state, ScrapeMode::Listing, other);
    EXPECT_EQ(sheet.At(2, 4), T(u"2000")) << failing;
    EXPECT_TRUE(sheet.At(3, 2).isEmpty()) << failing;
    EXPECT_EQ(window.MessageTexts().back(), messages::RowFailed(3, LinkError(LinkFailure::WindowClosed))) << failing;
  }
  EXPECT_TRUE(sound.played.empty());
}

TEST_F(RunTest, WorkbookFailures) {
  // A write that fails in the middle of row 3: row 2 stays, the run names row 3.
  workbook.beforeAccess = [](int32_t row, int32_t col) {
    // Column 2 of row 3 is reached before the failure, so just row 2 is claimed to be whole.
    // Resuming at row 3 writes its columns again.
    if (row == 3 && col == 3) throw LinkError(LinkFailure::WorkbookClosed);
  };
  Run(ScrapeMode::Listing);
  ExpectListingRow(2, 2);
  EXPECT_EQ(window.MessageTexts().back(),
            u"ブックが閉じられたため、3行目で中断しました。\n3行目から再実行してください。\n"
            u"ブックは開き直します。");

  // No worksheet attached at all: the first cell read fails at the start row.
  struct NoSheet : FakeWorkbook {
    // Throws something other than a LinkError. That does not end the run at the attach step; it
    // comes out at the first row as there being no sheet. A LinkError thrown at the same step ends
    // the run before the browser.
    void AttachWorkbook(RunState&) override { throw std::runtime_error("office gone"); }
  } none;
  RunLinks other{window, none, browser, sound, links.settings};
  // A new state carries nothing over from the run above, which did have a workbook.
  RunState fresh;
  window.firstRowText = u"2";
  RunScrape(fresh, ScrapeMode::Listing, other);
  EXPECT_EQ(window.MessageTexts().back(), messages::RowFailed(2, LinkError(LinkFailure::NoSheet)));
}

// The browser is attached before the ready prompt, so a failure there gives a single box and
// leaves no window in the state.
TEST_F(RunTest, BrowserAttachFailureEndsTheRunBeforeThePrompt) {
  browser.fail = [](const char* step) {
    if (std::string(step) == "attach") throw LinkError(LinkFailure::BrowserNotStarted);
  };
  Run(ScrapeMode::Sold);
  EXPECT_THAT(window.MessageTexts(),
              ElementsAre(u"Pelmoraのブラウザを起動できなかったため、始められませんでした。\n"
                          u"少し待ってから、もう一度取得ボタンを押してください。"));
  EXPECT_EQ(state.browser, nullptr);
}

// A cause is told as the run's; a whole message, which says what to do itself, as it stands.
TEST_F(RunTest, TheNamedWorkbookThatCannotBeHadEndsTheRunBeforeTheBrowser) {
  // The path is split for the user: the message names keywords.xlsx and gives /home/user on a line
  // of its own.
  const struct {
    LinkError refusal;
    std::u16string shown;
  } cases[] = {
      {LinkError(LinkFailure::FileNotFound, u"/home/user/keywords.xlsx"),
       u"ファイル「keywords.xlsx」が見つかりません。\n場所：/home/user\n"
       u"「ファイルを指定」で選び直してください。"},
      {LinkError(LinkFailure::FileInUse, u"/home/user/keywords.xlsx"),
       u"ブック「keywords.xlsx」はほかの人またはほかのプログラムが開いています。\n"
       u"場所：/home/user\nそちらで閉じてから、もう一度取得ボタンを押してください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal.what());
    window.messages.clear();
    workbook.attachRefusal = c.refusal;
    Run(ScrapeMode::Listing);
    EXPECT_THAT(window.MessageTexts(), ElementsAre(c.shown));
    // The workbook is attached first, so a file that cannot be had opens no browser window.
    EXPECT_TRUE(browser.attachedUrls.empty());
    EXPECT_TRUE(workbook.writes.empty());
  }
}

// The pace waits between rows, never before the first or after the last, counting down in the
// status line; Stop during it ends the run at once, the next row to be the first of the next.
TEST_F(RunTest, ThePaceBetweenRows) {
  using std::chrono::milliseconds;
  window.paceText = u"\uFF13";  // full-width 3
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3", u"kw4"));
  // Two gaps between three rows, each of 3 seconds, waited one second at a time: six waits. Short
  // steps let the status line count down and let a stop be seen within a second.
  EXPECT_EQ(window.waits, std::vector<milliseconds>(6, milliseconds(1000)));
  // The pace counts as time spent: at row 3 one row has taken 3 seconds and two remain, so 6 are
  // left; at row 4 two rows have taken 6, so 3 are left.
  EXPECT_THAT(window.labels,
              ElementsAre(u"2行目を取得中（3行中0行完了）", u"3行目の検索まであと3秒（3行中1行完了）",
                          u"3行目の検索まであと2秒（3行中1行完了）",
                          u"3行目の検索まであと1秒（3行中1行完了）",
                          u"3行目を取得中（3行中1行完了・残り約6秒）",
                          u"4行目の検索まであと3秒（3行中2行完了）",
                          u"4行目の検索まであと2秒（3行中2行完了）",
                          u"4行目の検索まであと1秒（3行中2行完了）",
                          u"4行目を取得中（3行中2行完了・残り約3秒）",
                          u"3行を取得しました（所要時間6秒）"));
  EXPECT_EQ(window.MessageTexts().back(), messages::kCompleted);

  browser.submissions.clear();
  window.messages.clear();
  window.paceText = u"600";
  window.onWait = [&] {
    if (window.waits.size() == 8) state.keepRunning = false;  // 2 s into the pace before row 3
  };
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2"));
  // The records of waits go on from the six of the first run, so the eighth is the second wait of
  // this one. The rest of the 600 seconds is dropped.
  EXPECT_EQ(window.waits.size(), 8u);
  EXPECT_EQ(window.labels.back(), u"3行目で中断しました");
  EXPECT_EQ(window.firstRowText, u"3");
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCancelled));
  EXPECT_THAT(window.titles.back(), u"");
}

// Row 3 meets answers in place of results; passing ones are searched again after a wait, the
// row then written once, exactly as on a first try.
TEST_F(RunTest, PassingRefusalsAreSearchedAgain) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // Three pages that name their refusal in words alone: the first may pass with time, the second
  // needs the user, and the third will not pass by waiting.
  const std::u16string limitPage = u"<p>アクセスが集中しています</p>";
  const std::u16string verifyPage = u"<p>ロボットではないことを確認してください</p>";
  const std::u16string regionPage = u"<p>お住まいの地域からはご利用いただけません</p>";
  // One reply to a search of row 3, or to a return to the start page. The defaults stand for a
  // normal reply with no Retry-After.
  struct Answer {
    std::u16string page;  // empty: the row's results
    int32_t status = 200;
    int32_t retryAfter = -1;
    bool dropped = false;  // a passing network failure, no page at all
    bool fault = false;    // a failure that does not pass
  };
  struct Case {
    const char* name;
    std::vector<Answer> answers;  // the row's searches in turn, then results
    std::vector<milliseconds> waits;
    std::u16string message;  // empty: the run completes
    // The returns to the start page before the row's searches again, in turn, then start pages
    // that come: a failure or a refusal there uses up a retry as the search's would.
    std::vector<Answer> starts = {};
  };
  const Answer ok{};
  const Answer busy{u"<p>Service Unavailable</p>", 503, -1, false, false};
  const Answer drop{u"", 200, -1, true, false};
  const Answer fault{u"", 200, -1, false, true};
  // Without a Retry-After the waits are 30, 60 and 120 seconds, and a fourth failure ends the run.
  // A Retry-After takes the place of the step, so 7 waits 7 seconds and 3600 waits the full hour,
  // while 999999999 ends the run without waiting. A region block ends it at once even with 503, a
  // status that would otherwise be tried again.
  const Case cases[] = {
      {"503 twice", {busy, busy, ok}, {seconds(30), seconds(60)}, u""},
      {"429 with Retry-After", {{limitPage, 429, 7, false, false}, ok}, {seconds(7)}, u""},
      {"502, 504", {{u"<p>Bad Gateway</p>", 502, -1, false, false},
                    {u"<p>Gateway Timeout</p>", 504, -1, false, false}, ok},
       {seconds(30), seconds(60)}, u""},
      {"access limit at 200", {{limitPage, 200, -1, false, false}, ok}, {seconds(30)}, u""},
      {"network failure", {drop, ok}, {seconds(30)}, u""},
      {"503 for good", {busy, busy, busy, busy}, {seconds(30), seconds(60), seconds(120)},
       messages::SiteRefused(3, {std::nullopt, 503})},
      {"network failure for good",
       {drop, drop, drop, drop},
       {seconds(30), seconds(60), seconds(120)},
       messages::RowFailed(3, LinkError(LinkFailure::LoadBrokeOff))},
      {"403", {{u"<p>Forbidden</p>", 403, -1, false, false}}, {},
       u"ヤフオクがエラー（403）を返したため、3行目で中断しました。\n"
       u"しばらく待ってから、3行目から再実行してください。"},
      {"region block at 503", {{regionPage, 503, -1, false, false}}, {},
       messages::SiteRefused(3, {refusals::kRegionBlock, 503})},
      {"fault", {fault}, {}, messages::RowFailed(3, LinkError(LinkFailure::BrowserNoAnswer))},
      {"the start page timing out once", {busy, ok}, {seconds(30), seconds(60)}, u"", {drop}},
      {"the start page an access limit at 200", {busy, ok}, {seconds(30), seconds(60)}, u"",
       {{limitPage, 200, -1, false, false}}},
      {"the start page failing for good", {busy}, {seconds(30), seconds(60), seconds(120)},
       messages::RowFailed(3, LinkError(LinkFailure::LoadBrokeOff)), {drop, drop, drop}},
      {"the start page region-blocked", {busy}, {seconds(30)},
       messages::SiteRefused(3, {refusals::kRegionBlock, 0}),
       {{regionPage, 200, -1, false, false}}},
      {"a retry asked for after 31 years", {{limitPage, 429, 999999999, false, false}}, {},
       messages::WaitTooLong(3, 999999999)},
      {"a retry asked for after an hour", {{limitPage, 429, 3600, false, false}, ok},
       {seconds(3600)}, u""},
  };
  for (const ScrapeMode m : {ScrapeMode::Listing, ScrapeMode::Sold}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (m == ScrapeMode::Listing ? ", listing" : ", sold"));
      FakeWorkbook sheet;
      for (int32_t row = 2; row <= 4; ++row) sheet.cells[{row, 1}] = T(u"kw" + NumberText(row));
      FakeBrowser fresh;
      // Assigning a new browser resets the counters of searches, returns and attachments as well
      // as the hooks.
      browser = fresh;
      window.messages.clear();
      window.labels.clear();
      window.waits.clear();
      window.firstRowText = u"2";
      window.firstRowSets.clear();
      auto answer = [&](const std::u16string& keyword) -> const Answer* {
        // The count includes the search now running, so the first gives index 0. For a keyword not
        // searched yet, 0 - 1 wraps to the largest size_t, which is past the end of the answers
        // and so gives null.
        const size_t n = static_cast<size_t>(browser.SearchesOf(keyword)) - 1;
        return keyword == u"kw3" && n < c.answers.size() ? &c.answers[n] : nullptr;
      };
      browser.page = [&](const std::u16string& keyword, int fetch) {
        const Answer* a = answer(keyword);
        // An empty page means the row's own results, which is also what comes once the answers are
        // used up.
        if (a && !a->page.empty()) return a->page;
        return m == ScrapeMode::Listing ? ListingPageFor(keyword) : SoldPageFor(keyword, fetch);
      };
      browser.status = [&](const std::u16string& keyword) {
        const Answer* a = answer(keyword);
        return a && !a->page.empty() ? a->status : 200;
      };
      browser.retryAfter = [&](const std::u16string& keyword) {
        const Answer* a = answer(keyword);
        return a ? a->retryAfter : -1;
      };
      browser.startPage = [&](int n) {
        // n counts the returns to the start page from 0. Past the end of the list a plain page
        // with a search field is served.
        const Answer* a = static_cast<size_t>(n) < c.starts.size() ? &c.starts[n] : nullptr;
        // The second argument marks the failure as one that may pass; the fault further down is
        // thrown without it and ends the run with no retry.
        if (a && a->dropped) throw LinkError(LinkFailure::LoadBrokeOff, true);
        if (a) return PageMarkup{a->page, a->status, a->retryAfter};
        return PageMarkup{u"<form><input name=\"p\"></form>", 200};
      };
      browser.fail = [&](const char* step) {
        // The loss is played at the wait step alone. The check for an empty list comes first
        // because back() needs at least one submission.
        if (std::string(step) != "wait" || browser.submissions.empty()) return;
        const Answer* a = answer(browser.submissions.back().keyword);
        if (a && a->dropped) throw LinkError(LinkFailure::LoadBrokeOff, true);
        if (a && a->fault) throw LinkError(LinkFailure::BrowserNoAnswer);
      };
      RunLinks other{window, sheet, browser, sound, links.settings};
      RunScrape(state, m, other);

      // Each wait counted down second by second, and added up to the wait asked for.
      std::vector<milliseconds> waits;
      for (const std::u16string& label : window.labels) {
        // A countdown shows its last second once, so counting these lines counts the waits. The
        // zero durations pushed are placeholders; only the size of the list is compared.
        if (label.starts_with(u"3行目：1秒後に再検索")) {
          waits.push_back(milliseconds(0));
        }
      }
      EXPECT_EQ(waits.size(), c.waits.size());
      milliseconds waited{0}, asked{0};
      for (milliseconds w : window.waits) waited += w;
      for (milliseconds w : c.waits) asked += w;
      // The waits are made in one-second steps, so the sums are compared: 30, 60 and 120 seconds
      // must add up to 210.
      EXPECT_EQ(waited, asked);
      // Every retry starts again from the start page: the refusal's page has no search field.
      const size_t searches = 1 + c.waits.size() - std::min(c.starts.size(), c.waits.size());
      // A retry whose start page fails does not reach the search. With two waits and one bad start
      // page that is 1 + 2 - 1 = 2 searches; with three waits and three bad start pages, just the
      // first search.
      EXPECT_EQ(browser.SearchesOf(u"kw3"), static_cast<int>(searches));
      // Going back to the start page does not attach a new window: there is one attachment for the
      // run and one return for each wait.
      EXPECT_EQ(browser.attachedUrls.size(), 1u);
      EXPECT_EQ(browser.startReturns, static_cast<int>(c.waits.size()));
      const std::u16string first = m == ScrapeMode::Sold ? u"va" : u"p";
      for (size_t i = 1; i < browser.submissions.size(); ++i) {
        // Two searches of kw3 in a row mean the second is a retry, typed into the start page's
        // field. Other searches after the first are typed into "p" on the page of results before
        // them.
        const bool afterAttach = browser.submissions[i - 1].keyword == u"kw3" &&
                                 browser.submissions[i].keyword == u"kw3";
        EXPECT_EQ(browser.submissions[i].fieldName, afterAttach ? first : u"p") << i;
      }
      const int32_t col = m == ScrapeMode::Listing ? 2 : 5;
      int rowThreeWrites = 0;
      // The comparison adds 1 for a write in row 3 and 0 for another row.
      for (const auto& w : sheet.writes) rowThreeWrites += w.first == 3;
      if (c.message.empty()) {
        EXPECT_EQ(sheet.At(3, col), T(u"3"));
        // Three cells for a listing row and four for a sold one, so retries neither repeat nor
        // split the row's writes.
        EXPECT_EQ(rowThreeWrites, m == ScrapeMode::Listing ? 3 : 4);
        EXPECT_EQ(sheet.At(4, col), T(u"4"));
        EXPECT_EQ(window.MessageTexts().back(), messages::kCompleted);
        EXPECT_TRUE(window.firstRowSets.empty());
      } else {
        EXPECT_EQ(rowThreeWrites, 0);
        EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, c.message));
        EXPECT_EQ(window.labels.back(), u"3行目で中断しました");
        EXPECT_EQ(window.firstRowText, u"3");
      }
    }
  }
  // 104 seconds read as 1分44秒, and the end of the line tells that this is the first of three
  // retries.
  EXPECT_EQ(messages::RetryWait(14, 104, messages::ShortCause(LinkError(LinkFailure::LoadTimedOut)),
                                1, 3),
            u"14行目：1分44秒後に再検索（読み込み時間切れ、1/3回目）");
  EXPECT_EQ(messages::ShortCause(Refusal{std::nullopt, 503}), u"ヤフオクが混雑中");
}

// The first wait takes 30 steps of one second, so the stop at the fortieth falls ten seconds into
// the second wait, after two searches of kw3. The third search is not made.
TEST_F(RunTest, StopDuringARetryWaitEndsTheRunAtOnce) {
  browser.status = [](const std::u16string& keyword) { return keyword == u"kw3" ? 503 : 200; };
  browser.page = [](const std::u16string& keyword, int) {
    return keyword == u"kw3" ? std::u16string(u"<p>busy</p>") : ListingPageFor(keyword);
  };
  window.onWait = [&] {
    if (window.waits.size() == 40) state.keepRunning = false;  // 40 s into the second wait
  };
  Run(ScrapeMode::Listing);
  EXPECT_EQ(window.waits.size(), 40u);
  EXPECT_EQ(browser.SearchesOf(u"kw3"), 2);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCancelled));
  EXPECT_EQ(window.firstRowText, u"3");
  ExpectUntouched(3, 2, 8);
}

// A robot check brings the run's browser window forward and asks the user to clear it there:
// OK searches the row again, as often as it comes, Cancel ends the run at that row.
TEST_F(RunTest, ARobotCheckIsLeftToTheUser) {
  int checks = 2;
  browser.page = [&](const std::u16string& keyword, int) {
    if (keyword == u"kw3" && checks > 0) {
      // Counts down as the page is served, so two searches meet the check and the third gets the
      // results. No answers are queued for the boxes, which the fake takes as OK.
      --checks;
      return std::u16string(u"<p>ロボットではないことを確認してください</p>");
    }
    return ListingPageFor(keyword);
  };
  Run(ScrapeMode::Listing);
  EXPECT_EQ(browser.broughtToFront, 2);
  EXPECT_EQ(browser.SearchesOf(u"kw3"), 3);
  // The user's OK takes the place of a wait: a robot check uses none of the timed retries.
  EXPECT_TRUE(window.waits.empty());
  EXPECT_THAT(window.MessageTexts(),
              ElementsAre(messages::kReady, messages::RobotCheck(3), messages::RobotCheck(3),
                          messages::kCompleted));
  EXPECT_EQ(window.messages[1].buttons, MessageButtons::OkCancel);
  ExpectListingRow(3, 3);

  checks = 1;
  window.messages.clear();
  window.answers = {true, false};  // the ready prompt, then the check
  // The first run filled this cell, so it is emptied for the check that a cancelled row is not
  // written.
  workbook.cells.erase({3, 2});
  Run(ScrapeMode::Listing);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::RobotCheck(3)));
  EXPECT_EQ(window.labels.back(), u"3行目で中断しました");
  EXPECT_EQ(window.firstRowText, u"3");
  EXPECT_TRUE(workbook.At(3, 2).isEmpty());
  EXPECT_EQ(messages::RobotCheck(8),
            u"8行目の検索でロボット確認が表示されました。\nPelmoraのブラウザで確認を済ませてから、"
            u"OKを押してください。\nキャンセルを押すと、8行目で中断します。");
}

// The site's login page in place of results is left to the user as a robot check is, and so is
// a check that the start page shows when the row is searched again.
TEST_F(RunTest, ALoginAndACheckOnTheWayBackAreLeftToTheUserToo) {
  const std::u16string login = u"<h1>ログイン</h1><p>続けるにはログインしてください</p>";
  const std::u16string check = u"<p>ロボットではないことを確認してください</p>";
  // firstPage answers kw3's first search, starts answers the returns to the start page after it,
  // and waits counts one-second steps, so 30 is the first retry's wait.
  struct Case {
    const char* name;
    std::u16string firstPage;            // kw3's first search; then results
    int32_t firstStatus;
    std::vector<std::u16string> starts;  // the returns to the start page, then plain ones
    std::vector<std::u16string> prompts;
    size_t waits;
  };
  // A check or login met on the start page asks the user and then goes back there again, without
  // another wait: two logins in a row give two prompts but still 30 steps.
  const Case cases[] = {
      {"login for the search", login, 200, {}, {messages::LoginCheck(3)}, 0},
      {"a check on the start page", u"<p>busy</p>", 503, {check}, {messages::RobotCheck(3)}, 30},
      {"a login on the start page", u"<p>busy</p>", 503, {login, login},
       {messages::LoginCheck(3), messages::LoginCheck(3)}, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBrowser fresh;
    browser = fresh;
    window.messages.clear();
    window.labels.clear();
    window.waits.clear();
    workbook.cells.erase({3, 2});
    browser.page = [&](const std::u16string& keyword, int) {
      if (keyword == u"kw3" && browser.SearchesOf(keyword) == 1) return c.firstPage;
      return ListingPageFor(keyword);
    };
    browser.status = [&](const std::u16string& keyword) {
      return keyword == u"kw3" && browser.SearchesOf(keyword) == 1 ? c.firstStatus : 200;
    };
    browser.startPage = [&](int n) {
      if (static_cast<size_t>(n) < c.starts.size()) return PageMarkup{c.starts[n], 200};
      return PageMarkup{u"<form><input name=\"p\"></form>", 200};
    };
    Run(ScrapeMode::Listing);
    std::vector<std::u16string> expected{messages::kReady};
    expected.insert(expected.end(), c.prompts.begin(), c.prompts.end());
    expected.push_back(messages::kCompleted);
    EXPECT_THAT(window.MessageTexts(), ElementsAreArray(expected));
    EXPECT_EQ(browser.broughtToFront, static_cast<int>(c.prompts.size()));
    // The second search comes after the start page is clear, however many prompts that took.
    EXPECT_EQ(browser.SearchesOf(u"kw3"), 2);
    EXPECT_EQ(window.waits.size(), c.waits);
    ExpectListingRow(3, 3);
  }
  EXPECT_EQ(messages::LoginCheck(8),
            u"ヤフオクのログイン画面が表示されました。\nPelmoraのブラウザでログインしてから、"
            u"OKを押してください。\nキャンセルを押すと、8行目で中断します。");
  // 999999999 seconds are a little over 11574 days, rounded up to 11575, so that the user is not
  // told to come back too early.
  EXPECT_EQ(messages::WaitTooLong(2, 999999999),
            u"ヤフオクから約11575日は検索しないよう求められたため、\n2行目で中断しました。\n"
            u"11575日たってから、2行目から再実行してください。");
  // One second over three hours is rounded up to the next minute for the same reason.
  EXPECT_EQ(messages::WaitTooLong(2, 3 * 3600 + 1),
            u"ヤフオクから約3時間1分は検索しないよう求められたため、\n2行目で中断しました。\n"
            u"3時間1分たってから、2行目から再実行してください。");
}

// A stop while the window is being renewed ends the run before the row is searched.
TEST_F(RunTest, AStopDuringARenewalEndsTheRunBeforeTheRow) {
  browser.renewBefore = {1};
  // The stop arrives while the window for row 3 is being renewed. That renewal is not counted as
  // done, row 3 is not searched, and 3 is put in the first box.
  browser.duringRenewal = [&] { state.keepRunning = false; };
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2"));
  EXPECT_EQ(browser.renewals, 0);
  EXPECT_EQ(window.firstRowText, u"3");
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCancelled));
}

// Longer spans drop their small units rather than round them: 9 hours, 59 minutes and 59 seconds
// lose the seconds, and 26 hours and 61 seconds keep just the hours. A unit of zero is left out,
// so 60 seconds read as 1分.
TEST_F(RunTest, TimesInTheStatusLine) {
  // Durations as they are read aloud, never as a clock.
  const std::pair<long long, const char16_t*> spans[] = {
      {0, u"0秒"},          {9, u"9秒"},          {60, u"1分"},
      {104, u"1分44秒"},    {270, u"4分30秒"},    {3599, u"59分59秒"},
      {3600, u"1時間"},     {3720, u"1時間2分"},  {3600 * 9 + 59 * 60 + 59, u"9時間59分"},
      {3600 * 26 + 61, u"26時間"},
  };
  for (const auto& [seconds, text] : spans) EXPECT_EQ(messages::Duration(seconds), text) << seconds;
  EXPECT_EQ(messages::WorkingRow(5, 3, 5, 4), u"5行目を取得中（5行中3行完了・残り約4秒）");
  // Less than a second left still reads as time left.
  EXPECT_EQ(messages::WorkingRow(5, 4, 5, 0), u"5行目を取得中（5行中4行完了・残り約1秒）");
  // The largest row numbers still print in full, with no overflow in the counts.
  EXPECT_EQ(messages::WorkingRow(2147483647, 2147483646, 2147483647, 3600),
            u"2147483647行目を取得中（2147483647行中2147483646行完了・残り約1時間）");
  EXPECT_EQ(messages::PaceWait(3, 5, 1, 3), u"3行目の検索まであと5秒（3行中1行完了）");
  EXPECT_EQ(messages::Completed(5, 3720), u"5行を取得しました（所要時間1時間2分）");
}

}  // namespace
}  // namespace pelmora
