// The site's words: its addresses, paths and field names, the markers of its result pages'
// layouts and the signs of the pages it serves in place of results, with what a run does on
// each. Nothing else in the program spells them; the test site builds its pages from them and
// the fuzz dictionary is held to them.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelmora {

namespace site {
inline constexpr char16_t kListingSiteUrl[] = u"https://auctions.yahoo.co.jp/";
inline constexpr char16_t kSoldSearchUrl[] =
    u"https://auctions.yahoo.co.jp/search/advanced?p=&ei=UTF-8&auccat=0&slider=0&tab=cl";
// The paths of the pages whose forms search sold items: the advanced search and the closed
// search's results.
inline constexpr char16_t kAdvancedSearchPath[] = u"search/advanced";
inline constexpr char16_t kClosedSearchPath[] = u"closedsearch/closedsearch";
// The search field of the result pages, and of the advanced search page.
inline constexpr char16_t kSearchField[] = u"p";
inline constexpr char16_t kAdvancedSearchField[] = u"va";
}  // namespace site

namespace markers {
inline constexpr char16_t kNotFound[] = u"見つかりませんでした";
inline constexpr char16_t kAbout[] = u"約";
inline constexpr char16_t kAll[] = u"すべて";
inline constexpr char16_t kSeller[] = u">出品者";
inline constexpr char16_t kPriceClass[] = u"Product__priceValue u-textRed";
inline constexpr char16_t kYen[] = u"円";
inline constexpr char16_t kBuyNow[] = u"即決";
inline constexpr char16_t kSoldHeading[] = u"過去120日間に落札された商品";
inline constexpr char16_t kItems[] = u"件";
inline constexpr char16_t kLowest[] = u"最安";
inline constexpr char16_t kAverage[] = u"平均";
inline constexpr char16_t kHighest[] = u"最高";
inline constexpr char16_t kTagEnd[] = u">";

// The site's current layout: the class names, data keys and words that its readers look for.
inline constexpr char16_t kCurrentTab[] = u"Tab__item--current";
inline constexpr char16_t kTabCount[] = u"Tab__subText";
inline constexpr char16_t kPriceBlock[] = u"Product__price";
inline constexpr char16_t kPriceLabel[] = u"Product__label";
inline constexpr char16_t kPriceValue[] = u"Product__priceValue";
inline constexpr char16_t kCurrentPrice[] = u"現在";
inline constexpr char16_t kEmptyNotice[] = u"Empty";
inline constexpr char16_t kPageData[] = u"__NEXT_DATA__";
inline constexpr char16_t kSearchError[] = u"searchError";
inline constexpr char16_t kTotal[] = u"totalResultsAvailable";
inline constexpr char16_t kStatistics[] = u"statistics";
inline constexpr char16_t kMinPrice[] = u"minPrice";
inline constexpr char16_t kAvgPrice[] = u"avgPrice";
inline constexpr char16_t kMaxPrice[] = u"maxPrice";
inline constexpr char16_t kMarketHeading[] = u"日間の落札相場";
inline constexpr char16_t kItemList[] = u"Products__items";
inline constexpr char16_t kRoot[] = u"__next";

// Class names and element ids that only pages of the current layout carry. The price blocks
// (Product__price, Product__label, Product__priceValue u-textRed) are no sign: pages of the
// original layout have them too. gv- and sc- begin the generated class names of its components.
inline constexpr std::u16string_view kSignClasses[] = {
    kCurrentTab,   kTabCount,         u"Tab__itemInner", u"Tab__text",
    u"SearchMode", u"Result__header", kItemList};
inline constexpr std::u16string_view kSignClassPrefixes[] = {u"gv-", u"sc-"};
inline constexpr std::u16string_view kSignIds[] = {kRoot, kPageData};
}  // namespace markers

namespace refusals {
// The kinds of refusal page.
enum class Kind { AccessLimit, Verification, RegionBlock, Login };
inline constexpr Kind kAccessLimit = Kind::AccessLimit;
inline constexpr Kind kVerification = Kind::Verification;
inline constexpr Kind kRegionBlock = Kind::RegionBlock;
// The site sent its login page in place of results: the user is to log in.
inline constexpr Kind kLogin = Kind::Login;

// The texts that tell a refusal page, each with its kind; the first found names the page.
struct Sign {
  const char16_t* text;
  Kind kind;
};
inline constexpr Sign kSigns[] = {
    {u"アクセスを制限", kAccessLimit},
    {u"アクセスが制限", kAccessLimit},
    {u"ご利用を制限", kAccessLimit},
    {u"アクセスが集中", kAccessLimit},
    {u"Too Many Requests", kAccessLimit},
    {u"ロボットではない", kVerification},
    {u"ロボットでない", kVerification},
    {u"画像認証", kVerification},
    {u"captcha", kVerification},
    {u"CAPTCHA", kVerification},
    {u"お住まいの地域", kRegionBlock},
    {u"日本国外から", kRegionBlock},
    {u"欧州経済領域", kRegionBlock},
    {u"ご利用いただけない地域", kRegionBlock},
    // Last: a result page's header offers a login too, but none of these words.
    {u"ログインしてください", kLogin},
    {u"ログインが必要です", kLogin},
    {u"IDでログイン", kLogin},
};

// What a run does on a refusal of each kind: searches the row again after a while (it passes by
// itself), asks the user to clear it in the run's browser window and press OK, or ends.
enum class Policy { Passing, UserCheck, Final };
constexpr Policy PolicyOf(Kind kind) {
  switch (kind) {
    case Kind::AccessLimit:
      return Policy::Passing;
    case Kind::Verification:
    case Kind::Login:
      return Policy::UserCheck;
    case Kind::RegionBlock:
      return Policy::Final;
  }
  return Policy::Final;
}

// The site sends its no-results pages with this status, and its page for an address that is no
// more: only the first is a page of results.
inline constexpr int32_t kNotFoundStatus = 404;
}  // namespace refusals

}  // namespace pelmora
