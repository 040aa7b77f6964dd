// The readers on made-up pages of the site's current layout, and how that layout is told apart.
#include <gtest/gtest.h>

#include <string>

#include "scrape/current.h"
#include "scrape/embedded.h"
#include "scrape/readers.h"

namespace pelmora {
namespace {

CellValue T(std::u16string text) { return CellValue::Text(std::move(text)); }
const CellValue kZero = CellValue::Number(0);

template <class Read>
std::u16string MissingMarkerOf(Read read) {
  try {
    read();
  } catch (const MarkerMissing& e) {
    return e.marker();
  }
  return u"(none)";
}

// --- Listing pages ----------------------------------------------------------------------------

std::u16string Tab(bool current, std::u16string_view text, std::u16string_view count) {
  return u"<li class=\"Tab__item" + std::u16string(current ? u" Tab__item--current" : u"") +
         u"\">\n  <div class=\"Tab__itemInner\"><span class=\"Tab__text\">" + std::u16string(text) +
         u"</span>\n  <span class=\"Tab__subText\">" + std::u16string(count) +
         u"</span></div></li>";
}

// An item price block, its value indented as the site indents it.
std::u16string Price(std::u16string_view label, std::u16string_view value) {
  return u"<span class=\"Product__price\">\n    <span class=\"Product__label\">" +
         std::u16string(label) + u"</span>\n" + std::u16string(40, u' ') +
         u"<span class=\"Product__priceValue u-textRed\">" + std::u16string(value) +
         u"</span>\n</span>";
}

std::u16string Item(std::u16string_view prices) {
  return u"<li class=\"Product\"><a class=\"Product__titleLink\">品 約2件 即決 9円</a>"
         u"<div class=\"Product__priceInfo\">" +
         std::u16string(prices) + u"</div><p class=\"Product__time\">残り3日</p></li>\n";
}

std::u16string Listing(std::u16string_view tabs, std::u16string_view items,
                       std::u16string_view before = u"") {
  return u"<html><head><title>「腕時計」の検索結果</title></head><body>" + std::u16string(before) +
         u"<ul class=\"Tab__items\">" + std::u16string(tabs) +
         u"</ul><ul class=\"Products__items\">" + std::u16string(items) + u"</ul></body></html>";
}

const std::u16string kTabs = Tab(true, u"すべて", u"1,234件") + Tab(false, u"定額", u"25件");

TEST(CurrentListing, ReadsTheShownTabAndThePriceBlocks) {
  struct Case {
    const char* name;
    std::u16string page;
    ListingFigures expected;
  };
  const Case cases[] = {
      {"count of the current tab, price and buy-now of the first item",
       Listing(kTabs, Item(Price(u"現在", u"3,440円") + Price(u"即決", u"30,000円"))),
       {T(u"1234"), T(u"3440"), T(u"30000")}},
      {"the current tab need not be the first",
       Listing(Tab(false, u"すべて", u"500件") + Tab(true, u"オークション", u"117件"),
               Item(Price(u"現在", u"1円"))),
       {T(u"117"), T(u"1"), kZero}},
      {"buy-now of a later item when the first has none",
       Listing(kTabs, Item(Price(u"現在", u"100円")) + Item(Price(u"現在", u"200円")) +
                          Item(Price(u"現在", u"300円") + Price(u"即決", u"400円"))),
       {T(u"1234"), T(u"100"), T(u"400")}},
      {"a buy-now price before the first current price is not read",
       Listing(kTabs, Item(Price(u"即決", u"5円")) + Item(Price(u"現在", u"1円")) +
                          Item(Price(u"即決", u"7円"))),
       {T(u"1234"), T(u"1"), T(u"7")}},
      {"no buy-now price after the first current price",
       Listing(kTabs, Item(Price(u"即決", u"5円") + Price(u"現在", u"1円"))),
       {T(u"1234"), T(u"1"), kZero}},
      {"figures split from their unit by comments",
       Listing(Tab(true, u"すべて", u"142<!-- -->件"),
               Item(Price(u"現在", u"3,440<!-- -->円") + Price(u"即決", u"3<!---->0,000 円"))),
       {T(u"142"), T(u"3440"), T(u"30000")}},
      {"recommended items and script templates before the results are not read",
       Listing(kTabs, Item(Price(u"現在", u"8円") + Price(u"即決", u"9円")),
               u"<div class=\"RecommendItem\"><span class=\"RecommendItem__label\">現在</span>"
               u"<span class=\"RecommendItem__priceValue\">1円</span></div><script>t = '" +
                   Price(u"現在", u"2円") + u"';</script><!-- " + Price(u"現在", u"3円") + u" -->"),
       {T(u"1234"), T(u"8"), T(u"9")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListingLayoutOf(c.page), PageLayout::Current) << c.name;
    EXPECT_EQ(ReadListingPage(c.page, u"腕時計"), c.expected) << c.name;
    // The keyword plays no part: the typed one need not occur on the page.
    EXPECT_EQ(ReadListingPage(c.page, u"約"), c.expected) << c.name;
  }
}

TEST(CurrentListing, NamesTheElementItLacks) {
  const std::u16string prices = Item(Price(u"現在", u"1円") + Price(u"即決", u"2円"));
  const std::u16string noValue =
      u"<span class=\"Product__price\"><span class=\"Product__label\">現在</span>"
      u"<span class=\"Product__buyNow\">1円</span></span>";
  struct Case {
    const char* name;
    std::u16string page;
    std::u16string marker;
  };
  const Case cases[] = {
      {"no count in the current tab, though another tab has one",
       Listing(
           u"<li class=\"Tab__item Tab__item--current\">すべて</li>" + Tab(false, u"定額", u"25件"),
           prices),
       u"Tab__subText"},
      {"a tab count that is no plain figure", Listing(Tab(true, u"すべて", u"約1.2万件"), prices),
       u"Tab__subText"},
      {"the count is looked for first", Listing(Tab(true, u"すべて", u""), Item(noValue) + prices),
       u"Tab__subText"},
      {"no current price", Listing(kTabs, Item(Price(u"即決", u"2円"))), u"現在"},
      {"a current price block without its value", Listing(kTabs, Item(noValue) + prices),
       u"Product__priceValue"},
      {"a current price without a figure", Listing(kTabs, Item(Price(u"現在", u"-円"))),
       u"Product__priceValue"},
      {"a buy-now block without its value",
       Listing(kTabs, Item(Price(u"現在", u"1円") +
                           u"<span class=\"Product__price\"><span class=\"Product__label\">即決"
                           u"</span></span>")),
       u"Product__priceValue"},
      {"a buy-now price without 円",
       Listing(kTabs, Item(Price(u"現在", u"1円") + Price(u"即決", u"2"))), u"Product__priceValue"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListingLayoutOf(c.page), PageLayout::Current) << c.name;
    EXPECT_EQ(MissingMarkerOf([&] { ReadListingPage(c.page, u"k"); }), c.marker) << c.name;
  }
}

TEST(CurrentListing, OtherPagesAreReadByTheOriginalRules) {
  // Price blocks with label and value but no current tab: the original layout already had them.
  const std::u16string original =
      u"<title>時計</title> 時計 約1,234件 <li class=\"Tab__item is-on\">すべて</li> "
      u"<header>出品者</header> <span class=\"Product__price\"><span class=\"Product__label\">"
      u"現在</span><span class=\"Product__priceValue u-textRed\">2,980円</span></span>"
      u"<span class=\"Product__price\"><span class=\"Product__label\">即決</span>"
      u"<span class=\"Product__buyNow\">3,500円</span></span>";
  EXPECT_EQ(ListingLayoutOf(original), PageLayout::Original);
  EXPECT_EQ(ReadListingPage(original, u"時計"),
            (ListingFigures{T(u"1234"), T(u"2980"), T(u"3500")}));
  // A current tab but price blocks without label and value elements.
  const std::u16string tabOnly =
      kTabs + u"<span class=\"Product__price\"><i class=\"Product__priceValue\">1円</i></span>";
  EXPECT_EQ(ListingLayoutOf(tabOnly), PageLayout::Original);
  EXPECT_EQ(MissingMarkerOf([&] { ReadListingPage(tabOnly, u"k"); }), u"約");
  // The class names as text or inside a script make no current tab.
  const std::u16string mentioned =
      u"<script>q('.Tab__item--current')</script><p>Tab__item--current</p>" +
      Item(Price(u"現在", u"1円"));
  EXPECT_EQ(ListingLayoutOf(mentioned), PageLayout::Original);
  EXPECT_EQ(MissingMarkerOf([&] { ReadListingPage(mentioned, u"k"); }), u"すべて");
}

TEST(CurrentListing, NoResultsWinsAsInTheOriginalLayout) {
  const std::u16string page =
      Listing(kTabs, Item(Price(u"現在", u"1円"))) + u"<p>見つかりませんでした</p>";
  EXPECT_EQ(ReadListingPage(page, u"k"), (ListingFigures{kZero, kZero, kZero}));
}

// --- Closed-search pages ----------------------------------------------------------------------

std::u16string Closed(std::u16string_view data, std::u16string_view market = u"") {
  return u"<html><head><title>「腕時計」の落札相場</title></head><body><main>" +
         std::u16string(market) +
         u"</main><script id=\"__NEXT_DATA__\" type=\"application/json\">" + std::u16string(data) +
         u"</script></body></html>";
}

std::u16string Market(std::u16string_view lowest, std::u16string_view average,
                      std::u16string_view highest, std::u16string_view count) {
  auto cell = [](std::u16string_view label, std::u16string_view value) {
    return u"<div class=\"x1\"><dt class=\"a\">" + std::u16string(label) +
           u"</dt><dd class=\"b\"><a class=\"c\" href=\"?min=1&amp;max=2\" aria-label=\"" +
           std::u16string(label) + u"価格 1円\">" + std::u16string(value) +
           u"<!-- -->円</a></dd></div>";
  };
  return u"<dl class=\"m\"><dt class=\"h\">180<!-- -->日間の落札相場</dt><dd><dl>" +
         cell(u"最安", lowest) + cell(u"平均", average) + cell(u"最高", highest) +
         u"</dl></dd></dl></div><div><p class=\"n\">" + std::u16string(count) +
         u"<span class=\"u\">件</span></p><p>1<!-- -->〜<!-- -->50<!-- -->件/<!-- -->" +
         std::u16string(count) + u"<!-- -->件</p></div>";
}

// The data as the site nests it, with the decoys that share its key names.
std::u16string Data(std::u16string_view listing) {
  return u"{\"props\":{\"pageProps\":{\"initialState\":{\"recommend\":{\"items\":{\"maxPrice\":"
         u"{\"isFetching\":false}}},\"related\":{\"totalResultsAvailable\":7,\"items\":["
         u"{\"statistics\":{\"minPrice\":1,\"avgPrice\":1,\"maxPrice\":1}}]},\"search\":{\"items\":"
         u"{\"listing\":" +
         std::u16string(listing) + u"}}}}}}";
}

const std::u16string kListingData =
    u"{\"items\":[{\"title\":\"腕時計 \\\"}{\\\" "
    u"箱付き\",\"price\":5,\"statistics\":{\"minPrice\":9}}],"
    u"\"totalResultsAvailable\":833,\"metadata\":{\"limit\":50,\"statistics\":"
    u"{\"avgPrice\":27651,\"maxPrice\":1600000,\"minPrice\":343}}}";

struct SoldCase {
  const char* name;
  std::u16string page;
  SoldFigures figures;
  std::u16string highest;
};

void ExpectSold(const SoldCase& c) {
  EXPECT_EQ(SoldLayoutOf(c.page), PageLayout::Current) << c.name;
  EXPECT_EQ(ReadSoldPage(c.page), c.figures) << c.name;
  EXPECT_EQ(ReadSoldHighest(c.page), c.highest) << c.name;
}

TEST(CurrentSold, ReadsTheSearchResultOfTheEmbeddedData) {
  const SoldFigures figures{false, T(u"833"), T(u"343"), T(u"27651")};
  const SoldCase cases[] = {
      {"nested as the site nests it, decoys passed over", Closed(Data(kListingData)), figures,
       u"1600000"},
      {"keys in any order and escaped, figures as strings, blanks between",
       Closed(u" { \"search\" : { \"stat\\u0069stics\" : { \"maxPrice\" : \"1,600,000\" ,"
              u" \"minPrice\":\"343\", \"avgPrice\": 27651 } , \"totalResults\\u0041vailable\" :"
              u" \"833\" } } "),
       figures, u"1600000"},
      {"the first complete search result wins over a later copy",
       Closed(u"[" + Data(kListingData) + u"," +
              Data(u"{\"totalResultsAvailable\":1,\"statistics\":{\"minPrice\":2,\"avgPrice\":3,"
                   u"\"maxPrice\":4}}") +
              u"]"),
       figures, u"1600000"},
      {"no results: a total of 0",
       Closed(u"{\"totalResultsAvailable\":0,\"statistics\":{\"minPrice\":0,\"avgPrice\":0,"
              u"\"maxPrice\":0}}"),
       {true, kZero, kZero, kZero},
       u"0"},
  };
  for (const SoldCase& c : cases) ExpectSold(c);
}

TEST(CurrentSold, TheMarketBlockServesWhenTheDataStatesNoFigures) {
  const std::u16string market = Market(u"343", u"27,651", u"1,600,000", u"833");
  const SoldFigures fromMarket{false, T(u"833"), T(u"343"), T(u"27651")};
  const SoldCase cases[] = {
      {"data without a search result", Closed(u"{\"props\":{}}", market), fromMarket, u"1600000"},
      {"data not even JSON", Closed(u"<!doctype", market), fromMarket, u"1600000"},
      // One source per read: the block's figures, never the data's count beside them.
      {"data with a total but not every price",
       Closed(u"{\"totalResultsAvailable\":5,\"statistics\":{\"minPrice\":1}}", market), fromMarket,
       u"1600000"},
      // Both state the figures and disagree: the data wins.
      {"data and block disagree",
       Closed(u"{\"totalResultsAvailable\":5,\"statistics\":{\"minPrice\":1,\"avgPrice\":2,"
              u"\"maxPrice\":3}}",
              market),
       {false, T(u"5"), T(u"1"), T(u"2")},
       u"3"},
  };
  for (const SoldCase& c : cases) ExpectSold(c);
}

TEST(CurrentSold, NamesTheDataKeyItLacks) {
  struct Case {
    const char* name;
    std::u16string page;
    std::u16string page_marker, highest_marker;
  };
  const std::u16string noFigures = Market(u"-", u"-", u"-", u"0");
  const Case cases[] = {
      {"no total anywhere",
       Closed(u"{\"statistics\":{\"minPrice\":1,\"avgPrice\":1,\"maxPrice\":1}}"),
       u"totalResultsAvailable", u"totalResultsAvailable"},
      {"a total without statistics, even beside statistics of items",
       Closed(u"{\"totalResultsAvailable\":5,\"items\":[{\"statistics\":{\"minPrice\":1}}]}"),
       u"statistics", u"statistics"},
      {"a total that is no figure",
       Closed(u"{\"totalResultsAvailable\":-3,\"statistics\":{\"minPrice\":1,\"avgPrice\":2,"
              u"\"maxPrice\":3}}"),
       u"totalResultsAvailable", u"(none)"},
      {"no lowest", Closed(u"{\"totalResultsAvailable\":5,\"statistics\":{\"avgPrice\":2}}"),
       u"minPrice", u"maxPrice"},
      {"an average that is no whole number",
       Closed(u"{\"totalResultsAvailable\":5,\"statistics\":{\"minPrice\":1,\"avgPrice\":2.5,"
              u"\"maxPrice\":null}}"),
       u"avgPrice", u"maxPrice"},
      {"data cut short before its figures",
       Closed(u"{\"props\":{\"totalResultsAvailable\":5,\"x\""), u"totalResultsAvailable",
       u"totalResultsAvailable"},
      {"an empty script, and a market block without figures", Closed(u"", noFigures),
       u"totalResultsAvailable", u"totalResultsAvailable"},
      {"data nested too deep to be read",
       Closed(std::u16string(5000, u'[') + u"{\"totalResultsAvailable\":5}" +
              std::u16string(5000, u']')),
       u"totalResultsAvailable", u"totalResultsAvailable"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoldLayoutOf(c.page), PageLayout::Current) << c.name;
    EXPECT_EQ(MissingMarkerOf([&] { ReadSoldPage(c.page); }), c.page_marker) << c.name;
    EXPECT_EQ(MissingMarkerOf([&] { ReadSoldHighest(c.page); }), c.highest_marker) << c.name;
  }
}

TEST(CurrentSold, OtherPagesAreReadByTheOriginalRules) {
  const std::u16string original =
      u"<h2>過去120日間に落札された商品</h2> 1,234件 最安 >1,000円 平均 >12,345円 最高 >9円";
  // The data's name mentioned by a script is no embedded data.
  const std::u16string mentioned =
      u"<script>document.getElementById(\"__NEXT_DATA__\")</script>" + original;
  EXPECT_EQ(SoldLayoutOf(mentioned), PageLayout::Original);
  EXPECT_EQ(ReadSoldPage(mentioned), (SoldFigures{false, T(u"1234"), T(u"1000"), T(u"12345")}));
  EXPECT_EQ(ReadSoldHighest(mentioned), u"9");
  // A market block without the embedded data is not the current layout's page either.
  const std::u16string marketOnly = Market(u"1", u"2", u"3", u"4");
  EXPECT_EQ(SoldLayoutOf(marketOnly), PageLayout::Original);
  EXPECT_EQ(MissingMarkerOf([&] { ReadSoldPage(marketOnly); }), u"過去120日間に落札された商品");
  // "見つかりませんでした" still makes a no-results page, whatever the data says.
  EXPECT_EQ(ReadSoldPage(Closed(Data(kListingData)) + u"見つかりませんでした"),
            (SoldFigures{true, kZero, kZero, kZero}));
}

TEST(CurrentSold, TheRowTakesTheHighestFromTheSecondFetchInEitherLayout) {
  const std::u16string first = Closed(Data(kListingData));
  const SoldFigures figures = ReadSoldPage(first);
  const std::u16string secondCurrent = Closed(
      u"{\"totalResultsAvailable\":833,\"statistics\":{\"minPrice\":343,\"avgPrice\":27651,"
      u"\"maxPrice\":1700000}}");
  const std::u16string secondOriginal = u"過去120日間に落札された商品 最高 >5,000円";
  EXPECT_EQ(SoldRow(figures, secondCurrent),
            (SoldRowFigures{T(u"833"), T(u"343"), T(u"27651"), T(u"1700000")}));
  EXPECT_EQ(SoldRow(figures, secondOriginal).highest, T(u"5000"));
  EXPECT_EQ(MissingMarkerOf([&] { SoldRow(figures, Closed(u"{}")); }), u"totalResultsAvailable");
  const SoldFigures none = ReadSoldPage(Closed(u"{\"totalResultsAvailable\":0,\"statistics\":{}}"));
  EXPECT_EQ(SoldRow(none, u"unread"), (SoldRowFigures{kZero, kZero, kZero, kZero}));
}

TEST(MarketBlock, CountBesideItsUnitOnly) {
  auto count = [](std::u16string_view after) {
    return ReadMarketBlock(
               u"<dl><dt>180<!-- -->日間の落札相場</dt><dd><dl><dt>最高</dt><dd>1円</dd>"
               u"</dl></dd></dl>" +
               std::u16string(after))
        .count;
  };
  EXPECT_EQ(count(u"<p>1,234件</p>"), u"1234");
  EXPECT_EQ(count(u"\n<div><p>833<span>件</span></p>"), u"833");
  EXPECT_EQ(count(u"<p>833<!-- -->件</p>"), u"833");
  EXPECT_EQ(count(u"<p>並び替え</p><p>833件</p>"), std::nullopt) << "not the first text";
  EXPECT_EQ(count(u"<p>1<!-- -->〜<!-- -->50<!-- -->件/833件</p>"), std::nullopt);
  EXPECT_EQ(count(u""), std::nullopt);
  const MarketFigures outside = ReadMarketBlock(
      u"<dl><dt>180日間の落札相場</dt><dd><dl><dt>最安</dt><dd>1円</dd></dl></dd></dl>"
      u"<dl><dt>平均</dt><dd>2円</dd><dt>最高</dt><p>3円</p></dl>");
  EXPECT_EQ(outside.lowest, u"1");
  EXPECT_EQ(outside.average, std::nullopt) << "outside the block";
  EXPECT_EQ(outside.highest, std::nullopt);
}

}  // namespace
}  // namespace pelmora
