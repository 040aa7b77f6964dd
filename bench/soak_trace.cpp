/*
 * Gathers a network log per browser window from events, then prints it on demand. Follow registers
 * a listener on the connection and opens one session per page target; the connection then calls
 * OnEvent, which finds the window by the event's session id and updates its open requests, failure
 * counts and recent lines. The printing methods read that same map, so before Follow has attached
 * to a window they have nothing to show. Browser errors are caught and printed, so a failing trace
 * does not stop its caller.
 */
#include "bench/soak_trace.h"

#include <chrono>
#include <cstdio>

#include "links/cdp/page.h"

namespace pelmora::bench {

namespace {
// Lines kept per window: the 41st pushes out the oldest.
constexpr size_t kRecentKept = 40;
}  // namespace

// The listener holds a bare this pointer, so it must be gone before the object is.
NetworkTrace::~NetworkTrace() {
  if (connection_) connection_->Unlisten(listener_);
}

// Can be called repeatedly: on the same connection it only adds new windows. A null or closed
// connection returns early and leaves what was gathered printable.
void NetworkTrace::Follow(const std::shared_ptr<cdp::BrowserConnection>& connection) {
  if (!connection || connection->closed()) return;
  // Session and target ids mean nothing on another connection, so both collections start afresh.
  // The old listener is removed while connection_ and listener_ still name it.
  if (connection != connection_) {
    if (connection_) connection_->Unlisten(listener_);
    connection_ = connection;
    listener_ = connection_->Listen([this](const cdp::Event& event) { OnEvent(event); });
    followed_.clear();
    windows_.clear();
  }
  // One limit for the whole pass, not ten seconds for each window.
  const auto deadline = cdp::Clock::now() + std::chrono::seconds(10);
  try {
    for (const cdp::TargetInfo& target : cdp::PageTargets(*connection_, deadline)) {
      // Marked before attaching, so a target is tried once per connection. An error ends the pass;
      // targets not reached are still unmarked and come up at the next call.
      if (!followed_.insert(target.targetId).second) continue;
      // With flatten, the session's events arrive on this same connection, tagged with the session
      // id that OnEvent looks up.
      const cdp::Json attached =
          connection_->Call("Target.attachToTarget",
                            {{"targetId", target.targetId}, {"flatten", true}}, {}, deadline);
      const std::string session = attached.at("sessionId").get<std::string>();
      // The entry must exist before Network.enable, since OnEvent drops events of sessions it does
      // not know.
      windows_[session].targetId = target.targetId;
      // No bodies kept for the soak's session: it only watches.
      connection_->Call("Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}},
                        session, deadline);
      std::printf("  trace: following window %s (%s)\n", target.targetId.c_str(),
                  target.url.c_str());
    }
  } catch (const cdp::BrowserError& e) {
    std::printf("  trace: %s\n", e.what());
  }
}

void NetworkTrace::Note(Window& window, std::string line) {
  window.recent.push_back(std::move(line));
  if (window.recent.size() > kRecentKept) window.recent.pop_front();
}

void NetworkTrace::OnEvent(const cdp::Event& event) {
  const auto it = windows_.find(event.sessionId);
  if (it == windows_.end()) return;
  Window& window = it->second;
  const cdp::Json& p = event.params;
  const std::string id = p.value("requestId", std::string());
  if (event.method == "Network.requestWillBeSent") {
    const std::string url = p.value("request", cdp::Json::object()).value("url", std::string());
    // A redirect sends this event again under the same id: it counts as one request, and the
    // stored address becomes the latest one.
    if (!window.open.contains(id)) ++window.requests;
    window.open[id] = url;
    Note(window, "sent " + id + " " + p.value("type", std::string()) + " " + url.substr(0, 100));
  } else if (event.method == "Network.responseReceived") {
    const int status = p.value("response", cdp::Json::object()).value("status", 0);
    Note(window, "response " + id + " " + std::to_string(status));
  } else if (event.method == "Network.loadingFinished") {
    window.open.erase(id);
    Note(window, "finished " + id);
  } else if (event.method == "Network.loadingFailed") {
    const std::string error = p.value("errorText", std::string());
    const bool canceled = p.value("canceled", false);
    const std::string blocked = p.value("blockedReason", std::string());
    // Looked up before the erase below. A request sent before the trace began has no entry, and
    // its line ends without an address.
    const auto url = window.open.find(id);
    const std::string line = "failed " + id + " " + p.value("type", std::string()) + " " + error +
                             (canceled ? " (canceled)" : "") +
                             (blocked.empty() ? "" : " blocked: " + blocked) + " " +
                             (url == window.open.end() ? "" : url->second.substr(0, 100));
    // Canceled loads are tallied apart: "net::ERR_ABORTED (canceled)" and "net::ERR_ABORTED" are
    // two keys.
    ++window.failed[error + (canceled ? " (canceled)" : "")];
    if (!canceled) {
      // The open count still includes the request that just failed, as it is erased afterwards.
      std::printf("  trace: window %s, %s; %zu requests open, %ld sent\n", window.targetId.c_str(),
                  line.c_str(), window.open.size(), window.requests);
      std::fflush(stdout);
    }
    window.open.erase(id);
    Note(window, line);
  }
}

void NetworkTrace::PrintSummary() const {
  for (const auto& [session, window] : windows_) {
    // The renderer's documents and nodes, live and not yet collected: a document that stays
    // alive after the window has left it keeps what it holds.
    std::string counters;
    // Each window gets its own ten seconds, and an error only replaces its counters; the line is
    // printed regardless. A count of -1 means the answer lacked it.
    try {
      const cdp::Json c = connection_->Call("Memory.getDOMCounters", cdp::Json::object(), session,
                                            cdp::Clock::now() + std::chrono::seconds(10));
      counters = " documents " + std::to_string(c.value("documents", -1)) + ", nodes " +
                 std::to_string(c.value("nodes", -1)) + ", listeners " +
                 std::to_string(c.value("jsEventListeners", -1)) + ";";
    } catch (const cdp::BrowserError& e) {
      counters = std::string(" no counters: ") + e.what() + ";";
    }
    std::string failed;
    for (const auto& [error, count] : window.failed) {
      failed += " " + error + " x" + std::to_string(count) + ";";
    }
    std::printf("  trace: window %s: %ld requests, %zu open;%s%s\n", window.targetId.c_str(),
                window.requests, window.open.size(), counters.c_str(), failed.c_str());
  }
  std::fflush(stdout);
}

void NetworkTrace::PrintRecent() const {
  for (const auto& [session, window] : windows_) {
    std::printf("  trace: the last events of window %s:\n", window.targetId.c_str());
    for (const std::string& line : window.recent) std::printf("    %s\n", line.c_str());
    size_t shown = 0;
    // At most ten, in the text order of their ids rather than by age: "10.2" comes before "9.1".
    for (const auto& [id, url] : window.open) {
      if (shown++ == 10) break;
      std::printf("    open: %s %s\n", id.c_str(), url.substr(0, 100).c_str());
    }
  }
  std::fflush(stdout);
}

// Navigates the followed windows away from their current pages. All loads share one 20-second
// limit, so slow ones leave less for the new window. "loaded" is printed when the answer carries
// no errorText.
void NetworkTrace::ProbeNewWindow(const std::string& url) {
  if (!connection_ || connection_->closed()) return;
  const auto deadline = cdp::Clock::now() + std::chrono::seconds(20);
  // First the windows followed, each once more, then a new one.
  for (const auto& [session, window] : windows_) {
    try {
      const cdp::Json again = connection_->Call("Page.navigate", {{"url", url}}, session, deadline);
      std::printf("  trace: window %s loading %s again: %s\n", window.targetId.c_str(), url.c_str(),
                  again.value("errorText", std::string("loaded")).c_str());
    } catch (const cdp::BrowserError& e) {
      std::printf("  trace: window %s: %s\n", window.targetId.c_str(), e.what());
    }
  }
  try {
    const std::string target = cdp::CreateWindow(*connection_, 800, 600, deadline);
    // Marked so that a later Follow passes it over; with no entry in windows_, it stays out of the
    // summaries too.
    followed_.insert(target);  // not one of the windows followed
    const cdp::Json attached = connection_->Call(
        "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {}, deadline);
    const std::string session = attached.at("sessionId").get<std::string>();
    const cdp::Json result = connection_->Call("Page.navigate", {{"url", url}}, session, deadline);
    std::printf("  trace: a new window loading %s: %s\n", url.c_str(),
                result.value("errorText", std::string("loaded")).c_str());
    connection_->Call("Target.closeTarget", {{"targetId", target}}, {}, deadline);
  } catch (const cdp::BrowserError& e) {
    std::printf("  trace: a new window: %s\n", e.what());
  }
  std::fflush(stdout);
}

}  // namespace pelmora::bench
