/*
 * Checks the listing and sold-page readers on made-up markup, down to the exact text or number
 * expected for a figure. The worked examples first pin marker positions (counted from 1, with 0
 * for not found) and the windows cut around them, then the reader's result for the same page, so a
 * failure shows at which step the two part. Page builders fill a fixed skeleton with varied parts
 * for the edge cases. Other tests take markers away and compare the one carried by the
 * MarkerMissing thrown, which fixes the order in which markers are looked for.
 */
#include <gtest/gtest.h>

#include "scrape/readers.h"
#include "scrape/scan.h"
#include "tests/scrape/missing_marker.h"

namespace pelmora {
namespace {

// Figures cut from a page are expected as text without commas, so 1,234件 is T(u"1234") and not a
// number.
CellValue T(std::u16string text) { return CellValue::Text(std::move(text)); }
// A page without results gives the number 0, while a price element without digits gives the empty
// text.
const CellValue kZero = CellValue::Number(0);

// Positions are UTF-16 units counted from 1: "head " takes 1 to 5, so the first 時計 stands at 6. A
// character added before a marker shifts the positions expected below.
constexpr char16_t kListingExample[] =
    u"head 時計 検索 body 時計 約1,234件 nav すべて th>出品者 td "
    u"class='Product__priceValue u-textRed'>2,980円 td>即決 td>3,500円 end";

// The prices fill a seven-unit window differently: 1,000 leaves room for "d>", 12,345 for ">"
// alone and 123,456 for nothing.
constexpr char16_t kSoldExample[] =
    u"h2>過去120日間に落札された商品 p>1,234件 dt>最安 dd>1,000円 dt>平均 dd>12,345円 "
    u"dt>最高 dd>123,456円 end";

struct Step {
  const char* name;
  int32_t actual, expected;
};

// Each price marker is searched from the one found before it, and the reader must then give the
// figures that these windows hold.
TEST(ListingReader, WorkedExampleStepByStep) {
  const std::u16string_view page = kListingExample;
  ASSERT_EQ(page.size(), 109u);
  const int32_t k = FindFrom(1, page, u"時計");
  // Starting at k + 1 rather than after the whole keyword lets a 約 inside the keyword match. For
  // an absent keyword k is 0, so the search covers the page from its first unit.
  const int32_t c = FindFrom(k + 1, page, u"約");
  const int32_t s1 = FindFrom(1, page, u"すべて");
  const int32_t s2 = FindFrom(s1, page, u">出品者");
  const int32_t s3 = FindFrom(s2, page, u"Product__priceValue u-textRed");
  const int32_t y = FindFrom(s3, page, u"円");
  const int32_t b = FindFrom(s3 + 5, page, u"即決");
  const Step steps[] = {{"1 not found", FindFrom(1, page, u"見つかりませんでした"), 0},
                        {"2.1 keyword", k, 6},
                        {"2.2 about", c, 20},
                        {"3.1", s1, 32},
                        {"3.2", s2, 38},
                        {"3.3", s3, 53},
                        {"3.4 yen", y, 89},
                        {"4.1 buy now", b, 94}};
  for (const auto& step : steps) EXPECT_EQ(step.actual, step.expected) << step.name;
  // Sixteen units from 20 reach 35, well past 件. Only the digits are kept, so anything numeric in
  // that stretch would join the count.
  EXPECT_EQ(TakeWindow(page, c, 16), u"約1,234件 nav すべて ");
  // The window runs from 53 + 5 = 58 for 89 - 58 = 31 units and ends just before 円. The tail of
  // the class name comes along but holds no digits.
  EXPECT_EQ(TakeWindow(page, s3 + 5, y - s3 - 5), u"ct__priceValue u-textRed'>2,980");
  // Fifty units from 94 would pass the page's end at 109, so the window is clipped to the 16 units
  // left.
  EXPECT_EQ(TakeWindow(page, b, 50), u"即決 td>3,500円 end");

  const ListingFigures expected{T(u"1234"), T(u"2980"), T(u"3500")};
  EXPECT_EQ(ReadListingPage(page, u"時計"), expected);
}

// A made-up listing page with the markers in the order of the real one.
std::u16string ListingPage(std::u16string before, std::u16string countPart,
                           std::u16string pricePart, std::u16string after) {
  // キーワード stands just before the count, so searching for that keyword leads to countPart. The
  // skeleton has no 即決 of its own; a case supplies it through one of the parts.
  return u"<html>" + before + u" <p>キーワード " + countPart + u"</p> <nav>すべて</nav>" +
         u"<th>出品者</th> <td class=\"Product__priceValue u-textRed\">" + pricePart + after +
         u"</html>";
}

TEST(ListingReader, EdgeCases) {
  struct Case {
    const char* name;
    std::u16string page, keyword;
    ListingFigures expected;
  };
  // Filler lengths matter here. 約9件 and 16 dots keep 約5件 out of the 16-unit count window, and 即決
  // with 48 dots fills the 50-unit window right up to 9円. Stray digits inside a window are kept:
  // the 3 of <h3> turns 12 into 123, and the 2 of 残り2日 turns 3500 into 35002.
  const Case cases[] = {
      {"no results beside listed items",
       ListingPage(u"見つかりませんでした", u"約5件", u"100円", u"即決 200円"), u"キーワード",
       {kZero, kZero, kZero}},
      {"no results on a page without any other marker", u"<p>見つかりませんでした</p>", u"x",
       {kZero, kZero, kZero}},
      {"keyword absent: the first 約 of the page", ListingPage(u"約9件" + std::u16string(16, u'.'), u"約5件", u"1円", u""),
       u"存在しない", {T(u"9"), T(u"1"), kZero}},
      {"keyword whose second unit is 約: the window starts inside it",
       ListingPage(u"", u"予約 約5件", u"1円", u""), u"予約", {T(u"5"), T(u"1"), kZero}},
      {"digits of markup inside the count window", ListingPage(u"", u"約12件<h3>", u"1円", u""),
       u"キーワード", {T(u"123"), T(u"1"), kZero}},
      {"price without digits is empty text", ListingPage(u"", u"約5件", u"-円", u""),
       u"キーワード", {T(u"5"), T(u""), kZero}},
      {"buy-now window without 円 is 0 though a price follows",
       ListingPage(u"", u"約5件", u"1円", u"即決" + std::u16string(48, u'.') + u"9円"),
       u"キーワード", {T(u"5"), T(u"1"), kZero}},
      {"digits after the 円 of the buy-now window are appended",
       ListingPage(u"", u"約5件", u"1円", u"即決 3,500円 残り2日"), u"キーワード",
       {T(u"5"), T(u"1"), T(u"35002")}},
      {"buy-now near the end of the markup", ListingPage(u"", u"約5件", u"1円", u"即決7円"),
       u"キーワード", {T(u"5"), T(u"1"), T(u"7")}},
      {"no 即決 after the first price", ListingPage(u"即決 5円", u"約5件", u"1円", u""),
       u"キーワード", {T(u"5"), T(u"1"), kZero}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadListingPage(c.page, c.keyword), c.expected) << c.name;
}

// 111円 stands before both anchors and 222円 between すべて and >出品者, so 333円 is the first price after
// the whole chain.
TEST(ListingReader, PriceElementBeforeTheAnchorsIsNotRead) {
  const std::u16string page =
      u"<i class=\"Product__priceValue u-textRed\">111円</i> 約3件 すべて "
      u"<i class=\"Product__priceValue u-textRed\">222円</i> >出品者 "
      u"<i class=\"Product__priceValue u-textRed\">333円</i>";
  EXPECT_EQ(ReadListingPage(page, u"k").price, T(u"333"));
}

// Only MarkerMissing is caught; another exception leaves the helper and fails the test instead of
// passing for a missing marker.
std::u16string MissingListingMarker(std::u16string page) {
  try {
    ReadListingPage(page, u"キーワード");
  } catch (const MarkerMissing& e) {
    return e.marker();
  }
  return u"(none)";
}

TEST(ListingReader, ReportsTheFirstMissingMarker) {
  const std::u16string full = ListingPage(u"", u"約5件", u"1円", u"");
  // Only the first occurrence is replaced. The marker must be in the page, since replace throws
  // when find gives npos.
  auto without = [&](std::u16string_view marker) {
    std::u16string page = full;
    page.replace(page.find(marker), marker.size(), u"#");
    return page;
  };
  EXPECT_EQ(MissingListingMarker(full), u"(none)");
  EXPECT_EQ(MissingListingMarker(without(u"約")), u"約");
  EXPECT_EQ(MissingListingMarker(without(u"すべて")), u"すべて");
  EXPECT_EQ(MissingListingMarker(without(u">出品者")), u">出品者");
  EXPECT_EQ(MissingListingMarker(without(u"Product__priceValue u-textRed")),
            u"Product__priceValue u-textRed");
  EXPECT_EQ(MissingListingMarker(without(u"円")), u"円");
  // The count is looked for before the price markers.
  EXPECT_EQ(MissingListingMarker(u"すべて"), u"約");
  // ">出品者" only counts after "すべて".
  EXPECT_EQ(MissingListingMarker(u"約1 >出品者 すべて"), u">出品者");
}

TEST(SoldReader, WorkedExampleStepByStep) {
  const std::u16string_view page = kSoldExample;
  ASSERT_EQ(page.size(), 82u);
  const int32_t h = FindFrom(1, page, u"過去120日間に落札された商品");
  const int32_t n = FindFrom(h, page, u"件");
  const int32_t m1 = FindFrom(h, page, u"最安");
  const int32_t m = FindFrom(m1, page, u"円");
  const int32_t a1 = FindFrom(m, page, u"平均");
  const int32_t a = FindFrom(a1, page, u"円");
  // The highest price is searched from the heading rather than from the average, so 最高 may stand
  // before the other prices.
  const int32_t x1 = FindFrom(h, page, u"最高");
  const int32_t x = FindFrom(x1, page, u"円");
  const Step steps[] = {{"heading", h, 4}, {"件", n, 27},   {"最安", m1, 32}, {"円 1", m, 43},
                        {"平均", a1, 48},  {"円 2", a, 60}, {"最高", x1, 65}, {"円 3", x, 78}};
  for (const auto& step : steps) EXPECT_EQ(step.actual, step.expected) << step.name;
  EXPECT_EQ(TakeWindow(page, n - 5, 5), u"1,234");
  // The seven units before 円 at 43 are 36 to 42. Everything up to and including the first > is
  // dropped, which leaves 1,000.
  EXPECT_EQ(TakeWindow(page, m - 7, 7), u"d>1,000");
  EXPECT_EQ(TakeWindow(page, a - 7, 7), u">12,345");
  EXPECT_EQ(TakeWindow(page, x - 7, 7), u"123,456");

  const SoldFigures expected{false, T(u"1234"), T(u"1000"), T(u"12345")};
  EXPECT_EQ(ReadSoldPage(page), expected);
  EXPECT_EQ(ReadSoldHighest(page), u"123456");
}

std::u16string SoldPage(std::u16string count, std::u16string lowest, std::u16string average,
                        std::u16string highest) {
  return u"<h2>過去120日間に落札された商品</h2><p>" + count + u"件</p><dt>最安</dt><dd>" + lowest +
         u"円</dd><dt>平均</dt><dd>" + average + u"円</dd><dt>最高</dt><dd>" + highest +
         u"円</dd>";
}

TEST(SoldReader, EdgeCases) {
  struct Case {
    const char* name;
    std::u16string page;
    SoldFigures expected;
    std::u16string highest;
  };
  // Windows count back from their closing marker: five units before 件 and seven before 円. So
  // 12,345 keeps 2,345, <h3>12件 gives "h3>12" and thus 312, and 1,234,567 keeps 234,567. With
  // >1>2円 the cut falls after the first >, and the digits of "1>2" make 12.
  const Case cases[] = {
      {"count of more than five units loses its head", SoldPage(u"12,345", u"1", u"2", u"3"),
       {false, T(u"2345"), T(u"1"), T(u"2")}, u"3"},
      {"short count takes markup with it", u"<b>過去120日間に落札された商品</b><h3>12件 最安 >1円 "
                                           u"平均 >2円 最高 >3円",
       {false, T(u"312"), T(u"1"), T(u"2")}, u"3"},
      {"price of more than seven units loses its head",
       SoldPage(u"1", u"1,234,567", u"123,456", u"9"), {false, T(u"1"), T(u"234567"),
       T(u"123456")}, u"9"},
      {"> just before 円 gives the empty text", SoldPage(u"1", u"", u"5", u""),
       {false, T(u"1"), T(u""), T(u"5")}, u""},
      {"only the first > of the window counts",
       u"過去120日間に落札された商品 1件 最安 >1>2円 平均 >2円 最高 >3円",
       {false, T(u"1"), T(u"12"), T(u"2")}, u"3"},
      {"平均 before the lowest price's 円 is passed over",
       u"過去120日間に落札された商品 1件 最安 平均 >5円 平均 >6円 最高 >7円",
       {false, T(u"1"), T(u"5"), T(u"6")}, u"7"},
      {"highest is looked for from the heading",
       u"過去120日間に落札された商品 1件 最高 >9円 最安 >5円 平均 >6円 最高 >7円",
       {false, T(u"1"), T(u"5"), T(u"6")}, u"9"},
  };
  // The highest price has a reader of its own, so both are run on the same page.
  for (const auto& c : cases) {
    EXPECT_EQ(ReadSoldPage(c.page), c.expected) << c.name;
    EXPECT_EQ(ReadSoldHighest(c.page), c.highest) << c.name;
  }
}

TEST(SoldReader, NoResultsWinsOverEveryOtherMarker) {
  const SoldFigures expected{true, kZero, kZero, kZero};
  // The words stand after a full set of figures here, and they still decide the result.
  EXPECT_EQ(ReadSoldPage(SoldPage(u"1", u"2", u"3", u"4") + u"見つかりませんでした"), expected);
  EXPECT_EQ(ReadSoldPage(u"見つかりませんでした"), expected);
}

TEST(SoldReader, ReportsTheFirstMissingMarker) {
  const std::u16string full = SoldPage(u"1", u"2", u"3", u"4");
  auto without = [&](std::u16string_view marker, size_t from = 0) {
    std::u16string page = full;
    page.replace(page.find(marker, from), marker.size(), u"#");
    return page;
  };
  // The inner lambda owns a copy of the page, because MissingMarkerOf calls it without arguments
  // after the outer call has returned.
  auto page = [](std::u16string p) { return [p] { return ReadSoldPage(p); }; };
  auto highest = [](std::u16string p) { return [p] { return ReadSoldHighest(p); }; };
  EXPECT_EQ(MissingMarkerOf(page(full)), u"(none)");
  EXPECT_EQ(MissingMarkerOf(page(without(u"過去120日間に落札された商品"))),
            u"過去120日間に落札された商品");
  EXPECT_EQ(MissingMarkerOf(page(without(u"件"))), u"件");
  EXPECT_EQ(MissingMarkerOf(page(without(u"最安"))), u"最安");
  EXPECT_EQ(MissingMarkerOf(page(without(u"平均"))), u"平均");
  EXPECT_EQ(MissingMarkerOf(page(u"過去120日間に落札された商品 1件 最安")), u"円");
  // The 円 of the lowest price stands before 平均, so it cannot serve as the end of the average.
  EXPECT_EQ(MissingMarkerOf(page(u"過去120日間に落札された商品 1件 最安 1円 平均")), u"円");
  // The sold figures need no highest price, and the highest price no count.
  EXPECT_EQ(MissingMarkerOf(page(without(u"最高"))), u"(none)");
  EXPECT_EQ(MissingMarkerOf(highest(without(u"最高"))), u"最高");
  EXPECT_EQ(MissingMarkerOf(highest(without(u"過去120日間に落札された商品"))),
            u"過去120日間に落札された商品");
  EXPECT_EQ(MissingMarkerOf(highest(u"過去120日間に落札された商品 最高")), u"円");
  EXPECT_EQ(ReadSoldHighest(u"過去120日間に落札された商品 最高 >8円"), u"8");
}

TEST(PriceBeforeYen, CutsAfterTheFirstTagEnd) {
  const std::u16string text = u"xxxxxxxxd>1,000円";
  // The position of the last unit equals the size, so 16 is the 円 itself and the window is units 9
  // to 15, "d>1,000".
  EXPECT_EQ(PriceBeforeYen(text, static_cast<int32_t>(text.size())), u"1000");
  EXPECT_EQ(PriceBeforeYen(u"1234567円", 8), u"1234567");
  EXPECT_EQ(PriceBeforeYen(u"abcdef>円", 8), u"");
}

}  // namespace
}  // namespace pelmora
