// What a run needs of the window, the workbook, the browser and the sound. The window and the
// links implement these; tests use in-memory fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "scrape/settings.h"
#include "scrape/types.h"

namespace pelmora {

// What failed in a link, told neutrally: the catalogue of texts (scrape/messages.h) says it in
// the user's words.
enum class LinkFailure {
  // The browser.
  BrowserNotFound,    // no browser program installed
  BrowserNotStarted,  // it could not be started, or its profile could not be made
  BrowserExited,
  WindowClosed,       // the run's window was closed under a step
  PageCrashed,        // the window's renderer died
  BrowserNoAnswer,    // a call did not come back within its limit
  BrowserFailed,      // a step failed otherwise
  NoWindow,           // no window handle
  ForeignWindow,      // a handle of another browser or link
  LoadTimedOut,       // the page did not load within the limit
  LoadBrokeOff,       // the load failed without a named cause
  Network,            // the load failed with a named network cause: see netCause
  PageKeptMoving,     // the page went on to other documents, or back in its history
  FileNotPage,        // the site sent a file to save in place of a page
  NoSearchField,      // the page has no search field
  FieldOutsideForm,   // the search field belongs to no form
  SearchNotSent,      // the form did not submit
  NoMarkup,           // the page's markup could not be taken
  // The page that the run's first search was sent from, or its search form as it was then,
  // could not be had again for a row searched again.
  PreparedSearchLost,
  // The office.
  NoOffice,        // no office to work in
  OfficeEnded,     // the connection went down under a call
  OfficeNoAnswer,  // a call did not come back within its limit
  OfficeFailed,    // the office refused or failed a call otherwise
  WorkbookClosed,  // the user closed the document
  NoSheet,         // no worksheet was had of the workbook
  SheetRemoved,    // the user deleted the worksheet
  RowOutOfRange,   // a cell below the sheet's last row
  // The named workbook file (subject: the path as the user wrote it).
  FileNotFound,
  FileNotReadable,
  FileIsFolder,
  FileNotRegular,  // a FIFO, a device, a socket
  FileNotSpreadsheet,
  FileOpenAsOtherKind,  // the office has it open as a document of another kind
  FileInUse,            // another user or program has it open (its lock)
  // The lock file beside it (detail: the lock file's path) was left by a crash, is broken, or
  // cannot be made.
  FileStaleLock,
  FileBrokenLock,
  FileLockNotMade,
  // Anything else, that no link names.
  Unexpected,
};
inline constexpr int kLinkFailureCount = static_cast<int>(LinkFailure::Unexpected) + 1;

// The network causes of a failed load, as the browser names them (its net::ERR_ names).
enum class NetCause {
  Offline,
  NetworkChanged,
  AccessDenied,  // this computer's settings stop the traffic
  NameNotResolved,
  Refused,
  Reset,
  ClosedEarly,  // closed before any answer
  BrokeOff,     // closed in the middle of the answer
  TimedOut,
  ConnectFailed,
  Unreachable,
  Proxy,
  Certificate,
  Secure,   // the encrypted connection could not be set up
  Blocked,  // the browser's settings stop the traffic
  Other,    // subject: the browser's name of it
};
inline constexpr int kNetCauseCount = static_cast<int>(NetCause::Other) + 1;

// A workbook or browser step that failed. A passing failure (the network dropped or timed out a
// load) may go away if the row is searched again after a while; any other will not.
class LinkError : public std::runtime_error {
 public:
  explicit LinkError(LinkFailure failure, bool passing = false);
  // subject: the path of a file failure; detail: a second path it names (a lock file's).
  LinkError(LinkFailure failure, std::u16string subject, std::u16string detail = {});
  // Else a literal would take the constructor above for its passing.
  LinkError(LinkFailure failure, const char16_t* subject)
      : LinkError(failure, std::u16string(subject)) {}
  // A named network cause; subject: the browser's name of the error.
  LinkError(NetCause cause, std::u16string subject, bool passing);
  LinkFailure failure() const { return failure_; }
  NetCause netCause() const { return netCause_; }
  const std::u16string& subject() const { return subject_; }
  const std::u16string& detail() const { return detail_; }
  bool passing() const { return passing_; }

 private:
  LinkFailure failure_;
  NetCause netCause_ = NetCause::Other;
  std::u16string subject_;
  bool passing_ = false;
  std::u16string detail_;
};

class StatusLabel {
 public:
  virtual ~StatusLabel() = default;
  virtual void SetStatus(const std::u16string& text) = 0;
};

class EventPump {
 public:
  virtual ~EventPump() = default;
  // One pass over the pending window events, then return.
  virtual void ProcessEvents() = 0;
};

enum class MessageButtons { Ok, OkCancel };

class RunWindow : public StatusLabel, public EventPump {
 public:
  virtual std::u16string WorkbookPathText() = 0;
  virtual std::u16string FirstRowText() = 0;
  virtual std::u16string LastRowText() = 0;
  // The pace box: seconds to wait between rows.
  virtual std::u16string PaceText() = 0;
  // Where the next run starts, once a run ended before its last row.
  virtual void SetFirstRowText(const std::u16string& text) = 0;
  // The progress that the window's title carries beside the program's name; empty: none.
  virtual void SetTitleProgress(const std::u16string& text) = 0;
  // A modal box titled with the program's name, no icon. True when closed with OK.
  virtual bool ShowMessage(const std::u16string& text, MessageButtons buttons) = 0;
  // Passes window events for span, returning early once the user has asked the run to stop.
  virtual void WaitPassingEvents(std::chrono::milliseconds span) = 0;
  // The clock that a run's waits and estimates go by.
  virtual std::chrono::steady_clock::time_point Now() = 0;
};

class Sound {
 public:
  virtual ~Sound() = default;
  // Starts playing and returns at once; failures are ignored.
  virtual void PlayAsync(const std::u16string& file) = 0;
};

class WorkbookOps {
 public:
  virtual ~WorkbookOps() = default;
  // Takes the workbook that state.filePath names: the open one of that file, else the file
  // opened. Throws LinkError, whose cause names the file, when that file cannot be had as a
  // workbook (not found, not readable, no spreadsheet, open as another kind of document, locked);
  // any other failing step is passed over, and the run meets it at its first cell. A failed
  // attach leaves no workbook or worksheet bound, never the previous run's.
  virtual void AttachWorkbook(RunState& state) = 0;
  // Both throw LinkError when the worksheet is missing or unreachable.
  virtual CellValue GetCell(const std::shared_ptr<Worksheet>& worksheet, int32_t row,
                            int32_t col) = 0;
  virtual void SetCell(const std::shared_ptr<Worksheet>& worksheet, int32_t row, int32_t col,
                       const CellValue& value) = 0;
};

// Where a run starts: its address and the kind of page that is.
struct RunStart {
  std::u16string url;
  PageKind kind;
};

class BrowserOps {
 public:
  virtual ~BrowserOps() = default;
  // All throw LinkError on failure. A null handle is a failure too.
  virtual void AttachBrowser(RunState& state, const RunStart& start) = 0;
  virtual void SubmitSearch(const std::shared_ptr<BrowserWindow>& browser,
                            const std::u16string& fieldName, const std::u16string& keyword) = 0;
  // Until the document that the search brought has come (searched again where the page moved
  // on by itself), and takes it as the row's.
  virtual void WaitForSearchedPage(const std::shared_ptr<BrowserWindow>& browser) = 0;
  // Until that document has loaded and settled; reads it once then.
  virtual void WaitUntilSettled(const std::shared_ptr<BrowserWindow>& browser) = 0;
  // The markup and the status of the one state the row's page settled in.
  virtual PageMarkup GetPageHtml(const std::shared_ptr<BrowserWindow>& browser) = 0;
  // The same into markup, whose room for the text may serve again: a page of a megabyte and
  // more then goes into memory already in use, not into pages fresh from the system.
  virtual void GetPageHtmlInto(const std::shared_ptr<BrowserWindow>& browser, PageMarkup& markup);
  // Puts the window in front of the user's others (restored if minimised): the user is to
  // finish something on its page. A page that a row's load left parts out of (pictures, other
  // sites' frames) is loaded again whole first, as a browser of the user's own would show it. A
  // link that cannot does nothing.
  virtual void BringToFront(const std::shared_ptr<BrowserWindow>& browser);
  // For a row searched again (a retry, a check that the user cleared): the page from which the
  // run's first search in its window was sent, loaded afresh, with the search form in the state
  // the search found it in, so that what the user prepared there stays. Returns that page's
  // markup and status: the site may serve a refusal in its place. Throws LinkError when the page
  // or its form as it was cannot be had again. Before the run's first search, attaches at
  // start as AttachBrowser does.
  virtual PageMarkup ReturnToStart(RunState& state, const RunStart& start) = 0;
  // Between two rows: may put a fresh window in place of state.browser when the link finds the
  // window has served long enough, at the page and form state that ReturnToStart gives; true
  // when it did. Never fails: where the fresh window cannot be had ready, the old one stays, and
  // so it does when the run is stopped meanwhile (state.keepRunning). A link that keeps nothing
  // per page does nothing.
  virtual bool RenewWindow(RunState& state);
  // The run is done with the window, which stands at its last page from now on, perhaps all
  // night: a link may have it give back what the run's pages left. Never fails.
  virtual void LeaveWindow(const std::shared_ptr<BrowserWindow>& browser);
};

// What the window's file command and maker link need of the links.
class WorkbookOpener {
 public:
  virtual ~WorkbookOpener() = default;
  // Opens path in the spreadsheet application, skipping failing steps; throws LinkError when the
  // path names no regular file (nothing is opened then) or no application is running at the end.
  virtual void OpenChosenWorkbook(const std::u16string& path) = 0;
};

class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  // A new, separate browser window loading url; returns without waiting. Throws LinkError.
  virtual std::shared_ptr<BrowserWindow> LaunchBrowser(const std::u16string& url, int width,
                                                       int height) = 0;
  // Returns once the page has loaded; throws LinkError on a failed read or past the limit.
  virtual void SpinUntilLoaded(const std::shared_ptr<BrowserWindow>& browser) = 0;
};

struct RunSettings {
  std::u16string listingSiteUrl;
  std::u16string soldSearchUrl;
  std::u16string completionSound;
  // The waits before a row that met a passing refusal is searched again, when the site asks for
  // none of its own; as many retries as there are waits.
  std::vector<std::chrono::milliseconds> retryDelays{std::begin(settings::kRetryDelays),
                                                     std::end(settings::kRetryDelays)};
};

struct RunLinks {
  RunWindow& window;
  WorkbookOps& workbook;
  BrowserOps& browser;
  Sound& sound;
  RunSettings settings;
};

}  // namespace pelmora
