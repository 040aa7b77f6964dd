// The page readers: figures cut out of a result page by fixed marker texts.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "scrape/site_words.h"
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

// The layouts a result page may have. Original: the layout that the marker rules were written
// for; every page that bears no sign of the current layout is read by those rules, exactly.
// Current: the site as it serves pages since 2026. A page bears it when a shown element (not
// inside noscript or template) has one of its class names (its tabs' Tab__item--current,
// Tab__subText, ..., the generated gv-/sc- names of its components) or the id of its embedded
// page data or root (__NEXT_DATA__, __next); such a page is read by the current rules alone.
// The item price blocks are no sign: pages of the original layout carry them too. Both readers
// tell the layout by the same signs.
enum class PageLayout { Original, Current };
PageLayout ListingLayoutOf(std::u16string_view pageHtml);
PageLayout SoldLayoutOf(std::u16string_view pageHtml);

// position itself, or MarkerMissing(marker) when it is 0.
int32_t RequireMarker(int32_t position, const char16_t* marker);

// Each tells the page's layout and reads it by that layout's rules; each throws MarkerMissing
// naming the first marker (or, on a page of the current layout, the element or data key) looked
// for and not found. On the original layout "見つかりませんでした" anywhere makes a no-results
// page; on the current one only the layout's own signals do (a count or total of 0, its
// no-results element).
// The current layout's listing reader does not use the keyword. pageHtml holds fewer than
// 2^31 - 1 code units.
ListingFigures ReadListingPage(std::u16string_view pageHtml, std::u16string_view keywordText);
SoldFigures ReadSoldPage(std::u16string_view pageHtml);
// ReadSoldPage's figures, with ReadSoldHighest's price on the same page where the same reading
// holds it.
SoldPageReading ReadSoldPageWhole(std::u16string_view pageHtml);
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
// SoldRow where the second fetch's markup is the first page's own text: what the first page's
// reading holds serves again, and the page is read apart only for what it does not hold.
SoldRowFigures SoldRowOfSamePage(const SoldPageReading& first, std::u16string_view page);

}  // namespace pelmora
