// In-memory stand-ins for the window, the workbook, the browser and the sound.
#pragma once

#include <chrono>
#include <deque>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scrape/ports.h"

namespace pelmora::fakes {

// Lets tests drive the scraping code through its ports and then look at what it did. The fakes
// take their replies from public fields that a test fills beforehand, and keep the calls in public
// lists and counters. AttachWorkbook and AttachBrowser put the fake's own sheet and tab into the
// RunState, so they must come before the calls that use them: a null sheet or a tab other than the
// fake's own raises LinkError. The hooks run inside those calls, so a test can throw or change
// something at a chosen step.
struct Message {
  std::u16string text;
  MessageButtons buttons;
};

class FakeWindow : public RunWindow {
 public:
  std::u16string workbookPathText = u"/home/user/keywords.xlsx";
  std::u16string firstRowText = u"2";
  std::u16string lastRowText = u"4";
  std::u16string paceText = u"0";
  std::vector<std::u16string> labels;
  std::vector<std::u16string> titles;     // every title progress set, in order
  std::vector<std::u16string> firstRowSets;      // every text put into TextKaisi
  std::vector<std::chrono::milliseconds> waits;  // every wait passing events
  // The run's clock: moves only when a wait passes or a test moves it.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::function<void()> onWait;  // during each wait, after the clock moved
  std::vector<Message> messages;
  std::deque<bool> answers;  // replies to OK/Cancel boxes; OK when empty
  std::function<void()> onEvents;
  std::function<void(const std::u16string& text)> onMessage;  // as a box is shown
  int eventPasses = 0;
  int rowTextReads = 0;

  std::u16string WorkbookPathText() override { return workbookPathText; }
  std::u16string FirstRowText() override { return ++rowTextReads, firstRowText; }
  std::u16string LastRowText() override { return ++rowTextReads, lastRowText; }
  std::u16string PaceText() override { return paceText; }
  void SetFirstRowText(const std::u16string& text) override {
    firstRowSets.push_back(text);
    firstRowText = text;
  }
  void SetTitleProgress(const std::u16string& text) override { titles.push_back(text); }
  void SetStatus(const std::u16string& text) override { labels.push_back(text); }
  void WaitPassingEvents(std::chrono::milliseconds span) override {
    waits.push_back(span);
    now += span;
    if (onWait) onWait();
  }
  std::chrono::steady_clock::time_point Now() override { return now; }
  void ProcessEvents() override {
    ++eventPasses;
    if (onEvents) onEvents();
  }
  bool ShowMessage(const std::u16string& text, MessageButtons buttons) override {
    messages.push_back({text, buttons});
    if (onMessage) onMessage(text);
    if (buttons == MessageButtons::Ok || answers.empty()) return true;
    const bool ok = answers.front();
    answers.pop_front();
    return ok;
  }
  std::vector<std::u16string> MessageTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& m : messages) texts.push_back(m.text);
    return texts;
  }
};

class FakeSheet : public Worksheet {};

class FakeWorkbook : public WorkbookOps {
 public:
  std::shared_ptr<Worksheet> sheet = std::make_shared<FakeSheet>();
  std::map<std::pair<int32_t, int32_t>, CellValue> cells;
  std::vector<std::pair<int32_t, int32_t>> writes;  // in order
  int attaches = 0;
  std::function<void(int32_t row, int32_t col)> beforeAccess;  // may throw
  std::optional<LinkError> attachRefusal;  // when set, the attach fails with this

  void AttachWorkbook(RunState& state) override {
    ++attaches;
    if (attachRefusal) throw *attachRefusal;
    state.worksheet = sheet;
  }
  CellValue GetCell(const std::shared_ptr<Worksheet>& ws, int32_t row, int32_t col) override {
    Check(ws, row, col);
    auto it = cells.find({row, col});
    return it == cells.end() ? CellValue() : it->second;
  }
  void SetCell(const std::shared_ptr<Worksheet>& ws, int32_t row, int32_t col,
               const CellValue& value) override {
    Check(ws, row, col);
    cells[{row, col}] = value;
    writes.push_back({row, col});
  }
  CellValue At(int32_t row, int32_t col) const {
    auto it = cells.find({row, col});
    return it == cells.end() ? CellValue() : it->second;
  }

 private:
  void Check(const std::shared_ptr<Worksheet>& ws, int32_t row, int32_t col) {
    if (!ws) throw LinkError(LinkFailure::NoSheet);
    if (beforeAccess) beforeAccess(row, col);
  }
};

class FakeTab : public BrowserWindow {};

struct Submission {
  std::u16string fieldName, keyword;
};

class FakeBrowser : public BrowserOps {
 public:
  // The markup of the n-th fetch (0-based) of the page that keyword brought up.
  std::function<std::u16string(const std::u16string& keyword, int fetch)> page;
  // The HTTP status of the page that keyword brought up; 200 when not set.
  std::function<int32_t(const std::u16string& keyword)> status;
  // The Retry-After delay of the page that keyword brought up; none
  // when not set.
  std::function<int32_t(const std::u16string& keyword)> retryAfter;
  int broughtToFront = 0;
  std::vector<std::u16string> attachedUrls;
  std::vector<PageKind> attachedKinds;
  std::vector<Submission> submissions;
  int fetches = 0;
  std::function<void()> duringWait;           // e.g. a Stop click
  std::function<void(const char* step)> fail;  // may throw LinkError
  std::shared_ptr<BrowserWindow> tab = std::make_shared<FakeTab>();

  void AttachBrowser(RunState& state, const RunStart& start) override {
    state.browser = nullptr;
    attachedUrls.push_back(start.url);
    attachedKinds.push_back(start.kind);
    Step("attach");
    state.browser = tab;
  }
  void SubmitSearch(const std::shared_ptr<BrowserWindow>& b, const std::u16string& fieldName,
                    const std::u16string& keyword) override {
    Check(b, "submit");
    submissions.push_back({fieldName, keyword});
    fetchOfPage_ = 0;
  }
  void WaitForSearchedPage(const std::shared_ptr<BrowserWindow>& b) override {
    Check(b, "wait");
    if (duringWait) duringWait();
  }
  void WaitUntilSettled(const std::shared_ptr<BrowserWindow>& b) override { Check(b, "wait2"); }
  PageMarkup GetPageHtml(const std::shared_ptr<BrowserWindow>& b) override {
    Check(b, "html");
    ++fetches;
    const std::u16string& keyword = submissions.back().keyword;
    return {page(keyword, fetchOfPage_++), status ? status(keyword) : 200,
            retryAfter ? retryAfter(keyword) : -1};
  }
  void BringToFront(const std::shared_ptr<BrowserWindow>& b) override {
    Check(b, "front");
    ++broughtToFront;
  }
  // The page that each return to the start page finds (0-based); a plain page when not set.
  std::function<PageMarkup(int ret)> startPage;
  int startReturns = 0;
  PageMarkup ReturnToStart(RunState& state, const RunStart&) override {
    Check(state.browser, "return");
    state.browser = tab;
    const int n = startReturns++;
    return startPage ? startPage(n) : PageMarkup{u"<form><input name=\"p\"></form>", 200};
  }
  // Renews the window before the submissions whose index this holds (a fresh tab at the site).
  std::vector<size_t> renewBefore;
  int renewals = 0;
  std::function<void()> duringRenewal;  // e.g. a Stop click
  bool RenewWindow(RunState& state) override {
    if (std::find(renewBefore.begin(), renewBefore.end(), submissions.size()) ==
        renewBefore.end()) {
      return false;
    }
    if (duringRenewal) duringRenewal();
    if (!state.keepRunning) return false;
    ++renewals;
    state.browser = tab = std::make_shared<FakeTab>();
    return true;
  }
  // Called when a run leaves its window; counted in windowsLeft.
  std::function<void()> onLeave;
  int windowsLeft = 0;
  void LeaveWindow(const std::shared_ptr<BrowserWindow>& b) override {
    if (b != tab) return;  // never fails: a window that has gone is nothing to leave
    ++windowsLeft;
    if (onLeave) onLeave();
  }
  // How many times the keyword has been submitted so far.
  int SearchesOf(const std::u16string& keyword) const {
    int n = 0;
    for (const auto& s : submissions) n += s.keyword == keyword;
    return n;
  }

 private:
  void Step(const char* step) {
    if (fail) fail(step);
  }
  void Check(const std::shared_ptr<BrowserWindow>& b, const char* step) {
    if (b != tab) throw LinkError(LinkFailure::NoWindow);
    Step(step);
  }
  int fetchOfPage_ = 0;
};

class FakeSound : public Sound {
 public:
  std::vector<std::u16string> played;
  void PlayAsync(const std::u16string& file) override { played.push_back(file); }
};

}  // namespace pelmora::fakes
