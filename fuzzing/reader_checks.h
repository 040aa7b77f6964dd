// What every reader promises, checked the same way by the targets of both page kinds: figures of
// the shapes given, or MarkerMissing naming one of the markers of the page's layout.
#pragma once

#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fuzzing/fuzz_support.h"
#include "scrape/readers.h"
#include "scrape/types.h"

namespace pelmora::fuzz {

// The marker that a read reported missing.
struct Missing {
  std::u16string marker;
  friend bool operator==(const Missing&, const Missing&) = default;
};

// A read's result, or the marker it reported missing.
template <class T>
using Outcome = std::variant<T, Missing>;

// Runs a read; MarkerMissing is the only error a reader may raise.
template <class Read>
auto Reading(Read read) -> Outcome<decltype(read())> {
  try {
    return read();
  } catch (const MarkerMissing& e) {
    FUZZ_CHECK(!e.marker().empty());
    return Missing{e.marker()};
  } catch (const std::exception& e) {
    Failed("a reader raised an error other than MarkerMissing", e.what(), __FILE__, __LINE__);
  }
}

inline bool OneOf(std::u16string_view marker, std::initializer_list<std::u16string_view> known) {
  for (std::u16string_view k : known) {
    if (marker == k) return true;
  }
  return false;
}

// Digit text, or the number 0 where the reader writes no figure. On the current layout a figure is
// never empty: the figure rules give none rather than no digits.
inline bool IsFigure(const CellValue& value, bool currentLayout) {
  if (value.isNumber()) return value.number() == 0;
  return value.isText() && IsDigits(value.text()) && !(currentLayout && value.text().empty());
}

inline bool IsZero(const CellValue& value) { return value.isNumber() && value.number() == 0; }

// A reader and its current layout's rules agree: those rules read just the pages that bear the
// layout, and on them the reader gives what they give.
template <class T>
void CheckSameAsCurrentRules(const Outcome<std::optional<T>>& byCurrentRules,
                             const Outcome<T>& read, bool current) {
  if (!current) {
    FUZZ_CHECK(std::holds_alternative<std::optional<T>>(byCurrentRules) &&
               !std::get<std::optional<T>>(byCurrentRules));
    return;
  }
  if (const auto* value = std::get_if<std::optional<T>>(&byCurrentRules)) {
    FUZZ_CHECK(value->has_value());
    FUZZ_CHECK(std::holds_alternative<T>(read) && std::get<T>(read) == **value);
  } else {
    FUZZ_CHECK(std::holds_alternative<Missing>(read) &&
               std::get<Missing>(read) == std::get<Missing>(byCurrentRules));
  }
}

}  // namespace pelmora::fuzz
