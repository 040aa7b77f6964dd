// What the readers give on pages captured from the real site.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scrape/readers.h"
#include "scrape/utf.h"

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

TEST(RealPages, ListingPageWithResults) {
  LOAD_OR_SKIP(page, "yahoo_search_ok.html");
  const ListingFigures figures = ReadListingPage(page, u"遊戯王 psa 初期");
  // The page spells the keyword otherwise, so the count comes from its first 約 (約142件出品中).
  EXPECT_EQ(figures.count, CellValue::Text(u"142"));
  EXPECT_EQ(figures.price, CellValue::Text(u"3440"));
  // Today's markup indents the 30,000円 beyond the 50 units that begin with 即決.
  EXPECT_EQ(figures.buyNow, CellValue::Number(0));
}

TEST(RealPages, ListingPageWithoutResults) {
  LOAD_OR_SKIP(page, "yahoo_search_empty.html");
  const ListingFigures zeros{CellValue::Number(0), CellValue::Number(0), CellValue::Number(0)};
  EXPECT_EQ(ReadListingPage(page, u"zzqxjvkw998877"), zeros);
}

TEST(RealPages, TodaysClosedSearchPageLacksTheSoldHeading) {
  LOAD_OR_SKIP(page, "yahoo_closed_ok.html");
  try {
    ReadSoldPage(page);
    FAIL() << "the page was read although its heading is gone";
  } catch (const MarkerMissing& e) {
    EXPECT_EQ(e.marker(), u"過去120日間に落札された商品");
  }
}

TEST(RealPages, ClosedSearchPageWithoutResults) {
  LOAD_OR_SKIP(page, "yahoo_closed_empty.html");
  const SoldFigures expected{true, CellValue::Number(0), CellValue::Number(0),
                             CellValue::Number(0)};
  EXPECT_EQ(ReadSoldPage(page), expected);
}

}  // namespace
}  // namespace pelmora
