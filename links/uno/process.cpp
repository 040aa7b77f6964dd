#include "links/uno/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "links/uno/files.h"

extern char** environ;

namespace pelmora::uno {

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
  // The office creates its pipe's socket, and the user's files, under the umask it starts with:
  // the user's own with no write for group and others, so that no other account can connect
  // before the socket is made private, while saved files keep their usual modes. spawn has no
  // umask of its own to give, so the child takes ours at the moment it is made; files that
  // another thread of ours creates in that moment come out no more open than the user's umask.
  // The umask is read only by setting one: a private one for that instant.
  const mode_t usersUmask = umask(077);
  umask(usersUmask | S_IWGRP | S_IWOTH);
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  umask(usersUmask);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace pelmora::uno
