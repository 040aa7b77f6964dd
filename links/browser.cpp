#include "links/browser.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "links/browser_window.h"
#include "links/cdp/browser_connection.h"
#include "links/cdp/launch.h"
#include "links/cdp/page.h"
#include "links/cdp/process.h"
#include "links/cdp/waits.h"
#include "links/net_errors.h"
#include "links/profile.h"
#include "links/window_choice.h"
#include "scrape/messages.h"
#include "scrape/refusals.h"
#include "scrape/settings.h"
#include "common/system_text.h"
#include "common/utf.h"

namespace pelmora {

namespace {

using cdp::BrowserFailure;
using cdp::Clock;
using cdp::Json;

// The link's failures; the catalogue (scrape/messages.h) words them.
constexpr LinkFailure kBrowserExited = LinkFailure::BrowserExited;
constexpr LinkFailure kWindowClosed = LinkFailure::WindowClosed;
constexpr LinkFailure kPageCrashed = LinkFailure::PageCrashed;
constexpr LinkFailure kBrowserFailed = LinkFailure::BrowserFailed;
constexpr LinkFailure kNoAnswer = LinkFailure::BrowserNoAnswer;
constexpr LinkFailure kLoadTimeout = LinkFailure::LoadTimedOut;
constexpr LinkFailure kLoadFailed = LinkFailure::LoadBrokeOff;
constexpr LinkFailure kNoBrowser = LinkFailure::BrowserNotFound;
constexpr LinkFailure kLaunchFailed = LinkFailure::BrowserNotStarted;
constexpr LinkFailure kNoWindow = LinkFailure::NoWindow;
constexpr LinkFailure kForeignWindow = LinkFailure::ForeignWindow;
constexpr LinkFailure kNoForm = LinkFailure::FieldOutsideForm;
constexpr LinkFailure kNotSubmitted = LinkFailure::SearchNotSent;
constexpr LinkFailure kNoMarkup = LinkFailure::NoMarkup;
constexpr LinkFailure kRestless = LinkFailure::PageKeptMoving;
constexpr LinkFailure kStartLost = LinkFailure::PreparedSearchLost;
constexpr LinkFailure kFileNotPage = LinkFailure::FileNotPage;

// The page has no field of that name; which field is the link's business, not the user's.
LinkFailure NoField(const std::u16string&) { return LinkFailure::NoSearchField; }

// Between two polls a wait sleeps on the pipe for at most this long: the browser's messages end
// the sleep at once, so this only bounds how long the window's own events wait while the page
// is quiet. A shorter slice wakes the window's thread many times over while a large page is
// parsed, for nothing.
constexpr std::chrono::milliseconds kPollSlice{25};
// A browser started on a profile that its predecessor has only just released may hand over to
// it and quit; it is tried again after a pause.
constexpr int kLaunchTries = 3;
constexpr std::chrono::milliseconds kLaunchPause{500};
constexpr std::chrono::seconds kExitWait{5};
// A renderer that goes from result page to result page collects the pages it left only now and
// then, so its heap grows row by row and long runs slow down (bench/soak.sh shows both). A full
// collection every so many rows keeps both flat, at little cost; sooner once the pages read
// since hold as much markup as a hundred small ones: each read leaves the page's markup behind
// in the renderer. With a collection every hundred rows the renderer swung between 50 and 120 MiB
// on 50 KB pages; every twenty, between 45 and 75. On 800 KB pages a collection every 2 M code
// units of markup, every other row, slowed the rows: in the soak 243 and 224 rows a minute,
// against 271 and 294 with one every 8 M.
constexpr int kSearchesPerCollect = 20;
constexpr size_t kMarkupPerCollect = 8 * 1024 * 1024;
// How long the collection in a window that a run leaves is waited for.
constexpr std::chrono::milliseconds kLeaveCollectLimit{2000};
// A search that a navigation of the page's own took over is sent again, up to this many
// submissions in all. Before each new one the page gets kSettleQuiet without any navigation to
// settle, or kSettleLimit at the most; the search's page, once loaded, may take that long to
// go on to another page by itself.
constexpr int kSubmissionsPerSearch = 3;
constexpr int kSubmissionsAfterStray = 2;
constexpr std::chrono::milliseconds kSettleQuiet{300};
constexpr std::chrono::milliseconds kSettleLimit{2000};
// How often a row's page may go on to another document by itself after it has loaded.
constexpr int kMovesAfterLoad = 3;

bool CrossDocument(const std::string& navigationType) {
  return navigationType != "sameDocument" && navigationType != "historySameDocument";
}

// The first navigation step of the page that came after the load of document loaderId, or the
// next step when that load is no longer kept.
uint64_t StepAfterLoad(const cdp::Page& page, const std::string& loaderId) {
  for (uint64_t n = page.navigationSteps(); n-- > 0;) {
    const cdp::NavigationStep* step = page.Step(n);
    if (!step) break;
    if (step->kind == cdp::NavigationStep::Kind::Loaded && step->loaderId == loaderId) return n + 1;
  }
  return page.navigationSteps();
}

// The page has gone, or is on its way, to another document than loaderId since step `since`.
bool MovingOn(const cdp::Page& page, const std::string& loaderId, uint64_t since) {
  if (page.loaderId() != loaderId || page.loading()) return true;
  for (uint64_t n = since; n < page.navigationSteps(); ++n) {
    const cdp::NavigationStep* step = page.Step(n);
    if (!step) continue;
    if (step->kind == cdp::NavigationStep::Kind::Requested) return true;
    if (step->kind == cdp::NavigationStep::Kind::Started && CrossDocument(step->type)) return true;
  }
  return false;
}

// One read of document loaderId once it has settled; none when the page goes, or is on its way,
// to another document since step `since`.
std::optional<cdp::DocumentRead> ReadUnlessMovingOn(cdp::Page& page, cdp::MarkupReader& markup,
                                                    const std::string& loaderId, uint64_t since,
                                                    const cdp::WaitOptions& options) {
  const auto movingOn = [&] { return MovingOn(page, loaderId, since); };
  cdp::DocumentRead document;
  bool read = false;
  markup.Start(page, options.deadline);
  try {
    cdp::PollUntil(
        page,
        [&] {
          if (movingOn()) return true;
          try {
            read = markup.Take(page, document);
          } catch (const cdp::BrowserError& e) {
            // The document went away under the read: the events tell where to.
            if (e.failure() != BrowserFailure::Protocol) throw;
            page.connection().Pump(std::chrono::milliseconds(0));
            if (!movingOn()) throw;
            return true;
          }
          return read;
        },
        options);
  } catch (...) {
    markup.Cancel(page);
    throw;
  }
  markup.Cancel(page);
  if (!read || movingOn()) return std::nullopt;
  return document;
}

// The one page function behind SubmitSearch. Field name and keyword come in as arguments only.
// The prototypes' methods are called, so that page elements named "submit", "action",
// "elements" or "getElementsByName" cannot stand in for them. It tells what the field held as
// it went (a text field drops line breaks, for one), and without a field whether the document
// was complete. It also tells the state of the field's form before the keyword went in: its
// address, its method and its other fields' values. Given the state that an earlier search
// found (restore), it submits nothing: it puts the other fields back to those values (the page's
// scripts or the user may have changed them in the page after it loaded) and tells the state
// it then has.
constexpr char kSubmitFunction[] = R"js(function (name, keyword, restore) {
  const byName = (n) => Document.prototype.getElementsByName.call(this, n);
  if (byName(name).length === 0) return {outcome: 'nofield', ready: this.readyState};
  const field = byName(name)[0];
  const form = field.form;
  if (!(form instanceof HTMLFormElement)) return {outcome: 'noform'};
  const own = (key) =>
      Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, key).get.call(form);
  const stateOf = () => {
    const entries = [];
    for (const [key, value] of new FormData(form)) {
      if (key !== name) entries.push([key, typeof value === 'string' ? value : '']);
    }
    return JSON.stringify([own('action'), own('method'), entries]);
  };
  if (restore !== undefined) {
    const wanted = new Map();
    for (const [key, value] of JSON.parse(restore)[2]) {
      if (!wanted.has(key)) wanted.set(key, []);
      wanted.get(key).push(value);
    }
    const kept = new Set(['submit', 'button', 'image', 'reset', 'file']);
    for (const element of own('elements')) {
      if (!element.name || element.name === name || element.disabled || kept.has(element.type)) {
        continue;
      }
      const values = wanted.get(element.name) || [];
      if (element.type === 'checkbox' || element.type === 'radio') {
        element.checked = values.includes(element.value);
      } else if (element instanceof HTMLSelectElement) {
        for (const option of element.options) option.selected = values.includes(option.value);
      } else if (values.length > 0) {
        element.value = values.shift();
      }
    }
    return {outcome: 'form', form: stateOf()};
  }
  const state = stateOf();
  field.value = keyword;
  const value = String(field.value);
  HTMLFormElement.prototype.submit.call(form);
  return {outcome: 'submitted', value, form: state};
})js";

LinkError FailureOf(const cdp::BrowserError& error) {
  switch (error.failure()) {
    case BrowserFailure::Closed:
      return LinkError(kBrowserExited);
    case BrowserFailure::TargetGone:
      return LinkError(kWindowClosed);
    case BrowserFailure::Crashed:
      return LinkError(kPageCrashed);
    case BrowserFailure::CallTimeout:
      return LinkError(kNoAnswer);
    case BrowserFailure::LoadTimeout:
      return LinkError(kLoadTimeout, true);
    case BrowserFailure::LoadFailed: {
      const std::string_view what = error.what();
      if (!what.starts_with("net::")) return LinkError(kLoadFailed);
      return NetFailureOf(what);
    }
    case BrowserFailure::Download:
      return LinkError(kFileNotPage);
    case BrowserFailure::Protocol:
      break;
  }
  return LinkError(kBrowserFailed);
}

// The page went on from the accepted document, since step `since`, in a way that no search
// brings: a step in the history, a download, or steps no longer kept to tell.
bool StrayedSince(const cdp::Page& page, uint64_t since) {
  for (uint64_t n = since; n < page.navigationSteps(); ++n) {
    const cdp::NavigationStep* step = page.Step(n);
    if (!step) return true;
    if (step->kind == cdp::NavigationStep::Kind::Download || cdp::HistoryStep(*step)) return true;
  }
  return false;
}

}  // namespace

void KeepNoHistory(const std::filesystem::path& profileDir) {
  const std::filesystem::path folder = profileDir / "Default";
  const std::filesystem::path file = folder / "Preferences";
  Json preferences = Json::object();
  if (std::ifstream in{file}) {
    preferences = Json::parse(in, nullptr, false);
    // One the browser could not read either: it starts that afresh by itself.
    if (!preferences.is_object()) return;
  }
  Json& history = preferences["history"];
  if (!history.is_object()) history = Json::object();
  if (history.value("saving_disabled", false) == true) return;
  history["saving_disabled"] = true;
  const PrivateFiles privateFiles;
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);
  const std::filesystem::path written = folder / "Preferences.pelmora";
  bool wrote = false;
  {
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << preferences.dump();
    wrote = static_cast<bool>(out.flush());
  }
  // The browser keeps the history where this cannot be written; nothing else changes.
  if (wrote) std::filesystem::rename(written, file, ec);
  if (!wrote || ec) std::filesystem::remove(written, ec);
}

namespace {

// With each collection in the renderer, this process too: the allocator keeps the space that
// large pages' markup took, in the middle of its heap, unless asked to give back what is free.
void GiveBackFreeHeap() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void PrepareProfile(const std::filesystem::path& dir) {
  // The profile holds the user's sessions with the site: nobody else may read it, nor the
  // folders on the way that this creates, not even for a moment (links/profile.h).
  if (!MakePrivateFolder(dir)) throw LinkError(kLaunchFailed);
  KeepNoHistory(dir);
}

}  // namespace

// What the link keeps and does behind its interface; each public operation is done here.
struct BrowserLink::Impl {
  Impl(BrowserSettings settings, StatusLabel& status, EventPump& pump);
  // Closes the pipe, which ends the browser; reaps it (bounded).
  ~Impl();

  void AttachBrowser(RunState& state, const RunStart& start);
  void SubmitSearch(const std::shared_ptr<BrowserWindow>& browser, const std::u16string& fieldName,
                    const std::u16string& keyword);
  void WaitForSearchedPage(const std::shared_ptr<BrowserWindow>& browser);
  void WaitUntilSettled(const std::shared_ptr<BrowserWindow>& browser);
  void GetPageHtmlInto(const std::shared_ptr<BrowserWindow>& browser, PageMarkup& markup);
  void BringToFront(const std::shared_ptr<BrowserWindow>& browser);
  PageMarkup ReturnToStart(RunState& state, const RunStart& start);
  bool RenewWindow(RunState& state);
  void LeaveWindow(const std::shared_ptr<BrowserWindow>& browser);
  std::shared_ptr<BrowserWindow> LaunchBrowser(const std::u16string& url, int width, int height);
  void SpinUntilLoaded(const std::shared_ptr<BrowserWindow>& browser);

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

BrowserLink::Impl::Impl(BrowserSettings settings, StatusLabel& status, EventPump& pump)
    : settings_(std::move(settings)), status_(status), pump_(pump) {
  if (settings_.profileDir.empty()) settings_.profileDir = DefaultProfileDir();
}

BrowserLink::Impl::~Impl() {
  // With its pipe closed the browser shuts itself down.
  if (connection_) connection_->Close();
  if (process_) process_->WaitExit(kExitWait);
  process_.reset();
}

Clock::time_point BrowserLink::Impl::Deadline() const {
  return Clock::now() + settings_.pageLoadLimit;
}

cdp::WaitOptions BrowserLink::Impl::PollOptions(bool handleEvents) {
  cdp::WaitOptions options;
  options.deadline = Deadline();
  if (handleEvents) options.betweenPolls = [this] { pump_.ProcessEvents(); };
  options.slice = kPollSlice;
  return options;
}

bool BrowserLink::Impl::Running() {
  if (connection_ && !connection_->closed()) return true;
  if (process_) process_->WaitExit(kExitWait);
  process_.reset();
  connection_.reset();
  givenUp_.clear();
  runPages_.clear();
  searchesIn_.clear();
  return false;
}

// What a failed step undoes or notes, besides turning its failure into the link's.
struct BrowserLink::Impl::StepRules {
  // A wait that gives up on the page (past the limit, or a load that broke off) remembers the
  // document the window was left at.
  bool notesGiveUp = false;
  // The step reads the document the last wait accepted. When the page has gone on to another
  // document meanwhile, what the step got, or the way it failed, is not that document's.
  bool acceptedOnly = false;
  bool dropsSearch = false;
  // The window lets its loads through again, so that nothing stays held once the run has moved
  // on.
  bool releasesLoads = false;
};

void BrowserLink::Impl::Guarded(ChromiumWindow* window, const StepRules& rules,
                                const std::function<void()>& step) {
  const auto undo = [&] {
    if (rules.dropsSearch) window->search_.reset();
    if (rules.releasesLoads) window->lean_.Stop();
  };
  std::optional<LinkError> failure;
  try {
    step();
  } catch (const cdp::BrowserError& e) {
    if (rules.notesGiveUp) NoteGiveUp(*window, e);
    failure.emplace(FailureOf(e));
  } catch (const Json::exception&) {
    failure.emplace(kBrowserFailed);  // a reply of a shape we do not know
  } catch (const std::system_error&) {
    failure.emplace(kLaunchFailed);
  } catch (const LinkError& e) {
    failure.emplace(e);
  } catch (...) {
    undo();
    throw;
  }
  if (rules.acceptedOnly && !window->accepted_.empty() &&
      window->page().loaderId() != window->accepted_) {
    givenUp_[window->targetId()].clear();  // a later run loads the site into the window afresh
    failure.emplace(kRestless);
  }
  if (!failure) return;
  undo();
  throw *failure;
}

void BrowserLink::Impl::NoteGiveUp(ChromiumWindow& window, const cdp::BrowserError& error) {
  if (error.failure() == BrowserFailure::LoadTimeout ||
      error.failure() == BrowserFailure::LoadFailed) {
    givenUp_[window.targetId()] = window.page().loaderId();
  }
  if (error.failure() != BrowserFailure::LoadTimeout) return;
  // The load is abandoned: stop it. A window left in the middle of a navigation also holds back
  // the commands of every session attached to it later, and a later run could not even take the
  // window.
  try {
    window.page().connection().Forget(window.page().Send("Page.stopLoading"));
  } catch (const cdp::BrowserError&) {
    // The browser or the window has gone; the next run finds out.
  }
}

void BrowserLink::Impl::StartBrowser(int width, int height) {
  const std::string program =
      cdp::FindProgram(settings_.chromiumPath.empty() ? "chromium" : settings_.chromiumPath);
  if (program.empty()) throw LinkError(kNoBrowser);
  PrepareProfile(settings_.profileDir);
  std::vector<std::string> args = {
      // Binary messages: a page's markup travels as UTF-16, neither escaped nor converted.
      "--remote-debugging-pipe=cbor",
      "--user-data-dir=" + PathToUtf8(settings_.profileDir),  // on Windows not through ANSI
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
  };
  args.insert(args.end(), cdp::kPageLoadSwitches.begin(), cdp::kPageLoadSwitches.end());
  args.insert(args.end(), settings_.extraSwitches.begin(), settings_.extraSwitches.end());
  if (BrowserNeedsNoSandbox()) args.push_back("--no-sandbox");
  if (settings_.headless) {
    args.push_back("--headless");
    args.push_back("--disable-gpu");
  }
  args.push_back("about:blank");

  for (int attempt = 1;; ++attempt) {
    auto process = cdp::BrowserProcess::Start(program, args);
    auto connection = std::make_shared<cdp::BrowserConnection>(
        process->TakeTransport(), settings_.pageLoadLimit, cdp::Wire::Cbor);
    try {
      connection->Call("Browser.getVersion", Json::object(), {}, Deadline());
      process_ = std::move(process);
      connection_ = std::move(connection);
      return;
    } catch (const cdp::BrowserError& e) {
      connection->Close();
      process->WaitExit(kExitWait);
      if (e.failure() != BrowserFailure::Closed || attempt == kLaunchTries) {
        throw LinkError(kLaunchFailed);
      }
    }
    std::this_thread::sleep_for(kLaunchPause);
  }
}

std::shared_ptr<ChromiumWindow> BrowserLink::Impl::WindowOf(std::shared_ptr<cdp::Page> page) const {
  std::shared_ptr<ChromiumWindow> window(new ChromiumWindow(std::move(page)));
  window->markup_.WaitForFrame(settings_.mechanisms.settledFrame);
  return window;
}

std::shared_ptr<ChromiumWindow> BrowserLink::Impl::WindowFor(const std::string& targetId) {
  return WindowOf(cdp::Page::Attach(connection_, targetId, Deadline(),
                                    settings_.mechanisms.networkEvents));
}

std::shared_ptr<ChromiumWindow> BrowserLink::Impl::RunWindowFor(const std::string& targetId) {
  const auto kept = runPages_.find(targetId);
  if (kept != runPages_.end() && !kept->second->gone()) return WindowOf(kept->second);
  auto window = WindowFor(targetId);
  TakeForRuns(*window);
  return window;
}

void BrowserLink::Impl::TakeForRuns(ChromiumWindow& window) {
  window.page().DismissDialogs();
  runPages_[window.targetId()] = window.page_;
}

std::shared_ptr<ChromiumWindow> BrowserLink::Impl::Resolve(
    const std::shared_ptr<BrowserWindow>& browser) const {
  if (!browser) throw LinkError(kNoWindow);
  auto window = std::dynamic_pointer_cast<ChromiumWindow>(browser);
  if (!window) throw LinkError(kForeignWindow);
  cdp::BrowserConnection& own = window->page().connection();
  if (own.closed()) throw LinkError(kBrowserExited);
  if (&own != connection_.get()) throw LinkError(kForeignWindow);
  return window;
}

std::shared_ptr<ChromiumWindow> BrowserLink::Impl::TakeRunWindow(const RunStart& start) {
  if (!Running()) return nullptr;
  std::vector<cdp::TargetInfo> targets;
  try {
    targets = cdp::PageTargets(*connection_, Deadline());
  } catch (const cdp::BrowserError& e) {
    if (e.failure() == BrowserFailure::Closed) return nullptr;  // it just ended: no window is open
    throw;
  }
  const auto closed = [&](const auto& entry) {
    return std::none_of(targets.begin(), targets.end(),
                        [&](const cdp::TargetInfo& t) { return t.targetId == entry.first; });
  };
  std::erase_if(givenUp_, closed);
  std::erase_if(runPages_, closed);
  std::erase_if(searchesIn_, closed);
  // A window whose renderer died answers no session any more: it is closed, and the run opens
  // another.
  std::erase_if(targets, [&](const cdp::TargetInfo& target) {
    const auto kept = runPages_.find(target.targetId);
    if (kept == runPages_.end() || kept->second->gone() != BrowserFailure::Crashed) return false;
    connection_->Forget(connection_->Send("Target.closeTarget", {{"targetId", target.targetId}}));
    runPages_.erase(kept);
    givenUp_.erase(target.targetId);
    return true;
  });
  const std::optional<RunWindowChoice> choice = ChooseRunWindow(targets, start);
  if (!choice) return nullptr;
  auto window = RunWindowFor(choice->targetId);
  window->page().Show(Deadline());
  bool load = choice->loadSiteUrl;
  const auto givenUp = givenUp_.find(choice->targetId);
  if (givenUp != givenUp_.end()) {
    // Still at the page an earlier wait gave up on: waiting for it again could never end. A
    // page loaded there since (the late answer, the user's own) is used as it is, unless the
    // page would not hold still.
    load = load || givenUp->second.empty() || givenUp->second == window->page().loaderId();
    givenUp_.erase(givenUp);
  }
  if (load) StartLoad(*window, Utf16ToUtf8(start.url), true);
  return window;
}

void BrowserLink::Impl::AttachBrowser(RunState& state, const RunStart& start) {
  const std::u16string& siteUrl = start.url;
  state.browser.reset();
  std::shared_ptr<ChromiumWindow> window;
  Guarded(nullptr, {}, [&] { window = TakeRunWindow(start); });
  if (!window) {
    status_.SetStatus(messages::kStartingBrowser);
    Guarded(nullptr, {}, [&] {
      auto opened = OpenWindow(siteUrl, settings::kRunBrowserWidth, settings::kRunBrowserHeight);
      TakeForRuns(*opened);
      PlaceRunWindow(*opened);
      window = std::move(opened);
    });
  }
  // The user may browse on in it during the ready prompt: the first search then goes back to the
  // start page.
  window->startUrl_ = Utf16ToUtf8(siteUrl);
  window->siteUrl_ = window->startUrl_;
  state.browser = window;
  status_.SetStatus(u"");
  TellInFront(*window);
  SpinUntilLoaded(window);
  status_.SetStatus(u"");
}

void BrowserLink::Impl::PlaceRunWindow(ChromiumWindow& window) {
  if (!settings_.neighbour.placeRunWindow) return;
  try {
    const cdp::WindowInfo shown = window.page().Window(Deadline());
    if (shown.state != "normal") return;
    const std::optional<ScreenBox> box =
        settings_.neighbour.placeRunWindow(shown.width, shown.height);
    if (!box) return;
    connection_->Call("Browser.setWindowBounds",
                      {{"windowId", shown.windowId},
                       {"bounds",
                        {{"left", box->left},
                         {"top", box->top},
                         {"width", box->width},
                         {"height", box->height}}}},
                      {}, Deadline());
  } catch (const cdp::BrowserError&) {
    // The window stays where the desktop put it.
  }
}

void BrowserLink::Impl::TellInFront(ChromiumWindow& window) {
  if (!settings_.neighbour.runWindowInFront) return;
  cdp::WindowInfo shown;
  try {
    shown = window.page().Window(Deadline());
  } catch (const cdp::BrowserError&) {
    return;  // the run's next step tells what became of the window
  }
  if (shown.state == "minimized") return;
  settings_.neighbour.runWindowInFront({shown.left, shown.top, shown.width, shown.height});
}

std::shared_ptr<BrowserWindow> BrowserLink::Impl::LaunchBrowser(const std::u16string& url,
                                                                int width, int height) {
  std::shared_ptr<BrowserWindow> window;
  Guarded(nullptr, {}, [&] { window = OpenWindow(url, width, height); });
  return window;
}

std::shared_ptr<ChromiumWindow> BrowserLink::Impl::OpenWindow(const std::u16string& url, int width,
                                                              int height) {
  std::string targetId;
  if (!Running()) {
    StartBrowser(width, height);
    // The window the launch opened, once the browser lists it.
    const auto deadline = Deadline();
    while (targetId.empty()) {
      for (const cdp::TargetInfo& target : cdp::PageTargets(*connection_, deadline)) {
        if (target.url == "about:blank") {
          targetId = target.targetId;
          break;
        }
      }
      if (!targetId.empty()) break;
      if (Clock::now() >= deadline)
        throw cdp::BrowserError(BrowserFailure::CallTimeout, "no first window");
      connection_->Pump(std::chrono::milliseconds(20));
    }
  } else {
    targetId = cdp::CreateWindow(*connection_, width, height, Deadline());
  }
  auto window = WindowFor(targetId);
  cdp::Page& page = window->page();
  page.Show(Deadline());
  const cdp::WindowInfo shown = page.Window(Deadline());
  if (shown.state == "normal" && (shown.width != width || shown.height != height)) {
    connection_->Call(
        "Browser.setWindowBounds",
        {{"windowId", shown.windowId}, {"bounds", {{"width", width}, {"height", height}}}}, {},
        Deadline());
  }
  StartLoad(*window, Utf16ToUtf8(url), false);
  return window;
}

void BrowserLink::Impl::StartLoad(ChromiumWindow& window, const std::string& url, bool stopFirst) {
  cdp::Page& page = window.page();
  window.navigationStep_ = page.navigationSteps();
  window.navigationUrl_ = url;
  window.partial_ = window.lean_.holding();
  // A navigation of the page's own that was under way would otherwise come after ours and
  // cancel it.
  if (stopFirst) page.connection().Forget(page.Send("Page.stopLoading"));
  window.navigation_ = page.StartNavigate(url);
}

void BrowserLink::Impl::SpinUntilLoaded(const std::shared_ptr<BrowserWindow>& browser) {
  const auto window = Resolve(browser);
  Guarded(window.get(), {.notesGiveUp = true}, [&] { FinishLoad(*window, PollOptions(false)); });
}

void BrowserLink::Impl::FinishLoad(ChromiumWindow& window, const cdp::WaitOptions& options) {
  cdp::Page& page = window.page();
  if (window.navigation_ >= 0) {
    // A page that keeps going elsewhere by itself may cancel the load; it is started again a
    // few times.
    for (int loads = 1;; ++loads) {
      const int64_t navigation = std::exchange(window.navigation_, -1);
      if (cdp::WaitForNavigation(page, navigation, window.navigationStep_, options)) break;
      if (loads >= kSubmissionsPerSearch) {
        givenUp_[window.targetId()].clear();
        throw LinkError(kRestless);
      }
      StartLoad(window, window.navigationUrl_, true);
    }
  } else {
    cdp::WaitForNewDocument(page, {}, options);
  }
  cdp::WaitForReadyState(page, false, options);
  Accept(window, page.loaderId());
}

namespace {

// kSubmitFunction's answer on the page's document; restore: the form state to put back, and then
// nothing is submitted.
Json CallSubmitFunction(cdp::Page& page, const std::u16string& fieldName,
                        const std::u16string& keyword, const std::string* restore,
                        Clock::time_point deadline) {
  const Json document =
      cdp::ScriptValue(page.Call("Runtime.evaluate", {{"expression", "document"}}, deadline));
  Json arguments = Json::array();
  arguments.push_back(Json{{"value", Utf16ToUtf8(fieldName)}});
  arguments.push_back(Json{{"value", Utf16ToUtf8(keyword)}});
  if (restore) arguments.push_back(Json{{"value", *restore}});
  const Json result = cdp::ScriptValue(page.Call("Runtime.callFunctionOn",
                                                 {{"objectId", document.at("objectId")},
                                                  {"functionDeclaration", kSubmitFunction},
                                                  {"arguments", std::move(arguments)},
                                                  {"returnByValue", true}},
                                                 deadline))
                          .value("value", Json::object());
  return result.is_object() ? result : Json::object();
}

// A read document as the run takes it: the status and Retry-After that its response told win
// over what the page's own entry says.
PageMarkup MarkupOf(cdp::DocumentRead document,
                    const std::optional<cdp::DocumentResponse>& response) {
  if (!document.markup) throw LinkError(kNoMarkup);
  PageMarkup read{std::move(*document.markup), document.httpStatus};
  read.frameHtml = std::move(document.frames);
  if (response && response->httpStatus > 0) {
    read.httpStatus = response->httpStatus;
    read.retryAfterSeconds = response->retryAfterSeconds;
  }
  return read;
}

}  // namespace

bool BrowserLink::Impl::Submit(ChromiumWindow& window) {
  ChromiumWindow::Search& search = *window.search_;
  cdp::Page& page = window.page();
  ++search.submissions;
  search.navigation.reset();
  const auto deadline = Deadline();
  const uint64_t firstStep = page.navigationSteps();
  const std::string loader = page.loaderId();
  const std::string url = page.url();
  Json result;
  try {
    result = CallSubmitFunction(page, search.fieldName, search.keyword, nullptr, deadline);
  } catch (const cdp::BrowserError& e) {
    // The page went on to another document under the call, by itself: it has to settle first.
    if (e.failure() == BrowserFailure::Protocol && page.loaderId() != loader) return true;
    throw;
  }
  const std::string outcome = result.is_object() ? result.value("outcome", "") : "";
  // A document still being built may not hold the field yet: the page went on to it by itself
  // and has to settle first.
  if (outcome == "nofield" && result.value("ready", "") != "complete") return true;
  if (outcome == "nofield") return false;
  if (outcome == "noform") throw LinkError(kNoForm);
  if (outcome != "submitted") throw LinkError(kNotSubmitted);
  // The run's first search: what every later start from scratch goes back to.
  if (!window.origin_) {
    window.origin_ =
        ChromiumWindow::Origin{url, search.fieldName, result.value("form", ""), window.siteUrl_};
  }
  search.navigation = cdp::NavigationFollower::Submission(
      firstStep, loader, Utf16ToUtf8(search.fieldName), result.value("value", std::string()));
  return true;
}

bool BrowserLink::Impl::RenewWindow(RunState& state) {
  std::shared_ptr<ChromiumWindow> window;
  try {
    window = Resolve(state.browser);
  } catch (const LinkError&) {
    return false;
  }
  // Before the run's first search the window still shows what the user prepared.
  if (!window->origin_) return false;
  const std::string old = window->targetId();
  const auto searches = searchesIn_.find(old);
  if (searches == searchesIn_.end() || searches->second < settings_.searchesPerWindow) {
    return false;
  }
  // Closing is asked for, not waited on; a browser that has gone meanwhile is for the next step
  // to tell.
  const auto close = [&](const std::string& target) {
    try {
      connection_->Forget(connection_->Send("Target.closeTarget", {{"targetId", target}}));
    } catch (const cdp::BrowserError&) {
      // Gone with the browser.
    }
  };
  // The window's events pass while the fresh window loads, and a stop gives it up.
  struct Stopped {};
  cdp::WaitOptions options = PollOptions(true);
  options.betweenPolls = [&, events = std::move(options.betweenPolls)] {
    events();
    if (!state.keepRunning) throw Stopped{};
  };
  std::string targetId;
  std::shared_ptr<ChromiumWindow> fresh;
  bool ready = false;
  try {
    targetId = cdp::CreateWindowLike(*connection_, window->page().Window(Deadline()), Deadline());
    fresh = WindowFor(targetId);
    TakeForRuns(*fresh);
    fresh->origin_ = window->origin_;
    // Only a start page to search from as the run's first search did: one the site refused, or
    // one whose form has lost what the user set, is no place for the rows, while the old window
    // still has its form.
    const StartPage looked = LoadStartPage(*fresh, options);
    ready = !looked.refused && looked.sameForm;
  } catch (const Stopped&) {
  } catch (const std::exception&) {
  }
  if (!ready) {
    // The old window goes on as it is; the next try comes after as many searches again.
    searchesIn_[old] = 0;
    if (!targetId.empty()) {
      runPages_.erase(targetId);
      givenUp_.erase(targetId);
      close(targetId);
    }
    return false;
  }
  // The old page's session stays until its window has gone, so that a page asking before it is
  // left gets its answer.
  close(old);
  givenUp_.erase(old);
  searchesIn_.erase(old);
  state.browser = fresh;
  TellInFront(*fresh);
  return true;
}

PageMarkup BrowserLink::Impl::ReadShown(ChromiumWindow& window) {
  cdp::Page& page = window.page();
  std::optional<cdp::DocumentResponse> response;
  if (const cdp::DocumentResponse* told = page.ResponseOf(page.loaderId())) response = *told;
  if (response && cdp::ShowsAnsweredError(page)) {
    return PageMarkup{{}, response->httpStatus, response->retryAfterSeconds};
  }
  return MarkupOf(window.markup_.Read(page, Deadline()), response);
}

BrowserLink::Impl::StartPage BrowserLink::Impl::LoadStartPage(ChromiumWindow& window,
                                                              const cdp::WaitOptions& options) {
  const ChromiumWindow::Origin& origin = *window.origin_;
  const auto load = [&](const std::string& url) {
    // A fresh window may be loading it already.
    if (window.navigation_ < 0 || window.navigationUrl_ != url) StartLoad(window, url, true);
    FinishLoad(window, options);
  };
  if (origin.firstUrl() != origin.url) {
    // The run's start page will do when its form can be put in the same state: nothing is
    // searched for it.
    load(origin.firstUrl());
    StartPage bare = LookAtStartPage(window);
    if (bare.refused || bare.sameForm) return bare;
  }
  load(origin.url);
  return LookAtStartPage(window);
}

BrowserLink::Impl::StartPage BrowserLink::Impl::LookAtStartPage(ChromiumWindow& window) {
  const ChromiumWindow::Origin& origin = *window.origin_;
  StartPage start;
  start.markup = ReadShown(window);
  const PageMarkup& shown = start.markup;
  start.refused = RefusalOf(shown.html, shown.httpStatus, shown.frameHtml).has_value();
  if (start.refused) return start;
  const Json looked =
      CallSubmitFunction(window.page(), origin.fieldName, u"", &origin.form, Deadline());
  start.sameForm = looked.value("outcome", "") == "form" && looked.value("form", "") == origin.form;
  return start;
}

bool BrowserLink::Impl::ShowRefusalInstead(ChromiumWindow& window) {
  PageMarkup shown = ReadShown(window);
  if (!RefusalOf(shown.html, shown.httpStatus, shown.frameHtml)) return false;
  Accept(window, window.page().loaderId());
  window.settled_ = std::move(shown);
  window.search_.reset();
  window.shownInstead_ = true;
  return true;
}

PageMarkup BrowserLink::Impl::ReturnToStart(RunState& state, const RunStart& runStart) {
  const auto kept = std::dynamic_pointer_cast<ChromiumWindow>(state.browser);
  if (!kept || !kept->origin_) {
    // No search has gone out yet: nothing of what the user prepared has been searched from.
    AttachBrowser(state, runStart);
    return {};
  }
  const ChromiumWindow::Origin origin = *kept->origin_;
  std::shared_ptr<ChromiumWindow> window;
  try {
    window = Resolve(state.browser);
  } catch (const LinkError&) {
  }
  if (window && window->page().gone()) {
    try {
      connection_->Forget(
          connection_->Send("Target.closeTarget", {{"targetId", window->targetId()}}));
    } catch (const cdp::BrowserError&) {
    }
    window.reset();
  }
  if (!window) {
    // The window has gone (closed, crashed, or with its browser): a fresh one at the same page.
    state.browser.reset();
    if (!Running()) status_.SetStatus(messages::kStartingBrowser);
    Guarded(nullptr, {}, [&] {
      auto opened = OpenWindow(Utf8ToUtf16(origin.firstUrl()), settings::kRunBrowserWidth,
                               settings::kRunBrowserHeight);
      TakeForRuns(*opened);
      PlaceRunWindow(*opened);
      window = std::move(opened);
    });
    window->origin_ = origin;
    state.browser = window;
    status_.SetStatus(u"");
    TellInFront(*window);
  }
  PageMarkup start;
  Guarded(window.get(), {.notesGiveUp = true}, [&] {
    StartPage looked = LoadStartPage(*window, PollOptions(true));
    if (!looked.refused && !looked.sameForm) throw LinkError(kStartLost);
    start = std::move(looked.markup);
  });
  return start;
}

void BrowserLink::Impl::LeaveWindow(const std::shared_ptr<BrowserWindow>& browser) {
  searchesSinceCollect_ = 0;
  markupSinceCollect_ = 0;
  try {
    // Waited for, briefly, so that the memory is back by the time the run's last box shows.
    const auto window = Resolve(browser);
    window->page().Call("HeapProfiler.collectGarbage", Json::object(),
                        std::min(Deadline(), cdp::Clock::now() + kLeaveCollectLimit));
  } catch (const std::exception&) {
    // A window or browser that has gone holds nothing; a collection that takes longer goes on.
  }
  GiveBackFreeHeap();
}

void BrowserLink::Impl::SubmitSearch(const std::shared_ptr<BrowserWindow>& browser,
                                     const std::u16string& fieldName,
                                     const std::u16string& keyword) {
  const auto window = Resolve(browser);
  if (window->settled_) markupSinceCollect_ += window->settled_->html.size();
  ++searchesIn_[window->targetId()];
  Accept(*window, {});
  window->shownInstead_ = false;
  window->search_.emplace(ChromiumWindow::Search{fieldName, keyword, 0, std::nullopt});
  Guarded(window.get(), {.dropsSearch = true, .releasesLoads = true}, [&] {
    if (settings_.mechanisms.holding) window->lean_.Start(window->page(), Deadline());
    window->partial_ = true;
    if (settings_.mechanisms.collections && (++searchesSinceCollect_ >= kSearchesPerCollect ||
                                             markupSinceCollect_ >= kMarkupPerCollect)) {
      searchesSinceCollect_ = 0;
      markupSinceCollect_ = 0;
      // Done before the search, in the page the run is about to leave; its failure is no concern
      // of the run's.
      window->page().connection().Forget(window->page().Send("HeapProfiler.collectGarbage"));
      GiveBackFreeHeap();
    }
    // A window that a run took as it was may have wandered off since (the user browsed on, a
    // check page was left behind): the run's start page is loaded into it once.
    const std::string start = std::exchange(window->startUrl_, {});
    if (Submit(*window)) return;
    if (!start.empty()) {
      StartLoad(*window, start, true);
      FinishLoad(*window, PollOptions(false));
      window->search_->submissions = 0;
      if (Submit(*window)) return;
    }
    // A page served in place of the start page (a check, a login) is the row's to tell.
    if (ShowRefusalInstead(*window)) return;
    throw LinkError(NoField(fieldName));
  });
}

void BrowserLink::Impl::WaitForSearchedPage(const std::shared_ptr<BrowserWindow>& browser) {
  const auto window = Resolve(browser);
  if (window->shownInstead_) return;
  Guarded(window.get(), {.notesGiveUp = true, .releasesLoads = true}, [&] {
    cdp::Page& page = window->page();
    cdp::WaitOptions options = PollOptions(true);  // resubmissions included
    if (!window->search_) {
      cdp::WaitForNewDocument(page, {}, options);
      Accept(*window, page.loaderId());
      return;
    }
    ChromiumWindow::Search& search = *window->search_;
    // The read of the search's document is sent while it loads, so that its answer comes as soon
    // as the document has settled.
    options.betweenPolls = [&, events = std::move(options.betweenPolls)] {
      events();
      const auto& navigation = search.navigation;
      if (navigation && navigation->Shows(page)) window->markup_.Prepare(page);
    };
    while (!search.navigation ||
           !cdp::WaitForSearch(page, *search.navigation, kSettleLimit, options)) {
      // A navigation of the page's own came instead of the search's. One that took the window
      // to another page than the search's is given one more search only: it does so again.
      const bool strayed = search.navigation && search.navigation->strayed();
      if (search.submissions >= (strayed ? kSubmissionsAfterStray : kSubmissionsPerSearch)) {
        window->search_.reset();
        givenUp_[window->targetId()].clear();
        throw LinkError(kRestless);
      }
      cdp::WaitForPageToSettle(page, kSettleQuiet, Clock::now() + kSettleLimit, options);
      if (Submit(*window)) continue;
      // The search was sent somewhere else (the site's login page, a check): the row's to tell.
      const std::u16string field = search.fieldName;
      if (ShowRefusalInstead(*window)) return;
      throw LinkError(NoField(field));
    }
    Accept(*window, search.navigation->loaderId(), search.navigation);
    window->search_.reset();
  });
}

void BrowserLink::Impl::Accept(ChromiumWindow& window, std::string loaderId,
                               std::optional<cdp::NavigationFollower> search) {
  window.accepted_ = std::move(loaderId);
  window.acceptedSearch_ = std::move(search);
  window.settled_.reset();
}

void BrowserLink::Impl::ReadSettled(ChromiumWindow& window) {
  cdp::Page& page = window.page();
  const cdp::WaitOptions options = PollOptions(true);
  uint64_t since = StepAfterLoad(page, window.accepted_);
  for (int moves = 0;; ++moves) {
    std::optional<cdp::DocumentResponse> response;
    if (const cdp::DocumentResponse* told = page.ResponseOf(window.accepted_)) response = *told;
    if (response && page.loaderId() == window.accepted_ && cdp::ShowsAnsweredError(page)) {
      // The site's answer had no page: the browser's own error page is nothing to read.
      window.settled_ = PageMarkup{{}, response->httpStatus, response->retryAfterSeconds};
      return;
    }
    std::optional<cdp::DocumentRead> document =
        ReadUnlessMovingOn(page, window.markup_, window.accepted_, since, options);
    if (document) {
      window.settled_ = MarkupOf(std::move(*document), response);
      return;
    }
    if (moves >= kMovesAfterLoad) {
      givenUp_[window.targetId()].clear();
      throw LinkError(kRestless);
    }
    cdp::WaitForPageToSettle(page, kSettleQuiet, Clock::now() + kSettleLimit, options);
    cdp::ThrowIfLoadFailed(page);
    // Only what the search's own document went on to is the row's: never a page that the
    // history brought back, nor one without the search's keyword.
    const auto& search = window.acceptedSearch_;
    if (StrayedSince(page, since) || (search && !search->AddressSaysOurs(page.url()))) {
      givenUp_[window.targetId()].clear();
      throw LinkError(kRestless);
    }
    Accept(window, page.loaderId());
    since = page.navigationSteps();
  }
}

void BrowserLink::Impl::WaitUntilSettled(const std::shared_ptr<BrowserWindow>& browser) {
  const auto window = Resolve(browser);
  Guarded(window.get(), {.notesGiveUp = true, .acceptedOnly = true, .releasesLoads = true}, [&] {
    if (window->shownInstead_) return;
    cdp::WaitForReadyState(window->page(), true, PollOptions(true));
    // Read once a row: the page is not followed any further after that.
    if (!window->accepted_.empty() && !window->settled_) ReadSettled(*window);
  });
  // The page has loaded: what the user opens in the window from here loads whole.
  window->lean_.Stop();
}

void BrowserLink::Impl::GetPageHtmlInto(const std::shared_ptr<BrowserWindow>& browser,
                                        PageMarkup& markup) {
  const auto window = Resolve(browser);
  Guarded(window.get(), {.acceptedOnly = true}, [&] {
    if (window->settled_) {
      // Whether the page is still at that document, as the events tell by now.
      window->page().connection().Pump(std::chrono::milliseconds(0));
      const PageMarkup& settled = *window->settled_;
      // Into the room the texts have already: a copy of 1.6 MB into fresh memory took longer.
      markup.html.assign(settled.html);
      markup.frameHtml.assign(settled.frameHtml);
      markup.httpStatus = settled.httpStatus;
      markup.retryAfterSeconds = settled.retryAfterSeconds;
      return;
    }
    cdp::DocumentRead document = window->markup_.Read(window->page(), Deadline());
    if (!document.markup) throw LinkError(kNoMarkup);
    markup = PageMarkup{std::move(*document.markup), document.httpStatus};
  });
}

void BrowserLink::Impl::BringToFront(const std::shared_ptr<BrowserWindow>& browser) {
  const auto window = Resolve(browser);
  Guarded(window.get(), {.notesGiveUp = true}, [&] {
    cdp::Page& page = window->page();
    page.Show(Deadline());
    window->lean_.Stop();
    if (!std::exchange(window->partial_, false)) return;
    // A check's picture and frame came blank: the user could never clear it. Loaded again as a
    // browser of the user's own loads it, the cache passed by, so none comes from the blank ones.
    const std::string before = page.loaderId();
    page.Call("Page.reload", {{"ignoreCache", true}}, Deadline());
    cdp::WaitForNewDocument(page, before, PollOptions(true));
    Accept(*window, page.loaderId());
  });
}

BrowserLink::BrowserLink(BrowserSettings settings, StatusLabel& status, EventPump& pump)
    : impl_(std::make_unique<Impl>(std::move(settings), status, pump)) {}

BrowserLink::~BrowserLink() = default;

pid_t BrowserLink::BrowserPid() const { return impl_->process_ ? impl_->process_->pid() : -1; }

std::shared_ptr<cdp::BrowserConnection> BrowserLink::Connection() const {
  return impl_->connection_;
}

void BrowserLink::AttachBrowser(RunState& state, const RunStart& start) {
  impl_->AttachBrowser(state, start);
}

void BrowserLink::SubmitSearch(const std::shared_ptr<BrowserWindow>& browser,
                               const std::u16string& fieldName, const std::u16string& keyword) {
  impl_->SubmitSearch(browser, fieldName, keyword);
}

void BrowserLink::WaitForSearchedPage(const std::shared_ptr<BrowserWindow>& browser) {
  impl_->WaitForSearchedPage(browser);
}

void BrowserLink::WaitUntilSettled(const std::shared_ptr<BrowserWindow>& browser) {
  impl_->WaitUntilSettled(browser);
}

PageMarkup BrowserLink::GetPageHtml(const std::shared_ptr<BrowserWindow>& browser) {
  PageMarkup markup;
  impl_->GetPageHtmlInto(browser, markup);
  return markup;
}

void BrowserLink::GetPageHtmlInto(const std::shared_ptr<BrowserWindow>& browser,
                                  PageMarkup& markup) {
  impl_->GetPageHtmlInto(browser, markup);
}

void BrowserLink::BringToFront(const std::shared_ptr<BrowserWindow>& browser) {
  impl_->BringToFront(browser);
}

PageMarkup BrowserLink::ReturnToStart(RunState& state, const RunStart& start) {
  return impl_->ReturnToStart(state, start);
}

bool BrowserLink::RenewWindow(RunState& state) { return impl_->RenewWindow(state); }

void BrowserLink::LeaveWindow(const std::shared_ptr<BrowserWindow>& browser) {
  impl_->LeaveWindow(browser);
}

std::shared_ptr<BrowserWindow> BrowserLink::LaunchBrowser(const std::u16string& url, int width,
                                                          int height) {
  return impl_->LaunchBrowser(url, width, height);
}

void BrowserLink::SpinUntilLoaded(const std::shared_ptr<BrowserWindow>& browser) {
  impl_->SpinUntilLoaded(browser);
}

}  // namespace pelmora
