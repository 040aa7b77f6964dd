// Runs a fuzz target over saved inputs without libFuzzer, as an ordinary test: every file named
// and every file of every folder named, in name order. When a folder after --skip-absent is
// absent, the run counts as skipped (exit 77).
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/system_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr int kSkipped = 77;

std::string failedLine;  // names the input being run, written when it fails

extern "C" void NameFailedInput(int signal) {
  (void)!write(STDERR_FILENO, failedLine.data(), failedLine.size());
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void Run(const std::filesystem::path& file) {
  failedLine = "failed on input " + pelmora::PathToUtf8(file) + "\n";
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  // A copy of its own, so that reading past the input shows up under the sanitizers.
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = pelmora::ProgramArguments(argc, argv);
  std::signal(SIGABRT, NameFailedInput);
  std::signal(SIGSEGV, NameFailedInput);
  size_t total = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    const bool skipAbsent = args[i] == "--skip-absent";
    if (skipAbsent && ++i == args.size()) break;
    const std::filesystem::path path = pelmora::PathFromUtf8(args[i]);
    const std::string name = pelmora::PathToUtf8(path);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
      if (skipAbsent) {
        std::printf("skipped: %s is not there\n", name.c_str());
        return kSkipped;
      }
      std::fprintf(stderr, "no such input: %s\n", name.c_str());
      return 1;
    }
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(path);
    }
    if (files.empty()) {
      std::fprintf(stderr, "no inputs in %s\n", name.c_str());
      return 1;
    }
    for (const auto& file : files) Run(file);
    std::printf("%zu inputs from %s\n", files.size(), name.c_str());
    total += files.size();
  }
  std::printf("%zu inputs replayed\n", total);
  return 0;
}
