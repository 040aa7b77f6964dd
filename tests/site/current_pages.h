// Result pages in the site's current layout (internal to the site), chosen by [current] in the
// keyword: the listing page's tabs with their hit counts and its items' price blocks (a label
// element and a value element each), the closed search's market block and its embedded page data.
#pragma once

#include <cstddef>
#include <string_view>

#include "tests/site/pages.h"
#include "tests/site/test_site.h"

namespace pelmora::testsite {

// keyword: valid UTF-8. A no-results page when request.none.
ResultPage CurrentResultPage(ResultKind kind, std::string_view keyword, size_t pageBytes,
                             const PageRequest& request);
// What the readers give on the page with results of a keyword: its figures, or the element
// that a renamed variant lacks.
ListingExpect CurrentListingExpect(std::string_view keyword, const PageRequest& request);
SoldExpect CurrentSoldExpect(std::string_view keyword, const PageRequest& request);
// A check that the visitor is no robot inside the frame of the current layout (its root, generated
// class names, page data of no search), without results or a search field.
std::string FramedVerifyPage(ResultKind kind);

}  // namespace pelmora::testsite
