#include "links/cdp/waits.h"

#include <algorithm>
#include <utility>

#include "common/utf.h"

namespace pelmora::cdp {

namespace {

std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

[[noreturn]] void ThrowTimeout() {
  throw BrowserError(BrowserFailure::LoadTimeout, "page did not finish loading in time");
}

// One pause between polls: the window's events, then the pipe for at most a slice.
void Pause(Page& page, const WaitOptions& options) {
  if (options.betweenPolls) options.betweenPolls();
  page.connection().Pump(std::min(options.slice, Left(options.deadline)));
}

enum class Document { Pending, Loaded, Stopped };

// Where the document now shown stands, when it is not previousLoader.
Document DocumentState(const Page& page, const std::string& previousLoader) {
  if (page.loaderId().empty() || page.loaderId() == previousLoader) return Document::Pending;
  ThrowIfLoadFailed(page);
  if (page.loaded() && !page.loading()) return Document::Loaded;
  if (page.stopped() && !page.loaded()) return Document::Stopped;
  return Document::Pending;
}

// A frame that stopped loading without the load event of its document: the document itself
// says whether it got there all the same (its event still on the way) or broke off.
void ConfirmStopped(Page& page, Clock::time_point deadline) {
  const Json state = page.Evaluate("document.readyState", deadline);
  if (state.value("value", Json()) != "complete") {
    const DocumentResponse* response = page.ResponseOf(page.loaderId());
    throw BrowserError(BrowserFailure::LoadFailed, response && !response->netError.empty()
                                                       ? response->netError
                                                       : "the page's load broke off");
  }
}

// Re-reading readyState sooner than this without any event of the page is pointless work for
// the renderer.
constexpr std::chrono::milliseconds kQuietReread{100};

// How often the search's document may go on to another one by itself before it has loaded.
constexpr int kFollowedAtMost = 5;

bool FormSubmission(const std::string& reason) { return reason.rfind("formSubmission", 0) == 0; }

bool CrossDocument(const std::string& navigationType) {
  return navigationType != "sameDocument" && navigationType != "historySameDocument";
}

std::string_view QueryOf(std::string_view url) {
  url = url.substr(0, url.find('#'));
  const size_t q = url.find('?');
  return q == std::string_view::npos ? std::string_view() : url.substr(q + 1);
}

}  // namespace

bool ShowsAnsweredError(const Page& page) {
  if (!page.errorPage()) return false;
  const DocumentResponse* response = page.ResponseOf(page.loaderId());
  return response && response->httpStatus >= 400;
}

void ThrowIfLoadFailed(const Page& page) {
  if (!page.errorPage() || ShowsAnsweredError(page)) return;
  const DocumentResponse* response = page.ResponseOf(page.loaderId());
  throw BrowserError(BrowserFailure::LoadFailed, response && !response->netError.empty()
                                                     ? response->netError
                                                     : "browser shows its error page");
}

NavigationFollower NavigationFollower::Navigate(uint64_t firstStep, std::string loaderId) {
  NavigationFollower follower(firstStep, false);
  follower.startedLoader_ = std::move(loaderId);
  return follower;
}

NavigationFollower NavigationFollower::Submission(uint64_t firstStep, std::string loaderAtSubmit,
                                                  std::string field, std::string value) {
  NavigationFollower follower(firstStep, true);
  follower.loaderAtSubmit_ = std::move(loaderAtSubmit);
  follower.field_ = std::move(field);
  follower.value_ = std::move(value);
  return follower;
}

void NavigationFollower::Follow(const Page& page) {
  for (; nextStep_ < page.navigationSteps() && state_ != State::TakenOver; ++nextStep_) {
    const NavigationStep* step = page.Step(nextStep_);
    if (!step) {
      // Steps missed: nothing can be told of the document now shown. A load goes on with the
      // steps still kept.
      if (!submission_) continue;
      state_ = State::TakenOver;
      return;
    }
    Take(*step);
  }
}

bool NavigationFollower::Shows(const Page& page) const {
  return state_ == State::Ours && page.loaderId() == loaderId_;
}

bool NavigationFollower::AddressSaysOurs(const std::string& url) const {
  return !field_.empty() && FormFieldValue(QueryOf(url), field_) == value_;
}

void NavigationFollower::Take(const NavigationStep& step) {
  using Kind = NavigationStep::Kind;
  if (state_ == State::TakenOver) return;
  switch (step.kind) {
    case Kind::Loaded:
      if (state_ == State::Ours && step.loaderId == loaderId_) loaded_ = true;
      return;
    case Kind::Download:
      if (state_ == State::Pending && requested_) downloaded_ = true;
      return;
    case Kind::Requested:
    case Kind::Started:
      if (step.kind == Kind::Started && HistoryStep(step)) historyLoaders_.push_back(step.loaderId);
      if (step.kind == Kind::Started && !CrossDocument(step.type)) return;
      if (state_ == State::Ours && loaded_) movedOnOnceLoaded_ = true;
      if (state_ == State::Pending) TakeBeginning(step);
      return;
    case Kind::Committed:
      TakeCommitted(step);
      return;
    case Kind::Stopped:
      if (state_ == State::Pending && requested_ && otherAskedFor_) state_ = State::TakenOver;
      return;
  }
}

void NavigationFollower::TakeBeginning(const NavigationStep& step) {
  if (step.kind == NavigationStep::Kind::Requested) {
    if (submission_ && !requested_ && FormSubmission(step.reason)) {
      requested_ = true;
      requestedUrl_ = step.url;
      return;
    }
  } else {
    if (requested_ && startedLoader_.empty() && step.url == requestedUrl_) {
      startedLoader_ = step.loaderId;
      return;
    }
    otherLoaders_.push_back(step.loaderId);
  }
  if (requested_) otherAskedFor_ = true;
}

void NavigationFollower::TakeCommitted(const NavigationStep& step) {
  if (step.loaderId.empty() || (step.loaderId == loaderId_ && !HistoryStep(step))) return;
  if (step.loaderId == loaderAtSubmit_) {
    state_ = State::TakenOver;  // back at the page the search left
    strayed_ = true;
    return;
  }
  const bool byHistory =
      HistoryStep(step) || std::find(historyLoaders_.begin(), historyLoaders_.end(),
                                     step.loaderId) != historyLoaders_.end();
  const bool ourAddress = !submission_ || AddressSaysOurs(step.url);
  if (byHistory || (state_ == State::Ours && !ourAddress)) {
    state_ = State::TakenOver;
    strayed_ = true;
    return;
  }
  const bool startedBefore =
      std::find(otherLoaders_.begin(), otherLoaders_.end(), step.loaderId) != otherLoaders_.end();
  if (state_ == State::Ours) {
    // One that started before our document came was the old page's, which may still come
    // after it. A load follows its document however often it moves on.
    if (startedBefore || (submission_ && ++followed_ > kFollowedAtMost)) {
      state_ = State::TakenOver;
    } else {
      loaderId_ = step.loaderId;
      loaded_ = movedOnOnceLoaded_ = false;
    }
    return;
  }
  bool ours = false;
  if (!startedLoader_.empty()) {
    ours = step.loaderId == startedLoader_;
  } else if (!startedBefore) {
    ours = ourAddress;  // the browser did not say where it started
  }
  if (ours && !ourAddress) {
    strayed_ = true;  // the search's own navigation, yet another keyword's page
    ours = false;
  }
  if (ours) {
    state_ = State::Ours;
    loaderId_ = step.loaderId;
  } else {
    state_ = State::TakenOver;
  }
}

bool WaitForSearch(Page& page, NavigationFollower& search, std::chrono::milliseconds movingOnLimit,
                   const WaitOptions& options) {
  Document state = Document::Pending;
  bool takenOver = false;
  std::optional<Clock::time_point> busySince;
  PollUntil(
      page,
      [&] {
        search.Follow(page);
        if (search.downloaded())
          throw BrowserError(BrowserFailure::Download, "the site sent a file");
        takenOver = search.state() == NavigationFollower::State::TakenOver;
        if (takenOver) return true;
        if (!search.Shows(page)) return false;
        if (page.loaded() && page.loading() && !page.errorPage()) {
          // Loaded, and the frame busy again: the document is on its way to another one.
          if (search.movedOnOnceLoaded()) return true;
          if (!busySince) busySince = Clock::now();
          takenOver = Clock::now() - *busySince > movingOnLimit;
          return takenOver;
        }
        busySince.reset();
        state = DocumentState(page, {});
        return state != Document::Pending;
      },
      options);
  if (takenOver) return false;
  if (state == Document::Stopped) ConfirmStopped(page, options.deadline);
  return true;
}

void WaitForPageToSettle(Page& page, std::chrono::milliseconds quiet, Clock::time_point limit,
                         const WaitOptions& options) {
  PollUntil(
      page,
      [&] {
        const bool still = Clock::now() - page.lastNavigationAt() >= quiet;
        if (still && page.loaded() && !page.loading()) return true;
        // A page that only takes its time to load is waited for; one that keeps moving, no
        // longer than the limit.
        return !still && Clock::now() >= limit;
      },
      options);
}

void PollUntil(Page& page, const std::function<bool()>& ready, const WaitOptions& options) {
  page.connection().Pump(std::chrono::milliseconds(0));
  for (;;) {
    page.ThrowIfGone();
    if (ready()) return;
    if (Clock::now() >= options.deadline) ThrowTimeout();
    Pause(page, options);
  }
}

void WaitForNewDocument(Page& page, const std::string& previousLoader, const WaitOptions& options) {
  Document state = Document::Pending;
  PollUntil(
      page,
      [&] {
        state = DocumentState(page, previousLoader);
        return state != Document::Pending;
      },
      options);
  if (state == Document::Stopped) ConfirmStopped(page, options.deadline);
}

bool WaitForNavigation(Page& page, int64_t navigateId, uint64_t firstStep,
                       const WaitOptions& options) {
  BrowserConnection& connection = page.connection();
  std::optional<NavigationFollower> navigation;  // once the browser has named its loader
  bool sameDocument = false;
  Document state = Document::Pending;
  try {
    PollUntil(
        page,
        [&] {
          if (!navigation) {
            const std::optional<Json> reply = connection.TakeResult(navigateId);
            if (!reply) return false;
            const std::string error = reply->value("errorText", std::string());
            if (!error.empty()) throw BrowserError(BrowserFailure::LoadFailed, error);
            std::string loader = reply->value("loaderId", std::string());
            // Without a loaderId the navigation stayed within the document now shown.
            sameDocument = loader.empty();
            navigation = NavigationFollower::Navigate(firstStep, std::move(loader));
          }
          if (!sameDocument) {
            navigation->Follow(page);
            if (navigation->state() == NavigationFollower::State::TakenOver) return true;
            if (!navigation->Shows(page)) return false;
          }
          state = DocumentState(page, {});
          return state != Document::Pending;
        },
        options);
  } catch (...) {
    if (!navigation) connection.Forget(navigateId);
    throw;
  }
  if (navigation->state() == NavigationFollower::State::TakenOver) return false;
  if (state == Document::Stopped) ConfirmStopped(page, options.deadline);
  return true;
}

void WaitForReadyState(Page& page, bool absorbLaterFailures, const WaitOptions& options) {
  BrowserConnection& connection = page.connection();
  connection.Pump(std::chrono::milliseconds(0));
  page.ThrowIfGone();
  // The browser sets readyState to "complete" just before it fires the load event: once that
  // event of the document now shown has come, there is nothing to read.
  if (page.loaded() && !page.loading()) return;
  bool firstRead = true;
  int64_t read = -1;
  auto lastRead = Clock::now();
  uint64_t changesAtRead = page.changes();
  try {
    PollUntil(
        page,
        [&] {
          if (read < 0) {
            const bool quiet = page.changes() == changesAtRead;
            if (!firstRead && quiet && Clock::now() - lastRead < kQuietReread) return false;
            read = page.Send("Runtime.evaluate",
                             {{"expression", "document.readyState"}, {"returnByValue", true}});
            lastRead = Clock::now();
            changesAtRead = page.changes();
          }
          bool complete = false;
          try {
            const std::optional<Json> reply = connection.TakeResult(read);
            if (!reply) return false;
            read = -1;
            const Json value = ScriptValue(*reply);
            const auto text = value.find("value");
            complete = text != value.end() && *text == "complete";
          } catch (const BrowserError& e) {
            read = -1;
            if (firstRead || !absorbLaterFailures || e.failure() != BrowserFailure::Protocol) throw;
          }
          firstRead = false;
          return complete;
        },
        options);
  } catch (...) {
    if (read >= 0) connection.Forget(read);
    throw;
  }
}

}  // namespace pelmora::cdp
