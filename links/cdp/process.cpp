/*
 * Starts the browser as a child process that talks over two pipes, and ends it again. Start
 * prepares everything, forks, and hands our two pipe ends to a PipeTransport, while ExecChild
 * arranges the child's descriptors and executes the program. WaitExit is the only place that
 * collects the child and sets reaped_; Stop and the destructor build on it, so no signal goes to a
 * process id once it has been collected.
 */
#include "links/cdp/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace pelmora::cdp {

namespace {

// Call it straight after the failing call, before anything else can change errno.
[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Owns both ends and closes whichever was not taken, on an exception too. Taking an end leaves -1
// behind, so it is not closed twice.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe2");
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

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecChild(int commandsIn, int messagesOut, int devNull, const char* path,
                            char* const argv[], int maxFd) {
  // The signal mask and ignored signals survive exec, so both are put back to their defaults for
  // the browser.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  // Move the three above 4 first: any of them may sit on 0..4 and be overwritten below.
  const int in = fcntl(commandsIn, F_DUPFD, 10);
  const int out = fcntl(messagesOut, F_DUPFD, 10);
  const int nul = fcntl(devNull, F_DUPFD, 10);
  if (in < 0 || out < 0 || nul < 0) _exit(127);
  // dup2 makes copies without close-on-exec, so 0 to 4 stay open through execve although the
  // originals carry the flag.
  if (dup2(nul, 0) < 0 || dup2(nul, 1) < 0 || dup2(nul, 2) < 0) _exit(127);
  if (dup2(in, 3) < 0 || dup2(out, 4) < 0) _exit(127);
  // Also closes the copies made at 10 and above. Where the system call is not available, the loop
  // closes them one by one up to maxFd.
  if (syscall(SYS_close_range, 5U, ~0U, 0U) != 0) {
    for (int fd = 5; fd < maxFd; ++fd) close(fd);
  }
  execve(path, argv, environ);
  // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
  // the parent.
  _exit(127);
}

}  // namespace

// A name with a slash is checked as it stands, without PATH. An empty entry means the current
// directory: "/opt/bin::/usr/bin" tries /opt/bin, then ".", then /usr/bin. The loop runs while
// begin <= size so that an empty entry after a trailing colon counts too.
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

// A program that cannot be executed does not make this throw: the child exits with 127, and the
// caller sees only its pipes close.
std::unique_ptr<BrowserProcess> BrowserProcess::Start(const std::string& program,
                                                      const std::vector<std::string>& args) {
  // Everything the child needs is prepared here: after fork only async-signal-safe calls.
  std::vector<std::string> strings;
  strings.push_back(program);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once strings is complete; growing it later could move the text they
  // point to.
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const long openMax = sysconf(_SC_OPEN_MAX);
  // A limit of 1024 is used as it is; an unknown one, or one of 1048576 or more, becomes 65536.
  const int maxFd = openMax > 0 && openMax < (1 << 20) ? static_cast<int>(openMax) : 65536;

  Pipe commands;  // we write, the browser reads on 3
  Pipe messages;  // the browser writes on 4, we read
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) ThrowErrno("open /dev/null");

  const pid_t pid = fork();
  if (pid < 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(devNull);
    throw std::system_error(error, std::generic_category(), "fork");
  }
  if (pid == 0) {
    ExecChild(commands.read, messages.write, devNull, strings[0].c_str(), argv.data(), maxFd);
  }
  close(devNull);
  std::unique_ptr<BrowserProcess> process(new BrowserProcess());
  // Set before the transport is made, so that if that throws, the destructor still stops the
  // child.
  process->pid_ = pid;
  process->transport_ = std::make_unique<PipeTransport>(messages.TakeRead(), commands.TakeWrite());
  return process;  // the child's ends close with the Pipes
}

BrowserProcess::~BrowserProcess() {
  // Closing our pipe ends first lets the browser see the end of its commands before any signal
  // comes.
  transport_.reset();
  if (!reaped_) Stop(std::chrono::seconds(5));
}

// Polls every 5 ms; a limit of 0 looks just once. ECHILD means there is no such child left to wait
// for, which counts as ended.
bool BrowserProcess::WaitExit(std::chrono::milliseconds limit) {
  if (reaped_) return true;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      reaped_ = true;
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A child that has already ended is collected without a signal. Otherwise it gets SIGTERM, the
// grace period, then SIGKILL and up to 5 seconds more to be collected.
void BrowserProcess::Stop(std::chrono::milliseconds grace) {
  if (reaped_) return;
  if (WaitExit(std::chrono::milliseconds(0))) return;
  kill(pid_, SIGTERM);
  if (WaitExit(grace)) return;
  kill(pid_, SIGKILL);
  WaitExit(std::chrono::seconds(5));
}

}  // namespace pelmora::cdp
