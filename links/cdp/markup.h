// A page's markup, the document element's outerHTML, read once the page has settled: after the
// tasks that its load handlers queued (zero-delay timers and the promise jobs they run, the next
// animation frame), so that a page that puts its figures in place that way is read with them.
//
// The read runs in a script world of our own, which the page's scripts can neither see nor
// reshape (a page that overrides outerHTML or documentElement does so in its own world only),
// and waits on nothing the page can see or stop: no event of the page, only timers and frames
// of that world. The same read tells the HTTP status of the document's response, from the
// document's own navigation timing entry, so markup and status are of one document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "links/cdp/page.h"

namespace pelmora::cdp {

// One read of the document: its markup (none when it is no text) and the HTTP status of the
// response it came with, 0 when the browser keeps none (a document not fetched over HTTP).
struct DocumentRead {
  std::optional<std::u16string> markup;
  int32_t httpStatus = 0;
  // The markup of the document's frames from its own host, one after another.
  std::u16string frames{};
};

class MarkupReader {
 public:
  // Sends a read of the document now shown while it is still loading, so that its answer is on
  // its way the moment the document has settled: the world first, then the read. To be called
  // again as the document's events come, without waiting: each call takes the browser's answers
  // so far. Start then takes that read on.
  void Prepare(Page& page);
  // Sends a read of the document now shown; it answers once the document has loaded and
  // settled. A read still out for another document is dropped first.
  void Start(Page& page, Clock::time_point deadline);
  // False while the read is out; then true, with what it read. Throws what the call threw:
  // BrowserError(Protocol) when the document went away under it.
  bool Take(Page& page, DocumentRead& read);
  // Drops the read that is out, if any.
  void Cancel(Page& page);
  // A read of its own, waited for without handling any event. Throws BrowserError(Protocol) when
  // the page has no document element, and what the page's calls throw.
  DocumentRead Read(Page& page, Clock::time_point deadline);
  // Benchmarks only: without the frame, a read settles on the tasks alone.
  void WaitForFrame(bool frame) { frame_ = frame; }
  // How many reads took the text sent ahead, the settled document having the same.
  int readsAhead() const { return readsAhead_; }

 private:
  // The world's execution context in the document now shown, made when there is none.
  int64_t World(Page& page, Clock::time_point deadline);
  void SendRead(Page& page, int64_t world);
  // Forgets the read out and what came of it.
  void DropRead(Page& page);
  // The read, once the settled reply is in: none while the text sent ahead is still on its way.
  std::optional<DocumentRead> Finish(Page& page, TextResult& settled);

  std::string loaderId_;  // the document that world_ belongs to
  int64_t world_ = 0;
  int64_t call_ = 0;  // the read out
  int64_t aheadCall_ = 0;  // its text sent ahead of the settled point
  std::optional<TextResult> settledReply_;  // come, waiting for the text sent ahead
  uint64_t tokens_ = 0;  // one a read: ties the settled read to its own read ahead
  int readsAhead_ = 0;
  std::string callLoader_;  // the document it reads
  int64_t worldCall_ = 0;   // a world asked for by Prepare, not yet answered
  std::string worldLoader_;
  bool frame_ = true;
};

}  // namespace pelmora::cdp
