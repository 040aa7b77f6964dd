/*
 * Sends numbered protocol calls as JSON and sorts what comes back into replies, matched to their
 * call by id, and events, passed to the listeners. Fill moves raw messages from the transport into
 * inbox_, HandleOne takes them off one at a time, and the outcome of a call waits in its pending_
 * entry until TakeResult collects it. Nothing here runs on its own: after Send, a reply is noticed
 * only while Call or Pump is running. Close is final and fails every call still unanswered.
 */
#include "links/cdp/connection.h"

#include <vector>

#include "scrape/utf.h"

namespace pelmora::cdp {

namespace {

// The code unit of a \uXXXX escape at text[i] (text[i] being the backslash), or -1.
int EscapedUnit(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int v = HexDigitValue(text[k]);
    if (v < 0) return -1;
    unit = unit * 16 + v;
  }
  return unit;
}

std::string ReplaceLoneSurrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    const int unit = EscapedUnit(text, i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int next = EscapedUnit(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
      } else {
        out.append("\\ufffd");
        i += 6;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.append("\\ufffd");
      i += 6;
    } else {
      // Any other escape, \\ included, passes whole so that its second character is not
      // taken for the start of another escape.
      out.append(text.substr(i, 2));
      i += 2;
    }
  }
  return out;
}

}  // namespace

// The repair runs only after a strict parse has failed, so ordinary messages are not scanned
// twice. Text that is still malformed throws from the second parse, which HandleOne catches.
Json ParseMessage(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error&) {
    return Json::parse(ReplaceLoneSurrogates(text));
  }
}

Connection::Connection(std::unique_ptr<PipeTransport> transport,
                       std::chrono::milliseconds writeLimit)
    : transport_(std::move(transport)), writeLimit_(writeLimit) {}

int64_t Connection::Send(std::string_view method, Json params, const std::string& sessionId) {
  if (closed_) throw Error(Failure::Closed, "browser connection closed");
  const int64_t id = nextId_++;
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  // Registered before the write, so that the entry exists whenever the reply is handled.
  pending_[id].sessionId = sessionId;
  if (!transport_->Send(message.dump(), Clock::now() + writeLimit_)) {
    Close();
    // Close has just marked this call as failed too; the caller gets the exception instead of an
    // id, so nobody would ever collect the entry.
    pending_.erase(id);
    throw Error(Failure::Closed, "browser connection closed");
  }
  return id;
}

std::optional<Json> Connection::TakeResult(int64_t id) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) throw Error(Failure::Protocol, "no such call");
  if (it->second.error) {
    Error error = *it->second.error;
    pending_.erase(it);
    throw error;
  }
  if (!it->second.result) return std::nullopt;
  Json result = std::move(*it->second.result);
  pending_.erase(it);
  return result;
}

Json Connection::Call(std::string_view method, Json params, const std::string& sessionId,
                      Clock::time_point deadline) {
  const int64_t id = Send(method, std::move(params), sessionId);
  for (;;) {
    while (!inbox_.empty()) {
      HandleOne();
      if (auto result = TakeResult(id)) return std::move(*result);
    }
    // Fill handles the inbox itself when the pipe ends, so the call may be finished although
    // inbox_ is empty. Without this check the loop would spin on a closed connection until the
    // deadline.
    if (auto result = TakeResult(id)) return std::move(*result);
    // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      Forget(id);
      throw Error(Failure::CallTimeout, std::string(method) + " got no answer in time");
    }
    Fill(std::min(left, std::chrono::milliseconds(100)));
  }
}

bool Connection::Fill(std::chrono::milliseconds timeout) {
  if (closed_) return false;
  std::vector<std::string> messages;
  const bool open = transport_->Receive(timeout, messages);
  for (auto& m : messages) inbox_.push_back(std::move(m));
  if (!open) {
    // Replies that came before the end still count; the rest can never come.
    while (!inbox_.empty()) HandleOne();
    Close();
  }
  return open;
}

bool Connection::Pump(std::chrono::milliseconds timeout) {
  // Messages that Call left queued are handled first, without waiting on the pipe.
  if (inbox_.empty()) Fill(timeout);
  while (!inbox_.empty()) HandleOne();
  return !closed_;
}

void Connection::HandleOne() {
  // Taken off the queue before it is handled, because a listener may itself use the connection and
  // change inbox_.
  const std::string text = std::move(inbox_.front());
  inbox_.pop_front();
  Json message;
  try {
    message = ParseMessage(text);
  } catch (const Json::exception&) {
    return;  // not ours to understand; the call it answers, if any, runs into its limit
  }
  if (!message.is_object()) return;
  if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    const auto it = pending_.find(id->get<int64_t>());
    // A call already failed (its session detached) keeps that failure.
    if (it == pending_.end() || it->second.error) return;
    if (const auto error = message.find("error"); error != message.end()) {
      const std::string text = error->value("message", "protocol error");
      // A call that reached the browser after its page's window had closed.
      const bool gone = text.rfind("Session with given id not found", 0) == 0;
      it->second.error = Error(gone ? Failure::TargetGone : Failure::Protocol, text);
    } else {
      // A reply without a result is stored as an empty object, since an unset result means still
      // pending.
      it->second.result = message.value("result", Json::object());
    }
    return;
  }
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  Event event{method->get<std::string>(), message.value("sessionId", std::string()),
              message.value("params", Json::object())};
  if (event.method == "Target.detachedFromTarget") {
    const std::string session = event.params.value("sessionId", std::string());
    Fail(Failure::TargetGone, "page window closed", &session);
  }
  // Listeners may come and go while the event is delivered, so the loop runs over a copy of the
  // tokens and looks each one up again. One removed meanwhile is skipped; one added meanwhile
  // first hears the next event.
  std::vector<int> tokens;
  for (const auto& [token, listener] : listeners_) tokens.push_back(token);
  for (const int token : tokens) {
    const auto it = listeners_.find(token);
    if (it != listeners_.end()) it->second(event);
  }
}

// A null sessionId means the calls of every session. Finished calls keep their outcome, so a
// result that arrived before the end can still be taken.
void Connection::Fail(Failure failure, const std::string& what, const std::string* sessionId) {
  for (auto& [id, call] : pending_) {
    if (call.result || call.error) continue;
    if (sessionId && call.sessionId != *sessionId) continue;
    call.error = Error(failure, what);
  }
}

int Connection::Listen(Listener listener) {
  listeners_[nextListener_] = std::move(listener);
  return nextListener_++;
}

void Connection::Close() {
  if (closed_) return;
  closed_ = true;
  transport_->Close();
  inbox_.clear();
  Fail(Failure::Closed, "browser connection closed", nullptr);
}

}  // namespace pelmora::cdp
