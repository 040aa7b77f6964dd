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

// soffice's arguments after the program name.
std::vector<std::string> OfficeArguments(const WorkbookSettings& settings);
// Starts the office detached in a session of its own; -1 when nothing could be spawned.
pid_t LaunchOffice(const WorkbookSettings& settings);

// The soffice.bin process at or below launcher (the launcher itself when it is the office),
// else launcher while it still runs, else -1.
pid_t FindOfficeProcess(pid_t launcher);
// When the process began (clock ticks after boot), 0 when there is no such process. A pid and its
// start time name one process for good, since pids are reused.
unsigned long long ProcessStartTime(pid_t pid);
// True when the process is gone; reaps it when it is a child of ours.
bool ProcessGone(pid_t pid);
// Ends a process that we started: SIGCONT first (it may be stopped), SIGTERM, then SIGKILL once
// bound has passed. With a start time, signals only go to the process that began then. True when
// it is gone.
bool EndProcess(pid_t pid, std::chrono::milliseconds bound, unsigned long long startTime = 0);

}  // namespace pelmora::uno
