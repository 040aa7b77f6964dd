// Result pages in the shape of the real site's, with figures that follow from the keyword.
//
// What keeps the readers' fixed windows right, also after the browser re-serialises the page
// (outerHTML writes & < > of text and & " of attributes as references, no-break spaces as
// &nbsp;, and keeps comments):
// - the keyword is always escaped; no "約" stands before the listing count except in the
//   keyword, and the page's own markup holds no & ' " < > inside scripts, styles or comments,
//   so a keyword that is not found as it is (escaped in one form or the other) is found nowhere
//   and the count is the first "約" of the page;
// - a keyword without "約" is shown before the count (title, search field, heading), so the
//   reader finds it there; a keyword holding "約" is shown only after the count, split by a
//   comment after its first character so that the reader never finds it;
// - a keyword holding a marker that a reader looks for from the top ("見つかりませんでした", the
//   sold heading) is split by a comment inside that marker in text and left out of attributes
//   and the title;
// - every figure window holds only its own digits: counts stay below 10,000 and prices below
//   1,000,000, and no tag name or attribute with digits stands inside a window.
#include "tests/site/pages.h"

#include <cstdint>
#include <string>

#include "common/utf.h"
#include "tests/site/current_pages.h"
#include "tests/site/page_parts.h"
#include "tests/site/test_site.h"

namespace pelmora::testsite {
namespace {

constexpr std::string_view kAbout = "約";
// Markers that a reader looks for from the top of the page. The price class needs no guard: it
// is looked for only after "すべて" and ">出品者", which follow every showing of the keyword.
constexpr std::string_view kGuarded[] = {"見つかりませんでした", "過去120日間に落札された商品"};

}  // namespace

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

namespace {

struct Figures {
  int count = 0, price = 0, buyNow = 0;
  int soldCount = 0, lowest = 0, average = 0, highest = 0;
};

Figures FiguresOf(std::string_view keyword, std::string_view category = {}) {
  Numbers n(Fnv1a(category.empty() ? std::string(keyword)
                                   : std::string(keyword) + "&auccat=" + std::string(category)));
  Figures f;
  f.count = n.Between(1, 9999);
  f.price = n.Between(1, 899999);
  f.buyNow = n.Between(f.price, 999999);
  f.soldCount = n.Between(1, 9999);
  f.lowest = n.Between(1, 300000);
  f.highest = n.Between(f.lowest, 999999);
  f.average = n.Between(f.lowest, f.highest);
  return f;
}

}  // namespace

std::string Grouped(int value) {
  std::string digits = std::to_string(value);
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::u16string Digits(int value) {
  const std::string d = std::to_string(value);
  return std::u16string(d.begin(), d.end());
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool HasGuardedMarker(std::string_view keyword) {
  for (std::string_view m : kGuarded) {
    if (Contains(keyword, m)) return true;
  }
  return false;
}

size_t FirstCharBytes(std::string_view utf8) {
  if (utf8.empty()) return 0;
  size_t i = 1;
  while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Escaped keyword for text, with a comment inside every guarded marker.
std::string KeywordText(std::string_view keyword) {
  std::string out = EscapeHtml(keyword);
  for (std::string_view m : kGuarded) {
    const size_t first = FirstCharBytes(m);
    for (size_t at = out.find(m); at != std::string::npos; at = out.find(m, at + first + 7)) {
      out.insert(at + first, "<!---->");
    }
  }
  return out;
}

// The keyword for attributes and the title, where no comment can split a marker.
std::string KeywordPlain(std::string_view keyword) {
  return HasGuardedMarker(keyword) ? std::string() : EscapeHtml(keyword);
}

// The keyword as shown after the listing count: a comment after its first character (or the
// reference that stands for it) keeps the reader from finding it.
std::string KeywordUnfindable(std::string_view keyword) {
  std::string out = KeywordText(keyword);
  size_t first = out.empty() || out[0] != '&' ? FirstCharBytes(out) : out.find(';') + 1;
  out.insert(first, "<!---->");
  return out;
}

namespace {

// Scripts, styles and comments: no & ' " < > and no marker text.
void AppendScript(std::string& out, int block) {
  const std::string b = std::to_string(block);
  out += "<script>\n(function (w) {\n  w.aucConfig" + b + " = {page: " + b +
         ", items: [3, 14, 15, 92], lazy: true};\n  w.aucTrack" + b +
         " = function (n) { return n * " + b + " + 1; };\n})(window);\n</script>\n";
}

void AppendStyle(std::string& out, int block) {
  const std::string b = std::to_string(block);
  out += ".Product__item" + b + " { margin: 0 0 " + b + "px; padding: 4px 8px; color: #333; }\n";
  out +=
      ".Filter__item" + b + " { display: block; line-height: 1.5; border-top: 1px solid #eee; }\n";
}

// Head scripts and styles up to about the given size, as the real pages carry.
void AppendHeadFiller(std::string& out, size_t bytes) {
  const size_t start = out.size();
  int block = 1;
  out += "<style>\n";
  while (out.size() < start + bytes / 3) AppendStyle(out, block++);
  out += "</style>\n";
  while (out.size() < start + bytes) AppendScript(out, block++);
}

}  // namespace

void AppendHead(std::string& out, const std::string& title, const std::string& description,
                size_t fillerBytes) {
  out += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  out += title;
  out += "</title>\n<meta name=\"description\" content=\"";
  out += description;
  out += "\">\n<meta name=\"robots\" content=\"noindex\">\n";
  AppendHeadFiller(out, fillerBytes);
  out += "</head>\n<body>\n";
}

// What a page does by itself once it is there. Backquotes and String.fromCharCode stand in for
// the quotes and the & that scripts of these pages must not hold.
void AppendPageDoings(std::string& out, const PageRequest& r) {
  std::string script;
  if (r.redirect) {
    // Once: the copy it replaces itself with ends in &n=1.
    script +=
        "addEventListener(`load`, function () {\n"
        "  const again = String.fromCharCode(38) + `n=1`;\n"
        "  if (location.search.endsWith(again)) return;\n"
        "  setTimeout(function () { location.replace(location.href + again); }, 150);\n"
        "});\n";
  }
  if (r.reload) {
    script +=
        "addEventListener(`load`, function () {\n"
        "  setTimeout(function () { location.reload(); }, 100);\n"
        "});\n";
  }
  if (r.restless) script += "setInterval(function () { location.reload(); }, 100);\n";
  if (r.alert) script += "alert(`お知らせがあります`);\n";
  if (r.confirm) {
    script +=
        "addEventListener(`load`, function () {\n"
        "  setTimeout(function () { confirm(`続けますか`); }, 200);\n"
        "});\n";
  }
  if (r.beforeUnload) {
    script +=
        "addEventListener(`beforeunload`, function (e) {\n"
        "  e.preventDefault();\n"
        "  e.returnValue = ``;\n"
        "});\n";
  }
  if (r.onLoad) {
    // Taken on late, so that handlers taken on while the page was parsed come before it.
    script +=
        "addEventListener(`DOMContentLoaded`, function () {\n"
        "  addEventListener(`load`, function () {\n"
        "    const added = document.createElement(`output`);\n"
        "    added.textContent = `loaded`;\n"
        "    document.body.append(added);\n"
        "  });\n"
        "});\n";
  }
  if (r.noShow) {
    script +=
        "addEventListener(`pageshow`, function (e) { e.stopImmediatePropagation(); }, true);\n"
        "addEventListener(`readystatechange`, function (e) { e.stopImmediatePropagation(); }, "
        "true);\n"
        "document.addEventListener(`readystatechange`, function (e) {\n"
        "  e.stopImmediatePropagation();\n"
        "}, true);\n";
  }
  if (r.backAtLoad) {
    script +=
        "addEventListener(`load`, function () {\n"
        "  setTimeout(function () { history.back(); }, 0);\n"
        "});\n";
  }
  if (r.backWhileParsing) script += "history.back();\n";
  // The common idiom: the newest timer's number counts down through every older one.
  constexpr std::string_view kClearAll =
      "function () { var i = setTimeout(function () {}); while (i--) { CLEAR(i); } }";
  const auto clearing = [&](std::string_view clear) {
    std::string f(kClearAll);
    f.replace(f.find("CLEAR"), 5, clear);
    return f;
  };
  if (r.clearsTimers == 1) {
    script += "addEventListener(`load`, " + clearing("clearTimeout") + ");\n";
  } else if (r.clearsTimers == 2) {
    script += "addEventListener(`load`, function () { setTimeout(" + clearing("clearInterval") +
              ", 0); });\n";
  } else if (r.clearsTimers == 3) {
    script += "setInterval(" + clearing("clearTimeout") + ", 1);\n";
  }
  if (!script.empty()) out += "<script>\n" + script + "</script>\n";
  if (r.bigPicture) out += "<img alt=\"\" src=\"/img/long.gif?" + std::string(70 * 1024, 'x') + "\">\n";
}

void AppendSearchForm(std::string& out, std::string_view action, std::string_view field,
                      const std::string& value, std::string_view category) {
  out += "<header class=\"Header\">\n<form id=\"sbn\" action=\"";
  out += action;
  out += "\" method=\"get\" accept-charset=\"UTF-8\">\n";
  if (!category.empty()) {
    out += "<input type=\"hidden\" name=\"auccat\" value=\"" + EscapeHtml(category) + "\">\n";
  }
  out += "<input type=\"text\" name=\"";
  out += field;
  out += "\" value=\"";
  out += value;
  out += "\" autocomplete=\"off\" placeholder=\"何をお探しですか？\">\n";
  out += "<button type=\"submit\">検索</button>\n</form>\n</header>\n";
}

constexpr std::string_view kTitles[] = {"腕時計 自動巻き ステンレス", "カメラ レンズ 単焦点",
                                        "万年筆 金ペン 細字",         "レコード 帯付き 国内盤",
                                        "鉄道模型 客車 セット",       "着物 正絹 訪問着",
                                        "ギター エレキ ケース付き",   "陶器 花瓶 作家物",
                                        "トレーディングカード 初版",  "スニーカー 箱付き 未使用品"};

void AppendFooter(std::string& out, int firstBlock) {
  AppendScript(out, firstBlock);
  out += "<footer class=\"Footer\"><p class=\"Footer__copy\">テストオークション</p></footer>\n";
  out += "</body>\n</html>\n";
}

std::string_view ItemTitle(int index) {
  return kTitles[static_cast<size_t>(index) % std::size(kTitles)];
}

namespace {

// An item's picture and title link; kind tells listing ('a') and sold ('c') items apart.
void AppendItemHead(std::string& out, char kind, int index) {
  const std::string i = kind + std::to_string(index);
  out += "<li class=\"Product\">\n<div class=\"Product__image\"><img data-src=\"/img/" + i +
         ".jpg\" alt=\"\"></div>\n<div class=\"Product__detail\">\n"
         "<a class=\"Product__titleLink\" href=\"/item/" +
         i + "\">";
  out += ItemTitle(index);
}

void AppendListingItem(std::string& out, Numbers& n, int index, int price, int buyNow,
                       bool newLayout) {
  AppendItemHead(out, 'a', index);
  out +=
      "</a>\n<div class=\"Product__priceInfo\"><span class=\"Product__price\">"
      "<span class=\"Product__label\">現在</span>"
      "<span class=\"" +
      Word(markers::kPriceClass) + "\">";
  out += Grouped(price);
  out += newLayout ? "<!-- -->円" : "円";
  out += "</span></span>";
  if (buyNow > 0) {
    out += "<span class=\"Product__price\"><span class=\"Product__label\">即決</span>";
    if (newLayout) {
      out += "\n" + std::string(48, ' ') + "<span class=\"Product__priceValue\">";
      out += Grouped(buyNow) + "<!-- -->円";
    } else {
      out += "<span class=\"Product__buyNow\">" + Grouped(buyNow) + "円";
    }
    out += "</span></span>";
  }
  out += "</div>\n<p class=\"Product__time\">残り" + std::to_string(n.Between(1, 6)) +
         "日</p>\n</div>\n</li>\n";
}

void AppendListingItems(std::string& out, Numbers& n, const Figures& f, size_t pageBytes,
                        bool newLayout) {
  out += "<ul class=\"Products\">\n";
  AppendListingItem(out, n, 0, f.price, f.buyNow, newLayout);
  for (int i = 1; out.size() + kFooterBytes < pageBytes; ++i) {
    const int price = n.Between(1, 999999);
    AppendListingItem(out, n, i, price, i % 3 == 0 ? 0 : n.Between(price, 999999), newLayout);
  }
  out += "</ul>\n";
}

void AppendListingFilters(std::string& out) {
  out +=
      "<ul class=\"Tab\"><li class=\"Tab__item is-on\">すべて</li>"
      "<li class=\"Tab__item\">オークション</li><li class=\"Tab__item\">定額</li></ul>\n"
      "<div class=\"Filter\">\n<header class=\"Filter__header\">出品者</header>\n"
      "<ul class=\"Filter__items\"><li class=\"Filter__item\">すべての出品者</li>"
      "<li class=\"Filter__item\">ストア</li><li class=\"Filter__item\">個人</li></ul>\n"
      "</div>\n";
}

// A result page up to where its results begin: the head, what the page does by itself and the
// search form, whose end is where a cut page stops.
ResultPage StartResultPage(const std::string& title, const std::string& description,
                           size_t pageBytes, const PageRequest& r, const std::string& formAction,
                           const std::string& keywordPlain) {
  ResultPage page;
  std::string& out = page.html;
  out.reserve(pageBytes + 4096);
  AppendHead(out, title, description, pageBytes * 3 / 10);
  AppendPageDoings(out, r);
  if (!r.nofield)
    AppendSearchForm(out, formAction, Word(site::kSearchField), keywordPlain, r.category);
  page.cutAt = out.size();
  return page;
}

ResultPage ListingPage(std::string_view keyword, size_t pageBytes, const PageRequest& r) {
  const Figures f = FiguresOf(keyword, r.category);
  Numbers n(Fnv1a(keyword) ^ 0x5bd1e995ull);
  // A keyword holding 約 may appear only after the count.
  const bool shownEarly = !Contains(keyword, kAbout);
  const std::string plain = shownEarly ? KeywordPlain(keyword) : std::string();
  const std::string count = "約" + Grouped(f.count) + "件";
  const bool newLayout = r.newLayout && !r.none;

  const std::string title = plain.empty() ? std::string("検索結果 - テストオークション")
                                          : "「" + plain + "」の検索結果 - テストオークション";
  std::string description = plain.empty() ? "" : "「" + plain + "」関連の";
  description += newLayout ? "商品が" + count + "出品中。テストオークションで"
                           : std::string("商品の一覧です。");
  ResultPage page = StartResultPage(title, description, pageBytes, r, "/search/search", plain);
  std::string& out = page.html;
  out += "<main class=\"Main\">\n";
  const std::string heading = "<div class=\"Title\"><span class=\"Title__keyword\">「" +
                              (shownEarly ? KeywordText(keyword) : KeywordUnfindable(keyword)) +
                              "」</span>の検索結果</div>\n";
  if (r.none) {
    out += heading;
    AppendListingFilters(out);
    out +=
        "<div class=\"Empty\">\n<p class=\"Empty__title\">条件に一致する商品は"
        "見つかりませんでした。</p>\n<p class=\"Empty__body\">キーワードを変えて"
        "検索してください。</p>\n</div>\n</main>\n";
    AppendFooter(out, 9000);
    return page;
  }
  if (shownEarly) out += heading;
  if (!newLayout) out += "<p class=\"Count\">" + count + "</p>\n";
  if (!shownEarly) out += heading;
  AppendListingFilters(out);
  AppendListingItems(out, n, f, pageBytes, newLayout);
  out += "</main>\n";
  AppendFooter(out, 9000);
  return page;
}

void AppendSoldItem(std::string& out, Numbers& n, int index, bool newLayout) {
  AppendItemHead(out, 'c', index);
  out +=
      "</a>\n<p class=\"Product__price\"><span class=\"Product__label\">落札</span>"
      "<span class=\"Product__priceValue\">";
  out += Grouped(n.Between(1, 999999));
  out += newLayout ? "<!-- -->円" : "円";
  out += "</span></p>\n<p class=\"Product__time\">終了 " + std::to_string(n.Between(1, 12)) + "/" +
         std::to_string(n.Between(1, 28)) + "</p>\n</div>\n</li>\n";
}

void AppendSoldStats(std::string& out, const Figures& f) {
  out += "<h2 class=\"Heading\">過去120日間に落札された商品</h2>\n";
  out += "<p class=\"Count\"><em>" + Grouped(f.soldCount) + "件</em></p>\n";
  out += "<dl class=\"Market\"><dt>最安</dt><dd>" + Grouped(f.lowest) + "円</dd><dt>平均</dt><dd>" +
         Grouped(f.average) + "円</dd><dt>最高</dt><dd>" + Grouped(f.highest) + "円</dd></dl>\n";
}

void AppendSoldStatsNewLayout(std::string& out, const Figures& f) {
  auto price = [&out](const char* label, int value) {
    out += "<div class=\"Market__cell\"><dt>";
    out += label;
    out += "</dt><dd><a class=\"Market__link\" href=\"#prices\">" + Grouped(value) +
           "<!-- -->円</a></dd></div>";
  };
  out +=
      "<dl class=\"Market\"><dt class=\"Market__title\">180<!-- -->日間の落札相場</dt><dd>"
      "<dl class=\"Market__prices\">";
  price("最安", f.lowest);
  price("平均", f.average);
  price("最高", f.highest);
  out += "</dl></dd></dl>\n<p class=\"Count\">" + Grouped(f.soldCount) +
         "<span class=\"Count__unit\">件</span></p>\n";
}

ResultPage SoldPage(std::string_view keyword, size_t pageBytes, const PageRequest& r) {
  const Figures f = FiguresOf(keyword, r.category);
  Numbers n(Fnv1a(keyword) ^ 0x27d4eb2full);
  const std::string plain = KeywordPlain(keyword);
  const bool newLayout = r.newLayout && !r.none;

  const std::string title = plain.empty() ? std::string("落札相場 - テストオークション")
                                          : "「" + plain + "」の落札相場 - テストオークション";
  const std::string description =
      (plain.empty() ? "" : "「" + plain + "」関連の") + std::string("落札相場を確認できます。");
  ResultPage page =
      StartResultPage(title, description, pageBytes, r, "/" + Word(site::kClosedSearchPath), plain);
  std::string& out = page.html;
  out += "<main class=\"Main\">\n<h1 class=\"Title\"><span class=\"Title__keyword\">「" +
         KeywordText(keyword) + "」</span><span>の落札された商品</span></h1>\n";
  if (r.none) {
    out +=
        "<dl class=\"Market\"><dt>最安</dt><dd>-</dd><dt>平均</dt><dd>-</dd>"
        "<dt>最高</dt><dd>-</dd></dl>\n<div class=\"Empty\"><p class=\"Empty__title\">"
        "条件に一致する商品は見つかりませんでした。</p></div>\n</main>\n";
    AppendFooter(out, 9000);
    return page;
  }
  if (newLayout) {
    AppendSoldStatsNewLayout(out, f);
  } else {
    AppendSoldStats(out, f);
  }
  out += "<ul class=\"Products\">\n";
  for (int i = 0; out.size() + kFooterBytes < pageBytes; ++i) AppendSoldItem(out, n, i, newLayout);
  out += "</ul>\n</main>\n";
  AppendFooter(out, 9000);
  return page;
}

// The pages served in place of results: none holds a marker of the readers or a search field.
std::string RefusalPage(std::string_view title, std::string_view body) {
  return "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         std::string(title) + "</title>\n</head>\n<body>\n<div class=\"Block\">\n" +
         std::string(body) + "\n</div>\n</body>\n</html>\n";
}

std::string BlockedPage() {
  return RefusalPage(SignOf(refusals::kAccessLimit) + "しています",
                     "<p class=\"Block__title\">ご迷惑をおかけしております</p>\n"
                     "<p>短時間にたくさんのアクセスがあったため、一時的にご利用を制限しています。"
                     "しばらくたってから、もう一度お試しください。</p>");
}

std::string SmallPage(std::string_view title, std::string_view body);

}  // namespace

std::string VerifyPage() {
  // The frame's address is made in the page, which alone knows its port.
  return RefusalPage(
      "確認のお願い",
      "<p class=\"Block__title\">" + SignOf(refusals::kVerification) +
          "ことを確認してください</p>\n"
          "<p>表示された文字を入力して、確認するを押してください。</p>\n"
          "<img id=\"challenge\" src=\"/challenge/picture.svg\" alt=\"確認の文字\">\n"
          "<form action=\"/verify\" method=\"post\"><input type=\"text\" "
          "name=\"answer\"><button type=\"submit\">確認する</button></form>\n"
          "<script>const frame = document.createElement('iframe'); frame.id = 'challengeFrame';\n"
          "frame.src = 'http://localhost:' + location.port + '/challenge/frame';\n"
          "document.currentScript.after(frame);</script>");
}

std::string ChallengePicture() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"60\">"
         "<rect width=\"160\" height=\"60\" fill=\"#eee\"/><text x=\"20\" y=\"40\" "
         "font-size=\"28\">x7k2p</text></svg>";
}

std::string ChallengeFrame() {
  return SmallPage("確認", "<p id=\"challengeText\">上の文字を入力してください。</p>");
}

std::string LoginPage() {
  return SmallPage("ログイン - テストオークション",
                   "<h1>ログイン</h1>\n<p>続けるには" + SignOf(refusals::kLogin) +
                       "。</p>\n"
                       "<form action=\"/login\" method=\"post\"><input type=\"text\" name=\"user\">"
                       "<input type=\"password\" name=\"passwd\"><button type=\"submit\">"
                       "ログイン</button></form>");
}

namespace {

// A robot check inside a frame of the site's own host; the page around it has no word of it.
std::string FramedCheckPage() {
  return RefusalPage("テストオークション",
                     "<p class=\"Block__title\">しばらくお待ちください</p>\n"
                     "<iframe id=\"checkFrame\" src=\"/challenge/inner\"></iframe>");
}

std::string RegionPage() {
  return RefusalPage("ご利用いただけません",
                     "<p class=\"Block__title\">このサービスはご利用いただけません</p>\n"
                     "<p>" +
                         SignOf(refusals::kRegionBlock) +
                         "からは、現在このサービスをご利用いただけません。</p>");
}

// The site's page for an address that is no more. It keeps the header's search box, from which a
// later row may be searched.
std::string MovedAddressPage(ResultKind kind) {
  std::string out;
  AppendHead(out, "ページが見つかりません - テストオークション", "", 2048);
  AppendSearchForm(
      out, kind == ResultKind::Listing ? "/search/search" : "/" + Word(site::kClosedSearchPath),
      Word(site::kSearchField), "");
  out +=
      "<main class=\"Main\"><div class=\"Notice\"><h1 class=\"Notice__title\">お探しのページが"
      "見つかりませんでした</h1>\n<p>ページは移動したか、削除された可能性があります。</p></div>"
      "</main>\n";
  AppendFooter(out, 9400);
  return out;
}

// The page an error status comes with when no refusal page is asked for.
std::string ErrorPage(int status) {
  const std::string code = std::to_string(status);
  return RefusalPage("エラー " + code,
                     "<p class=\"Block__title\">ただいま検索結果を表示できません</p>\n"
                     "<p>エラーコード：" + code + "</p>");
}

// The digits of [httpNNN] in the keyword, 0 when it has none.
int StatusAsked(std::string_view keyword) {
  constexpr std::string_view kTag = "[http";
  const size_t at = keyword.find(kTag);
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = keyword.substr(at + kTag.size(), 4);
  if (digits.size() < 4 || digits[3] != ']') return 0;
  int status = 0;
  for (const char c : digits.substr(0, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

std::string SmallPage(std::string_view title, std::string_view body) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  out += title;
  out += "</title>\n</head>\n<body>\n";
  out += body;
  out += "\n</body>\n</html>\n";
  return out;
}

}  // namespace

std::string EscapeHtml(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 16);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (c == '\xC2' && i + 1 < utf8.size() && utf8[i + 1] == '\xA0') {
          out += "&nbsp;";
          ++i;
        } else {
          out += c;
        }
    }
  }
  return out;
}

PageRequest RequestOf(std::string_view keyword) {
  PageRequest r;
  r.none = Contains(keyword, "[none]");
  r.slow = Contains(keyword, "[slow]");
  r.hang = Contains(keyword, "[hang]");
  r.nofield = Contains(keyword, "[nofield]");
  r.blocked = Contains(keyword, "[blocked]");
  r.verify = Contains(keyword, "[verify]");
  r.region = Contains(keyword, "[region]");
  r.status = StatusAsked(keyword);
  r.current = Contains(keyword, "[current]");
  r.newLayout = !r.current && Contains(keyword, "[newlayout]");
  r.drop = Contains(keyword, "[drop]");
  r.redirect = Contains(keyword, "[redirect]");
  r.reload = Contains(keyword, "[reload]");
  r.restless = Contains(keyword, "[restless]");
  r.alert = Contains(keyword, "[alert]");
  r.confirm = Contains(keyword, "[confirm]");
  r.beforeUnload = Contains(keyword, "[beforeunload]");
  r.onLoad = Contains(keyword, "[onload]");
  r.noShow = Contains(keyword, "[noshow]");
  r.fillsAtLoad = Contains(keyword, "[fills]");
  r.refresh = Contains(keyword, "[refresh]");
  r.hiddenCopies = Contains(keyword, "[hidden]");
  r.nbsp = Contains(keyword, "[nbsp]");
  r.nbspChar = Contains(keyword, "[nbspchar]");
  r.ideoSpace = Contains(keyword, "[ideospace]");
  r.thinSpace = Contains(keyword, "[thinspace]");
  r.renameTab = Contains(keyword, "[renametab]");
  r.renameLabel = Contains(keyword, "[renamelabel]");
  r.renameKey = Contains(keyword, "[renamekey]");
  r.notFoundTitle = Contains(keyword, "[notfoundtitle]");
  r.notFoundData = Contains(keyword, "[notfounddata]");
  r.backAtLoad = Contains(keyword, "[backatload]");
  r.backWhileParsing = Contains(keyword, "[backwhileparsing]");
  r.clearsTimers = Contains(keyword, "[cleartimers]")     ? 1
                   : Contains(keyword, "[clearintervals]") ? 2
                   : Contains(keyword, "[clearevery1ms]")  ? 3
                                                            : 0;
  r.emptyBody = Contains(keyword, "[emptybody]");
  r.bigPicture = Contains(keyword, "[bigpicture]");
  r.download = Contains(keyword, "[download]");
  r.notFound404 = Contains(keyword, "[notfound404]");
  r.unreadableCount = Contains(keyword, "[unreadablecount]");
  r.framedVerify = Contains(keyword, "[framedverify]");
  r.framedCheck = Contains(keyword, "[framedcheck]");
  return r;
}

namespace {

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// The keyword whose figures a page shows before it has its own: another text, other figures.
std::string InterimKeyword(std::string keyword) {
  for (const std::string_view tag : {"[fills]", "[refresh]"}) {
    const size_t at = keyword.find(tag);
    if (at != std::string::npos) keyword.replace(at, tag.size(), "[interim]");
  }
  return keyword;
}

// The real page's head, the interim page's body and a script that puts the real body in place
// once the page has loaded; the script holds the body as base64, so no marker of it shows.
std::string FillingAtLoad(const std::string& real, const std::string& interim) {
  constexpr std::string_view kOpen = "<body>\n", kClose = "</body>";
  const size_t realOpen = real.find(kOpen) + kOpen.size();
  const size_t realClose = real.rfind(kClose);
  const size_t interimOpen = interim.find(kOpen) + kOpen.size();
  const size_t interimClose = interim.rfind(kClose);
  std::string out = real.substr(0, realOpen);
  out.append(interim, interimOpen, interimClose - interimOpen);
  out += "<script>\naddEventListener(`load`, function () {\n  setTimeout(function () {\n"
         "    Promise.resolve().then(function () {\n"
         "      requestAnimationFrame(function () {\n"
         "        setTimeout(function () {\n"
         "        const bytes = Uint8Array.from(atob(`";
  out += Base64(std::string_view(real).substr(realOpen, realClose - realOpen));
  out += "`), function (c) { return c.charCodeAt(0); });\n"
         "        document.body.innerHTML = new TextDecoder().decode(bytes);\n"
         "        }, 0);\n      });\n    });\n  }, 0);\n});\n</script>\n";
  out.append(real, realClose);
  return out;
}

ResultPage PageOf(ResultKind kind, const std::string& keyword, size_t pageBytes,
                  const PageRequest& r) {
  if (r.current) return CurrentResultPage(kind, keyword, pageBytes, r);
  return kind == ResultKind::Listing ? ListingPage(keyword, pageBytes, r)
                                     : SoldPage(keyword, pageBytes, r);
}

}  // namespace

ResultPage BuildResultPage(ResultKind kind, std::string_view keywordBytes, size_t pageBytes,
                           std::string_view refreshTo, std::string_view category) {
  PageRequest r = RequestOf(keywordBytes);
  if (!r.hang && !r.drop) {
    const int status = r.status != 0 ? r.status : 200;
    if (r.blocked) return {BlockedPage(), 0, status};
    if (r.verify) return {VerifyPage(), 0, status};
    if (r.framedCheck) return {FramedCheckPage(), 0, status};
    if (r.region) return {RegionPage(), 0, status};
    if (r.framedVerify) return {FramedVerifyPage(kind), 0, status};
    if (r.notFound404) return {MovedAddressPage(kind), 0, r.status != 0 ? r.status : 404};
    if (r.status != 0 && !r.none) return {r.emptyBody ? "" : ErrorPage(r.status), 0, r.status};
  }
  if (r.hang || r.drop) r = PageRequest{.hang = r.hang, .drop = r.drop};
  r.category = category;
  // The page must be valid UTF-8 whatever arrived; malformed bytes show as U+FFFD.
  const std::string keyword = Utf16ToUtf8(Utf8ToUtf16(keywordBytes));
  ResultPage page = PageOf(kind, keyword, pageBytes, r);
  // As the real site does today: its no-results pages come with 404. The original layout's come
  // with 200, since a 404 without the current layout's elements is no page of results.
  if (r.none) page.status = r.status != 0 ? r.status : r.current ? 404 : 200;
  page.attachment = r.download;
  if (r.fillsAtLoad || (r.refresh && !refreshTo.empty())) {
    const std::string interimKeyword = InterimKeyword(keyword);
    const ResultPage interim = PageOf(kind, interimKeyword, pageBytes, RequestOf(interimKeyword));
    if (r.fillsAtLoad) {
      page.html = FillingAtLoad(page.html, interim.html);
    } else {
      page.html = interim.html;
      const size_t head = page.html.find("<head>\n") + 7;
      page.html.insert(head, "<meta http-equiv=\"refresh\" content=\"0; url=" +
                                 EscapeHtml(refreshTo) + "\">\n");
    }
  }
  return page;
}

std::string CategoryOf(std::string_view query) {
  std::string category;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (!pair.starts_with("auccat=")) continue;
    const std::string_view value = pair.substr(7);
    if (!value.empty() && value != "0") category = value;
  }
  return category;
}

namespace {
std::string HiddenCategory(std::string_view category) {
  if (category.empty()) return "";
  return "<input type=\"hidden\" name=\"auccat\" value=\"" + EscapeHtml(category) + "\">\n";
}
}  // namespace

std::string TopPage(std::string_view category) {
  return SmallPage(
      "テストオークション",
      "<header class=\"Header\"><p class=\"Header__logo\">テストオークション</p></header>\n"
      "<form id=\"sbn\" action=\"/search/search\" method=\"get\" accept-charset=\"UTF-8\">\n" +
          HiddenCategory(category) + "<input type=\"text\" name=\"" + Word(site::kSearchField) +
          "\" value=\"\" autocomplete=\"off\" "
          "placeholder=\"何をお探しですか？\">\n<button type=\"submit\">検索</button>\n</form>\n"
          "<p><a href=\"/search/advanced?p=&amp;ei=UTF-8&amp;auccat=0&amp;slider=0&amp;tab=cl\">"
          "落札相場を調べる</a></p>");
}

std::string AdvancedSearchPage(std::string_view category) {
  return SmallPage(
      "条件を指定して検索 - テストオークション",
      "<p class=\"Title\">条件を指定して検索</p>\n"
      "<form id=\"advanced\" action=\"/" +
          Word(site::kClosedSearchPath) + "\" method=\"get\" accept-charset=\"UTF-8\">\n" +
          HiddenCategory(category) + "<label>キーワード <input type=\"text\" name=\"" +
          Word(site::kAdvancedSearchField) +
          "\" "
          "value=\"\"></label>\n<button type=\"submit\">落札された商品を検索</button>\n</form>");
}

std::string MakerPage() { return SmallPage("メーカーのページ", "<p>メーカーのページです。</p>"); }

std::string OtherPage() {
  return SmallPage("ほかのページ", "<p>どの実行にも使われないページです。</p>");
}

std::string MissingPage() {
  return SmallPage("ページが見つかりません", "<p>お探しのページはありません。</p>");
}

namespace {

// A refusal or error page stands in place of the result page.
bool ServedInPlaceOfResults(const PageRequest& r) {
  return r.blocked || r.verify || r.framedCheck || r.region || r.framedVerify || r.notFound404 ||
         (r.status != 0 && !r.none);
}

// The page served in place of results is the robot check inside the current layout's frame, which
// the current rules read; or the page for a moved address, whose words the original rules take for
// no results (the run never reads it: the refusal is told first).
bool ServedInPlaceOfFrame(const PageRequest& r) {
  return r.framedVerify && !r.blocked && !r.verify && !r.region;
}
bool ReadAsNoResults(const PageRequest& r) {
  return r.notFound404 && !r.blocked && !r.verify && !r.region && !r.framedVerify;
}

}  // namespace

int ResultStatus(std::string_view keywordUtf8) {
  const PageRequest r = RequestOf(keywordUtf8);
  if (r.hang || r.drop) return 200;
  if (r.status != 0) return r.status;
  if (r.notFound404 && !r.blocked && !r.verify && !r.region && !r.framedVerify) return 404;
  return r.none && r.current && !ServedInPlaceOfResults(r) ? 404 : 200;
}

ListingExpect ExpectedListing(std::string_view keywordUtf8, std::string_view category) {
  PageRequest r = RequestOf(keywordUtf8);
  r.category = category;
  ListingExpect e;
  const bool hangOrDrop = r.hang || r.drop;
  if (!hangOrDrop && ServedInPlaceOfFrame(r)) {
    e.missingMarker = markers::kCurrentTab;
    return e;
  }
  if (hangOrDrop || (ServedInPlaceOfResults(r) && !ReadAsNoResults(r))) {
    e.missingMarker = u"約";
    return e;
  }
  if (r.none || ReadAsNoResults(r)) {
    e.figures = {CellValue::Number(0), CellValue::Number(0), CellValue::Number(0)};
    return e;
  }
  if (r.current) return CurrentListingExpect(Utf16ToUtf8(Utf8ToUtf16(keywordUtf8)), r);
  const Figures f = FiguresOf(Utf16ToUtf8(Utf8ToUtf16(keywordUtf8)), r.category);
  e.figures.count = CellValue::Text(Digits(f.count));
  e.figures.price = CellValue::Text(Digits(f.price));
  e.figures.buyNow = r.newLayout ? CellValue::Number(0) : CellValue::Text(Digits(f.buyNow));
  return e;
}

SoldExpect ExpectedSold(std::string_view keywordUtf8, std::string_view category) {
  PageRequest r = RequestOf(keywordUtf8);
  r.category = category;
  SoldExpect e;
  const bool hangOrDrop = r.hang || r.drop;
  if (!hangOrDrop && ServedInPlaceOfFrame(r)) {
    e.missingMarker = u"totalResultsAvailable";
    return e;
  }
  if (hangOrDrop || (ServedInPlaceOfResults(r) && !ReadAsNoResults(r)) ||
      (r.newLayout && !r.none && !ReadAsNoResults(r))) {
    e.missingMarker = u"過去120日間に落札された商品";
    return e;
  }
  const std::string keyword = Utf16ToUtf8(Utf8ToUtf16(keywordUtf8));
  if (r.none || ReadAsNoResults(r)) {
    e.figures = {true, CellValue::Number(0), CellValue::Number(0), CellValue::Number(0)};
    e.highest = CellValue::Number(0);
  } else if (r.current) {
    e = CurrentSoldExpect(keyword, r);
  } else {
    const Figures f = FiguresOf(keyword, r.category);
    e.figures = {false, CellValue::Text(Digits(f.soldCount)), CellValue::Text(Digits(f.lowest)),
                 CellValue::Text(Digits(f.average))};
    e.highest = CellValue::Text(Digits(f.highest));
  }
  e.row = {e.figures.count, e.figures.lowest, e.figures.average, e.highest};
  return e;
}

}  // namespace pelmora::testsite
