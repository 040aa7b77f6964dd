// The browser's end of --remote-debugging-pipe, one pipe each way: JSON messages ended by a NUL
// byte, or (--remote-debugging-pipe=cbor) CBOR messages, each framed by its own envelope.
// Nothing here knows what the messages mean.
//
// The transport owns the pipes' waits: the reader's wait for the browser's messages, the end of
// that wait when the connection closes, and a send's wait for room in a full pipe. The pipes
// themselves differ between systems (posix/transport.cpp: descriptors and poll; win/transport.cpp:
// overlapped named-pipe ends and events); the framing is shared (transport.cpp).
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

// One end of a pipe as the system has it: a descriptor, or a Windows HANDLE.
#ifdef _WIN32
using PipeEnd = void*;
inline constexpr PipeEnd kNoPipeEnd = nullptr;
#else
using PipeEnd = int;
inline constexpr PipeEnd kNoPipeEnd = -1;
#endif

class PipeTransport {
 public:
  // Takes both ends: readEnd carries the browser's messages, writeEnd ours. On Windows both are
  // ends opened for overlapped use, as OpenPipes makes them.
  PipeTransport(PipeEnd readEnd, PipeEnd writeEnd);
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
  // end has closed or the stream is garbled; the ends stay open until Close. One thread may read
  // while another sends.
  bool ReadAvailable(std::vector<std::string>& out);

  // The reader's wait: true once something can be read (or the browser's end has closed), false
  // when timeout passed first or StopWaiting was called. A negative timeout waits without bound.
  // The thread that reads is the one that waits.
  bool WaitReadable(std::chrono::milliseconds timeout);
  // Whether something can be read now (or the browser's end has closed). Any thread.
  bool Readable() const;
  // Ends the reader's wait, and makes every later one return false at once. Any thread.
  void StopWaiting();

  // Hands back a message's bytes once they are no longer needed: the next large message is
  // read into them instead of memory fresh from the system. Any thread.
  void Recycle(std::string bytes);

  bool closed() const { return closed_ || broken_; }
  // Not while another thread reads, waits or sends.
  void Close();

 private:
  struct Ends;  // the system's pipe ends and what waits on them

  // Writes bytes whole, waiting for room until deadline; false when it cannot.
  bool WriteAll(std::string_view bytes, Clock::time_point deadline);
  // Moves the complete messages at the start of buffer_ to out; false for a garbled stream.
  bool CutMessages(std::vector<std::string>& out);
  // Takes bytes just read: every message they complete goes to out. False for a garbled stream.
  bool Take(const char* bytes, size_t size, std::vector<std::string>& out);

  std::unique_ptr<Ends> ends_;
  std::string buffer_;             // the start of a message not yet complete
  std::unique_ptr<char[]> chunk_;  // what one read takes
  std::mutex spareMutex_;
  std::string spare_;              // a message's bytes handed back, for the next one
  size_t scanned_ = 0;             // bytes of buffer_ already searched for the NUL
  Wire wire_ = Wire::Json;
  bool closed_ = false;
  bool broken_ = false;  // a send failed
};

// What one read of the pipe takes at most.
inline constexpr size_t kPipeReadChunk = 256 * 1024;

// A new pair of pipes to a browser: the transport on our ends, and the browser's ends, which
// reads our commands and writes its messages. The browser's ends are to be handed to the child
// (inheritable on Windows, closed on exec on POSIX until placed) and closed with CloseEnd once it
// has them. Throws std::system_error when the system gives no pipe.
struct BrowserEnds {
  PipeEnd reads = kNoPipeEnd;
  PipeEnd writes = kNoPipeEnd;
};
std::unique_ptr<PipeTransport> OpenPipes(BrowserEnds& browser);
void CloseEnd(PipeEnd& end);

}  // namespace pelmora::cdp
