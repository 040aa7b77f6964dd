// The Windows side of the child process and the browser's process, against a stand-in that takes
// its pipe as the browser does (stand_in_browser.cpp): the pipe's handles inherited and no
// other, the command line in UTF-16, the job that ends the browser's processes, the program's
// lookup. No browser runs under Wine.
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/system_text.h"
#include "common/win/wide.h"
#include "links/cdp/browser_connection.h"
#include "links/cdp/lean_rule.h"
#include "links/cdp/process.h"
#include "tests/support/temp_folder.h"

namespace pelmora::cdp {
namespace {

using namespace std::chrono_literals;
using pelmora::testing::TempFolder;

std::string StandIn() {
  return PathToUtf8(std::filesystem::absolute(PathFromUtf8(PELMORA_STAND_IN)).make_preferred());
}

struct Running {
  std::unique_ptr<BrowserProcess> process;
  std::unique_ptr<BrowserConnection> connection;

  explicit Running(std::vector<std::string> args) {
    process = BrowserProcess::Start(StandIn(), args);
    connection = std::make_unique<BrowserConnection>(process->TakeTransport(), 5s, Wire::Json);
  }
  Json Call(const std::string& method, Json params = Json::object()) {
    return connection->Call(method, std::move(params), {}, Clock::now() + 10s);
  }
};

bool Ended(DWORD pid, std::chrono::milliseconds within) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return true;  // gone already
  const bool ended =
      WaitForSingleObject(process, static_cast<DWORD>(within.count())) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST(WindowsBrowserProcess, SpeaksOverTheInheritedPipeWithItsArgumentsWhole) {
  const std::vector<std::string> args = {"--remote-debugging-pipe",
                                         "--user-data-dir=C:\\ユーザー\\山田\\Pelmora プロファイル",
                                         "say \"hi\"",
                                         "ends in a backslash\\",
                                         "a\\\\b \\\"c\\\"",
                                         "",
                                         "時計"};
  Running browser(args);
  const Json got = browser.Call("Args").at("args");
  ASSERT_EQ(got.size(), args.size() + 2) << got.dump();
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(got[i + 1], args[i]) << i;
  EXPECT_TRUE(got.back().get<std::string>().starts_with("--remote-debugging-io-pipes="));
  // Larger than the pipe's buffer each way.
  const std::string large(3 * 1024 * 1024 + 5, 'y');
  EXPECT_EQ(browser.Call("Echo", {{"v", large}}).at("v"), large);
  EXPECT_EQ(
      browser.Call("Big", {{"size", 5'000'000}}).at("text").get_ref<const std::string&>().size(),
      5'000'000u);
}

TEST(WindowsBrowserProcess, InheritsThePipesHandlesAndNoOther) {
  // Inheritable, as a handle that another part of Pelmora opened may be.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE other = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(other, nullptr);
  Running browser({"--remote-debugging-pipe"});
  const std::string pipes = browser.Call("Args").at("args").back();
  const std::string values = pipes.substr(pipes.find('=') + 1);
  for (const std::string& value :
       {values.substr(0, values.find(',')), values.substr(values.find(',') + 1)}) {
    EXPECT_TRUE(browser.Call("Handle", {{"value", value}}).at("open").get<bool>()) << value;
  }
  EXPECT_FALSE(
      browser.Call("Handle", {{"value", std::to_string(reinterpret_cast<std::uintptr_t>(other))}})
          .at("open")
          .get<bool>());
  CloseHandle(other);
}

TEST(WindowsBrowserProcess, HeldRequestsAreAnsweredByThePagesHook) {
  Running browser({"--remote-debugging-pipe"});
  browser.connection->AnswerHeldRequests(
      "S", [rule = LeanRule{"F", "site.test"}](const Json& paused) mutable {
        return LeanAnswer(paused, rule);
      });
  EXPECT_EQ(browser.Call("Hold").at("answered"), "Fetch.fulfillRequest");
  browser.connection->LetHeldRequestsThrough("S");
  EXPECT_EQ(browser.Call("Hold").at("answered"), "Fetch.continueRequest");
}

TEST(WindowsBrowserProcess, EndsWhenItsPipeClosesAndItsJobEndsWhatItStarted) {
  auto browser = std::make_unique<Running>(std::vector<std::string>{"--remote-debugging-pipe"});
  const DWORD started = browser->Call("Spawn").at("pid");
  EXPECT_FALSE(Ended(started, 0ms));
  browser->connection->Close();
  EXPECT_TRUE(browser->process->WaitExit(5s));  // its pipe closed: it ended by itself
  // What it started lingers until the job goes with the browser's process.
  EXPECT_FALSE(Ended(started, 200ms));
  browser.reset();
  EXPECT_TRUE(Ended(started, 5s));
}

TEST(WindowsBrowserProcess, OneThatLingersIsForcedAfterItsGrace) {
  Running browser({"--remote-debugging-pipe", "--linger"});
  browser.Call("Echo");
  browser.connection->Close();
  const auto before = Clock::now();
  browser.process->Stop(300ms);
  EXPECT_TRUE(browser.process->WaitExit(0ms));
  EXPECT_GE(Clock::now() - before, 300ms);  // given its grace first
}

TEST(WindowsChildProcess, ExitCodesAndAProgramThatIsNotThere) {
  ChildStart start;
  start.program = StandIn();
  start.args = {"--exit=7"};
  ChildProcess child = ChildProcess::Spawn(start);
  std::optional<int> code;
  for (const auto end = Clock::now() + 10s; !code && Clock::now() < end;) {
    code = child.Poll();
    if (!code) Sleep(5);
  }
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(child.running());
  start.program = StandIn() + ".absent.exe";
  EXPECT_THROW(ChildProcess::Spawn(start), std::system_error);
  // The browser's process shows the same as a pipe that closes at once.
  auto process = BrowserProcess::Start(start.program, {});
  BrowserConnection connection(process->TakeTransport(), 1s);
  EXPECT_FALSE(connection.Pump(2s) && connection.Pump(2s));
}

// Sets an environment variable for the test's length.
class EnvironmentSet {
 public:
  EnvironmentSet(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32768];
    const DWORD n = GetEnvironmentVariableW(name, old, 32768);
    had_ = n > 0;
    if (had_) old_.assign(old, n);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~EnvironmentSet() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

void Touch(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "MZ";
}

TEST(WindowsFindProgram, PathWithPathextAppPathsAndTheInstalledBrowsers) {
  TempFolder folder("find");
  const std::filesystem::path dir = folder.path() / L"ブラウザ";
  Touch(dir / L"chromium.EXE");
  Touch(dir / L"helper.cmd");
  Touch(dir / L"plain");
  {
    const EnvironmentSet path(L"PATH", L"C:\\nowhere;\"" + dir.wstring() + L"\"");
    const EnvironmentSet pathext(L"PATHEXT", L".COM;.EXE");
    EXPECT_EQ(PathFromUtf8(FindProgram("chromium")), dir / L"chromium.EXE");
    EXPECT_EQ(FindProgram("helper"), "");  // .CMD is not among them
    EXPECT_EQ(FindProgram("plain"), "");   // nor is no extension at all
    EXPECT_EQ(PathFromUtf8(FindProgram(PathToUtf8(dir / L"chromium"))), dir / L"chromium.EXE");
  }
  {
    const EnvironmentSet path(L"PATH", dir.wstring());
    const EnvironmentSet pathext(L"PATHEXT", L".EXE;.CMD");
    // Named with PATHEXT's letters; the file system ignores their case.
    EXPECT_TRUE(
        std::filesystem::equivalent(PathFromUtf8(FindProgram("helper")), dir / L"helper.cmd"));
  }
  // Nothing on PATH: a program that Windows registers under App Paths, then a user's Chromium.
  const EnvironmentSet path(L"PATH", L"C:\\nowhere");
  const std::wstring key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pelmora-test-browser.exe";
  const std::wstring registered = (dir / L"registered browser.exe").wstring();
  Touch(registered);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, registered.c_str(),
                            static_cast<DWORD>((registered.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(PathFromUtf8(FindProgram("pelmora-test-browser")), registered);
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  EXPECT_EQ(FindProgram("pelmora-test-browser"), "");

  PWSTR local = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local), S_OK);
  const std::filesystem::path chrome =
      std::filesystem::path(local) / L"Chromium" / L"Application" / L"chrome.exe";
  CoTaskMemFree(local);
  ASSERT_FALSE(std::filesystem::exists(chrome));
  // The system's Edge, as Windows registers it, when the user has no Chromium of their own.
  const std::wstring edgeKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  const std::wstring edge = (dir / L"Edge" / L"msedge.exe").wstring();
  Touch(edge);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, edgeKey.c_str(), nullptr, REG_SZ, edge.c_str(),
                            static_cast<DWORD>((edge.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(PathFromUtf8(FindProgram("chromium")), edge);
  Touch(chrome);
  EXPECT_EQ(PathFromUtf8(FindProgram("chromium")), chrome);
  std::filesystem::remove(chrome);
  RegDeleteKeyW(HKEY_CURRENT_USER, edgeKey.c_str());
  EXPECT_EQ(FindProgram("chromium"), "");
}

}  // namespace
}  // namespace pelmora::cdp
