// pelmora-test-site: serves the local test site until SIGINT or SIGTERM, for manual checks and
// benchmarks. Prints the base URL on one line once connections are accepted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tests/site/test_site.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: pelmora-test-site [--port N] [--page-bytes N] [--subresources]\n");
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

}  // namespace

int main(int argc, char** argv) {
  pelmora::testsite::SiteOptions options;
  for (int i = 1; i < argc; ++i) {
    long long v = 0;
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 65535, v)) return Usage();
      options.port = static_cast<int>(v);
    } else if (std::strcmp(argv[i], "--page-bytes") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 1LL << 30, v)) return Usage();
      options.pageBytes = static_cast<size_t>(v);
    } else if (std::strcmp(argv[i], "--subresources") == 0) {
      options.subresources = true;
    } else {
      return Usage();
    }
  }
  // Block the signals before the server threads start, so that only sigwait takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  try {
    pelmora::testsite::TestSite site(options);
    std::printf("%s\n", site.BaseUrl().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelmora-test-site: %s\n", e.what());
    return 1;
  }
  return 0;
}
