// pelmora-test-site: serves the local test site, for manual checks and benchmarks. Prints the
// base URL on one line once connections are accepted, then serves until SIGINT or SIGTERM; with
// --control, until its standard input ends, answering the commands it reads there one line
// each (site_process.h), so that a program can keep the site in a process of its own.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/site/test_site.h"

namespace {

constexpr long long kMaxPageBytes = 1LL << 30;

int Usage() {
  std::fprintf(stderr,
               "usage: pelmora-test-site [--port N] [--page-bytes N] [--subresources] "
               "[--control]\n");
  return 2;
}

bool ParseNumber(const char* text, long long max, long long& out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > max) return false;
  out = v;
  return true;
}

// One command line, one answer line: "page-bytes N" -> "ok"; "searches" -> the number of searches
// received so far; "urls" -> the listing site's, the sold search's, the maker's and the other
// page's address, separated by spaces; anything else -> "error: ...".
std::string Answer(pelmora::testsite::TestSite& site, const std::string& line) {
  if (line == "searches") return std::to_string(site.Searches().size());
  if (line == "urls") {
    return site.ListingSiteUrl() + " " + site.SoldSearchUrl() + " " + site.MakerPageUrl() + " " +
           site.OtherPageUrl();
  }
  constexpr std::string_view kPageBytes = "page-bytes ";
  if (line.starts_with(kPageBytes)) {
    long long v = 0;
    if (!ParseNumber(line.c_str() + kPageBytes.size(), kMaxPageBytes, v)) {
      return "error: page-bytes takes a number of bytes up to " + std::to_string(kMaxPageBytes);
    }
    site.SetPageBytes(static_cast<size_t>(v));
    return "ok";
  }
  return "error: unknown command: " + line;
}

}  // namespace

int main(int argc, char** argv) {
  pelmora::testsite::SiteOptions options;
  bool control = false;
  for (int i = 1; i < argc; ++i) {
    long long v = 0;
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 65535, v)) return Usage();
      options.port = static_cast<int>(v);
    } else if (std::strcmp(argv[i], "--page-bytes") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], kMaxPageBytes, v)) return Usage();
      options.pageBytes = static_cast<size_t>(v);
    } else if (std::strcmp(argv[i], "--subresources") == 0) {
      options.subresources = true;
    } else if (std::strcmp(argv[i], "--control") == 0) {
      control = true;
    } else {
      return Usage();
    }
  }
  // Block the signals before the server threads start, so that only sigwait takes them. Under
  // control they keep their default action: the end of the input is the orderly stop.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  if (!control) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  try {
    pelmora::testsite::TestSite site(options);
    std::printf("%s\n", site.BaseUrl().c_str());
    std::fflush(stdout);
    if (control) {
      std::string line;
      while (std::getline(std::cin, line)) {
        std::printf("%s\n", Answer(site, line).c_str());
        std::fflush(stdout);
      }
    } else {
      int signal = 0;
      sigwait(&stopSignals, &signal);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelmora-test-site: %s\n", e.what());
    return 1;
  }
  return 0;
}
