/*
 * Moves raw bytes through a pipe handle: writes go out in pieces, and a read first peeks at what
 * has arrived.
 */
#include "tests/support/pipe_ends.h"

#include <windows.h>

namespace pelmora::testing {

bool WriteToEnd(cdp::PipeEnd end, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    // Capping each call at 1 MiB keeps the size within a DWORD.
    const DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(end, bytes.data(), size, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string ReadFromEnd(cdp::PipeEnd end, size_t max) {
  DWORD available = 0;
  if (!PeekNamedPipe(end, nullptr, 0, nullptr, &available, nullptr) || available == 0) return {};
  // With 10 bytes waiting and max 4, only 4 are asked for.
  std::string bytes(std::min<size_t>(available, max), '\0');
  DWORD n = 0;
  if (!ReadFile(end, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) n = 0;
  bytes.resize(n);
  return bytes;
}

}  // namespace pelmora::testing
