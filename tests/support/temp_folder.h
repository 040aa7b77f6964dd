// The one way tests and benchmarks make a scratch folder.
#pragma once

#include <filesystem>
#include <string>

namespace pelmora::testing {

// A private folder (mode 0700) under the temporary folder, removed with everything in it.
// Throws std::runtime_error when none can be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pelmora::testing
