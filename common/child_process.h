// The one way Pelmora starts a program of its own and waits for it to end: posix_spawn with
// the descriptors, signals, session and umask that the child is to have, and one bounded
// wait-and-stop. The office, the browser and the tests' processes all go through it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// What a child is started with. Beyond what is asked here it gets our environment and an empty
// signal mask; each of 0, 1 and 2 that is not placed is /dev/null (0 for reading, 1 and 2 for
// writing); no other descriptor of ours reaches it.
struct ChildStart {
  // A path, used as it is; with searchPath, a name without a slash is looked for on PATH as
  // execvp does.
  std::string program;
  bool searchPath = false;
  // The arguments after argv[0], which is program.
  std::vector<std::string> args;
  // A descriptor of ours that the child has as the number theirs.
  struct Placed {
    int ours;
    int theirs;
  };
  std::vector<Placed> descriptors;
  // Signals that the child starts with at their default action, though we may ignore them.
  std::vector<int> defaultSignals;
  // A session of its own, and so a process group of its own and no controlling terminal.
  bool newSession = false;
  // Bits added to our umask for the child alone; ours stays as it is, for every thread.
  mode_t umaskAdded = 0;
};

// One step of stopping a process: a signal, then a wait of up to `wait` for it to end.
struct StopStep {
  int signal;
  std::chrono::milliseconds wait;
};

// The bounded wait-and-stop, for a child of ours or any other process: while the process has
// not ended, sends each step's signal in turn and waits up to the step's bound for it to end.
// ended says whether it has, and reaps it when it is a child of ours; it is asked every few
// milliseconds. True once it has ended. pid is a process, never 0 or a group.
bool StopProcess(pid_t pid, std::initializer_list<StopStep> steps,
                 const std::function<bool()>& ended);

// A child process that we started and wait for.
class ChildProcess {
 public:
  // Starts start.program. Throws std::system_error with posix_spawn's error when it cannot: no
  // process could be made, or the program could not be executed (posix_spawn tells the two
  // apart by the error alone).
  static ChildProcess Spawn(const ChildStart& start);

  // No process.
  ChildProcess() = default;
  // Reaps the child if it has ended; never signals it: one that should end with its handle is
  // stopped first.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's pid, also once it has been reaped; -1 for no process.
  pid_t pid() const { return pid_; }
  // Until it has been reaped, here or (as a test may) by another waiter of this process.
  bool running() const { return running_; }

  // Reaps the child when it has ended: its wait status then, once. Nothing while it runs, nor
  // once it has been reaped.
  std::optional<int> Poll();
  // Waits up to limit for the child to end; true once it has been reaped.
  bool WaitExit(std::chrono::milliseconds limit);
  // StopProcess on the child; true once it has been reaped.
  bool Stop(std::initializer_list<StopStep> steps);

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid), running_(true) {}

  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace pelmora
