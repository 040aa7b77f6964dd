// Windows: the local application data from the known folders, never from a narrow variable, so
// that a user folder of a Japanese name reaches the browser whole; the folder's own security
// descriptor, protected from its parent's, grants the user alone.
#include "links/profile.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
// clang-format on

#include <memory>
#include <string>
#include <system_error>

namespace pelmora {

namespace {

// The user's SID as text, from the process's token.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<char[]>(size);
  std::wstring out;
  if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
      out = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return out;
}

// Full control for the user, inherited by what is made inside, and nothing from the parent.
class UserAlone {
 public:
  UserAlone() {
    const std::wstring sid = UserSid();
    if (sid.empty()) return;
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                         &descriptor_, nullptr);
  }
  ~UserAlone() {
    if (descriptor_) LocalFree(descriptor_);
  }
  UserAlone(const UserAlone&) = delete;
  UserAlone& operator=(const UserAlone&) = delete;
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }
  PACL Dacl() const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!descriptor_ || !GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted)) {
      return nullptr;
    }
    return present ? dacl : nullptr;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

}  // namespace

std::filesystem::path DefaultProfileDir() {
  PWSTR local = nullptr;
  std::filesystem::path out;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local) == S_OK) {
    out = std::filesystem::path(local) / L"Pelmora" / L"chromium";
  }
  CoTaskMemFree(local);
  return out;
}

bool MakePrivateFolder(const std::filesystem::path& dir) {
  if (dir.empty()) return false;
  const UserAlone alone;
  if (!alone.get()) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), alone.get(), FALSE};
  if (CreateDirectoryW(dir.c_str(), &attributes)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  // One that was already there is made the user's alone as well.
  std::wstring path = dir.wstring();
  return SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, alone.Dacl(), nullptr) == ERROR_SUCCESS;
}

// Files take their rights from the folder they are made in.
PrivateFiles::PrivateFiles() = default;

PrivateFiles::~PrivateFiles() = default;

bool BrowserNeedsNoSandbox() { return false; }

}  // namespace pelmora
