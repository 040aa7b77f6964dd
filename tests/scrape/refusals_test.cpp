// Telling the site's refusals from pages of results: by status, by the signs of the table, and
// never on a page that bears a result marker of its layout.
#include "scrape/refusals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/utf.h"

namespace pelmora {
namespace {

const std::u16string kLimit = u"<p>短時間にアクセスが集中したため、ご利用を制限しています。</p>";
const std::u16string kVerify = u"<p>ロボットではないことを確認してください。</p>";
const std::u16string kRegion = u"<p>お住まいの地域からはご利用いただけません。</p>";
const std::u16string kPlain = u"<html><body><p>エラーが発生しました</p></body></html>";
// Pages of results, or of a layout changed under its markers.
const std::u16string kOldListing =
    u"<p>約12件</p>すべて<th>出品者</th><span class=\"Product__priceValue u-textRed\">100円";
const std::u16string kOldNoResults = u"<p>条件に一致する商品は見つかりませんでした。</p>";
const std::u16string kOldSoldNoHeading = u"<h2>落札された商品</h2><th>出品者</th>";
const std::u16string kCurrentRenamed =
    u"<li class=\"Tab__item Tab__item--active\"><span class=\"Tab__subText\">3件</span></li>";
const std::u16string kCurrentData =
    u"<script id=\"__NEXT_DATA__\">{\"totalResultsAvailable\":0,\"statistics\":{}}</script>";
// The current layout's frame: its root, generated class names, page data of no search.
std::u16string Framed(std::u16string_view body) {
  return u"<div id=\"__next\"><main class=\"gv-l-content--Qx81\"><section class=\"sc-1a2b3c4d-0 "
         u"kLmNoP\">" +
         std::u16string(body) +
         u"</section></main></div><script id=\"__NEXT_DATA__\">{\"props\":{\"pageProps\":"
         u"{\"page\":\"verify\"}}}</script>";
}
const std::u16string kCurrentNoResults =
    u"<li class=\"Tab__item Tab__item--current\"><span class=\"Tab__subText\">0件</span></li>"
    u"<div class=\"Empty\"><h2 class=\"Empty__title\">条件に一致する商品は見つかりませんでした。"
    u"</h2></div>";
const std::u16string kMovedAddress =
    u"<html><body><form action=\"/search/search\"><input type=\"text\" name=\"p\"></form>"
    u"<h1>お探しのページが見つかりませんでした</h1></body></html>";

TEST(Refusals, EachPageAndStatusReadsAsWhatItIs) {
  struct Case {
    const char* name;
    std::u16string page;
    int32_t status;
    std::optional<Refusal> refusal;
  };
  const Case cases[] = {
      // An error status always refuses, whatever the page holds, and names the sign it bears.
      {"503 plain", kPlain, 503, Refusal{std::nullopt, 503}},
      {"500 plain", kPlain, 500, Refusal{std::nullopt, 500}},
      {"403 region", kRegion, 403, Refusal{refusals::kRegionBlock, 403}},
      {"429 limit", kLimit, 429, Refusal{refusals::kAccessLimit, 429}},
      {"503 on a readable page", kOldListing, 503, Refusal{std::nullopt, 503}},
      {"400 empty page", u"", 400, Refusal{std::nullopt, 400}},
      // 404 is how the site sends its no-results pages, which bear the current layout's own
      // elements, and its page for an address that is no more, which bears none.
      {"404 current data", kCurrentData, 404, std::nullopt},
      {"404 current no-results tab and element", kCurrentNoResults, 404, std::nullopt},
      {"404 no-results element in the frame", Framed(u"<div class=\"Empty\">なし</div>"), 404,
       std::nullopt},
      {"404 closed search's no-results element",
       Framed(u"<div id=\"searchError\">見つかりませんでした</div>"), 404, std::nullopt},
      {"404 plain", kPlain, 404, Refusal{std::nullopt, 404}},
      {"404 limit", kLimit, 404, Refusal{refusals::kAccessLimit, 404}},
      {"404 moved address with a search box", kMovedAddress, 404, Refusal{std::nullopt, 404}},
      {"404 moved address in the frame", Framed(u"<p>お探しのページが見つかりませんでした</p>"),
       404, Refusal{std::nullopt, 404}},
      {"404 old no-results words", kOldNoResults, 404, Refusal{std::nullopt, 404}},
      {"404 original layout's no-results element", u"<div class=\"Empty\">" + kOldNoResults +
       u"</div>", 404, Refusal{std::nullopt, 404}},
      {"404 the no-results element hidden",
       Framed(u"<div style=\"display: none\"><div class=\"Empty\">なし</div></div>"), 404,
       Refusal{std::nullopt, 404}},
      // Any other status, or none told, refuses only by a sign on a page without markers.
      {"200 limit", kLimit, 200, Refusal{refusals::kAccessLimit, 0}},
      {"200 verify", kVerify, 200, Refusal{refusals::kVerification, 0}},
      {"200 region", kRegion, 200, Refusal{refusals::kRegionBlock, 0}},
      {"0 limit", kLimit, 0, Refusal{refusals::kAccessLimit, 0}},
      {"302 verify", kVerify, 302, Refusal{refusals::kVerification, 0}},
      {"200 plain", kPlain, 200, std::nullopt},
      {"200 results", kOldListing, 200, std::nullopt},
      {"200 old layout changed", kOldSoldNoHeading + kLimit, 200, std::nullopt},
      {"200 old no results beside a sign", kOldNoResults + kVerify, 200, std::nullopt},
      {"200 current renamed beside a sign", kCurrentRenamed + kRegion, 200, std::nullopt},
      {"200 current data beside a sign", kCurrentData + kLimit, 200, std::nullopt},
      {"200 market block in the frame beside a sign",
       Framed(u"<dl><dt>180<!-- -->日間の落札相場</dt></dl>" + kVerify), 200, std::nullopt},
      {"200 frame without a sign", Framed(u"<p>ようこそ</p>"), 200, std::nullopt},
      // The frame alone is no result: what it holds is the refusal it says.
      {"200 verify in the frame", Framed(kVerify), 200, Refusal{refusals::kVerification, 0}},
      {"200 verify in the frame beside the old no-results words",
       Framed(kOldNoResults + kVerify), 200, Refusal{refusals::kVerification, 0}},
      {"200 region block in the frame", Framed(kRegion), 200, Refusal{refusals::kRegionBlock, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefusalOf(c.page, c.status), c.refusal) << c.name;
  }
}

TEST(Refusals, EverySignOfTheTableIsFoundAndNamesItsKind) {
  for (const refusals::Sign& sign : refusals::kSigns) {
    const std::u16string page = u"<html><body><p>" + std::u16string(sign.text) + u"</p></body>";
    EXPECT_EQ(RefusalSignOf(page), sign.kind) << Utf16ToUtf8(sign.text);
    EXPECT_FALSE(BearsResultMarkers(page)) << Utf16ToUtf8(sign.text);
  }
  EXPECT_EQ(RefusalSignOf(kPlain), std::nullopt);
}

std::u16string RealPage(const char* name) {
  std::ifstream in(std::filesystem::path(PELMORA_REAL_PAGES) / name, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return Utf8ToUtf16(bytes.str());
}

// The captured pages with the statuses the site sent them with: none is a refusal.
TEST(Refusals, TheRealSitesPagesOfResultsAreNoRefusal) {
  const std::pair<const char*, int32_t> pages[] = {{"yahoo_search_ok.html", 200},
                                                   {"yahoo_search_empty.html", 404},
                                                   {"yahoo_closed_ok.html", 200},
                                                   {"yahoo_closed_empty.html", 404}};
  for (const auto& [name, status] : pages) {
    const std::u16string page = RealPage(name);
    if (page.empty()) GTEST_SKIP() << "captured pages not found in " PELMORA_REAL_PAGES;
    EXPECT_TRUE(BearsResultMarkers(page)) << name;
    EXPECT_EQ(RefusalOf(page, status), std::nullopt) << name;
    EXPECT_EQ(RefusalOf(page, 503), (Refusal{std::nullopt, 503})) << name;
  }
}

}  // namespace
}  // namespace pelmora
