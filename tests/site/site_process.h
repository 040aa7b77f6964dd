// The local test site in a process of its own (pelmora-test-site --control), for a measurement
// of the calling process that the site's server threads and their memory must stay out of.
// The site reads one command a line on its standard input and answers one line on its standard
// output; the end of its input ends it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "common/child_process.h"
#include "tests/site/test_site.h"

namespace pelmora::testsite {

class SiteProcess {
 public:
  // Starts the site program (the one this build made when program is empty) and returns once it
  // accepts connections. Throws std::runtime_error when it cannot be started, ends before it
  // tells its address, or gives no answer within the limit.
  explicit SiteProcess(SiteOptions options = {}, std::string program = {});
  // Ends the site: its input closed, a bounded wait, then SIGKILL to its pid alone.
  ~SiteProcess();
  SiteProcess(const SiteProcess&) = delete;
  SiteProcess& operator=(const SiteProcess&) = delete;

  pid_t Pid() const { return child_.pid(); }
  int Port() const { return port_; }
  std::string BaseUrl() const { return baseUrl_; }
  std::string ListingSiteUrl() const { return listingUrl_; }
  std::string SoldSearchUrl() const { return soldUrl_; }
  std::string MakerPageUrl() const { return makerUrl_; }
  std::string OtherPageUrl() const { return otherUrl_; }

  void SetPageBytes(size_t pageBytes);
  // The searches the site has received since it started.
  int SearchCount();

 private:
  // Sends one command and returns its answer; throws std::runtime_error on an "error: " answer,
  // on the site's end and past the limit.
  std::string Ask(const std::string& command);
  std::string ReadLine();
  void End();

  ChildProcess child_;
  int channel_ = -1;  // our end of the site's standard input and output
  std::string pending_;  // what the site wrote after the last line read
  int port_ = 0;
  std::string baseUrl_, listingUrl_, soldUrl_, makerUrl_, otherUrl_;
};

}  // namespace pelmora::testsite
