// The listing page's readers, both layouts. Input: the page's markup, then optionally a NUL byte
// and the keyword typed (without it the keyword is empty, which the reader takes as not found).
#include <cstddef>
#include <cstdint>

#include "common/utf.h"
#include "fuzzing/reader_checks.h"
#include "scrape/current.h"
#include "scrape/readers.h"

namespace pelmora::fuzz {
namespace {

void CheckFigures(const ListingFigures& f, bool current) {
  FUZZ_CHECK(IsFigure(f.count, current) && IsFigure(f.price, current) &&
             IsFigure(f.buyNow, current));
  // No results: all three the number 0; otherwise a count and a price.
  if (f.count.isNumber()) FUZZ_CHECK(IsZero(f.price) && IsZero(f.buyNow));
  if (f.count.isText()) FUZZ_CHECK(f.price.isText());
}

void Check(std::u16string_view page, std::u16string_view keyword) {
  using namespace markers;
  const PageLayout layout = ListingLayoutOf(page);
  FUZZ_CHECK(SoldLayoutOf(page) == layout);
  const bool current = layout == PageLayout::Current;

  const auto read = Reading([&] { return ReadListingPage(page, keyword); });
  if (const auto* figures = std::get_if<ListingFigures>(&read)) {
    CheckFigures(*figures, current);
  } else {
    const std::u16string& marker = std::get<Missing>(read).marker;
    FUZZ_CHECK(current ? OneOf(marker, {kCurrentTab, kTabCount, kPriceBlock, kPriceLabel,
                                        kCurrentPrice, kPriceValue})
                       : OneOf(marker, {kAbout, kAll, kSeller, kPriceClass, kYen}));
  }
  CheckSameAsCurrentRules(Reading([&] { return ReadCurrentListingPage(page); }), read, current);
}

}  // namespace
}  // namespace pelmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelmora::fuzz;
  const Parts parts = SplitAtNul(BytesOf(data, size));
  Check(MarkupOf(parts.first), pelmora::Utf8ToUtf16(parts.second));
  return 0;
}
