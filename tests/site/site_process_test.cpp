// The site in a process of its own: it serves as the site does in this process, answers its
// commands, and ends with its handle.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "scrape/readers.h"
#include "common/utf.h"
#include "tests/site/printers.h"
#include "tests/site/site_process.h"

namespace pelmora::testsite {
namespace {

// Without an answer the test is marked failed and the body is empty; a status other than 200 is
// also a failure, but the body still comes back.
std::string Fetch(int port, const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(10);
  const httplib::Result result = client.Get(target);
  if (!result) {
    ADD_FAILURE() << target << ": " << httplib::to_string(result.error());
    return {};
  }
  EXPECT_EQ(result->status, 200) << target;
  return result->body;
}

TEST(SiteProcess, ServesSearchesCountsThemAndTakesANewPageSize) {
  // Both outlive the inner block, because the checks after it need them once the site's destructor
  // has run.
  pid_t pid = -1;
  int port = 0;
  {
    SiteProcess site({.pageBytes = 50 * 1024});
    pid = site.Pid();
    port = site.Port();
    EXPECT_EQ(site.BaseUrl(), "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(site.ListingSiteUrl(), site.BaseUrl());
    EXPECT_EQ(site.SoldSearchUrl(),
              site.BaseUrl() + "search/advanced?p=&ei=UTF-8&auccat=0&slider=0&tab=cl");
    EXPECT_EQ(site.MakerPageUrl(), site.BaseUrl() + "maker");
    EXPECT_EQ(site.OtherPageUrl(), site.BaseUrl() + "other");
    EXPECT_EQ(site.SearchCount(), 0);

    // %E6%99%82%E8%A8%88: 時計
    const std::string target = "/search/search?p=%E6%99%82%E8%A8%88";
    for (size_t asked : {size_t{50 * 1024}, size_t{200 * 1024}}) {
      SCOPED_TRACE("asked " + std::to_string(asked));
      // The first round leaves the size alone and so tests the constructor's option; the second
      // tests the command.
      if (asked != 50 * 1024) site.SetPageBytes(asked);
      const std::string page = Fetch(port, target);
      // Five percent either way: 51200 bytes asked allow 48640 to 53760.
      EXPECT_GE(page.size(), asked * 95 / 100);
      EXPECT_LE(page.size(), asked * 105 / 100);
      EXPECT_EQ(ReadListingPage(Utf8ToUtf16(page), u"時計"), ExpectedListing("時計").figures);
    }
    Fetch(port, "/");
    Fetch(port, "/closedsearch/closedsearch?va=%E6%99%82%E8%A8%88");
    // Two listing searches from the loop and one sold search; the start page is not counted.
    EXPECT_EQ(site.SearchCount(), 3);

    // A size the site refuses leaves the site serving.
    EXPECT_THROW(site.SetPageBytes(size_t{1} << 31), std::runtime_error);
    EXPECT_EQ(site.SearchCount(), 3);
  }
  // Its end is reaped and its port closed.
  EXPECT_NE(::kill(pid, 0), 0);
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1);
  EXPECT_FALSE(client.Get("/"));
}

// Three ways to give no address: a program that does not exist, one that ends without a word, and
// echo, which writes its arguments back as a line that fails the address check.
TEST(SiteProcess, AProgramThatTellsNoAddressIsAFailure) {
  for (const char* program : {"/nonexistent/pelmora-test-site", "/bin/false", "/bin/echo"}) {
    SCOPED_TRACE(program);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(SiteProcess({}, program), std::runtime_error);
    // Well under the 10 s answer limit, so the failure has to come from the child's end or its
    // wrong line, not from waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace pelmora::testsite
