// Readers of the site's current layout (see PageLayout). Each gives nothing for a page of the
// original layout, and throws MarkerMissing naming the element, data key or word that a page of
// the current layout lacks. None of them looks for "見つかりませんでした": on this layout the
// words may stand in a title or a message catalogue of a page with results. What is never shown
// (noscript, template) is never read, and figures read as shown: character references decoded,
// comments and no-break, thin or ideographic spaces between a figure and its unit passed over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scrape/types.h"

namespace pelmora {

std::optional<ListingFigures> ReadCurrentListingPage(std::u16string_view page);
std::optional<SoldFigures> ReadCurrentSoldPage(std::u16string_view page);
// ReadCurrentSoldPage's figures, with what ReadCurrentSoldHighest gives on the same page where
// the data or market block read for them holds it.
std::optional<SoldPageReading> ReadCurrentSoldReading(std::u16string_view page);
std::optional<std::u16string> ReadCurrentSoldHighest(std::u16string_view page);

// Whether a page of the current layout shows one of that layout's result or no-results
// elements: the current tab or a tab's count, the items list or an item price block, the
// no-results element (class Empty, id searchError), the closed search's market block, or
// embedded page data that holds a search result (its totalResultsAvailable). The layout's frame
// (the __next root, the generated class names, page data of no search) is none of them, and
// neither is what is hidden (noscript, template, the hidden attribute, an inline display:none).
bool BearsCurrentResults(std::u16string_view page);

// The closed search's market block as a person reads it: 最安, 平均 and 最高 each in a dt
// followed by a dd holding the price ("343<!-- -->円"), inside the element that follows the
// heading "…日間の落札相場", and the count as the first text after that element ("833" beside
// "件"). Each figure is none when its part is missing or holds no plain figure.
struct MarketFigures {
  std::optional<std::u16string> count, lowest, average, highest;
};
MarketFigures ReadMarketBlock(std::u16string_view page);

}  // namespace pelmora
