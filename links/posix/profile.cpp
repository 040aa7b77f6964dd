// POSIX: folders under the user's data folder, made under umask 077 and set to 0700.
#include "links/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace pelmora {

std::filesystem::path DefaultProfileDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::filesystem::path(data) / "pelmora" / "chromium";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".local" / "share" / "pelmora" / "chromium";
}

bool MakePrivateFolder(const std::filesystem::path& dir) {
  const mode_t umaskBefore = umask(077);
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  const bool made = mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
  umask(umaskBefore);
  // A folder that was already there keeps its mode otherwise.
  return made && chmod(dir.c_str(), 0700) == 0;
}

PrivateFiles::PrivateFiles() : before_(umask(077)) {}

PrivateFiles::~PrivateFiles() { umask(static_cast<mode_t>(before_)); }

bool BrowserNeedsNoSandbox() { return geteuid() == 0; }

}  // namespace pelmora
