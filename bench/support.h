// What the benchmark programs share besides their figures (bench/stats.h) and CPU counters
// (bench/runs_proc.h): their command lines, their start, and the browsers they launch.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelmora::bench {

// A benchmark's command line: options "--name value" and flags "--name", each written into a
// variable that holds its default. An option it does not know, a value that does not fit or a
// missing value prints the usage and ends the program with status 2.
class CommandLine {
 public:
  explicit CommandLine(std::string usage) : usage_(std::move(usage)) {}

  // A whole number from min to max.
  CommandLine& Number(const char* name, int& value, long min = 0, long max = 1'000'000);
  CommandLine& Number(const char* name, size_t& value, long min = 0, long max = 1'000'000'000);
  CommandLine& Text(const char* name, std::string& value);
  CommandLine& Flag(const char* name, bool& value);

  void Read(int argc, char** argv) const;
  // For a value the program itself finds wrong.
  [[noreturn]] void Refuse(const std::string& why) const;

 private:
  struct Option {
    std::string name;
    bool flag = false;
    std::string wanted;                     // what a value must be
    std::function<bool(const char*)> take;  // false when the value does not fit
  };
  CommandLine& WholeNumber(const char* name, long min, long max, std::function<void(long)> store);

  std::string usage_;
  std::vector<Option> options_;
};

// What every benchmark does first: reads its command line, and lets a write to a pipe whose
// reader has gone fail instead of ending the process, as the program does.
void Start(int argc, char** argv, const CommandLine& line);

// Both lists joined, a's first.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b);

// The switches Pelmora launched Chromium with before its page loads were measured
// (bench/switches_bench): no first-run pages, no background work of the browser's own.
inline const std::vector<std::string> kQuietSwitches = {
    "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"};
// What every browser of the benchmarks has besides.
inline const std::vector<std::string> kHeadlessSwitches = {"--headless", "--disable-gpu"};

}  // namespace pelmora::bench
