#include "tests/site/test_site.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "common/utf.h"
#include "scrape/site_words.h"
#include "tests/site/pages.h"
#include "tests/site/passing.h"
#include "tests/site/subresources.h"

namespace pelmora::testsite {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr auto kDefaultSlowDelay = std::chrono::seconds(3);
constexpr auto kHangLimit = std::chrono::minutes(10);
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// The sockets of this process bound to the site's port that have a peer: the connections that
// the server accepted, with the peer's port.
std::vector<std::pair<int, int>> ServerConnections(int port) {
  std::vector<std::pair<int, int>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != port) continue;
    sockaddr_in peer{};
    length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    found.emplace_back(fd, ntohs(peer.sin_port));
  }
  return found;
}

// Cuts the open connections (idle keep-alive ones, unsent requests) at once, instead of
// leaving them to their read timeouts.
void ShutDownConnections(int port) {
  for (const auto& [fd, peerPort] : ServerConnections(port)) ::shutdown(fd, SHUT_RDWR);
}

// The socket of the connection from peerPort; -1 when not found. It stays open while its
// request is being handled.
int ConnectionSocket(int port, int peerPort) {
  for (const auto& [fd, peer] : ServerConnections(port)) {
    if (peer == peerPort) return fd;
  }
  return -1;
}

// A client waiting for its response sends nothing more, so anything to read means it closed.
bool PeerHasGone(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::string_view QueryOf(std::string_view target) {
  const size_t q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

// The site's threads go by a name of their own, so that a benchmark sharing the process can
// tell their CPU from the program's.
class NamedPool : public httplib::ThreadPool {
 public:
  using ThreadPool::ThreadPool;
  void enqueue(std::function<void()> fn) override {
    ThreadPool::enqueue([fn = std::move(fn)] {
      pthread_setname_np(pthread_self(), kSiteThreadName);
      fn();
    });
  }
};

}  // namespace

struct TestSite::Impl {
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> listenEnded{false};
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopSignal;
  bool stopping = false;
  std::vector<Received> searches;
  std::chrono::milliseconds delay{0};
  size_t pageBytes = 0;
  bool subresources = false;
  int resultPages = 0;
  // Searches of each keyword, and whether the robot checks are cleared (passing.h).
  std::map<std::string, int> searchesOf;
  std::set<std::string> robotCleared;
  std::deque<StartAnswer> startAnswers;
  int startPagesServed = 0;
  ChallengeLoads challenges;

  // Waits for d unless the site stops first; false when it stops.
  bool WaitUnlessStopping(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mutex);
    return !stopSignal.wait_for(lock, d, [this] { return stopping; });
  }

  // Sends the page's first part, then nothing until the peer goes or the site stops.
  void Hang(std::shared_ptr<ResultPage> page, const httplib::Request& req,
            httplib::Response& res) {
    const int peerPort = req.remote_port;
    res.set_chunked_content_provider(
        kHtml, [this, page, peerPort](size_t offset, httplib::DataSink& sink) {
          if (offset == 0) return sink.write(page->html.data(), page->cutAt);
          const int fd = ConnectionSocket(port, peerPort);
          const auto end = std::chrono::steady_clock::now() + kHangLimit;
          while (std::chrono::steady_clock::now() < end && !PeerHasGone(fd) &&
                 WaitUnlessStopping(kStopPoll)) {
          }
          return false;  // ends the connection without finishing the page
        });
  }

  void ServeStart(ResultKind kind, const httplib::Request& req, httplib::Response& res) {
    StartAnswer answer = StartAnswer::Usual;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++startPagesServed;
      if (!startAnswers.empty()) {
        answer = startAnswers.front();
        startAnswers.pop_front();
      }
    }
    const std::string category = CategoryOf(QueryOf(req.target));
    std::string html =
        kind == ResultKind::Listing ? TopPage(category) : AdvancedSearchPage(category);
    switch (answer) {
      case StartAnswer::Usual:
        break;
      case StartAnswer::Hang: {
        auto page = std::make_shared<ResultPage>();
        page->html = std::move(html);
        page->cutAt = page->html.find("<body>");
        return Hang(std::move(page), req, res);
      }
      case StartAnswer::Verify:
        html = VerifyPage();
        break;
      case StartAnswer::Limited:
        html = BuildResultPage(ResultKind::Listing, "[blocked]", 0).html;
        break;
    }
    res.set_content(std::move(html), kHtml);
  }

  void ServeResult(ResultKind kind, const httplib::Request& req, httplib::Response& res) {
    Received received{req.path, "", ""};
    // A sold search comes from the advanced page ("va") or from a result page ("p").
    const std::string_view query = QueryOf(req.target);
    for (std::string_view field : kind == ResultKind::Sold
                                      ? std::vector<std::string_view>{"va", "p"}
                                      : std::vector<std::string_view>{"p"}) {
      if (std::optional<std::string> value = FormFieldValue(query, field)) {
        received.field = field;
        received.keyword = std::move(*value);
        break;
      }
    }
    received.category = CategoryOf(query);
    const PageRequest request = RequestOf(received.keyword);
    std::chrono::milliseconds wait;
    size_t bytes;
    std::optional<PassingAnswer> passing;
    {
      std::lock_guard<std::mutex> lock(mutex);
      searches.push_back(received);
      wait = delay;
      bytes = pageBytes;
      passing = PassingAnswerOf(received.keyword, ++searchesOf[received.keyword],
                                robotCleared.count(received.keyword) > 0);
    }
    if (passing && passing->cut) {
      ::shutdown(ConnectionSocket(port, req.remote_port), SHUT_RDWR);
      return;
    }
    if (passing && passing->login) {
      res.set_redirect("/login?done=" + FormEncode(req.target));
      return;
    }
    if (passing && !passing->pageAs.empty()) {
      ResultPage page = BuildResultPage(kind, passing->pageAs, bytes);
      res.status = page.status;
      if (passing->retryAfterSeconds >= 0) {
        res.set_header("Retry-After", std::to_string(passing->retryAfterSeconds));
      }
      res.set_content(std::move(page.html), kHtml);
      return;
    }
    if (request.slow && wait.count() == 0) wait = kDefaultSlowDelay;
    if (wait.count() > 0 && !WaitUnlessStopping(wait)) {
      res.status = 503;
      return;
    }
    // A [refresh] page goes on to its own address once more, marked as the one to stay at.
    std::string refreshTo;
    if (request.refresh && !query.ends_with("&n=1")) refreshTo = req.target + "&n=1";
    auto page = std::make_shared<ResultPage>(
        BuildResultPage(kind, received.keyword, bytes, refreshTo, received.category));
    if (subresources && !request.hang && !request.drop) {
      AddSubresources(page->html, received.keyword);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++resultPages;
    }
    if (request.hang) {
      Hang(std::move(page), req, res);
    } else if (request.drop) {
      res.set_content_provider(page->html.size(), kHtml,
                               [page](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(page->html.data(), page->cutAt);
                                 return false;
                               });
    } else {
      res.status = page->status;
      if (page->attachment) {
        res.set_header("Content-Disposition", "attachment; filename=\"results.html\"");
      }
      res.set_content(std::move(page->html), kHtml);
    }
  }
};

TestSite::TestSite(SiteOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.pageBytes = options.pageBytes;
  s.subresources = options.subresources;
  auto& server = s.server;
  // Chromium opens several connections per host and keeps them; a pool of eight would fill up.
  // A page's subresources come all at once, each answered after a delay.
  const size_t threads = options.subresources ? 96 : 32;
  server.new_task_queue = [threads] { return new NamedPool(threads); };
  server.set_keep_alive_timeout(2);
  server.set_read_timeout(5);
  // Pages are sent as they are, never compressed: a compressor would hold back the first part of
  // a hanging page.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // The request object is not const in the server, only the view given here.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto html = [](std::string body) {
    return [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, kHtml);
    };
  };
  server.Get("/", [&s](const httplib::Request& req, httplib::Response& res) {
    s.ServeStart(ResultKind::Listing, req, res);
  });
  server.Get("/" + Utf16ToUtf8(site::kAdvancedSearchPath),
             [&s](const httplib::Request& req, httplib::Response& res) {
               s.ServeStart(ResultKind::Sold, req, res);
             });
  server.Get("/login", html(LoginPage()));
  server.Get("/challenge/inner", html(VerifyPage()));
  server.Get("/challenge/picture.svg", [&s](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      ++s.challenges.pictures;
    }
    res.set_content(ChallengePicture(), "image/svg+xml");
  });
  server.Get("/challenge/frame", [&s](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      ++s.challenges.frames;
    }
    res.set_content(ChallengeFrame(), kHtml);
  });
  server.Get("/maker", html(MakerPage()));
  server.Get("/other", html(OtherPage()));
  server.Get("/search/search", [&s](const httplib::Request& req, httplib::Response& res) {
    s.ServeResult(ResultKind::Listing, req, res);
  });
  server.Get("/" + Utf16ToUtf8(site::kClosedSearchPath),
             [&s](const httplib::Request& req, httplib::Response& res) {
               s.ServeResult(ResultKind::Sold, req, res);
             });
  if (options.subresources) {
    ServeSubresources(server,
                      [&s](std::chrono::milliseconds d) { return s.WaitUnlessStopping(d); });
  }
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only for paths the site has no page at: a result page may come with 404 too.
    if (res.status == 404 && res.body.empty()) res.set_content(MissingPage(), kHtml);
  });

  if (options.port == 0) {
    s.port = server.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) throw std::runtime_error("test site: no free port on 127.0.0.1");
  } else {
    if (!server.bind_to_port("127.0.0.1", options.port)) {
      throw std::runtime_error("test site: cannot bind 127.0.0.1:" + std::to_string(options.port));
    }
    s.port = options.port;
  }
  s.thread = std::thread([&s] {
    pthread_setname_np(pthread_self(), kSiteThreadName);
    s.server.listen_after_bind();
    s.listenEnded = true;
  });
  // The socket already accepts connections; wait for the loop so that a stop is never missed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server.is_running() && !s.listenEnded && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestSite::~TestSite() {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
  }
  s.stopSignal.notify_all();
  s.server.stop();
  // Connections opened just before the stop are cut as they come.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!s.listenEnded && std::chrono::steady_clock::now() < end) {
    ShutDownConnections(s.port);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  s.thread.join();
}

int TestSite::Port() const { return impl_->port; }

std::string TestSite::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/";
}
std::string TestSite::ListingSiteUrl() const { return BaseUrl(); }
std::string TestSite::SoldSearchUrl() const {
  // The site's own address of it, on this site.
  const std::u16string_view root = site::kListingSiteUrl, sold = site::kSoldSearchUrl;
  return BaseUrl() + Utf16ToUtf8(sold.substr(root.size()));
}
std::string TestSite::MakerPageUrl() const { return BaseUrl() + "maker"; }
std::string TestSite::OtherPageUrl() const { return BaseUrl() + "other"; }

std::vector<TestSite::Received> TestSite::Searches() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->searches;
}

void TestSite::SetResultDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->delay = delay;
}

void TestSite::SetPageBytes(size_t pageBytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->pageBytes = pageBytes;
}

void TestSite::ClearRobotChecks() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (const auto& [keyword, searches] : impl_->searchesOf) impl_->robotCleared.insert(keyword);
}

void TestSite::SetStartAnswers(std::vector<StartAnswer> answers) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->startAnswers.assign(answers.begin(), answers.end());
}

int TestSite::StartPagesServed() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->startPagesServed;
}

TestSite::ChallengeLoads TestSite::Challenges() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->challenges;
}

int TestSite::ResultPagesServed() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->resultPages;
}

std::string FormEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace pelmora::testsite
