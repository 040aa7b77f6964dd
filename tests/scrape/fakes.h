// In-memory stand-ins for the window, the workbook, the browser and the sound.
#pragma once

#include <deque>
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
  std::u16string textFile = u"/home/user/keywords.xlsx";
  std::u16string textKaisi = u"2";
  std::u16string textSaishu = u"4";
  std::vector<std::u16string> labels;
  std::vector<Message> messages;
  std::deque<bool> answers;  // replies to OK/Cancel boxes; OK when empty
  // Runs inside ProcessEvents after eventPasses has gone up, so the first call already sees 1 and
  // a hook can act on a chosen pass.
  std::function<void()> onEvents;
  int eventPasses = 0;
  // Shared by TextKaisi and TextSaishu: reading both once adds 2. TextFile is not counted.
  int rowTextReads = 0;

  std::u16string TextFile() override { return textFile; }
  std::u16string TextKaisi() override { return ++rowTextReads, textKaisi; }
  std::u16string TextSaishu() override { return ++rowTextReads, textSaishu; }
  void SetLabel1(const std::u16string& text) override { labels.push_back(text); }
  void ProcessEvents() override {
    ++eventPasses;
    if (onEvents) onEvents();
  }
  bool ShowMessage(const std::u16string& text, MessageButtons buttons) override {
    messages.push_back({text, buttons});
    // An Ok box takes nothing from answers, so queued replies line up with the OK/Cancel boxes
    // alone. With answers {false}, an Ok box and then two OK/Cancel boxes return true, false,
    // true.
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
  // Keyed by row, then column. A test that fills it directly adds nothing to writes, which
  // therefore lists SetCell calls alone.
  std::map<std::pair<int32_t, int32_t>, CellValue> cells;
  std::vector<std::pair<int32_t, int32_t>> writes;  // in order
  int attaches = 0;
  std::function<void(int32_t row, int32_t col)> beforeAccess;  // may throw

  void AttachWorkbook(RunState& state) override {
    ++attaches;
    state.worksheet = sheet;
  }
  CellValue GetCell(const std::shared_ptr<Worksheet>& ws, int32_t row, int32_t col) override {
    Check(ws, row, col);
    auto it = cells.find({row, col});
    // A cell that was never set reads as a default CellValue, and find, unlike operator[], adds no
    // entry for it.
    return it == cells.end() ? CellValue() : it->second;
  }
  void SetCell(const std::shared_ptr<Worksheet>& ws, int32_t row, int32_t col,
               const CellValue& value) override {
    // Comes before the store, so a hook that throws leaves both cells and writes as they were.
    Check(ws, row, col);
    cells[{row, col}] = value;
    writes.push_back({row, col});
  }
  // Skips Check, so an assertion can look at a cell without setting off beforeAccess or holding a
  // worksheet.
  CellValue At(int32_t row, int32_t col) const {
    auto it = cells.find({row, col});
    return it == cells.end() ? CellValue() : it->second;
  }

 private:
  void Check(const std::shared_ptr<Worksheet>& ws, int32_t row, int32_t col) {
    if (!ws) throw LinkError(u"ワークシートがありません");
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
  std::vector<std::u16string> attachedUrls;
  std::vector<Submission> submissions;
  int fetches = 0;
  std::function<void()> duringWait;           // e.g. a Stop click
  std::function<void(const char* step)> fail;  // may throw LinkError
  std::shared_ptr<BrowserWindow> tab = std::make_shared<FakeTab>();

  void AttachBrowser(RunState& state, const std::u16string& siteUrl) override {
    // Cleared before the step that may throw, so a failed attach leaves no earlier tab in the
    // state. The URL is recorded even then.
    state.browser = nullptr;
    attachedUrls.push_back(siteUrl);
    Step("attach");
    state.browser = tab;
  }
  void SubmitSearch(const std::shared_ptr<BrowserWindow>& b, const std::u16string& fieldName,
                    const std::u16string& keyword) override {
    Check(b, "submit");
    submissions.push_back({fieldName, keyword});
    // A new search brings up a new page, so its fetches count from 0 again, while fetches keeps
    // the total.
    fetchOfPage_ = 0;
  }
  void WaitForReady(const std::shared_ptr<BrowserWindow>& b) override {
    Check(b, "wait");
    if (duringWait) duringWait();
  }
  void WaitForReady2(const std::shared_ptr<BrowserWindow>& b) override { Check(b, "wait2"); }
  PageMarkup GetPageHtml(const std::shared_ptr<BrowserWindow>& b) override {
    Check(b, "html");
    ++fetches;
    // Needs an earlier SubmitSearch, since back() on an empty list is undefined. The page hook
    // must be set too; only status has a default.
    const std::u16string& keyword = submissions.back().keyword;
    return {page(keyword, fetchOfPage_++), status ? status(keyword) : 200};
  }

 private:
  void Step(const char* step) {
    if (fail) fail(step);
  }
  void Check(const std::shared_ptr<BrowserWindow>& b, const char* step) {
    if (b != tab) throw LinkError(u"ブラウザがありません");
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
