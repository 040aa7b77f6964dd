// The closed search page's readers, both layouts, and the sold row that takes its highest price
// from the second fetch. Input: the page's markup, then optionally a NUL byte and the second
// fetch's markup (without it the second fetch gives the same page, as the site mostly does).
#include <cstddef>
#include <cstdint>

#include "fuzzing/reader_checks.h"
#include "scrape/current.h"
#include "scrape/readers.h"

namespace pelmora::fuzz {
namespace {

void CheckFigures(const SoldFigures& f, bool current) {
  if (f.noResults) {
    FUZZ_CHECK(IsZero(f.count) && IsZero(f.lowest) && IsZero(f.average));
  } else {
    FUZZ_CHECK(f.count.isText() && f.lowest.isText() && f.average.isText());
    FUZZ_CHECK(IsFigure(f.count, current) && IsFigure(f.lowest, current) &&
               IsFigure(f.average, current));
  }
}

bool IsSoldMarker(std::u16string_view marker, bool current) {
  using namespace markers;
  return current ? OneOf(marker, {kPageData, kTotal, kStatistics, kMinPrice, kAvgPrice})
                 : OneOf(marker, {kSoldHeading, kItems, kLowest, kAverage, kYen});
}

bool IsHighestMarker(std::u16string_view marker, bool current) {
  using namespace markers;
  return current ? OneOf(marker, {kPageData, kTotal, kStatistics, kMaxPrice})
                 : OneOf(marker, {kSoldHeading, kHighest, kYen});
}

// The highest price of a page, checked.
Outcome<std::u16string> Highest(std::u16string_view page) {
  const bool current = SoldLayoutOf(page) == PageLayout::Current;
  const auto read = Reading([&] { return ReadSoldHighest(page); });
  CheckSameAsCurrentRules(Reading([&] { return ReadCurrentSoldHighest(page); }), read, current);
  if (const auto* digits = std::get_if<std::u16string>(&read)) {
    FUZZ_CHECK(IsDigits(*digits) && !(current && digits->empty()));
  } else {
    FUZZ_CHECK(IsHighestMarker(std::get<Missing>(read).marker, current));
  }
  return read;
}

void Check(std::u16string_view page, std::optional<std::u16string_view> secondPage) {
  const PageLayout layout = SoldLayoutOf(page);
  FUZZ_CHECK(ListingLayoutOf(page) == layout);
  const bool current = layout == PageLayout::Current;

  const auto read = Reading([&] { return ReadSoldPage(page); });
  CheckSameAsCurrentRules(Reading([&] { return ReadCurrentSoldPage(page); }), read, current);
  if (const auto* figures = std::get_if<SoldFigures>(&read)) {
    CheckFigures(*figures, current);
  } else {
    FUZZ_CHECK(IsSoldMarker(std::get<Missing>(read).marker, current));
  }
  const auto pageHighest = Highest(page);

  const MarketFigures market = ReadMarketBlock(page);
  for (const auto* figure : {&market.count, &market.lowest, &market.average, &market.highest}) {
    if (*figure) FUZZ_CHECK(!(*figure)->empty() && IsDigits(**figure));
  }

  // The row: zeros on a page without results, else the first page's figures and the second
  // fetch's highest price.
  const auto* first = std::get_if<SoldFigures>(&read);
  if (!first) return;
  const std::u16string_view second = secondPage.value_or(page);
  const auto row = Reading([&] { return SoldRow(*first, second); });
  if (!secondPage) {
    // Read once for both readings, the same text gives the same row, or fails at the same marker.
    const auto whole = Reading([&] { return ReadSoldPageWhole(page); });
    FUZZ_CHECK(std::holds_alternative<SoldPageReading>(whole));
    const SoldPageReading& once = std::get<SoldPageReading>(whole);
    FUZZ_CHECK(once.figures == *first);
    FUZZ_CHECK(Reading([&] { return SoldRowOfSamePage(once, page); }) == row);
  }
  if (first->noResults) {
    const CellValue zero = CellValue::Number(0);
    FUZZ_CHECK(std::holds_alternative<SoldRowFigures>(row) &&
               std::get<SoldRowFigures>(row) == (SoldRowFigures{zero, zero, zero, zero}));
    return;
  }
  const auto highest = secondPage ? Highest(second) : pageHighest;
  if (const auto* digits = std::get_if<std::u16string>(&highest)) {
    const SoldRowFigures expected{first->count, first->lowest, first->average,
                                  CellValue::Text(*digits)};
    FUZZ_CHECK(std::holds_alternative<SoldRowFigures>(row) &&
               std::get<SoldRowFigures>(row) == expected);
  } else {
    FUZZ_CHECK(std::holds_alternative<Missing>(row) &&
               std::get<Missing>(row) == std::get<Missing>(highest));
  }
}

}  // namespace
}  // namespace pelmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelmora::fuzz;
  const Parts parts = SplitAtNul(BytesOf(data, size));
  const std::u16string page = MarkupOf(parts.first);
  if (parts.split) {
    Check(page, MarkupOf(parts.second));
  } else {
    Check(page, std::nullopt);
  }
  return 0;
}
