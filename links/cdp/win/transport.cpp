// Windows: named-pipe ends of ours opened for overlapped use, one read always under way into
// the chunk, and events to wait on: the read's, and one that StopWaiting sets. Anonymous pipes
// have no overlapped reads, and without them the reader could not be woken to stop.
#include "links/cdp/transport.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>

namespace pelmora::cdp {

namespace {

constexpr DWORD kPipeBytes = 1 << 20;  // room for a page's markup, as on POSIX

DWORD MillisUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<int64_t>(left.count(), 1 << 30));
}

[[noreturn]] void ThrowLastError(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

HANDLE NewEvent(bool set) {
  HANDLE event = CreateEventW(nullptr, TRUE, set ? TRUE : FALSE, nullptr);
  if (!event) ThrowLastError("CreateEvent");
  return event;
}

void CloseIfOpen(HANDLE& handle) {
  if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

struct PipeTransport::Ends {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  OVERLAPPED reading{};  // its event is set while a read has completed and not been taken
  OVERLAPPED writing{};
  HANDLE stop = nullptr;
  // Set by the reader, asked by Readable on any thread.
  std::atomic<bool> readUnderWay{false};
  std::atomic<bool> ended{false};  // the browser's end has closed
};

PipeTransport::PipeTransport(PipeEnd readEnd, PipeEnd writeEnd) : ends_(std::make_unique<Ends>()) {
  ends_->read = readEnd;
  ends_->write = writeEnd;
  try {
    ends_->reading.hEvent = NewEvent(false);
    ends_->writing.hEvent = NewEvent(false);
    ends_->stop = NewEvent(false);
  } catch (...) {
    Close();
    CloseIfOpen(ends_->reading.hEvent);
    CloseIfOpen(ends_->writing.hEvent);
    throw;
  }
  chunk_ = std::make_unique<char[]>(kPipeReadChunk);
}

PipeTransport::~PipeTransport() {
  Close();
  CloseIfOpen(ends_->reading.hEvent);
  CloseIfOpen(ends_->writing.hEvent);
  CloseIfOpen(ends_->stop);
}

void PipeTransport::Close() {
  if (ends_->read && ends_->readUnderWay) {
    // The read writes into the chunk until it is cancelled and done.
    CancelIoEx(ends_->read, &ends_->reading);
    DWORD n = 0;
    GetOverlappedResult(ends_->read, &ends_->reading, &n, TRUE);
    ends_->readUnderWay = false;
  }
  CloseIfOpen(ends_->read);
  CloseIfOpen(ends_->write);
  closed_ = true;
}

bool PipeTransport::WriteAll(std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30));
    DWORD n = 0;
    // What was written is told by the overlapped result, also when the write completes at once.
    if (!WriteFile(ends_->write, bytes.data(), size, nullptr, &ends_->writing)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;  // the browser's end is gone
      if (WaitForSingleObject(ends_->writing.hEvent, MillisUntil(deadline)) != WAIT_OBJECT_0) {
        // Full until the deadline: the write is taken back, and nothing more goes.
        CancelIoEx(ends_->write, &ends_->writing);
        GetOverlappedResult(ends_->write, &ends_->writing, &n, TRUE);
        return false;
      }
    }
    if (!GetOverlappedResult(ends_->write, &ends_->writing, &n, FALSE) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

bool PipeTransport::ReadAvailable(std::vector<std::string>& out) {
  if (closed_ || ends_->ended) return false;
  for (;;) {
    if (ends_->readUnderWay) {
      DWORD n = 0;
      if (!GetOverlappedResult(ends_->read, &ends_->reading, &n, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) return true;  // nothing more for now
        ends_->readUnderWay = false;
        ends_->ended = true;  // ERROR_BROKEN_PIPE: the browser's end has closed
        return false;
      }
      ends_->readUnderWay = false;
      // Bytes that cannot begin a message leave no way to find the next one.
      if (n > 0 && !Take(chunk_.get(), n, out)) return false;
    }
    // The next read, under way until bytes come; it may complete at once.
    if (!ReadFile(ends_->read, chunk_.get(), static_cast<DWORD>(kPipeReadChunk), nullptr,
                  &ends_->reading) &&
        GetLastError() != ERROR_IO_PENDING) {
      ends_->ended = true;
      return false;
    }
    ends_->readUnderWay = true;
  }
}

bool PipeTransport::WaitReadable(std::chrono::milliseconds timeout) {
  if (WaitForSingleObject(ends_->stop, 0) == WAIT_OBJECT_0) return false;
  // No read under way yet: ReadAvailable starts the first one, and tells what it finds.
  if (closed_ || ends_->ended || !ends_->readUnderWay) return true;
  const HANDLE events[2] = {ends_->stop, ends_->reading.hEvent};
  const DWORD wait = timeout.count() < 0
                         ? INFINITE
                         : static_cast<DWORD>(std::min<int64_t>(timeout.count(), 1 << 30));
  return WaitForMultipleObjects(2, events, FALSE, wait) == WAIT_OBJECT_0 + 1;
}

bool PipeTransport::Readable() const {
  if (closed_ || ends_->ended || !ends_->readUnderWay) return true;
  return WaitForSingleObject(ends_->reading.hEvent, 0) == WAIT_OBJECT_0;
}

void PipeTransport::StopWaiting() { SetEvent(ends_->stop); }

namespace {

std::atomic<unsigned> pipesMade{0};

// One pipe: our end overlapped, the browser's an ordinary one that its child may inherit (the
// C runtime's reads and writes of the browser know no overlapped handles). Only this process
// can open the name, once, and from this machine alone.
void OnePipe(bool weRead, HANDLE& ours, HANDLE& theirs) {
  const std::wstring name = L"\\\\.\\pipe\\pelmora-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(pipesMade++) + L"-" +
                            std::to_wstring(GetTickCount64());
  ours =
      CreateNamedPipeW(name.c_str(),
                       (weRead ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) |
                           FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       1, kPipeBytes, kPipeBytes, 0, nullptr);
  if (ours == INVALID_HANDLE_VALUE) {
    ours = nullptr;
    ThrowLastError("CreateNamedPipe");
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  theirs = CreateFileW(name.c_str(), weRead ? GENERIC_WRITE : GENERIC_READ, 0, &inherit,
                       OPEN_EXISTING, 0, nullptr);
  if (theirs == INVALID_HANDLE_VALUE) {
    theirs = nullptr;
    const DWORD error = GetLastError();
    CloseIfOpen(ours);
    throw std::system_error(static_cast<int>(error), std::system_category(), "CreateFile pipe");
  }
}

}  // namespace

std::unique_ptr<PipeTransport> OpenPipes(BrowserEnds& browser) {
  HANDLE messages = nullptr, commands = nullptr;
  OnePipe(true, messages, browser.writes);
  try {
    OnePipe(false, commands, browser.reads);
  } catch (...) {
    CloseIfOpen(messages);
    CloseEnd(browser.writes);
    throw;
  }
  return std::make_unique<PipeTransport>(messages, commands);
}

void CloseEnd(PipeEnd& end) { CloseIfOpen(end); }

}  // namespace pelmora::cdp
