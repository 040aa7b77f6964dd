/*
 * Keeps a command line as a list of options, each with a callback that checks its text and stores
 * the value. The registering calls return the object so that they chain, and nothing is parsed
 * until Read walks the arguments. The callbacks hold references to the caller's variables, which
 * must therefore live until Read is done. A refused argument ends the process, so code after Start
 * runs only with values that were accepted.
 */
#include "bench/support.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pelmora::bench {

CommandLine& CommandLine::WholeNumber(const char* name, long min, long max,
                                      std::function<void(long)> store) {
  const std::string wanted =
      "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  options_.push_back({name, false, wanted, [min, max, store = std::move(store)](const char* text) {
                        char* end = nullptr;
                        // strtol sets errno on overflow but doesn't clear it on success, so an old
                        // error would refuse a good number.
                        errno = 0;
                        const long value = std::strtol(text, &end, 10);
                        // For "12x" end stops at the x, and for an empty text it stays at the
                        // start; both are refused before anything is stored.
                        if (end == text || *end != '\0' || errno != 0 || value < min ||
                            value > max) {
                          return false;
                        }
                        store(value);
                        return true;
                      }});
  return *this;
}

CommandLine& CommandLine::Number(const char* name, int& value, long min, long max) {
  // The range is checked before the cast, so max must itself fit an int.
  return WholeNumber(name, min, max, [&value](long v) { value = static_cast<int>(v); });
}

CommandLine& CommandLine::Number(const char* name, size_t& value, long min, long max) {
  return WholeNumber(name, min, max, [&value](long v) { value = static_cast<size_t>(v); });
}

CommandLine& CommandLine::Text(const char* name, std::string& value) {
  options_.push_back({name, false, "a text", [&value](const char* text) {
                        value = text;
                        return true;
                      }});
  return *this;
}

CommandLine& CommandLine::Flag(const char* name, bool& value) {
  options_.push_back({name, true, "", [&value](const char*) {
                        value = true;
                        return true;
                      }});
  return *this;
}

void CommandLine::Read(int argc, char** argv) const {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const Option* option = nullptr;
    for (const Option& o : options_) {
      // The search goes on after a match, so of two options with one name the later registered is
      // used.
      if (o.name == arg) option = &o;
    }
    if (!option) Refuse("unknown option " + arg);
    if (option->flag) {
      option->take(nullptr);
      continue;
    }
    // The next argument is taken as the value even if it looks like an option: "--rows --every"
    // gives "--every" to the number check, which refuses it.
    if (i + 1 >= argc || !option->take(argv[i + 1])) Refuse(arg + " takes " + option->wanted);
    ++i;
  }
}

void CommandLine::Refuse(const std::string& why) const {
  std::fprintf(stderr, "%s\n%s\n", why.c_str(), usage_.c_str());
  std::exit(2);
}

void Start(int argc, char** argv, const CommandLine& line) {
  line.Read(argc, argv);
  signal(SIGPIPE, SIG_IGN);
}

// The first list is taken by value, so the caller's own copy stays as it was.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace pelmora::bench
