/*
 * Converts between numbers, digit texts and cell values.
 */
#include "scrape/types.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pelmora {

std::u16string NumberText(double number) {
  char buffer[64];
  std::to_chars_result end;
  // Whole numbers go through long long because the shortest double form may use an exponent,
  // 100000 becoming "1e+05"; the 1e15 bound keeps the cast in range.
  if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
    end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(number));
  } else {
    end = std::to_chars(buffer, buffer + sizeof buffer, number);
  }
  return std::u16string(buffer, end.ptr);
}

std::u16string CellValue::TextForm() const {
  if (isText()) return text();
  if (isNumber()) return NumberText(number());
  return {};
}

CellValue CellValue::AsTyped() const {
  if (!isText()) return *this;
  const std::u16string& digits = text();
  if (digits.empty()) return Empty();
  // Up to 15 digits stay exact in a double; longer digit strings remain text, and "007" becomes 7.
  if (digits.size() > 15 || !std::all_of(digits.begin(), digits.end(),
                                         [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    return *this;
  }
  long long number = 0;
  for (char16_t c : digits) number = number * 10 + (c - u'0');
  return Number(static_cast<double>(number));
}

}  // namespace pelmora
