// POSIX: the pipe on descriptors 3 and 4, and the program looked for on PATH.
#include "links/cdp/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace pelmora::cdp {

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  int TakeRead() { return std::exchange(read, -1); }
  int TakeWrite() { return std::exchange(write, -1); }
};

// True for what posix_spawn fails with when no process could be made (what fork fails with);
// any other failure is the program's, which could not be executed.
bool NoProcessMade(const std::system_error& e) {
  return e.code().value() == EAGAIN || e.code().value() == ENOMEM;
}

}  // namespace

std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0 ? program : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end == begin ? "." : dirs.substr(begin, end - begin);
    const std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return {};
}

std::unique_ptr<BrowserProcess> BrowserProcess::Start(const std::string& program,
                                                      const std::vector<std::string>& args) {
  Pipe commands;  // we write, the browser reads on 3
  Pipe messages;  // the browser writes on 4, we read
  ChildStart start;
  start.program = program;  // as given: the path that FindProgram found
  start.args = args;
  start.descriptors = {{commands.read, 3}, {messages.write, 4}};
  // It is ended by our signals and stays in our process group; SIGPIPE, which we ignore, is its
  // own to handle.
  start.defaultSignals = {SIGPIPE};
  std::unique_ptr<BrowserProcess> process(new BrowserProcess());
  try {
    process->child_ = ChildProcess::Spawn(start);
  } catch (const std::system_error& e) {
    if (NoProcessMade(e)) throw;
    // Not executed: no process, and its ends of the pipe close below, as when exec fails.
  }
  process->transport_ = std::make_unique<PipeTransport>(messages.TakeRead(), commands.TakeWrite());
  return process;  // the child's ends close with the Pipes
}

BrowserProcess::~BrowserProcess() {
  transport_.reset();
  Stop(std::chrono::seconds(5));
}

bool BrowserProcess::WaitExit(std::chrono::milliseconds limit) { return child_.WaitExit(limit); }

void BrowserProcess::Stop(std::chrono::milliseconds grace) { child_.Stop(grace); }

}  // namespace pelmora::cdp
