// The browser profile's folder under a user folder of a Japanese name: its path comes whole from
// the system's own record of the user's folders; and the folder made is the user's alone.
#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>
// clang-format on
#else
#include <stdlib.h>
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/system_text.h"
#include "links/profile.h"
#include "tests/support/temp_folder.h"

namespace pelmora {
namespace {

using pelmora::testing::TempFolder;

#ifdef _WIN32
// The user's local application data moved to folder for the test's length, where Windows records
// a user's moved folders (SHSetKnownFolderPath writes the same value; Wine lacks the call).
class UserDataFolder {
 public:
  explicit UserDataFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    wchar_t old[MAX_PATH * 2];
    DWORD size = sizeof old;
    had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_ANY | RRF_NOEXPAND, &type_, old,
                        &size) == ERROR_SUCCESS;
    if (had_) old_.assign(old, size / sizeof(wchar_t) - 1);
    set_ = Write(REG_EXPAND_SZ, folder.wstring());
  }
  ~UserDataFolder() {
    if (had_) {
      Write(type_, old_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
  }
  bool set() const { return set_; }
  static std::filesystem::path Expected(const std::filesystem::path& folder) {
    return folder / "Pelmora" / "chromium";
  }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  static constexpr const wchar_t* kValue = L"Local AppData";
  static bool Write(DWORD type, const std::wstring& value) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, type, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }
  std::wstring old_;
  DWORD type_ = REG_EXPAND_SZ;
  bool had_ = false;
  bool set_ = false;
};

// Whether the folder's rights are its own, not its parent's, and name one trustee alone.
bool OwnRightsForOneAlone(const std::filesystem::path& dir) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  const bool alone = dacl && dacl->AceCount == 1 && (control & SE_DACL_PROTECTED) != 0;
  LocalFree(descriptor);
  return alone;
}
#else
// The user's home moved to folder for the test's length.
class UserDataFolder {
 public:
  explicit UserDataFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", folder.c_str(), 1);
  }
  bool set() const { return true; }
  static std::filesystem::path Expected(const std::filesystem::path& folder) {
    return folder / ".local" / "share" / "pelmora" / "chromium";
  }
};

bool OwnRightsForOneAlone(const std::filesystem::path& dir) {
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700;
}
#endif

TEST(Profile, UnderAUserFolderOfAJapaneseName) {
  TempFolder temp("profile");
  const std::filesystem::path user = temp.path() / PathFromUtf8("山田 太郎");
  const UserDataFolder moved(user);
  ASSERT_TRUE(moved.set());
  const std::filesystem::path dir = DefaultProfileDir();
  EXPECT_EQ(dir, UserDataFolder::Expected(user));
  ASSERT_TRUE(MakePrivateFolder(dir));
  EXPECT_TRUE(std::filesystem::is_directory(UserDataFolder::Expected(user)));
  {
    const PrivateFiles privateFiles;
    std::ofstream(dir / "Preferences") << "{}";
  }
  EXPECT_TRUE(std::filesystem::exists(UserDataFolder::Expected(user) / "Preferences"));
}

TEST(Profile, TheFolderIsTheUsersAloneMadeNewOrFoundThere) {
#ifdef _WIN32
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    GTEST_SKIP() << "Wine keeps no folder's own security descriptor: its rights come from the "
                    "POSIX mode";
  }
#endif
  TempFolder temp("profile");
  const std::filesystem::path made = temp.path() / PathFromUtf8("新しい") / "chromium";
  ASSERT_TRUE(MakePrivateFolder(made));
  EXPECT_TRUE(OwnRightsForOneAlone(made));
  const std::filesystem::path there = temp.path() / PathFromUtf8("共有");
  std::filesystem::create_directories(there);
  ASSERT_TRUE(MakePrivateFolder(there));
  EXPECT_TRUE(OwnRightsForOneAlone(there));
}

}  // namespace
}  // namespace pelmora
