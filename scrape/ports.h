// What a run needs of the window, the workbook, the browser and the sound. The window and the
// links implement these; tests use in-memory fakes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "scrape/types.h"

namespace pelmora {

// A workbook or browser step that failed; cause is a short Japanese phrase shown to the user.
// A passing failure (the network dropped or timed out a load) may go away if the row is
// searched again after a while; any other will not.
class LinkError : public std::runtime_error {
 public:
  explicit LinkError(std::u16string cause, bool passing = false);
  const std::u16string& cause() const { return cause_; }
  bool passing() const { return passing_; }

 private:
  std::u16string cause_;
  bool passing_ = false;
};

class StatusLabel {
 public:
  virtual ~StatusLabel() = default;
  virtual void SetLabel1(const std::u16string& text) = 0;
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
  virtual std::u16string TextFile() = 0;
  virtual std::u16string TextKaisi() = 0;
  virtual std::u16string TextSaishu() = 0;
  // A modal box titled with the program's name, no icon. True when closed with OK.
  virtual bool ShowMessage(const std::u16string& text, MessageButtons buttons) = 0;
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
  // Never throws: fills the handles of state as far as it can.
  virtual void AttachWorkbook(RunState& state) = 0;
  // Both throw LinkError when the worksheet is missing or unreachable.
  virtual CellValue GetCell(const std::shared_ptr<Worksheet>& worksheet, int32_t row,
                            int32_t col) = 0;
  virtual void SetCell(const std::shared_ptr<Worksheet>& worksheet, int32_t row, int32_t col,
                       const CellValue& value) = 0;
};

class BrowserOps {
 public:
  virtual ~BrowserOps() = default;
  // All throw LinkError on failure. A null handle is a failure too.
  virtual void AttachBrowser(RunState& state, const std::u16string& siteUrl) = 0;
  virtual void SubmitSearch(const std::shared_ptr<BrowserWindow>& browser,
                            const std::u16string& fieldName, const std::u16string& keyword) = 0;
  virtual void WaitForReady(const std::shared_ptr<BrowserWindow>& browser) = 0;
  virtual void WaitForReady2(const std::shared_ptr<BrowserWindow>& browser) = 0;
  // The markup and the status of the one state the row's page settled in.
  virtual PageMarkup GetPageHtml(const std::shared_ptr<BrowserWindow>& browser) = 0;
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
};

struct RunLinks {
  RunWindow& window;
  WorkbookOps& workbook;
  BrowserOps& browser;
  Sound& sound;
  RunSettings settings;
};

}  // namespace pelmora
