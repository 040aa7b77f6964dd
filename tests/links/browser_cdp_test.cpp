// The protocol client's lower layers against a peer played by the test over real pipes: framing,
// replies and events, and what happens when the browser's end goes away; and the binary wire.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "links/cdp/browser_connection.h"
#include "links/cdp/cbor.h"
#include "links/cdp/lean_rule.h"
#include "links/cdp/transport.h"
#include "common/utf.h"
#include "tests/support/pipe_ends.h"

namespace pelmora::cdp {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using pelmora::testing::ReadFromEnd;
using pelmora::testing::WriteToEnd;

// Both pipes of a transport, with the browser's ends kept by the test.
struct FakeBrowser {
  // Stands before the transport because members are initialised in declaration order: OpenPipes
  // takes this struct while the transport is being built, so it must already exist by then.
  BrowserEnds ends;  // the browser reads our commands from one and writes to the other
  std::unique_ptr<PipeTransport> transport;
  Wire wire = Wire::Json;

  // The transport is told its wire before a byte passes, so each message, the first included, is
  // framed by that wire's rule.
  explicit FakeBrowser(Wire w = Wire::Json) : transport(OpenPipes(ends)), wire(w) {
    transport->SetWire(wire);
  }
  // A test may already have closed the ends to play a browser that went away, so CloseEnd has to
  // accept the same end a second time.
  ~FakeBrowser() { CloseTheirEnds(); }
  void CloseTheirEnds() {
    CloseEnd(ends.reads);
    CloseEnd(ends.writes);
  }
  // ASSERT_TRUE returns from this function only, which is why it returns void. A failed write is
  // recorded as a failure, but the calling test runs on.
  void Write(std::string_view bytes) const { ASSERT_TRUE(WriteToEnd(ends.writes, bytes)); }
  // One message in the wire's form: a JSON text is sent with its NUL.
  void Send(const std::string& message) const {
    // Adding the char '\0' appends one NUL byte, whereas the literal "\0" would append nothing. A
    // binary message goes out as it is, since its envelope states its length.
    Write(wire == Wire::Json ? message + '\0' : message);
  }
  // Every message we sent so far, as the browser reads them.
  std::vector<std::string> ReadSent() const {
    // The read takes the bytes out of the pipe, so a second call gives only what was sent since
    // the first.
    const std::string bytes = ReadFromEnd(ends.reads, 1 << 16);
    std::vector<std::string> out;
    size_t begin = 0;
    if (wire == Wire::Cbor) {
      // Each envelope states how far to step to the next message. A length of 0 (a header not yet
      // whole) or -1 (no message begins here) stops the loop.
      for (int64_t length; begin < bytes.size() &&
                           (length = cbor::MessageLength(bytes.substr(begin))) > 0;
           begin += static_cast<size_t>(length)) {
        out.push_back(bytes.substr(begin, static_cast<size_t>(length)));
      }
      return out;
    }
    // Text after the last NUL is left out: "A\0B\0C" gives A and B.
    for (size_t end; (end = bytes.find('\0', begin)) != std::string::npos; begin = end + 1) {
      out.push_back(bytes.substr(begin, end - begin));
    }
    return out;
  }
};

// Waits at most timeout for data, then takes every complete message; false once the browser's
// end has closed, the transport then closed as the connection's reader closes it.
bool Receive(PipeTransport& transport, std::chrono::milliseconds timeout,
             std::vector<std::string>& out) {
  if (transport.closed()) return false;
  // Silence counts as still open, so a caller that loops on the result needs a bound of its own.
  if (!transport.WaitReadable(timeout)) return true;
  // Messages are appended to out even when the same call finds the end closed, so a caller should
  // look at out after a false as well.
  if (transport.ReadAvailable(out)) return true;
  transport.Close();
  return false;
}

// Returns early once count messages are there or the stream has closed, and after about five
// seconds at the latest. It can return fewer than count, or more, since one read takes every
// complete message waiting; the tests therefore check the whole result.
std::vector<std::string> ReceiveAll(PipeTransport& transport, size_t count) {
  std::vector<std::string> out;
  const auto deadline = Clock::now() + 5s;
  // All the work is in the condition. The count is tested first, so no further wait follows the
  // last message wanted.
  while (out.size() < count && Clock::now() < deadline && Receive(transport, 50ms, out)) {
  }
  return out;
}

// Covers the three ways a message can meet a read: two in one write, one split over two writes,
// and one too large for a single read.
TEST(PipeTransport, CutsMessagesAtNulWhateverTheWritesLookLike) {
  FakeBrowser browser;
  const std::string big(3 * 1024 * 1024 + 7, 'x');  // larger than the pipe and any read
  // The big message does not fit in the pipe, so its write blocks until the other side reads.
  // Writing from the test's own thread would leave nobody to read, and the test would hang.
  std::thread writer([&] {
    // The s suffix keeps the length of the literal. As a plain C string it would end at the first
    // NUL, and the begun second message would never be written.
    browser.Write("{\"a\":1}\0{\"b\""s);
    // The pause gives the reader time to find the half message {"b" alone in the pipe, which it
    // must keep until the rest comes.
    std::this_thread::sleep_for(20ms);
    browser.Write(":2}\0"s);
    // The first NUL of the suffix ends the big message; the rest is a fourth, very small message
    // in the same write.
    browser.Write(big + "\0{}\0"s);
  });
  const std::vector<std::string> got = ReceiveAll(*browser.transport, 4);
  // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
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
  // At most 100 waits of 50 ms, about five seconds, so a close that went unnoticed fails the test
  // instead of hanging it.
  for (int i = 0; i < 100 && open; ++i) open = Receive(*browser.transport, 50ms, got);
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
  // Up to 64 chunks of 256 KiB make 16 MiB, far more than the pipe takes unread, so one of the
  // sends must run into its 200 ms deadline. The loop stops at that one.
  for (int i = 0; i < 64 && sent; ++i) sent = browser.transport->Send(chunk, Clock::now() + 200ms);
  EXPECT_FALSE(sent);
  // A send that gave up may have left part of its message in the pipe. Whatever followed would be
  // read as the rest of it, so the transport cannot be used further.
  EXPECT_TRUE(browser.transport->closed());
}

// JSON may escape half of a surrogate pair, but UTF-8 has no form for one. Each lone half must
// become U+FFFD (EF BF BD) while true pairs are kept.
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

// A connection on the JSON wire with the test as its browser. Tests write replies and events into
// the pipe, then pump the connection to have them handled.
class ConnectionTest : public ::testing::Test {
 protected:
  // Declared before the connection, which takes its transport. Afterwards browser.transport is
  // null and only the pipe ends may be used; they outlive the connection, as members are destroyed
  // in reverse order.
  FakeBrowser browser;
  BrowserConnection connection{std::move(browser.transport), 1s};

  // Pumps until done says so, two seconds at most: under Wine a read completes a moment after
  // the write it takes, so messages written together may come a pump apart.
  void PumpUntil(const std::function<bool()>& done) {
    // done is asked before every pump and may itself collect results, as a test below does with
    // TakeResult. Running out of time is not reported here, so the caller checks the outcome.
    for (const auto end = Clock::now() + 2s; !done() && Clock::now() < end;) {
      connection.Pump(20ms);
    }
  }
  // body is the raw member that makes the reply, "result":... or "error":..., without the outer
  // braces. Reply(1, "\"result\":{}") writes {"id":1,"result":{}} and its NUL. The text is always
  // JSON, so this helper does not serve the binary wire.
  void Reply(int64_t id, const std::string& body, const std::string& session = {}) {
    std::string m = "{\"id\":" + std::to_string(id) + "," + body;
    if (!session.empty()) m += ",\"sessionId\":\"" + session + "\"";
    browser.Write(m + "}" + std::string(1, '\0'));
  }
};

// The second call is answered first, with an event between the two replies, so each reply has to
// be matched by its id and not by the order of the calls.
TEST_F(ConnectionTest, RepliesFindTheirCallsAndEventsReachListeners) {
  std::vector<std::string> events;
  connection.Listen([&](const Event& e) { events.push_back(e.method + "@" + e.sessionId); });
  const int64_t first = connection.Send("A.one");
  const int64_t second = connection.Send("B.two", {{"x", 1}}, "S1");
  const std::vector<std::string> sent = browser.ReadSent();
  ASSERT_EQ(sent.size(), 2u);
  // Compared as parsed values, so the order of the members and the spacing in the sent text do not
  // matter.
  EXPECT_EQ(
      ParseMessage(sent[1]),
      (Json{{"id", second}, {"method", "B.two"}, {"params", {{"x", 1}}}, {"sessionId", "S1"}}));
  Reply(second, R"("result":{"v":2})", "S1");
  browser.Write(std::string(R"({"method":"Page.loadEventFired","sessionId":"S1","params":{}})") +
                '\0');
  Reply(first, R"("error":{"code":-32601,"message":"no such method"})");
  std::optional<Json> two;
  std::optional<BrowserError> one;
  // TakeResult gives nothing while a call is pending, its result once answered, and throws for an
  // error reply. The guards on two and one keep a call from being asked again after its outcome
  // was taken.
  PumpUntil([&] {
    if (!two) two = connection.TakeResult(second);
    try {
      // Should the error reply come back as a plain result, one is set to a failure of another
      // kind. The loop then ends at once and the check for Protocol below fails, instead of the
      // loop running out its time.
      if (!one && connection.TakeResult(first))
        one = BrowserError(BrowserFailure::Closed, "a result");
    } catch (const BrowserError& e) {
      one = e;
    }
    return two && one;
  });
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->at("v"), 2);
  ASSERT_TRUE(one.has_value()) << "an error reply must throw";
  EXPECT_EQ(one->failure(), BrowserFailure::Protocol);
  EXPECT_EQ(events, std::vector<std::string>{"Page.loadEventFired@S1"});
}

// The event, the reply and the second event are all in the pipe before the call starts, so they
// may arrive in one read. Call must still stop handing out messages at its reply.
TEST_F(ConnectionTest, CallLeavesMessagesAfterItsReplyQueued) {
  int seen = 0;
  connection.Listen([&](const Event&) { ++seen; });
  browser.Write(std::string(R"({"method":"E.before","params":{}})") + '\0');
  // The first call of a new connection has id 1, which lets its reply be written before the call
  // is made.
  Reply(1, R"("result":{})");
  browser.Write(std::string(R"({"method":"E.after","params":{}})") + '\0');
  connection.Call("X.y", Json::object(), {}, Clock::now() + 1s);
  EXPECT_EQ(seen, 1);  // the state seen at the reply is the state when the browser answered
  // The second event was held back, not lost: the next pumps deliver it.
  PumpUntil([&] { return seen == 2; });
  EXPECT_EQ(seen, 2);
}

TEST_F(ConnectionTest, ClosingFailsEveryPendingCallAtOnce) {
  const int64_t a = connection.Send("A.a");
  const int64_t b = connection.Send("B.b", Json::object(), "S");
  browser.CloseTheirEnds();
  const auto start = Clock::now();
  // Pump returns false once the stream has closed. Its wait is 5 s and the bound below 2 s, so the
  // check passes only if the close itself woke it.
  EXPECT_FALSE(connection.Pump(5s));
  EXPECT_LT(Clock::now() - start, 2s);
  // One call has a session and the other none; both must fail with Closed, since no reply can come
  // any more.
  for (const int64_t id : {a, b}) {
    try {
      connection.TakeResult(id);
      ADD_FAILURE() << "call " << id << " must fail";
    } catch (const BrowserError& e) {
      EXPECT_EQ(e.failure(), BrowserFailure::Closed);
    }
  }
  try {
    connection.Send("C.c");
    ADD_FAILURE() << "sending on a closed connection must fail";
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.failure(), BrowserFailure::Closed);
  }
}

// Seven events go in and four come out: the three dropped are dataReceived,
// responseReceivedExtraInfo and loadingFinished. Their params are empty, so it is the method name
// alone that decides here.
TEST_F(ConnectionTest, OfTheNetworksEventsOnlyThoseReadReachListeners) {
  std::vector<std::string> seen;
  connection.Listen([&](const Event& e) { seen.push_back(e.method); });
  for (const char* method :
       {"Network.requestWillBeSent", "Network.dataReceived", "Network.responseReceived",
        "Network.responseReceivedExtraInfo", "Network.loadingFinished", "Network.loadingFailed",
        "Page.frameNavigated"}) {
    browser.Write(std::string(R"({"method":")") + method + R"(","params":{}})" + '\0');
  }
  // A reply is a reply, whatever its result holds.
  const int64_t call = connection.Send("Runtime.evaluate");
  // The result holds the name of a dropped event as its value. A filter that looked for the name
  // anywhere in the message, not just in its method, would lose this reply and the call would
  // never end.
  Reply(call, R"("result":{"value":"Network.dataReceived"})");
  // Under Wine a read completes a moment after the write it takes: the reply may come a pump
  // after the events.
  std::optional<Json> result;
  // Waits for the reply as well as the four events. The reply was written last, so once it is
  // there every event before it has been dealt with, and one wrongly let through would show in
  // seen.
  for (const auto end = Clock::now() + 2s; (seen.size() < 4 || !result) && Clock::now() < end;) {
    connection.Pump(50ms);
    if (!result) result = connection.TakeResult(call);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Network.requestWillBeSent", "Network.responseReceived",
                                            "Network.loadingFailed", "Page.frameNavigated"}));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->value("value", ""), "Network.dataReceived");
}

// Two calls alike but for their session. The detach names S1, so its call fails with TargetGone,
// while the call in S2 stays pending.
TEST_F(ConnectionTest, DetachedSessionFailsOnlyItsOwnCalls) {
  const int64_t mine = connection.Send("Runtime.evaluate", Json::object(), "S1");
  const int64_t other = connection.Send("Runtime.evaluate", Json::object(), "S2");
  browser.Write(
      std::string(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S1"}})") + '\0');
  connection.Pump(1s);
  try {
    connection.TakeResult(mine);
    ADD_FAILURE() << "the detached session's call must fail";
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.failure(), BrowserFailure::TargetGone);
  }
  // An empty result means still waiting; a failed call would have thrown.
  EXPECT_FALSE(connection.TakeResult(other).has_value());
}

// After the listener and the rule are set, the test only writes to the pipe and reads from it. The
// answers must therefore come from the connection's own reading, without the test's thread calling
// into it.
TEST_F(ConnectionTest, HeldRequestsAreAnsweredWithoutAnyCallOrPumpOfOurs) {
  int seen = 0;
  connection.Listen([&](const Event&) { ++seen; });
  // The lambda owns its rule, so nothing in the test has to outlive the registration. It is
  // mutable because LeanAnswer is handed the captured rule itself, which would otherwise be const.
  connection.AnswerHeldRequests("S1", [rule = LeanRule{"MAIN", "site.test"}](const Json& p) mutable {
    return LeanAnswer(p, rule);
  });
  // Writes the event by which the browser reports a request it holds until it is told what to do.
  // requestId names the request, and the answer has to repeat it.
  const auto paused = [&](const char* session, const char* id, const char* type,
                          const char* frame, const char* url) {
    browser.Write(std::string(R"({"method":"Fetch.requestPaused","sessionId":")") + session +
                  R"(","params":{"requestId":")" + id + R"(","resourceType":")" + type +
                  R"(","frameId":")" + frame + R"(","request":{"url":")" + url + R"("}}})" +
                  '\0');
  };
  struct Case {
    const char* session;
    const char* type;
    const char* frame;
    const char* url;
    const char* method;  // the answer
  };
  // The main frame's document is let through, and another frame's only when it is on site.test.
  // The picture and the foreign frame are fulfilled, so the browser gets its response from us and
  // does not load them. No rule is registered for S2, so the same picture is simply continued
  // there.
  const Case cases[] = {
      {"S1", "Image", "MAIN", "http://img.test/a.jpg", "Fetch.fulfillRequest"},
      {"S1", "Document", "MAIN", "http://site.test/search?p=1", "Fetch.continueRequest"},
      {"S1", "Document", "AD", "http://ads.test/frame", "Fetch.fulfillRequest"},
      {"S1", "Document", "AD", "http://site.test/own-frame", "Fetch.continueRequest"},
      {"S2", "Image", "MAIN", "http://img.test/a.jpg", "Fetch.continueRequest"},  // not held
  };
  // One request at a time, each answered before the next is written, so finding exactly one
  // message shows that the request got one answer and not two.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    const std::string id = "R" + std::to_string(i);
    paused(c.session, id.c_str(), c.type, c.frame, c.url);
    std::vector<std::string> sent;
    // Polls by reading the pipe, deliberately without Pump: a pump here would hide an answer that
    // depends on it.
    for (const auto end = Clock::now() + 2s; sent.empty() && Clock::now() < end;) {
      std::this_thread::sleep_for(5ms);
      sent = browser.ReadSent();
    }
    ASSERT_EQ(sent.size(), 1u);
    const Json answer = ParseMessage(sent[0]);
    EXPECT_EQ(answer.value("method", ""), c.method);
    // Ids of requests belong to their session, so an answer sent to another session would leave
    // this request held.
    EXPECT_EQ(answer.value("sessionId", ""), c.session);
    EXPECT_EQ(answer.at("params").value("requestId", ""), id);
  }
  // Once released, a held request of the session is let through.
  connection.LetHeldRequestsThrough("S1");
  // A picture in the main frame of S1 again, as in the first case, where it was fulfilled. Only
  // the release explains the different answer.
  paused("S1", "R9", "Image", "MAIN", "http://img.test/b.jpg");
  std::vector<std::string> sent;
  for (const auto end = Clock::now() + 2s; sent.empty() && Clock::now() < end;) {
    std::this_thread::sleep_for(5ms);
    sent = browser.ReadSent();
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ParseMessage(sent[0]).value("method", ""), "Fetch.continueRequest");
  // A pump that does not wait would hand out any event already queued, so the zero below is not
  // merely a matter of nobody having pumped.
  connection.Pump(0ms);
  EXPECT_EQ(seen, 0);  // answered there, never handed on
}

TEST_F(ConnectionTest, CallWithoutAnswerEndsAtItsDeadline) {
  try {
    // Takes id 1, the id the late reply below is given; the next call gets another.
    connection.Call("Slow.call", Json::object(), {}, Clock::now() + 200ms);
    ADD_FAILURE() << "a call without reply must end";
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.failure(), BrowserFailure::CallTimeout);
  }
  Reply(1, R"("result":{})");  // a late reply is dropped, not mistaken for another call's
  const int64_t next = connection.Send("Next.call");
  // Takes in the late reply. The next call must still be waiting afterwards.
  connection.Pump(200ms);
  EXPECT_FALSE(connection.TakeResult(next).has_value());
}

// ---------------------------------------------------------------------------------------------
// The binary wire. The browser's side of it is written out by hand here, byte by byte.

std::string Head(int major, uint64_t n) {
  // Builds the start of a CBOR item: the major type in the top three bits, the number n in the low
  // five or in the bytes that follow. Head(0, 300) gives 19 01 2C. The shortest form is chosen
  // every time, which matters because the encoder's output is compared with these bytes exactly.
  std::string out;
  // Puts the number's bytes highest first, as CBOR wants them.
  const auto put = [&](int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<char>(n >> (8 * k)));
  };
  const char m = static_cast<char>(major << 5);
  // Up to 23 the number fits in the first byte; 24 to 27 there announce 1, 2, 4 or 8 bytes to
  // come. So 23 is 17, and 24 is 18 18.
  if (n < 24) {
    out.push_back(static_cast<char>(m | n));
  } else if (n < 0x100) {
    out.push_back(static_cast<char>(m | 24));
    put(1);
  } else if (n < 0x10000) {
    out.push_back(static_cast<char>(m | 25));
    put(2);
  } else if (n < 0x100000000) {
    out.push_back(static_cast<char>(m | 26));
    put(4);
  } else {
    out.push_back(static_cast<char>(m | 27));
    put(8);
  }
  return out;
}
// Major type 3 is a UTF-8 text and its length counts bytes: "x" gives 61 78.
std::string Str8(std::string_view text) { return Head(3, text.size()) + std::string(text); }
// UTF-16 travels as a byte string, major type 2. The length is twice the count of units and each
// unit has its low byte first, unlike the numbers: 日, U+65E5, gives 42 E5 65.
std::string Str16(std::u16string_view text) {
  std::string out = Head(2, text.size() * 2);
  for (const char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xff));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}
// A negative number is stored as -1 - v under major type 1, so -5 becomes 4 and the byte 24.
std::string Int(int64_t v) { return v >= 0 ? Head(0, v) : Head(1, -1 - v); }
// Always the eight-byte form, highest byte first. memcpy reads the bits of the double without
// breaking the aliasing rules.
std::string Double(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  std::string out = "\xfb";
  for (int k = 7; k >= 0; --k) out.push_back(static_cast<char>(bits >> (8 * k)));
  return out;
}
const std::string kTrueByte = "\xf5", kFalseByte = "\xf4", kNullByte = "\xf6";
// An envelope's length takes four bytes even when it is small, so it does not go through Head,
// which would shorten it.
std::string Be32(size_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}
// A map or array of indefinite length in its envelope; legacy leaves out the tag's number, as
// older browsers wrote it.
std::string Envelope(char start, const std::string& items, bool legacy = false) {
  // The start byte opens a map or an array without a count, and FF closes it. Both are part of the
  // body and are counted in the envelope's length.
  const std::string body = start + items + '\xff';
  // D8 18 is tag 24 and 5A a byte string with a four-byte length, so a header has seven bytes, or
  // six in the legacy form. An empty map is D8 18 5A 00 00 00 02 BF FF.
  return (legacy ? "\xd8\x5a"s : "\xd8\x18\x5a"s) + Be32(body.size()) + body;
}
using Members = std::vector<std::pair<std::string, std::string>>;
// The values are bytes already encoded, the keys plain text. Members are written in the order
// given and repeated keys are kept, which the tests of duplicate members need.
std::string Map(const Members& members, bool legacy = false) {
  std::string items;
  for (const auto& [key, value] : members) items += Str8(key) + value;
  return Envelope('\xbf', items, legacy);
}
std::string Array(const std::vector<std::string>& items) {
  std::string all;
  for (const std::string& item : items) all += item;
  return Envelope('\x9f', all);
}

// A text as the browser writes one it holds as UTF-16: UTF-8 when it is all ASCII, else UTF-16.
std::string BrowserText(std::u16string_view text) {
  // A single unit above 127 turns the whole text into UTF-16; the two forms are never mixed within
  // one text.
  for (const char16_t c : text) {
    if (c > 127) return Str16(text);
  }
  // Every unit is at most 127 here, so narrowing each to a char loses nothing.
  return Str8(std::string(text.begin(), text.end()));
}
// The same text in the JSON form: printable ASCII as it is, everything else escaped.
std::string BrowserJsonText(std::u16string_view text) {
  std::string out = "\"";
  char escape[8];
  for (const char16_t c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out + "\"";
}

// Compares bytes, not decoded values, so a shared mistake of encoder and decoder cannot pass. The
// params are expected sorted by key, not in the order written here.
TEST(Cbor, EncodesMessagesAsTheBrowserParsesThem) {
  const Json message = {
      {"id", 7},
      {"method", "Page.navigate"},
      {"params",
       {{"url", "http://x/\xC3\xBC"},
        {"n", -2},
        {"on", true},
        {"off", false},
        {"none", nullptr},
        {"list", {1, 2.5}},
        {"wide", int64_t{1} << 40},  // the browser takes 32-bit integers only
        {"low", -3000000000LL}}},
      {"sessionId", "S"}};
  // 2^40 and -3000000000 lie outside the 32-bit range and must go out as doubles; -2 stays an
  // integer.
  const std::string expected =
      Map({{"id", Int(7)},
           {"method", Str8("Page.navigate")},
           {"params", Map({{"list", Array({Int(1), Double(2.5)})},
                           {"low", Double(-3e9)},
                           {"n", Int(-2)},
                           {"none", kNullByte},
                           {"off", kFalseByte},
                           {"on", kTrueByte},
                           {"url", Str8("http://x/\xC3\xBC")},
                           {"wide", Double(1099511627776.0)}})},
           {"sessionId", Str8("S")}});
  EXPECT_EQ(cbor::Encode(message), expected);
  EXPECT_EQ(cbor::MessageLength(expected), static_cast<int64_t>(expected.size()));
  // Binary data has no form in the messages we send, so the encoder refuses it instead of
  // inventing one.
  EXPECT_THROW(cbor::Encode(Json::binary({1, 2})), std::invalid_argument);
}

TEST(Cbor, DecodesEveryKindTheBrowserWrites) {
  // Each member is one kind of value: whole doubles become integers, NaN becomes null as JSON has
  // no such number, and tagged bytes become base64 text. The member old is an envelope in the
  // legacy form inside a current one.
  const std::string message = Map(
      {{"id", Int(3)},
       {"result",
        Map({{"n", Int(-5)},
             {"u", Head(0, 4000000000)},
             {"half", Double(1.5)},
             {"whole", Double(780560.0)},  // a page's numbers arrive as doubles
             {"nan", Double(std::nan(""))},
             {"t", kTrueByte},
             {"f", kFalseByte},
             {"z", kNullByte},
             {"bin", "\xd6" + Head(2, 4) + "abcd"},
             {"text16", Str16(u"日本\U0001F600")},
             {"list", Array({Int(1), Str8("x"), Map({})})},
             {"old", Map({{"a", Int(1)}}, true)}})},
       {"sessionId", Str8("S1")}});
  const Json decoded = cbor::Decode(message);
  const Json expected = {{"id", 3},
                         {"result",
                          {{"n", -5},
                           {"u", 4000000000},
                           {"half", 1.5},
                           {"whole", 780560},
                           {"nan", nullptr},
                           {"t", true},
                           {"f", false},
                           {"z", nullptr},
                           {"bin", "YWJjZA=="},
                           {"text16", "日本\xF0\x9F\x98\x80"},
                           {"list", {1, "x", Json::object()}},
                           {"old", {{"a", 1}}}}},
                         {"sessionId", "S1"}};
  EXPECT_EQ(decoded, expected);
  // Checked apart because the JSON library holds 780560 and 780560.0 equal, so the comparison
  // above would not notice a value left as a double.
  EXPECT_TRUE(decoded["result"]["whole"].is_number_integer());
  // Keys may come as UTF-16 too.
  EXPECT_EQ(cbor::Decode(Envelope('\xbf', Str16(u"キー") + Int(1))), (Json{{"キー", 1}}));

  // sessionId comes after the result here, so ReadHead has to step over the whole result to find
  // it.
  const cbor::Head reply = cbor::ReadHead(message);
  EXPECT_EQ(reply.id, 3);
  EXPECT_EQ(reply.sessionId, "S1");
  const cbor::Head event = cbor::ReadHead(
      Map({{"method", Str8("Page.loadEventFired")}, {"params", Map({{"t", Double(1.25)}})}}));
  // No id is what tells an event from a reply.
  EXPECT_FALSE(event.id.has_value());
  EXPECT_EQ(event.method, "Page.loadEventFired");
  // Binary data as the whole decode gives it, its base64 text.
  EXPECT_EQ(cbor::ReadHead(Map({{"method", "\xd6" + Head(2, 1) + "x"}})).method, "eA==");
}

TEST(Cbor, ValuesSurviveTheRoundTrip) {
  // The numbers sit on both sides of each change of the head's length: 23 and 24, 255 and 256,
  // 65535 and 65536. -24 and -25 do the same for negatives, being stored as 23 and 24. 2^53 goes
  // out as a double, which still holds it exactly.
  const Json values = {
      {"text", "ascii <a href=\"x\">\\</a>\n\t"},
      {"japanese", "腕時計 セイコー 約1,234件"},
      {"pair", "\xF0\x9F\x98\x80"},
      {"numbers", {0, 23, 24, 255, 256, 65535, 65536, 2147483647, -1, -24, -25, -2147483648}},
      {"wide", int64_t{1} << 53},
      {"fraction", -0.125},
      {"nested", {{"a", {{"b", {{"c", Json::array()}}}}}, {"d", Json::object()}}},
      {"flags", {true, false, nullptr}}};
  EXPECT_EQ(cbor::Decode(cbor::Encode(values)), values);
}

TEST(Cbor, MalformedMessagesThrowInsteadOfReadingPastTheirEnd) {
  const std::string valid =
      Map({{"id", Int(1)},
           {"result", Map({{"value", Str16(u"日本")}, {"list", Array({Double(1.5), Int(300)})}})}});
  // Shows first that the uncut message is good, so that the throws below come from the cut and
  // nothing else.
  ASSERT_NO_THROW(cbor::Decode(valid));
  // Every proper prefix is tried, the empty one included, so a read past the end at any kind of
  // item would come up.
  for (size_t n = 0; n < valid.size(); ++n) {
    const std::string cut = valid.substr(0, n);
    EXPECT_THROW(cbor::Decode(cut), std::invalid_argument) << n;
    EXPECT_THROW(cbor::ReadHead(cut), std::invalid_argument) << n;
    // Framing waits for the rest, once the header tells the length.
    EXPECT_EQ(cbor::MessageLength(cut), n < 7 ? 0 : static_cast<int64_t>(valid.size())) << n;
  }
  std::string shortInner = valid;  // the inner map's envelope claims one byte too few
  // The search starts at 3 to pass over the outer envelope's own mark, so it finds the envelope of
  // result. Byte 6 from there is the lowest of its length, here 39, which becomes 38.
  const size_t inner = valid.find("\xd8\x18\x5a", 3);
  shortInner[inner + 6] = static_cast<char>(shortInner[inner + 6] - 1);
  std::string deep = "\xf6";
  // 400 arrays, one within the other, around a null. A decoder that went down without a limit
  // could use up the stack; it has to throw instead.
  for (int i = 0; i < 400; ++i) deep = Array({deep});
  const std::pair<const char*, std::string> cases[] = {
      {"no envelope", Str8("x")},
      {"envelope of a text", "\xd8\x18\x5a" + Be32(2) + Str8("x")},
      {"empty envelope", "\xd8\x18\x5a" + Be32(0)},
      {"inner envelope shorter than its map", shortInner},
      {"trailing byte", valid + '\0'},
      {"UTF-16 of odd length", Map({{"v", Head(2, 3) + "abc"}})},
      {"key that is no text", Envelope('\xbf', Int(1) + Int(2))},
      {"map of definite length", Map({{"v", "\xa0"}})},
      {"undefined value", Map({{"v", "\xf7"}})},
      {"message that is an array", Array({Int(1)})},
      {"nested too deep", Map({{"v", deep}})},
  };
  for (const auto& [what, bytes] : cases) {
    EXPECT_THROW(cbor::Decode(bytes), std::invalid_argument) << what;
  }
  // -1 says that no binary message can begin with these bytes, unlike 0, which asks for more of
  // them.
  EXPECT_EQ(cbor::MessageLength("{\"id\":1}"), -1);
}

// What the JSON wire makes of a result text (the path the markup took before): the browser's
// escapes parsed, lone surrogates made U+FFFD, the UTF-8 converted.
std::u16string ThroughJsonWire(std::u16string_view text) {
  // Wraps the text in a full reply, so that it passes through ParseMessage as a real message
  // would.
  const std::string json =
      R"({"id":1,"result":{"result":{"type":"string","value":)" + BrowserJsonText(text) + "}}}";
  return Utf8ToUtf16(ParseMessage(json)["result"]["result"]["value"].get<std::string>());
}

// The JSON path serves as the oracle. For each text the binary decoder must give the same UTF-16,
// both when the text is taken out by its path and when it stays among the other values.
TEST(Cbor, TextsComeOutAsTheJsonWireGivesThem) {
  std::u16string large;
  // The backslash and quote stand between the high and the low surrogate, and the next round
  // begins with "<", so the two never form a pair and each becomes U+FFFD.
  while (large.size() < 3'000'000) {
    large += u"<li class=\"Product\">腕時計 \U0001F600 1,234円</li>\n";
    large.push_back(0xD800);  // now and then a lone surrogate
    large += u"\\\"";
    large.push_back(0xDC00);
  }
  // The order matters: the checks of the oracle at the end of the test pick cases 4, 6 and 7 by
  // index.
  const std::u16string cases[] = {
      u"",
      u"plain <a href=\"x\">\\</a>\n\t\r",
      u"日本語テキスト 約1,234件",
      u"pair \U0001F600 and \U00010000",
      std::u16string(u"a") + char16_t(0xD800) + u"b",                         // lone high
      std::u16string(u"a") + char16_t(0xDC00) + u"b",                         // lone low
      std::u16string{0xD800, 0xD800, 0xDE00},                                 // high, pair
      std::u16string{0xDC00, 0xD800},                                         // the wrong order
      std::u16string(u"x") + char16_t(0xDBFF),                                // high at the end
      std::u16string{u'a', 0, u'b', 0xFFFE, 0xFFFF, 0xFEFF, 0x7F, 0x1F, 0x80},  // odd units
      // The surrogates' neighbours, which are none.
      std::u16string{0xD7FF, 0xE000, 0x5800, 0xF800, 0xD7FF, 0xE000, 0x0800, 0xDFFF ^ 0x8000},
      large,
  };
  std::vector<std::u16string> texts(std::begin(cases), std::end(cases));
  // A lone surrogate at every place in a text read some units at a time, and in its tail.
  for (size_t at = 0; at < 11; ++at) {
    std::u16string text(11, u'a');
    // High at even places and low at odd ones. The other units are all the letter a, so the
    // surrogate has no partner wherever it stands.
    text[at] = at % 2 ? 0xDFFF : 0xD800;
    texts.push_back(text);
  }
  for (size_t k = 0; k < texts.size(); ++k) {
    const std::u16string& text = texts[k];
    const std::u16string expected = ThroughJsonWire(text);
    const std::string message = Map(
        {{"id", Int(1)},
         {"result", Map({{"result", Map({{"type", Str8("string")}, {"value", BrowserText(text)}})}})}});
    std::optional<std::u16string> direct;
    // The text at the path goes into direct as UTF-16, and its member is left out of the returned
    // value, so value is missing from rest below.
    const Json rest = cbor::Decode(message, {"result", "result", "value"}, direct);
    // Compared, not printed: one case is megabytes long.
    EXPECT_TRUE(direct && *direct == expected) << "case " << k;
    EXPECT_EQ(rest, (Json{{"id", 1}, {"result", {{"result", {{"type", "string"}}}}}}));
    // And as a value among the others, in UTF-8.
    EXPECT_TRUE(Utf8ToUtf16(cbor::Decode(message)["result"]["result"]["value"].get<std::string>()) ==
                expected)
        << "case " << k;
  }
  // The oracle itself, where it matters most.
  EXPECT_EQ(ThroughJsonWire(cases[4]), u"a\uFFFDb");
  // Expected values written by hand, so that a mistake in the JSON path cannot quietly become the
  // standard for the binary one.
  EXPECT_EQ(ThroughJsonWire(cases[6]), u"\uFFFD\U00010200");
  EXPECT_EQ(ThroughJsonWire(cases[7]), u"\uFFFD\uFFFD");
}

// A member given twice counts with its last value, as JSON.parse has it, the text at the path
// too; a refused message gives no text.
TEST(Cbor, TheTextTakenOutIsWhatTheJsonFormGives) {
  // The path starts at the message itself, so its first step is the reply's own result.
  const std::vector<std::string> path = {"result", "result", "value", "html"};
  const auto reply = [](const Members& value) {
    return Map({{"result", Map({{"result", Map({{"value", Map(value)}})}})}});
  };
  // What remains when the text has been taken out: the object that held it is still there, but
  // empty.
  const Json emptied = {{"result", {{"result", {{"value", Json::object()}}}}}};
  // Text read early may be overruled by a later member. In the first case x has to be given up for
  // the number; in the second the number has to vanish from the rest. In the last, a second result
  // replaces the whole object the text came from.
  const struct {
    const char* name;
    std::string message;
    std::optional<std::u16string> text;
    Json rest;
  } cases[] = {
      {"the text, then a number",
       reply({{"html", Str8("x")}, {"html", Int(1)}}),
       std::nullopt,
       {{"result", {{"result", {{"value", {{"html", 1}}}}}}}}},
      {"a number, then the text", reply({{"html", Int(1)}, {"html", Str8("x")}}), u"x", emptied},
      {"the text given twice", reply({{"html", Str8("x")}, {"html", Str16(u"y")}}), u"y", emptied},
      {"the way to it replaced",
       Map({{"result", Map({{"result", Map({{"value", Map({{"html", Str8("x")}})}})}})},
            {"result", Int(1)}}),
       std::nullopt,
       {{"result", 1}}},
  };
  for (const auto& c : cases) {
    std::optional<std::u16string> text;
    EXPECT_EQ(cbor::Decode(c.message, path, text), c.rest) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  std::optional<std::u16string> text;
  // The bad value stands after the text, so the decoder has already read x when it refuses the
  // message. The caller's text must nevertheless stay empty.
  const std::string refused =
      Map({{"result", Map({{"result", Map({{"value", Map({{"html", Str8("x")}})}})}})},
           {"id", "\xf7"}});
  EXPECT_THROW(cbor::Decode(refused, path, text), std::invalid_argument);
  EXPECT_FALSE(text);
}

TEST(Cbor, MalformedUtf8BecomesReplacementAsTheStrictConverterHasIt) {
  // Overlong, surrogate, cut short, stray continuation, a byte that never occurs, and beyond
  // U+10FFFF; the last case is valid and must come through unchanged.
  const std::string cases[] = {"\xC0\xAF",         "\xED\xA0\x80", "\xE6\x97",
                               "\x80x",            "a\xFF"
                               "b",
                               "\xF5\x80\x80\x80", "\xF0\x9F\x98", "ok \xE6\x97\xA5"};
  for (const std::string& bytes : cases) {
    // The same bytes also go into a key, since keys are decoded too and must end up as valid
    // UTF-8.
    const std::string message =
        Map({{"id", Int(1)}, {"result", Map({{"value", Str8(bytes)}})}, {"k" + bytes, Int(0)}});
    std::optional<std::u16string> text;
    cbor::Decode(message, {"result", "value"}, text);
    EXPECT_EQ(text, Utf8ToUtf16(bytes));
    const Json decoded = cbor::Decode(message);
    // There and back through UTF-16 gives the expected UTF-8, with the replacements already in
    // place.
    const std::string valid = Utf16ToUtf8(Utf8ToUtf16(bytes));
    EXPECT_EQ(decoded["result"]["value"], valid);
    EXPECT_TRUE(decoded.contains("k" + valid));
    // The JSON library's dump throws on invalid UTF-8 by default, so this covers the keys and
    // values together.
    EXPECT_NO_THROW(decoded.dump());  // every text is valid UTF-8 again
  }
}

TEST(CborTransport, CutsMessagesAtTheirEnvelopeWhateverTheWritesLookLike) {
  FakeBrowser browser(Wire::Cbor);
  const std::string first = Map({{"a", Int(1)}});
  const std::string second = Map({{"b", Str16(u"日本")}});
  // 1,600,000 units make 3,200,000 bytes, more than the pipe holds, hence the writer thread as on
  // the JSON wire.
  const std::string big = Map({{"v", Str16(std::u16string(1'600'000, u'あ'))}});  // > 3 MB
  const std::string empty = Map({});
  const std::string legacy = Map({{"c", kNullByte}}, true);
  std::thread writer([&] {
    // Three bytes are only the mark of an envelope, without its length, so the reader cannot yet
    // know how much to wait for.
    browser.Write(first + second.substr(0, 3));  // the second's header cut in two
    std::this_thread::sleep_for(20ms);
    browser.Write(second.substr(3));
    browser.Write(big + empty);
    // The legacy header is a byte shorter, so the reader must tell the two forms apart to cut at
    // the right place.
    browser.Write(legacy);
  });
  const std::vector<std::string> got = ReceiveAll(*browser.transport, 5);
  writer.join();
  EXPECT_EQ(got, (std::vector<std::string>{first, second, big, empty, legacy}));
}

TEST(CborTransport, BytesThatBeginNoMessageEndTheStream) {
  FakeBrowser browser(Wire::Cbor);
  const std::string message = Map({{"a", Int(1)}});
  // The browser's ends stay open in this test, so only the wrong bytes can end the stream. A
  // length cannot be found in them, and with it the start of any later message is lost.
  browser.Write(message + "{\"a\":1}"s + '\0');  // JSON on the binary wire
  std::vector<std::string> got;
  bool open = true;
  for (int i = 0; i < 100 && open; ++i) open = Receive(*browser.transport, 50ms, got);
  EXPECT_FALSE(open);
  EXPECT_TRUE(browser.transport->closed());
  // The good message in front of the wrong bytes is still delivered.
  EXPECT_EQ(got, std::vector<std::string>{message});
}

// The connection behaves the same on both wires.
class ConnectionWires : public ::testing::TestWithParam<Wire> {
 protected:
  // The fake browser's transport and the connection are given the same wire. As in the fixture
  // above, the connection takes the transport, and only the pipe ends remain usable here.
  FakeBrowser browser{GetParam()};
  BrowserConnection connection{std::move(browser.transport), 1s, GetParam()};

  // A message written as the browser writes it on this wire.
  void BrowserSends(const std::string& json, const std::string& cbor) const {
    // Each test writes its message out in both forms and only the one for the current wire is
    // sent. The two must say the same, as the expectations are shared.
    browser.Send(GetParam() == Wire::Json ? json : cbor);
  }
  Json Sent(const std::string& bytes) const {
    return GetParam() == Wire::Json ? ParseMessage(bytes) : cbor::Decode(bytes);
  }
};

TEST_P(ConnectionWires, CallsEventsAndLargeTexts) {
  std::vector<std::string> events;
  connection.Listen([&](const Event& e) {
    events.push_back(e.method + "@" + e.sessionId + ":" + e.params.dump());
  });
  // The lone surrogate is added as a unit of its own, because a string literal cannot name one
  // with an escape.
  const std::u16string markup = u"<p>日本 \U0001F600</p>" + std::u16string(1, char16_t(0xD800));
  BrowserSends(R"({"method":"Page.loadEventFired","params":{"timestamp":2.5},"sessionId":"S"})",
               Map({{"method", Str8("Page.loadEventFired")},
                    {"params", Map({{"timestamp", Double(2.5)}})},
                    {"sessionId", Str8("S")}}));
  BrowserSends(R"({"id":1,"result":{"result":{"type":"string","value":)" +
                   BrowserJsonText(markup) + R"(}},"sessionId":"S"})",
               Map({{"id", Int(1)},
                    {"result", Map({{"result", Map({{"type", Str8("string")},
                                                    {"value", BrowserText(markup)}})}})},
                    {"sessionId", Str8("S")}}));
  // This path starts inside the reply's result, unlike that of cbor::Decode, which starts at the
  // whole message. The reply already waits in the pipe under id 1, and the event ahead of it is
  // handed out during this call.
  const TextResult text = connection.CallForText(
      "Runtime.evaluate", {{"expression", "x"}}, "S", Clock::now() + 1s, {"result", "value"});
  EXPECT_EQ(text.text, u"<p>日本 \U0001F600</p>\uFFFD");
  EXPECT_EQ(text.result, (Json{{"result", {{"type", "string"}}}}));
  EXPECT_EQ(events, std::vector<std::string>{"Page.loadEventFired@S:{\"timestamp\":2.5}"});

  // A value of another kind stays among the others, and no text comes out.
  BrowserSends(R"({"id":2,"result":{"result":{"type":"number","value":3}}})",
               Map({{"id", Int(2)},
                    {"result", Map({{"result", Map({{"type", Str8("number")},
                                                    {"value", Double(3)}})}})}}));
  const TextResult number = connection.CallForText("Runtime.evaluate", Json::object(), {},
                                                    Clock::now() + 1s, {"result", "value"});
  EXPECT_FALSE(number.text.has_value());
  EXPECT_EQ(number.result, (Json{{"result", {{"type", "number"}, {"value", 3}}}}));

  BrowserSends(R"({"id":3,"error":{"code":-32000,"message":"nope"}})",
               Map({{"id", Int(3)},
                    {"error", Map({{"code", Int(-32000)}, {"message", Str8("nope")}})}}));
  try {
    // The path plays no part here: an error reply throws before any text is looked for, with the
    // browser's message as the exception's text.
    connection.CallForText("Runtime.evaluate", Json::object(), {}, Clock::now() + 1s, {"value"});
    ADD_FAILURE() << "an error reply must throw";
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.failure(), BrowserFailure::Protocol);
    EXPECT_STREQ(e.what(), "nope");
  }
  BrowserSends(R"({"id":4,"result":{"v":"日本"}})",
               Map({{"id", Int(4)}, {"result", Map({{"v", Str16(u"日本")}})}}));
  EXPECT_EQ(connection.Call("A.b", Json::object(), {}, Clock::now() + 1s), (Json{{"v", "日本"}}));

  const std::vector<std::string> sent = browser.ReadSent();
  // Four calls, four messages: the failed one was sent like the others.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(Sent(sent[0]), (Json{{"id", 1},
                                 {"method", "Runtime.evaluate"},
                                 {"params", {{"expression", "x"}}},
                                 {"sessionId", "S"}}));
}

// The network's events of a picture, a style sheet or any other kind than a document never reach
// a listener; a document's do, whichever form its kind's text takes, and so does one that names
// no kind.
TEST_P(ConnectionWires, NetworkEventsOfOtherResourcesThanDocumentsAreDropped) {
  std::vector<std::string> seen;
  connection.Listen([&](const Event& e) { seen.push_back(e.method + ":" + e.params.dump()); });
  // Sends one event in the form of the current wire; the kind is given as UTF-8 in some binary
  // events and as UTF-16 in others, and must be recognised in both.
  const auto event = [&](const char* method, const std::string& json, const std::string& cbor) {
    BrowserSends(std::string(R"({"method":")") + method + R"(","params":)" + json + "}",
                 Map({{"method", Str8(method)}, {"params", cbor}}));
  };
  event("Network.requestWillBeSent",
        R"({"requestId":"1","initiator":{"type":"parser"},"type":"Image"})",
        Map({{"requestId", Str8("1")}, {"initiator", Map({{"type", Str8("parser")}})},
             {"type", Str8("Image")}}));
  event("Network.responseReceived", R"({"requestId":"2","type":"Stylesheet"})",
        Map({{"requestId", Str8("2")}, {"type", Str16(u"Stylesheet")}}));
  event("Network.loadingFailed", R"({"requestId":"3","type":"Script"})",
        Map({{"requestId", Str8("3")}, {"type", Str8("Script")}}));
  event("Network.requestWillBeSent", R"({"requestId":"4","type":"Document"})",
        Map({{"requestId", Str8("4")}, {"type", Str8("Document")}}));
  event("Network.responseReceived", R"({"requestId":"5","type":"Document"})",
        Map({{"requestId", Str8("5")}, {"type", Str16(u"Document")}}));
  event("Network.loadingFailed", R"({"requestId":"6"})", Map({{"requestId", Str8("6")}}));
  // A reply after every event: once its call returns, each event has been handled.
  BrowserSends(R"({"id":1,"result":{}})", Map({{"id", Int(1)}, {"result", Map({})}}));
  // Messages are handled in the order they were written, so this call stands in for a wait of
  // fixed length.
  connection.Call("A.b", Json::object(), {}, Clock::now() + 1s);
  const std::vector<std::string> expected = {
      R"(Network.requestWillBeSent:{"requestId":"4","type":"Document"})",
      R"(Network.responseReceived:{"requestId":"5","type":"Document"})",
      R"(Network.loadingFailed:{"requestId":"6"})"};
  // Compares the order and the full params too, so an event let through must also arrive whole.
  EXPECT_EQ(seen, expected);
}

// Of a document's lifecycle only the load reaches a listener, whichever form its name's text
// takes; a lifecycle event that names no step does too.
TEST_P(ConnectionWires, LifecycleEventsOtherThanTheLoadAreDropped) {
  std::vector<std::string> seen;
  connection.Listen([&](const Event& e) { seen.push_back(e.params.dump()); });
  // The loaderId tells the two loads apart in what the listener saw: L has its name as UTF-8 on
  // the binary wire, M as UTF-16.
  const auto step = [&](const std::string& json, const std::string& cbor) {
    BrowserSends(R"({"method":"Page.lifecycleEvent","params":)" + json + "}",
                 Map({{"method", Str8("Page.lifecycleEvent")}, {"params", cbor}}));
  };
  step(R"({"loaderId":"L","name":"init"})", Map({{"loaderId", Str8("L")}, {"name", Str8("init")}}));
  step(R"({"loaderId":"L","name":"firstPaint"})",
       Map({{"loaderId", Str8("L")}, {"name", Str16(u"firstPaint")}}));
  step(R"({"loaderId":"L","name":"load"})", Map({{"loaderId", Str8("L")}, {"name", Str8("load")}}));
  step(R"({"loaderId":"M","name":"load"})",
       Map({{"loaderId", Str8("M")}, {"name", Str16(u"load")}}));
  step(R"({"loaderId":"N"})", Map({{"loaderId", Str8("N")}}));
  BrowserSends(R"({"id":1,"result":{}})", Map({{"id", Int(1)}, {"result", Map({})}}));
  // Returns only after the five events before its reply were handled, so a step wrongly let
  // through would already be in seen.
  connection.Call("A.b", Json::object(), {}, Clock::now() + 1s);
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"loaderId":"L","name":"load"})",
                                            R"({"loaderId":"M","name":"load"})",
                                            R"({"loaderId":"N"})"}));
}

// Runs every ConnectionWires test once for each wire, so a new test there must supply its messages
// in both forms.
INSTANTIATE_TEST_SUITE_P(BothWires, ConnectionWires, ::testing::Values(Wire::Json, Wire::Cbor),
                         [](const auto& info) {
                           // Ends the test's name, so a failure shows its wire. GoogleTest wants
                           // these names unique and allows only letters, digits and underscores.
                           return info.param == Wire::Json ? "Json" : "Cbor";
                         });

}  // namespace
}  // namespace pelmora::cdp
