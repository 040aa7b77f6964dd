/*
 * Starts, watches and ends real LibreOffice processes for tests, and looks into a running one over
 * its pipe. Processes are found through /proc and held as pid plus start time, so a reused pid is
 * not mistaken for the old one. A shared table of pids, filled by EndWithThisProcess and emptied
 * by Forget, lets an exit or a fatal signal kill what is left. TestOffice launches an office of
 * its own, LinkOfficeGuard tracks those behind a WorkbookLink, and both clean up processes first,
 * then sockets. OfficeProbe sends its requests through Impl::Call, which puts a time limit on
 * them.
 */
#include "tests/support/office.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/child_process.h"
#include "common/utf.h"
#include "links/uno/calc.h"
#include "links/uno/files.h"
#include "links/uno/office_connection.h"
#include "links/uno/office_process.h"
#include "links/uno/watchdog.h"

namespace pelmora {

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it
// must stay in the namespace of CellValue. The tag keeps the kinds apart: the text 0 prints as
// Text("0"), the number as Number(0).
void PrintTo(const CellValue& value, std::ostream* out) {
  if (value.isEmpty()) {
    *out << "Empty";
  } else if (value.isText()) {
    *out << "Text(\"" << Utf16ToUtf8(value.text()) << "\")";
  } else {
    *out << "Number(" << Utf16ToUtf8(NumberText(value.number())) << ")";
  }
}

}  // namespace pelmora

namespace pelmora::testing {

namespace {

namespace css = ::com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;

// Processes to end with this one, kept where a signal handler can reach them.
std::array<std::atomic<pid_t>, 64> endWithUs{};

// exchange(0) takes each pid out as it is read, so the exit handler and a signal handler that both
// come here do not kill the same entry twice. It uses just atomics and kill, because it also runs
// inside a signal handler.
void KillRemembered() {
  for (auto& slot : endWithUs) {
    pid_t pid = slot.exchange(0);
    if (pid > 0) {
      kill(pid, SIGCONT);
      kill(pid, SIGKILL);
    }
  }
}

// After the clean-up the default action is put back and the signal raised again, so the process
// still ends by the original signal and whoever started the test sees that in its status.
void OnFatalSignal(int sig) {
  KillRemembered();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Goes through the whole table, as one pid may have been entered more than once. A pid must be
// taken out once its process has ended: the system may give the number to a stranger, which would
// then be killed at exit.
void Forget(pid_t pid) {
  if (pid <= 0) return;
  for (auto& slot : endWithUs) {
    // Set anew for each slot, because a failed compare_exchange_strong overwrites it with the
    // value it found.
    pid_t expected = pid;
    slot.compare_exchange_strong(expected, 0);
  }
}

struct ProcInfo {
  pid_t ppid = -1;
  std::string comm;
  char state = '?';
  unsigned long long startTime = 0;
};

// Reads "pid (comm) state ppid ..." from /proc; comm may hold spaces and parentheses.
bool ReadProcStat(pid_t pid, ProcInfo& info) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  size_t open = line.find('(');
  // The last closing parenthesis ends the name, whatever the name holds: "42 (a (b) c) S 1" gives
  // the name "a (b) c", and the state and parent are read from " S 1".
  size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  info.comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  rest >> info.state >> info.ppid;
  // Fields 6 to 21 lie between the parent and the start time.
  std::string skip;
  // The parent is field 4 of the line, so this drops the 17 fields 5 to 21, and the next one read
  // is field 22, the start time in clock ticks since boot.
  for (int field = 5; field <= 21 && rest; ++field) rest >> skip;
  rest >> info.startTime;
  // False when the line ended early or a field did not parse; info may then be partly filled and
  // is not to be used.
  return static_cast<bool>(rest);
}

// Takes one pass over /proc. A process that ends between the listing and the read of its stat file
// is simply left out, so the map is a snapshot that may be out of date as soon as it is returned.
std::map<pid_t, std::vector<pid_t>> ChildrenByParent() {
  std::map<pid_t, std::vector<pid_t>> children;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return children;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Keeps only names that are numbers from start to end; "self" or "net" fail at the first
    // character.
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    ProcInfo info;
    if (ReadProcStat(static_cast<pid_t>(pid), info)) {
      children[info.ppid].push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(dir);
  return children;
}

// Works byte by byte, so a multibyte character becomes several dashes: "a b/c" gives "a-b-c". The
// cut to 24 bytes keeps the pipe name made from it short. The unsigned char matters, since isalnum
// is undefined for negative values.
std::string Sanitized(const std::string& tag) {
  std::string out;
  for (unsigned char c : tag) out += std::isalnum(c) != 0 ? static_cast<char>(c) : '-';
  return out.substr(0, 24);
}

css::beans::PropertyValue Property(const char16_t* name, Any value) {
  css::beans::PropertyValue property;
  property.Name = uno::ToOUString(name);
  property.Value = std::move(value);
  return property;
}

}  // namespace

// The pid keeps names apart between test processes running at once, and the counter between calls
// in one process, so two calls with the same tag still get their own pipe and profile: with pid
// 4242 and tag "row", "pelmora-test-4242-row-0", then "-1".
WorkbookSettings HeadlessSettings(const std::filesystem::path& root, const std::string& tag) {
  static std::atomic<int> counter{0};
  WorkbookSettings settings;
  std::string name = "pelmora-test-" + std::to_string(getpid()) + "-" + Sanitized(tag) + "-" +
                     std::to_string(counter++);
  settings.pipeName = name;
  settings.profileDir = root / ("profile-" + name);
  settings.headless = true;
  settings.callLimit = std::chrono::seconds(30);
  settings.startLimit = std::chrono::seconds(120);
  return settings;
}

// Installs the exit and signal handlers at the first call, whatever the pid. Callers pass 0 to get
// the handlers alone before there is a process to remember; the -1 of a failed search is ignored
// the same way.
void EndWithThisProcess(pid_t pid) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    std::atexit(KillRemembered);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGINT, SIGHUP}) {
      signal(sig, OnFatalSignal);
    }
  });
  if (pid <= 0) return;
  for (auto& slot : endWithUs) {
    // Reset for each slot, since a failed exchange leaves the slot's pid in it. The exchange
    // claims a free slot in one step, so two threads cannot take the same one.
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pid)) return;
  }
}

void RemoveStalePipe(const std::string& pipeName);

// Gives -1 when the launcher is gone, the office's pid when one is found, and the launcher's own
// pid when no soffice.bin runs below it yet. Callers that need the office itself must tell that
// last case apart, as TestOffice::Pid does.
pid_t FindOfficeProcess(pid_t launcher) {
  if (launcher <= 0) return -1;
  ProcInfo info;
  if (!ReadProcStat(launcher, info) || info.state == 'Z') {
    // The launcher is gone; an office it left behind is no longer traceable from it.
    return -1;
  }
  if (info.comm == "soffice.bin") return launcher;
  std::map<pid_t, std::vector<pid_t>> children = ChildrenByParent();
  std::vector<pid_t> level{launcher};
  // Searches level by level, so the nearest soffice.bin wins, and goes down at most four
  // generations below the launcher.
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<pid_t> next;
    for (pid_t parent : level) {
      for (pid_t child : children[parent]) {
        ProcInfo childInfo;
        // The name is read afresh, because the map holds only pids and the child may have ended or
        // become another program since the snapshot.
        if (ReadProcStat(child, childInfo) && childInfo.comm == "soffice.bin") return child;
        next.push_back(child);
      }
    }
    level = std::move(next);
  }
  return launcher;
}

// Returns 0 when the process cannot be read, which the rest of this code takes as "not seen".
unsigned long long ProcessStartTime(pid_t pid) {
  ProcInfo info;
  return pid > 0 && ReadProcStat(pid, info) ? info.startTime : 0;
}

// Has a side effect: a child of this process that has ended is reaped here, its exit status
// dropped, and a later waitpid for it elsewhere fails.
bool ProcessGone(pid_t pid) {
  if (pid <= 0) return true;
  int status = 0;
  pid_t reaped = waitpid(pid, &status, WNOHANG);
  if (reaped == pid) return true;
  if (reaped == 0) return false;
  // Not a child of ours: gone once it no longer exists or only its zombie is left.
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  ProcInfo info;
  // A zombie still answers kill(pid, 0) until its parent reaps it, so the state has to be read as
  // well.
  return !ReadProcStat(pid, info) || info.state == 'Z' || info.state == 'X';
}

pid_t OfficePidOf(const WorkbookLink& link) { return FindOfficeProcess(link.LauncherPid()); }

// A startTime of 0 means "the process that has this pid now"; a caller that saw the process
// earlier should pass the time it saw then. SIGCONT goes first because a stopped process does not
// act on SIGTERM until it is continued.
bool EndProcess(pid_t pid, std::chrono::milliseconds bound, unsigned long long startTime) {
  if (pid <= 0 || ProcessGone(pid)) return true;
  if (startTime == 0) startTime = ProcessStartTime(pid);
  // Gone also when the pid now names another process.
  return StopProcess(pid,
                     {{SIGCONT, std::chrono::milliseconds(0)}, {SIGTERM, bound}, {SIGKILL, bound}},
                     [&] { return ProcessGone(pid) || ProcessStartTime(pid) != startTime; });
}

SeenProcess SeenProcess::Of(pid_t pid) { return {pid, ProcessStartTime(pid)}; }

// The processes end first, since RemoveStalePipe leaves a socket alone while it is still listed by
// the kernel.
void EndOffice(SeenProcess office, SeenProcess launcher, const std::string& pipeName) {
  constexpr std::chrono::seconds kBound{10};
  // An unseen process must be skipped here: EndProcess would read a start time of 0 as leave to
  // end whatever holds the pid now.
  if (office.startTime != 0) EndProcess(office.pid, kBound, office.startTime);
  if (launcher.startTime != 0) EndProcess(launcher.pid, kBound, launcher.startTime);
  Forget(office.pid);
  Forget(launcher.pid);
  RemoveStalePipe(pipeName);
}

namespace {

// Lists the sockets that offices of this user make in /tmp for their single-instance check. If
// /tmp cannot be opened the list is empty. It is sorted because RemoveNewStale does a binary
// search in the list taken earlier.
std::vector<std::filesystem::path> SingleInstanceSockets() {
  std::vector<std::filesystem::path> sockets;
  std::string prefix = "OSL_PIPE_" + std::to_string(getuid()) + "_SingleOfficeIPC_";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0 &&
        uno::CheckPipeSocket(entry.path()) == uno::PipeState::Ours) {
      sockets.push_back(entry.path());
    }
  }
  std::sort(sockets.begin(), sockets.end());
  return sockets;
}

// The paths that listening sockets are bound to, as the kernel lists them.
std::vector<std::string> ListenedPaths() {
  std::vector<std::string> paths;
  std::ifstream in("/proc/net/unix");
  std::string line;
  // The first line holds the column titles.
  std::getline(in, line);
  while (std::getline(in, line)) {
    // The path is the last column, so everything from the slash on is taken, spaces included.
    // Sockets without a name, or with an abstract one shown as "@...", have no " /" and are left
    // out.
    size_t slash = line.find(" /");
    if (slash != std::string::npos) paths.push_back(line.substr(slash + 1));
  }
  return paths;
}

}  // namespace

// Deletes the socket file only when the name is fit for a path, CheckPipeSocket finds the file to
// be ours and the kernel no longer lists it. A pipe in use therefore stays, and calling this again
// does no harm.
void RemoveStalePipe(const std::string& pipeName) {
  if (!uno::IsSafePipeName(pipeName)) return;
  std::filesystem::path socket = uno::PipeSocketPath(pipeName);
  std::vector<std::string> listened = ListenedPaths();
  if (uno::CheckPipeSocket(socket) == uno::PipeState::Ours &&
      std::find(listened.begin(), listened.end(), socket.string()) == listened.end()) {
    std::error_code error;
    std::filesystem::remove(socket, error);
  }
}

// Must be constructed before the office it cleans up after is started: the sockets found here are
// the ones that RemoveNewStale spares.
LeftSockets::LeftSockets() : before_(SingleInstanceSockets()) {}

void LeftSockets::RemoveNewStale() const {
  std::vector<std::string> listened = ListenedPaths();
  for (const std::filesystem::path& socket : SingleInstanceSockets()) {
    if (std::binary_search(before_.begin(), before_.end(), socket)) continue;
    if (std::find(listened.begin(), listened.end(), socket.string()) != listened.end()) continue;
    std::error_code error;
    std::filesystem::remove(socket, error);
  }
}

LinkOfficeGuard::~LinkOfficeGuard() {
  // A last look, for an office that the link started after the previous Track; without it that one
  // would be neither ended nor forgotten.
  Track();
  for (const auto& [office, launcher] : seen_) EndOffice(office, launcher, pipeName_);
  RemoveStalePipe(pipeName_);
  sockets_.RemoveNewStale();
}

// To be called while the launcher still lives, as the office cannot be traced from it afterwards.
// Pairs add up: a call before soffice.bin is up may record the launcher in both places, a later
// one the office with the same launcher. Ending the launcher twice is harmless, since EndProcess
// returns at once for a process that is gone.
void LinkOfficeGuard::Track() {
  SeenProcess office = SeenProcess::Of(OfficePidOf(link_));
  SeenProcess launcher = SeenProcess::Of(link_.LauncherPid());
  if (office.startTime == 0 && launcher.startTime == 0) return;
  for (const auto& pair : seen_) {
    if (pair.first == office && pair.second == launcher) return;
  }
  EndWithThisProcess(office.pid);
  EndWithThisProcess(launcher.pid);
  seen_.emplace_back(office, launcher);
}

HangGuard::HangGuard(std::chrono::milliseconds limit, std::string what,
                     std::function<void()> beforeAbort) {
  // Makes sure the SIGABRT handler is in place, so that the abort below also kills the remembered
  // offices.
  EndWithThisProcess(0);
  watch_ = std::thread([this, limit, what = std::move(what), beforeAbort = std::move(beforeAbort)] {
    std::unique_lock lock(mutex_);
    // The predicate covers both a spurious wake-up and a destructor that set done_ before this
    // thread began to wait.
    if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
    // The mutex stays locked from here to the abort, so a guarded call that returns at this late
    // moment waits in the destructor and the test still fails as hung.
    if (beforeAbort) beforeAbort();
    std::fprintf(stderr, "%s did not return within %lld ms\n", what.c_str(),
                 static_cast<long long>(limit.count()));
    std::abort();
  });
}

HangGuard::~HangGuard() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, or the watcher could check done_, miss the notification and sleep on
    // until the limit, then abort a test that had finished.
    done_ = true;
  }
  ended_.notify_all();
  watch_.join();
}

// For a missing file the bytes are empty, but last_write_time throws, so the caller gets an
// exception and not an empty stamp.
FileStamp StampOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  FileStamp stamp;
  stamp.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  stamp.modified = std::filesystem::last_write_time(file);
  return stamp;
}

// Returns once the office has accepted a connection. The connection opened in the loop is only a
// trial and is dropped at once; at least one try is made, as the deadline is checked after a
// failure.
TestOffice::TestOffice(WorkbookSettings settings) : settings_(std::move(settings)) {
  EndWithThisProcess(0);
  launcher_ = SeenProcess::Of(uno::LaunchOffice({settings_.sofficePath, settings_.pipeName,
                                                 settings_.profileDir, settings_.headless})
                                  .pid());
  if (launcher_.pid < 0) throw std::runtime_error("soffice could not be spawned");
  EndWithThisProcess(launcher_.pid);
  uno::Watchdog watchdog;
  auto deadline = std::chrono::steady_clock::now() + settings_.startLimit;
  while (true) {
    uno::ConnectFailure why;
    if (uno::OfficeConnection::Open(settings_.pipeName, watchdog, settings_.callLimit, why)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      // The destructor does not run for an object whose constructor throws, so the processes have
      // to be ended here. office_ is not set yet; Stop finds the office below the launcher.
      Stop();
      throw std::runtime_error("the test office did not accept in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  uno::CloseToOthers(uno::PipeSocketPath(settings_.pipeName));
  // Looked up only now that the office answers: earlier the search could find no soffice.bin and
  // give the launcher instead.
  office_ = SeenProcess::Of(FindOfficeProcess(launcher_.pid));
  EndWithThisProcess(office_.pid);
}

TestOffice::~TestOffice() { Stop(); }

pid_t TestOffice::Pid() const {
  pid_t now = FindOfficeProcess(launcher_.pid);
  // A result equal to the launcher may just mean that nothing was found below it, so the office
  // last seen is given in that case.
  return now > 0 && now != launcher_.pid ? now : office_.pid;
}

void TestOffice::Stop() {
  SeenProcess now = SeenProcess::Of(Pid());
  // The launcher may have started another office since the constructor looked. That one is ended
  // first, with an empty launcher, while the launcher itself goes with the recorded office below.
  if (!(now == office_)) EndOffice(now, {}, settings_.pipeName);
  EndOffice(office_, launcher_, settings_.pipeName);
  // Cleared so that a second Stop, such as the destructor's after an explicit one, does not go
  // after pids that may belong to others by then.
  office_ = {};
  launcher_ = {};
  sockets_.RemoveNewStale();
}

// The watchdog is declared before the connection that is opened with it, so it is destroyed after
// it. The constructor of OfficeProbe throws when there is no connection, so Call may use it
// without a check.
struct OfficeProbe::Impl {
  uno::Watchdog watchdog;
  std::shared_ptr<uno::OfficeConnection> connection;
  std::chrono::milliseconds limit{30000};

  template <class F>
  auto Call(F&& fn) {
    try {
      // Carries the limit of 30 s. An OfficeError becomes a std::runtime_error with a prefix, so
      // that a failure of the probe stands out from one of the link under test.
      return uno::Guarded(*connection, watchdog, limit, std::forward<F>(fn));
    } catch (const OfficeError& e) {
      throw std::runtime_error(std::string("office probe: ") + e.what());
    }
  }

  uno::Book BookOf(const std::filesystem::path& file) {
    uno::Book book = uno::FindOpenBook(*connection, file);
    if (!book.is()) throw std::runtime_error("not open: " + file.string());
    return book;
  }

  // The models of the open documents of every kind.
  std::vector<Reference<css::frame::XModel>> Documents() {
    std::vector<Reference<css::frame::XModel>> documents;
    Reference<css::container::XEnumeration> each =
        connection->desktop->getComponents()->createEnumeration();
    while (each->hasMoreElements()) {
      // UNO_QUERY gives an empty reference for a component that is no document, such as a help
      // window; those are left out.
      Reference<css::frame::XModel> model(each->nextElement(), css::uno::UNO_QUERY);
      if (model.is()) documents.push_back(model);
    }
    return documents;
  }

  static std::filesystem::path FileOf(const Reference<css::frame::XModel>& model) {
    return uno::PathOfFileUrl(Utf16ToUtf8(uno::ToU16(model->getURL())));
  }

  Reference<css::frame::XModel> DocumentOf(const std::filesystem::path& file) {
    for (const Reference<css::frame::XModel>& model : Documents()) {
      std::error_code error;
      // Compares the files themselves, not the spelling of their paths, so a symbolic link to an
      // open file matches. A document that has no file yet gives an error, which counts as no
      // match.
      if (std::filesystem::equivalent(FileOf(model), file, error)) return model;
    }
    throw std::runtime_error("not open: " + file.string());
  }

  Reference<css::text::XText> TextOf(const std::filesystem::path& file) {
    return Reference<css::text::XTextDocument>(DocumentOf(file), UNO_QUERY_THROW)->getText();
  }
};

OfficeProbe::OfficeProbe(const std::string& pipeName) : impl_(std::make_unique<Impl>()) {
  uno::ConnectFailure why;
  impl_->connection = uno::OfficeConnection::Open(pipeName, impl_->watchdog, impl_->limit, why);
  if (!impl_->connection) throw std::runtime_error("office probe: no office on " + pipeName);
}

OfficeProbe::~OfficeProbe() = default;

std::vector<std::filesystem::path> OfficeProbe::OpenFiles() {
  return impl_->Call([&] {
    std::vector<std::filesystem::path> files;
    for (const uno::Book& book : uno::OpenBooks(*impl_->connection)) {
      Reference<css::frame::XModel> model(book, UNO_QUERY_THROW);
      files.push_back(uno::PathOfFileUrl(Utf16ToUtf8(uno::ToU16(model->getURL()))));
    }
    return files;
  });
}

std::filesystem::path OfficeProbe::CurrentFile() {
  return impl_->Call([&] {
    // Nothing may be in front, or something that is no document; both give an empty path.
    Reference<css::frame::XModel> model(impl_->connection->desktop->getCurrentComponent(),
                                        css::uno::UNO_QUERY);
    return model.is() ? uno::PathOfFileUrl(Utf16ToUtf8(uno::ToU16(model->getURL())))
                      : std::filesystem::path();
  });
}

void OfficeProbe::Open(const std::filesystem::path& file, bool hidden) {
  if (!hidden) {
    impl_->Call([&] { uno::OpenBook(*impl_->connection, file); });
    return;
  }
  impl_->Call([&] {
    // A visible workbook goes through the same OpenBook as the program's own code; that call is
    // not given this property, so a hidden one is loaded directly.
    css::beans::PropertyValue property = Property(u"Hidden", Any(true));
    Reference<css::frame::XComponentLoader> loader(impl_->connection->desktop, UNO_QUERY_THROW);
    if (!loader
             ->loadComponentFromURL(::rtl::OUString::createFromAscii(uno::FileUrl(file).c_str()),
                                    "_blank", 0, Sequence<css::beans::PropertyValue>(&property, 1))
             .is()) {
      throw std::runtime_error("not opened: " + file.string());
    }
  });
}

bool OfficeProbe::IsShown(const std::filesystem::path& file) {
  return impl_->Call([&] {
    Reference<css::frame::XModel> model(impl_->BookOf(file), UNO_QUERY_THROW);
    // A document opened hidden has a frame and a window too, so the window's visibility is what
    // tells the two apart.
    Reference<css::awt::XWindow2> window(
        model->getCurrentController()->getFrame()->getContainerWindow(), UNO_QUERY_THROW);
    return window->isVisible() != 0;
  });
}

std::vector<std::filesystem::path> OfficeProbe::OpenDocuments() {
  return impl_->Call([&] {
    std::vector<std::filesystem::path> files;
    for (const Reference<css::frame::XModel>& model : impl_->Documents()) {
      files.push_back(Impl::FileOf(model));
    }
    return files;
  });
}

void OfficeProbe::Close(const std::filesystem::path& file) {
  impl_->Call([&] {
    // With true, a party that objects to the closing takes over the duty to close the document
    // later; the objection itself still comes back as an exception.
    Reference<css::util::XCloseable>(impl_->DocumentOf(file), UNO_QUERY_THROW)->close(true);
  });
}

void OfficeProbe::OpenAsText(const std::filesystem::path& file) {
  impl_->Call([&] {
    // Naming the filter and the Writer service keeps the file's extension from deciding, so a .csv
    // opens as plain text and not as a spreadsheet. The options ask for UTF-8 and LF line ends.
    const std::vector<css::beans::PropertyValue> args{
        Property(u"Hidden", Any(false)),
        Property(u"FilterName", Any(::rtl::OUString("Text (encoded)"))),
        Property(u"FilterOptions", Any(::rtl::OUString("UTF8,LF,,,"))),
        Property(u"DocumentService", Any(::rtl::OUString("com.sun.star.text.TextDocument"))),
    };
    Reference<css::frame::XComponentLoader> loader(impl_->connection->desktop, UNO_QUERY_THROW);
    Reference<css::text::XTextDocument> document(
        loader->loadComponentFromURL(
            ::rtl::OUString::createFromAscii(uno::FileUrl(file).c_str()), "_blank", 0,
            Sequence<css::beans::PropertyValue>(args.data(), static_cast<sal_Int32>(args.size()))),
        css::uno::UNO_QUERY);
    if (!document.is()) throw std::runtime_error("not opened as text: " + file.string());
  });
}

std::u16string OfficeProbe::Text(const std::filesystem::path& file) {
  return impl_->Call([&] { return uno::ToU16(impl_->TextOf(file)->getString()); });
}

void OfficeProbe::Type(const std::filesystem::path& file, const std::u16string& text) {
  impl_->Call([&] {
    Reference<css::text::XText> body = impl_->TextOf(file);
    // Added at the very end, in the open document only: the file on disk stays as it was, and
    // IsModified tells the difference.
    body->insertString(body->getEnd(), uno::ToOUString(text), false);
  });
}

bool OfficeProbe::IsModified(const std::filesystem::path& file) {
  return impl_->Call([&] {
    return Reference<css::util::XModifiable>(impl_->DocumentOf(file), UNO_QUERY_THROW)
               ->isModified() != 0;
  });
}

int OfficeProbe::ActiveSheet(const std::filesystem::path& file) {
  return impl_->Call([&] {
    uno::Book book = impl_->BookOf(file);
    Reference<css::frame::XModel> model(book, UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheetView> view(model->getCurrentController(), UNO_QUERY_THROW);
    ::rtl::OUString active =
        Reference<css::container::XNamed>(view->getActiveSheet(), UNO_QUERY_THROW)->getName();
    Reference<css::container::XIndexAccess> sheets(book->getSheets(), UNO_QUERY_THROW);
    for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
      Reference<css::container::XNamed> sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
      if (sheet->getName() == active) return static_cast<int>(i);
    }
    return -1;
  });
}

void OfficeProbe::ShowSheet(const std::filesystem::path& file, int sheet) {
  impl_->Call([&] {
    uno::Book book = impl_->BookOf(file);
    uno::SelectSheet(book, uno::SeenSheetAt(book, sheet));
  });
}

namespace {

::rtl::OUString SheetName(const uno::Book& book, int at) {
  // The sheet container moves and removes by name, so positions from the tests are turned into
  // names first. A position out of range throws.
  Reference<css::container::XIndexAccess> sheets(book->getSheets(), UNO_QUERY_THROW);
  return Reference<css::container::XNamed>(sheets->getByIndex(at), UNO_QUERY_THROW)->getName();
}

}  // namespace

void OfficeProbe::InsertSheet(const std::filesystem::path& file, int at,
                              const std::u16string& name) {
  impl_->Call(
      [&] { impl_->BookOf(file)->getSheets()->insertNewByName(uno::ToOUString(name), at); });
}

void OfficeProbe::MoveSheet(const std::filesystem::path& file, int from, int to) {
  impl_->Call([&] {
    uno::Book book = impl_->BookOf(file);
    book->getSheets()->moveByName(SheetName(book, from), to);
  });
}

void OfficeProbe::RemoveSheet(const std::filesystem::path& file, int at) {
  impl_->Call([&] {
    uno::Book book = impl_->BookOf(file);
    book->getSheets()->removeByName(SheetName(book, at));
  });
}

CellValue OfficeProbe::Cell(const std::filesystem::path& file, int sheet, int row, int col) {
  return impl_->Call([&] {
    uno::Book book = impl_->BookOf(file);
    return uno::ReadCell(book, uno::SeenSheetAt(book, sheet), row, col);
  });
}

void OfficeProbe::SetFormula(const std::filesystem::path& file, int sheet, int row, int col,
                             const std::u16string& formula) {
  impl_->Call([&] {
    uno::SheetAt(impl_->BookOf(file), sheet)
        ->getCellByPosition(col - 1, row - 1)
        ->setFormula(uno::ToOUString(formula));
  });
}

void OfficeProbe::Terminate() {
  try {
    // The answer of terminate() is not looked at, and an office may refuse; a test that needs it
    // gone has to check the process.
    impl_->Call([&] { impl_->connection->desktop->terminate(); });
  } catch (const std::runtime_error&) {
    // The office may go down before its answer reaches us.
  }
}

// Turns a CSV file into a workbook in the format of filterName, with a formula in the first sheet
// at row and col, both counted from 1, and an empty second sheet.
void OfficeProbe::MakeWorkbook(const std::filesystem::path& source,
                               const std::filesystem::path& target,
                               const std::u16string& filterName, int row, int col,
                               const std::u16string& formula) {
  impl_->Call([&] {
    std::vector<css::beans::PropertyValue> args{
        Property(u"Hidden", Any(false)),
        Property(u"FilterName", Any(::rtl::OUString("Text - txt - csv (StarCalc)"))),
        Property(u"FilterOptions",
                 Any(::rtl::OUString::createFromAscii(uno::CsvFilterOptions("ascii").c_str()))),
    };
    Reference<css::frame::XComponentLoader> loader(impl_->connection->desktop, UNO_QUERY_THROW);
    uno::Book book(
        loader->loadComponentFromURL(
            ::rtl::OUString::createFromAscii(uno::FileUrl(source).c_str()), "_blank", 0,
            Sequence<css::beans::PropertyValue>(args.data(), static_cast<sal_Int32>(args.size()))),
        UNO_QUERY_THROW);
    uno::SheetAt(book, 0)
        ->getCellByPosition(col - 1, row - 1)
        ->setFormula(uno::ToOUString(formula));
    book->getSheets()->insertNewByName(uno::ToOUString(u"二枚目"), 1);
    Reference<css::frame::XModel> model(book, UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheetView> view(model->getCurrentController(), UNO_QUERY_THROW);
    // The second sheet is the active one when the file is saved, so the workbook later opens on it
    // and not on the sheet that holds the data.
    view->setActiveSheet(uno::SheetAt(book, 1));
    css::beans::PropertyValue filter = Property(u"FilterName", Any(uno::ToOUString(filterName)));
    // storeToURL writes a copy and leaves the open document tied to the source, so the CSV file
    // itself is not changed.
    Reference<css::frame::XStorable>(book, UNO_QUERY_THROW)
        ->storeToURL(::rtl::OUString::createFromAscii(uno::FileUrl(target).c_str()),
                     Sequence<css::beans::PropertyValue>(&filter, 1));
    Reference<css::util::XCloseable>(book, UNO_QUERY_THROW)->close(true);
  });
}

}  // namespace pelmora::testing
