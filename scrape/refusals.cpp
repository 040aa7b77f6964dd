#include "scrape/refusals.h"

#include "scrape/current.h"
#include "scrape/readers.h"
#include "scrape/scan.h"
#include "scrape/types.h"

namespace pelmora {

std::optional<std::u16string> RefusalSignOf(std::u16string_view page) {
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

std::optional<std::u16string> RefusalOf(std::u16string_view page, int32_t httpStatus) {
  const bool errorStatus = httpStatus >= 400;
  // The site's no-results pages come with 404, and so does its page for an address that is no
  // more; only the first bears the current layout's own elements.
  if (httpStatus == refusals::kNotFoundStatus && BearsCurrentResults(page)) return std::nullopt;
  const std::optional<std::u16string> sign = RefusalSignOf(page);
  if (!errorStatus) {
    // The signs are few and cheap to look for; the result blocks only matter beside one.
    if (!sign || BearsResultMarkers(page)) return std::nullopt;
    return sign;
  }
  const std::u16string status = u"HTTP " + NumberText(httpStatus);
  return sign ? *sign + u"、" + status : status;
}

std::optional<std::u16string> RefusalOf(std::u16string_view page, int32_t httpStatus,
                                        std::u16string_view frames) {
  std::optional<std::u16string> refusal = RefusalOf(page, httpStatus);
  if (refusal || frames.empty() || BearsResultMarkers(page)) return refusal;
  return RefusalSignOf(frames);
}

std::optional<std::u16string> RefusalSignOf(std::u16string_view page, std::u16string_view frames) {
  std::optional<std::u16string> sign = RefusalSignOf(page);
  if (sign || frames.empty()) return sign;
  return RefusalSignOf(frames);
}

}  // namespace pelmora
