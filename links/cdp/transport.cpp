#include "links/cdp/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "links/cdp/cbor.h"

namespace pelmora::cdp {

namespace {

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int MillisUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

constexpr size_t kReadChunk = 256 * 1024;
constexpr int kPipeBytes = 1 << 20;  // the most an unprivileged process gets by default

}  // namespace

PipeTransport::PipeTransport(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {
  SetNonBlocking(readFd_);
  SetNonBlocking(writeFd_);
#ifdef F_SETPIPE_SZ
  // Room for a whole page's markup: with the default 64 KB the browser's writer waits for us
  // after every piece of a large message. Where the system allows less, the pipe stays as it is.
  fcntl(readFd_, F_SETPIPE_SZ, kPipeBytes);
#endif
}

PipeTransport::~PipeTransport() { Close(); }

void PipeTransport::Close() {
  if (readFd_ >= 0) close(readFd_);
  if (writeFd_ >= 0) close(writeFd_);
  readFd_ = writeFd_ = -1;
  closed_ = true;
}

bool PipeTransport::Send(std::string_view message, Clock::time_point deadline) {
  if (closed()) return false;
  std::string framed;
  framed.reserve(message.size() + 1);
  framed.append(message);
  if (wire_ == Wire::Json) framed.push_back('\0');
  size_t done = 0;
  while (done < framed.size()) {
    const ssize_t n = write(writeFd_, framed.data() + done, framed.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{writeFd_, POLLOUT, 0};
      const int wait = MillisUntil(deadline);
      if (wait > 0 && poll(&p, 1, wait) >= 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
      if (wait > 0 && errno == EINTR) continue;
    }
    broken_ = true;
    return false;
  }
  return true;
}

bool PipeTransport::CutMessages(std::vector<std::string>& out) {
  size_t begin = 0;
  if (wire_ == Wire::Json) {
    for (size_t end; (end = buffer_.find('\0', scanned_)) != std::string::npos;) {
      out.emplace_back(buffer_, begin, end - begin);
      begin = scanned_ = end + 1;
    }
    buffer_.erase(0, begin);
    scanned_ = buffer_.size();
    return true;
  }
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(begin);
    const int64_t length = cbor::MessageLength(rest);
    if (length < 0) return false;
    if (length == 0) break;
    const size_t size = static_cast<size_t>(length);
    if (size > rest.size()) {
      // A message on its way: room for all of it at once, not grown piece by piece.
      if (begin == 0 && size > buffer_.capacity()) buffer_.reserve(size);
      break;
    }
    if (begin == 0 && size == buffer_.size()) {
      out.push_back(std::move(buffer_));  // a large message mostly comes alone
      {
        std::lock_guard<std::mutex> lock(spareMutex_);
        buffer_ = std::move(spare_);
        spare_ = std::string();
      }
      buffer_.clear();
      return true;
    }
    out.emplace_back(buffer_, begin, size);
    begin += size;
  }
  buffer_.erase(0, begin);
  if (begin > 0) return CutMessages(out);  // the rest now starts the buffer: room for it too
  return true;
}

void PipeTransport::Recycle(std::string bytes) {
  std::lock_guard<std::mutex> lock(spareMutex_);
  if (bytes.capacity() > spare_.capacity()) spare_ = std::move(bytes);
}

bool PipeTransport::ReadAvailable(std::vector<std::string>& out) {
  if (closed_) return false;
  if (!chunk_) chunk_ = std::make_unique<char[]>(kReadChunk);
  for (;;) {
    const ssize_t n = read(readFd_, chunk_.get(), kReadChunk);
    if (n > 0) {
      buffer_.append(chunk_.get(), static_cast<size_t>(n));
      // Bytes that cannot begin a message leave no way to find the next one.
      if (!CutMessages(out)) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    break;
  }
  return false;
}

}  // namespace pelmora::cdp
