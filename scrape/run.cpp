#include "scrape/run.h"

#include <limits>

#include "scrape/modes.h"
#include "scrape/refusals.h"

namespace pelmora {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; }

// The value of a half-width or full-width digit, -1 for anything else.
int DigitOf(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'\uFF10' && c <= u'\uFF19') return c - u'\uFF10';
  return -1;
}

// A whole number from least to 2147483647, spaces around it allowed.
std::optional<int32_t> ParseWholeText(std::u16string_view text, int32_t least) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  if (begin == end) return std::nullopt;
  int64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    const int digit = DigitOf(text[i]);
    if (digit < 0) return std::nullopt;
    value = value * 10 + digit;
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  }
  if (value < least) return std::nullopt;
  return static_cast<int32_t>(value);
}

// What the boxes ask of a run.
struct RunPlan {
  int32_t first = 0;
  int32_t last = 0;
  milliseconds pace{0};
};

// The plan, or the message that says what is wrong in which box.
std::optional<RunPlan> ReadBoxes(RunWindow& window, std::u16string& message) {
  const std::u16string firstText = window.FirstRowText(), lastText = window.LastRowText();
  const std::u16string paceText = window.PaceText();
  const std::optional<int32_t> first = ParseRowText(firstText);
  const std::optional<int32_t> last = ParseRowText(lastText);
  const std::optional<int32_t> pace = ParseWholeText(paceText, 0);
  if (!first) {
    message = messages::BadRowBox(messages::kRowBoxStart, firstText);
  } else if (!last) {
    message = messages::BadRowBox(messages::kRowBoxFinal, lastText);
  } else if (*first > *last) {
    message = messages::StartAfterFinal(*first, *last);
  } else if (!pace) {
    message = messages::BadWait(paceText);
  } else {
    return RunPlan{*first, *last, std::chrono::seconds(*pace)};
  }
  return std::nullopt;
}

// The site served the row's search a refusal in place of results.
struct Refused {
  Refusal refusal;
  int32_t retryAfterSeconds = -1;
};

// A refusal that goes away by itself after a while: the site is busy or limits the pace.
bool Passing(const Refused& e) {
  const Refusal& r = e.refusal;
  if (r.sign) return refusals::PolicyOf(*r.sign) == refusals::Policy::Passing;
  return r.status == 429 || r.status == 502 || r.status == 503 || r.status == 504;
}

// The user clears it in the run's window: a robot check, a login.
bool UserClears(const Refused& e) {
  return e.refusal.sign && refusals::PolicyOf(*e.refusal.sign) == refusals::Policy::UserCheck;
}

// The site asked for a wait before the row is searched again that is too long to sit through.
struct WaitTooLong {
  milliseconds wait;
};

enum class RowEnd { Next, Stopped, Cancelled, EmptyKeyword };

class Run {
 public:
  Run(RunState& state, const Mode& mode, RunLinks& links, const RunPlan& plan)
      : state_(state),
        mode_(mode),
        links_(links),
        window_(links.window),
        plan_(plan),
        total_(int64_t{plan.last} - plan.first + 1) {}

  // Works the rows; returns once the run has ended, the window told how.
  void Rows() {
    started_ = window_.Now();
    state_.keepRunning = true;
    state_.currentRow = plan_.first;
    while (true) {
      std::u16string failure;
      RowEnd end = RowEnd::Next;
      try {
        end = RowWithRetries();
      } catch (const Refused& e) {
        failure = messages::SiteRefused(state_.currentRow, e.refusal);
      } catch (const WaitTooLong& e) {
        failure = messages::WaitTooLong(
            state_.currentRow, std::chrono::ceil<std::chrono::seconds>(e.wait).count());
      } catch (const MarkerMissing& e) {
        failure = messages::UnreadablePage(state_.currentRow, e.marker());
      } catch (const LinkError& e) {
        failure = messages::RowFailed(state_.currentRow, e);
      } catch (const std::exception&) {
        failure = messages::RowFailed(state_.currentRow, LinkError(LinkFailure::Unexpected));
      }
      if (!failure.empty()) return EndBefore(messages::EndedAt(state_.currentRow), failure);
      switch (end) {
        case RowEnd::Stopped:
          return EndBefore(messages::EndedAt(state_.currentRow), messages::kCancelled);
        case RowEnd::Cancelled:
          return EndBefore(messages::EndedAt(state_.currentRow), u"");
        case RowEnd::EmptyKeyword:
          // As before, no box: an empty keyword marks the end of the list.
          return EndBefore(messages::EmptyKeywordAt(state_.currentRow), u"");
        case RowEnd::Next:
          break;
      }
      ++done_;
      if (state_.currentRow == plan_.last) break;
      ++state_.currentRow;
      if (plan_.pace.count() > 0) {
        const bool waited = Countdown(plan_.pace, [&](int64_t seconds) {
          return messages::PaceWait(state_.currentRow, seconds, done_, total_);
        });
        if (!waited) return EndBefore(messages::EndedAt(state_.currentRow), messages::kCancelled);
      }
    }
    window_.SetTitleProgress(u"");
    window_.SetStatus(messages::Completed(done_, SecondsSince(started_)));
    links_.browser.LeaveWindow(state_.browser);
    links_.sound.PlayAsync(links_.settings.completionSound);
    window_.ShowMessage(messages::kCompleted, MessageButtons::Ok);
    state_.browser.reset();
  }

 private:
  // The run ends before state_.currentRow was written: the next run starts there.
  void EndBefore(const std::u16string& line, const std::u16string& message) {
    window_.SetTitleProgress(u"");
    window_.SetStatus(line);
    window_.SetFirstRowText(NumberText(state_.currentRow));
    // Before the box, which may wait for the user all night.
    links_.browser.LeaveWindow(state_.browser);
    if (!message.empty()) window_.ShowMessage(message, MessageButtons::Ok);
  }

  // One row, searched again after a passing refusal or once the user cleared a check. Each
  // search after the first starts from the page where the run's first one did, so that it is
  // searched as the user prepared it; a refusal or a passing failure on the way there counts
  // as the row's.
  RowEnd RowWithRetries() {
    const std::vector<milliseconds>& delays = links_.settings.retryDelays;
    const int retries = static_cast<int>(delays.size());
    bool again = false;
    for (int retry = 0;; ++retry) {
      milliseconds delay{0};
      std::u16string cause;
      try {
        if (again) ReturnToStart();
        return WorkRow(again);
      } catch (const Refused& e) {
        if (UserClears(e)) {
          if (!UserClearsCheck(*e.refusal.sign)) return RowEnd::Cancelled;
          --retry;  // the user's doing, not the site's pace
          again = true;
          continue;
        }
        if (!Passing(e) || retry == retries) throw;
        delay = e.retryAfterSeconds >= 0 ? milliseconds(int64_t{e.retryAfterSeconds} * 1000)
                                         : delays[retry];
        if (delay > settings::kLongestRetryWait) throw WaitTooLong{delay};
        cause = messages::ShortCause(e.refusal);
      } catch (const LinkError& e) {
        if (!e.passing() || retry == retries) throw;
        delay = delays[retry];
        cause = messages::ShortCause(e);
      }
      const bool waited = Countdown(delay, [&](int64_t seconds) {
        return messages::RetryWait(state_.currentRow, seconds, cause, retry + 1, retries);
      });
      if (!waited) return RowEnd::Stopped;
      again = true;
    }
  }

  bool UserClearsCheck(refusals::Kind kind) {
    const int row = state_.currentRow;
    // A kind of its own wants words of its own: the switch has the compiler name it here.
    std::u16string wait;
    std::u16string prompt;
    switch (kind) {
      case refusals::Kind::Login:
        wait = messages::LoginWait(row);
        prompt = messages::LoginCheck(row);
        break;
      case refusals::Kind::Verification:
      // No user clears these (refusals::PolicyOf); the robot check's words stay theirs.
      case refusals::Kind::AccessLimit:
      case refusals::Kind::RegionBlock:
        wait = messages::RobotWait(row);
        prompt = messages::RobotCheck(row);
        break;
    }
    window_.SetStatus(wait);
    try {
      links_.browser.BringToFront(state_.browser);
    } catch (const LinkError&) {
      // The prompt still tells the user where to look.
    }
    return window_.ShowMessage(prompt, MessageButtons::OkCancel);
  }

  // Back at the page the run's first search started from; a refusal served in its place is the
  // row's, as one served for its search would be.
  void ReturnToStart() {
    const PageMarkup page = links_.browser.ReturnToStart(state_, StartOf(mode_, links_.settings));
    fromStartPage_ = true;
    ThrowIfRefused(page);
  }

  void ThrowIfRefused(const PageMarkup& page) {
    if (std::optional<Refusal> refusal = RefusalOf(page.html, page.httpStatus, page.frameHtml)) {
      throw Refused{*refusal, page.retryAfterSeconds};
    }
  }

  // again: the row is searched once more, from the start page just loaded.
  RowEnd WorkRow(bool again) {
    window_.SetTitleProgress(messages::TitleProgress(done_, total_));
    window_.SetStatus(messages::WorkingRow(state_.currentRow, done_, total_, SecondsLeft()));
    window_.ProcessEvents();
    if (!state_.keepRunning) return RowEnd::Stopped;
    const std::u16string keywordText =
        links_.workbook.GetCell(state_.worksheet, state_.currentRow, 1).TextForm();
    if (keywordText.empty()) return RowEnd::EmptyKeyword;
    // Between two rows only: a row searched again has just been given its start page.
    if (!again) {
      if (links_.browser.RenewWindow(state_)) fromStartPage_ = true;
      if (!state_.keepRunning) return RowEnd::Stopped;
    }

    links_.browser.SubmitSearch(
        state_.browser, fromStartPage_ ? mode_.startSearchField : mode_.searchField, keywordText);
    fromStartPage_ = false;
    links_.browser.WaitForSearchedPage(state_.browser);
    links_.browser.WaitUntilSettled(state_.browser);
    links_.browser.GetPageHtmlInto(state_.browser, fetched_);
    // Told before any reading, so that a refusal never reads as a changed layout.
    ThrowIfRefused(fetched_);
    // The last row's text leaves its room to the next fetch.
    std::swap(state_.pageHtml, fetched_.html);
    state_.pageStatus = fetched_.httpStatus;

    // Read the whole page first, so an unreadable one leaves the row untouched.
    const RowPage row{state_, links_.browser, keywordText, fetched_};
    mode_.write(row, links_.workbook, mode_.firstColumn, mode_.read(row));
    return RowEnd::Next;
  }

  // Waits span with the status line counting down the seconds; false once the user stopped the
  // run meanwhile.
  template <class Line>
  bool Countdown(milliseconds span, Line&& line) {
    const Clock::time_point end = window_.Now() + span;
    int64_t shown = -1;
    while (state_.keepRunning) {
      const milliseconds left = std::chrono::ceil<milliseconds>(end - window_.Now());
      if (left.count() <= 0) return true;
      const int64_t seconds = (left.count() + 999) / 1000;
      if (seconds != shown) window_.SetStatus(line(shown = seconds));
      // Until the shown second is over.
      window_.WaitPassingEvents(left - milliseconds((seconds - 1) * 1000));
    }
    return false;
  }

  int64_t SecondsSince(Clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::seconds>(window_.Now() - from).count();
  }

  // From the rows written so far, pace and retries included; -1 before the first.
  int64_t SecondsLeft() {
    if (done_ == 0) return -1;
    const double perRow =
        std::chrono::duration<double>(window_.Now() - started_).count() / static_cast<double>(done_);
    return static_cast<int64_t>(perRow * static_cast<double>(total_ - done_) + 0.5);
  }

  RunState& state_;
  const Mode& mode_;
  RunLinks& links_;
  RunWindow& window_;
  RunPlan plan_;
  int64_t total_;
  int64_t done_ = 0;
  Clock::time_point started_;
  // The window stands at the run's start page, as an attach leaves it.
  bool fromStartPage_ = true;
  // Each fetch of a row's page goes here, then trades its text with the row's last one.
  PageMarkup fetched_;
};

}  // namespace

std::optional<int32_t> ParseRowText(std::u16string_view text) { return ParseWholeText(text, 1); }

void RunScrape(RunState& state, ScrapeMode scrapeMode, RunLinks& links) {
  const Mode& mode = ModeOf(scrapeMode);
  RunWindow& window = links.window;
  state.filePath = window.WorkbookPathText();
  if (state.filePath.empty()) {
    window.ShowMessage(messages::kNoWorkbook, MessageButtons::Ok);
    return;
  }
  std::u16string bad;
  if (!ReadBoxes(window, bad)) {
    window.ShowMessage(bad, MessageButtons::Ok);
    return;
  }

  try {
    links.workbook.AttachWorkbook(state);
  } catch (const LinkError& e) {
    // The named workbook cannot be had: nothing else would be the right one.
    window.ShowMessage(messages::RunFailed(e), MessageButtons::Ok);
    return;
  } catch (...) {
    // Other failing steps are skipped; the first cell access reports them.
  }

  try {
    links.browser.AttachBrowser(state, StartOf(mode, links.settings));
  } catch (const LinkError& e) {
    window.ShowMessage(messages::RunFailed(e), MessageButtons::Ok);
    return;
  } catch (const std::exception&) {
    window.ShowMessage(messages::RunFailed(LinkError(LinkFailure::Unexpected)), MessageButtons::Ok);
    return;
  }

  if (!window.ShowMessage(messages::kReady, MessageButtons::OkCancel)) return;

  // Again: the user may have changed the boxes while the prompt was shown.
  const std::optional<RunPlan> plan = ReadBoxes(window, bad);
  if (!plan) {
    window.ShowMessage(bad, MessageButtons::Ok);
    return;
  }
  Run(state, mode, links, *plan).Rows();
}

}  // namespace pelmora
