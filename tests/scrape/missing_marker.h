// The marker that a reader reports missing, for tables of pages that lack one.
#pragma once

#include <string>

#include "scrape/readers.h"

namespace pelmora {

// The marker of the MarkerMissing that read() throws; "(none)" when it throws none.
template <class Read>
std::u16string MissingMarkerOf(Read read) {
  try {
    read();
  } catch (const MarkerMissing& e) {
    return e.marker();
  }
  return u"(none)";
}

}  // namespace pelmora
