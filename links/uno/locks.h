// The office's lock files: the ".~lock.NAME#" file that it keeps beside a document while that is
// open, and whether the office that wrote one still runs. Nothing here speaks UNO.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelmora::uno {

// The lock file that the office keeps for the document at path.
std::filesystem::path LockFileOf(const std::filesystem::path& path);

// What a lock file says of its owner: ",SYSTEM USER,HOST,DATE TIME,PROFILE URL;" with "\" before
// a ",", ";" or "\" inside a field (the office writes no process id).
struct LockOwner {
  std::string user;
  std::string host;
  std::string profileUrl;
};
std::optional<LockOwner> ReadLockFile(const std::filesystem::path& lockFile);

// True when the lock cannot be anyone's any more: it names this machine and this user, and no
// office of that profile runs here. A lock of another machine or user is never taken as stale:
// their offices cannot be seen from here.
bool IsStaleLock(const LockOwner& owner);

}  // namespace pelmora::uno
