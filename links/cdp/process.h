// Starting the browser with its DevTools pipe, and ending it. POSIX hands the pipe over on
// descriptors 3 and 4 (posix/process.cpp); Windows as two inherited handles that
// --remote-debugging-io-pipes names, in a job object that ends the browser's processes with
// Pelmora (win/process.cpp).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "links/cdp/transport.h"

namespace pelmora::cdp {

// The full path of program: as given when it has a slash, else the first executable of that
// name on PATH; empty when there is none. On Windows a name is also tried with each extension of
// PATHEXT, then where Windows installs a browser: App Paths in the registry (the system's Edge
// there for msedge), and for the default "chromium" a user's Chromium, else Edge.
std::string FindProgram(const std::string& program);

class BrowserProcess {
 public:
  // Starts program with args (argv[0] is added). Throws std::system_error when it cannot be
  // started; a program that cannot be executed shows up as a pipe that closes at once.
  static std::unique_ptr<BrowserProcess> Start(const std::string& program,
                                               const std::vector<std::string>& args);
  // Ends the browser if it still runs and reaps it; bounded.
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  ProcessId pid() const { return child_.pid(); }
  // The pipe to the browser; can be taken once.
  std::unique_ptr<PipeTransport> TakeTransport() { return std::move(transport_); }

  // Waits at most limit for the process to exit; true once it has been reaped.
  bool WaitExit(std::chrono::milliseconds limit);
  // Asks it to end, then forces it, each with a bounded wait (ChildProcess::Stop).
  void Stop(std::chrono::milliseconds grace);

 private:
  BrowserProcess() = default;

  ChildProcess child_;
  std::unique_ptr<PipeTransport> transport_;
};

}  // namespace pelmora::cdp
