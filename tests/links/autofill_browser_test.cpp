// The run's browser sends no form of a page to the autofill server. Told to use one on loopback,
// it would ask about the sold pages' search form at every row; where the server cannot be
// reached those queries pile up until the browser refuses every load (bench/soak.sh --modes sold).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/links/live_link.h"
#include "tests/site/test_site.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// A listening socket on loopback that counts the connections made to it and closes each at once.
class CountingServer {
 public:
  CountingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no listening socket on loopback");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++connections;
        close(connection);
      }
    });
  }
  ~CountingServer() {
    stopping_ = true;
    thread_.join();
    close(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  std::atomic<int> connections{0};

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(BrowserAutofill, RowsOfBothModesSendTheServerNothing) {
  testsite::TestSite site(testsite::SiteOptions{50 * 1024});
  CountingServer autofill;
  testlinks::LiveLink live{20s, {"--autofill-server-url=" + autofill.Url()}};
  // The sold rows' forms are those it would ask about: the advanced page's, then the result
  // pages'. A listing row besides.
  auto sold = live.Open(site.SoldSearchUrl());
  live.Row(sold, u"va", "腕時計 1");
  live.Row(sold, u"p", "腕時計 2");
  live.Row(sold, u"p", "腕時計 3");
  auto listing = live.Open(site.ListingSiteUrl());
  live.Row(listing, u"p", "腕時計 4");
  // A query goes out soon after its page has loaded, on the browser's own time.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(autofill.connections.load(), 0);
}

}  // namespace
}  // namespace pelmora
