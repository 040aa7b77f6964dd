// The browser's end of --remote-debugging-pipe: JSON messages ended by a NUL byte, one pipe
// each way. Nothing here knows what the messages mean.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::cdp {

using Clock = std::chrono::steady_clock;

class PipeTransport {
 public:
  // Takes both descriptors: readFd carries the browser's messages, writeFd ours.
  PipeTransport(int readFd, int writeFd);
  ~PipeTransport();
  PipeTransport(const PipeTransport&) = delete;
  PipeTransport& operator=(const PipeTransport&) = delete;

  // Writes one whole message. False when the browser's end is gone or stays full until deadline;
  // the transport is closed then, as a message cut short would garble the stream.
  bool Send(std::string_view message, Clock::time_point deadline);

  // Waits at most timeout for data, then appends every complete message read to out. Returns
  // false once the browser's end has closed (messages read before that are still delivered).
  bool Receive(std::chrono::milliseconds timeout, std::vector<std::string>& out);

  bool closed() const { return closed_; }
  void Close();

 private:
  bool ReadAvailable(std::vector<std::string>& out);

  int readFd_;
  int writeFd_;
  std::string buffer_;
  size_t scanned_ = 0;  // bytes of buffer_ already searched for the NUL
  bool closed_ = false;
};

}  // namespace pelmora::cdp
