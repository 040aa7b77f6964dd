// For tests and benchmarks of the workbook link: a headless office with a throw-away profile that
// they start and end themselves, and a probe that looks into an office over a connection of its
// own, as the user would see it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "links/workbook.h"
#include "scrape/ports.h"
#include "scrape/types.h"
#include "tests/support/temp_folder.h"

namespace pelmora {
// Readable cell values in test failures.
void PrintTo(const CellValue& value, std::ostream* out);
}  // namespace pelmora

namespace pelmora::testing {

// Settings for a headless office of its own: a pipe name unique to this process and tag, a fresh
// profile under root, short limits.
WorkbookSettings HeadlessSettings(const std::filesystem::path& root, const std::string& tag);

// The soffice.bin process at or below launcher (the launcher itself when it is the office),
// else launcher while it still runs, else -1.
pid_t FindOfficeProcess(pid_t launcher);
// When the process began (clock ticks after boot), 0 when there is no such process. A pid and its
// start time name one process for good, since pids are reused.
unsigned long long ProcessStartTime(pid_t pid);
// The office process that the link started most recently (soffice.bin, at or below its
// launcher), or -1.
pid_t OfficePidOf(const WorkbookLink& link);
// True when the process is gone; reaps it when it is a child of ours.
bool ProcessGone(pid_t pid);
// Ends a process that we started, with the child-process helper's wait-and-stop: SIGCONT first
// (it may be stopped), SIGTERM, then SIGKILL once bound has passed. With a start time, signals
// only go to the process that began then. True when it is gone.
bool EndProcess(pid_t pid, std::chrono::milliseconds bound, unsigned long long startTime = 0);

// An office process as first seen: its pid with its start time, which together name it for good.
struct SeenProcess {
  pid_t pid = -1;
  unsigned long long startTime = 0;
  static SeenProcess Of(pid_t pid);
  friend bool operator==(const SeenProcess&, const SeenProcess&) = default;
};

// Ends the processes for good: SIGCONT, SIGTERM, SIGKILL after a bound. Also removes the pipe's
// socket that the office leaves behind.
void EndOffice(SeenProcess office, SeenProcess launcher, const std::string& pipeName);
// Removes the pipe's socket once no office listens on it any more.
void RemoveStalePipe(const std::string& pipeName);
// Makes sure the process ends with this one, even when it crashes or a test fails.
void EndWithThisProcess(pid_t pid);

// The office's single-instance sockets in /tmp at one moment. An office that is killed leaves
// its socket behind; the tests remove those that their own offices left.
class LeftSockets {
 public:
  LeftSockets();
  // Removes the sockets made since, that no process listens on any more.
  void RemoveNewStale() const;

 private:
  std::vector<std::filesystem::path> before_;
};

// Ends the office that a link started, when the scope ends (also on a failed assertion).
class LinkOfficeGuard {
 public:
  LinkOfficeGuard(const WorkbookLink& link, std::string pipeName)
      : link_(link), pipeName_(std::move(pipeName)) {}
  ~LinkOfficeGuard();
  LinkOfficeGuard(const LinkOfficeGuard&) = delete;
  LinkOfficeGuard& operator=(const LinkOfficeGuard&) = delete;
  // Remembers the link's current office so that it also ends with a crashing test.
  void Track();

 private:
  const WorkbookLink& link_;
  std::string pipeName_;
  LeftSockets sockets_;
  std::vector<std::pair<SeenProcess, SeenProcess>> seen_;
};

// Aborts the test program, ending the offices it started, when the scope has not ended within
// limit: a call that hangs cannot be cut short, and the test would otherwise wait for good.
// beforeAbort runs first, on another thread, e.g. to track an office that the hanging call
// started.
class HangGuard {
 public:
  HangGuard(std::chrono::milliseconds limit, std::string what,
            std::function<void()> beforeAbort = {});
  ~HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watch_;
};

// The status label's texts in order; onSet runs after each.
class RecordingLabel : public StatusLabel {
 public:
  void SetStatus(const std::u16string& text) override {
    texts.push_back(text);
    if (onSet) onSet(text);
  }
  std::vector<std::u16string> texts;
  std::function<void(const std::u16string&)> onSet;
};

// A file's bytes and modification time, to show that nothing was saved.
struct FileStamp {
  std::string bytes;
  std::filesystem::file_time_type modified;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp StampOf(const std::filesystem::path& file);

// A started office; ended when destroyed.
class TestOffice {
 public:
  // Starts the office and waits until it accepts on the pipe; throws std::runtime_error when it
  // does not in time.
  explicit TestOffice(WorkbookSettings settings);
  ~TestOffice();
  TestOffice(const TestOffice&) = delete;
  TestOffice& operator=(const TestOffice&) = delete;

  const WorkbookSettings& settings() const { return settings_; }
  // The office process now (the launcher starts it anew after a restart it asks for).
  pid_t Pid() const;
  void Stop();

 private:
  WorkbookSettings settings_;
  LeftSockets sockets_;
  SeenProcess launcher_;
  SeenProcess office_;
};

// A temporary folder and a headless office started with its profile in it, as a test suite
// shares them.
struct SuiteOffice {
  explicit SuiteOffice(const std::string& tag)
      : folder(tag), office(HeadlessSettings(folder.path(), tag)) {}
  TempFolder folder;
  TestOffice office;
};

// What a test looks at and does in an office, as the user would, over a connection of its own.
// Every call throws std::runtime_error on failure.
class OfficeProbe {
 public:
  explicit OfficeProbe(const std::string& pipeName);
  ~OfficeProbe();
  OfficeProbe(const OfficeProbe&) = delete;
  OfficeProbe& operator=(const OfficeProbe&) = delete;

  // The files of the open spreadsheet documents.
  std::vector<std::filesystem::path> OpenFiles();
  // The files of the open documents of every kind.
  std::vector<std::filesystem::path> OpenDocuments();
  // The file of the desktop's current component, empty when none.
  std::filesystem::path CurrentFile();
  // Opens the file as the user would; hidden, as a macro might.
  void Open(const std::filesystem::path& file, bool hidden = false);
  // True when the document's window is shown.
  bool IsShown(const std::filesystem::path& file);
  // Closes the document of the file (of any kind) without saving, as the user closing its window.
  void Close(const std::filesystem::path& file);
  // Opens the file as text in the word processor, as the user may open a CSV.
  void OpenAsText(const std::filesystem::path& file);
  // The whole text of a word processor's document, and the user's typing at its end.
  std::u16string Text(const std::filesystem::path& file);
  void Type(const std::filesystem::path& file, const std::u16string& text);
  // True when the document of the file (of any kind) holds changes not saved.
  bool IsModified(const std::filesystem::path& file);
  // The index of the sheet that the user sees.
  int ActiveSheet(const std::filesystem::path& file);
  void ShowSheet(const std::filesystem::path& file, int sheet);
  // A new empty sheet at index at, where Calc's insert command puts it: before the current sheet.
  void InsertSheet(const std::filesystem::path& file, int at, const std::u16string& name);
  void MoveSheet(const std::filesystem::path& file, int from, int to);
  void RemoveSheet(const std::filesystem::path& file, int at);
  CellValue Cell(const std::filesystem::path& file, int sheet, int row, int col);
  void SetFormula(const std::filesystem::path& file, int sheet, int row, int col,
                  const std::u16string& formula);
  // Quits the office, as the user would.
  void Terminate();

  // Opens the CSV source in a window of its own, puts a formula into one cell of its first sheet,
  // adds a second sheet that is left active, stores the document to target with the filter and
  // closes it.
  void MakeWorkbook(const std::filesystem::path& source, const std::filesystem::path& target,
                    const std::u16string& filterName, int row, int col,
                    const std::u16string& formula);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmora::testing
