// The browser link: the run's browser operations and the maker link's launcher, on a Chromium
// that Pelmora starts itself and drives through the DevTools protocol over a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/cdp/browser_connection.h"
#include "links/cdp/page.h"
#include "links/cdp/process.h"
#include "links/cdp/waits.h"
#include "links/profile.h"
#include "scrape/ports.h"
#include "scrape/types.h"

namespace pelmora {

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

// A browser window of this link (links/browser_window.h).
class ChromiumWindow;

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
  bool Running();
  void StartBrowser(int width, int height);
  std::shared_ptr<ChromiumWindow> WindowFor(const std::string& targetId);
  std::shared_ptr<ChromiumWindow> WindowOf(std::shared_ptr<cdp::Page> page) const;
  // The open window that a run from start takes (see ChooseRunWindow), made ready for it; null
  // when none will do.
  std::shared_ptr<ChromiumWindow> TakeRunWindow(const RunStart& start);
  std::shared_ptr<ChromiumWindow> OpenWindow(const std::u16string& url, int width, int height);
  // Asks the neighbour where a run's new window goes and puts it there; never fails.
  void PlaceRunWindow(ChromiumWindow& window);
  // Tells the neighbour that a run's window has come to the front; never fails.
  void TellInFront(ChromiumWindow& window);
  // A window of a run: its session is kept for the runs after, dialogs are closed at once.
  std::shared_ptr<ChromiumWindow> RunWindowFor(const std::string& targetId);
  void TakeForRuns(ChromiumWindow& window);
  // Loads url into the window; stopFirst stops whatever it is loading by itself before.
  static void StartLoad(ChromiumWindow& window, const std::string& url, bool stopFirst);
  // Reads the accepted document once it has settled into settled_. A document that goes on to
  // another one by itself meanwhile is never read: the one it goes to is followed, a few
  // times, then LinkError.
  void ReadSettled(ChromiumWindow& window);
  // Accepts the document now shown, markup not read yet; search, when the document is a
  // search's, tells what it may go on to.
  static void Accept(ChromiumWindow& window, std::string loaderId,
                     std::optional<cdp::NavigationFollower> search = std::nullopt);
  // Submits the window's search once more; false when the page, complete, has no field of its
  // name. Throws LinkError when the field has no form.
  bool Submit(ChromiumWindow& window);
  // Waits for the window's load (StartLoad's, else any new document) and accepts its document.
  void FinishLoad(ChromiumWindow& window, const cdp::WaitOptions& options);
  // The document now shown, read as it is, with the status its response told.
  PageMarkup ReadShown(ChromiumWindow& window);
  // A start page loaded afresh: refused (something else came in its place), or else whether its
  // search form could be put back into the state that the run's first search found it in.
  struct StartPage {
    PageMarkup markup;
    bool refused = false;
    bool sameForm = false;
  };
  // The origin is the window's own.
  StartPage LookAtStartPage(ChromiumWindow& window);
  // Loads the window's origin for a search once more: the run's start page when its form can
  // be put in the origin's state, else the page the first search was sent from.
  StartPage LoadStartPage(ChromiumWindow& window, const cdp::WaitOptions& options);
  // When the window shows, in place of a page to search from, one that the site refused the
  // search with (a check, a login), takes it as the row's page; false for any other.
  bool ShowRefusalInstead(ChromiumWindow& window);
  std::shared_ptr<ChromiumWindow> Resolve(const std::shared_ptr<BrowserWindow>& browser) const;
  cdp::Clock::time_point Deadline() const;
  cdp::WaitOptions PollOptions(bool handleEvents);
  struct StepRules;
  // Runs one step of an operation on window (null when it has none yet): what the protocol
  // layer throws becomes the link's failure here alone, and a failed step leaves behind what
  // rules say.
  void Guarded(ChromiumWindow* window, const StepRules& rules, const std::function<void()>& step);
  // A wait gave up on the window's page: remembers the document it was left at, and stops a
  // load that ran out of time.
  void NoteGiveUp(ChromiumWindow& window, const cdp::BrowserError& error);

  BrowserSettings settings_;
  StatusLabel& status_;
  EventPump& pump_;
  std::unique_ptr<cdp::BrowserProcess> process_;
  std::shared_ptr<cdp::BrowserConnection> connection_;
  // Windows whose page a wait gave up on, by target, with the document they were left at. Such
  // a window may go on loading for ever, or show a page that broke off and never completes: a
  // later run that finds it still there loads the site's address into it afresh.
  // An empty document means any: the page would not hold still.
  std::map<std::string, std::string> givenUp_;
  // The sessions of the windows that runs drove, by target: a dialog that a page opens between
  // two runs reaches only a session that was there when it opened, and a session attached
  // while it is open gets no answer at all.
  std::map<std::string, std::shared_ptr<cdp::Page>> runPages_;
  // Searches sent in each window, by target, since it was opened.
  std::map<std::string, int> searchesIn_;
  // Searches sent, and the markup their pages gave (in code units), since the renderer was last
  // asked to collect its garbage.
  int searchesSinceCollect_ = 0;
  size_t markupSinceCollect_ = 0;
};

}  // namespace pelmora
