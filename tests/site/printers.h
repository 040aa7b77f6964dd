// Readable failure output for the readers' figures and cell values in tests.
#pragma once

#include <ostream>

#include "scrape/readers.h"
#include "scrape/types.h"
#include "common/utf.h"

namespace pelmora {

// Renders cell values and figure structs as readable text for GoogleTest's failure messages.
// GoogleTest finds these overloads by argument-dependent lookup, which is why they stand in a
// namespace and not in the tests. The struct printers hand their cells to the cell printer, which
// converts UTF-16 text to UTF-8.
inline void PrintTo(const CellValue& value, std::ostream* out) {
  if (value.isEmpty()) {
    *out << "empty";
  } else if (value.isNumber()) {
    *out << "number " << value.number();
  } else {
    *out << "text \"" << Utf16ToUtf8(value.text()) << '"';
  }
}

inline void PrintTo(const ListingFigures& f, std::ostream* out) {
  *out << "{count ";
  PrintTo(f.count, out);
  *out << ", price ";
  PrintTo(f.price, out);
  *out << ", buyNow ";
  PrintTo(f.buyNow, out);
  *out << '}';
}

// The count is printed even with no results, so a mismatch there still shows.
inline void PrintTo(const SoldFigures& f, std::ostream* out) {
  *out << (f.noResults ? "{no results, count " : "{count ");
  PrintTo(f.count, out);
  *out << ", lowest ";
  PrintTo(f.lowest, out);
  *out << ", average ";
  PrintTo(f.average, out);
  *out << '}';
}

inline void PrintTo(const SoldRowFigures& f, std::ostream* out) {
  *out << "{count ";
  PrintTo(f.count, out);
  *out << ", lowest ";
  PrintTo(f.lowest, out);
  *out << ", average ";
  PrintTo(f.average, out);
  *out << ", highest ";
  PrintTo(f.highest, out);
  *out << '}';
}

}  // namespace pelmora
