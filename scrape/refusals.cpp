/*
 * Tells a refusal from a page of results: RefusalOf weighs the HTTP status first, then result
 * markers, then refusal signs.
 */
#include "scrape/refusals.h"

#include "scrape/readers.h"
#include "scrape/scan.h"
#include "scrape/types.h"

namespace pelmora {

std::optional<std::u16string> RefusalSignOf(std::u16string_view page) {
  // The order of kSigns, not the place on the page, decides the kind when several texts occur.
  for (const refusals::Sign& sign : refusals::kSigns) {
    if (FindUnits(page, sign.text) != std::u16string_view::npos) return sign.kind;
  }
  return std::nullopt;
}

bool BearsResultMarkers(std::u16string_view page) {
  using namespace markers;
  // The cheap finds first: on a page of results one of them mostly stands near the top.
  for (const char16_t* marker : {kPriceBlock, kSeller, kNotFound, kSoldHeading}) {
    if (FindUnits(page, marker) != std::u16string_view::npos) return true;
  }
  return ListingLayoutOf(page) == PageLayout::Current;
}

std::optional<std::u16string> RefusalOf(std::u16string_view page, int32_t httpStatus) {
  const bool errorStatus = httpStatus >= 400;
  // A 503 skips the marker check and is a refusal whatever the page holds; on 200 or 404 one
  // result marker settles it as results.
  if (!errorStatus || httpStatus == refusals::kNotFoundStatus) {
    if (BearsResultMarkers(page)) return std::nullopt;
  }
  const std::optional<std::u16string> sign = RefusalSignOf(page);
  if (!errorStatus) return sign;
  const std::u16string status = u"HTTP " + NumberText(httpStatus);
  return sign ? *sign + u"、" + status : status;
}

}  // namespace pelmora
