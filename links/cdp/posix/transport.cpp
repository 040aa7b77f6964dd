// POSIX: non-blocking descriptors, poll, and a pipe of its own that ends the reader's wait.
#include "links/cdp/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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

int PollTimeout(std::chrono::milliseconds timeout) {
  return timeout.count() < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeout.count(), 1 << 30));
}

constexpr int kPipeBytes = 1 << 20;  // the most an unprivileged process gets by default

}  // namespace

struct PipeTransport::Ends {
  int read = -1;
  int write = -1;
  int wake[2] = {-1, -1};  // written once, by StopWaiting
};

PipeTransport::PipeTransport(PipeEnd readEnd, PipeEnd writeEnd) : ends_(std::make_unique<Ends>()) {
  ends_->read = readEnd;
  ends_->write = writeEnd;
  if (pipe2(ends_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    Close();
    throw std::system_error(error, std::generic_category(), "pipe2");
  }
  SetNonBlocking(ends_->read);
  SetNonBlocking(ends_->write);
#ifdef F_SETPIPE_SZ
  // Room for a whole page's markup: with the default 64 KB the browser's writer waits for us
  // after every piece of a large message. Where the system allows less, the pipe stays as it is.
  fcntl(ends_->read, F_SETPIPE_SZ, kPipeBytes);
#endif
}

PipeTransport::~PipeTransport() {
  Close();
  for (int& fd : ends_->wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void PipeTransport::Close() {
  if (ends_->read >= 0) close(ends_->read);
  if (ends_->write >= 0) close(ends_->write);
  ends_->read = ends_->write = -1;
  closed_ = true;
}

bool PipeTransport::WriteAll(std::string_view bytes, Clock::time_point deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(ends_->write, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{ends_->write, POLLOUT, 0};
      const int wait = MillisUntil(deadline);
      if (wait > 0 && poll(&p, 1, wait) >= 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
      if (wait > 0 && errno == EINTR) continue;
    }
    return false;
  }
  return true;
}

bool PipeTransport::ReadAvailable(std::vector<std::string>& out) {
  if (closed_) return false;
  if (!chunk_) chunk_ = std::make_unique<char[]>(kPipeReadChunk);
  for (;;) {
    const ssize_t n = read(ends_->read, chunk_.get(), kPipeReadChunk);
    if (n > 0) {
      // Bytes that cannot begin a message leave no way to find the next one.
      if (!Take(chunk_.get(), static_cast<size_t>(n), out)) break;
      // Less than asked for: the pipe is empty now, and the wait tells when more comes.
      if (static_cast<size_t>(n) < kPipeReadChunk) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    break;
  }
  return false;
}

bool PipeTransport::WaitReadable(std::chrono::milliseconds timeout) {
  for (;;) {
    pollfd fds[2] = {{ends_->read, POLLIN, 0}, {ends_->wake[0], POLLIN, 0}};
    const int n = poll(fds, 2, PollTimeout(timeout));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;  // the read tells what is wrong
    if (fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

bool PipeTransport::Readable() const {
  pollfd p{ends_->read, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && p.revents != 0;
}

void PipeTransport::StopWaiting() {
  const char wake = 1;
  if (write(ends_->wake[1], &wake, 1) < 0) {
    // Full: the reader wakes all the same.
  }
}

std::unique_ptr<PipeTransport> OpenPipes(BrowserEnds& browser) {
  int commands[2], messages[2];
  if (pipe2(commands, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  if (pipe2(messages, O_CLOEXEC) != 0) {
    const int error = errno;
    close(commands[0]);
    close(commands[1]);
    throw std::system_error(error, std::generic_category(), "pipe2");
  }
  browser.reads = commands[0];
  browser.writes = messages[1];
  return std::make_unique<PipeTransport>(messages[0], commands[1]);
}

void CloseEnd(PipeEnd& end) {
  if (end >= 0) close(end);
  end = -1;
}

}  // namespace pelmora::cdp
