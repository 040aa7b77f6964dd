// The browser profile's folder: where it lives, and that nobody but the user may read it, not
// even for a moment. It differs between systems: posix/profile.cpp keeps it under
// $XDG_DATA_HOME or ~/.local/share with mode 0700 and umask 077; win/profile.cpp under the
// user's local application data from the known folders, its path built in UTF-16, with a
// security descriptor that grants the user alone, which every file made in it inherits.
#pragma once

#include <filesystem>

namespace pelmora {

// pelmora/chromium under $XDG_DATA_HOME or ~/.local/share; on Windows Pelmora\chromium under
// the user's local application data.
std::filesystem::path DefaultProfileDir();

// Makes dir, and the folders on the way to it, for the user alone; a dir already there is made
// the user's alone too. False when it cannot.
bool MakePrivateFolder(const std::filesystem::path& dir);

// While one lives, the files that this process creates are the user's alone. Not for threads
// that create files of their own meanwhile (POSIX sets the process's umask).
class PrivateFiles {
 public:
  PrivateFiles();
  ~PrivateFiles();
  PrivateFiles(const PrivateFiles&) = delete;
  PrivateFiles& operator=(const PrivateFiles&) = delete;

 private:
  unsigned before_ = 0;
};

// Whether the browser must start without its sandbox: as root, whom its sandbox refuses.
bool BrowserNeedsNoSandbox();

}  // namespace pelmora
