// Windows: the browser takes its pipe as two inherited handles, named by their values in
// --remote-debugging-io-pipes=<read>,<write> (it reads our commands from the first and writes
// its messages to the second); it inherits no other handle, and its job ends it and its
// renderers with Pelmora.
#include "links/cdp/process.h"

// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <cstdint>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "common/system_text.h"
#include "common/win/wide.h"

namespace pelmora::cdp {

namespace {

std::wstring Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::vector<std::wstring> Split(const std::wstring& list) {
  std::vector<std::wstring> out;
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find(L';', begin);
    if (end == std::wstring::npos) end = list.size();
    std::wstring item = list.substr(begin, end - begin);
    // A folder of PATH may stand in quotes.
    if (item.size() >= 2 && item.front() == L'"' && item.back() == L'"') {
      item = item.substr(1, item.size() - 2);
    }
    if (!item.empty()) out.push_back(item);
    begin = end + 1;
  }
  return out;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The program as named, or with an extension of PATHEXT when it has none of them.
std::filesystem::path WithExtension(const std::filesystem::path& path) {
  std::wstring extensions = Environment(L"PATHEXT");
  if (extensions.empty()) extensions = L".COM;.EXE;.BAT;.CMD";
  const std::vector<std::wstring> known = Split(extensions);
  const std::wstring own = Lower(path.extension().wstring());
  for (const std::wstring& extension : known) {
    if (!own.empty() && own == Lower(extension) && IsFile(path)) return path;
  }
  for (const std::wstring& extension : known) {
    std::filesystem::path candidate = path;
    candidate += extension;
    if (IsFile(candidate)) return candidate;
  }
  return {};
}

// The default value of App Paths\<name>.exe, the user's before the machine's.
std::filesystem::path AppPath(const std::wstring& name) {
  const std::wstring key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name + L".exe";
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t value[MAX_PATH * 2];
    DWORD size = sizeof value;
    // A REG_EXPAND_SZ value comes expanded, as a REG_SZ.
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
      continue;
    }
    std::wstring path = value;
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') {
      path = path.substr(1, path.size() - 2);
    }
    if (IsFile(path)) return path;
  }
  return {};
}

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) out = path;
  CoTaskMemFree(path);
  return out;
}

// Where Windows installs the browsers that Pelmora can drive when none is on PATH: a user's own
// Chromium (its installer puts it under the local application data), else the system's Edge.
std::filesystem::path InstalledBrowser() {
  const std::filesystem::path local = KnownFolder(FOLDERID_LocalAppData);
  if (!local.empty() && IsFile(local / L"Chromium" / L"Application" / L"chrome.exe")) {
    return local / L"Chromium" / L"Application" / L"chrome.exe";
  }
  if (std::filesystem::path edge = AppPath(L"msedge"); !edge.empty()) return edge;
  for (REFKNOWNFOLDERID folder : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFilesX64}) {
    const std::filesystem::path root = KnownFolder(folder);
    const std::filesystem::path edge =
        root / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
    if (!root.empty() && IsFile(edge)) return edge;
  }
  return {};
}

// What CreateProcess fails with when the program is not there or cannot be run: the same as an
// exec that fails on POSIX, a pipe that closes at once.
bool NotExecuted(const std::system_error& e) {
  switch (e.code().value()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_EXE_FORMAT:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  const std::filesystem::path named = PathFromUtf8(program);
  if (program.find_first_of("/\\:") != std::string::npos) {
    const std::filesystem::path found = WithExtension(named);
    return found.empty() ? std::string() : PathToUtf8(found);
  }
  for (const std::wstring& dir : Split(Environment(L"PATH"))) {
    const std::filesystem::path found = WithExtension(std::filesystem::path(dir) / named);
    if (!found.empty()) return PathToUtf8(found);
  }
  const std::wstring name = named.stem().wstring();
  if (std::filesystem::path found = AppPath(name); !found.empty()) return PathToUtf8(found);
  if (Lower(name) == L"chromium") {
    if (std::filesystem::path found = InstalledBrowser(); !found.empty()) return PathToUtf8(found);
  }
  return {};
}

std::unique_ptr<BrowserProcess> BrowserProcess::Start(const std::string& program,
                                                      const std::vector<std::string>& args) {
  BrowserEnds theirs;
  std::unique_ptr<PipeTransport> transport = OpenPipes(theirs);
  ChildStart start;
  start.program = program;
  start.args = args;
  start.args.push_back("--remote-debugging-io-pipes=" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(theirs.reads)) + "," +
                       std::to_string(reinterpret_cast<std::uintptr_t>(theirs.writes)));
  start.inherited = {theirs.reads, theirs.writes};
  start.endWithUs = true;
  std::unique_ptr<BrowserProcess> process(new BrowserProcess());
  try {
    process->child_ = ChildProcess::Spawn(start);
  } catch (const std::system_error& e) {
    if (!NotExecuted(e)) {
      CloseEnd(theirs.reads);
      CloseEnd(theirs.writes);
      throw;
    }
    // Not executed: no process, and its ends of the pipe close below, as when exec fails.
  }
  CloseEnd(theirs.reads);
  CloseEnd(theirs.writes);
  process->transport_ = std::move(transport);
  return process;
}

BrowserProcess::~BrowserProcess() {
  transport_.reset();  // the browser ends itself when its pipe closes
  Stop(std::chrono::seconds(5));
}

bool BrowserProcess::WaitExit(std::chrono::milliseconds limit) { return child_.WaitExit(limit); }

void BrowserProcess::Stop(std::chrono::milliseconds grace) { child_.Stop(grace); }

}  // namespace pelmora::cdp
