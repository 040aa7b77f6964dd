// The browser's end of --remote-debugging-pipe, one pipe each way: JSON messages ended by a NUL
// byte, or (--remote-debugging-pipe=cbor) CBOR messages, each framed by its own envelope.
// Nothing here knows what the messages mean.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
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
  // end is gone or stays full until deadline; nothing is written after that, as a message cut
  // short would garble the stream.
  bool Send(std::string_view message, Clock::time_point deadline);

  // Appends every complete message that can be read without waiting. False once the browser's
  // end has closed or the stream is garbled; the descriptors stay open until Close. One thread
  // may read while another sends.
  bool ReadAvailable(std::vector<std::string>& out);
  int readFd() const { return readFd_; }

  // Hands back a message's bytes once they are no longer needed: the next large message is
  // read into them instead of memory fresh from the system. Any thread.
  void Recycle(std::string bytes);

  bool closed() const { return closed_ || broken_; }
  // Not while another thread reads or sends.
  void Close();

 private:
  // Moves the complete messages at the start of buffer_ to out; false for a garbled stream.
  bool CutMessages(std::vector<std::string>& out);

  int readFd_;
  int writeFd_;
  std::string buffer_;             // the start of a message not yet complete
  std::unique_ptr<char[]> chunk_;  // what one read takes
  std::mutex spareMutex_;
  std::string spare_;              // a message's bytes handed back, for the next one
  size_t scanned_ = 0;             // bytes of buffer_ already searched for the NUL
  Wire wire_ = Wire::Json;
  bool closed_ = false;
  bool broken_ = false;  // a send failed
};

}  // namespace pelmora::cdp
