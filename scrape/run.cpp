#include "scrape/run.h"

#include <limits>

#include "scrape/refusals.h"

namespace pelmora {

namespace {

constexpr char16_t kUnexpected[] = u"予期しないエラーが発生しました";

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; }

enum class RowEnd { Next, Stopped, EmptyKeyword };

// The site served the row's search a refusal in place of results.
struct Refused {
  std::u16string refusal;
};

void TakePage(RunState& state, PageMarkup page) {
  state.pageHtml = std::move(page.html);
  state.pageStatus = page.httpStatus;
}

RowEnd WorkRow(RunState& state, ScrapeMode mode, int32_t startRow, RunLinks& links) {
  RunWindow& window = links.window;
  window.SetLabel1(NumberText(state.currentRow));
  window.ProcessEvents();
  if (!state.keepRunning) {
    window.ShowMessage(messages::kCancelled, MessageButtons::Ok);
    return RowEnd::Stopped;
  }
  const std::u16string keywordText =
      links.workbook.GetCell(state.worksheet, state.currentRow, 1).TextForm();
  if (keywordText.empty()) return RowEnd::EmptyKeyword;

  const bool firstSoldRow = mode == ScrapeMode::Sold && state.currentRow == startRow;
  links.browser.SubmitSearch(state.browser, firstSoldRow ? u"va" : u"p", keywordText);
  links.browser.WaitForReady(state.browser);
  links.browser.WaitForReady2(state.browser);
  TakePage(state, links.browser.GetPageHtml(state.browser));
  // Told before any reading, so that a refusal never reads as a changed layout.
  if (std::optional<std::u16string> refusal = RefusalOf(state.pageHtml, state.pageStatus)) {
    throw Refused{std::move(*refusal)};
  }

  if (mode == ScrapeMode::Listing) {
    // Read the whole page first, so an unreadable one leaves the row untouched.
    const ListingFigures figures = ReadListingPage(state.pageHtml, keywordText);
    links.workbook.SetCell(state.worksheet, state.currentRow, 2, figures.count);
    links.workbook.SetCell(state.worksheet, state.currentRow, 3, figures.price);
    links.workbook.SetCell(state.worksheet, state.currentRow, 4, figures.buyNow);
  } else {
    WriteSoldRow(state, links.workbook, links.browser);
  }
  return RowEnd::Next;
}

}  // namespace

std::optional<int32_t> ParseRowText(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  if (begin == end) return std::nullopt;
  int64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    value = value * 10 + (text[i] - u'0');
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return static_cast<int32_t>(value);
}

void WriteSoldRow(RunState& state, WorkbookOps& workbook, BrowserOps& browser) {
  const SoldFigures first = ReadSoldPage(state.pageHtml);
  if (!first.noResults) TakePage(state, browser.GetPageHtml(state.browser));
  const SoldRowFigures row = SoldRow(first, state.pageHtml);
  workbook.SetCell(state.worksheet, state.currentRow, 5, row.count);
  workbook.SetCell(state.worksheet, state.currentRow, 6, row.lowest);
  workbook.SetCell(state.worksheet, state.currentRow, 7, row.average);
  workbook.SetCell(state.worksheet, state.currentRow, 8, row.highest);
}

void RunScrape(RunState& state, ScrapeMode mode, RunLinks& links) {
  RunWindow& window = links.window;
  state.filePath = window.TextFile();
  if (state.filePath.empty()) {
    window.ShowMessage(messages::kNoWorkbook, MessageButtons::Ok);
    return;
  }

  try {
    links.workbook.AttachWorkbook(state);
  } catch (...) {
    // Attaching skips what fails; the first cell access reports it.
  }

  const std::u16string& siteUrl =
      mode == ScrapeMode::Listing ? links.settings.listingSiteUrl : links.settings.soldSearchUrl;
  try {
    links.browser.AttachBrowser(state, siteUrl);
  } catch (const LinkError& e) {
    window.ShowMessage(messages::RunFailed(e.cause()), MessageButtons::Ok);
    return;
  } catch (const std::exception&) {
    window.ShowMessage(messages::RunFailed(kUnexpected), MessageButtons::Ok);
    return;
  }

  if (!window.ShowMessage(messages::kReady, MessageButtons::OkCancel)) return;

  const std::optional<int32_t> startRow = ParseRowText(window.TextKaisi());
  const std::optional<int32_t> finalRow = ParseRowText(window.TextSaishu());
  if (!startRow || !finalRow) {
    window.ShowMessage(messages::kBadRows, MessageButtons::Ok);
    return;
  }

  state.keepRunning = true;
  state.currentRow = *startRow;
  while (state.currentRow <= *finalRow) {
    std::u16string failure;
    try {
      switch (WorkRow(state, mode, *startRow, links)) {
        case RowEnd::Stopped:
        case RowEnd::EmptyKeyword:
          return;
        case RowEnd::Next:
          break;
      }
    } catch (const Refused& e) {
      failure = messages::SiteRefused(state.currentRow, e.refusal);
    } catch (const MarkerMissing& e) {
      failure = messages::UnreadablePage(state.currentRow, e.marker());
    } catch (const LinkError& e) {
      failure = messages::RowFailed(state.currentRow, e.cause());
    } catch (const std::exception&) {
      failure = messages::RowFailed(state.currentRow, kUnexpected);
    }
    if (!failure.empty()) {
      window.ShowMessage(failure, MessageButtons::Ok);
      return;
    }
    if (state.currentRow == std::numeric_limits<int32_t>::max()) break;
    ++state.currentRow;
  }

  links.sound.PlayAsync(links.settings.completionSound);
  window.ShowMessage(messages::kCompleted, MessageButtons::Ok);
  state.browser.reset();
}

}  // namespace pelmora
