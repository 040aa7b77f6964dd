// POSIX: posix_spawn with file actions and attributes, waitpid, and signals in turn.
#include "common/child_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "common/contract.h"

extern char** environ;

namespace pelmora {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollEvery{5};

void Check(int rc, const char* what) {
  if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
}

// Asks ended until it says yes or limit has passed (at least once); true when it said yes.
bool WaitUntilEnded(const std::function<bool()>& ended, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (ended()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollEvery);
  }
}

// Copies of our descriptors to place, each above every number that the child is to have, so that
// placing one never overwrites another still to be placed, wherever ours happen to sit. They
// close on exec and with this.
class Sources {
 public:
  explicit Sources(const std::vector<ChildStart::Placed>& placed) {
    for (const ChildStart::Placed& p : placed) highest_ = std::max(highest_, p.theirs);
    for (const ChildStart::Placed& p : placed) {
      const int copy = fcntl(p.ours, F_DUPFD_CLOEXEC, highest_ + 1);
      if (copy < 0) throw std::system_error(errno, std::generic_category(), "fcntl F_DUPFD");
      copies_.push_back(copy);
    }
  }
  ~Sources() {
    for (int fd : copies_) close(fd);
  }
  Sources(const Sources&) = delete;
  Sources& operator=(const Sources&) = delete;

  // The highest number that the child has, 2 at least.
  int highest() const { return highest_; }
  int copy(size_t index) const { return copies_[index]; }

 private:
  int highest_ = 2;
  std::vector<int> copies_;
};

// posix_spawn's file actions and attributes for a child.
class SpawnSetup {
 public:
  SpawnSetup(const ChildStart& start, const Sources& sources) {
    Check(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init");
    if (int rc = posix_spawnattr_init(&attr_); rc != 0) {
      posix_spawn_file_actions_destroy(&actions_);
      Check(rc, "posix_spawnattr_init");
    }
    try {
      PlaceDescriptors(start, sources);
      SetSignalsAndSession(start);
    } catch (...) {
      Destroy();
      throw;
    }
  }
  ~SpawnSetup() { Destroy(); }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  // /dev/null on the standard descriptors not placed, ours on the placed ones, and every other
  // descriptor closed: those between the placed ones too.
  void PlaceDescriptors(const ChildStart& start, const Sources& sources) {
    for (size_t i = 0; i < start.descriptors.size(); ++i) {
      Check(
          posix_spawn_file_actions_adddup2(&actions_, sources.copy(i), start.descriptors[i].theirs),
          "posix_spawn_file_actions_adddup2");
    }
    for (int fd = 0; fd <= sources.highest(); ++fd) {
      const bool placed = std::any_of(start.descriptors.begin(), start.descriptors.end(),
                                      [fd](const ChildStart::Placed& p) { return p.theirs == fd; });
      if (placed) continue;
      if (fd <= 2) {
        Check(posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null",
                                               fd == 0 ? O_RDONLY : O_WRONLY, 0),
              "posix_spawn_file_actions_addopen");
      } else {
        Check(posix_spawn_file_actions_addclose(&actions_, fd),
              "posix_spawn_file_actions_addclose");
      }
    }
    Check(posix_spawn_file_actions_addclosefrom_np(&actions_, sources.highest() + 1),
          "posix_spawn_file_actions_addclosefrom_np");
  }

  void SetSignalsAndSession(const ChildStart& start) {
    sigset_t mask;
    sigemptyset(&mask);
    Check(posix_spawnattr_setsigmask(&attr_, &mask), "posix_spawnattr_setsigmask");
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (!start.defaultSignals.empty()) {
      sigset_t defaults;
      sigemptyset(&defaults);
      for (int sig : start.defaultSignals) sigaddset(&defaults, sig);
      Check(posix_spawnattr_setsigdefault(&attr_, &defaults), "posix_spawnattr_setsigdefault");
      flags |= POSIX_SPAWN_SETSIGDEF;
    }
    if (start.newSession) flags |= POSIX_SPAWN_SETSID;
    Check(posix_spawnattr_setflags(&attr_, flags), "posix_spawnattr_setflags");
  }

  void Destroy() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Runs spawn with our umask and added for the child that it makes; posix_spawn has no umask of
// its own to give. A thread's umask belongs to its filesystem attributes, which every thread of a
// process shares, and a child made by posix_spawn (a clone without CLONE_FS) starts with a copy
// of its caller's. So the spawn runs in a thread that first takes attributes of its own
// (unshare(CLONE_FS)): only that thread and the child see the umask, no file that another thread
// creates meanwhile is touched, and ours never changes, so there is nothing to restore.
int SpawnUnderUmask(mode_t added, const std::function<int()>& spawn) {
  if (added == 0) return spawn();
  int rc = 0;
  std::thread([&] {
    if (unshare(CLONE_FS) == 0) {
      // Reading the umask takes setting one: this thread's own.
      umask(umask(0) | added);
      rc = spawn();
      return;
    }
    // Refused, as a sandbox may filter unshare: the process's umask for the moment of the spawn.
    // Files that another thread creates in that moment come out no more open than under ours;
    // reading ours sets a private one for an instant.
    const mode_t ours = umask(077);
    umask(ours | added);
    rc = spawn();
    umask(ours);
  }).join();
  return rc;
}

}  // namespace

bool StopProcess(pid_t pid, std::initializer_list<StopStep> steps,
                 const std::function<bool()>& ended) {
  PELMORA_EXPECTS(pid > 0);
  for (const StopStep& step : steps) {
    if (ended()) return true;
    kill(pid, step.signal);
    if (WaitUntilEnded(ended, step.wait)) return true;
  }
  return ended();
}

ChildProcess ChildProcess::Spawn(const ChildStart& start) {
  std::vector<std::string> strings;
  strings.push_back(start.program);
  strings.insert(strings.end(), start.args.begin(), start.args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const Sources sources(start.descriptors);
  const SpawnSetup setup(start, sources);
  pid_t pid = -1;
  const int rc = SpawnUnderUmask(start.umaskAdded, [&] {
    return start.searchPath ? posix_spawnp(&pid, strings[0].c_str(), setup.actions(), setup.attr(),
                                          argv.data(), environ)
                           : posix_spawn(&pid, strings[0].c_str(), setup.actions(), setup.attr(),
                                         argv.data(), environ);
  });
  if (rc != 0) {
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + start.program);
  }
  return ChildProcess(NativeChild{pid, true});
}

ChildProcess::~ChildProcess() { Poll(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : native_(std::exchange(other.native_, NativeChild{})) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Poll();
    native_ = std::exchange(other.native_, NativeChild{});
  }
  return *this;
}

std::optional<int> ChildProcess::Poll() {
  if (!native_.running) return std::nullopt;
  int status = 0;
  const pid_t done = waitpid(native_.pid, &status, WNOHANG);
  if (done == native_.pid) {
    native_.running = false;
    return status;
  }
  // Reaped by another waiter: it is no child of ours to wait for any more.
  if (done < 0 && errno == ECHILD) native_.running = false;
  return std::nullopt;
}

bool ChildProcess::WaitExit(std::chrono::milliseconds limit) {
  return WaitUntilEnded(
      [this] {
        Poll();
        return !native_.running;
      },
      limit);
}

bool ChildProcess::Stop(std::initializer_list<StopStep> steps) {
  if (!native_.running) return true;
  return StopProcess(native_.pid, steps, [this] {
    Poll();
    return !native_.running;
  });
}

bool ChildProcess::Stop(std::chrono::milliseconds grace) {
  return Stop({{SIGTERM, grace}, {SIGKILL, std::chrono::seconds(5)}});
}

}  // namespace pelmora
