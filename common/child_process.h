// The one way Pelmora starts a program of its own and waits for it to end: start, wait, and stop
// with a grace period. The office, the browser and the tests' processes all go through it. What
// a child is started with differs between systems (posix/child_start.h: posix_spawn with the
// descriptors, signals, session and umask it is to have; win/child_start.h: CreateProcessW with
// the handles it inherits and a job object); the rest is the same.
#pragma once

#include <chrono>
#include <optional>

#ifdef _WIN32
#include "common/win/child_start.h"
#else
#include "common/posix/child_start.h"
#endif

namespace pelmora {

// A child process that we started and wait for.
class ChildProcess {
 public:
  // Starts start.program. Throws std::system_error with the system's error when it cannot: no
  // process could be made, or the program could not be executed (POSIX tells the two apart by
  // the error alone).
  static ChildProcess Spawn(const ChildStart& start);

  // No process.
  ChildProcess() = default;
  // Reaps the child if it has ended; never signals it: one that should end with its handle is
  // stopped first. On Windows a child started with endWithUs ends here with its job.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's id, also once it has been reaped; kNoProcess for no process.
  ProcessId pid() const { return native_.pid; }
  // Until it has been reaped, here or (as a test may) by another waiter of this process.
  bool running() const { return native_.running; }

  // Reaps the child when it has ended: its wait status then (POSIX; on Windows its exit code),
  // once. Nothing while it runs, nor once it has been reaped.
  std::optional<int> Poll();
  // Waits up to limit for the child to end; true once it has been reaped.
  bool WaitExit(std::chrono::milliseconds limit);
  // Gives the child grace to end once asked, then forces it, waiting a bounded time for it; true
  // once it has been reaped. POSIX asks with SIGTERM and forces with SIGKILL; Windows has no
  // asking of its own (the browser is asked by closing its pipe, before) and forces the child's
  // job, or the child alone.
  bool Stop(std::chrono::milliseconds grace);
#ifndef _WIN32
  // StopProcess on the child; true once it has been reaped.
  bool Stop(std::initializer_list<StopStep> steps);
#endif

 private:
  explicit ChildProcess(NativeChild native) : native_(native) {}

  NativeChild native_;
};

}  // namespace pelmora
