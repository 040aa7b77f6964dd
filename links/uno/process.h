// The office as a process: its command line, its launch and its UNO pipe on disk.
// Nothing here speaks UNO.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "links/workbook.h"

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

// soffice's arguments after the program name.
std::vector<std::string> OfficeArguments(const WorkbookSettings& settings);
// Starts the office detached in a session of its own; -1 when nothing could be spawned.
pid_t LaunchOffice(const WorkbookSettings& settings);

}  // namespace pelmora::uno
