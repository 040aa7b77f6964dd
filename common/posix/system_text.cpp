// POSIX: arguments and names are bytes, UTF-8 under the locales Pelmora runs in.
#include "common/system_text.h"

namespace pelmora {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void WriteStandardOutputAsIs() {}

}  // namespace pelmora
