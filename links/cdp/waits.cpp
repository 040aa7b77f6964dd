#include "links/cdp/waits.h"

#include <algorithm>
#include <utility>

namespace pelmora::cdp {

namespace {

std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

[[noreturn]] void ThrowTimeout() {
  throw Error(Failure::LoadTimeout, "page did not finish loading in time");
}

// One pause between polls: the window's events, then the pipe for at most a slice.
void Pause(Page& page, const WaitOptions& options) {
  if (options.betweenPolls) options.betweenPolls();
  page.connection().Pump(std::min(options.slice, Left(options.deadline)));
}

enum class Document { Pending, Loaded, Stopped };

// Where the document now shown stands, when it is not previousLoader.
Document DocumentState(const Page& page, const std::string& previousLoader) {
  if (page.loaderId().empty() || page.loaderId() == previousLoader) return Document::Pending;
  if (page.errorPage()) throw Error(Failure::LoadFailed, "browser shows its error page");
  if (page.loaded() && !page.loading()) return Document::Loaded;
  if (page.stopped() && !page.loaded()) return Document::Stopped;
  return Document::Pending;
}

// A frame that stopped loading without the load event of its document: the document itself
// says whether it got there all the same (its event still on the way) or broke off.
void ConfirmStopped(Page& page, Clock::time_point deadline) {
  const Json state = page.Evaluate("document.readyState", deadline);
  if (state.value("value", Json()) != "complete") {
    throw Error(Failure::LoadFailed, "the page's load broke off");
  }
}

void WaitForDocument(Page& page, const std::function<bool()>& committed,
                     const std::string& previousLoader, const WaitOptions& options) {
  Document state = Document::Pending;
  PollUntil(
      page,
      [&] {
        if (!committed()) return false;
        state = DocumentState(page, previousLoader);
        return state != Document::Pending;
      },
      options);
  if (state == Document::Stopped) ConfirmStopped(page, options.deadline);
}

// Re-reading readyState sooner than this without any event of the page is pointless work for
// the renderer.
constexpr std::chrono::milliseconds kQuietReread{100};

}  // namespace

void PollUntil(Page& page, const std::function<bool()>& ready, const WaitOptions& options) {
  page.connection().Pump(std::chrono::milliseconds(0));
  for (;;) {
    page.ThrowIfGone();
    if (ready()) return;
    if (Clock::now() >= options.deadline) ThrowTimeout();
    Pause(page, options);
  }
}

void WaitForNewDocument(Page& page, const std::string& previousLoader, const WaitOptions& options) {
  WaitForDocument(
      page, [] { return true; }, previousLoader, options);
}

void WaitForNavigation(Page& page, int64_t navigateId, const WaitOptions& options) {
  Connection& connection = page.connection();
  std::optional<std::string> loader;
  const auto committed = [&] {
    if (!loader) {
      const std::optional<Json> reply = connection.TakeResult(navigateId);
      if (!reply) return false;
      if (!reply->value("errorText", std::string()).empty()) {
        throw Error(Failure::LoadFailed, reply->value("errorText", std::string()));
      }
      loader = reply->value("loaderId", std::string());
    }
    // Without a loaderId the navigation stayed within the document now shown.
    return loader->empty() || page.loaderId() == *loader;
  };
  try {
    WaitForDocument(page, committed, {}, options);
  } catch (...) {
    if (!loader) connection.Forget(navigateId);
    throw;
  }
}

void WaitForReadyState(Page& page, bool absorbLaterFailures, const WaitOptions& options) {
  Connection& connection = page.connection();
  connection.Pump(std::chrono::milliseconds(0));
  page.ThrowIfGone();
  // The browser sets readyState to "complete" just before it fires the load event: once that
  // event of the document now shown has come, there is nothing to read.
  if (page.loaded() && !page.loading()) return;
  bool firstRead = true;
  int64_t read = -1;
  auto lastRead = Clock::now();
  uint64_t changesAtRead = page.changes();
  try {
    PollUntil(
        page,
        [&] {
          if (read < 0) {
            const bool quiet = page.changes() == changesAtRead;
            if (!firstRead && quiet && Clock::now() - lastRead < kQuietReread) return false;
            read = page.Send("Runtime.evaluate",
                             {{"expression", "document.readyState"}, {"returnByValue", true}});
            lastRead = Clock::now();
            changesAtRead = page.changes();
          }
          bool complete = false;
          try {
            const std::optional<Json> reply = connection.TakeResult(read);
            if (!reply) return false;
            read = -1;
            const Json value = ScriptValue(*reply);
            const auto text = value.find("value");
            complete = text != value.end() && *text == "complete";
          } catch (const Error& e) {
            read = -1;
            if (firstRead || !absorbLaterFailures || e.failure() != Failure::Protocol) throw;
          }
          firstRead = false;
          return complete;
        },
        options);
  } catch (...) {
    if (read >= 0) connection.Forget(read);
    throw;
  }
}

}  // namespace pelmora::cdp
