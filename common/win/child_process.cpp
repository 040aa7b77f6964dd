// Windows: CreateProcessW with an extended start-up block whose handle list names the handles
// that the child inherits, so that no other inheritable handle of ours (another child's pipe, a
// file that another thread opened) reaches it; and a job object that ends the child and its
// children when its handle closes, which the system does when Pelmora ends, however it ends.
#include "common/child_process.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "common/win/wide.h"

namespace pelmora {

namespace {

constexpr std::chrono::milliseconds kForcedWait{5000};

[[noreturn]] void ThrowLastError(const std::string& what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// One argument as CommandLineToArgvW and the C runtime split it back: quoted when it holds a
// blank or a quote, with the backslashes before a quote, and before the closing one, doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    for (; i < arg.size() && arg[i] == L'\\'; ++i) ++backslashes;
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// The NUL device for a standard handle not given, inheritable; closed with this.
class NulHandles {
 public:
  HANDLE Or(void* given, bool forWriting) {
    if (given) return given;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul =
        CreateFileW(L"NUL", forWriting ? GENERIC_WRITE : GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) ThrowLastError("CreateFile NUL");
    opened_.push_back(nul);
    return nul;
  }
  NulHandles() = default;
  ~NulHandles() {
    for (HANDLE h : opened_) CloseHandle(h);
  }
  NulHandles(const NulHandles&) = delete;
  NulHandles& operator=(const NulHandles&) = delete;

 private:
  std::vector<HANDLE> opened_;
};

// The start-up block's attribute list with the one attribute: the handles to inherit.
class HandleList {
 public:
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      ThrowLastError("InitializeProcThreadAttributeList");
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ThrowLastError("UpdateProcThreadAttribute");
    }
  }
  ~HandleList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;  // must outlive the list, which points into it
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

HANDLE NewJobEndingWithItsHandle() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) ThrowLastError("CreateJobObject");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    const DWORD error = GetLastError();
    CloseHandle(job);
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            "SetInformationJobObject");
  }
  return job;
}

void CloseNative(NativeChild& native) {
  if (native.process) CloseHandle(native.process);
  if (native.job) CloseHandle(native.job);  // ends what still runs in it
  native = NativeChild{};
}

}  // namespace

ChildProcess ChildProcess::Spawn(const ChildStart& start) {
  const std::wstring program = WideFromUtf8(start.program);
  std::wstring line;
  AppendQuoted(line, program);
  for (const std::string& arg : start.args) {
    line += L' ';
    AppendQuoted(line, WideFromUtf8(arg));
  }

  NulHandles nul;
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = nul.Or(start.standardInput, false);
  info.StartupInfo.hStdOutput = nul.Or(start.standardOutput, true);
  info.StartupInfo.hStdError = nul.Or(start.standardError, true);
  std::vector<HANDLE> inherited(start.inherited.begin(), start.inherited.end());
  for (HANDLE h :
       {info.StartupInfo.hStdInput, info.StartupInfo.hStdOutput, info.StartupInfo.hStdError}) {
    if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) {
      inherited.push_back(h);
    }
  }
  const HandleList list(std::move(inherited));
  info.lpAttributeList = list.get();

  NativeChild native;
  if (start.endWithUs) native.job = NewJobEndingWithItsHandle();
  // Suspended until it is in its job, so that nothing it starts escapes the job.
  const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW |
                      (native.job ? CREATE_SUSPENDED : 0);
  PROCESS_INFORMATION made{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &info.StartupInfo, &made)) {
    const DWORD error = GetLastError();
    CloseNative(native);
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            "CreateProcess " + start.program);
  }
  native.pid = made.dwProcessId;
  native.process = made.hProcess;
  native.running = true;
  if (native.job && !AssignProcessToJobObject(native.job, made.hProcess)) {
    const DWORD error = GetLastError();
    TerminateProcess(made.hProcess, 1);
    CloseHandle(made.hThread);
    CloseNative(native);
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            "AssignProcessToJobObject");
  }
  if (native.job) ResumeThread(made.hThread);
  CloseHandle(made.hThread);
  return ChildProcess(native);
}

ChildProcess::~ChildProcess() { CloseNative(native_); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : native_(std::exchange(other.native_, NativeChild{})) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    CloseNative(native_);
    native_ = std::exchange(other.native_, NativeChild{});
  }
  return *this;
}

std::optional<int> ChildProcess::Poll() {
  if (!native_.running) return std::nullopt;
  if (WaitForSingleObject(native_.process, 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(native_.process, &code);
  native_.running = false;
  return static_cast<int>(code);
}

bool ChildProcess::WaitExit(std::chrono::milliseconds limit) {
  if (!native_.running) return true;
  const DWORD wait = static_cast<DWORD>(std::clamp<int64_t>(limit.count(), 0, 1 << 30));
  if (WaitForSingleObject(native_.process, wait) == WAIT_OBJECT_0) Poll();
  return !native_.running;
}

bool ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (WaitExit(grace)) return true;
  // The whole job: the browser's renderers and helpers end with it.
  if (native_.job) {
    TerminateJobObject(native_.job, 1);
  } else {
    TerminateProcess(native_.process, 1);
  }
  return WaitExit(kForcedWait);
}

}  // namespace pelmora
