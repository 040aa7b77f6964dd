#include "links/cdp/markup.h"

#include <string>
#include <utility>

namespace pelmora::cdp {

namespace {

constexpr char kWorldName[] = "pelmora";

// The page keeps the markup it last handed over with the number of that read. Asked with the
// number we hold, it answers 0 when it still serialises to exactly that markup; otherwise it
// keeps the new markup under the new number and hands it over. A reply that never reached us
// leaves the page at a number we do not hold, so the next read is a whole one.
std::string ReadExpression(int64_t held, int64_t next) {
  return "(() => {\n"
         "  const markup = document.documentElement.outerHTML;\n"
         "  const kept = globalThis.pelmoraRead;\n"
         "  if (kept && kept.n === " +
         std::to_string(held) +
         " && kept.markup === markup) return 0;\n"
         "  globalThis.pelmoraRead = {n: " +
         std::to_string(next) +
         ", markup};\n"
         "  return markup;\n"
         "})()";
}

// Waits for the document to load, then reads and keeps its markup as ReadExpression does. The
// page show event comes after every handler of the load event, in the same task; a page that
// stops that event from reaching us is read in the next task after it completed.
std::string ReadAtLoadExpression(int64_t next) {
  return "new Promise((resolve, reject) => {\n"
         "  let done = false;\n"
         "  const read = () => {\n"
         "    if (done) return;\n"
         "    done = true;\n"
         "    try {\n"
         "      const markup = document.documentElement.outerHTML;\n"
         "      globalThis.pelmoraRead = {n: " +
         std::to_string(next) +
         ", markup};\n"
         "      resolve(markup);\n"
         "    } catch (e) {\n"
         "      reject(e);\n"
         "    }\n"
         "  };\n"
         "  if (document.readyState === 'complete') return read();\n"
         "  addEventListener('pageshow', read, {once: true});\n"
         "  document.addEventListener('readystatechange', () => {\n"
         "    if (document.readyState === 'complete') setTimeout(read, 0);\n"
         "  });\n"
         "})";
}

Json WorldParams(const Page& page) {
  return {{"frameId", page.mainFrameId()}, {"worldName", kWorldName}};
}

}  // namespace

void MarkupReader::UseWorld(const std::string& loaderId, int64_t world) {
  loaderId_ = loaderId;
  world_ = world;
  last_.clear();
  lastRead_ = 0;
}

int64_t MarkupReader::World(Page& page, Clock::time_point deadline) {
  if (world_ != 0 && loaderId_ == page.loaderId()) return world_;
  const Json made = page.Call("Page.createIsolatedWorld", WorldParams(page), deadline);
  UseWorld(page.loaderId(), made.at("executionContextId").get<int64_t>());
  return world_;
}

void MarkupReader::ReadAtLoad(Page& page) {
  Connection& connection = page.connection();
  if (atLoad_ && atLoad_->loaderId != page.loaderId()) {
    if (atLoad_->worldCall) connection.Forget(atLoad_->worldCall);
    if (atLoad_->readCall) connection.Forget(atLoad_->readCall);
    atLoad_.reset();
  }
  if (page.loaderId().empty() || page.gone()) return;
  if (!atLoad_) {
    atLoad_.emplace(AtLoad{page.loaderId()});
    if (world_ != 0 && loaderId_ == page.loaderId()) {
      SendReadAtLoad(page);
    } else {
      atLoad_->worldCall = page.Send("Page.createIsolatedWorld", WorldParams(page));
    }
    return;
  }
  if (!atLoad_->worldCall) return;
  std::optional<Json> made;
  try {
    made = connection.TakeResult(atLoad_->worldCall);
  } catch (const Error&) {
    atLoad_->worldCall = 0;  // Read makes its world itself
    return;
  }
  if (!made) return;
  atLoad_->worldCall = 0;
  UseWorld(atLoad_->loaderId, made->at("executionContextId").get<int64_t>());
  SendReadAtLoad(page);
}

void MarkupReader::SendReadAtLoad(Page& page) {
  atLoad_->number = ++reads_;
  atLoad_->readCall =
      page.connection().SendForText("Runtime.evaluate",
                                    {{"expression", ReadAtLoadExpression(atLoad_->number)},
                                     {"contextId", world_},
                                     {"returnByValue", true},
                                     {"awaitPromise", true}},
                                    page.sessionId(), {"result", "value"});
}

std::optional<std::u16string> MarkupReader::TakeReadAtLoad(Page& page, Clock::time_point deadline) {
  if (!atLoad_) return std::nullopt;
  const AtLoad atLoad = *std::exchange(atLoad_, std::nullopt);
  Connection& connection = page.connection();
  if (atLoad.worldCall) connection.Forget(atLoad.worldCall);
  if (!atLoad.readCall) return std::nullopt;
  // Of another document, or of one whose load broke off: it may never come.
  if (atLoad.loaderId != page.loaderId() || !page.loaded()) {
    connection.Forget(atLoad.readCall);
    return std::nullopt;
  }
  TextResult reply;
  try {
    reply = connection.AwaitText(atLoad.readCall, "Runtime.evaluate", deadline);
  } catch (const Error& e) {
    // The document went away under it, or threw: a read of its own tells.
    if (e.failure() != Failure::Protocol) throw;
    return std::nullopt;
  }
  if (!reply.text || loaderId_ != atLoad.loaderId) return std::nullopt;
  last_ = *reply.text;
  lastRead_ = atLoad.number;
  return std::move(reply.text);
}

std::optional<std::u16string> MarkupReader::Read(Page& page, Clock::time_point deadline) {
  if (std::optional<std::u16string> markup = TakeReadAtLoad(page, deadline)) return markup;
  const int64_t next = ++reads_;
  TextResult reply;
  for (int attempt = 0;; ++attempt) {
    page.ThrowIfGone();
    const Json params = {{"expression", ReadExpression(lastRead_, next)},
                         {"contextId", World(page, deadline)},
                         {"returnByValue", true}};
    try {
      reply = page.connection().CallForText("Runtime.evaluate", params, page.sessionId(), deadline,
                                            {"result", "value"});
      break;
    } catch (const Error& e) {
      // The world went with a document that the events have not told of yet: once more in a
      // world of the document now shown.
      if (e.failure() != Failure::Protocol || attempt > 0) throw;
      world_ = 0;
    }
  }
  const Json value = ScriptValue(reply.result);
  if (reply.text) {
    last_ = *reply.text;
    lastRead_ = next;
    return std::move(reply.text);
  }
  if (lastRead_ != 0 && value.value("type", std::string()) == "number" &&
      value.value("value", Json()) == 0) {
    return last_;
  }
  return std::nullopt;
}

}  // namespace pelmora::cdp
