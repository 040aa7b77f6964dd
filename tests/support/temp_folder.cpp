#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <cctype>
#include <random>
#include <stdexcept>
#include <system_error>

namespace pelmora::testing {

TempFolder::TempFolder(const std::string& tag) {
  // The tag shows whose folder a leftover is; only letters and digits keep the name plain.
  std::string name = "pelmora-";
  for (unsigned char c : tag.substr(0, 24)) name += std::isalnum(c) != 0 ? static_cast<char>(c) : '-';
#ifdef _WIN32
  // No mkdtemp: a name of our own, taken only by the call that creates it. The folder inherits
  // the user's own rights from the temporary folder.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  path_ = pattern;
#endif
}

TempFolder::~TempFolder() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace pelmora::testing
