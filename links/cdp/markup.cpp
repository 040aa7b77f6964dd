#include "links/cdp/markup.h"

#include <string>
#include <utility>

#include "common/utf.h"

namespace pelmora::cdp {

namespace {

constexpr char kWorldName[] = "pelmora";

// The document is complete from the task that fires its load event on, so a task that finds it
// complete runs after every load handler. A task of ours runs after every zero-delay timer
// queued before it; our frame callback after every one the page asked for before; and the task
// after it after what those queued. A window that draws no frames (minimised) runs no frame
// callbacks either: the frame is then not waited for beyond half a second.
// The tasks are the scheduler's, posted from this world: unlike timers, which every world of the
// page shares by number, no script of the page can clear them (a page that clears every timer
// it can count would otherwise stop the read for good).
// The status comes from the navigation entry of the document read, in the same task as its
// markup; the markup stays one text at a path of its own, taken out of the reply as it comes.
// Where the read ahead (below) of the same call (its token) holds the very text the document
// has now, the reply says so instead of sending the text once more.
// Both reads post their tasks so (LATER in their texts).
constexpr char kLater[] = R"js(const later = (task, delay) => {
    if (globalThis.scheduler && scheduler.postTask) {
      scheduler.postTask(task, {priority: 'user-visible', delay});
    } else {
      setTimeout(task, delay);  // a browser without the scheduler
    }
  };)js";
constexpr char kSettledRead[] = R"js(new Promise((resolve, reject) => {
  LATER
  const read = () => {
    try {
      const entry = performance.getEntriesByType('navigation')[0];
      const status = entry ? Number(entry.responseStatus) || 0 : 0;
      // A check that the site shows in a frame of its own host is in none of the page's markup.
      let frames = '';
      for (const frame of document.querySelectorAll('iframe, frame')) {
        try {
          const inner = frame.contentDocument;
          if (inner && inner.documentElement && frame.contentWindow.location.host === location.host) {
            frames += inner.documentElement.outerHTML;
          }
        } catch (e) {
          // Another site's frame: not ours to read.
        }
      }
      const html = document.documentElement.outerHTML;
      const ahead = globalThis.pelmoraAhead;
      delete globalThis.pelmoraAhead;
      if (ahead && ahead.token === TOKEN && ahead.html === html) {
        resolve({same: true, status, frames});
      } else {
        resolve({html, status, frames});
      }
    } catch (e) {
      reject(e);
    }
  };
  const settle = () => later(() => {
    let framed = false;
    const afterFrame = () => {
      if (framed) return;
      framed = true;
      later(read, 0);
    };
    requestAnimationFrame(afterFrame);
    later(afterFrame, 500);
  }, 0);
  const loaded = () => document.readyState === 'complete' ? settle() : later(loaded, 4);
  loaded();
}))js";

// The text sent ahead, while a parsed document still loads what it refers to (pictures, other
// hosts' scripts and frames): its way over the pipe, 10 ms and more for a large page, is then
// behind the row before the page settles, and the settled read only compares. Where the load
// follows the parse within 50 ms nothing is sent ahead: the settled read comes soon after.
// Kept in this world only, for the settled read of the same call.
constexpr char kAheadRead[] = R"js(new Promise((resolve) => {
  LATER
  const send = () => {
    try {
      if (document.readyState === 'complete') return resolve(null);
      const html = document.documentElement.outerHTML;
      globalThis.pelmoraAhead = {token: TOKEN, html};
      resolve({html});
    } catch (e) {
      resolve(null);
    }
  };
  const parsed = () => document.readyState === 'loading' ? later(parsed, 4) : later(send, 50);
  parsed();
}))js";

// text with every placeholder in it replaced by value.
void Replace(std::string& text, std::string_view placeholder, std::string_view value) {
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// A read's text as sent: the task helper and its call's token in place.
std::string AsSent(std::string_view read, uint64_t token) {
  std::string text(read);
  Replace(text, "LATER", kLater);
  Replace(text, "TOKEN", std::to_string(token));
  return text;
}

// Whether a settled read's reply says that the text sent ahead is the document's own.
bool SaysSame(const TextResult& reply) {
  const Json value = ScriptValue(reply.result).value("value", Json::object());
  const auto same = value.find("same");
  return value.is_object() && same != value.end() && same->is_boolean() && same->get<bool>();
}

// The same read settled on the tasks alone, for a benchmark's measure of what the frame costs.
const std::string& FramelessRead() {
  static const std::string read = [] {
    std::string text = kSettledRead;
    const std::string_view frame = "requestAnimationFrame(afterFrame);";
    text.replace(text.find(frame), frame.size(), "afterFrame();");
    return text;
  }();
  return read;
}

// What a settled read's reply holds besides the markup.
DocumentRead ReadOf(TextResult& reply) {
  const Json value = ScriptValue(reply.result).value("value", Json::object());  // a read that threw
  DocumentRead read{std::move(reply.text), 0};
  const auto status = value.find("status");
  if (status != value.end() && status->is_number_integer()) {
    read.httpStatus = status->get<int32_t>();
  }
  const auto frames = value.find("frames");
  if (frames != value.end() && frames->is_string() && !frames->get_ref<const std::string&>().empty()) {
    read.frames = Utf8ToUtf16(frames->get_ref<const std::string&>());
  }
  return read;
}

}  // namespace

int64_t MarkupReader::World(Page& page, Clock::time_point deadline) {
  if (world_ != 0 && loaderId_ == page.loaderId()) return world_;
  const Json made = page.Call("Page.createIsolatedWorld",
                              {{"frameId", page.mainFrameId()}, {"worldName", kWorldName}},
                              deadline);
  loaderId_ = page.loaderId();
  world_ = made.at("executionContextId").get<int64_t>();
  return world_;
}

void MarkupReader::SendRead(Page& page, int64_t world) {
  callLoader_ = page.loaderId();
  const uint64_t token = ++tokens_;
  const auto evaluate = [&](const std::string& expression) {
    return page.connection().SendForText("Runtime.evaluate",
                                         {{"expression", AsSent(expression, token)},
                                          {"contextId", world},
                                          {"returnByValue", true},
                                          {"awaitPromise", true}},
                                         page.sessionId(), {"result", "value", "html"});
  };
  aheadCall_ = evaluate(kAheadRead);
  call_ = evaluate(frame_ ? std::string(kSettledRead) : FramelessRead());
}

void MarkupReader::DropRead(Page& page) {
  if (call_ != 0) page.connection().Forget(std::exchange(call_, 0));
  if (aheadCall_ != 0) page.connection().Forget(std::exchange(aheadCall_, 0));
  settledReply_.reset();
}

std::optional<DocumentRead> MarkupReader::Finish(Page& page, TextResult& settled) {
  if (!SaysSame(settled)) return ReadOf(settled);
  // The text is the one sent ahead, whose answer came first.
  std::optional<TextResult> ahead = page.connection().TakeText(aheadCall_);
  if (!ahead) return std::nullopt;
  if (!ahead->text) throw BrowserError(BrowserFailure::Protocol, "no text sent ahead");
  DocumentRead read = ReadOf(settled);
  read.markup = std::move(ahead->text);
  aheadCall_ = 0;
  ++readsAhead_;
  return read;
}

void MarkupReader::Prepare(Page& page) {
  if (page.loaderId().empty() || page.gone()) return;
  if (call_ != 0 && callLoader_ == page.loaderId()) return;
  DropRead(page);
  if (worldCall_ != 0 && worldLoader_ != page.loaderId()) {
    page.connection().Forget(std::exchange(worldCall_, 0));
  }
  if (world_ != 0 && loaderId_ == page.loaderId()) {
    SendRead(page, world_);
    return;
  }
  if (worldCall_ == 0) {
    worldLoader_ = page.loaderId();
    worldCall_ = page.Send("Page.createIsolatedWorld",
                           {{"frameId", page.mainFrameId()}, {"worldName", kWorldName}});
    return;
  }
  std::optional<Json> made;
  try {
    made = page.connection().TakeResult(worldCall_);
  } catch (const BrowserError&) {
    worldCall_ = 0;  // Start makes its world itself
    return;
  }
  if (!made) return;
  worldCall_ = 0;
  loaderId_ = worldLoader_;
  world_ = made->at("executionContextId").get<int64_t>();
  SendRead(page, world_);
}

void MarkupReader::Start(Page& page, Clock::time_point deadline) {
  if (call_ != 0 && callLoader_ == page.loaderId()) return;  // Prepare's
  Cancel(page);
  page.ThrowIfGone();
  SendRead(page, World(page, deadline));
}

bool MarkupReader::Take(Page& page, DocumentRead& read) {
  if (call_ == 0) throw BrowserError(BrowserFailure::Protocol, "no read started");
  std::optional<DocumentRead> finished;
  try {
    if (!settledReply_) {
      std::optional<TextResult> reply = page.connection().TakeText(call_);
      if (!reply) return false;
      settledReply_ = std::move(*reply);
    }
    finished = Finish(page, *settledReply_);
  } catch (const BrowserError&) {
    DropRead(page);
    world_ = 0;  // gone with its document, maybe
    throw;
  }
  if (!finished) return false;
  DropRead(page);
  read = std::move(*finished);
  return true;
}

void MarkupReader::Cancel(Page& page) {
  DropRead(page);
  if (worldCall_ != 0) page.connection().Forget(std::exchange(worldCall_, 0));
}

DocumentRead MarkupReader::Read(Page& page, Clock::time_point deadline) {
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) Cancel(page);
    Start(page, deadline);
    try {
      TextResult settled = page.connection().AwaitText(call_, "Runtime.evaluate", deadline);
      call_ = 0;
      if (SaysSame(settled)) {
        settled.text = page.connection().AwaitText(aheadCall_, "Runtime.evaluate", deadline).text;
        aheadCall_ = 0;
        if (!settled.text) throw BrowserError(BrowserFailure::Protocol, "no text sent ahead");
        ++readsAhead_;
      }
      DropRead(page);
      return ReadOf(settled);
    } catch (const BrowserError& e) {
      // The world went with a document that the events have not told of yet: once more in a
      // world of the document now shown.
      world_ = 0;
      if (e.failure() != BrowserFailure::Protocol || attempt > 0) throw;
    }
  }
}

}  // namespace pelmora::cdp
