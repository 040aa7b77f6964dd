// The page readers: figures cut out of a result page by fixed marker texts.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "scrape/links.h"
#include "scrape/types.h"

namespace pelmora {

// A page lacks a marker that a reader needs; marker is its exact text.
class MarkerMissing : public std::runtime_error {
 public:
  explicit MarkerMissing(std::u16string marker);
  const std::u16string& marker() const { return marker_; }

 private:
  std::u16string marker_;
};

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
}  // namespace markers

// position itself, or MarkerMissing(marker) when it is 0.
int32_t RequireMarker(int32_t position, const char16_t* marker);

// Both throw MarkerMissing naming the first marker looked for and not found.
ListingFigures ReadListingPage(std::u16string_view pageHtml, std::u16string_view keywordText);
SoldFigures ReadSoldPage(std::u16string_view pageHtml);
std::u16string ReadSoldHighest(std::u16string_view pageHtml);

// The digits of the seven code units before the "円" at yenPos, cut after their first ">".
// yenPos > 7.
std::u16string PriceBeforeYen(std::u16string_view text, int32_t yenPos);

// The sold row step: columns 5-7 from pageHtml, column 8 from a second fetch. Throws
// MarkerMissing before writing anything when the first page is unreadable, and after columns
// 5-7 when the second one is; LinkError from the links.
void WriteSoldRow(RunState& state, WorkbookOps& workbook, BrowserOps& browser);

}  // namespace pelmora
