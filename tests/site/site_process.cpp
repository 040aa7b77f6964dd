/*
 * Runs the test site as a child process and talks to it one line at a time over a socket pair that
 * is the child's standard input and output. The constructor spawns the child, takes the address it
 * writes first and asks for its page addresses with the same Ask that later commands use. Ask
 * sends a command and takes the next line from ReadLine, which keeps later bytes in pending_;
 * answers are matched to commands by order alone, so calls must not overlap. End closes the
 * channel, which the child sees as the end of its input.
 */
#include "tests/site/site_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifndef PELMORA_SITE_EXE
#define PELMORA_SITE_EXE "pelmora-test-site"
#endif

namespace pelmora::testsite {
namespace {

using Clock = std::chrono::steady_clock;
// Starting takes the site up to 5 s when the port is slow to accept; a command takes no time.
constexpr std::chrono::milliseconds kAnswerLimit{10000};
// Its stop cuts open connections within about 100 ms; the rest is a margin for a loaded machine.
constexpr std::chrono::milliseconds kEndLimit{10000};

std::runtime_error Failure(const std::string& what) {
  return std::runtime_error("test site process: " + what);
}

}  // namespace

SiteProcess::SiteProcess(SiteOptions options, std::string program) {
  // One socket for both directions: a write to a site that has gone fails with EPIPE instead of
  // raising SIGPIPE in this process.
  int ends[2];
  // Close-on-exec keeps stray copies of both ends out of programs started meanwhile; a copy of our
  // end held elsewhere would hide the end of input from the site.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::system_error(errno, std::generic_category(), "socketpair");
  }
  ChildStart start;
  start.program = program.empty() ? std::string(PELMORA_SITE_EXE) : std::move(program);
  start.args = {"--control", "--page-bytes", std::to_string(options.pageBytes), "--port",
                std::to_string(options.port)};
  if (options.subresources) start.args.push_back("--subresources");
  start.descriptors = {{ends[1], 0}, {ends[1], 1}, {STDERR_FILENO, 2}};
  try {
    child_ = ChildProcess::Spawn(start);
  } catch (...) {
    ::close(ends[0]);
    ::close(ends[1]);
    throw;
  }
  ::close(ends[1]);
  // Our copy of the child's end is closed by now, so the child's exit ends the stream and ReadLine
  // fails at once instead of waiting out its limit.
  channel_ = ends[0];
  try {
    baseUrl_ = ReadLine();
    const size_t colon = baseUrl_.rfind(':');
    port_ = colon == std::string::npos ? 0 : std::atoi(baseUrl_.c_str() + colon + 1);
    if (!baseUrl_.starts_with("http://127.0.0.1:") || port_ <= 0) {
      throw Failure("not an address of the site: " + baseUrl_);
    }
    std::istringstream urls(Ask("urls"));
    if (!(urls >> listingUrl_ >> soldUrl_ >> makerUrl_ >> otherUrl_)) {
      throw Failure("the site did not tell its pages' addresses");
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the child and the
    // channel are released here.
    End();
    throw;
  }
}

SiteProcess::~SiteProcess() { End(); }

void SiteProcess::End() {
  if (channel_ >= 0) {
    ::close(channel_);  // the end of its input
    channel_ = -1;
  }
  if (!child_.WaitExit(kEndLimit)) child_.Stop({{SIGKILL, std::chrono::milliseconds(2000)}});
}

void SiteProcess::SetPageBytes(size_t pageBytes) {
  Ask("page-bytes " + std::to_string(pageBytes));
}

int SiteProcess::SearchCount() {
  const std::string answer = Ask("searches");
  char* end = nullptr;
  const long count = std::strtol(answer.c_str(), &end, 10);
  // The whole line must be a number: "12x" leaves end at the x, and an empty answer, which strtol
  // reads as 0, is caught apart.
  if (answer.empty() || *end != '\0' || count < 0) throw Failure("not a count: " + answer);
  return static_cast<int>(count);
}

std::string SiteProcess::Ask(const std::string& command) {
  const std::string line = command + "\n";
  // A send may take part of the line, so the rest is sent from where it stopped.
  for (size_t sent = 0; sent < line.size();) {
    const ssize_t n = ::send(channel_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure("the site has gone (" + std::string(std::strerror(errno)) + ")");
    sent += static_cast<size_t>(n);
  }
  std::string answer = ReadLine();
  if (answer.starts_with("error: ")) throw Failure(command + ": " + answer.substr(7));
  return answer;
}

std::string SiteProcess::ReadLine() {
  const auto deadline = Clock::now() + kAnswerLimit;
  for (;;) {
    // Looking in pending_ first returns a line that came along with an earlier one without polling
    // for more.
    if (const size_t newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    // The deadline is set once per line, so bytes that trickle in or interrupted polls do not
    // extend it.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw Failure("no answer within " + std::to_string(kAnswerLimit.count()) + " ms");
    pollfd p{channel_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(channel_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "recv");
    if (n == 0) throw Failure("the site ended before it answered");
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace pelmora::testsite
