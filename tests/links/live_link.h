// A browser link with a headless Chromium of its own and a throw-away profile, for tests that run
// rows through the real browser on the local test site.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "links/browser.h"
#include "links/browser_window.h"
#include "common/utf.h"
#include "tests/support/temp_folder.h"

namespace pelmora::testlinks {

// The window's side of the link: the status label and the event pass, both recorded.
class Recorder : public StatusLabel, public EventPump {
 public:
  std::vector<std::u16string> labels;
  int passes = 0;
  std::function<void()> onPass;  // runs inside an event pass, as a click handler would

  void SetStatus(const std::u16string& text) override { labels.push_back(text); }
  void ProcessEvents() override {
    ++passes;
    if (onPass) onPass();
  }
};

struct LiveLink {
  testing::TempFolder profile{"browser"};  // declared first: removed after the browser has ended
  Recorder window;
  BrowserLink link;

  explicit LiveLink(std::chrono::milliseconds pageLoadLimit,
                    std::vector<std::string> extraSwitches = {}, int searchesPerWindow = 500)
      : link(BrowserSettings{"", profile.path() / "chromium", pageLoadLimit, true,
                             std::move(extraSwitches), searchesPerWindow},
             window, window) {}

  std::vector<cdp::TargetInfo> Pages() {
    return cdp::PageTargets(*link.Connection(), cdp::Clock::now() + std::chrono::seconds(10));
  }
  cdp::WindowInfo Window(const std::shared_ptr<BrowserWindow>& browser) {
    return Handle(browser).page().Window(cdp::Clock::now() + std::chrono::seconds(10));
  }
  static ChromiumWindow& Handle(const std::shared_ptr<BrowserWindow>& browser) {
    return dynamic_cast<ChromiumWindow&>(*browser);
  }
  // A new window at url, loaded.
  std::shared_ptr<BrowserWindow> Open(const std::string& url) {
    auto browser = link.LaunchBrowser(Utf8ToUtf16(url), 800, 600);
    link.SpinUntilLoaded(browser);
    return browser;
  }
  // A row's search and its result page, markup and status, as the run fetches it.
  PageMarkup RowPage(const std::shared_ptr<BrowserWindow>& browser, const std::u16string& field,
                     const std::string& keyword) {
    link.SubmitSearch(browser, field, Utf8ToUtf16(keyword));
    link.WaitForSearchedPage(browser);
    link.WaitUntilSettled(browser);
    return link.GetPageHtml(browser);
  }
  std::u16string Row(const std::shared_ptr<BrowserWindow>& browser, const std::u16string& field,
                     const std::string& keyword) {
    return RowPage(browser, field, keyword).html;
  }
};

}  // namespace pelmora::testlinks
