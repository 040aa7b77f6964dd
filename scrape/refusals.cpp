#include "scrape/refusals.h"

#include "scrape/current.h"
#include "scrape/readers.h"
#include "scrape/scan.h"
#include "scrape/types.h"

namespace pelmora {

std::optional<refusals::Kind> RefusalSignOf(std::u16string_view page) {
  for (const refusals::Sign& sign : refusals::kSigns) {
    if (FindUnits(page, sign.text) != std::u16string_view::npos) return sign.kind;
  }
  return std::nullopt;
}

bool BearsResultMarkers(std::u16string_view page) {
  using namespace markers;
  // A page of the current layout has its own elements; on it the original layout's words may
  // stand in a frame, a title or a message catalogue.
  if (ListingLayoutOf(page) == PageLayout::Current) return BearsCurrentResults(page);
  for (const char16_t* marker : {kPriceBlock, kSeller, kNotFound, kSoldHeading}) {
    if (FindUnits(page, marker) != std::u16string_view::npos) return true;
  }
  return false;
}

std::optional<Refusal> RefusalOf(std::u16string_view page, int32_t httpStatus) {
  const bool errorStatus = httpStatus >= 400;
  // The site's no-results pages come with 404, and so does its page for an address that is no
  // more; only the first bears the current layout's own elements.
  if (httpStatus == refusals::kNotFoundStatus && BearsCurrentResults(page)) return std::nullopt;
  const std::optional<refusals::Kind> sign = RefusalSignOf(page);
  if (!errorStatus) {
    // The signs are few and cheap to look for; the result blocks only matter beside one.
    if (!sign || BearsResultMarkers(page)) return std::nullopt;
    return Refusal{sign, 0};
  }
  return Refusal{sign, httpStatus};
}

std::optional<Refusal> RefusalOf(std::u16string_view page, int32_t httpStatus,
                                 std::u16string_view frames) {
  std::optional<Refusal> refusal = RefusalOf(page, httpStatus);
  if (refusal || frames.empty() || BearsResultMarkers(page)) return refusal;
  const std::optional<refusals::Kind> sign = RefusalSignOf(frames);
  if (!sign) return std::nullopt;
  return Refusal{sign, 0};
}

}  // namespace pelmora
