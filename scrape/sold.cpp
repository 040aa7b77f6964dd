/*
 * Reads the count and the lowest, average and highest price out of a closed search page's markup
 * and puts them together as the four figures of a sold row. The readers try the current layout
 * first and fall back to marker searches in the original one. SoldRowOfSamePage reuses a highest
 * price that the first reading already holds, while SoldRow reads it from the page it is given.
 */
#include "scrape/current.h"
#include "scrape/readers.h"
#include "scrape/scan.h"

namespace pelmora {

// yenPos must be at least 8, since TakeWindow takes no start below 1. When the 7 units before the
// yen are ">1,234 the tag end stands at 2, so the right 5 units stay and give 1234; the cut keeps
// digits of the markup out of the price.
std::u16string PriceBeforeYen(std::u16string_view text, int32_t yenPos) {
  std::u16string t = TakeWindow(text, yenPos - 7, 7);
  const int32_t g = FindFrom(1, t, markers::kTagEnd);
  if (g != 0) t = TakeRight(t, 7 - g);
  return DigitsOnly(t);
}

namespace {

// ReadSoldHighest's steps on the original layout from the heading at h on: none where a marker
// is missing (ReadSoldHighest then names it).
std::optional<std::u16string> HighestAfter(std::u16string_view page, int32_t h) {
  using namespace markers;
  int32_t x = FindFrom(h, page, kHighest);
  // A 0 must not go on as a start: FindFrom demands at least 1.
  if (x != 0) x = FindFrom(x, page, kYen);
  if (x == 0) return std::nullopt;
  return PriceBeforeYen(page, x);
}

}  // namespace

SoldPageReading ReadSoldPageWhole(std::u16string_view page) {
  using namespace markers;
  if (std::optional<SoldPageReading> current = ReadCurrentSoldReading(page)) {
    return std::move(*current);
  }
  SoldPageReading reading;
  SoldFigures& figures = reading.figures;
  if (FindFrom(1, page, kNotFound) != 0) {
    figures.noResults = true;
    figures.count = figures.lowest = figures.average = CellValue::Number(0);
    return reading;
  }
  const int32_t h = RequireMarker(FindFrom(1, page, kSoldHeading), kSoldHeading);
  // The heading is 15 units long, so n - 5 and every yen position - 7 stay above 0.
  const int32_t n = RequireMarker(FindFrom(h, page, kItems), kItems);
  figures.count = CellValue::Text(DigitsOnly(TakeWindow(page, n - 5, 5)));

  int32_t m = RequireMarker(FindFrom(h, page, kLowest), kLowest);
  m = RequireMarker(FindFrom(m, page, kYen), kYen);
  figures.lowest = CellValue::Text(PriceBeforeYen(page, m));

  // Searched from the lowest price's yen on, so the average must follow it.
  int32_t a = RequireMarker(FindFrom(m, page, kAverage), kAverage);
  a = RequireMarker(FindFrom(a, page, kYen), kYen);
  figures.average = CellValue::Text(PriceBeforeYen(page, a));
  // A missing marker leaves this empty without failing the other figures.
  reading.highest = HighestAfter(page, h);
  return reading;
}

SoldFigures ReadSoldPage(std::u16string_view page) { return ReadSoldPageWhole(page).figures; }

std::u16string ReadSoldHighest(std::u16string_view page) {
  using namespace markers;
  if (std::optional<std::u16string> current = ReadCurrentSoldHighest(page)) {
    return std::move(*current);
  }
  // HighestAfter takes the same steps.
  int32_t x = RequireMarker(FindFrom(1, page, kSoldHeading), kSoldHeading);
  x = RequireMarker(FindFrom(x, page, kHighest), kHighest);
  x = RequireMarker(FindFrom(x, page, kYen), kYen);
  return PriceBeforeYen(page, x);
}

SoldRowFigures SoldRow(const SoldFigures& first, std::u16string_view secondPage) {
  // secondPage is not read in this case.
  if (first.noResults) {
    const CellValue zero = CellValue::Number(0);
    return {zero, zero, zero, zero};
  }
  return {first.count, first.lowest, first.average,
          CellValue::Text(ReadSoldHighest(secondPage))};
}

SoldRowFigures SoldRowOfSamePage(const SoldPageReading& first, std::u16string_view page) {
  if (first.figures.noResults || !first.highest) return SoldRow(first.figures, page);
  return {first.figures.count, first.figures.lowest, first.figures.average,
          CellValue::Text(*first.highest)};
}

}  // namespace pelmora
