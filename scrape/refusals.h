// Pages the site serves in place of results: an error status, an access limit, a check that the
// visitor is a person, a block of the visitor's region.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scrape/site_words.h"

namespace pelmora {

// What the site refused a search with: the kind of page it bears a sign of, and the error status
// (400 and up; 0 for none).
struct Refusal {
  std::optional<refusals::Kind> sign;
  int32_t status = 0;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The kind named by the first refusal sign on the page; nothing when it bears none.
std::optional<refusals::Kind> RefusalSignOf(std::u16string_view pageHtml);

// Whether the page bears a result marker of its layout: on a page of the current layout one of
// that layout's result or no-results elements (BearsCurrentResults; its frame is none), on any
// other a marker that the original layout's result pages carry (the no-results text, the
// seller heading, the price blocks, the sold heading). A page that bears one and cannot be read
// is a changed layout, never a refusal.
bool BearsResultMarkers(std::u16string_view pageHtml);

// What the site refused (an error status, a sign, or both), or nothing when the page is one of
// results. An error status
// (400 and up) always makes a refusal, except 404 (see kNotFoundStatus), which makes one only
// on a page without the current layout's own result or no-results elements; a page of any
// other status is a refusal when it bears no result marker and a refusal sign. httpStatus 0
// means the browser told none.
std::optional<Refusal> RefusalOf(std::u16string_view pageHtml, int32_t httpStatus);
// The same, with the markup of the page's frames of its own host: a page that bears neither a
// refusal nor a result marker is refused by the first refusal sign in those frames (a check
// that the site shows in a frame of its own).
std::optional<Refusal> RefusalOf(std::u16string_view pageHtml, int32_t httpStatus,
                                 std::u16string_view frameHtml);

}  // namespace pelmora
