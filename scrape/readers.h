// The page readers: figures cut out of a result page by fixed marker texts.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

// The four figures of a sold row, columns 5 to 8.
struct SoldRowFigures {
  CellValue count;
  CellValue lowest;
  CellValue average;
  CellValue highest;
  friend bool operator==(const SoldRowFigures&, const SoldRowFigures&) = default;
};

// A sold row from the figures of its first page and the markup of the second fetch, which is
// read only when the first page has results: the number 0 in all four columns otherwise.
// Throws MarkerMissing when the second page lacks a marker.
SoldRowFigures SoldRow(const SoldFigures& first, std::u16string_view secondPage);

}  // namespace pelmora
