// The current layout of the site's result pages, with figures that follow from the keyword and that
// the rules of the older layout would read wrong: a buy-it-now value that stands more than 50
// code units after its 即決 or on a later item than the first price, a listing count that only
// the current tab states (the description gives a rounded one after 約), prices of eight
// characters and more, a sold page without the 120-day heading.
//
// What keeps the pages right as the browser re-serialises them is what keeps the older pages
// right (pages.cpp): the keyword is escaped, markers looked for from the top are split by a
// comment in text and left out of attributes; in the embedded page data it is a JSON string
// whose characters outside ASCII, and < > & ', are written as \u escapes.
#include "tests/site/current_pages.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/utf.h"
#include "tests/site/page_parts.h"

namespace pelmora::testsite {
namespace {

struct ListingPlan {
  int all = 0, auctions = 0;  // hits of the current tab (すべて) and of the auction tab
  int price = 0;              // the first item's 現在 price
  int buyNowItem = -1;        // the item of the first 即決 price; -1: no item has one
  int buyNow = 0;
  bool splitYen = false;  // figures split from 円 by a comment
};

struct SoldPlan {
  int count = 0, lowest = 0, average = 0, highest = 0;
  bool splitItemYen = false;  // the items' prices as well as the market block's
};

// Prices of both sizes: half of them of eight characters and more once grouped.
int PriceOf(Numbers& n, int lo) {
  const bool big = lo > 999999 || n.Between(0, 1) == 1;
  return big ? n.Between(std::max(lo, 1000000), 29999999) : n.Between(lo, 999999);
}

ListingPlan ListingPlanOf(std::string_view keyword) {
  Numbers n(Fnv1a(keyword) ^ 0x7f4a7c15ull);
  ListingPlan p;
  p.all = n.Between(1, 99999);
  p.auctions = n.Between(0, p.all);
  p.price = PriceOf(n, 1);
  // A quarter without any buy-it-now price, a quarter with the first one on a later item.
  const int where = n.Between(0, 3);
  p.buyNowItem = where == 0 ? -1 : where == 1 ? n.Between(1, 3) : 0;
  p.buyNow = p.buyNowItem < 0 ? 0 : PriceOf(n, p.buyNowItem == 0 ? p.price : 1);
  p.splitYen = n.Between(0, 1) == 1;
  return p;
}

SoldPlan SoldPlanOf(std::string_view keyword) {
  Numbers n(Fnv1a(keyword) ^ 0x94d049bbull);
  SoldPlan p;
  p.count = n.Between(1, 99999);
  p.lowest = n.Between(1, 30000);
  p.highest = PriceOf(n, p.lowest);
  p.average = n.Between(p.lowest, p.highest);
  p.splitItemYen = n.Between(0, 1) == 1;
  return p;
}

// What stands between a figure and its unit, as the variant asks: nothing, or a space that a
// person reads as one (&nbsp;, U+00A0, U+3000, thin spaces).
std::string Gap(const PageRequest& r) {
  if (r.nbsp) return "&nbsp;";
  if (r.nbspChar) return "\u00A0";
  if (r.ideoSpace) return "\u3000";
  if (r.thinSpace) return "\u2009\u202F";
  return "";
}

std::string Yen(int value, bool split, const std::string& gap = "") {
  return Grouped(value) + gap + (split ? "<!-- -->円" : "円");
}

// A count that no reader can take as a figure.
const std::string kUnreadableCount = "1.2万";

// The words for nothing found where they say nothing of the page: in a title, in a catalogue.
constexpr char kNotFound[] = "見つかりませんでした";
const std::string kNotFoundTitle = "「" + std::string(kNotFound) + "」Tシャツ";
std::string MessageCatalogue() {
  return "<script type=\"application/json\" id=\"messages\">{\"search\":{\"empty\":"
         "\"条件に一致する商品は" +
         std::string(kNotFound) + "\",\"retry\":\"再検索\"}}</script>\n";
}

std::string Indent(int depth) { return "\n" + std::string(2 * static_cast<size_t>(depth), ' '); }

// Class names in the style of a bundler's CSS modules: a component, a part and a hash.
std::string Sc(std::string_view component, int part) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint64_t h = Fnv1a(component);
  std::string out = "sc-";
  for (int i = 0; i < 8; ++i, h >>= 4) out += kHex[h & 15];
  out += "-" + std::to_string(part) + " ";
  Numbers n(h ^ static_cast<uint64_t>(part));
  for (int i = 0; i < 6; ++i) out += kLetters[n.Between(0, 51)];
  return out;
}

std::string Gv(std::string_view name) {
  static constexpr char kChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  Numbers n(Fnv1a(name));
  std::string out = "gv-" + std::string(name) + "--";
  for (int i = 0; i < 20; ++i) out += kChars[n.Between(0, 62)];
  return out;
}

// A JSON string: every character outside ASCII and < > & ' as \u escapes, so that no marker
// text and no end of the script stand in it.
std::string JsonString(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char16_t c : Utf8ToUtf16(utf8)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&' && c != '\'') {
      out += static_cast<char>(c);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
    }
  }
  return out + "\"";
}

std::string Title(const std::string& plain, std::string_view what) {
  return plain.empty() ? std::string(what) + " - テストオークション"
                       : "「" + plain + "」の" + std::string(what) + " - テストオークション";
}

// --- Listing ------------------------------------------------------------------------------

void AppendTab(std::string& out, const char* name, const char* href, const std::string& hits,
               bool renamed = false) {
  const bool current = href == nullptr;
  const std::string currentClass = renamed ? "Tab__item--active" : Word(markers::kCurrentTab);
  out += Indent(3) + (current ? "<li class=\"Tab__item " + currentClass + "\">"
                              : std::string("<li class=\"Tab__item\">"));
  out += Indent(4) + (current ? std::string("<div class=\"Tab__itemInner\">")
                              : "<a class=\"Tab__itemInner\" href=\"" + std::string(href) + "\">");
  out += Indent(5) + "<span class=\"Tab__text\">" + name + "</span>";
  out += Indent(5) + "<span class=\"Tab__subText\">" + hits + "</span>";
  out += Indent(4) + (current ? "</div>" : "</a>");
  out += Indent(3) + "</li>";
}

// Copies of the tab and price blocks with other figures, which no one sees: inside noscript (the
// run's window runs scripts) and inside template.
std::string HiddenCopy(std::string_view what) {
  std::string copy;
  if (what == "tab") {
    copy =
        "<ul class=\"Tab__items\"><li class=\"Tab__item Tab__item--current\"><span "
        "class=\"Tab__subText\">11件</span></li></ul>";
  } else {
    copy =
        "<span class=\"Product__price\"><span class=\"Product__label\">現在</span><span "
        "class=\"Product__priceValue u-textRed\">22円</span></span><span "
        "class=\"Product__price\"><span class=\"Product__label\">即決</span><span "
        "class=\"Product__priceValue\">33円</span></span>";
  }
  std::string copies = "<noscript>" + copy + "</noscript><template>" + copy + "</template>";
  // The tab also in an element that its inline style hides, as the site hides its panels.
  if (what == "tab")
    copies += "<div class=\"SearchMode__sticky\" style=\"display: none;\">" + copy + "</div>";
  return copies;
}

void AppendListingHeader(std::string& out, const std::string& keywordText, const ListingPlan& p,
                         const PageRequest& r) {
  const bool none = r.none;
  const std::string gap = Gap(r);
  auto hits = [none, &gap](int value) {
    return none ? std::string() : Grouped(value) + gap + "件";
  };
  out += "<div class=\"Result\">\n<div class=\"Result__header\">\n";
  out += "<h1 class=\"Result__title\"><span class=\"Result__keyword\">「" + keywordText +
         "」</span>の検索結果</h1>\n";
  out += "<div class=\"SearchMode\">" + Indent(1);
  if (r.hiddenCopies) out += HiddenCopy("tab");
  out += "<div class=\"Tab\">" + Indent(2) + "<ul class=\"Tab__items\">";
  const std::string shown = none                ? "0件"
                            : r.unreadableCount ? kUnreadableCount + "件"
                                                : hits(p.all);
  AppendTab(out, "すべて", nullptr, shown, r.renameTab);
  AppendTab(out, "オークション", "/search/search?fixed=2", hits(p.auctions));
  AppendTab(out, "定額", "/search/search?fixed=1", hits(p.all - p.auctions));
  out += Indent(2) + "</ul>" + Indent(1) + "</div>";
  out += Indent(1) +
         "<div class=\"SearchMode__closed\"><a class=\"SearchMode__closedLink\" "
         "href=\"/closedsearch/closedsearch\">終了した商品を見る</a></div>\n</div>\n";
  // Sorting by either price and the seller filter stand before the items, as on the site.
  out += "<ul class=\"Sort\">" + Indent(1) +
         "<li class=\"Sort__item\"><a href=\"?s1=cbids&amp;o1=a\">現在価格の安い順</a></li>" +
         Indent(1) +
         "<li class=\"Sort__item\"><a href=\"?s1=bidorbuy&amp;o1=a\">即決価格の安い順</a></li>" +
         Indent(1) +
         "<li class=\"Sort__item\"><a href=\"?s1=end&amp;o1=a\">残り時間の短い順</a></li>\n</ul>\n"
         "<dl class=\"Seller\"><dt class=\"Seller__title\">出品者</dt><dd class=\"Seller__items\">"
         "<a href=\"?abatch=0\">すべて</a> <a href=\"?abatch=2\">ストア</a> "
         "<a href=\"?abatch=1\">個人</a></dd></dl>\n</div>\n";
}

void AppendPriceBlock(std::string& out, const char* label, const char* valueClass, int value,
                      bool split, const PageRequest& r) {
  out += Indent(6) + "<span class=\"Product__price\">";
  out += Indent(7) + "<span class=\"" + (r.renameLabel ? "Product__labelText" : "Product__label") +
         "\">" + label + "</span>";
  out += Indent(7) + "<span class=\"" + valueClass + "\">" + Yen(value, split, Gap(r)) + "</span>";
  out += Indent(6) + "</span>";
}

void AppendListingItem(std::string& out, Numbers& n, int index, int price, int buyNow, bool split,
                       const PageRequest& r) {
  const std::string id = "t" + std::to_string(1000 + index);
  const std::string title =
      index == 0 && r.notFoundTitle ? kNotFoundTitle : std::string(ItemTitle(index));
  out += Indent(3) + "<li class=\"Product\">";
  out += Indent(4) + "<div class=\"Product__image\"><a class=\"Product__imageLink\" href=\"/item/" +
         id + "\" data-auction-id=\"" + id + "\" data-auction-price=\"" + std::to_string(price) +
         "\"><img class=\"Product__imageData\" data-src=\"/img/" + id + ".jpg\" alt=\"" + title +
         "\"></a></div>";
  out += Indent(4) + "<div class=\"Product__detail\">";
  out += Indent(5) + "<div class=\"Product__bonus\" data-auction-id=\"" + id +
         "\" data-auction-buynowprice=\"" + std::to_string(buyNow) + "\" data-auction-price=\"" +
         std::to_string(price) + "\"></div>";
  out += Indent(5) + "<h3 class=\"Product__title\"><a class=\"Product__titleLink\" href=\"/item/" +
         id + "\" title=\"" + title + "\">" + title + "</a></h3>";
  out += Indent(5) + "<div class=\"Product__priceInfo\">";
  if (index == 0 && r.hiddenCopies) out += HiddenCopy("prices");
  AppendPriceBlock(out, "現在", "Product__priceValue u-textRed", price, split, r);
  if (buyNow > 0) AppendPriceBlock(out, "即決", "Product__priceValue", buyNow, split, r);
  const int postage = n.Between(0, 12) * 100;
  out += Indent(6) + "<p class=\"Product__postage\">" +
         (postage == 0 ? std::string("送料無料") : "＋送料" + Grouped(postage) + "円") + "</p>";
  out += Indent(5) + "</div>";
  out += Indent(5) + "<dl class=\"Product__otherInfo\">";
  out += Indent(6) +
         "<div class=\"Product__bidWrap\"><dt class=\"Product__label\">入札</dt>"
         "<dd class=\"Product__bid\">" +
         std::to_string(n.Between(0, 80)) + "</dd></div>";
  out += Indent(6) +
         "<div class=\"Product__timeWrap\"><dt class=\"Product__label\">残り</dt>"
         "<dd class=\"Product__time\">" +
         std::to_string(n.Between(1, 6)) + "日</dd></div>";
  out += Indent(5) + "</dl>" + Indent(4) + "</div>" + Indent(3) + "</li>";
}

ResultPage ListingPage(std::string_view keyword, size_t pageBytes, const PageRequest& r) {
  const ListingPlan p = ListingPlanOf(keyword);
  Numbers n(Fnv1a(keyword) ^ 0x2545f491ull);
  const std::string plain = KeywordPlain(keyword);
  ResultPage page;
  std::string& out = page.html;
  out.reserve(pageBytes + 4096);
  const int rounded = std::max(100, (p.all + 50) / 100 * 100);
  const std::string description =
      (plain.empty() ? std::string() : "「" + plain + "」の") +
      (r.none ? std::string("出品はありません。") : "出品は約" + Grouped(rounded) + "件です。");
  AppendHead(out, Title(plain, "検索結果"), description, pageBytes * 3 / 10);
  if (r.notFoundData) out += MessageCatalogue();
  if (!r.nofield) AppendSearchForm(out, "/search/search", "p", plain, r.category);
  page.cutAt = out.size();
  out += "<div class=\"l-contents\">\n<div class=\"l-contentsBody\">\n";
  AppendListingHeader(out, KeywordText(keyword), p, r);
  if (r.none || r.unreadableCount) {
    out +=
        "<div class=\"Empty\">\n<h2 class=\"Empty__title\">条件に一致する商品は"
        "見つかりませんでした。</h2>\n<p class=\"Empty__body\">キーワードを減らすか、"
        "別の言葉で検索してください。</p>\n</div>\n";
  }
  if (!r.none) {
    out += "<div class=\"Result__body\">" + Indent(1) + "<div class=\"Products Products--grid\">" +
           Indent(2) + "<ul class=\"Products__items\">";
    // At least the item of the buy-it-now price and one after the first, however small the page.
    const int fewest = std::max(p.buyNowItem, 1);
    for (int i = 0; i <= fewest || out.size() + kFooterBytes < pageBytes; ++i) {
      int price = i == 0 ? p.price : PriceOf(n, 1);
      int buyNow = 0;
      if (i == p.buyNowItem) {
        buyNow = p.buyNow;
        if (i > 0) price = n.Between(1, p.buyNow);
      } else if (p.buyNowItem >= 0 && i > p.buyNowItem && i % 3 != 0) {
        buyNow = PriceOf(n, price);
      }
      AppendListingItem(out, n, i, price, buyNow, p.splitYen, r);
    }
    out += Indent(2) + "</ul>" + Indent(1) + "</div>\n</div>\n";
  }
  out += "</div>\n</div>\n</div>\n";
  AppendFooter(out, 9100);
  return page;
}

// --- Closed search ------------------------------------------------------------------------

void AppendMarketBlock(std::string& out, const SoldPlan& p, bool none, const std::string& gap) {
  auto price = [&](const char* label, const char* name, int value) {
    out += "<div class=\"" + Sc("MarketPrice", 4) + "\"><dt class=\"" + Gv("u-fontSize10") + " " +
           Gv("u-colorSub") + "\">" + label + "</dt><dd class=\"" + Gv("u-fontSize14") + "\">";
    if (none) {
      out += "<span class=\"" + Gv("u-colorSub") + "\">-</span>";
    } else {
      out += "<a class=\"" + Gv("u-fontWeightBold") + "\" href=\"/closedsearch/closedsearch?" +
             name + "=" + std::to_string(value) + "\" aria-label=\"" + label + "の" +
             Grouped(value) + "円で絞り込む\">" + Yen(value, true, gap) + "</a>";
    }
    out += "</dd></div>";
  };
  out += "<dl class=\"" + Sc("Market", 1) + "\"><dt class=\"" + Sc("Market", 2) +
         "\">180<!-- -->日間の落札相場</dt><dd><dl class=\"" + Sc("Market", 3) + "\">";
  price("最安", "min", p.lowest);
  price("平均", "avg", p.average);
  price("最高", "max", p.highest);
  out += "</dl></dd></dl>";
}

// shownCount: the count as the page states it, when not the figure.
void AppendSoldCount(std::string& out, int count, const std::string& gap,
                     const std::string& shownCount = "") {
  const std::string shown = shownCount.empty() ? Grouped(count) : shownCount;
  out += "<div class=\"" + Sc("ListHead", 1) + "\"><p class=\"" + Gv("u-fontWeightBold") + "\">" +
         shown + gap + "<span class=\"" + Gv("u-fontSize12") + "\">件</span></p>";
  if (count > 0) {
    out += "<p class=\"" + Gv("u-fontSize12") + "\">1<!-- -->〜<!-- -->" +
           std::to_string(std::min(count, 50)) + "<!-- -->件 / <!-- -->" + shown + "<!-- -->件</p>";
  }
  out += "<div class=\"" + Sc("ListHead", 2) + "\"><button type=\"button\" class=\"" +
         Sc("Sort", 1) + "\">新しく終了した順</button><button type=\"button\" class=\"" +
         Sc("Sort", 1) + "\">入札件数の多い順</button><button type=\"button\" class=\"" +
         Sc("Sort", 1) + "\">50件ずつ表示</button></div></div>";
}

void AppendSoldItem(std::string& out, std::string& data, Numbers& n, int index, bool split,
                    bool notFoundTitle) {
  const std::string id = "u" + std::to_string(2000 + index);
  const std::string title =
      index == 0 && notFoundTitle ? kNotFoundTitle : std::string(ItemTitle(index + 3));
  const int price = PriceOf(n, 1);
  const int start = n.Between(1, price);
  const int bids = n.Between(1, 90);
  const std::string yen =
      split ? "<!-- -->円" : "<span class=\"" + Gv("u-fontSize10") + "\">円</span>";
  out += "<li class=\"" + Sc("Item", 1) + "\"><div class=\"" + Sc("Item", 2) +
         "\"><a href=\"/item/" + id + "\"><img data-src=\"/img/" + id + ".jpg\" alt=\"" + title +
         "\" width=\"100\" height=\"100\" class=\"" + Sc("Item", 3) + "\"></a></div><div class=\"" +
         Sc("Item", 4) + "\"><p><a href=\"/item/" + id + "\" title=\"" + title + "\" class=\"" +
         Sc("Item", 5) + "\">" + title + "</a></p><div class=\"" + Sc("Item", 6) +
         "\"><div class=\"" + Sc("Item", 7) + "\"><span class=\"" + Sc("Item", 8) +
         "\">落札</span><span class=\"" + Sc("Item", 9) + "\">" + Grouped(price) + yen +
         "</span></div><div class=\"" + Sc("Item", 7) + "\"><span class=\"" + Sc("Item", 8) +
         "\">開始</span><span class=\"" + Sc("Item", 9) + "\">" + Grouped(start) + yen +
         "</span></div><div class=\"" + Sc("Item", 10) + "\"><a href=\"/item/" + id + "/bids\">" +
         std::to_string(bids) + "</a><span>" + std::to_string(n.Between(1, 12)) + "/" +
         std::to_string(n.Between(1, 28)) + "<!-- -->終了</span></div></div></div></li>";
  if (!data.empty()) data += ',';
  data += "{\"auctionId\":\"" + id + "\",\"bidCount\":" + std::to_string(bids) +
          ",\"price\":" + std::to_string(price) + ",\"startPrice\":" + std::to_string(start) +
          ",\"title\":" + JsonString(title) + "}";
}

std::string PageData(std::string_view keyword, const std::string& items, const SoldPlan& p,
                     const PageRequest& r) {
  const std::string listing =
      "{\"isFetching\":false,\"items\":[" + items + "],\"totalResultsAvailable\":" +
      (r.unreadableCount ? JsonString(kUnreadableCount) : std::to_string(p.count)) +
      ",\"metadata\":{\"limit\":50,\"request\":{\"query\":" + JsonString(keyword) +
      "},\"sort\":\"-END_TIME\",\"" + (r.renameKey ? "stats" : "statistics") +
      "\":{\"avgPrice\":" + std::to_string(p.average) +
      ",\"maxPrice\":" + std::to_string(p.highest) + ",\"minPrice\":" + std::to_string(p.lowest) +
      "}}}";
  // The catalogue's words stand as they are, not escaped: so they stand in the page's markup.
  const std::string messages = r.notFoundData
                                   ? "\"messages\":{\"search.empty\":\"条件に一致する商品は" +
                                         std::string(kNotFound) + "\"},"
                                   : "";
  return "<script id=\"__NEXT_DATA__\" type=\"application/json\">{\"props\":{\"pageProps\":"
         "{" +
         messages + "\"initialState\":{\"search\":{\"items\":{\"listing\":" + listing +
         "}}}}},\"page\":\"/closedsearch/closedsearch\",\"query\":{\"p\":" + JsonString(keyword) +
         "},\"isFallback\":false}</script>\n";
}

ResultPage SoldPage(std::string_view keyword, size_t pageBytes, const PageRequest& r) {
  SoldPlan p = SoldPlanOf(keyword);
  if (r.none) p = SoldPlan{};
  Numbers n(Fnv1a(keyword) ^ 0x632be5abull);
  const std::string plain = KeywordPlain(keyword);
  ResultPage page;
  std::string& out = page.html;
  out.reserve(pageBytes + 4096);
  const std::string description = (plain.empty() ? std::string() : "「" + plain + "」の") +
                                  std::string("落札価格を終了から180日分まとめて確認できます。");
  AppendHead(out, Title(plain, "落札相場"), description, pageBytes * 3 / 10);
  out += "<div id=\"__next\">";
  if (!r.nofield) AppendSearchForm(out, "/closedsearch/closedsearch", "p", plain, r.category);
  page.cutAt = out.size();
  const std::string keywordText = KeywordText(keyword);
  out += "<main class=\"" + Gv("l-content") + "\"><ol class=\"" + Gv("Breadcrumb") +
         "\"><li><a href=\"/\">トップ</a></li><li><span>「" + keywordText +
         "」の落札相場</span><span>（過去180日）</span></li></ol><section class=\"" +
         Sc("Summary", 0) + "\"><h1 class=\"" + Sc("Summary", 5) + "\"><span class=\"" +
         Sc("Summary", 6) + "\">「" + keywordText + "」</span><span class=\"" + Sc("Summary", 7) +
         "\">の落札された商品</span></h1>";
  if (r.hiddenCopies) {
    SoldPlan copy{44, 11, 22, 33, false};
    std::string block;
    AppendMarketBlock(block, copy, false, "");
    AppendSoldCount(block, copy.count, "");
    block += PageData(keyword, "", copy, PageRequest{});
    out += "<noscript>" + block + "</noscript><template>" + block + "</template>";
  }
  AppendMarketBlock(out, p, r.none, Gap(r));
  out += "</section>\n<section class=\"" + Sc("Results", 0) + "\">";
  AppendSoldCount(out, p.count, Gap(r), r.unreadableCount ? kUnreadableCount : "");
  std::string items;
  if (r.none || r.unreadableCount) {
    out += "<div id=\"searchError\" class=\"" + Sc("Empty", 1) + "\"><p class=\"" +
           Gv("u-textAlignCenter") + "\">条件に一致する商品は<br class=\"" + Sc("Empty", 2) +
           "\">見つかりませんでした</p></div>";
  }
  if (!r.none) {
    out += "<ul class=\"" + Sc("Items", 1) + "\">";
    for (int i = 0; i == 0 || out.size() + items.size() + 2 * kFooterBytes < pageBytes; ++i) {
      AppendSoldItem(out, items, n, i, p.splitItemYen, r.notFoundTitle);
    }
    out += "</ul>";
  }
  out += "</section></main></div>\n";
  out += PageData(keyword, items, p, r);
  AppendFooter(out, 9200);
  return page;
}

}  // namespace

std::string FramedVerifyPage(ResultKind kind) {
  const char* path = kind == ResultKind::Listing ? "/search/search" : "/closedsearch/closedsearch";
  std::string out;
  AppendHead(out, "確認のお願い - テストオークション", "", 2048);
  out += "<div id=\"__next\"><main class=\"" + Gv("l-content") + "\"><section class=\"" +
         Sc("Challenge", 0) + "\"><h1 class=\"" + Sc("Challenge", 1) +
         "\">ロボットではないことを確認してください</h1><p class=\"" + Gv("u-fontSize14") +
         "\">表示された文字を入力して、確認するを押してください。</p><form class=\"" +
         Sc("Challenge", 2) +
         "\" action=\"/verify\" method=\"post\"><input type=\"text\" name=\"answer\"><button "
         "type=\"submit\" class=\"" +
         Gv("Button") + "\">確認する</button></form></section></main></div>\n";
  out += std::string("<script id=\"__NEXT_DATA__\" type=\"application/json\">{\"props\":{") +
         "\"pageProps\":{\"challenge\":{\"kind\":\"image\"}}},\"page\":\"" + path +
         "\",\"query\":{},\"isFallback\":false}</script>\n";
  AppendFooter(out, 9300);
  return out;
}

ResultPage CurrentResultPage(ResultKind kind, std::string_view keyword, size_t pageBytes,
                             const PageRequest& request) {
  return kind == ResultKind::Listing ? ListingPage(keyword, pageBytes, request)
                                     : SoldPage(keyword, pageBytes, request);
}

ListingExpect CurrentListingExpect(std::string_view keyword, const PageRequest& request) {
  ListingExpect e;
  if (request.renameTab) {
    e.missingMarker = u"Tab__item--current";
  } else if (request.unreadableCount) {
    e.missingMarker = u"Tab__subText";
  } else if (request.renameLabel) {
    e.missingMarker = u"Product__label";
  } else {
    const ListingPlan p = ListingPlanOf(keyword);
    e.figures = {CellValue::Text(Digits(p.all)), CellValue::Text(Digits(p.price)),
                 p.buyNowItem < 0 ? CellValue::Number(0) : CellValue::Text(Digits(p.buyNow))};
  }
  return e;
}

SoldExpect CurrentSoldExpect(std::string_view keyword, const PageRequest& request) {
  const SoldPlan p = SoldPlanOf(keyword);
  SoldExpect e;
  if (request.unreadableCount) {
    e.missingMarker = request.renameKey ? u"statistics" : u"totalResultsAvailable";
    return e;
  }
  e.figures = {false, CellValue::Text(Digits(p.count)), CellValue::Text(Digits(p.lowest)),
               CellValue::Text(Digits(p.average))};
  e.highest = CellValue::Text(Digits(p.highest));
  return e;
}

}  // namespace pelmora::testsite
