// The run procedure behind both run buttons.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "scrape/ports.h"
#include "scrape/messages.h"
#include "scrape/readers.h"
#include "scrape/scan.h"
#include "scrape/types.h"

namespace pelmora {

// Works the rows FirstRowText..LastRowText of the first worksheet in the given mode, PaceText
// seconds apart; returns when the run has ended, whichever way. Every failure ends the run with
// a message; nothing is thrown. A run that ends before its last row leaves FirstRowText at the
// first row it did not write.
void RunScrape(RunState& state, ScrapeMode mode, RunLinks& links);

// A row box's text as a row number: a whole number from 1 to 2147483647 in half-width or
// full-width digits (as an input method types them), spaces around it allowed; nothing otherwise.
std::optional<int32_t> ParseRowText(std::u16string_view text);

}  // namespace pelmora
