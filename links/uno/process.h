// The office as a process: its command line, its launch, its UNO pipe on disk, and ending it.
// Nothing here speaks UNO.
#pragma once

#include <sys/types.h>

#include <chrono>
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

// "file://" with each byte outside the unreserved set percent-encoded; path must be absolute.
std::string FileUrl(const std::filesystem::path& path);
// The local path a file URL names, or empty when it names none.
std::filesystem::path PathOfFileUrl(const std::string& url);

// soffice's arguments after the program name.
std::vector<std::string> OfficeArguments(const WorkbookSettings& settings);
// Starts the office detached in a session of its own; -1 when nothing could be spawned.
pid_t LaunchOffice(const WorkbookSettings& settings);

// The soffice.bin process at or below launcher (the launcher itself when it is the office),
// else launcher while it still runs, else -1.
pid_t FindOfficeProcess(pid_t launcher);
// True when the process is gone; reaps it when it is a child of ours.
bool ProcessGone(pid_t pid);
// Ends a process that we started: SIGCONT first (it may be stopped), SIGTERM, then SIGKILL once
// bound has passed. True when it is gone.
bool EndProcess(pid_t pid, std::chrono::milliseconds bound);

}  // namespace pelmora::uno
