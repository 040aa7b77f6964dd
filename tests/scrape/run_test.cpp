#include "scrape/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.h"

namespace pelmora {
namespace {

using fakes::FakeBrowser;
using fakes::FakeSound;
using fakes::FakeWindow;
using fakes::FakeWorkbook;
using ::testing::ElementsAre;

CellValue T(std::u16string text) { return CellValue::Text(std::move(text)); }
const CellValue kZero = CellValue::Number(0);

// Figures of a keyword "kwN": N hits, price N*100, buy-now N*1000; sold N, N*10, N*20, N*30.
std::u16string N(const std::u16string& keyword) { return DigitsOnly(keyword); }

std::u16string ListingPageFor(const std::u16string& keyword) {
  return u"<title>" + keyword + u"</title><p>" + keyword + u" 約" + N(keyword) +
         u"件</p> すべて <th>出品者</th><span class=\"Product__priceValue u-textRed\">" +
         N(keyword) + u"00円</span> 即決 " + N(keyword) + u"000円";
}

std::u16string SoldPageFor(const std::u16string& keyword, int fetch) {
  const std::u16string n = N(keyword);
  return u"<h2>過去120日間に落札された商品</h2><p>" + n + u"件</p> 最安 <b>" + n +
         u"0円</b> 平均 <b>" + n + u"1円</b> 最高 <b>" + n + (fetch == 0 ? u"2" : u"3") +
         u"円</b>";
}

// The same figures on pages of the site's current layout.
std::u16string CurrentListingPageFor(const std::u16string& keyword) {
  const std::u16string n = N(keyword);
  return u"<ul><li class=\"Tab__item Tab__item--current\"><span class=\"Tab__subText\">" + n +
         u"件</span></li></ul><span class=\"Product__price\"><span class=\"Product__label\">現在"
         u"</span><span class=\"Product__priceValue\">" +
         n +
         u"00<!-- -->円</span></span><span class=\"Product__price\"><span "
         u"class=\"Product__label\">即決</span>\n" +
         std::u16string(60, u' ') + u"<span class=\"Product__priceValue\">" + n +
         u"000<!-- -->円</span></span>";
}

std::u16string CurrentSoldPageFor(const std::u16string& keyword, int fetch) {
  const std::u16string n = N(keyword);
  return u"<script id=\"__NEXT_DATA__\" type=\"application/json\">{\"totalResultsAvailable\":" + n +
         u",\"statistics\":{\"minPrice\":" + n + u"0,\"avgPrice\":" + n + u"1,\"maxPrice\":" + n +
         (fetch == 0 ? u"2" : u"3") + u"}}</script>";
}

class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    for (int32_t row = 1; row <= 20; ++row) {
      workbook.cells[{row, 1}] = T(u"kw" + NumberText(row));
    }
    browser.page = [this](const std::u16string& keyword, int fetch) {
      if (keyword == noResultsKeyword) return std::u16string(u"<p>見つかりませんでした</p>");
      return mode == ScrapeMode::Listing ? ListingPageFor(keyword) : SoldPageFor(keyword, fetch);
    };
  }

  void Run(ScrapeMode m) {
    mode = m;
    RunScrape(state, m, links);
  }
  std::vector<std::u16string> Keywords() const {
    std::vector<std::u16string> keywords;
    for (const auto& s : browser.submissions) keywords.push_back(s.keyword);
    return keywords;
  }
  std::vector<std::u16string> Fields() const {
    std::vector<std::u16string> fields;
    for (const auto& s : browser.submissions) fields.push_back(s.fieldName);
    return fields;
  }
  void ExpectListingRow(int32_t row, int n) {
    const std::u16string d = NumberText(n);
    EXPECT_EQ(workbook.At(row, 2), T(d)) << "row " << row;
    EXPECT_EQ(workbook.At(row, 3), T(d + u"00")) << "row " << row;
    EXPECT_EQ(workbook.At(row, 4), T(d + u"000")) << "row " << row;
  }
  void ExpectUntouched(int32_t row, int32_t fromCol, int32_t toCol) {
    for (int32_t col = fromCol; col <= toCol; ++col) {
      EXPECT_TRUE(workbook.At(row, col).isEmpty()) << "row " << row << " col " << col;
    }
  }

  ScrapeMode mode = ScrapeMode::Listing;
  std::u16string noResultsKeyword = u"none";
  FakeWindow window;
  FakeWorkbook workbook;
  FakeBrowser browser;
  FakeSound sound;
  RunLinks links{window, workbook, browser, sound,
                 RunSettings{u"https://site.test/", u"https://site.test/search/advanced?p=",
                             u"/sounds/done.oga"}};
  RunState state;
};

TEST_F(RunTest, NoWorkbookNamedTouchesNothing) {
  window.textFile = u"";
  Run(ScrapeMode::Listing);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kNoWorkbook));
  EXPECT_EQ(window.messages[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(workbook.attaches, 0);
  EXPECT_TRUE(browser.attachedUrls.empty());
  EXPECT_TRUE(sound.played.empty());
}

TEST_F(RunTest, OnlyAnEmptyBoxMeansNoWorkbook) {
  for (const std::u16string text : {u"C:\\", u" ", u"\u3000", u"C:"}) {
    FakeWorkbook fresh;
    RunLinks other{window, fresh, browser, sound, links.settings};
    window.textFile = text;
    window.answers = {false};
    RunScrape(state, ScrapeMode::Listing, other);
    EXPECT_EQ(fresh.attaches, 1);
    EXPECT_EQ(state.filePath, text);
  }
}

TEST_F(RunTest, CompletedListingRun) {
  Run(ScrapeMode::Listing);
  EXPECT_THAT(browser.attachedUrls, ElementsAre(u"https://site.test/"));
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3", u"kw4"));
  EXPECT_THAT(Fields(), ElementsAre(u"p", u"p", u"p"));
  for (int32_t row = 2; row <= 4; ++row) ExpectListingRow(row, row);
  for (int32_t row = 2; row <= 4; ++row) ExpectUntouched(row, 5, 8);
  ExpectUntouched(1, 2, 8);
  ExpectUntouched(5, 2, 8);
  // Columns 2, 3, 4 in this order, row by row.
  EXPECT_EQ(workbook.writes.front(), std::make_pair(2, 2));
  EXPECT_EQ(workbook.writes[2], std::make_pair(2, 4));
  EXPECT_EQ(workbook.writes.size(), 9u);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCompleted));
  EXPECT_EQ(window.messages[0].buttons, MessageButtons::OkCancel);
  EXPECT_THAT(sound.played, ElementsAre(u"/sounds/done.oga"));
  EXPECT_THAT(window.labels, ElementsAre(u"2", u"3", u"4"));
  EXPECT_EQ(state.browser, nullptr);
  EXPECT_EQ(state.pageHtml, ListingPageFor(u"kw4"));
  EXPECT_EQ(state.filePath, window.textFile);
}

TEST_F(RunTest, CancelAtThePromptWorksNoRowAndReadsNoRowText) {
  window.answers = {false};
  Run(ScrapeMode::Listing);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady));
  EXPECT_EQ(window.rowTextReads, 0);
  EXPECT_TRUE(browser.submissions.empty());
  EXPECT_TRUE(sound.played.empty());
  EXPECT_EQ(state.browser, browser.tab);  // the attached window is kept
}

TEST_F(RunTest, RangeOfRows) {
  struct Case {
    std::u16string kaisi, saishu;
    std::vector<std::u16string> keywords;
  };
  const Case cases[] = {
      {u"5", u"5", {u"kw5"}},
      {u"7", u"6", {}},  // final below start: straight to completion
      {u" 3\t", u"\u30004 ", {u"kw3", u"kw4"}},
  };
  for (const auto& c : cases) {
    browser.submissions.clear();
    window.messages.clear();
    sound.played.clear();
    window.textKaisi = c.kaisi;
    window.textSaishu = c.saishu;
    Run(ScrapeMode::Listing);
    EXPECT_EQ(Keywords(), c.keywords);
    EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCompleted));
    EXPECT_EQ(sound.played.size(), 1u);
  }
}

TEST_F(RunTest, BadRowTextsEndTheRunAfterThePrompt) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"", u"4"},   {u"abc", u"4"}, {u"1.5", u"4"}, {u"0", u"4"}, {u"-1", u"4"},
      {u"2", u"2147483648"}, {u"2", u"1e3"}, {u"+2", u"4"}, {u"２", u"4"}, {u"2 3", u"4"},
  };
  for (const auto& [kaisi, saishu] : cases) {
    window.messages.clear();
    window.textKaisi = kaisi;
    window.textSaishu = saishu;
    Run(ScrapeMode::Listing);
    EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kBadRows));
  }
  EXPECT_TRUE(browser.submissions.empty());
  EXPECT_TRUE(workbook.writes.empty());
  EXPECT_EQ(ParseRowText(u"2147483647"), 2147483647);
}

TEST_F(RunTest, LastRowOfTheSheetRangeDoesNotOverflow) {
  window.textKaisi = window.textSaishu = u"2147483647";
  workbook.cells[{2147483647, 1}] = T(u"kw9");
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw9"));
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCompleted));
}

TEST_F(RunTest, EmptyKeywordEndsTheRunSilently) {
  window.textSaishu = u"10";
  workbook.cells.erase({5, 1});
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3", u"kw4"));
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady));
  EXPECT_EQ(window.labels.back(), u"5");
  EXPECT_TRUE(sound.played.empty());
  ExpectUntouched(5, 2, 8);
  ExpectUntouched(6, 2, 8);
  EXPECT_EQ(state.browser, browser.tab);
}

TEST_F(RunTest, KeywordsOfOtherKindsAreSubmittedInTheirTextForm) {
  workbook.cells[{2, 1}] = CellValue::Number(0);
  workbook.cells[{3, 1}] = CellValue::Number(1234);
  workbook.cells[{4, 1}] = T(u"");
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"0", u"1234"));
}

TEST_F(RunTest, StopDuringARowEndsTheRunAtTheNextRow) {
  window.textSaishu = u"6";
  browser.duringWait = [&] {
    if (browser.submissions.back().keyword == u"kw3") state.keepRunning = false;
  };
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3"));
  ExpectListingRow(3, 3);
  ExpectUntouched(4, 2, 8);
  EXPECT_EQ(window.labels.back(), u"4");
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCancelled));
  EXPECT_TRUE(sound.played.empty());
}

TEST_F(RunTest, StopTakenInTheRowsOwnEventPass) {
  window.onEvents = [&] {
    if (window.labels.back() == u"3") state.keepRunning = false;
  };
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2"));
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCancelled));
}

TEST_F(RunTest, StopDuringTheLastRowIsNotNoticed) {
  browser.duringWait = [&] { state.keepRunning = false; };
  window.textKaisi = window.textSaishu = u"4";
  Run(ScrapeMode::Listing);
  EXPECT_THAT(window.MessageTexts(), ElementsAre(messages::kReady, messages::kCompleted));
  ExpectListingRow(4, 4);
}

TEST_F(RunTest, StopBeforeARunAndRestartFromTheStartRow) {
  state.keepRunning = false;  // a Stop between runs
  browser.duringWait = [&] { state.keepRunning = false; };
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2"));
  browser.duringWait = nullptr;
  Run(ScrapeMode::Listing);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw2", u"kw3", u"kw4"));
  EXPECT_EQ(window.MessageTexts().back(), messages::kCompleted);
}

TEST_F(RunTest, SoldRunFieldsColumnsAndTheSecondFetch) {
  window.textKaisi = u"5";
  window.textSaishu = u"7";
  workbook.cells[{6, 1}] = T(noResultsKeyword);
  Run(ScrapeMode::Sold);
  EXPECT_THAT(browser.attachedUrls, ElementsAre(u"https://site.test/search/advanced?p="));
  EXPECT_THAT(Fields(), ElementsAre(u"va", u"p", u"p"));
  // Columns 5-7 from the first markup, 8 from the second.
  EXPECT_EQ(workbook.At(5, 5), T(u"5"));
  EXPECT_EQ(workbook.At(5, 6), T(u"50"));
  EXPECT_EQ(workbook.At(5, 7), T(u"51"));
  EXPECT_EQ(workbook.At(5, 8), T(u"53"));
  for (int32_t col = 5; col <= 8; ++col) EXPECT_EQ(workbook.At(6, col), kZero);
  EXPECT_EQ(workbook.At(7, 8), T(u"73"));
  EXPECT_EQ(browser.fetches, 2 + 1 + 2);  // one fetch for the no-results page
  for (int32_t row = 5; row <= 7; ++row) ExpectUntouched(row, 2, 4);
  EXPECT_EQ(window.MessageTexts().back(), messages::kCompleted);
}

TEST_F(RunTest, UnreadableListingPageEndsTheRunAtThatRow) {
  browser.page = [](const std::u16string& keyword, int) {
    return keyword == u"kw3" ? u"<html>no figures</html>" : ListingPageFor(keyword);
  };
  Run(ScrapeMode::Listing);
  ExpectListingRow(2, 2);
  ExpectUntouched(3, 2, 8);
  EXPECT_THAT(Keywords(), ElementsAre(u"kw2", u"kw3"));
  EXPECT_THAT(window.MessageTexts(),
              ElementsAre(messages::kReady,
                          u"3行目のページから数値を読み取れませんでした（「約」が見つかりません）。" +
                              std::u16string(messages::kUnreadableAdvice)));
  EXPECT_TRUE(sound.played.empty());
}

TEST_F(RunTest, PagesOfEitherLayoutInOneRun) {
  browser.page = [this](const std::u16string& keyword, int fetch) {
    const bool current = keyword == u"kw3";
    if (mode == ScrapeMode::Listing) {
      return current ? CurrentListingPageFor(keyword) : ListingPageFor(keyword);
    }
    return current ? CurrentSoldPageFor(keyword, fetch) : SoldPageFor(keyword, fetch);
  };
  Run(ScrapeMode::Listing);
  for (int32_t row = 2; row <= 4; ++row) ExpectListingRow(row, row);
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

TEST_F(RunTest, ACurrentLayoutPageEndsTheRunNamingTheElementItLacks) {
  browser.page = [](const std::u16string& keyword, int) {
    std::u16string page = CurrentListingPageFor(keyword);
    if (keyword == u"kw3") page.replace(page.find(u"Tab__subText"), 12, u"Tab__note");
    return page;
  };
  Run(ScrapeMode::Listing);
  ExpectListingRow(2, 2);
  ExpectUntouched(3, 2, 8);
  EXPECT_EQ(window.MessageTexts().back(),
            u"3行目のページから数値を読み取れませんでした（「Tab__subText」が見つかりません）。" +
                std::u16string(messages::kUnreadableAdvice));
}

// Row 3's page in place of results, in both modes: the run ends there with the refusal named,
// row 2 written, rows 3 and 4 untouched; the current layout's no-results page with 404 is
// results, a page of a changed layout keeps its own message.
// The current layout's no-results page, as either search serves it.
const std::u16string kTodayNoResults =
    u"<ul class=\"Tab__items\"><li class=\"Tab__item Tab__item--current\"><span "
    u"class=\"Tab__subText\">0件</span></li></ul><div class=\"Empty\">見つかりませんでした</div>"
    u"<script id=\"__NEXT_DATA__\">{\"totalResultsAvailable\":0,\"statistics\":{}}</script>";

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
       u"3行目で処理を中断しました（サイトが検索に応じませんでした：HTTP 503）。"},
      {"429 with its page", limit, 429,
       u"3行目で処理を中断しました（サイトが検索に応じませんでした：アクセス制限、HTTP 429）。"},
      {"verification at 200", u"<p>ロボットではないことを確認してください</p>", 200,
       u"3行目で処理を中断しました（サイトが検索に応じませんでした：ロボット確認）。"},
      {"region block at 200", u"<p>お住まいの地域からはご利用いただけません</p>", 200,
       u"3行目で処理を中断しました（サイトが検索に応じませんでした：地域制限）。"},
      {"no results at 404", kTodayNoResults, 404, u""},
      {"the original layout's no-results words at 404", u"<p>見つかりませんでした</p>", 404,
       u"3行目で処理を中断しました（サイトが検索に応じませんでした：HTTP 404）。"},
      {"the site's page for a moved address, with a search box",
       u"<form action=\"/search/search\"><input name=\"p\"></form>"
       u"<p>お探しのページが見つかりませんでした</p>",
       404, u"3行目で処理を中断しました（サイトが検索に応じませんでした：HTTP 404）。"},
      {"unknown page at 200", u"<p>ようこそ</p>", 200, u""},
  };
  for (const ScrapeMode m : {ScrapeMode::Listing, ScrapeMode::Sold}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (m == ScrapeMode::Listing ? ", listing" : ", sold"));
      workbook.cells.clear();
      for (int32_t row = 2; row <= 4; ++row) workbook.cells[{row, 1}] = T(u"kw" + NumberText(row));
      window.messages.clear();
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
         b.page = [](const std::u16string& keyword, int fetch) {
           if (keyword == u"kw3" && fetch == 1) return std::u16string(u"<html>blocked</html>");
           return SoldPageFor(keyword, fetch);
         };
       },
       u"3行目のページから数値を読み取れませんでした（「過去120日間に落札された商品」が見つ"
       u"かりません）。" +
           std::u16string(messages::kUnreadableAdvice)},
      {"second fetch fails",
       [this](FakeBrowser& b) {
         b.fail = [this](const char* step) {
           if (std::string(step) == "html" && state.currentRow == 3 && browser.fetches == 3)
             throw LinkError(u"ブラウザのウィンドウが閉じられました");
         };
       },
       u"3行目で処理を中断しました（ブラウザのウィンドウが閉じられました）。"},
  };
  for (const Case& c : cases) {
    FakeWorkbook sheet;
    for (int32_t row = 1; row <= 20; ++row) sheet.cells[{row, 1}] = T(u"kw" + NumberText(row));
    for (int32_t col = 5; col <= 8; ++col) sheet.cells[{3, col}] = T(u"old");
    FakeBrowser fresh;
    fresh.page = SoldPageFor;
    c.spoil(fresh);
    browser = fresh;
    RunLinks other{window, sheet, browser, sound, links.settings};
    RunScrape(state, ScrapeMode::Sold, other);
    EXPECT_EQ(sheet.At(2, 8), T(u"23")) << c.name;
    for (int32_t col = 5; col <= 8; ++col) EXPECT_EQ(sheet.At(3, col), T(u"old")) << c.name;
    EXPECT_EQ(window.MessageTexts().back(), c.message) << c.name;
  }
}

TEST_F(RunTest, LinkFailureMidRunKeepsTheRowsBefore) {
  const char* steps[] = {"submit", "wait", "wait2", "html"};
  for (const char* failing : steps) {
    FakeWorkbook sheet;
    for (int32_t row = 1; row <= 20; ++row) sheet.cells[{row, 1}] = T(u"kw" + NumberText(row));
    RunLinks other{window, sheet, browser, sound, links.settings};
    browser.submissions.clear();
    window.messages.clear();
    browser.fail = [&](const char* step) {
      if (std::string(step) == failing && state.currentRow == 3)
        throw LinkError(u"ブラウザのウィンドウが閉じられました");
    };
    RunScrape(state, ScrapeMode::Listing, other);
    EXPECT_EQ(sheet.At(2, 4), T(u"2000")) << failing;
    EXPECT_TRUE(sheet.At(3, 2).isEmpty()) << failing;
    EXPECT_EQ(window.MessageTexts().back(),
              u"3行目で処理を中断しました（ブラウザのウィンドウが閉じられました）。")
        << failing;
  }
  EXPECT_TRUE(sound.played.empty());
}

TEST_F(RunTest, WorkbookFailures) {
  // A write that fails in the middle of row 3: row 2 stays, the run names row 3.
  workbook.beforeAccess = [](int32_t row, int32_t col) {
    if (row == 3 && col == 3) throw LinkError(u"ワークブックが閉じられました");
  };
  Run(ScrapeMode::Listing);
  ExpectListingRow(2, 2);
  EXPECT_EQ(window.MessageTexts().back(),
            u"3行目で処理を中断しました（ワークブックが閉じられました）。");

  // No worksheet attached at all: the first cell read fails at the start row.
  struct NoSheet : FakeWorkbook {
    void AttachWorkbook(RunState&) override { throw std::runtime_error("office gone"); }
  } none;
  RunLinks other{window, none, browser, sound, links.settings};
  RunState fresh;
  RunScrape(fresh, ScrapeMode::Listing, other);
  EXPECT_EQ(window.MessageTexts().back(), u"2行目で処理を中断しました（ワークシートがありません）。");
}

TEST_F(RunTest, BrowserAttachFailureEndsTheRunBeforeThePrompt) {
  browser.fail = [](const char* step) {
    if (std::string(step) == "attach") throw LinkError(u"ブラウザを起動できませんでした");
  };
  Run(ScrapeMode::Sold);
  EXPECT_THAT(window.MessageTexts(),
              ElementsAre(u"処理を中断しました（ブラウザを起動できませんでした）。"));
  EXPECT_EQ(state.browser, nullptr);
}

}  // namespace
}  // namespace pelmora
