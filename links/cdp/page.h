// The page layer: the browser's page targets, and one page followed through a session of its
// own, its main frame's documents told by the events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/cdp/connection.h"

namespace pelmora::cdp {

struct TargetInfo {
  std::string targetId;
  std::string url;
};

// The browser's page targets, in the order the browser lists them.
std::vector<TargetInfo> PageTargets(Connection& connection, Clock::time_point deadline);

// Opens a new browser window of the given size showing about:blank; returns its target.
std::string CreateWindow(Connection& connection, int width, int height, Clock::time_point deadline);

struct WindowInfo {
  int64_t windowId = 0;
  int width = 0;
  int height = 0;
  std::string state;  // "normal", "minimized", "maximized", "fullscreen"
};

class Page {
 public:
  // Attaches a session to the target and starts following its main frame.
  static std::shared_ptr<Page> Attach(std::shared_ptr<Connection> connection,
                                      const std::string& targetId, Clock::time_point deadline);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  Connection& connection() { return *connection_; }
  const std::string& targetId() const { return targetId_; }
  const std::string& sessionId() const { return sessionId_; }

  const std::string& mainFrameId() const { return mainFrameId_; }
  // The main frame's document now shown, as the events so far tell it.
  const std::string& loaderId() const { return loaderId_; }
  const std::string& url() const { return url_; }
  bool loaded() const { return !loaderId_.empty() && loadedLoaderId_ == loaderId_; }
  bool loading() const { return loading_; }
  bool errorPage() const { return errorPage_; }
  // The frame stopped loading since the document now shown came: with no load event, its load
  // broke off (a dropped connection leaves it half parsed for good).
  bool stopped() const { return !loaderId_.empty() && stoppedLoaderId_ == loaderId_; }
  // Counts the page's events, so that a wait can tell whether anything happened.
  uint64_t changes() const { return changes_; }

  // Why the page can no longer be driven, if it cannot.
  std::optional<Failure> gone() const;
  void ThrowIfGone() const;

  int64_t Send(std::string_view method, Json params = Json::object());
  Json Call(std::string_view method, Json params, Clock::time_point deadline);
  // The value of a fixed expression evaluated in the main frame's document. Throws
  // Error(Protocol) when the expression throws.
  Json Evaluate(const std::string& expression, Clock::time_point deadline);
  // Starts loading url and returns the id of the call at once; its reply, which comes when the
  // browser has an answer, holds the navigation's loaderId or an errorText.
  int64_t StartNavigate(const std::string& url);

  WindowInfo Window(Clock::time_point deadline);
  // Restores the page's window when it is minimised and brings the page to the front.
  void Show(Clock::time_point deadline);

 private:
  Page(std::shared_ptr<Connection> connection, std::string targetId, std::string sessionId);
  void OnEvent(const Event& event);
  void TakeFrame(const Json& frame);

  std::shared_ptr<Connection> connection_;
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
};

// The result of a script call as the browser's remote object, or Error(Protocol) for a script
// that threw.
Json ScriptValue(const Json& result);

}  // namespace pelmora::cdp
