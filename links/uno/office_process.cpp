#include "links/uno/office_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <system_error>

#include "links/uno/files.h"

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

std::vector<std::string> OfficeArguments(const OfficeStart& start) {
  std::vector<std::string> args;
  if (!start.profileDir.empty()) {
    args.push_back("-env:UserInstallation=" + FileUrl(std::filesystem::absolute(start.profileDir)));
  }
  args.push_back("--accept=pipe,name=" + start.pipeName + ";urp;StarOffice.ComponentContext");
  args.push_back("--norestore");
  if (start.headless) {
    for (const char* option : {"--headless", "--invisible", "--nologo", "--nodefault"}) {
      args.push_back(option);
    }
  }
  return args;
}

ChildProcess LaunchOffice(const OfficeStart& start) {
  if (!IsSafePipeName(start.pipeName)) return {};
  ChildStart child;
  child.program = start.sofficePath.empty() ? "soffice" : start.sofficePath;
  child.searchPath = true;
  child.args = OfficeArguments(start);
  // The office lives on its own: no terminal signals of ours, no ignored SIGPIPE inherited.
  child.newSession = true;
  child.defaultSignals = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD};
  // The office creates its pipe's socket, and the user's files, under the umask it starts with:
  // the user's own with no write for group and others, so that no other account can connect
  // before the socket is made private, while saved files keep their usual modes.
  child.umaskAdded = S_IWGRP | S_IWOTH;
  try {
    return ChildProcess::Spawn(child);
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace pelmora::uno
