/*
 * Fills a listing's count, price and buy-now cells, asking the reader of the current layout first
 * and otherwise searching the page for a chain of markers. Positions here count from 1 and 0 means
 * not found, so most searches continue from the previous hit and their order matters.
 */
#include "scrape/current.h"
#include "scrape/readers.h"
#include "scrape/scan.h"

namespace pelmora {

ListingFigures ReadListingPage(std::u16string_view page, std::u16string_view keywordText) {
  using namespace markers;
  if (std::optional<ListingFigures> current = ReadCurrentListingPage(page)) {
    return std::move(*current);
  }
  if (FindFrom(1, page, kNotFound) != 0) {
    return {CellValue::Number(0), CellValue::Number(0), CellValue::Number(0)};
  }

  // An empty keyword never reaches here from a run; it counts as not found.
  const int32_t k = keywordText.empty() ? 0 : FindFrom(1, page, keywordText);
  // Without a keyword hit k is 0 and the search starts at position 1, the top of the page.
  const int32_t c = RequireMarker(FindFrom(k + 1, page, kAbout), kAbout);
  ListingFigures figures;
  figures.count = CellValue::Text(DigitsOnly(TakeWindow(page, c, 16)));

  int32_t s = RequireMarker(FindFrom(1, page, kAll), kAll);
  s = RequireMarker(FindFrom(s, page, kSeller), kSeller);
  s = RequireMarker(FindFrom(s, page, kPriceClass), kPriceClass);
  const int32_t y = RequireMarker(FindFrom(s, page, kYen), kYen);
  const int32_t w = s + 5;
  figures.price = CellValue::Text(DigitsOnly(TakeWindow(page, w, y - w)));

  // Buy-now is optional: with no marker the window is empty, holds no yen sign and gives 0.
  const int32_t b = FindFrom(w, page, kBuyNow);
  const std::u16string v = b == 0 ? std::u16string() : TakeWindow(page, b, 50);
  figures.buyNow =
      FindFrom(1, v, kYen) != 0 ? CellValue::Text(DigitsOnly(v)) : CellValue::Number(0);
  return figures;
}

}  // namespace pelmora
