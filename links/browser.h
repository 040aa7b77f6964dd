// The browser link: the run's browser operations and the maker link's launcher, on a Chromium
// that Pelmora starts itself and drives through the DevTools protocol over a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scrape/ports.h"
#include "scrape/types.h"

namespace pelmora {

namespace cdp {
// Only named, for the tests and benchmarks that look into the running browser (Connection()).
class BrowserConnection;
}  // namespace cdp

// Sets the profile's preference that keeps the browser from recording its history, keeping
// every other one: the history would hold every result page of every run, and the browser's
// index of it grows in memory with each page (about a kilobyte), while nothing reads it.
// Leaves alone a preferences file that is no JSON object, and one it cannot replace.
void KeepNoHistory(const std::filesystem::path& profileDir);

// A box on the screen, in the desktop's pixels.
struct ScreenBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// What the program's window asks of a run's browser windows, so that it stays in sight of the
// user through a run: the browser takes the front whenever it opens or shows a window.
struct WindowNeighbour {
  // Where a run's new window is to stand, given its size; none: where the desktop puts it.
  std::function<std::optional<ScreenBox>(int width, int height)> placeRunWindow;
  // A run's window has come to the front (opened, taken again, renewed) and stands at bounds.
  std::function<void(const ScreenBox& bounds)> runWindowInFront;
};

struct BrowserSettings {
  std::string chromiumPath;          // empty: "chromium" found on PATH
  std::filesystem::path profileDir;  // the browser's own profile, created 0700; empty: default
  std::chrono::milliseconds pageLoadLimit{60000};  // also bounds every single browser call
  bool headless = false;
  std::vector<std::string> extraSwitches{};  // tests and benchmarks only
  // After this many searches a run's window is replaced by a fresh one (RenewWindow).
  int searchesPerWindow = 500;
  WindowNeighbour neighbour{};
  // Benchmarks only (bench/costs_bench): each mechanism of a row, turned off one at a time to
  // measure what it costs. A run needs every one of them; nothing a user can set reaches these.
  struct Mechanisms {
    bool networkEvents = true;  // the documents' statuses, headers and network errors
    bool holding = true;        // pictures and other hosts' frames held through the Fetch domain
    bool settledFrame = true;   // the settled read waits for the next animation frame
    bool collections = true;    // the renderer's garbage collected every so many searches
  };
  Mechanisms mechanisms{};
};

class BrowserLink : public BrowserOps, public BrowserLauncher {
 public:
  BrowserLink(BrowserSettings settings, StatusLabel& status, EventPump& pump);
  // Closes the pipe, which ends the browser; reaps it (bounded).
  ~BrowserLink() override;
  BrowserLink(const BrowserLink&) = delete;
  BrowserLink& operator=(const BrowserLink&) = delete;

  void AttachBrowser(RunState& state, const RunStart& start) override;
  void SubmitSearch(const std::shared_ptr<BrowserWindow>& browser, const std::u16string& fieldName,
                    const std::u16string& keyword) override;
  void WaitForSearchedPage(const std::shared_ptr<BrowserWindow>& browser) override;
  void WaitUntilSettled(const std::shared_ptr<BrowserWindow>& browser) override;
  PageMarkup GetPageHtml(const std::shared_ptr<BrowserWindow>& browser) override;
  void GetPageHtmlInto(const std::shared_ptr<BrowserWindow>& browser, PageMarkup& markup) override;
  void BringToFront(const std::shared_ptr<BrowserWindow>& browser) override;
  PageMarkup ReturnToStart(RunState& state, const RunStart& start) override;
  // A window's renderer grows with the pages it has shown and gives little of it back while the
  // window lives (about 60 MiB against 14 for a fresh one on small pages), so after
  // searchesPerWindow searches in it the run's window is replaced: a fresh one where it stands,
  // as large, at the page the run's first search was sent from, and the old one closed. A fresh
  // window whose start page did not come (refused, failed, its form not as it was) is closed
  // again and the old one goes on, for as many searches again.
  bool RenewWindow(RunState& state) override;
  // The window's renderer collects its garbage: after large pages it would otherwise keep over
  // 100 MiB for as long as the window stands idle.
  void LeaveWindow(const std::shared_ptr<BrowserWindow>& browser) override;

  std::shared_ptr<BrowserWindow> LaunchBrowser(const std::u16string& url, int width,
                                               int height) override;
  void SpinUntilLoaded(const std::shared_ptr<BrowserWindow>& browser) override;

  // The browser process, -1 when none runs.
  pid_t BrowserPid() const;
  // The protocol connection of the running browser, or null.
  std::shared_ptr<cdp::BrowserConnection> Connection() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmora
