// The page data that the site's closed search embeds in its markup (a JSON script), read
// without a JSON library: one careful pass that decodes what it compares and skips the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The JSON text of the page's <script id="__NEXT_DATA__">; none when the page has no such script.
std::optional<std::u16string_view> EmbeddedPageData(std::u16string_view page);

// The search result that the data describes: the first object, in document order of its end,
// that holds "totalResultsAvailable" and, in an object reached through its object members at any
// depth (arrays are not entered), a "statistics" object. Other objects that merely share a key
// name (a recommendation block's "maxPrice", an item's own figures) are never read. A key that
// stands twice in one object counts with its last value, as the page's own JSON.parse has it;
// data that does not parse states nothing.
struct SearchStatistics {
  bool found = false;
  // When not found: the key that no object supplied ("totalResultsAvailable" or "statistics").
  const char16_t* missing = nullptr;
  // Digit text; none when the key is absent or its value is not a whole number (a JSON integer
  // or a string of digits, possibly grouped by commas).
  std::optional<std::u16string> total, minPrice, avgPrice, maxPrice;
};
SearchStatistics FindSearchStatistics(std::u16string_view json);

}  // namespace pelmora
