// The browser's side of a transport's pipes, played by a test: raw bytes in and out of an end.
#pragma once

#include <string>
#include <string_view>

#include "links/cdp/transport.h"

namespace pelmora::testing {

// Writes every byte to the end, waiting for room; false when it cannot.
bool WriteToEnd(cdp::PipeEnd end, std::string_view bytes);
// What the end holds now, at most max bytes, without waiting.
std::string ReadFromEnd(cdp::PipeEnd end, size_t max);

}  // namespace pelmora::testing
