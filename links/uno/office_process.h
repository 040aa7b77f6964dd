// The office as a process: its command line, its launch and its UNO pipe on disk.
// Nothing here speaks UNO.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process.h"

namespace pelmora::uno {

// True for a name that can stand in the office's accept string without changing it.
bool IsSafePipeName(const std::string& name);

// The Unix socket that the office's pipe of this name lives in: osl names it for the user.
std::filesystem::path PipeSocketPath(const std::string& pipeName);

enum class PipeState { Missing, Ours, Refused };
// Ours only for a socket owned by this user; a file of another kind or owner is refused.
PipeState CheckPipeSocket(const std::filesystem::path& socket);
// Makes the socket reachable by its owner alone (connecting needs write permission).
bool CloseToOthers(const std::filesystem::path& socket);

// What the office is started with.
struct OfficeStart {
  // Empty: "soffice" looked up on PATH.
  std::string sofficePath;
  // The pipe that it accepts on; refused unless IsSafePipeName.
  std::string pipeName;
  // Empty: the user's own profile.
  std::filesystem::path profileDir;
  // No windows at all.
  bool headless = false;
};

// soffice's arguments after the program name.
std::vector<std::string> OfficeArguments(const OfficeStart& start);
// Starts the office (its launcher) detached in a session of its own; no process when nothing
// could be spawned.
ChildProcess LaunchOffice(const OfficeStart& start);

}  // namespace pelmora::uno
