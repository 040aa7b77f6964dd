/*
 * Moves raw bytes through a descriptor with plain write and read calls, looping over partial
 * writes but reading only once.
 */
#include "tests/support/pipe_ends.h"

#include <fcntl.h>
#include <unistd.h>

namespace pelmora::testing {

bool WriteToEnd(cdp::PipeEnd end, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(end, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string ReadFromEnd(cdp::PipeEnd end, size_t max) {
  std::string bytes(max, '\0');
  fcntl(end, F_SETFL, O_NONBLOCK);
  const ssize_t n = read(end, bytes.data(), bytes.size());
  // An empty pipe (-1) and a closed one (0) both give an empty string.
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

}  // namespace pelmora::testing
