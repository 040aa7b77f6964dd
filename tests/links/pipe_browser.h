// A headless Chromium on a pipe of the chosen wire, with one page attached, for tests and
// benchmarks that drive the protocol layers without the browser link.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "links/cdp/browser_connection.h"
#include "links/cdp/page.h"
#include "links/cdp/process.h"

namespace pelmora::cdp {

class PipeBrowser {
 public:
  // switches come after the pipe and the profile; about:blank is opened.
  PipeBrowser(Wire wire, const std::filesystem::path& profile,
              const std::vector<std::string>& switches) {
    using namespace std::chrono_literals;
    std::vector<std::string> args = {
        wire == Wire::Cbor ? "--remote-debugging-pipe=cbor" : "--remote-debugging-pipe",
        "--user-data-dir=" + profile.string()};
    if (geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("about:blank");
    process_ = BrowserProcess::Start(FindProgram("chromium"), args);
    connection_ = std::make_shared<BrowserConnection>(process_->TakeTransport(), 10s, wire);
    std::string target;
    const auto deadline = Clock::now() + 30s;
    while (target.empty() && Clock::now() < deadline) {
      for (const TargetInfo& t : PageTargets(*connection_, deadline)) target = t.targetId;
      if (target.empty()) connection_->Pump(20ms);
    }
    if (target.empty()) throw std::runtime_error("the browser opened no page");
    page_ = Page::Attach(connection_, target, deadline);
  }
  ~PipeBrowser() {
    page_.reset();
    connection_->Close();
    process_->WaitExit(std::chrono::seconds(5));
  }
  PipeBrowser(const PipeBrowser&) = delete;
  PipeBrowser& operator=(const PipeBrowser&) = delete;

  Page& page() { return *page_; }
  BrowserConnection& connection() { return *connection_; }
  const std::shared_ptr<BrowserConnection>& shared() const { return connection_; }
  pid_t pid() const { return process_->pid(); }

  // Navigates to url and waits for its load event; false when it did not come within limit.
  bool Load(const std::string& url, std::chrono::milliseconds limit) {
    return LoadIn(*page_, url, limit);
  }
  // The same in another page of this browser.
  bool LoadIn(Page& page, const std::string& url, std::chrono::milliseconds limit) {
    bool loaded = false;
    const int listener = connection_->Listen([&](const Event& e) {
      if (e.sessionId == page.sessionId() && e.method == "Page.loadEventFired") loaded = true;
    });
    connection_->Forget(page.StartNavigate(url));
    const auto deadline = Clock::now() + limit;
    while (!loaded && Clock::now() < deadline && connection_->Pump(std::chrono::milliseconds(5))) {
    }
    connection_->Unlisten(listener);
    return loaded;
  }

 private:
  std::unique_ptr<BrowserProcess> process_;
  std::shared_ptr<BrowserConnection> connection_;
  std::shared_ptr<Page> page_;
};

}  // namespace pelmora::cdp
