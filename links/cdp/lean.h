// What a run's window leaves out while a row's result page loads: every picture is answered
// with an empty one, and every frame from another host than the page's own (ads, mostly) with
// an empty document. Neither is part of the markup a run reads, and the page keeps its text and
// layout (pictures keep their boxes); on pages with subresources the load event came about a
// third sooner (bench/lean_bench).
//
// The requests are held through the Fetch domain, and a held request waits until it is
// answered, which happens only while the connection is pumped. So the holding lasts from just
// before a row's search is sent until its page has loaded, or the row failed: a window is never
// left holding requests that nobody answers, and pages the user opens between runs load whole.
#pragma once

#include <string>

#include "links/cdp/page.h"

namespace pelmora::cdp {

class LeanLoads {
 public:
  LeanLoads() = default;
  ~LeanLoads();
  LeanLoads(const LeanLoads&) = delete;
  LeanLoads& operator=(const LeanLoads&) = delete;

  // Starts holding the page's loads; returns once the browser holds them.
  void Start(Page& page, Clock::time_point deadline);
  // Lets everything through again, held requests included; does not wait. Nothing happens when
  // the holding is not on; a page or browser gone is no failure here.
  void Stop();

 private:
  void Answer(const Event& event);

  Page* page_ = nullptr;  // while holding
  int listener_ = 0;
};

// The host of an address ("http://host:port/path" gives "host"); empty when it names none.
std::string HostOf(const std::string& url);

}  // namespace pelmora::cdp
