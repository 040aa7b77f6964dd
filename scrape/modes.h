// The run modes as data: what a run of each mode starts at, searches with, reads and writes.
// A new mode is a new ScrapeMode value and its entry in ModeOf; -Werror=switch names every
// other place that must know it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scrape/ports.h"
#include "scrape/types.h"

namespace pelmora {

// A row's page, taken from the browser, in the state that the row's cells come from.
struct RowPage {
  RunState& state;
  BrowserOps& browser;
  const std::u16string& keyword;
  // Where a further fetch of the page goes: its room serves from row to row.
  PageMarkup& fetched;
};

struct Mode {
  // The kind of page that the run's window is to stand at.
  PageKind pageKind;
  // The run's start address, of the run's settings.
  std::u16string RunSettings::*startUrl;
  // The search field of a result page, and of the start page when it is a form of its own.
  const char16_t* searchField;
  const char16_t* startSearchField;
  // The row's columns that the mode writes, from firstColumn on.
  int32_t firstColumn;
  int32_t columns;
  // The row's figures, in column order, once the whole page is read: an unreadable page
  // (MarkerMissing) or a failing link (LinkError) gives none, so the row stays as it was.
  std::vector<CellValue> (*read)(const RowPage& page);
  // Puts them into the row.
  void (*write)(const RowPage& page, WorkbookOps& workbook, int32_t firstColumn,
                const std::vector<CellValue>& cells);
};

const Mode& ModeOf(ScrapeMode mode);

// Where a run of this mode starts, as the browser link is handed it.
RunStart StartOf(const Mode& mode, const RunSettings& settings);

}  // namespace pelmora
