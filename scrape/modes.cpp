#include "scrape/modes.h"

#include "scrape/readers.h"
#include "scrape/site_words.h"

namespace pelmora {

namespace {

std::vector<CellValue> ReadListing(const RowPage& page) {
  const ListingFigures figures = ReadListingPage(page.state.pageHtml, page.keyword);
  return {figures.count, figures.price, figures.buyNow};
}

// The highest price is on the page's second state: its markup is taken once more, when the
// page has results.
std::vector<CellValue> ReadSold(const RowPage& page) {
  RunState& state = page.state;
  const SoldPageReading first = ReadSoldPageWhole(state.pageHtml);
  bool same = false;
  if (!first.figures.noResults) {
    PageMarkup& second = page.fetched;
    page.browser.GetPageHtmlInto(state.browser, second);
    // Both fetches mostly give the same settled document: its text is then not read twice.
    same = second.html == state.pageHtml;
    if (!same) std::swap(state.pageHtml, second.html);
    state.pageStatus = second.httpStatus;
  }
  const SoldRowFigures row =
      same ? SoldRowOfSamePage(first, state.pageHtml) : SoldRow(first.figures, state.pageHtml);
  return {row.count, row.lowest, row.average, row.highest};
}

void WriteCells(const RowPage& page, WorkbookOps& workbook, int32_t firstColumn,
                const std::vector<CellValue>& cells) {
  int32_t column = firstColumn;
  for (const CellValue& cell : cells) {
    workbook.SetCell(page.state.worksheet, page.state.currentRow, column++, cell);
  }
}

// The sold run starts at the advanced search, whose field differs from the results'.
constexpr Mode kListing{PageKind::Listing,
                        &RunSettings::listingSiteUrl,
                        site::kSearchField,
                        site::kSearchField,
                        2,
                        3,
                        ReadListing,
                        WriteCells};
constexpr Mode kSold{PageKind::Sold,
                     &RunSettings::soldSearchUrl,
                     site::kSearchField,
                     site::kAdvancedSearchField,
                     5,
                     4,
                     ReadSold,
                     WriteCells};

}  // namespace

const Mode& ModeOf(ScrapeMode mode) {
  switch (mode) {
    case ScrapeMode::Listing:
      return kListing;
    case ScrapeMode::Sold:
      return kSold;
  }
  return kListing;  // not reached: every mode has its case
}

RunStart StartOf(const Mode& mode, const RunSettings& settings) {
  return RunStart{settings.*mode.startUrl, mode.pageKind};
}

}  // namespace pelmora
