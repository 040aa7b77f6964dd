#include "links/cdp/markup.h"

#include <string>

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

}  // namespace

int64_t MarkupReader::World(Page& page, Clock::time_point deadline) {
  if (world_ != 0 && loaderId_ == page.loaderId()) return world_;
  const Json made =
      page.Call("Page.createIsolatedWorld",
                {{"frameId", page.mainFrameId()}, {"worldName", kWorldName}}, deadline);
  loaderId_ = page.loaderId();
  world_ = made.at("executionContextId").get<int64_t>();
  last_.clear();
  lastRead_ = 0;
  return world_;
}

std::optional<std::u16string> MarkupReader::Read(Page& page, Clock::time_point deadline) {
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
