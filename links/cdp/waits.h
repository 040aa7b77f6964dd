// The waits: each polls the page's state as the events build it, lets the caller's window
// handle its events between two polls, and sleeps on the pipe (never spins) until the next
// message or the end of a short slice. Every wait ends by its deadline, and at once when the
// browser or the page's window goes away.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "links/cdp/page.h"

namespace pelmora::cdp {

struct WaitOptions {
  Clock::time_point deadline;
  std::function<void()> betweenPolls;  // may be empty: the window then handles no events
  std::chrono::milliseconds slice{5};
};

// The browser shows its own error page for an error status that the site sent with no page
// (an empty 503): the site answered, and the status tells what.
bool ShowsAnsweredError(const Page& page);
// Throws BrowserError(LoadFailed) when the page shows the browser's error page for a load that got
// no answer; its text is the browser's name of the network error where it told one.
void ThrowIfLoadFailed(const Page& page);

// Polls until ready() holds. Throws BrowserError(LoadTimeout) past the deadline, the page's failure
// when it goes away.
void PollUntil(Page& page, const std::function<bool()>& ready, const WaitOptions& options);

// Until the main frame shows a document other than previousLoader whose load event has fired,
// and the frame has stopped loading. Throws BrowserError(LoadFailed) when that document is the
// browser's error page. An empty previousLoader accepts the document now shown.
void WaitForNewDocument(Page& page, const std::string& previousLoader, const WaitOptions& options);

// Follows the main frame's navigation steps from where ours began: which document is ours, what
// it goes on to by itself, and whether a navigation of the page's own took its place. The rule
// for which navigation is ours comes in two kinds.
//
// A navigate call's: the browser's reply names the loader it started, and a document of that
// loader is ours; another that comes first means that a navigation of the page's own cancelled
// ours.
//
// A form submission's: its navigation is the first one requested for a form submission after
// it; the browser then says which loader it started it with, and a document of that loader is
// the search's. Another document that comes first means that a navigation of the page's own (a
// redirect, a reload, a script) took the search's place; so does the frame stopping before the
// search's document came, after another navigation was asked for. Where the browser says
// nothing of where a document started, its address tells: it must carry the search field with
// the value the field held.
//
// Once our document has come, the old page is gone: whatever that document goes on to by
// itself before it has loaded is followed (a search's a few times only), but a navigation that
// had started before it came was the old page's and takes its place.
//
// A document reached by a step in the window's history is never ours, nor, for a submission,
// one whose address does not carry the field with the value it held: the window has strayed
// from the search to another page.
class NavigationFollower {
 public:
  enum class State { Pending, Ours, TakenOver };

  // firstStep is Page::navigationSteps() from before the call or the submission.
  static NavigationFollower Navigate(uint64_t firstStep, std::string loaderId);
  static NavigationFollower Submission(uint64_t firstStep, std::string loaderAtSubmit,
                                       std::string field, std::string value);

  // Takes the steps the page has seen since the last call.
  void Follow(const Page& page);
  void Take(const NavigationStep& step);

  State state() const { return state_; }
  // The document to wait for, once state() is Ours.
  const std::string& loaderId() const { return loaderId_; }
  // The page shows that document.
  bool Shows(const Page& page) const;
  // That document had loaded when it started to go on to another one: it is complete.
  bool movedOnOnceLoaded() const { return movedOnOnceLoaded_; }
  // Taken over by a step in the history or a document without the search's field value.
  bool strayed() const { return strayed_; }
  // What the page brought in place of a document is being saved as a file.
  bool downloaded() const { return downloaded_; }
  // The submission's address rule, for an address the page went on to.
  bool AddressSaysOurs(const std::string& url) const;

 private:
  NavigationFollower(uint64_t firstStep, bool submission)
      : nextStep_(firstStep), submission_(submission) {}
  // A navigation asked for or started before ours came.
  void TakeBeginning(const NavigationStep& step);
  void TakeCommitted(const NavigationStep& step);

  uint64_t nextStep_;
  bool submission_;  // ours is a form submission's, else a navigate call's
  std::string loaderAtSubmit_;
  std::string field_;
  std::string value_;
  State state_ = State::Pending;
  bool requested_ = false;  // the submission's navigation was asked for
  std::string requestedUrl_;
  std::string startedLoader_;  // the loader the browser started ours with
  std::vector<std::string> otherLoaders_;
  bool otherAskedFor_ = false;  // another navigation was asked for or started after it
  std::string loaderId_;
  bool loaded_ = false;
  bool movedOnOnceLoaded_ = false;
  bool strayed_ = false;
  bool downloaded_ = false;
  std::vector<std::string> historyLoaders_;
  int followed_ = 0;
};

// Until the navigation started by call navigateId (Page::StartNavigate) has committed and
// loaded, as WaitForNewDocument; a document that it goes on to by itself is followed. False when
// a document of the page's own came first (its navigation cancels ours): firstStep is
// Page::navigationSteps() from before the call.
bool WaitForNavigation(Page& page, int64_t navigateId, uint64_t firstStep,
                       const WaitOptions& options);

// Until the document of the search has loaded (as WaitForNewDocument: BrowserError(LoadFailed) for
// the browser's error page, BrowserError(Download) for a file in place of a page), or until a
// navigation of the page's own has taken the search's place. True for the first. A document that
// goes on to another one by itself once it has loaded is taken as it is; one that does before, is
// followed, and waited for that long at the most while it has loaded and the next has not come;
// after that it counts as taken over too.
bool WaitForSearch(Page& page, NavigationFollower& search, std::chrono::milliseconds movingOnLimit,
                   const WaitOptions& options);

// Until the page shows a loaded document and has started no navigation for quiet; or, past
// limit, until it starts one more (a page that keeps moving is taken as it is then).
void WaitForPageToSettle(Page& page, std::chrono::milliseconds quiet, Clock::time_point limit,
                         const WaitOptions& options);

// Reads document.readyState until it is "complete". A read that fails ends the wait with its
// failure, except that with absorbLaterFailures a failed read after the first good one counts
// as not complete. A page that went away ends it in any case.
void WaitForReadyState(Page& page, bool absorbLaterFailures, const WaitOptions& options);

}  // namespace pelmora::cdp
