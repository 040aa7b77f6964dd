/*
 * Follows one browser page through a DevTools session and turns its events into state that callers
 * can read or wait on. Attach opens the session and reads the current frame; after that OnEvent,
 * run by the connection's listener, keeps the shown document, the numbered steps and the responses
 * up to date. Loaded and stopped compare a remembered loader id with the one now shown, so a new
 * document ends both without a reset. Calls under the page's session first check that the page is
 * still there, while calls about targets and windows go to the browser without a session.
 */
#include "links/cdp/page.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>

#include "links/cdp/http_date.h"

namespace pelmora::cdp {

namespace {
// Steps a wait has not read by then are of no use to it any more.
constexpr size_t kStepsKept = 64;
// Responses of documents that long gone are of no use either.
constexpr size_t kResponsesKept = 16;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char holds for bytes above 127 where it is signed.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A header's value, its name matched regardless of case; empty when it is not there.
std::string HeaderValue(const Json& headers, std::string_view name) {
  if (!headers.is_object()) return {};
  const std::string wanted = Lower(name);
  for (const auto& [key, value] : headers.items()) {
    if (Lower(key) == wanted && value.is_string()) return value.get<std::string>();
  }
  return {};
}

// Only the leading token counts, so "Attachment; filename=a.pdf" is one and "inline" is not. An
// empty or blank value finds no start and gives false, which covers a missing header too.
bool IsAttachment(std::string_view disposition) {
  const std::string lower = Lower(disposition);
  const size_t start = lower.find_first_not_of(" \t");
  return start != std::string::npos && lower.compare(start, 10, "attachment") == 0;
}
}  // namespace

// A history move shows up either when it starts, by its navigation type, or only when it commits,
// as a restore from the back/forward cache. One move may match at both steps, so a caller that
// counts moves can't simply count matches.
bool HistoryStep(const NavigationStep& step) {
  if (step.kind == NavigationStep::Kind::Started) {
    return step.type == "historyDifferentDocument" || step.type == "historySameDocument";
  }
  return step.kind == NavigationStep::Kind::Committed && step.type == "BackForwardCacheRestore";
}

int32_t RetryAfterSeconds(std::string_view value, std::chrono::system_clock::time_point now) {
  // Whitespace around a field's value is not part of it (RFC 9110 5.5); inside, the forms are
  // read as written.
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // This has to come before the digit test: all_of is true for an empty range, and an empty value
  // would read as a delay of 0 instead of none.
  if (value.empty()) return -1;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t seconds = 0;
    for (const char c : value) {
      // Capping after each digit keeps the product far below the int64_t limit however long the
      // value is: "99999999999" ends as 2147483647, and further digits leave it there.
      seconds = std::min<int64_t>(seconds * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
    }
    return static_cast<int32_t>(seconds);
  }
  const std::optional<int64_t> at = ReadHttpDate(value, now);
  if (!at) return -1;
  // Whole seconds rounded up, so that the search comes again no earlier than the date.
  const int64_t left =
      *at - std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  // With now at 10.7 s and the date at 15 s, the floor of now is 10 and the result is 5, not the
  // 4.3 that are left. A date already past gives a negative difference, which becomes 0, so -1
  // keeps its meaning of no usable value.
  return static_cast<int32_t>(std::clamp<int64_t>(left, 0, std::numeric_limits<int32_t>::max()));
}

// Other kinds of target, such as workers, are left out. A reply without a list gives an empty
// vector, while a failed call is left to throw.
std::vector<TargetInfo> PageTargets(BrowserConnection& connection, Clock::time_point deadline) {
  const Json result = connection.Call("Target.getTargets", Json::object(), {}, deadline);
  std::vector<TargetInfo> pages;
  for (const Json& info : result.value("targetInfos", Json::array())) {
    if (info.value("type", std::string()) != "page") continue;
    pages.push_back({info.value("targetId", std::string()), info.value("url", std::string())});
  }
  return pages;
}

std::string CreateWindow(BrowserConnection& connection, int width, int height,
                         Clock::time_point deadline) {
  const Json result = connection.Call(
      "Target.createTarget",
      {{"url", "about:blank"}, {"newWindow", true}, {"width", width}, {"height", height}}, {},
      deadline);
  return result.at("targetId").get<std::string>();
}

// Position and size are sent only for a window in the normal state; otherwise the state alone is
// sent, and the new window does not take over the other one's bounds.
std::string CreateWindowLike(BrowserConnection& connection, const WindowInfo& like,
                             Clock::time_point deadline) {
  Json params = {{"url", "about:blank"}, {"newWindow", true}, {"focus", false}};
  if (like.state == "normal") {
    params.update({{"left", like.left}, {"top", like.top}, {"width", like.width},
                   {"height", like.height}});
  } else {
    params["windowState"] = like.state;
  }
  const Json result = connection.Call("Target.createTarget", params, {}, deadline);
  return result.at("targetId").get<std::string>();
}

// A script that throws still gets an ordinary reply, with exceptionDetails in it, so the call
// itself does not fail and the check has to be made here. Without a result the answer is an empty
// object.
Json ScriptValue(const Json& result) {
  if (result.contains("exceptionDetails")) {
    const Json& details = result["exceptionDetails"];
    throw BrowserError(BrowserFailure::Protocol,
                       "page script threw: " + details.value("text", std::string()));
  }
  return result.value("result", Json::object());
}

Page::Page(std::shared_ptr<BrowserConnection> connection, std::string targetId,
           std::string sessionId)
    : connection_(std::move(connection)),
      targetId_(std::move(targetId)),
      sessionId_(std::move(sessionId)) {
  // The callback holds a bare this, so the page has to stay at one address and must unlisten
  // before it goes; the destructor does that first.
  listener_ = connection_->Listen([this](const Event& event) { OnEvent(event); });
}

// The order matters. The Page exists, and so listens, before any domain is enabled, so the events
// that enabling sets off are not lost. If a later call throws, the shared_ptr drops the page and
// its destructor ends the session.
std::shared_ptr<Page> Page::Attach(std::shared_ptr<BrowserConnection> connection,
                                   const std::string& targetId, Clock::time_point deadline,
                                   bool networkEvents) {
  const Json attached = connection->Call("Target.attachToTarget",
                                         {{"targetId", targetId}, {"flatten", true}}, {}, deadline);
  std::shared_ptr<Page> page(
      new Page(connection, targetId, attached.at("sessionId").get<std::string>()));
  page->Call("Page.enable", Json::object(), deadline);
  page->Call("Inspector.enable", Json::object(), deadline);
  // The documents' statuses and headers, and why a load failed: a page's body may tell neither
  // (an empty 503 shows as the browser's own error page). Nothing here asks for a body, so the
  // browser keeps no copy of any.
  if (networkEvents) {
    page->Call("Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}},
               deadline);
  }
  // This must come before lifecycle events are switched on: OnEvent compares each event's frame
  // with mainFrameId_, and while that is empty a replayed load event would be ignored.
  page->TakeFrame(
      page->Call("Page.getFrameTree", Json::object(), deadline).at("frameTree").at("frame"));
  // The browser answers this with the lifecycle events the document has already passed, so a
  // page loaded before we came is seen as loaded.
  page->Call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, deadline);
  return page;
}

// Unlistening comes first, so that no event reaches a page half destroyed. A crashed page is still
// detached, since its session remains; only a closed connection or an ended session leaves nothing
// to send. The reply is forgotten because nobody will be here to take it.
Page::~Page() {
  connection_->Unlisten(listener_);
  if (connection_->closed() || detached_) return;
  try {
    connection_->Forget(connection_->Send("Target.detachFromTarget", {{"sessionId", sessionId_}}));
  } catch (const BrowserError&) {
    // The browser is gone; so is the session.
  }
}

// The widest cause wins: with the connection closed, that is reported even if the page had crashed
// or been detached before.
std::optional<BrowserFailure> Page::gone() const {
  if (connection_->closed()) return BrowserFailure::Closed;
  if (detached_) return BrowserFailure::TargetGone;
  if (crashed_) return BrowserFailure::Crashed;
  return std::nullopt;
}

void Page::ThrowIfGone() const {
  if (const auto failure = gone()) {
    switch (*failure) {
      case BrowserFailure::Closed:
        throw BrowserError(*failure, "browser connection closed");
      case BrowserFailure::Crashed:
        throw BrowserError(*failure, "page crashed");
      default:
        throw BrowserError(*failure, "page window closed");
    }
  }
}

int64_t Page::Send(std::string_view method, Json params) {
  ThrowIfGone();
  return connection_->Send(method, std::move(params), sessionId_);
}

// The check covers only what is known before sending. A page that goes while the call waits is
// left to the connection to report.
Json Page::Call(std::string_view method, Json params, Clock::time_point deadline) {
  ThrowIfGone();
  return connection_->Call(method, std::move(params), sessionId_, deadline);
}

// With returnByValue the remote object carries the result as plain JSON in its "value" field, and
// no handle is left in the page to release. What is returned is that object, not the bare value.
Json Page::Evaluate(const std::string& expression, Clock::time_point deadline) {
  return ScriptValue(
      Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, deadline));
}

int64_t Page::StartNavigate(const std::string& url) {
  return Send("Page.navigate", {{"url", url}});
}

// Asks by target id and outside the session, so it does not pass through ThrowIfGone. Fields the
// browser leaves out become 0, and a missing state counts as normal.
WindowInfo Page::Window(Clock::time_point deadline) {
  const Json result =
      connection_->Call("Browser.getWindowForTarget", {{"targetId", targetId_}}, {}, deadline);
  const Json bounds = result.value("bounds", Json::object());
  return {result.value("windowId", int64_t{0}), bounds.value("width", 0), bounds.value("height", 0),
          bounds.value("windowState", std::string("normal")), bounds.value("left", 0),
          bounds.value("top", 0)};
}

// Only a minimised window has its state changed; a maximised or fullscreen one is just brought
// forward as it is.
void Page::Show(Clock::time_point deadline) {
  const WindowInfo window = Window(deadline);
  if (window.state == "minimized") {
    connection_->Call("Browser.setWindowBounds",
                      {{"windowId", window.windowId}, {"bounds", {{"windowState", "normal"}}}}, {},
                      deadline);
  }
  connection_->Call("Target.activateTarget", {{"targetId", targetId_}}, {}, deadline);
}

// Used for the first frame tree and for each main-frame commit. A missing id keeps the old one,
// but a missing loaderId empties it, and then neither loaded() nor stopped() can be true.
void Page::TakeFrame(const Json& frame) {
  mainFrameId_ = frame.value("id", mainFrameId_);
  loaderId_ = frame.value("loaderId", std::string());
  // The browser's error page stands for the address it could not show.
  errorPage_ = frame.contains("unreachableUrl");
  url_ = frame.value(errorPage_ ? "unreachableUrl" : "url", std::string());
}

// The pointer leads into the deque. Adding entries does not move it, but it dies when ResponseFor
// drops its entry, so it should not be held while events are being handled.
const DocumentResponse* Page::ResponseOf(const std::string& loaderId) const {
  for (const auto& [loader, response] : responses_) {
    if (loader == loaderId) return &response;
  }
  return nullptr;
}

// Finds the entry of a loader or makes one. The seventeenth loader pushes out the entry made
// first, however recently that was used; the new one sits at the back, so the returned reference
// outlives the pop.
DocumentResponse& Page::ResponseFor(const std::string& loaderId) {
  for (auto& [loader, response] : responses_) {
    if (loader == loaderId) return response;
  }
  responses_.emplace_back(loaderId, DocumentResponse{});
  if (responses_.size() > kResponsesKept) responses_.pop_front();
  return responses_.back().second;
}

// A later response for the same loader overwrites status, delay and attachment but leaves netError
// alone. Missing headers give -1 and false.
void Page::TakeResponse(const Json& params) {
  const Json& response = params.value("response", Json::object());
  DocumentResponse& taken = ResponseFor(params.value("loaderId", std::string()));
  taken.httpStatus = response.value("status", 0);
  const Json headers = response.value("headers", Json::object());
  taken.retryAfterSeconds =
      RetryAfterSeconds(HeaderValue(headers, "Retry-After"), std::chrono::system_clock::now());
  taken.attachment = IsAttachment(HeaderValue(headers, "Content-Disposition"));
}

// After 70 steps the deque holds 64 and firstStep_ is 6: Step(6) is steps_[0], Step(69) is the
// last, and Step(5) and Step(70) are null.
const NavigationStep* Page::Step(uint64_t n) const {
  if (n < firstStep_ || n >= navigationSteps()) return nullptr;
  return &steps_[n - firstStep_];
}

// Dropping the front and raising firstStep_ go together; without the second, every kept step would
// change its number under a waiting caller.
void Page::AddStep(NavigationStep step) {
  steps_.push_back(std::move(step));
  if (steps_.size() > kStepsKept) {
    steps_.pop_front();
    ++firstStep_;
  }
  lastNavigationAt_ = Clock::now();
}

// Runs inside event handling, so it sends and forgets rather than waiting for a reply there.
void Page::CloseDialog(const Json& params) {
  const bool leaving = params.value("type", std::string()) == "beforeunload";
  try {
    connection_->Forget(Send("Page.handleJavaScriptDialog", {{"accept", leaving}}));
  } catch (const BrowserError&) {
    // The browser or the window has gone; whoever waits on the page finds out.
  }
}

// The single place where events change the page. Events without a session come from the browser
// itself, and only the end of this page's own session matters among them; those of other sessions
// on the shared connection are passed over without counting as changes.
void Page::OnEvent(const Event& event) {
  if (event.sessionId.empty()) {
    if (event.method == "Target.detachedFromTarget" &&
        event.params.value("sessionId", std::string()) == sessionId_) {
      detached_ = true;
      ++changes_;
    }
    return;
  }
  if (event.sessionId != sessionId_) return;
  ++changes_;
  const Json& params = event.params;
  const bool mainFrame = params.value("frameId", std::string()) == mainFrameId_;
  if (event.method == "Page.frameNavigated") {
    const Json& frame = params.at("frame");
    // This event carries its frame id inside the frame, so mainFrame is no help here; the main
    // frame is the one without a parent. TakeFrame comes first because the step is built from the
    // url_ and loaderId_ it sets.
    if (!frame.contains("parentId")) {
      TakeFrame(frame);
      AddStep(NavigationStep(NavigationStep::Kind::Committed, url_, loaderId_, {},
                             params.value("type", std::string())));
    }
  } else if (event.method == "Page.frameRequestedNavigation") {
    if (mainFrame) {
      AddStep(NavigationStep(NavigationStep::Kind::Requested, params.value("url", std::string()),
                             {}, params.value("reason", std::string())));
    }
  } else if (event.method == "Page.frameStartedNavigating") {
    if (mainFrame) {
      AddStep(NavigationStep(NavigationStep::Kind::Started, params.value("url", std::string()),
                             params.value("loaderId", std::string()), {},
                             params.value("navigationType", std::string())));
    }
  } else if (event.method == "Page.javascriptDialogOpening") {
    if (dismissDialogs_) CloseDialog(params);
  } else if (event.method == "Page.navigatedWithinDocument") {
    // The document stays the same, so the loader and the loaded state are kept and no Committed
    // step is added.
    if (mainFrame) url_ = params.value("url", url_);
  } else if (event.method == "Page.lifecycleEvent") {
    if (mainFrame && params.value("name", std::string()) == "load") {
      // This may name a document other than the one shown; loaded() compares the two, so a late
      // event of an old document does not make the new one look loaded.
      loadedLoaderId_ = params.value("loaderId", std::string());
      AddStep(NavigationStep(NavigationStep::Kind::Loaded, {}, loadedLoaderId_));
    }
  } else if (event.method == "Page.frameStartedLoading") {
    if (mainFrame) {
      loading_ = true;
      // Starting to load adds no step, so the time is set by hand here; elsewhere AddStep does it.
      lastNavigationAt_ = Clock::now();
    }
  } else if (event.method == "Page.frameStoppedLoading") {
    if (mainFrame) {
      loading_ = false;
      // The event names no loader, so the document shown at this moment is noted. Once another one
      // commits, stopped() turns false by itself.
      stoppedLoaderId_ = loaderId_;
      AddStep(NavigationStep(NavigationStep::Kind::Stopped));
    }
  } else if (event.method == "Network.responseReceived") {
    // Frames inside the page load documents too, so both the type and the frame are checked.
    if (mainFrame && params.value("type", std::string()) == "Document") TakeResponse(params);
  } else if (event.method == "Network.loadingFailed") {
    // A navigation's request is numbered as its loader.
    if (params.value("type", std::string()) == "Document") {
      const std::string loader = params.value("requestId", std::string());
      // This event names no frame. Only loaders already entered by a main-frame request or
      // response are matched, which keeps failures of inner frames out.
      if (ResponseOf(loader)) ResponseFor(loader).netError = params.value("errorText", std::string());
    }
  } else if (event.method == "Network.requestWillBeSent") {
    if (mainFrame && params.value("type", std::string()) == "Document") {
      // The entry is made at the request already, so that a load failing before any response has
      // somewhere to put its error; its httpStatus then stays 0.
      ResponseFor(params.value("loaderId", std::string()));
    }
  } else if (event.method == "Page.downloadWillBegin") {
    if (mainFrame) {
      AddStep(NavigationStep(NavigationStep::Kind::Download, params.value("url", std::string())));
    }
  } else if (event.method == "Inspector.targetCrashed") {
    crashed_ = true;
  } else if (event.method == "Inspector.detached") {
    // Sets the same flag as the detach event above, so gone() reports TargetGone and the
    // destructor sends no second detach.
    detached_ = true;
  }
}

}  // namespace pelmora::cdp
