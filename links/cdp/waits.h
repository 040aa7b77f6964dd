// The waits: each polls the page's state as the events build it, lets the caller's window
// handle its events between two polls, and sleeps on the pipe (never spins) until the next
// message or the end of a short slice. Every wait ends by its deadline, and at once when the
// browser or the page's window goes away.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "links/cdp/page.h"

namespace pelmora::cdp {

struct WaitOptions {
  Clock::time_point deadline;
  std::function<void()> betweenPolls;  // may be empty: the window then handles no events
  std::chrono::milliseconds slice{5};
};

// Polls until ready() holds. Throws Error(LoadTimeout) past the deadline, the page's failure
// when it goes away.
void PollUntil(Page& page, const std::function<bool()>& ready, const WaitOptions& options);

// Until the main frame shows a document other than previousLoader whose load event has fired,
// and the frame has stopped loading. Throws Error(LoadFailed) when that document is the
// browser's error page. An empty previousLoader accepts the document now shown.
void WaitForNewDocument(Page& page, const std::string& previousLoader, const WaitOptions& options);

// Until the navigation started by call navigateId (Page::StartNavigate) has committed and
// loaded, as WaitForNewDocument.
void WaitForNavigation(Page& page, int64_t navigateId, const WaitOptions& options);

// Reads document.readyState until it is "complete". A read that fails ends the wait with its
// failure, except that with absorbLaterFailures a failed read after the first good one counts
// as not complete. A page that went away ends it in any case.
void WaitForReadyState(Page& page, bool absorbLaterFailures, const WaitOptions& options);

}  // namespace pelmora::cdp
