// The browser's end of --remote-debugging-pipe, one pipe each way: JSON messages ended by a NUL
// byte, or (--remote-debugging-pipe=cbor) CBOR messages, each framed by its own envelope.
// Nothing here knows what the messages mean.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::cdp {

using Clock = std::chrono::steady_clock;

enum class Wire { Json, Cbor };

class PipeTransport {
 public:
  // Takes both descriptors: readFd carries the browser's messages, writeFd ours.
  PipeTransport(int readFd, int writeFd);
  ~PipeTransport();
  PipeTransport(const PipeTransport&) = delete;
  PipeTransport& operator=(const PipeTransport&) = delete;

  // How messages are framed; set before the first message passes.
  void SetWire(Wire wire) { wire_ = wire; }
  Wire wire() const { return wire_; }

  // Writes one whole message (a CBOR message carries its frame already). False when the browser's
  // end is gone or stays full until deadline; the transport is closed then, as a message cut short
  // would garble the stream.
  bool Send(std::string_view message, Clock::time_point deadline);

  // Waits at most timeout for data, then appends every complete message read to out. Returns
  // false once the browser's end has closed (messages read before that are still delivered).
  bool Receive(std::chrono::milliseconds timeout, std::vector<std::string>& out);

  // Hands back a message's bytes once they are no longer needed: the next large message is
  // read into them instead of memory fresh from the system.
  void Recycle(std::string bytes);

  bool closed() const { return closed_; }
  void Close();

 private:
  bool ReadAvailable(std::vector<std::string>& out);
  // Moves the complete messages at the start of buffer_ to out; false for a garbled stream.
  bool CutMessages(std::vector<std::string>& out);

  int readFd_;
  int writeFd_;
  std::string buffer_;             // the start of a message not yet complete
  std::unique_ptr<char[]> chunk_;  // what one read takes
  std::string spare_;              // a message's bytes handed back, for the next one
  size_t scanned_ = 0;             // bytes of buffer_ already searched for the NUL
  Wire wire_ = Wire::Json;
  bool closed_ = false;
};

}  // namespace pelmora::cdp
