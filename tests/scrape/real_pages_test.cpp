// What the readers give on pages captured from the real site.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scrape/current.h"
#include "scrape/embedded.h"
#include "scrape/readers.h"
#include "common/utf.h"

namespace pelmora {
namespace {

std::u16string RealPage(const char* name) {
  const std::filesystem::path path = std::filesystem::path(PELMORA_REAL_PAGES) / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return Utf8ToUtf16(bytes.str());
}

#define LOAD_OR_SKIP(var, name)                                                      \
  const std::u16string var = RealPage(name);                                         \
  if (var.empty()) GTEST_SKIP() << "captured pages not found in " PELMORA_REAL_PAGES \
                                   " (" name ")";

std::u16string Replaced(std::u16string page, std::u16string_view what, std::u16string_view with) {
  for (size_t at = page.find(what); at != std::u16string::npos;
       at = page.find(what, at + with.size())) {
    page.replace(at, what.size(), with);
  }
  return page;
}

TEST(RealPages, ListingPageWithResults) {
  LOAD_OR_SKIP(page, "yahoo_search_ok.html");
  // As the browser serialises it, a no-break space is &nbsp;, which must not matter.
  EXPECT_EQ(ReadListingPage(Replaced(page, u"円", u"&nbsp;円"), u"k"),
            ReadListingPage(page, u"k"));
  EXPECT_EQ(ListingLayoutOf(page), PageLayout::Current);
  // The tab's 142件, the first item's 現在 3,440円 and the 即決 30,000円 beside it, whatever
  // keyword was typed (the page spells this one otherwise).
  const ListingFigures expected{CellValue::Text(u"142"), CellValue::Text(u"3440"),
                                CellValue::Text(u"30000")};
  EXPECT_EQ(ReadListingPage(page, u"遊戯王 psa 初期"), expected);
  EXPECT_EQ(ReadListingPage(page, u"腕時計"), expected);
}

TEST(RealPages, ListingPageWithoutResults) {
  LOAD_OR_SKIP(page, "yahoo_search_empty.html");
  EXPECT_EQ(ListingLayoutOf(page), PageLayout::Current);
  const ListingFigures zeros{CellValue::Number(0), CellValue::Number(0), CellValue::Number(0)};
  EXPECT_EQ(ReadListingPage(page, u"zzqxjvkw998877"), zeros);
  // The current tab's 0件 says so, without the words; and so does the no-results element alone.
  EXPECT_EQ(ReadListingPage(Replaced(page, u"見つかりませんでした", u""), u"k"), zeros);
  EXPECT_EQ(ReadListingPage(Replaced(page, u">0件<", u"><"), u"k"), zeros);
}

TEST(RealPages, ClosedSearchPageWithResults) {
  LOAD_OR_SKIP(page, "yahoo_closed_ok.html");
  EXPECT_EQ(SoldLayoutOf(page), PageLayout::Current);
  const SoldFigures figures{false, CellValue::Text(u"833"), CellValue::Text(u"343"),
                            CellValue::Text(u"27651")};
  EXPECT_EQ(ReadSoldPage(page), figures);
  EXPECT_EQ(ReadSoldHighest(page), u"1600000");
  EXPECT_EQ(SoldRow(figures, page),
            (SoldRowFigures{CellValue::Text(u"833"), CellValue::Text(u"343"),
                            CellValue::Text(u"27651"), CellValue::Text(u"1600000")}));
}

TEST(RealPages, ClosedSearchPageStatesTheSameFiguresInItsDataAndItsMarketBlock) {
  LOAD_OR_SKIP(page, "yahoo_closed_ok.html");
  const std::optional<std::u16string_view> data = EmbeddedPageData(page);
  ASSERT_TRUE(data);
  const SearchStatistics stats = FindSearchStatistics(*data);
  ASSERT_TRUE(stats.found);
  EXPECT_EQ(stats.total, u"833");
  EXPECT_EQ(stats.minPrice, u"343");
  EXPECT_EQ(stats.avgPrice, u"27651");
  EXPECT_EQ(stats.maxPrice, u"1600000");
  const MarketFigures market = ReadMarketBlock(page);
  EXPECT_EQ(market.count, stats.total);
  EXPECT_EQ(market.lowest, stats.minPrice);
  EXPECT_EQ(market.average, stats.avgPrice);
  EXPECT_EQ(market.highest, stats.maxPrice);

  // With the data's figures taken away the readers fall back on the block, and the row agrees.
  const std::u16string blockOnly = Replaced(page, u"\"statistics\"", u"\"statisticz\"");
  ASSERT_FALSE(FindSearchStatistics(*EmbeddedPageData(blockOnly)).found);
  EXPECT_EQ(SoldRow(ReadSoldPage(blockOnly), blockOnly), SoldRow(ReadSoldPage(page), page));
}

TEST(RealPages, ClosedSearchPageWithoutResults) {
  LOAD_OR_SKIP(page, "yahoo_closed_empty.html");
  EXPECT_EQ(SoldLayoutOf(page), PageLayout::Current);
  const SoldFigures expected{true, CellValue::Number(0), CellValue::Number(0),
                             CellValue::Number(0)};
  EXPECT_EQ(ReadSoldPage(page), expected);
  // The data's total of 0 says so as well, without the words; the block shows no figures.
  EXPECT_EQ(ReadSoldPage(Replaced(page, u"見つかりませんでした", u"")), expected);
  // Its no-results element says so where the data states no total.
  EXPECT_EQ(ReadSoldPage(Replaced(page, u"\"totalResultsAvailable\"", u"\"total\"")), expected);
  const MarketFigures market = ReadMarketBlock(page);
  EXPECT_EQ(market.lowest, std::nullopt);
  EXPECT_EQ(market.highest, std::nullopt);
}

}  // namespace
}  // namespace pelmora
