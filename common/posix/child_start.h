// What a child is started with on POSIX, and the bounded wait-and-stop by signals.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace pelmora {

using ProcessId = pid_t;
inline constexpr ProcessId kNoProcess = -1;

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

// The child as the system knows it.
struct NativeChild {
  ProcessId pid = kNoProcess;
  bool running = false;
};

}  // namespace pelmora
