// The page's embedded data read by nlohmann-json's SAX parser, the way scrape/embedded would read
// it with the library in place of its own walker; bench/parsers_bench sets the two side by side.
// The same frames of the walk, no tree of the data; an escaped lone surrogate, which JSON.parse
// takes and the library refuses, is read as an escaped U+FFFD.
#pragma once

#include <string_view>

#include "scrape/embedded.h"

namespace pelmora::bench {

SearchStatistics FindSearchStatisticsByLibrary(std::u16string_view json);

}  // namespace pelmora::bench
