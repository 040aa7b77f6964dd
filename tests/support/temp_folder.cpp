#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <cctype>
#include <stdexcept>
#include <system_error>

namespace pelmora::testing {

TempFolder::TempFolder(const std::string& tag) {
  // The tag shows whose folder a leftover is; only letters and digits keep the name plain.
  std::string name = "pelmora-";
  for (unsigned char c : tag.substr(0, 24)) name += std::isalnum(c) != 0 ? static_cast<char>(c) : '-';
  std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace pelmora::testing
