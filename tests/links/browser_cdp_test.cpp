// The protocol client's lower layers against a peer played by the test over real pipes: framing,
// replies and events, and what happens when the browser's end goes away. And what a search's
// navigation came to, told from the navigation steps a browser reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "links/cdp/connection.h"
#include "links/cdp/transport.h"
#include "links/cdp/waits.h"

namespace pelmora::cdp {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Both pipes of a transport, with the browser's ends kept by the test.
struct FakeBrowser {
  int toUs = -1;    // the browser writes here
  int fromUs = -1;  // and reads here
  std::unique_ptr<PipeTransport> transport;

  FakeBrowser() {
    int messages[2], commands[2];
    EXPECT_EQ(pipe2(messages, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(commands, O_CLOEXEC), 0);
    toUs = messages[1];
    fromUs = commands[0];
    transport = std::make_unique<PipeTransport>(messages[0], commands[1]);
  }
  ~FakeBrowser() { CloseTheirEnds(); }
  void CloseTheirEnds() {
    if (toUs >= 0) close(toUs);
    if (fromUs >= 0) close(fromUs);
    toUs = fromUs = -1;
  }
  void Write(std::string_view bytes) const {
    ASSERT_EQ(write(toUs, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Every message we sent so far, as the browser reads them.
  std::vector<std::string> ReadSent() const {
    std::string bytes(1 << 16, '\0');
    fcntl(fromUs, F_SETFL, O_NONBLOCK);
    const ssize_t n = read(fromUs, bytes.data(), bytes.size());
    bytes.resize(n > 0 ? n : 0);
    std::vector<std::string> out;
    size_t begin = 0;
    for (size_t end; (end = bytes.find('\0', begin)) != std::string::npos; begin = end + 1) {
      out.push_back(bytes.substr(begin, end - begin));
    }
    return out;
  }
};

std::vector<std::string> ReceiveAll(PipeTransport& transport, size_t count) {
  std::vector<std::string> out;
  const auto deadline = Clock::now() + 5s;
  while (out.size() < count && Clock::now() < deadline && transport.Receive(50ms, out)) {
  }
  return out;
}

TEST(PipeTransport, CutsMessagesAtNulWhateverTheWritesLookLike) {
  FakeBrowser browser;
  const std::string big(3 * 1024 * 1024 + 7, 'x');  // larger than the pipe and any read
  std::thread writer([&] {
    browser.Write("{\"a\":1}\0{\"b\""s);
    std::this_thread::sleep_for(20ms);
    browser.Write(":2}\0"s);
    browser.Write(big + "\0{}\0"s);
  });
  const std::vector<std::string> got = ReceiveAll(*browser.transport, 4);
  writer.join();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "{\"a\":1}");
  EXPECT_EQ(got[1], "{\"b\":2}");
  EXPECT_EQ(got[2], big);
  EXPECT_EQ(got[3], "{}");
}

TEST(PipeTransport, BrowserGoneIsReportedNotASignal) {
  FakeBrowser browser;
  browser.Write("{\"last\":1}\0{\"cut"s);
  browser.CloseTheirEnds();
  std::vector<std::string> got;
  bool open = true;
  for (int i = 0; i < 100 && open; ++i) open = browser.transport->Receive(50ms, got);
  EXPECT_FALSE(open);
  ASSERT_EQ(got.size(), 1u);  // the complete message still arrives, the cut one does not
  EXPECT_EQ(got[0], "{\"last\":1}");
  // Writing to a pipe nobody reads would raise SIGPIPE and end the process.
  EXPECT_FALSE(browser.transport->Send("{}", Clock::now() + 1s));
  EXPECT_TRUE(browser.transport->closed());
}

TEST(PipeTransport, FullPipeEndsTheSendAtItsDeadline) {
  FakeBrowser browser;  // the browser never reads
  const std::string chunk(256 * 1024, 'y');
  bool sent = true;
  for (int i = 0; i < 64 && sent; ++i) sent = browser.transport->Send(chunk, Clock::now() + 200ms);
  EXPECT_FALSE(sent);
  EXPECT_TRUE(browser.transport->closed());
}

TEST(ParseMessage, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::string json;
    std::string value;  // UTF-8
  };
  const Case cases[] = {
      {R"({"v":"a\ud800b"})",
       "a\xEF\xBF\xBD"
       "b"},
      {R"({"v":"\udc00"})", "\xEF\xBF\xBD"},
      {R"({"v":"\ud800\ud800\ude00"})", "\xEF\xBF\xBD\xF0\x90\x88\x80"},
      {R"({"v":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {R"({"v":"\\ud800\ud800"})", "\\ud800\xEF\xBF\xBD"},  // an escaped backslash is no escape
      {R"({"v":"x\ud800"})", "x\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseMessage(c.json).at("v").get<std::string>(), c.value) << c.json;
  }
}

class ConnectionTest : public ::testing::Test {
 protected:
  FakeBrowser browser;
  Connection connection{std::move(browser.transport), 1s};

  void Reply(int64_t id, const std::string& body, const std::string& session = {}) {
    std::string m = "{\"id\":" + std::to_string(id) + "," + body;
    if (!session.empty()) m += ",\"sessionId\":\"" + session + "\"";
    browser.Write(m + "}" + std::string(1, '\0'));
  }
};

TEST_F(ConnectionTest, RepliesFindTheirCallsAndEventsReachListeners) {
  std::vector<std::string> events;
  connection.Listen([&](const Event& e) { events.push_back(e.method + "@" + e.sessionId); });
  const int64_t first = connection.Send("A.one");
  const int64_t second = connection.Send("B.two", {{"x", 1}}, "S1");
  const std::vector<std::string> sent = browser.ReadSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(
      ParseMessage(sent[1]),
      (Json{{"id", second}, {"method", "B.two"}, {"params", {{"x", 1}}}, {"sessionId", "S1"}}));
  Reply(second, R"("result":{"v":2})", "S1");
  browser.Write(std::string(R"({"method":"Page.loadEventFired","sessionId":"S1","params":{}})") +
                '\0');
  Reply(first, R"("error":{"code":-32601,"message":"no such method"})");
  connection.Pump(1s);
  EXPECT_EQ(connection.TakeResult(second)->at("v"), 2);
  try {
    connection.TakeResult(first);
    ADD_FAILURE() << "an error reply must throw";
  } catch (const Error& e) {
    EXPECT_EQ(e.failure(), Failure::Protocol);
  }
  EXPECT_EQ(events, std::vector<std::string>{"Page.loadEventFired@S1"});
}

TEST_F(ConnectionTest, CallLeavesMessagesAfterItsReplyQueued) {
  int seen = 0;
  connection.Listen([&](const Event&) { ++seen; });
  browser.Write(std::string(R"({"method":"E.before","params":{}})") + '\0');
  Reply(1, R"("result":{})");
  browser.Write(std::string(R"({"method":"E.after","params":{}})") + '\0');
  connection.Call("X.y", Json::object(), {}, Clock::now() + 1s);
  EXPECT_EQ(seen, 1);  // the state seen at the reply is the state when the browser answered
  connection.Pump(0ms);
  EXPECT_EQ(seen, 2);
}

TEST_F(ConnectionTest, ClosingFailsEveryPendingCallAtOnce) {
  const int64_t a = connection.Send("A.a");
  const int64_t b = connection.Send("B.b", Json::object(), "S");
  browser.CloseTheirEnds();
  const auto start = Clock::now();
  EXPECT_FALSE(connection.Pump(5s));
  EXPECT_LT(Clock::now() - start, 2s);
  for (const int64_t id : {a, b}) {
    try {
      connection.TakeResult(id);
      ADD_FAILURE() << "call " << id << " must fail";
    } catch (const Error& e) {
      EXPECT_EQ(e.failure(), Failure::Closed);
    }
  }
  try {
    connection.Send("C.c");
    ADD_FAILURE() << "sending on a closed connection must fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.failure(), Failure::Closed);
  }
}

TEST_F(ConnectionTest, DetachedSessionFailsOnlyItsOwnCalls) {
  const int64_t mine = connection.Send("Runtime.evaluate", Json::object(), "S1");
  const int64_t other = connection.Send("Runtime.evaluate", Json::object(), "S2");
  browser.Write(
      std::string(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S1"}})") + '\0');
  connection.Pump(1s);
  try {
    connection.TakeResult(mine);
    ADD_FAILURE() << "the detached session's call must fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.failure(), Failure::TargetGone);
  }
  EXPECT_FALSE(connection.TakeResult(other).has_value());
}

TEST_F(ConnectionTest, CallWithoutAnswerEndsAtItsDeadline) {
  try {
    connection.Call("Slow.call", Json::object(), {}, Clock::now() + 200ms);
    ADD_FAILURE() << "a call without reply must end";
  } catch (const Error& e) {
    EXPECT_EQ(e.failure(), Failure::CallTimeout);
  }
  Reply(1, R"("result":{})");  // a late reply is dropped, not mistaken for another call's
  const int64_t next = connection.Send("Next.call");
  connection.Pump(200ms);
  EXPECT_FALSE(connection.TakeResult(next).has_value());
}

// --- A search's navigation ---------------------------------------------------------------

NavigationStep Requested(const char* reason, const std::string& url) {
  return NavigationStep(NavigationStep::Kind::Requested, url, {}, reason);
}
NavigationStep Started(const std::string& url, const char* loader,
                       const char* type = "differentDocument") {
  return NavigationStep(NavigationStep::Kind::Started, url, loader, {}, type);
}
NavigationStep Committed(const char* loader, const std::string& url) {
  return NavigationStep(NavigationStep::Kind::Committed, url, loader);
}
NavigationStep Loaded(const char* loader) {
  return NavigationStep(NavigationStep::Kind::Loaded, {}, loader);
}
NavigationStep Stopped() { return NavigationStep(NavigationStep::Kind::Stopped); }

TEST(SearchNavigation, TellsTheSearchsDocumentFromThePagesOwnNavigations) {
  using State = SearchNavigation::State;
  // The search for "b" is sent from the result page of "a", document L0.
  const std::string search = "http://site/search/search?p=b";
  const std::string redirect = "http://site/search/search?p=a&n=1";
  struct Case {
    const char* name;
    std::vector<NavigationStep> steps;
    State state;
    const char* loader;  // the document to wait for, when Ours
  };
  const Case cases[] = {
      {"the submission's navigation commits",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Committed("L1", search)},
       State::Ours,
       "L1"},
      {"a redirect of the old page cancels it: taken over once the frame stops",
       {Requested("formSubmissionGet", search), Started(search, "L1"),
        Requested("scriptInitiated", redirect), Stopped()},
       State::TakenOver,
       ""},
      {"the old page's redirect commits",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Started(redirect, "L2"),
        Committed("L2", redirect)},
       State::TakenOver,
       ""},
      {"a reload commits before the submission's navigation has started",
       {Requested("formSubmissionGet", search), Started(redirect, "L2", "reload"),
        Committed("L2", redirect)},
       State::TakenOver,
       ""},
      {"an older navigation of the page starts after the submission, which wins",
       {Requested("scriptInitiated", redirect), Requested("formSubmissionPost", search),
        Started(redirect, "L2"), Started(search, "L1"), Committed("L1", search)},
       State::Ours,
       "L1"},
      {"back at the page the search left",
       {Requested("formSubmissionGet", search), Committed("L0", redirect)},
       State::TakenOver,
       ""},
      {"a navigation within the old document is none of the search's",
       {Requested("formSubmissionGet", search), Started(redirect + "#top", "L0", "sameDocument"),
        Started(search, "L1"), Committed("L1", search)},
       State::Ours,
       "L1"},
      {"the frame stops with no other navigation asked for: still waiting",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Stopped()},
       State::Pending,
       ""},
      {"what the search's document goes on to by itself is followed",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Committed("L1", search),
        Started("http://site/moved", "L3"), Committed("L3", "http://site/moved")},
       State::Ours,
       "L3"},
      {"the old page's redirect had started before the search's document came, and comes "
       "after it",
       {Requested("formSubmissionGet", search), Started(search, "L1"), Started(redirect, "L2"),
        Committed("L1", search), Committed("L2", redirect)},
       State::TakenOver,
       ""},
      {"no word of where documents start: the address's field tells",
       {Committed("L1", "http://site/search/search?p=b&n=1")},
       State::Ours,
       "L1"},
      {"no word of where documents start, another keyword in the address",
       {Committed("L2", redirect)},
       State::TakenOver,
       ""},
      {"no word of where documents start, no field in the address",
       {Committed("L2", "http://site/other")},
       State::TakenOver,
       ""},
      {"no word of where the search started, the address's field tells",
       {Requested("formSubmissionGet", search), Committed("L1", search + "#results")},
       State::Ours,
       "L1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchNavigation navigation(0, "L0", "p", "b");
    for (const NavigationStep& step : c.steps) navigation.Take(step);
    EXPECT_EQ(navigation.state(), c.state);
    if (c.state == State::Ours) {
      EXPECT_EQ(navigation.loaderId(), c.loader);
    }
  }
}

TEST(SearchNavigation, TellsWhetherTheSearchsDocumentMovedOnOnceItHadLoaded) {
  const std::string search = "http://site/?p=b";
  for (const bool loadedFirst : {true, false}) {
    SCOPED_TRACE(loadedFirst ? "loaded, then moved on" : "moved on before its load");
    SearchNavigation navigation(0, "L0", "p", "b");
    navigation.Take(Requested("formSubmissionGet", search));
    navigation.Take(Started(search, "L1"));
    navigation.Take(Committed("L1", search));
    if (loadedFirst) navigation.Take(Loaded("L1"));
    navigation.Take(Requested("scriptInitiated", search + "&n=1"));
    navigation.Take(Started(search + "&n=1", "L2"));
    if (!loadedFirst) navigation.Take(Loaded("L1"));
    EXPECT_EQ(navigation.state(), SearchNavigation::State::Ours);
    EXPECT_EQ(navigation.loaderId(), "L1");
    EXPECT_EQ(navigation.movedOnOnceLoaded(), loadedFirst);
  }
}

TEST(SearchNavigation, FollowsTheSearchsDocumentOnlySoFar) {
  SearchNavigation navigation(0, "L0", "p", "b");
  navigation.Take(Requested("formSubmissionGet", "http://site/?p=b"));
  navigation.Take(Started("http://site/?p=b", "L1"));
  navigation.Take(Committed("L1", "http://site/?p=b"));
  int hops = 0;
  while (navigation.state() == SearchNavigation::State::Ours && hops < 20) {
    const std::string loader = "M" + std::to_string(++hops);
    navigation.Take(Committed(loader.c_str(), "http://site/?p=b"));
  }
  EXPECT_EQ(navigation.state(), SearchNavigation::State::TakenOver);
  EXPECT_EQ(hops, 6);  // five hops followed, the sixth is one too many
}

}  // namespace
}  // namespace pelmora::cdp
