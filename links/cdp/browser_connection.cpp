#include "links/cdp/browser_connection.h"

#include <algorithm>
#include <vector>

#include "links/cdp/cbor.h"
#include "common/utf.h"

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

Json ParseMessage(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error&) {
    return Json::parse(ReplaceLoneSurrogates(text));
  }
}

BrowserConnection::BrowserConnection(std::unique_ptr<PipeTransport> transport,
                                     std::chrono::milliseconds writeLimit, Wire wire)
    : transport_(std::move(transport)), writeLimit_(writeLimit), wire_(wire) {
  transport_->SetWire(wire);
  reader_ = std::thread([this] { Read(); });
}

BrowserConnection::~BrowserConnection() { Close(); }

void BrowserConnection::AnswerHeldRequests(const std::string& sessionId, HeldRequestAnswer answer) {
  std::lock_guard<std::mutex> lock(shared_);
  held_[sessionId] = std::move(answer);
}

void BrowserConnection::LetHeldRequestsThrough(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(shared_);
  held_.erase(sessionId);
}

bool BrowserConnection::Write(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(writing_);
  return transport_->Send(bytes, Clock::now() + writeLimit_);
}

void BrowserConnection::Read() {
  std::vector<std::string> got;
  for (;;) {
    if (!transport_->WaitReadable(std::chrono::milliseconds(-1))) {
      std::lock_guard<std::mutex> lock(shared_);
      if (stopping_) return;
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(shared_);
      reading_ = true;
    }
    got.clear();
    const bool open = transport_->ReadAvailable(got);
    std::erase_if(got, [this](const std::string& message) {
      return AnswerHeld(message) || UnwantedEvent(message);
    });
    std::lock_guard<std::mutex> lock(shared_);
    for (std::string& message : got) incoming_.push_back(std::move(message));
    reading_ = false;
    if (!open) ended_ = true;
    // Most of a page's messages are dropped above: a wait is woken for what it can take, for
    // the end, or when it waits for the reader to have handed over what it held.
    if (!got.empty() || !open || draining_ > 0) arrived_.notify_all();
    if (!open) return;
  }
}

namespace {
// Where an event's method name stands in its message, on either wire.
constexpr size_t kMethodHeadBytes = 256;

// Of the network's events only these are read (a document's request, its answer and its
// failure); the rest, a page's data arriving piece by piece above all, are many and dropped as
// they come, never decoded.
constexpr std::string_view kNetworkEvents = "Network.";
constexpr std::string_view kNetworkEventsRead[] = {
    "Network.requestWillBeSent", "Network.responseReceived", "Network.loadingFailed"};

bool Holds(std::string_view message, std::string_view part) {
  return message.find(part) != std::string_view::npos;
}

// Of those, the ones of another kind of resource than a document, which most of a page's
// requests are (its pictures, above all): the page reads none. One that names no kind is kept,
// and so is one that mentions a document anywhere, in either form of text.
bool OfAnotherResource(std::string_view message, Wire wire) {
  using namespace std::string_view_literals;
  if (wire == Wire::Json) return Holds(message, R"("type":)") && !Holds(message, R"("Document")");
  const bool typed = Holds(message, "\x64type"sv) || Holds(message, "\x48t\0y\0p\0e\0"sv);
  return typed && !Holds(message, "\x68" "Document"sv) &&
         !Holds(message, "\x50" "D\0o\0c\0u\0m\0e\0n\0t\0"sv);
}

// Of a document's lifecycle only its load is read; the other steps (its first paints, the
// network going idle, a dozen a page) are dropped. One that names no step is kept.
constexpr std::string_view kLifecycle = "Page.lifecycleEvent";

bool NamesTheLoad(std::string_view message, Wire wire) {
  using namespace std::string_view_literals;
  if (wire == Wire::Json) return !Holds(message, R"("name":)") || Holds(message, R"("load")");
  const bool named = Holds(message, "\x64name"sv) || Holds(message, "\x48n\0a\0m\0e\0"sv);
  return !named || Holds(message, "\x64load"sv) || Holds(message, "\x48l\0o\0a\0d\0"sv);
}

}  // namespace

bool BrowserConnection::UnwantedEvent(const std::string& message) const {
  const std::string_view head(message.data(), std::min<size_t>(message.size(), kMethodHeadBytes));
  const bool lifecycle = Holds(head, kLifecycle);
  if (!lifecycle && !Holds(head, kNetworkEvents)) return false;
  std::string method;
  if (wire_ == Wire::Cbor) {
    try {
      const cbor::Head told = cbor::ReadHead(message);
      if (told.id) return false;  // a reply, whatever it holds
      method = told.method;
    } catch (const std::exception&) {
      return false;  // left to the caller's thread, which tells what is wrong with it
    }
  } else {
    constexpr std::string_view kEvent = R"({"method":")";
    if (!message.starts_with(kEvent)) return false;
    method = message.substr(kEvent.size(), message.find('"', kEvent.size()) - kEvent.size());
  }
  if (lifecycle && method == kLifecycle) return !NamesTheLoad(message, wire_);
  if (!method.starts_with(kNetworkEvents)) return false;
  if (std::find(std::begin(kNetworkEventsRead), std::end(kNetworkEventsRead), method) ==
      std::end(kNetworkEventsRead)) {
    return true;
  }
  return OfAnotherResource(message, wire_);
}

bool BrowserConnection::AnswerHeld(const std::string& message) {
  static constexpr std::string_view kPaused = "Fetch.requestPaused";
  // An event names its method first, so only the head is looked through: a reply carrying a
  // page's markup never is, while a held request of any size (a long address) is still seen.
  const std::string_view head(message.data(), std::min<size_t>(message.size(), kMethodHeadBytes));
  if (head.find(kPaused) == std::string_view::npos) return false;
  Json event;
  try {
    event = wire_ == Wire::Cbor ? cbor::Decode(message) : ParseMessage(message);
  } catch (const std::exception&) {
    return false;
  }
  if (!event.is_object() || event.value("method", std::string()) != kPaused) return false;
  const std::string session = event.value("sessionId", std::string());
  const Json params = event.value("params", Json::object());
  const std::string requestId = params.value("requestId", std::string());
  Json answer;
  {
    std::lock_guard<std::mutex> lock(shared_);
    const auto held = held_.find(session);
    answer = held == held_.end() ? Json{{"requestId", requestId}} : held->second(params);
  }
  const std::string method =
      answer.contains("responseCode") ? "Fetch.fulfillRequest" : "Fetch.continueRequest";
  Json call = {{"id", nextId_++}, {"method", method}, {"params", std::move(answer)}};
  if (!session.empty()) call["sessionId"] = session;
  // Its reply finds no call waiting and is dropped. A failed write shows up on the next call.
  Write(wire_ == Wire::Cbor ? cbor::Encode(call) : call.dump());
  return true;
}

int64_t BrowserConnection::Send(std::string_view method, Json params,
                                const std::string& sessionId) {
  return SendCall(method, std::move(params), sessionId, {});
}

int64_t BrowserConnection::SendCall(std::string_view method, Json params,
                                    const std::string& sessionId,
                                    std::vector<std::string> textPath) {
  if (closed_) throw BrowserError(BrowserFailure::Closed, "browser connection closed");
  const int64_t id = nextId_++;
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  const std::string bytes = wire_ == Wire::Cbor ? cbor::Encode(message) : message.dump();
  Pending& pending = pending_[id];
  pending.sessionId = sessionId;
  pending.textPath = std::move(textPath);
  if (!Write(bytes)) {
    Close();
    pending_.erase(id);
    throw BrowserError(BrowserFailure::Closed, "browser connection closed");
  }
  return id;
}

std::optional<Json> BrowserConnection::TakeResult(int64_t id) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) throw BrowserError(BrowserFailure::Protocol, "no such call");
  if (it->second.error) {
    BrowserError error = *it->second.error;
    pending_.erase(it);
    throw error;
  }
  if (!it->second.result) return std::nullopt;
  Json result = std::move(*it->second.result);
  pending_.erase(it);
  return result;
}

std::optional<BrowserConnection::Pending> BrowserConnection::TakeFinished(int64_t id) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) throw BrowserError(BrowserFailure::Protocol, "no such call");
  if (!it->second.error && !it->second.result) return std::nullopt;
  Pending reply = std::move(it->second);
  pending_.erase(it);
  if (reply.error) throw *reply.error;
  return reply;
}

std::optional<TextResult> BrowserConnection::TakeText(int64_t id) {
  std::optional<Pending> reply = TakeFinished(id);
  if (!reply) return std::nullopt;
  return TextResult{std::move(*reply->result), std::move(reply->text)};
}

BrowserConnection::Pending BrowserConnection::AwaitReply(int64_t id, std::string_view method,
                                                         Clock::time_point deadline) {
  const auto taken = [&] { return TakeFinished(id); };
  for (;;) {
    while (!inbox_.empty()) {
      HandleOne();
      if (auto reply = taken()) return std::move(*reply);
    }
    if (auto reply = taken()) return std::move(*reply);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      Forget(id);
      throw BrowserError(BrowserFailure::CallTimeout,
                         std::string(method) + " got no answer in time");
    }
    Fill(std::min(left, std::chrono::milliseconds(100)));
  }
}

Json BrowserConnection::Call(std::string_view method, Json params, const std::string& sessionId,
                             Clock::time_point deadline) {
  const int64_t id = Send(method, std::move(params), sessionId);
  return std::move(*AwaitReply(id, method, deadline).result);
}

TextResult BrowserConnection::CallForText(std::string_view method, Json params,
                                          const std::string& sessionId, Clock::time_point deadline,
                                          std::vector<std::string> textPath) {
  const int64_t id = SendForText(method, std::move(params), sessionId, std::move(textPath));
  return AwaitText(id, method, deadline);
}

int64_t BrowserConnection::SendForText(std::string_view method, Json params,
                                       const std::string& sessionId,
                                       std::vector<std::string> textPath) {
  textPath.insert(textPath.begin(), "result");
  return SendCall(method, std::move(params), sessionId, std::move(textPath));
}

TextResult BrowserConnection::AwaitText(int64_t id, std::string_view method,
                                        Clock::time_point deadline) {
  Pending reply = AwaitReply(id, method, deadline);
  return {std::move(*reply.result), std::move(reply.text)};
}

bool BrowserConnection::Fill(std::chrono::milliseconds timeout) {
  if (closed_) return false;
  bool open;
  {
    // First whatever the pipe holds now, as a read of our own would find it, once the reader
    // has taken it; then, with nothing there, the wait. Bounded all the same: a reader held up
    // in a write leaves us what has come.
    std::unique_lock<std::mutex> lock(shared_);
    const auto held = Clock::now() + std::chrono::seconds(1);
    ++draining_;
    while (!ended_ && (reading_ || transport_->Readable()) &&
           arrived_.wait_until(lock, held) == std::cv_status::no_timeout) {
    }
    --draining_;
    if (incoming_.empty() && timeout.count() > 0) {
      arrived_.wait_for(lock, timeout, [&] { return !incoming_.empty() || ended_; });
    }
    for (auto& m : incoming_) inbox_.push_back(std::move(m));
    incoming_.clear();
    open = !ended_;
  }
  if (!open) {
    // Replies that came before the end still count; the rest can never come.
    while (!inbox_.empty()) HandleOne();
    Close();
  }
  return open;
}

bool BrowserConnection::Pump(std::chrono::milliseconds timeout) {
  if (inbox_.empty()) Fill(timeout);
  while (!inbox_.empty()) HandleOne();
  return !closed_;
}

Json BrowserConnection::DecodeMessage(const std::string& text) {
  if (wire_ == Wire::Cbor) {
    const cbor::Head head = cbor::ReadHead(text);
    const auto it = head.id ? pending_.find(*head.id) : pending_.end();
    if (it == pending_.end() || it->second.textPath.empty()) return cbor::Decode(text);
    return cbor::Decode(text, it->second.textPath, it->second.text);
  }
  Json message = ParseMessage(text);
  const auto id = message.find("id");
  if (!message.is_object() || id == message.end() || !id->is_number_integer()) return message;
  const auto it = pending_.find(id->get<int64_t>());
  if (it == pending_.end() || it->second.textPath.empty()) return message;
  // The text's member, found and taken out.
  const std::vector<std::string>& path = it->second.textPath;
  Json* object = &message;
  for (size_t level = 0; level + 1 < path.size() && object; ++level) {
    const auto member = object->find(path[level]);
    object = member != object->end() && member->is_object() ? &*member : nullptr;
  }
  if (!object) return message;
  const auto member = object->find(path.back());
  if (member != object->end() && member->is_string()) {
    it->second.text = Utf8ToUtf16(member->get_ref<const std::string&>());
    object->erase(member);
  }
  return message;
}

void BrowserConnection::HandleOne() {
  std::string text = std::move(inbox_.front());
  inbox_.pop_front();
  Json message;
  try {
    message = DecodeMessage(text);
  } catch (const Json::exception&) {
    return;  // not ours to understand; the call it answers, if any, runs into its limit
  } catch (const std::invalid_argument&) {
    return;
  }
  transport_->Recycle(std::move(text));
  if (!message.is_object()) return;
  if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    const auto it = pending_.find(id->get<int64_t>());
    // A call already failed (its session detached) keeps that failure.
    if (it == pending_.end() || it->second.error) return;
    if (const auto error = message.find("error"); error != message.end()) {
      const std::string text = error->value("message", "protocol error");
      // A call that reached the browser after its page's window had closed.
      const bool gone = text.rfind("Session with given id not found", 0) == 0;
      it->second.error =
          BrowserError(gone ? BrowserFailure::TargetGone : BrowserFailure::Protocol, text);
    } else {
      const auto result = message.find("result");
      it->second.result = result != message.end() ? std::move(*result) : Json::object();
    }
    return;
  }
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  // The params moved out, not copied: a page's events are many and some are large.
  const auto params = message.find("params");
  Event event{method->get<std::string>(), message.value("sessionId", std::string()),
              params != message.end() ? std::move(*params) : Json::object()};
  if (event.method == "Target.detachedFromTarget") {
    const std::string session = event.params.value("sessionId", std::string());
    Fail(BrowserFailure::TargetGone, "page window closed", &session);
  } else if (event.method == "Inspector.targetCrashed" && !event.sessionId.empty()) {
    // A dead renderer answers nothing: whatever call of its session waits, it waits for ever.
    Fail(BrowserFailure::Crashed, "page crashed", &event.sessionId);
  }
  std::vector<int> tokens;
  for (const auto& [token, listener] : listeners_) tokens.push_back(token);
  for (const int token : tokens) {
    const auto it = listeners_.find(token);
    if (it != listeners_.end()) it->second(event);
  }
}

void BrowserConnection::Fail(BrowserFailure failure, const std::string& what,
                             const std::string* sessionId) {
  for (auto& [id, call] : pending_) {
    if (call.result || call.error) continue;
    if (sessionId && call.sessionId != *sessionId) continue;
    call.error = BrowserError(failure, what);
  }
}

int BrowserConnection::Listen(Listener listener) {
  listeners_[nextListener_] = std::move(listener);
  return nextListener_++;
}

void BrowserConnection::Close() {
  if (closed_) return;
  closed_ = true;
  {
    std::lock_guard<std::mutex> lock(shared_);
    stopping_ = true;
  }
  transport_->StopWaiting();
  if (reader_.joinable()) reader_.join();
  transport_->Close();
  inbox_.clear();
  Fail(BrowserFailure::Closed, "browser connection closed", nullptr);
}

}  // namespace pelmora::cdp
