// The page layer: the browser's page targets, and one page followed through a session of its
// own, its main frame's documents told by the events.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "links/cdp/browser_connection.h"

namespace pelmora::cdp {

struct TargetInfo {
  std::string targetId;
  std::string url;
};

// The browser's page targets, in the order the browser lists them.
std::vector<TargetInfo> PageTargets(BrowserConnection& connection, Clock::time_point deadline);

// Opens a new browser window of the given size showing about:blank; returns its target.
std::string CreateWindow(BrowserConnection& connection, int width, int height,
                         Clock::time_point deadline);

struct WindowInfo {
  int64_t windowId = 0;
  int width = 0;
  int height = 0;
  std::string state;  // "normal", "minimized", "maximized", "fullscreen"
  int left = 0;
  int top = 0;
};
// Opens a new browser window showing about:blank where another one stands, as large and in the
// same state, without taking the keyboard from whatever has it; returns its target.
std::string CreateWindowLike(BrowserConnection& connection, const WindowInfo& like,
                             Clock::time_point deadline);

// One step of a navigation of the main frame, as the browser tells it.
struct NavigationStep {
  enum class Kind {
    Requested,  // a navigation was asked for: reason, url
    Started,    // the browser started one: url, loaderId, type
    Committed,  // a document came: url, loaderId
    Loaded,     // a document's load event: loaderId
    Stopped,    // the frame stopped loading
    Download,   // what a navigation brought is being saved as a file, not shown: url
  };
  explicit NavigationStep(Kind kind, std::string url = {}, std::string loaderId = {},
                          std::string reason = {}, std::string type = {})
      : kind(kind),
        url(std::move(url)),
        loaderId(std::move(loaderId)),
        reason(std::move(reason)),
        type(std::move(type)) {}

  Kind kind;
  std::string url;
  std::string loaderId;
  std::string reason;  // formSubmissionGet, scriptInitiated, reload, ...
  // Started: differentDocument, reload, sameDocument, historyDifferentDocument, ...
  // Committed: Navigation, or BackForwardCacheRestore for a page kept alive and shown again.
  std::string type;
};

// A step back or forward in the window's history, wherever the page comes from.
bool HistoryStep(const NavigationStep& step);

// What the network told of a main-frame document's response, by its loader.
struct DocumentResponse {
  int32_t httpStatus = 0;          // 0 while no answer came
  int32_t retryAfterSeconds = -1;  // the Retry-After header as a delay; -1 when none
  bool attachment = false;         // sent to be saved, not shown
  std::string netError;            // the browser's name of a failed load (net::ERR_...)
};

// A Retry-After value in seconds: delay-seconds, or an HTTP date against now (0 when past); -1
// when it reads as neither.
int32_t RetryAfterSeconds(std::string_view value, std::chrono::system_clock::time_point now);

class Page {
 public:
  // Attaches a session to the target and starts following its main frame. Without
  // networkEvents (benchmarks only) no document's status, headers or network error is told.
  static std::shared_ptr<Page> Attach(std::shared_ptr<BrowserConnection> connection,
                                      const std::string& targetId, Clock::time_point deadline,
                                      bool networkEvents = true);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  BrowserConnection& connection() { return *connection_; }
  const std::string& targetId() const { return targetId_; }
  const std::string& sessionId() const { return sessionId_; }

  const std::string& mainFrameId() const { return mainFrameId_; }
  // The main frame's document now shown, as the events so far tell it.
  const std::string& loaderId() const { return loaderId_; }
  // Its address; for the browser's error page, the address that it could not show.
  const std::string& url() const { return url_; }
  bool loaded() const { return !loaderId_.empty() && loadedLoaderId_ == loaderId_; }
  bool loading() const { return loading_; }
  bool errorPage() const { return errorPage_; }
  // The frame stopped loading since the document now shown came: with no load event, its load
  // broke off (a dropped connection leaves it half parsed for good).
  bool stopped() const { return !loaderId_.empty() && stoppedLoaderId_ == loaderId_; }
  // Counts the page's events, so that a wait can tell whether anything happened.
  uint64_t changes() const { return changes_; }
  // The response of the main-frame document of loader, or null when none was told (yet).
  const DocumentResponse* ResponseOf(const std::string& loaderId) const;

  // The main frame's navigation steps are numbered from 0 in the order they came; the latest
  // few are kept. navigationSteps() is the number the next one will get.
  uint64_t navigationSteps() const { return firstStep_ + steps_.size(); }
  // The step numbered n, or null when it has not come yet or is no longer kept.
  const NavigationStep* Step(uint64_t n) const;
  // When the latest step came, or the frame last started loading.
  Clock::time_point lastNavigationAt() const { return lastNavigationAt_; }

  // From now on every JavaScript dialog that a page of this window opens is closed at once: an
  // alert, confirm or prompt dismissed, a prompt before leaving a page accepted, so that the
  // navigation goes on. Only while the connection is pumped, which every call and wait does.
  void DismissDialogs() { dismissDialogs_ = true; }

  // Why the page can no longer be driven, if it cannot.
  std::optional<BrowserFailure> gone() const;
  void ThrowIfGone() const;

  int64_t Send(std::string_view method, Json params = Json::object());
  Json Call(std::string_view method, Json params, Clock::time_point deadline);
  // The value of a fixed expression evaluated in the main frame's document. Throws
  // BrowserError(Protocol) when the expression throws.
  Json Evaluate(const std::string& expression, Clock::time_point deadline);
  // Starts loading url and returns the id of the call at once; its reply, which comes when the
  // browser has an answer, holds the navigation's loaderId or an errorText.
  int64_t StartNavigate(const std::string& url);

  WindowInfo Window(Clock::time_point deadline);
  // Restores the page's window when it is minimised and brings the page to the front.
  void Show(Clock::time_point deadline);

 private:
  Page(std::shared_ptr<BrowserConnection> connection, std::string targetId, std::string sessionId);
  void OnEvent(const Event& event);
  void TakeFrame(const Json& frame);
  void AddStep(NavigationStep step);
  void CloseDialog(const Json& params);
  DocumentResponse& ResponseFor(const std::string& loaderId);
  void TakeResponse(const Json& params);

  std::shared_ptr<BrowserConnection> connection_;
  std::string targetId_;
  std::string sessionId_;
  int listener_ = 0;

  std::string mainFrameId_;
  std::string loaderId_;
  std::string loadedLoaderId_;
  std::string stoppedLoaderId_;
  std::string url_;
  bool loading_ = false;
  bool errorPage_ = false;
  bool detached_ = false;
  bool crashed_ = false;
  uint64_t changes_ = 0;
  std::deque<NavigationStep> steps_;
  uint64_t firstStep_ = 0;
  Clock::time_point lastNavigationAt_ = Clock::now();
  bool dismissDialogs_ = false;
  // The latest few documents' responses, by loader.
  std::deque<std::pair<std::string, DocumentResponse>> responses_;
};

// The result of a script call as the browser's remote object, or BrowserError(Protocol) for a
// script that threw.
Json ScriptValue(const Json& result);

}  // namespace pelmora::cdp
