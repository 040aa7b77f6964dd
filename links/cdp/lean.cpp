/*
 * Start gives the connection a rule for the page's session before it turns the Fetch domain on
 * there, so no request is held without an answer; Stop takes back the rule alone.
 */
#include "links/cdp/lean.h"

#include <string>

namespace pelmora::cdp {

LeanLoads::~LeanLoads() { Stop(); }

void LeanLoads::Start(Page& page, Clock::time_point deadline) {
  if (page_ == &page) return;
  Stop();
  page.connection().AnswerHeldRequests(
      page.sessionId(), [rule = LeanRule{page.mainFrameId(), HostOf(page.url())}](
                            const Json& paused) mutable { return LeanAnswer(paused, rule); });
  page_ = &page;
  if (enabledIn_ == page.sessionId()) return;
  Json patterns = Json::array();
  patterns.push_back({{"resourceType", "Document"}});
  patterns.push_back({{"resourceType", "Image"}});
  try {
    page.Call("Fetch.enable", {{"patterns", std::move(patterns)}}, deadline);
  } catch (const BrowserError&) {
    Stop();
    throw;
  }
  // Noted only once the call has succeeded, so that after a failure the next Start asks again.
  enabledIn_ = page.sessionId();
}

void LeanLoads::Stop() {
  if (!page_) return;
  Page& page = *page_;
  page_ = nullptr;
  // Requests still held, and every one from here on, are let through as they come.
  page.connection().LetHeldRequestsThrough(page.sessionId());
}

}  // namespace pelmora::cdp
