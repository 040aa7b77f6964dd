#include "links/uno/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "links/uno/files.h"

extern char** environ;

namespace pelmora::uno {

namespace {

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
  size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  info.comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  rest >> info.state >> info.ppid;
  // Fields 6 to 21 lie between the parent and the start time.
  std::string skip;
  for (int field = 5; field <= 21 && rest; ++field) rest >> skip;
  rest >> info.startTime;
  return static_cast<bool>(rest);
}

std::map<pid_t, std::vector<pid_t>> ChildrenByParent() {
  std::map<pid_t, std::vector<pid_t>> children;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return children;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    ProcInfo info;
    if (ReadProcStat(static_cast<pid_t>(pid), info)) {
      children[info.ppid].push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(dir);
  return children;
}

}  // namespace

bool IsSafePipeName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name) {
    if (std::isalnum(c) == 0 && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

std::filesystem::path PipeSocketPath(const std::string& pipeName) {
  // osl's own choice of folder: /tmp when writable, else /var/tmp.
  std::string folder = access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp";
  return folder + "/OSL_PIPE_" + std::to_string(getuid()) + "_" + pipeName;
}

PipeState CheckPipeSocket(const std::filesystem::path& socket) {
  struct stat st {};
  if (lstat(socket.c_str(), &st) != 0) {
    return errno == ENOENT ? PipeState::Missing : PipeState::Refused;
  }
  if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) return PipeState::Refused;
  return PipeState::Ours;
}

bool CloseToOthers(const std::filesystem::path& socket) {
  return chmod(socket.c_str(), S_IRWXU) == 0;
}

std::vector<std::string> OfficeArguments(const WorkbookSettings& settings) {
  std::vector<std::string> args;
  if (!settings.profileDir.empty()) {
    args.push_back("-env:UserInstallation=" +
                   FileUrl(std::filesystem::absolute(settings.profileDir)));
  }
  args.push_back("--accept=pipe,name=" + settings.pipeName + ";urp;StarOffice.ComponentContext");
  args.push_back("--norestore");
  if (settings.headless) {
    for (const char* option : {"--headless", "--invisible", "--nologo", "--nodefault"}) {
      args.push_back(option);
    }
  }
  return args;
}

pid_t LaunchOffice(const WorkbookSettings& settings) {
  if (!IsSafePipeName(settings.pipeName)) return -1;
  std::string program = settings.sofficePath.empty() ? "soffice" : settings.sofficePath;
  std::vector<std::string> args = OfficeArguments(settings);
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The office lives on its own: no terminal signals of ours, no ignored SIGPIPE inherited.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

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
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<pid_t> next;
    for (pid_t parent : level) {
      for (pid_t child : children[parent]) {
        ProcInfo childInfo;
        if (ReadProcStat(child, childInfo) && childInfo.comm == "soffice.bin") return child;
        next.push_back(child);
      }
    }
    level = std::move(next);
  }
  return launcher;
}

unsigned long long ProcessStartTime(pid_t pid) {
  ProcInfo info;
  return pid > 0 && ReadProcStat(pid, info) ? info.startTime : 0;
}

bool ProcessGone(pid_t pid) {
  if (pid <= 0) return true;
  int status = 0;
  pid_t reaped = waitpid(pid, &status, WNOHANG);
  if (reaped == pid) return true;
  if (reaped == 0) return false;
  // Not a child of ours: gone once it no longer exists or only its zombie is left.
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  ProcInfo info;
  return !ReadProcStat(pid, info) || info.state == 'Z' || info.state == 'X';
}

bool EndProcess(pid_t pid, std::chrono::milliseconds bound, unsigned long long startTime) {
  if (pid <= 0 || ProcessGone(pid)) return true;
  if (startTime == 0) startTime = ProcessStartTime(pid);
  // Gone also when the pid now names another process.
  auto gone = [&] { return ProcessGone(pid) || ProcessStartTime(pid) != startTime; };
  auto signal = [&](int sig) {
    if (!gone()) kill(pid, sig);
  };
  auto waitGone = [&](std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!gone()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  signal(SIGCONT);
  signal(SIGTERM);
  if (waitGone(bound)) return true;
  signal(SIGKILL);
  return waitGone(bound);
}

}  // namespace pelmora::uno
