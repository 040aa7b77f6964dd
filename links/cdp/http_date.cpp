#include "links/cdp/http_date.h"

#include <array>
#include <tuple>

namespace pelmora::cdp {

namespace {
// RFC 9110 makes the names case-sensitive; only caches are told to be lenient there.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Fields {
  int weekday = 0;  // 0 for Sunday
  int64_t year = 0;
  int month = 0;  // 1 for January
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The text still to read, taken from the front.
struct Reader {
  std::string_view rest;

  bool Take(std::string_view literal) {
    if (!rest.starts_with(literal)) return false;
    rest.remove_prefix(literal.size());
    return true;
  }
  // The index of the name the text starts with; -1 when it starts with none.
  template <size_t N>
  int TakeName(const std::array<std::string_view, N>& names) {
    for (size_t i = 0; i < N; ++i) {
      if (Take(names[i])) return static_cast<int>(i);
    }
    return -1;
  }
  // Exactly count ASCII digits as a number; -1 when they are not there.
  int TakeDigits(int count) {
    if (rest.size() < static_cast<size_t>(count)) return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = rest[static_cast<size_t>(i)];
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    rest.remove_prefix(static_cast<size_t>(count));
    return value;
  }
  // hour ":" minute ":" second, each of two digits; their ranges are checked later.
  bool TakeTime(Fields& f) {
    f.hour = TakeDigits(2);
    if (f.hour < 0 || !Take(":")) return false;
    f.minute = TakeDigits(2);
    if (f.minute < 0 || !Take(":")) return false;
    f.second = TakeDigits(2);
    return f.second >= 0;
  }
};

bool LeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr std::array<int, 12> kDaysIn = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDaysIn[static_cast<size_t>(month - 1)];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back (H. Hinnant's
// days_from_civil and civil_from_days).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

Fields CivilFromSeconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t ofDay = seconds % 86400;
  if (ofDay < 0) {
    ofDay += 86400;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  Fields f;
  f.day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  f.month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  f.year = yearOfEra + era * 400 + (f.month <= 2);
  f.hour = static_cast<int>(ofDay / 3600);
  f.minute = static_cast<int>(ofDay / 60 % 60);
  f.second = static_cast<int>(ofDay % 60);
  return f;
}

auto Ordered(const Fields& f) {
  return std::tie(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

// RFC 9110: a two-digit year more than 50 years in the future is the most recent past year
// with the same last two digits.
int64_t YearOfTwoDigits(Fields f, int twoDigits, int64_t nowSeconds) {
  Fields limit = CivilFromSeconds(nowSeconds);
  limit.year += 50;
  f.year = limit.year - limit.year % 100 + twoDigits;
  while (Ordered(f) > Ordered(limit)) f.year -= 100;
  return f.year;
}

bool ReadImfFixdate(Reader& r, Fields& f) {
  f.weekday = r.TakeName(kDays);
  if (f.weekday < 0 || !r.Take(", ")) return false;
  f.day = r.TakeDigits(2);
  if (f.day < 0 || !r.Take(" ")) return false;
  f.month = r.TakeName(kMonths) + 1;
  if (f.month < 1 || !r.Take(" ")) return false;
  f.year = r.TakeDigits(4);
  return f.year >= 0 && r.Take(" ") && r.TakeTime(f) && r.Take(" GMT");
}

bool ReadRfc850Date(Reader& r, Fields& f, int64_t nowSeconds) {
  f.weekday = r.TakeName(kLongDays);
  if (f.weekday < 0 || !r.Take(", ")) return false;
  f.day = r.TakeDigits(2);
  if (f.day < 0 || !r.Take("-")) return false;
  f.month = r.TakeName(kMonths) + 1;
  if (f.month < 1 || !r.Take("-")) return false;
  const int twoDigits = r.TakeDigits(2);
  if (twoDigits < 0 || !r.Take(" ") || !r.TakeTime(f) || !r.Take(" GMT")) return false;
  f.year = YearOfTwoDigits(f, twoDigits, nowSeconds);
  return true;
}

bool ReadAsctimeDate(Reader& r, Fields& f) {
  f.weekday = r.TakeName(kDays);
  if (f.weekday < 0 || !r.Take(" ")) return false;
  f.month = r.TakeName(kMonths) + 1;
  if (f.month < 1 || !r.Take(" ")) return false;
  // The day is two digits or a space and one digit.
  f.day = r.Take(" ") ? r.TakeDigits(1) : r.TakeDigits(2);
  if (f.day < 0 || !r.Take(" ") || !r.TakeTime(f) || !r.Take(" ")) return false;
  f.year = r.TakeDigits(4);
  return f.year >= 0;
}
}  // namespace

std::optional<int64_t> ReadHttpDate(std::string_view text,
                                    std::chrono::system_clock::time_point now) {
  const int64_t nowSeconds =
      std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  // The three forms part at the fourth character: a comma after a short name, a space, or the
  // rest of a long name.
  Fields f;
  Reader r{text};
  bool read = false;
  if (text.size() > 3 && text[3] == ',') {
    read = ReadImfFixdate(r, f);
  } else if (text.size() > 3 && text[3] == ' ') {
    read = ReadAsctimeDate(r, f);
  } else {
    read = ReadRfc850Date(r, f, nowSeconds);
  }
  if (!read || !r.rest.empty()) return std::nullopt;
  // A second of 60 is the leap second the grammar allows; the epoch's count has no room for it,
  // so it reads as the next minute's first.
  if (f.day < 1 || f.day > DaysInMonth(f.year, f.month) || f.hour > 23 || f.minute > 59 ||
      f.second > 60) {
    return std::nullopt;
  }
  const int64_t days = DaysFromCivil(f.year, f.month, f.day);
  // A weekday that is not the date's marks a value made wrong; better the run's own waits.
  if (((days + 4) % 7 + 7) % 7 != f.weekday) return std::nullopt;
  return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

}  // namespace pelmora::cdp
