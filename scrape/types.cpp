#include "scrape/types.h"

#include <charconv>
#include <cmath>

namespace pelmora {

std::u16string NumberText(double number) {
  char buffer[64];
  std::to_chars_result end;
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

}  // namespace pelmora
