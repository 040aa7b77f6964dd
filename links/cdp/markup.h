// A page's markup, the document element's outerHTML, read afresh at every call.
//
// The read runs in a script world of our own, which the page's scripts can neither see nor
// reshape (a page that overrides outerHTML or documentElement does so in its own world only).
// The markup last read stays there and here: when the document serialises to the same markup
// again, as it does for the second read of a sold row, only that verdict travels back instead of
// the megabytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "links/cdp/page.h"

namespace pelmora::cdp {

class MarkupReader {
 public:
  // nullopt when the markup is no text. Throws Error(Protocol) when the page has no document
  // element, and what the page's calls throw.
  std::optional<std::u16string> Read(Page& page, Clock::time_point deadline);

 private:
  // The world's execution context in the document now shown, made when there is none.
  int64_t World(Page& page, Clock::time_point deadline);

  std::string loaderId_;  // the document that world_ belongs to
  int64_t world_ = 0;
  // The markup last read, and the number the page keeps it under; 0: none.
  std::u16string last_;
  int64_t lastRead_ = 0;
  int64_t reads_ = 0;
};

}  // namespace pelmora::cdp
