// A page's markup, the document element's outerHTML, read afresh at every call; a document that
// was asked to read itself at its load gives that read to the first call.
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
  // Asks the document now shown to read itself the moment it has loaded: once its load event's
  // handlers have run, before the renderer's first pass over the loaded page, which a read asked
  // for after the load event waits behind (some 40 ms on an 800 KB page). To be called again as
  // the page's events come while it loads: each call takes the browser's answers so far. The
  // next Read of that document, once loaded, takes that markup.
  void ReadAtLoad(Page& page);
  // nullopt when the markup is no text. Throws Error(Protocol) when the page has no document
  // element, and what the page's calls throw.
  std::optional<std::u16string> Read(Page& page, Clock::time_point deadline);

 private:
  // The world's execution context in the document now shown, made when there is none.
  int64_t World(Page& page, Clock::time_point deadline);
  void UseWorld(const std::string& loaderId, int64_t world);
  void SendReadAtLoad(Page& page);
  // The read at load, when it is of the document now shown and that document has loaded.
  std::optional<std::u16string> TakeReadAtLoad(Page& page, Clock::time_point deadline);

  std::string loaderId_;  // the document that world_ belongs to
  int64_t world_ = 0;
  // The markup last read, and the number the page keeps it under; 0: none.
  std::u16string last_;
  int64_t lastRead_ = 0;
  int64_t reads_ = 0;
  struct AtLoad {
    std::string loaderId;
    int64_t worldCall = 0;  // the world asked for, not yet answered
    int64_t readCall = 0;   // the read sent
    int64_t number = 0;     // the number the page will keep that markup under
  };
  std::optional<AtLoad> atLoad_;
};

}  // namespace pelmora::cdp
