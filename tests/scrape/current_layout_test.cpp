// The readers on made-up pages of the site's current layout, and how that layout is told apart.
#include <gtest/gtest.h>

#include <string>

#include "common/utf.h"
#include "scrape/current.h"
#include "scrape/embedded.h"
#include "scrape/readers.h"
#include "tests/scrape/missing_marker.h"

namespace pelmora {
namespace {

// Figures read from a page are expected as text cells with their grouping commas gone, so a tab
// showing 1,234件 is compared with T(u"1234"). A figure taken to be 0 because the page has none is
// expected as the number cell kZero below, not as text.
CellValue T(std::u16string text) { return CellValue::Text(std::move(text)); }
// Stands for a buy-now price that no block offers, and for every figure of a search without
// results.
const CellValue kZero = CellValue::Number(0);

// --- Listing pages ----------------------------------------------------------------------------

std::u16string Tab(bool current, std::u16string_view text, std::u16string_view count) {
  // The count goes in as raw markup, so a case can pass comments or character references in it. An
  // empty count still leaves an empty Tab__subText element, which is a different case from a tab
  // that lacks the element altogether.
  return u"<li class=\"Tab__item" + std::u16string(current ? u" Tab__item--current" : u"") +
         u"\">\n  <div class=\"Tab__itemInner\"><span class=\"Tab__text\">" + std::u16string(text) +
         u"</span>\n  <span class=\"Tab__subText\">" + std::u16string(count) +
         u"</span></div></li>";
}

// An item price block, its value indented as the site indents it.
std::u16string Price(std::u16string_view label, std::u16string_view value) {
  // Label and value are inserted as raw markup too. The red class u-textRed on the value is one
  // that the original layout's prices also carry, so a block built here could satisfy either set
  // of rules. Cases that rename parts of it search for this exact text, quotes included.
  return u"<span class=\"Product__price\">\n    <span class=\"Product__label\">" +
         std::u16string(label) + u"</span>\n" + std::u16string(40, u' ') +
         u"<span class=\"Product__priceValue u-textRed\">" + std::u16string(value) +
         u"</span>\n</span>";
}

// The title is a decoy: it holds a rounded count after 約 and the words 即決 9円. A reader that
// matched words in the text instead of the price blocks would report a count of 2 or a buy-now
// price of 9 for any page built with it.
std::u16string Item(std::u16string_view prices) {
  return u"<li class=\"Product\"><a class=\"Product__titleLink\">品 約2件 即決 9円</a>"
         u"<div class=\"Product__priceInfo\">" +
         std::u16string(prices) + u"</div><p class=\"Product__time\">残り3日</p></li>\n";
}

// What is passed as before stands ahead of the tabs and the results, so a reader that takes the
// first match in the page meets the decoys there before the real blocks.
std::u16string Listing(std::u16string_view tabs, std::u16string_view items,
                       std::u16string_view before = u"") {
  return u"<html><head><title>「腕時計」の検索結果</title></head><body>" + std::u16string(before) +
         u"<ul class=\"Tab__items\">" + std::u16string(tabs) +
         u"</ul><ul class=\"Products__items\">" + std::u16string(items) + u"</ul></body></html>";
}

// The current tab comes first and counts 1,234; the 25 of the other tab shows up in a result when
// the wrong tab is read.
const std::u16string kTabs = Tab(true, u"すべて", u"1,234件") + Tab(false, u"定額", u"25件");

// The count comes from the tab marked current, the price from the first block labelled 現在, and the
// buy-now price from the first block labelled 即決 after that one, in the same item or a later one.
TEST(CurrentListing, ReadsTheShownTabAndThePriceBlocks) {
  struct Case {
    const char* name;
    std::u16string page;
    // In the order count, current price, buy-now price.
    ListingFigures expected;
  };
  // The buy-now search starts at the first current price. Items with 即決 5, then 現在 1, then 即決 7
  // give price 1 and buy-now 7, while 即決 5 followed by 現在 1 with nothing after it gives 0. In the
  // case of split figures, comments stand both before the unit and between the digits, so
  // 3<!---->0,000 must join to 30000.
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
    // The layout is asked for separately because right figures alone would not show which set of
    // rules had read them.
    EXPECT_EQ(ListingLayoutOf(c.page), PageLayout::Current) << c.name;
    EXPECT_EQ(ReadListingPage(c.page, u"腕時計"), c.expected) << c.name;
    // The keyword plays no part: the typed one need not occur on the page.
    EXPECT_EQ(ReadListingPage(c.page, u"約"), c.expected) << c.name;
  }
}

// A page of the current layout that lacks a needed element stops the reading with that element's
// name. The reader asks for the count, then the current price, then the buy-now price, so the
// marker names the first of them that is missing.
TEST(CurrentListing, NamesTheElementItLacks) {
  const std::u16string prices = Item(Price(u"現在", u"1円") + Price(u"即決", u"2円"));
  // A person sees 1円 here, but it stands in Product__buyNow instead of Product__priceValue, so it
  // is no value for this layout. Where a complete item follows it, the reader must still stop at
  // this block and not move on to the good one.
  const std::u16string noValue =
      u"<span class=\"Product__price\"><span class=\"Product__label\">現在</span>"
      u"<span class=\"Product__buyNow\">1円</span></span>";
  struct Case {
    const char* name;
    std::u16string page;
    // The name carried by the failure: a class name, or the label 現在 when no block has that label.
    std::u16string marker;
  };
  // A missing buy-now block is allowed and gives 0, but one that is there without a readable value
  // is a failure. That keeps a change in the markup from passing as an item without a buy-now
  // price.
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
      {"a current tab but price blocks without label elements",
       kTabs + u"<span class=\"Product__price\"><i class=\"Product__priceValue\">1円</i></span>",
       u"Product__label"},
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
  // Tab__item, Product__price, Product__label and Product__priceValue all occur here, so none of
  // them may be enough to tell the current layout. The buy-now value sits in Product__buyNow,
  // which the current rules do not accept.
  EXPECT_EQ(ListingLayoutOf(original), PageLayout::Original);
  EXPECT_EQ(ReadListingPage(original, u"時計"),
            (ListingFigures{T(u"1234"), T(u"2980"), T(u"3500")}));
  // The class names as text or inside a script make no current tab.
  const std::u16string mentioned =
      u"<script>q('.Tab__item--current')</script><p>Tab__item--current</p>" +
      Item(Price(u"現在", u"1円"));
  EXPECT_EQ(ListingLayoutOf(mentioned), PageLayout::Original);
  // すべて is a marker of the original rules, so its being named shows that those rules did the
  // reading, although the page has a well-formed price block.
  EXPECT_EQ(MissingMarkerOf([&] { ReadListingPage(mentioned, u"k"); }), u"すべて");
}

// The page as it stood with one name of its markup replaced; the name must occur.
std::u16string Renamed(std::u16string page, std::u16string_view from, std::u16string_view to) {
  // Replaces the first occurrence and leaves later ones, so a name that stands twice needs two
  // nested calls, as the price labels below do. A search text that runs on past the name picks one
  // use of it: Product__price followed by a quote does not match Product__priceValue.
  const size_t at = page.find(from);
  // Without this check a case whose name had gone from the helpers' markup would be run on an
  // unchanged page. The failure is not fatal because gtest's fatal assertions cannot be used in a
  // function that returns a value; the page then goes back as it was.
  EXPECT_NE(at, std::u16string::npos) << "no such name on the page";
  if (at != std::u16string::npos) page.replace(at, from.size(), to);
  return page;
}

// A page of the current layout with the words the original rules need: a rounded count after
// 約 in its description, "すべて", ">出品者" and the red price class.
std::u16string ListingWithOriginalMarkers(std::u16string_view tabs, std::u16string_view items) {
  // These words give the original rules something to read. If the reader fell back on them when a
  // current name is missing, it would return figures, such as a count of 81400, where the cases
  // expect a marker.
  return Listing(tabs, items,
                 u"<meta name=\"description\" content=\"出品は約81,400件\"><p>約81,400件</p>"
                 u"<a>すべて</a><dt>出品者</dt>");
}

// Once a page is known as the current layout, a missing name is reported and the original rules
// are not tried as a second choice. A fallback would put a rounded or unrelated figure into the
// row without any sign of it.
TEST(CurrentListing, APageBearingTheLayoutIsReadByItsRulesAlone) {
  const std::u16string items = Item(Price(u"現在", u"1,000円") + Price(u"即決", u"5,000円"));
  const std::u16string page = ListingWithOriginalMarkers(kTabs, items);
  // The page must read correctly before anything on it is renamed; otherwise the cases below could
  // fail for some other reason than their renaming. Being fatal, it stops the test there.
  ASSERT_EQ(ReadListingPage(page, u"腕時計"),
            (ListingFigures{T(u"1234"), T(u"1000"), T(u"5000")}));
  struct Case {
    const char* name;
    std::u16string page;
    std::u16string marker;
  };
  // Each case breaks one name and leaves the rest. The label is replaced twice since both price
  // blocks carry it, and the search for Tab__subText includes the figure 1,234 to hit the current
  // tab's count. The pages without a current tab still count as this layout because of the tab
  // text classes, which the original page above lacks.
  const Case cases[] = {
      {"the current tab renamed", Renamed(page, u"Tab__item--current", u"Tab__item--active"),
       u"Tab__item--current"},
      {"the tab's count renamed", Renamed(page, u"Tab__subText\">1,234", u"Tab__count\">1,234"),
       u"Tab__subText"},
      {"the price label renamed everywhere",
       ListingWithOriginalMarkers(
           kTabs, Renamed(Renamed(items, u"Product__label", u"Product__name"), u"Product__label",
                          u"Product__name")),
       u"Product__label"},
      {"the price value renamed",
       ListingWithOriginalMarkers(
           kTabs, Item(Renamed(Price(u"現在", u"1,000円"), u"Product__priceValue",
                               u"Product__amount"))),
       u"Product__priceValue"},
      {"the price blocks renamed",
       ListingWithOriginalMarkers(kTabs,
                                  Item(Renamed(Price(u"現在", u"1,000円"), u"Product__price\"",
                                               u"Product__cost\""))),
       u"Product__price"},
      // Only its other tab names are left to tell the layout.
      {"no tab marked current, only the tab texts tell the layout",
       Renamed(Renamed(page, u"Tab__item--current", u"Tab__item--on"), u"Tab__subText", u"x"),
       u"Tab__item--current"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListingLayoutOf(c.page), PageLayout::Current) << c.name;
    EXPECT_EQ(MissingMarkerOf([&] { ReadListingPage(c.page, u"腕時計"); }), c.marker) << c.name;
  }
}

// A search has no results when the current tab counts 0, or when the page has the no-results
// element and its tabs state no count. The message's words anywhere else mean nothing, since a
// seller may put them in a title.
TEST(CurrentListing, NoResultsOnlyFromTheLayoutsOwnSignals) {
  const std::u16string items = Item(Price(u"現在", u"1円"));
  const std::u16string empty =
      u"<div class=\"Empty\"><h2 class=\"Empty__title\">条件に一致する商品は見つかりませんでした。"
      u"</h2></div>";
  // The figures are those of a normal page with one item and no buy-now price; none is what an
  // empty search gives.
  const ListingFigures figures{T(u"1234"), T(u"1"), kZero}, none{kZero, kZero, kZero};
  struct Case {
    const char* name;
    std::u16string page;
    ListingFigures expected;
  };
  // A count of 0 settles it even beside a price block of 1円, so prices of items shown anyway are
  // not reported. With the no-results element the current tab may be missing too, although without
  // that element the same lack is a failure naming Tab__item--current.
  const Case cases[] = {
      {"the words in an item's title",
       Listing(kTabs, u"<li class=\"Product\"><a class=\"Product__titleLink\" "
                      u"title=\"見つかりませんでした\">「見つかりませんでした」Tシャツ</a>" +
                          Price(u"現在", u"1円") + u"</li>"),
       figures},
      {"the words in a message catalogue of the page's data",
       Listing(kTabs, items,
               u"<script type=\"application/json\">{\"messages\":{\"empty\":"
               u"\"条件に一致する商品は見つかりませんでした\"}}</script>"),
       figures},
      {"the words in a paragraph beside the results", Listing(kTabs, items) + u"<p>見つかりませんでした</p>",
       figures},
      {"the current tab's count of 0", Listing(Tab(true, u"すべて", u"0件"), empty), none},
      {"a count of 0 beside price blocks", Listing(Tab(true, u"すべて", u"0件"), items), none},
      {"the no-results element where the tab states no count",
       Listing(Tab(true, u"すべて", u"") + Tab(false, u"定額", u"3件"), empty), none},
      {"the no-results element and no current tab", Listing(Tab(false, u"定額", u""), empty), none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListingLayoutOf(c.page), PageLayout::Current) << c.name;
    EXPECT_EQ(ReadListingPage(c.page, u"k"), c.expected) << c.name;
  }
  // A stated count wins over a no-results element: the price blocks are then needed, and a
  // count that cannot be taken is named, never read as no results.
  EXPECT_EQ(MissingMarkerOf([&] { ReadListingPage(Listing(kTabs, empty), u"k"); }),
            u"Product__price");
  // Most of these hold digits that a loose reader could take: 1.2万件 as 2, 1,,2件 as 12, 0.5件 as 0
  // or 5. The page offers both a no-results element and a price block, so that neither way out may
  // be used to get past the count.
  for (const std::u16string_view count :
       {u"1.2万件", u"約1.2万件", u"多数", u"-件", u"1,,2件", u"0.5件"}) {
    const std::u16string page = Listing(Tab(true, u"すべて", count), empty + items);
    EXPECT_EQ(MissingMarkerOf([&] { ReadListingPage(page, u"k"); }), u"Tab__subText")
        << Utf16ToUtf8(count);
  }
  // A count element that shows nothing states no count.
  for (const std::u16string_view blank : {u"  ", u"&nbsp;", u"<!-- -->"}) {
    EXPECT_EQ(ReadListingPage(Listing(Tab(true, u"すべて", blank), empty), u"k"), none)
        << Utf16ToUtf8(blank);
  }
}

// Blanks and comments between a figure and its unit do not show as anything but a gap, whichever
// way they are written, so all of these forms must give the same three figures.
TEST(CurrentListing, FiguresReadAsAPersonReadsThem) {
  struct Case {
    const char* name;
    std::u16string_view gap;
  };
  // Covers named, decimal and hexadecimal references, with X in either case and leading zeros, and
  // the characters themselves. Two entries put a pair in a row, so skipping a single gap is not
  // enough.
  const Case cases[] = {
      {"&nbsp;", u"&nbsp;"},          {"&#160;", u"&#160;"},         {"&#xA0;", u"&#xA0;"},
      {"&#XA0; &#x00a0;", u"&#XA0;&#x00a0;"}, {"U+00A0", u"\u00A0"}, {"U+3000", u"\u3000"},
      {"U+2009", u"\u2009"},          {"U+202F", u"\u202F"},         {"comments", u"<!-- --><!---->"},
      {"&thinsp; and a comment", u"&thinsp;<!-- -->"},
  };
  for (const Case& c : cases) {
    const std::u16string gap(c.gap);
    // The gap goes between digits and unit in all three figures, and for the current price also
    // before the digits and after 円, where it touches the element's edges.
    const std::u16string page =
        Listing(Tab(true, u"すべて", u"1,234" + gap + u"件"),
                Item(Price(u"現在", gap + u"1,000" + gap + u"円" + gap) +
                     Price(u"即決", u"5,000" + gap + u"円")));
    EXPECT_EQ(ReadListingPage(page, u"k"), (ListingFigures{T(u"1234"), T(u"1000"), T(u"5000")}))
        << c.name;
  }
  // A reference that stands for no gap stays what it is: no figure.
  EXPECT_EQ(MissingMarkerOf([&] {
              ReadListingPage(Listing(kTabs, Item(Price(u"現在", u"1,000&yen;円"))), u"k");
            }),
            u"Product__priceValue");
  // &#44; is a comma, so the text reads 1,000円. References have to be decoded before the figure is
  // taken, or the price would fail or come out as 1 or 44.
  EXPECT_EQ(ReadListingPage(Listing(kTabs, Item(Price(u"現在", u"1&#44;000円"))), u"k").price,
            T(u"1000"));
}

// A page can carry a second set of tabs and prices that no browser displays. Such a set has to be
// ignored both for the figures and for telling the layout.
TEST(CurrentListing, CopiesNobodySeesAreNotRead) {
  // A complete copy with figures of its own, 11, 22 and 33, so a wrong result shows which part of
  // it was read.
  const std::u16string copy = Tab(true, u"すべて", u"11件") +
                              Item(Price(u"現在", u"22円") + Price(u"即決", u"33円"));
  const std::u16string real = Item(Price(u"現在", u"1,000円") + Price(u"即決", u"5,000円"));
  const ListingFigures expected{T(u"1234"), T(u"1000"), T(u"5000")};
  struct Case {
    const char* name;
    std::u16string before;
  };
  // Several cases aim at where the hidden part ends. In the nested templates a copy follows the
  // inner end tag, so stopping at the first </template> would expose it; the end tag quoted inside
  // a script closes nothing; and the hidden div contains further divs, so its own end tag must be
  // found by counting depth. Tag and style names count in either case.
  const Case cases[] = {
      {"in noscript", u"<noscript>" + copy + u"</noscript>"},
      {"in NOSCRIPT holding a </div>", u"<NOSCRIPT><div></div>" + copy + u"</NOSCRIPT>"},
      {"in template", u"<template>" + copy + u"</template>"},
      {"in a template nested in a template",
       u"<template><template>" + copy + u"</template>" + copy + u"</template>"},
      {"in a template holding a script that names its end",
       u"<template><script>t = '</template>';</script>" + copy + u"</template>"},
      {"in an element of display:none", u"<div style=\"display:none\">" + copy + u"</div>"},
      {"in one of DISPLAY : NONE !important among other styles",
       u"<div class=\"Sticky\" style=\"color: red; DISPLAY : NONE !important\"><div>" + copy +
           u"</div></div>"},
      {"in an element with the hidden attribute", u"<section hidden>" + copy + u"</section>"},
      {"the copy's own elements hidden",
       u"<ul style=\"display: none;\">" + Tab(true, u"すべて", u"11件") + u"</ul>" +
           Renamed(Item(Price(u"現在", u"22円") + Price(u"即決", u"33円")),
                   u"<li class=\"Product\">", u"<li class=\"Product\" hidden=\"\">")},
  };
  for (const Case& c : cases) {
    // The copy comes before the real tabs, where a first match would find it.
    EXPECT_EQ(ReadListingPage(Listing(c.before + kTabs, real), u"k"), expected) << c.name;
    // Copies inside the real blocks are passed over as well.
    EXPECT_EQ(ReadListingPage(Listing(kTabs, c.before + real), u"k"), expected) << c.name;
  }
  // Styles that show the element hide nothing; a hiding element never closed hides only itself.
  for (const std::u16string_view style : {u"display:flex", u"display: block", u"x-display:none"}) {
    // x-display:none matters because its property name merely ends in display; a plain search for
    // display:none would hide the real tabs and lose the count.
    const std::u16string page =
        Listing(u"<div style=\"" + std::u16string(style) + u"\">" + kTabs + u"</div>", real);
    EXPECT_EQ(ReadListingPage(page, u"k"), expected) << Utf16ToUtf8(style);
  }
  EXPECT_EQ(ReadListingPage(Listing(kTabs, real, u"<div hidden><p>"), u"k"), expected);
  // Signs of the layout that only a hidden copy bears make no page of the current layout.
  const std::u16string hiddenOnly =
      u"<template>" + kTabs + u"</template> 時計 約1,234件 すべて <b>出品者</b> "
      u"<i class=\"Product__priceValue u-textRed\">2,980円</i>";
  EXPECT_EQ(ListingLayoutOf(hiddenOnly), PageLayout::Original);
  // The figures come from the text and the red price outside the template, read by the original
  // rules; buy-now is 0 because nothing there offers one.
  EXPECT_EQ(ReadListingPage(hiddenOnly, u"時計"), (ListingFigures{T(u"1234"), T(u"2980"), kZero}));
}

// --- Closed-search pages ----------------------------------------------------------------------

std::u16string Closed(std::u16string_view data, std::u16string_view market = u"") {
  // The market block stands before the data in the page, so where the data wins it is not for
  // coming first. Both arguments are raw: data may be broken JSON, and an empty market leaves the
  // page with the data as its sole source.
  return u"<html><head><title>「腕時計」の落札相場</title></head><body><main>" +
         std::u16string(market) +
         u"</main><script id=\"__NEXT_DATA__\" type=\"application/json\">" + std::u16string(data) +
         u"</script></body></html>";
}

// The values are passed without their unit, which is added here behind a comment; a dash makes a
// cell that has no figure.
std::u16string Market(std::u16string_view lowest, std::u16string_view average,
                      std::u16string_view highest, std::u16string_view count) {
  // The attributes are decoys: a reader that searched the raw markup after a label would take the
  // 1円 of the aria-label, or the numbers in the link, instead of the value shown.
  auto cell = [](std::u16string_view label, std::u16string_view value) {
    return u"<div class=\"x1\"><dt class=\"a\">" + std::u16string(label) +
           u"</dt><dd class=\"b\"><a class=\"c\" href=\"?min=1&amp;max=2\" aria-label=\"" +
           std::u16string(label) + u"価格 1円\">" + std::u16string(value) +
           u"<!-- -->円</a></dd></div>";
  };
  // The count is not part of the list; it stands in the paragraph after it, its unit in a span of
  // its own. The next paragraph, such as 1〜50件/833件, repeats it behind a range, so taking the
  // first number beside 件 there would give 50.
  return u"<dl class=\"m\"><dt class=\"h\">180<!-- -->日間の落札相場</dt><dd><dl>" +
         cell(u"最安", lowest) + cell(u"平均", average) + cell(u"最高", highest) +
         u"</dl></dd></dl></div><div><p class=\"n\">" + std::u16string(count) +
         u"<span class=\"u\">件</span></p><p>1<!-- -->〜<!-- -->50<!-- -->件/<!-- -->" +
         std::u16string(count) + u"<!-- -->件</p></div>";
}

// The data as the site nests it, with the decoys that share its key names.
std::u16string Data(std::u16string_view listing) {
  // The decoys come first. In recommend, maxPrice is an object and not a figure; in related, a
  // total of 7 stands beside items whose own statistics are all 1. Pairing the keys by name alone
  // would report 7 and 1 instead of the listing's figures.
  return u"{\"props\":{\"pageProps\":{\"initialState\":{\"recommend\":{\"items\":{\"maxPrice\":"
         u"{\"isFetching\":false}}},\"related\":{\"totalResultsAvailable\":7,\"items\":["
         u"{\"statistics\":{\"minPrice\":1,\"avgPrice\":1,\"maxPrice\":1}}]},\"search\":{\"items\":"
         u"{\"listing\":" +
         std::u16string(listing) + u"}}}}}}";
}

// The title holds escaped quotes and braces, which break any reader that counts braces without
// following strings, and the item has statistics of its own with a lowest price of 9. The wanted
// statistics lie under metadata, a level below the total. They begin with avgPrice and the item's
// with minPrice; the renaming cases below use that to pick the right one, so keep the key order.
const std::u16string kListingData =
    u"{\"items\":[{\"title\":\"腕時計 \\\"}{\\\" "
    u"箱付き\",\"price\":5,\"statistics\":{\"minPrice\":9}}],"
    u"\"totalResultsAvailable\":833,\"metadata\":{\"limit\":50,\"statistics\":"
    u"{\"avgPrice\":27651,\"maxPrice\":1600000,\"minPrice\":343}}}";

struct SoldCase {
  const char* name;
  std::u16string page;
  // In the order no results, count, lowest, average. The highest price is read by a separate
  // function and is kept apart.
  SoldFigures figures;
  // Plain text, as the reader returns it, not a cell. It stays empty in cases without results
  // where the highest is not read.
  std::u16string highest;
};

// The page's figures and its highest price are two separate readings, since a row may take them
// from two fetches; both must agree on the source within one page.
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

// The data is asked first, and the market block is used when the data has no complete set of
// count, lowest and average. Taking a count from one and prices from the other would mix figures
// that need not belong together.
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
    // The two readings need different keys: the page's figures need the total, minPrice and
    // avgPrice, the highest price needs maxPrice. So one page may stop them at different markers,
    // and "(none)" is expected where the highest is read without trouble.
    std::u16string page_marker, highest_marker;
  };
  // Its count of 0 stands beside prices that are dashes. That alone does not mean a search without
  // results, so the reading must still end with a missing marker.
  const std::u16string noFigures = Market(u"-", u"-", u"-", u"0");
  // An average of 2.5 is refused and not rounded. Without a total, or with data that cannot be
  // read whole, both readings name totalResultsAvailable, even where a maxPrice of 1 is there to
  // take or the total lies inside 5,000 nested arrays.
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

// The page's own JSON.parse refuses such data whole, so none of its figures count.
TEST(CurrentSold, DataThatJsonParseRefusesStatesNothing) {
  const std::u16string market = Market(u"343", u"27,651", u"1,600,000", u"833");
  // A complete search result without its enclosing braces, so each case can add one defect behind
  // it. A reader that stopped as soon as it had the figures would never meet the defect and would
  // accept them.
  const std::u16string result =
      u"\"totalResultsAvailable\":5,\"statistics\":{\"minPrice\":1,\"avgPrice\":2,"
      u"\"maxPrice\":3}";
  const struct {
    const char* name;
    std::u16string data;
  } cases[] = {
      {"text after the data", u"{" + result + u"}}"},
      {"a word that is no literal", u"{" + result + u",\"x\":tru}"},
      {"a number with a leading zero", u"{" + result + u",\"x\":01}"},
      {"a number with a plus sign", u"{" + result + u",\"x\":+1}"},
      {"a number without digits after its point", u"{" + result + u",\"x\":1.}"},
      {"a control character in a string", u"{" + result + u",\"x\":\"a\tb\"}"},
      {"a line break in a string", u"{" + result + u",\"x\":\"時計\n箱付き\"}"},
  };
  for (const auto& c : cases) {
    // The figures stand before the defect, so the data must be parsed to its end before anything
    // found in it is used.
    EXPECT_FALSE(FindSearchStatistics(c.data).found) << c.name;
    // The market block states the figures instead.
    EXPECT_EQ(ReadSoldPage(Closed(c.data, market)),
              (SoldFigures{false, T(u"833"), T(u"343"), T(u"27651")}))
        << c.name;
  }
  // Blanks around the data and every form of number are JSON.
  EXPECT_TRUE(
      FindSearchStatistics(u" \n{" + result + u",\"x\":[-0.5e+3,1E2,0,true,null]}\t").found);
}

TEST(CurrentSold, OtherPagesAreReadByTheOriginalRules) {
  // The form the original rules read: the heading, a count before 件, then each label followed by >
  // and its price in 円.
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
  // The marker is the heading of the original layout, which shows that the market block was not
  // used on a page without the embedded data's script.
  EXPECT_EQ(MissingMarkerOf([&] { ReadSoldPage(marketOnly); }), u"過去120日間に落札された商品");
}

TEST(CurrentSold, NoResultsOnlyFromTheLayoutsOwnSignals) {
  const SoldFigures figures{false, T(u"833"), T(u"343"), T(u"27651")};
  const SoldFigures none{true, kZero, kZero, kZero};
  // The message is split by a line break, so it cannot be found as one run of text; the element's
  // id is what marks it.
  const std::u16string searchError =
      u"<div id=\"searchError\"><p>条件に一致する商品は<br>見つかりませんでした</p></div>";
  // The figures win wherever a source states them, whatever words or elements stand beside them.
  // For the message catalogue, substr(1) drops the opening brace of the data, so that messages
  // becomes the first key of the same object.
  const SoldCase cases[] = {
      {"the words beside the data's figures", Closed(Data(kListingData)) + u"見つかりませんでした",
       figures, u"1600000"},
      {"the words in an item's title",
       Closed(Data(kListingData),
              u"<a title=\"見つかりませんでした\">「見つかりませんでした」Tシャツ</a>"),
       figures, u"1600000"},
      {"the words in a message catalogue of the data",
       Closed(u"{\"messages\":{\"empty\":\"条件に一致する商品は見つかりませんでした\"}," +
              Data(kListingData).substr(1)),
       figures, u"1600000"},
      {"the no-results element where no source states figures",
       Closed(u"{\"props\":{}}", searchError + Market(u"-", u"-", u"-", u"0")), none, u""},
      {"the data's total wins over the no-results element",
       Closed(Data(kListingData), searchError), figures, u"1600000"},
      {"a total of 0 in a search result without prices beside the no-results element",
       Closed(u"{\"totalResultsAvailable\":0,\"statistics\":{}}", searchError), none, u""},
  };
  for (const SoldCase& c : cases) {
    EXPECT_EQ(SoldLayoutOf(c.page), PageLayout::Current) << c.name;
    EXPECT_EQ(ReadSoldPage(c.page), c.figures) << c.name;
    // A page without results need not state a highest price, and a row without results does not
    // read one, so the empty text in those cases is not compared.
    if (!c.figures.noResults) {
      EXPECT_EQ(ReadSoldHighest(c.page), c.highest) << c.name;
    }
  }
  // A search result's count that cannot be taken, or one above 0 without its prices, is named
  // beside the no-results element too, never read as no results.
  const std::u16string unreadable = Market(u"-", u"-", u"-", u"1.2万");
  // The order of the markers follows from these: missing statistics are named before an unreadable
  // total, and an unreadable total before a missing price. The market block beside them has a
  // count of 1.2万, which cannot be taken either.
  const struct {
    const char* name;
    std::u16string data;
    std::u16string marker;
  } named[] = {
      {"a total of 1.2万",
       u"{\"totalResultsAvailable\":\"1.2万\",\"statistics\":{\"minPrice\":1,\"avgPrice\":2}}",
       u"totalResultsAvailable"},
      {"a total of null", u"{\"totalResultsAvailable\":null,\"statistics\":{}}",
       u"totalResultsAvailable"},
      {"a total of 5 without prices", u"{\"totalResultsAvailable\":5,\"statistics\":{}}",
       u"minPrice"},
      {"a total of 1.2万 without statistics", u"{\"totalResultsAvailable\":\"1.2万\"}",
       u"statistics"},
  };
  for (const auto& c : named) {
    const std::u16string page = Closed(c.data, unreadable + searchError);
    EXPECT_EQ(MissingMarkerOf([&] { ReadSoldPage(page); }), c.marker) << c.name;
  }
}

TEST(CurrentSold, APageBearingTheLayoutIsReadByItsRulesAlone) {
  // The root and the generated class names tell the layout where its data's name is changed.
  const std::u16string original =
      u"<h2>過去120日間に落札された商品</h2> 1,234件 最安 >1,000円 平均 >12,345円 最高 >9円";
  const std::u16string market = Market(u"343", u"27,651", u"1,600,000", u"833");
  // Puts both wrong answers in reach: the whole original text, which would give a count of 1234,
  // and complete data under a changed id. With an empty body neither may be used, and the missing
  // __NEXT_DATA__ is named.
  const auto renamedData = [&](std::u16string_view root, std::u16string_view body) {
    return u"<div " + std::u16string(root) + u">" + original + std::u16string(body) +
           u"</div><script id=\"__NEXT_DATA_V2__\">" + Data(kListingData) + u"</script>";
  };
  const SoldFigures fromMarket{false, T(u"833"), T(u"343"), T(u"27651")};
  // The last case renames the listing's own statistics and leaves those of the items, so the data
  // still has keys of that name but no usable set, and the block has to serve.
  const SoldCase cases[] = {
      {"the data renamed, the root left", renamedData(u"id=\"__next\"", market), fromMarket,
       u"1600000"},
      {"the data renamed, generated class names left",
       renamedData(u"class=\"gv-Stack--u0Jmo3\"", market), fromMarket, u"1600000"},
      {"a data key renamed, the block serves",
       Closed(Renamed(Data(kListingData), u"\"statistics\":{\"avg", u"\"stats\":{\"avg"), market),
       fromMarket, u"1600000"},
  };
  for (const SoldCase& c : cases) ExpectSold(c);
  struct Missing {
    const char* name;
    std::u16string page;
    std::u16string marker;
  };
  // In the last case the listing is embedded without Data around it, because Data adds another
  // totalResultsAvailable, the decoy of 7, and the key would then not be missing from the page.
  const Missing missing[] = {
      {"the data renamed, no block", renamedData(u"id=\"__next\"", u""), u"__NEXT_DATA__"},
      {"a data key renamed, no block",
       Closed(Renamed(Data(kListingData), u"\"statistics\":{\"avg", u"\"stats\":{\"avg")),
       u"statistics"},
      {"the total renamed, no block",
       Closed(Renamed(kListingData, u"\"totalResultsAvailable\":833", u"\"total\":833")),
       u"totalResultsAvailable"},
  };
  for (const Missing& c : missing) {
    EXPECT_EQ(SoldLayoutOf(c.page), PageLayout::Current) << c.name;
    EXPECT_EQ(MissingMarkerOf([&] { ReadSoldPage(c.page); }), c.marker) << c.name;
    // Both readings stop at the same marker here, since neither finds a source to take its figure
    // from.
    EXPECT_EQ(MissingMarkerOf([&] { ReadSoldHighest(c.page); }), c.marker) << c.name;
  }
}

TEST(CurrentSold, MarketBlockReadAsShownAndHiddenCopiesPassedOver) {
  const SoldFigures figures{false, T(u"833"), T(u"343"), T(u"27651")};
  const std::u16string_view gaps[] = {u"&nbsp;", u"&#160;", u"&#xa0;", u"\u00A0", u"\u3000",
                                      u"\u2009", u"\u202F"};
  for (std::u16string_view g : gaps) {
    const std::u16string gap(g);
    // The data is an empty object, so every figure has to come from the block. Market adds the
    // unit after the value, which puts the gap between digits and unit; the average has one in
    // front as well.
    const std::u16string page =
        Closed(u"{}", Market(u"343" + gap, gap + u"27,651" + gap, u"1,600,000" + gap,
                             u"833" + gap));
    EXPECT_EQ(ReadSoldPage(page), figures) << "gap of " << gap.size() << " units";
    EXPECT_EQ(ReadSoldHighest(page), u"1600000");
  }
  const std::u16string copy = Market(u"11", u"22", u"33", u"44");
  // Agrees with the hidden block, so a count of 44 in a result means a hidden copy was read,
  // whichever of the two it was.
  const std::u16string copyData =
      u"<script id=\"__NEXT_DATA__\">{\"totalResultsAvailable\":44,\"statistics\":{\"minPrice\""
      u":11,\"avgPrice\":22,\"maxPrice\":33}}</script>";
  for (const std::u16string& hidden :
       {u"<noscript>" + copy + copyData + u"</noscript>", u"<template>" + copy + copyData + u"</template>"}) {
    // The visible data states nothing, so a reader that accepted the hidden script would find a
    // complete result there and prefer it to the visible block.
    const SoldCase c{"hidden copies of the block and the data",
                     hidden + Closed(u"{}", Market(u"343", u"27,651", u"1,600,000", u"833")), figures,
                     u"1600000"};
    ExpectSold(c);
  }
}

TEST(CurrentSold, AKeyRepeatedCountsWithItsLastValue) {
  // JSON.parse keeps the last value of a repeated key, and the reader has to agree with it. In the
  // last case a complete result under listing is replaced by a later listing, so it must be
  // dropped although it was found first. This differs from two results in an array, where both
  // exist and the first counts.
  const SoldCase cases[] = {
      {"figures repeated in the statistics",
       Closed(u"{\"totalResultsAvailable\":1,\"totalResultsAvailable\":833,\"statistics\":"
              u"{\"minPrice\":1,\"avgPrice\":2,\"maxPrice\":3,\"minPrice\":343,\"avgPrice\":"
              u"27651,\"maxPrice\":1600000}}"),
       {false, T(u"833"), T(u"343"), T(u"27651")},
       u"1600000"},
      {"the statistics object repeated",
       Closed(u"{\"totalResultsAvailable\":833,\"statistics\":{\"minPrice\":1,\"avgPrice\":2,"
              u"\"maxPrice\":3},\"statistics\":{\"minPrice\":343,\"avgPrice\":27651,"
              u"\"maxPrice\":1600000}}"),
       {false, T(u"833"), T(u"343"), T(u"27651")},
       u"1600000"},
      {"a whole search result replaced by its key's later value",
       Closed(u"{\"listing\":{\"totalResultsAvailable\":5,\"statistics\":{\"minPrice\":1,"
              u"\"avgPrice\":2,\"maxPrice\":3}},\"other\":1,\"listing\":" +
              kListingData + u"}"),
       {false, T(u"833"), T(u"343"), T(u"27651")},
       u"1600000"},
  };
  for (const SoldCase& c : cases) ExpectSold(c);
  // A later value that is no figure takes the figure away.
  const std::u16string page = Closed(
      u"{\"totalResultsAvailable\":833,\"statistics\":{\"minPrice\":343,\"avgPrice\":27651,"
      u"\"minPrice\":null}}");
  EXPECT_EQ(MissingMarkerOf([&] { ReadSoldPage(page); }), u"minPrice");
}

// Lone surrogates: JSON.stringify escapes one that a title cut inside a pair leaves, and the
// page's own JSON.parse takes it, as it takes one that stands in the markup's text as it is.
TEST(CurrentSold, DataWithLoneSurrogatesCounts) {
  // Figures of 1 to 4, unlike those of the data, so refusing the data because of its title shows
  // as a wrong result and not as a failure to read.
  const std::u16string market = Market(u"1", u"2", u"3", u"4");
  const auto closed = [&](std::u16string_view title) {
    return Closed(u"{\"title\":\"" + std::u16string(title) + u"\"" +
                      u",\"totalResultsAvailable\":833,\"statistics\":{\"minPrice\":343,"
                      u"\"avgPrice\":27651,\"maxPrice\":1600000}}",
                  market);
  };
  const SoldFigures fromData{false, T(u"833"), T(u"343"), T(u"27651")};
  // A doubled backslash before ud83d is an escaped backslash followed by plain letters, so no
  // surrogate is meant. The unescaped lone surrogates are built from numbers because C++ does not
  // allow a universal character name for one in a literal.
  const SoldCase cases[] = {
      {"an escaped lone high surrogate", closed(u"時計 \\ud83d"), fromData, u"1600000"},
      {"an escaped lone low surrogate", closed(u"\\ude00時計"), fromData, u"1600000"},
      {"an escaped high surrogate before another escape", closed(u"\\ud83d\\u0041"), fromData,
       u"1600000"},
      {"an escaped pair and a pair as it is", closed(u"\\ud83d\\ude00 \U0001F600"), fromData,
       u"1600000"},
      {"an escaped backslash before text like an escape", closed(u"\\\\ud83d"), fromData,
       u"1600000"},
      {"a lone high surrogate as it is, before the closing quote",
       closed(std::u16string(u"時計 ") + char16_t(0xD83D)), fromData, u"1600000"},
      {"a lone low surrogate as it is", closed(std::u16string{char16_t(0xDE00), u'x'}), fromData,
       u"1600000"},
  };
  for (const SoldCase& c : cases) ExpectSold(c);
}

TEST(CurrentSold, TheRowTakesTheHighestFromTheSecondFetchInEitherLayout) {
  const std::u16string first = Closed(Data(kListingData));
  const SoldFigures figures = ReadSoldPage(first);
  // Its highest price is 1,700,000 where the first page has 1,600,000, so the row shows which page
  // it came from; the other three figures are the first page's.
  const std::u16string secondCurrent = Closed(
      u"{\"totalResultsAvailable\":833,\"statistics\":{\"minPrice\":343,\"avgPrice\":27651,"
      u"\"maxPrice\":1700000}}");
  const std::u16string secondOriginal = u"過去120日間に落札された商品 最高 >5,000円";
  EXPECT_EQ(SoldRow(figures, secondCurrent),
            (SoldRowFigures{T(u"833"), T(u"343"), T(u"27651"), T(u"1700000")}));
  EXPECT_EQ(SoldRow(figures, secondOriginal).highest, T(u"5000"));
  EXPECT_EQ(MissingMarkerOf([&] { SoldRow(figures, Closed(u"{}")); }), u"totalResultsAvailable");
  const SoldFigures none = ReadSoldPage(Closed(u"{\"totalResultsAvailable\":0,\"statistics\":{}}"));
  // A row without results is four zeros and ignores the second page: the text given here has none
  // of the markers that a reading would need.
  EXPECT_EQ(SoldRow(none, u"unread"), (SoldRowFigures{kZero, kZero, kZero, kZero}));
}

// One reading of a page for both of a row's readings gives the row that reading the page twice
// gives, or stops at the same marker: where the data holds the highest price, where only the
// market block does, where neither does, and on the original layout.
TEST(SoldRowOfSamePage, GivesTheRowOfTwoReadings) {
  // Left open and without maxPrice, so each page below closes it. The count, lowest and average
  // can be read from it, while a highest price has to come from a market block, if there is one.
  const std::u16string stats =
      u"{\"totalResultsAvailable\":833,\"statistics\":{\"minPrice\":343,\"avgPrice\":27651";
  // Every page here must allow its first reading, with or without results; what may be missing is
  // the highest price. A page that fails earlier would throw outside the try below and end the
  // test.
  const std::u16string pages[] = {
      Closed(Data(kListingData)),
      Closed(stats + u"}}"),
      Closed(stats + u"}}", Market(u"343", u"27,651", u"1,600,000", u"833")),
      Closed(u"{\"props\":{}}", Market(u"343", u"27,651", u"1,600,000", u"833")),
      Closed(u"{\"props\":{}}", Market(u"343", u"27,651", u"-", u"833")),
      Closed(u"{\"totalResultsAvailable\":0,\"statistics\":{}}"),
      u"過去120日間に落札された商品 5件 最安 >1,000円 平均 >3,000円 最高 >5,000円",
      u"過去120日間に落札された商品 5件 最安 >1,000円 平均 >3,000円",
      u"過去120日間に落札された商品 5件 最安 >1,000円 平均 >3,000円 最高 5,000",
  };
  for (const std::u16string& page : pages) {
    SCOPED_TRACE(Utf16ToUtf8(page));
    const SoldPageReading once = ReadSoldPageWhole(page);
    EXPECT_EQ(once.figures, ReadSoldPage(page));
    const SoldFigures first = ReadSoldPage(page);
    // Stays empty when the second reading stops at a marker, which missing then holds. The single
    // reading is compared with whichever of the two came out, so no expected rows are written down
    // here.
    std::optional<SoldRowFigures> twice;
    std::u16string missing;
    try {
      twice = SoldRow(first, page);
    } catch (const MarkerMissing& e) {
      missing = e.marker();
    }
    if (twice) {
      EXPECT_EQ(SoldRowOfSamePage(once, page), *twice);
    } else {
      EXPECT_EQ(MissingMarkerOf([&] { SoldRowOfSamePage(once, page); }), missing);
    }
  }
}

TEST(MarketBlock, CountBesideItsUnitOnly) {
  // The block itself stays the same and has one price, which is enough for it to be recognised;
  // what varies is the markup behind it, where the count is looked for.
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
  // The count must be in the first text after the block. Searching further would let a number from
  // some later part of the page pass as the count.
  EXPECT_EQ(count(u"<p>並び替え</p><p>833件</p>"), std::nullopt) << "not the first text";
  // The first text is the 1 of a range, with no 件 beside it, so neither the 50 nor the 833 further
  // on is taken.
  EXPECT_EQ(count(u"<p>1<!-- -->〜<!-- -->50<!-- -->件/833件</p>"), std::nullopt);
  EXPECT_EQ(count(u""), std::nullopt);
  // The second list repeats the labels but lies outside the block that the heading opens, and its
  // 最高 is followed by a paragraph instead of a dd. Neither price may be taken, though the lowest
  // inside the block still is.
  const MarketFigures outside = ReadMarketBlock(
      u"<dl><dt>180日間の落札相場</dt><dd><dl><dt>最安</dt><dd>1円</dd></dl></dd></dl>"
      u"<dl><dt>平均</dt><dd>2円</dd><dt>最高</dt><p>3円</p></dl>");
  EXPECT_EQ(outside.lowest, u"1");
  EXPECT_EQ(outside.average, std::nullopt) << "outside the block";
  EXPECT_EQ(outside.highest, std::nullopt);
}

}  // namespace
}  // namespace pelmora
