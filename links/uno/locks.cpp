#include "links/uno/locks.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "links/uno/files.h"

namespace pelmora::uno {

namespace {

// Empty for anything that cannot be read: a folder in a lock file's place makes the stream throw.
std::string ReadWhole(const std::filesystem::path& file, size_t limit) {
  std::string bytes;
  try {
    std::ifstream in(file, std::ios::binary);
    char c;
    while (bytes.size() < limit && in.get(c)) bytes += c;
  } catch (const std::exception&) {
    return {};
  }
  return bytes;
}

// The NUL-separated strings of a /proc file (cmdline, environ).
std::vector<std::string> ProcStrings(const std::filesystem::path& file) {
  std::vector<std::string> strings;
  std::string bytes = ReadWhole(file, size_t{1} << 20);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    strings.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return strings;
}

std::string ThisHost() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string ThisUser() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

// The profile that an office process runs with, from its command line, else from its environment
// as the office's bootstrap finds its default; nullopt when that cannot be told.
std::optional<std::filesystem::path> ProfileOf(const std::filesystem::path& process,
                                               const std::vector<std::string>& cmdline) {
  static const std::string kOption = "-env:UserInstallation=";
  for (const std::string& arg : cmdline) {
    if (arg.compare(0, kOption.size(), kOption) == 0) {
      return PathOfFileUrl(arg.substr(kOption.size()));
    }
  }
  std::string home;
  std::string config;
  for (const std::string& entry : ProcStrings(process / "environ")) {
    if (entry.compare(0, 17, "UserInstallation=") == 0) return PathOfFileUrl(entry.substr(17));
    if (entry.compare(0, 16, "XDG_CONFIG_HOME=") == 0) config = entry.substr(16);
    if (entry.compare(0, 5, "HOME=") == 0) home = entry.substr(5);
  }
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (config.empty()) return std::nullopt;
  return std::filesystem::path(config) / "libreoffice" / "4";
}

// The office may write its host's full name where gethostname gives the short one.
bool SameHost(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const std::string& shorter = a.size() < b.size() ? a : b;
  const std::string& longer = a.size() < b.size() ? b : a;
  return longer.compare(0, shorter.size(), shorter) == 0 && longer[shorter.size()] == '.';
}

// True when an office process of this user runs with the profile, or one runs whose profile
// cannot be told.
bool OfficeOfProfileRuns(const std::filesystem::path& profile) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat owner {};
    if (stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != getuid()) continue;
    const std::vector<std::string> cmdline = ProcStrings(entry.path() / "cmdline");
    if (cmdline.empty()) continue;
    const std::string program = std::filesystem::path(cmdline.front()).filename().string();
    if (program != "soffice.bin") continue;
    const std::optional<std::filesystem::path> runs = ProfileOf(entry.path(), cmdline);
    if (!runs || SameFolder(*runs, profile)) return true;
  }
  return false;
}

}  // namespace

std::filesystem::path LockFileOf(const std::filesystem::path& path) {
  return path.parent_path() / (".~lock." + path.filename().string() + "#");
}

std::optional<LockOwner> ReadLockFile(const std::filesystem::path& lockFile) {
  const std::string bytes = ReadWhole(lockFile, 64 * 1024);
  std::vector<std::string> fields(1);
  bool ended = false;
  for (size_t i = 0; i < bytes.size() && !ended; ++i) {
    const char c = bytes[i];
    if (c == '\\' && i + 1 < bytes.size()) {
      fields.back() += bytes[++i];
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == ';') {
      ended = true;
    } else {
      fields.back() += c;
    }
  }
  if (!ended || fields.size() < 5) return std::nullopt;
  return LockOwner{fields[1], fields[2], fields[4]};
}

bool IsStaleLock(const LockOwner& owner) {
  if (!SameHost(owner.host, ThisHost())) return false;
  if (owner.user.empty() || owner.user != ThisUser()) return false;
  const std::filesystem::path profile = PathOfFileUrl(owner.profileUrl);
  if (profile.empty()) return false;
  return !OfficeOfProfileRuns(profile);
}

}  // namespace pelmora::uno
