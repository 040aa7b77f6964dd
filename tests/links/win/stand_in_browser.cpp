// A stand-in for the browser on Windows: it takes its pipe as the browser does, from the handles
// that --remote-debugging-io-pipes names, and answers calls of its own over it, NUL-framed JSON.
//   Args          its arguments, as it split its own command line
//   Echo          the params back
//   Big {size}    a text of that many bytes
//   Handle {value}  whether a handle of that value is open in this process
//   Hold          holds a picture's request (Fetch.requestPaused) and tells how it was answered
//   Spawn         starts another stand-in that lingers, and names its process
// It ends when its pipe closes, unless --linger; --exit=N ends it at once with status N.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/win/wide.h"

namespace {

using Json = nlohmann::json;

HANDLE reads = nullptr;
HANDLE writes = nullptr;

std::vector<std::string> Arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(pelmora::Utf8FromWide(wide[i]));
  LocalFree(wide);
  return out;
}

void Send(const Json& message) {
  std::string bytes = message.dump();
  bytes.push_back('\0');
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(writes, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                   nullptr)) {
      std::exit(3);
    }
    done += n;
  }
}

// The next message; nothing once the pipe has closed.
std::string buffered;
bool Next(Json& message) {
  for (;;) {
    const size_t end = buffered.find('\0');
    if (end != std::string::npos) {
      message = Json::parse(buffered.substr(0, end));
      buffered.erase(0, end + 1);
      return true;
    }
    char chunk[65536];
    DWORD n = 0;
    if (!ReadFile(reads, chunk, sizeof chunk, &n, nullptr) || n == 0) return false;
    buffered.append(chunk, n);
  }
}

void Linger() {
  for (;;) Sleep(1000);
}

}  // namespace

int main() {
  const std::vector<std::string> args = Arguments();
  bool linger = false;
  for (const std::string& arg : args) {
    if (arg.rfind("--exit=", 0) == 0) return std::atoi(arg.c_str() + 7);
    if (arg == "--linger") linger = true;
    if (arg.rfind("--remote-debugging-io-pipes=", 0) == 0) {
      const std::string value = arg.substr(28);
      const size_t comma = value.find(',');
      reads = reinterpret_cast<HANDLE>(std::strtoull(value.c_str(), nullptr, 10));
      writes = reinterpret_cast<HANDLE>(std::strtoull(value.c_str() + comma + 1, nullptr, 10));
    }
  }
  if (!reads) {
    if (linger) Linger();
    return 2;
  }
  Json call;
  while (Next(call)) {
    const std::string method = call.value("method", "");
    const Json params = call.value("params", Json::object());
    Json result = Json::object();
    if (method == "Args") {
      result["args"] = args;
    } else if (method == "Echo") {
      result = params;
    } else if (method == "Big") {
      result["text"] = std::string(params.value("size", size_t{0}), 'x');
    } else if (method == "Handle") {
      const auto value = static_cast<uintptr_t>(std::stoull(params.value("value", "0")));
      DWORD flags = 0;
      result["open"] = GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
    } else if (method == "Hold") {
      Send({{"method", "Fetch.requestPaused"},
            {"sessionId", "S"},
            {"params",
             {{"requestId", "R1"},
              {"resourceType", "Image"},
              {"frameId", "F"},
              {"request", {{"url", "http://site.test/a.png"}}}}}});
      Json answer;
      if (!Next(answer)) break;
      result["answered"] = answer.value("method", "");
      Send({{"id", answer.value("id", 0)}, {"result", Json::object()}});
    } else if (method == "Spawn") {
      std::wstring line = L"\"" + pelmora::WideFromUtf8(args[0]) + L"\" --linger";
      STARTUPINFOW info{};
      info.cb = sizeof info;
      PROCESS_INFORMATION made{};
      if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                         nullptr, &info, &made)) {
        result["pid"] = made.dwProcessId;
        CloseHandle(made.hThread);
        CloseHandle(made.hProcess);
      }
    }
    Send({{"id", call.value("id", 0)}, {"result", result}});
  }
  if (linger) Linger();
  return 0;
}
