// What a run's window leaves out while a row's result page loads: every picture is answered
// with an empty one, and every frame from another host than the page's own (ads, mostly) with
// an empty document. Neither is part of the markup a run reads, and the page keeps its text and
// layout (pictures keep their boxes); on pages with subresources the load event came about a
// third sooner (bench/lean_bench).
//
// The requests are held through the Fetch domain and answered on the connection's own thread,
// whatever the window's thread is doing: the holding gives the connection its answer
// (BrowserConnection::AnswerHeldRequests), so the connection knows nothing of the rules. The
// holding lasts from just before a row's search is sent until its page has loaded, or the row
// failed, so pages the user opens between runs load whole. The domain itself stays on in the window
// from its first row: turned on and off every row, it left the browser and its network process some
// 3 KB a row the poorer, never given back (bench/soak.sh); while nothing is held, each request is
// let through as it comes.
#pragma once

#include <string>

#include "links/cdp/lean_rule.h"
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
  // The page's loads are being held.
  bool holding() const { return page_ != nullptr; }

 private:
  Page* page_ = nullptr;  // while holding
  std::string enabledIn_;  // the session the Fetch domain is on in
};

}  // namespace pelmora::cdp
