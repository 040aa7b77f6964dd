// The protocol connection: numbered calls and their replies, events, and one failure that ends
// every call still waiting when the browser goes away.
//
// A thread of the connection's own reads the pipe, so that requests the browser holds for us
// (the Fetch domain) are answered at once, whatever the caller's thread is doing: a modal
// dialog in the window must never stall a page's load. Everything else it hands over as it
// came; calls, replies and events are handled on the caller's thread alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "links/cdp/transport.h"

namespace pelmora::cdp {

using Json = nlohmann::json;

enum class BrowserFailure {
  Closed,       // the browser's end of the pipe is gone
  TargetGone,   // the page's window was closed (its session detached)
  Crashed,      // the page's renderer died
  Protocol,     // the browser answered the call with an error
  CallTimeout,  // no answer within the call's limit
  LoadTimeout,  // a page did not finish loading within the limit
  LoadFailed,   // the browser could not load the page and shows its error page instead
  Download,     // the page's answer was a file to save, not a page to show
};

class BrowserError : public std::runtime_error {
 public:
  BrowserError(BrowserFailure failure, const std::string& what)
      : std::runtime_error(what), failure_(failure) {}
  BrowserFailure failure() const { return failure_; }

 private:
  BrowserFailure failure_;
};

struct Event {
  std::string method;
  std::string sessionId;  // empty for the browser's own session
  Json params;
};

// A result whose one large text came out on its own, as UTF-16 (see CallForText).
struct TextResult {
  Json result;
  std::optional<std::u16string> text;
};

// Answers a request that a session's page holds (the params of Fetch.requestPaused): the params
// of Fetch.fulfillRequest (they hold a responseCode) or of Fetch.continueRequest. The page layer
// gives it (links/cdp/lean.h); it runs on the connection's own thread.
using HeldRequestAnswer = std::function<Json(const Json& paused)>;

class BrowserConnection {
 public:
  // writeLimit bounds how long one message may wait for room in the pipe. The browser must have
  // been started for the given wire (--remote-debugging-pipe=cbor for Wire::Cbor).
  BrowserConnection(std::unique_ptr<PipeTransport> transport, std::chrono::milliseconds writeLimit,
                    Wire wire = Wire::Json);
  ~BrowserConnection();
  BrowserConnection(const BrowserConnection&) = delete;
  BrowserConnection& operator=(const BrowserConnection&) = delete;

  // Held requests of the session are answered by answer from now on, on the connection's own
  // thread; without one (before, after, other sessions) a held request is let through.
  // Neither call waits for the browser.
  void AnswerHeldRequests(const std::string& sessionId, HeldRequestAnswer answer);
  void LetHeldRequestsThrough(const std::string& sessionId);

  // Sends a call and returns its id at once. Throws BrowserError(Closed) when the browser is gone.
  int64_t Send(std::string_view method, Json params = Json::object(),
               const std::string& sessionId = {});
  // The result of call id once its reply has been handled, nullopt while it is pending. A failed
  // call throws its BrowserError. Either way a finished call is forgotten.
  std::optional<Json> TakeResult(int64_t id);
  // Drops interest in a call; its reply, if it ever comes, is thrown away.
  void Forget(int64_t id) { pending_.erase(id); }
  // Send, then handle messages until its reply. Messages after the reply stay queued, so that
  // the state the events built is the state at the time of the reply.
  Json Call(std::string_view method, Json params, const std::string& sessionId,
            Clock::time_point deadline);
  // Call for a result that holds one large text at textPath (member names within the result):
  // the text is converted from the message straight to UTF-16 (on the CBOR wire without ever
  // passing through UTF-8) and left out of the result.
  TextResult CallForText(std::string_view method, Json params, const std::string& sessionId,
                         Clock::time_point deadline, std::vector<std::string> textPath);
  // CallForText in two halves: the call sent at once, and later its reply awaited. A failed
  // call throws its BrowserError from AwaitText.
  int64_t SendForText(std::string_view method, Json params, const std::string& sessionId,
                      std::vector<std::string> textPath);
  TextResult AwaitText(int64_t id, std::string_view method, Clock::time_point deadline);
  // TakeResult for a call sent by SendForText.
  std::optional<TextResult> TakeText(int64_t id);

  // Handles every message that has come, the pipe read up to now; when none had, first waits at
  // most timeout for the browser. Returns false once the connection is closed.
  bool Pump(std::chrono::milliseconds timeout);

  using Listener = std::function<void(const Event&)>;
  int Listen(Listener listener);
  void Unlisten(int token) { listeners_.erase(token); }

  bool closed() const { return closed_; }
  // Closes the pipe; every pending call fails with BrowserError(Closed).
  void Close();

 private:
  struct Pending {
    std::string sessionId;
    std::optional<Json> result;
    std::optional<BrowserError> error;
    std::vector<std::string> textPath;  // from the top of the message, "result" first
    std::optional<std::u16string> text;
  };

  int64_t SendCall(std::string_view method, Json params, const std::string& sessionId,
                   std::vector<std::string> textPath);
  // The entry of call id taken out once it has its reply; a failed call throws its BrowserError.
  std::optional<Pending> TakeFinished(int64_t id);
  // Handles messages until call id has its reply; returns that reply's entry, taken out.
  Pending AwaitReply(int64_t id, std::string_view method, Clock::time_point deadline);
  bool Fill(std::chrono::milliseconds timeout);
  void HandleOne();
  // The reader thread: reads the pipe until it ends or the connection closes.
  void Read();
  // Answers a held request, on the reader thread; false for any other message.
  bool AnswerHeld(const std::string& message);
  // An event that nobody here reads, told by its method, and a network event by the kind of
  // resource it names, on the reader thread.
  bool UnwantedEvent(const std::string& message) const;
  bool Write(const std::string& bytes);
  // The message as values; the text of a pending call's textPath goes to that call on its own.
  Json DecodeMessage(const std::string& text);
  void Fail(BrowserFailure failure, const std::string& what, const std::string* sessionId);

  std::unique_ptr<PipeTransport> transport_;
  std::chrono::milliseconds writeLimit_;
  Wire wire_;
  std::atomic<int64_t> nextId_{1};
  std::unordered_map<int64_t, Pending> pending_;
  std::deque<std::string> inbox_;
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
  bool closed_ = false;

  // Shared with the reader thread.
  std::mutex writing_;  // one message at a time into the pipe
  std::mutex shared_;
  std::condition_variable arrived_;
  std::deque<std::string> incoming_;  // read, not yet taken by Fill
  bool ended_ = false;                // the browser's end has closed
  bool reading_ = false;              // the reader has messages in hand, not yet handed over
  int draining_ = 0;                  // Fills waiting for the reader to hand over what it had
  bool stopping_ = false;
  std::map<std::string, HeldRequestAnswer> held_;  // by session
  std::thread reader_;
};

// Parses one message of the browser. Texts the browser sends may hold lone surrogates (as \u
// escapes) that a strict parser refuses; they become U+FFFD.
Json ParseMessage(std::string_view text);

}  // namespace pelmora::cdp
