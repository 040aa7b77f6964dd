// What a child is started with on Windows: CreateProcessW with a command line in UTF-16, the
// handles it is to inherit and no other, and a job object that ends it and its own children.
#pragma once

#include <string>
#include <vector>

namespace pelmora {

using ProcessId = unsigned long;  // a DWORD
inline constexpr ProcessId kNoProcess = 0;

// What a child is started with. Beyond what is asked here it gets our environment; each standard
// handle not given is the NUL device.
struct ChildStart {
  // A path (UTF-8), used as it is: cdp::FindProgram finds a program by name.
  std::string program;
  // The arguments after argv[0], which is program, as UTF-8; quoted as CommandLineToArgvW and
  // the C runtime split them back.
  std::vector<std::string> args;
  // Handles of ours (HANDLEs, inheritable) that the child inherits with the same values; it
  // inherits no other handle of ours.
  std::vector<void*> inherited;
  void* standardInput = nullptr;
  void* standardOutput = nullptr;
  void* standardError = nullptr;
  // The child, and every process that it starts, in a job that ends when the ChildProcess does,
  // or when this process ends however it ends.
  bool endWithUs = false;
};

// The child as the system knows it.
struct NativeChild {
  ProcessId pid = kNoProcess;
  bool running = false;
  void* process = nullptr;  // HANDLEs
  void* job = nullptr;
};

}  // namespace pelmora
