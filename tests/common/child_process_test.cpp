// The child-process helper on real children (/bin/sh): what a child gets (descriptors, signals,
// session, umask), and how it is waited for, reaped and stopped.
#include "common/child_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A pipe whose ends close with it; both close on exec.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec matters because a child that inherited a stray copy of the write end would
    // hold back the end of file that ReadAll waits for.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseWrite();
    if (read >= 0) close(read);
  }
  void CloseWrite() {
    // The reset to -1 makes a second call harmless, so ReadAll can close the write end and the
    // destructor can run CloseWrite again without closing a number that has since been reused.
    if (write >= 0) close(write);
    write = -1;
  }
  // Everything written until every write end is closed.
  std::string ReadAll() {
    // Our own write end has to go first: read returns 0 only when no write end is open anywhere,
    // so the loop below would otherwise block for ever.
    CloseWrite();
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(read, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }
};

// Runs script in /bin/sh with the pipe's write end as its descriptor 3; what it writes there.
std::string Output(ChildStart launch, const std::string& script) {
  Pipe out;
  launch.program = "/bin/sh";
  launch.args = {"-c", script};
  launch.descriptors.push_back({out.write, 3});
  ChildProcess child = ChildProcess::Spawn(launch);
  // Reading comes before waiting, because a child that fills the pipe blocks until someone reads,
  // and WaitExit would then run into its 10 s bound.
  std::string text = out.ReadAll();
  EXPECT_TRUE(child.WaitExit(10s));
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A process's descriptors as "N target", in order, from /proc.
std::vector<std::string> DescriptorsOf(pid_t pid) {
  std::vector<std::pair<int, std::string>> found;
  const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // For a pipe or socket the link target is a label such as "pipe:[12345]", not a path, so it is
    // read as a link and never followed.
    found.emplace_back(std::stoi(entry.path().filename().string()),
                       std::filesystem::read_symlink(entry.path()).string());
  }
  // Sorting the number and target pairs puts 9 before 10; sorting the finished strings would put
  // "10" first.
  std::sort(found.begin(), found.end());
  std::vector<std::string> lines;
  for (const auto& [fd, target] : found) lines.push_back(std::to_string(fd) + " " + target);
  return lines;
}

TEST(ChildProcessTest, ChildHasThePlacedDescriptorsAndNullStdioOnly) {
  // One of ours that does not close on exec must not reach the child either.
  const int leaked = open("/dev/zero", O_RDONLY);
  ASSERT_GE(leaked, 0);
  Pipe pipe;
  ChildStart launch;
  launch.program = "/bin/sleep";
  launch.args = {"30"};
  launch.descriptors = {{pipe.write, 4}};
  ChildProcess child = ChildProcess::Spawn(launch);  // returns once the program runs
  // Closed only after Spawn, so that the descriptor was open and inheritable at the moment the
  // child was made.
  close(leaked);
  std::vector<std::string> lines = DescriptorsOf(child.pid());
  // The child is stopped before the ASSERT below, which leaves the test when it fails and would
  // otherwise let the sleeper run on for its 30 s.
  EXPECT_TRUE(child.Stop({{SIGKILL, 10s}}));
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "0 /dev/null");
  EXPECT_EQ(lines[1], "1 /dev/null");
  EXPECT_EQ(lines[2], "2 /dev/null");
  EXPECT_THAT(lines[3], HasSubstr("4 pipe:"));
}

// Ours may sit on the very numbers that the child is to have, each on the other's.
TEST(ChildProcessTest, DescriptorsThatSitOnEachOthersNumbersArePlacedWhole) {
  // The shell takes single-digit descriptors only.
  constexpr int kOne = 8;
  constexpr int kOther = 9;
  // F_GETFD gives -1 for a number that is not open. The check is needed because dup3 silently
  // closes whatever already sits on its target.
  if (fcntl(kOne, F_GETFD) != -1 || fcntl(kOther, F_GETFD) != -1) {
    GTEST_SKIP() << "descriptors 8 and 9 are taken";
  }
  Pipe first;
  Pipe second;
  ASSERT_EQ(dup3(first.write, kOne, O_CLOEXEC), kOne);
  ASSERT_EQ(dup3(second.write, kOther, O_CLOEXEC), kOther);
  first.CloseWrite();
  second.CloseWrite();
  ChildStart launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "echo first >&9; echo second >&8"};
  // The two trade places: 8 (first pipe) becomes the child's 9, and 9 (second pipe) becomes its 8.
  // Copying 8 onto 9 and then 9 onto 8 would lose the second pipe and leave both numbers on the
  // first.
  launch.descriptors = {{kOne, kOther}, {kOther, kOne}};
  ChildProcess child = ChildProcess::Spawn(launch);
  // Pipe knows nothing of these duplicates, so they are closed by hand; left open, they would keep
  // both ReadAll calls below from seeing the end of file.
  close(kOne);
  close(kOther);
  EXPECT_EQ(first.ReadAll(), "first\n");
  EXPECT_EQ(second.ReadAll(), "second\n");
  EXPECT_TRUE(child.WaitExit(10s));
}

// A file of /proc about a child that only sleeps, read while it does; its pid too.
struct ProcFile {
  pid_t pid = -1;
  std::string text;
};
ProcFile ProcFileOfSleeper(ChildStart launch, const std::string& name) {
  // The caller's program and args are overwritten; its other settings, such as signals or session,
  // are what the sleeper shows.
  launch.program = "/bin/sleep";
  launch.args = {"30"};
  ChildProcess child = ChildProcess::Spawn(launch);  // returns once the program runs
  std::ifstream in("/proc/" + std::to_string(child.pid()) + "/" + name);
  // The text is read to its end before Stop, since the /proc entry disappears once the child is
  // reaped. The pid returned is therefore that of a process already gone, good for comparing only.
  ProcFile file{child.pid(), std::string(std::istreambuf_iterator<char>(in), {})};
  EXPECT_TRUE(child.Stop({{SIGKILL, 10s}}));
  return file;
}

TEST(ChildProcessTest, StdioIsReadOnlyInAndWriteOnlyOut) {
  std::vector<int> modes;
  for (const char* fd : {"0", "1", "2"}) {
    const std::string info = ProcFileOfSleeper({}, std::string("fdinfo/") + fd).text;
    const size_t flags = info.find("flags:");
    ASSERT_NE(flags, std::string::npos) << info;
    // The flags are octal and hold more than the access mode: "0100001" masked with O_ACCMODE
    // leaves 1, which is O_WRONLY.
    modes.push_back(std::stoi(info.substr(flags + 6), nullptr, 8) & O_ACCMODE);
  }
  EXPECT_THAT(modes, ElementsAre(O_RDONLY, O_WRONLY, O_WRONLY));
}

// The signal mask and the ignored signals of /proc's status, as hexadecimal masks.
struct SignalMasks {
  unsigned long long blocked = 0;
  unsigned long long ignored = 0;
};
// A mask whose line is not found stays 0, the same as no signal at all; the test's checks for a
// set bit are what fail on an empty status text.
SignalMasks MasksOf(const std::string& status) {
  SignalMasks masks;
  for (const std::string& line : Lines(status)) {
    if (line.rfind("SigBlk:", 0) == 0) masks.blocked = std::stoull(line.substr(7), nullptr, 16);
    if (line.rfind("SigIgn:", 0) == 0) masks.ignored = std::stoull(line.substr(7), nullptr, 16);
  }
  return masks;
}
// Signal n sits at bit n - 1, so SIGHUP (1) is 0x1 and SIGPIPE (13) is 0x1000.
constexpr unsigned long long Bit(int sig) { return 1ULL << (sig - 1); }

TEST(ChildProcessTest, EmptySignalMaskAndTheAskedSignalsAtTheirDefault) {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &before), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction pipeBefore {};
  struct sigaction hupBefore {};
  // Ignored signals stay ignored across exec while caught ones fall back to their default, so
  // ignoring is the state that a child can inherit visibly.
  sigaction(SIGPIPE, &ignore, &pipeBefore);
  sigaction(SIGHUP, &ignore, &hupBefore);

  ChildStart reset;
  reset.defaultSignals = {SIGPIPE};
  const SignalMasks asked = MasksOf(ProcFileOfSleeper(reset, "status").text);
  const SignalMasks plain = MasksOf(ProcFileOfSleeper({}, "status").text);

  // Signal dispositions belong to the whole process, so they and the mask are put back before the
  // checks and later tests start from the usual state.
  sigaction(SIGHUP, &hupBefore, nullptr);
  sigaction(SIGPIPE, &pipeBefore, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);

  EXPECT_EQ(asked.blocked, 0u);
  EXPECT_EQ(plain.blocked, 0u);
  EXPECT_EQ(asked.ignored & Bit(SIGPIPE), 0u);
  EXPECT_NE(asked.ignored & Bit(SIGHUP), 0u) << "only the asked ones are reset";
  EXPECT_NE(plain.ignored & Bit(SIGPIPE), 0u);
}

// The session of a process, from its stat line in /proc.
pid_t SessionOf(const std::string& stat) {
  // The program name stands in parentheses and may itself hold spaces or parentheses, so the
  // fields are counted from the last ')'. "123 (sleep) S 100 123 123" leaves "S 100 123 123",
  // whose fourth field is the session.
  std::istringstream rest(stat.substr(stat.rfind(')') + 1));
  std::string state;
  pid_t parent = 0, group = 0, session = 0;
  rest >> state >> parent >> group >> session;
  return session;
}

TEST(ChildProcessTest, NewSessionOnlyWhenAsked) {
  ChildStart launch;
  launch.newSession = true;
  const ProcFile own = ProcFileOfSleeper(launch, "stat");
  // The leader of a new session gives it its own pid as the id.
  EXPECT_EQ(SessionOf(own.text), own.pid);
  EXPECT_EQ(SessionOf(ProcFileOfSleeper({}, "stat").text), getsid(0));
}

TEST(ChildProcessTest, ProgramIsLookedForOnPathOnlyWhenAsked) {
  ChildStart launch;
  launch.program = "sh";
  launch.args = {"-c", "exit 0"};
  EXPECT_THROW(ChildProcess::Spawn(launch), std::system_error) << "sh is no path here";
  launch.searchPath = true;
  ChildProcess child = ChildProcess::Spawn(launch);
  EXPECT_TRUE(child.WaitExit(10s));
}

TEST(ChildProcessTest, ProgramThatCannotBeExecutedThrowsItsError) {
  ChildStart launch;
  launch.program = "/nonexistent/pelmora-program";
  try {
    ChildProcess::Spawn(launch);
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

// The umask of a thread of ours, from its status in /proc.
mode_t UmaskOfThread(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Umask:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8);
  }
  // No umask has bits above 0777, so this value cannot be mistaken for a real one, and a status
  // that could not be read counts as a wrong umask in the watcher.
  return 07777;
}

TEST(ChildProcessTest, UmaskIsAddedForTheChildAlone) {
  const mode_t ours = umask(0);
  ChildStart launch;
  // These bits are 0022. They are or-ed into the umask in force: 0 gives 0022, while 027 already
  // holds them and stays 0027.
  launch.umaskAdded = S_IWGRP | S_IWOTH;
  EXPECT_EQ(Output(launch, "umask >&3"), "0022\n");
  EXPECT_EQ(Output({}, "umask >&3"), "0000\n");
  umask(027);
  EXPECT_EQ(Output(launch, "umask >&3"), "0027\n");
  // One call both restores the first umask and returns the one in force, which shows that the
  // spawns left 027 alone.
  EXPECT_EQ(umask(ours), 027u) << "ours stays";
}

// No thread of ours sees the child's umask, not even for the moment of the spawn.
TEST(ChildProcessTest, NoOtherThreadSeesTheChildsUmask) {
  bool ownAttributes = false;
  // Tried in a thread that ends at once, because unshare parts the calling thread's umask from
  // that of the others for good; the main thread must go on sharing its own.
  std::thread([&] { ownAttributes = unshare(CLONE_FS) == 0; }).join();
  if (!ownAttributes) GTEST_SKIP() << "unshare(CLONE_FS) refused here: the umask is set around";

  const mode_t ours = umask(0);
  const pid_t main = gettid();
  std::atomic<bool> done{false};
  std::atomic<int> seen{0};
  std::thread watcher([&] {
    while (!done) {
      if (UmaskOfThread(main) != 0) ++seen;
    }
  });
  ChildStart launch;
  launch.program = "/bin/true";
  launch.umaskAdded = S_IWGRP | S_IWOTH;
  // Repeated because the watcher only samples the umask: fifty spawns give it many chances to
  // catch a brief change.
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(ChildProcess::Spawn(launch).WaitExit(10s));
  done = true;
  watcher.join();
  umask(ours);
  EXPECT_EQ(seen, 0);
}

TEST(ChildProcessTest, PollReapsOnceWithTheWaitStatus) {
  ChildStart launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "exit 3"};
  ChildProcess child = ChildProcess::Spawn(launch);
  const pid_t pid = child.pid();
  EXPECT_GT(pid, 0);
  std::optional<int> status;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The loop must end at the first status, since Poll hands it out once and gives nullopt
  // afterwards.
  while (!status && std::chrono::steady_clock::now() < deadline) {
    status = child.Poll();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
  EXPECT_FALSE(child.running());
  EXPECT_EQ(child.Poll(), std::nullopt);
  EXPECT_EQ(child.pid(), pid) << "the pid stays known";
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "reaped";
}

TEST(ChildProcessTest, ChildReapedByAnotherWaiterIsNoLongerRunning) {
  ChildStart launch;
  launch.program = "/bin/true";
  ChildProcess child = ChildProcess::Spawn(launch);
  // The test takes the exit status itself, so the handle can learn only that the child is gone,
  // not how it ended.
  ASSERT_EQ(waitpid(child.pid(), nullptr, 0), child.pid());
  EXPECT_EQ(child.Poll(), std::nullopt);
  EXPECT_FALSE(child.running());
  EXPECT_TRUE(child.WaitExit(0ms));
}

// Signal 0 delivers nothing and only checks the pid. A dead child that is not yet reaped still
// exists, so false means that it was reaped too.
bool Exists(pid_t pid) { return kill(pid, 0) == 0; }

TEST(ChildProcessTest, HandleLetGoNeverSignalsTheChild) {
  ChildStart launch;
  launch.program = "/bin/sleep";
  launch.args = {"30"};
  pid_t pid = -1;
  {
    ChildProcess child = ChildProcess::Spawn(launch);
    pid = child.pid();
    EXPECT_FALSE(child.WaitExit(50ms));
  }
  EXPECT_TRUE(Exists(pid));
  kill(pid, SIGKILL);
  EXPECT_EQ(waitpid(pid, nullptr, 0), pid);
}

TEST(ChildProcessTest, StopEndsAtTheFirstSignalThatDoes) {
  ChildStart launch;
  launch.program = "/bin/sleep";
  launch.args = {"30"};
  ChildProcess child = ChildProcess::Spawn(launch);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(child.Stop({{SIGTERM, 10s}, {SIGKILL, 10s}}));
  // Far below the 10 s bound, so Stop returned on the exit itself and did not sit out its wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(child.running());
  EXPECT_FALSE(Exists(child.pid()));
}

TEST(ChildProcessTest, StopGoesOnToTheNextSignalAfterItsBound) {
  ChildStart launch;
  launch.program = "/bin/sh";
  // The ignored SIGTERM survives the exec, which also keeps the pid, so the signals reach a sleep
  // that ignores the first of them.
  launch.args = {"-c", "trap '' TERM; exec sleep 30"};
  ChildProcess child = ChildProcess::Spawn(launch);
  std::this_thread::sleep_for(100ms);  // until the trap is set
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(child.Stop({{SIGTERM, 300ms}})) << "SIGTERM is ignored";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_TRUE(child.running());
  EXPECT_TRUE(child.Stop({{SIGTERM, 100ms}, {SIGKILL, 10s}}));
  EXPECT_FALSE(child.running());
}

TEST(ChildProcessTest, StoppingNoProcessSignalsNothing) {
  ChildProcess none;
  EXPECT_EQ(none.pid(), -1);
  EXPECT_FALSE(none.running());
  // An empty handle has pid -1, and kill takes -1 as every process the caller may signal, so Stop
  // must return before it sends anything.
  EXPECT_TRUE(none.Stop({{SIGKILL, 0ms}}));
  EXPECT_TRUE(none.WaitExit(0ms));
}

TEST(ChildProcessTest, MovedHandleKeepsTheChild) {
  ChildStart launch;
  launch.program = "/bin/sleep";
  launch.args = {"30"};
  ChildProcess first = ChildProcess::Spawn(launch);
  const pid_t pid = first.pid();
  ChildProcess second = std::move(first);
  EXPECT_EQ(second.pid(), pid);
  EXPECT_TRUE(second.running());
  EXPECT_FALSE(first.running());  // NOLINT(bugprone-use-after-move): moved-from is none
  EXPECT_TRUE(second.Stop({{SIGKILL, 10s}}));
}

}  // namespace
}  // namespace pelmora
