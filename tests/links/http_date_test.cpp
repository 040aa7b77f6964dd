// The Retry-After header's delay: delay-seconds, or an HTTP date in any of its three forms, read
// the same whatever locale the C library was given (Qt sets it from LANG).
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

#include "links/cdp/http_date.h"
#include "links/cdp/page.h"

namespace pelmora::cdp {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
constexpr int32_t kMaxSeconds = std::numeric_limits<int32_t>::max();
// Mon, 04 Jan 2027 21:00:00 GMT
constexpr int64_t kNow = 1799096400;

std::chrono::system_clock::time_point At(int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// Each case once with the C library in the C locale and once in Japanese.
class RetryAfter : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* before = std::setlocale(LC_ALL, nullptr);
    before_ = before ? before : "C";
    if (!std::setlocale(LC_ALL, GetParam())) {
      GTEST_SKIP() << "the locale " << GetParam() << " is not installed here (see locale -a)";
    }
  }
  void TearDown() override { std::setlocale(LC_ALL, before_.c_str()); }

 private:
  std::string before_;
};

INSTANTIATE_TEST_SUITE_P(Locales, RetryAfter, ::testing::Values("C", "ja_JP.UTF-8"),
                         [](const auto& info) {
                           return std::string(info.param[0] == 'C' ? "C" : "Japanese");
                         });

struct DateCase {
  const char* value;
  int64_t at;  // seconds since the epoch
};

TEST_P(RetryAfter, ReadsEachFormOfTheDate) {
  const DateCase cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun Nov 06 08:49:37 1994", 784111777},  // the asctime grammar allows two digits too
      // Leap days, 2000 being one and 1900 not.
      {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {"Tuesday, 29-Feb-00 12:00:00 GMT", 951825600},
      {"Thu Feb 29 23:59:59 2024", 1709251199},
      {"Fri, 31 Dec 1999 23:59:59 GMT", 946684799},
      // A leap second, as the first second of the next minute.
      {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},
      {"Mon, 04 Jan 2027 21:00:00 GMT", kNow},
      // Whitespace around a field's value is not part of it.
      {" \tSun, 06 Nov 1994 08:49:37 GMT\t ", 784111777},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RetryAfterSeconds(c.value, At(c.at) - 1000s), 1000);
    EXPECT_EQ(RetryAfterSeconds(c.value, At(c.at) + 3600s), 0) << "a past date waits nothing";
  }
}

TEST_P(RetryAfter, ReadsNoneFromWhatIsNotADate) {
  const char* const cases[] = {
      // Days that do not exist, each named by the weekday of the day it would run over into.
      "Wed, 29 Feb 2023 00:00:00 GMT", "Thu, 29 Feb 1900 00:00:00 GMT",
      "Wed, 31 Apr 2024 00:00:00 GMT", "Fri, 00 Jan 2000 00:00:00 GMT",
      "Tue, 32 Jan 2000 00:00:00 GMT", "Wed Feb 29 00:00:00 2023",
      "Wednesday, 29-Feb-23 00:00:00 GMT",
      // Times out of range.
      "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Nov 1994 08:60:00 GMT",
      "Sun, 06 Nov 1994 08:49:61 GMT",
      // A weekday that is not the date's, or no weekday at all.
      "Mon, 06 Nov 1994 08:49:37 GMT", "Monday, 06-Nov-94 08:49:37 GMT",
      "Mon Nov  6 08:49:37 1994", "Sux, 06 Nov 1994 08:49:37 GMT", "06 Nov 1994 08:49:37 GMT",
      // Names in another case or language: HTTP dates are case-sensitive.
      "sun, 06 nov 1994 08:49:37 gmt", "Sun, 06 NOV 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:37 gmt", "\xE6\x97\xA5, 06 11\xE6\x9C\x88 1994 08:49:37 GMT",
      // Each form's names and fields belong to it alone.
      "Sunday, 06 Nov 1994 08:49:37 GMT", "Sun, 06-Nov-94 08:49:37 GMT",
      "Sunday, 06-Nov-1994 08:49:37 GMT", "Sun, 06 Nov 94 08:49:37 GMT",
      "Sun Nov  6 08:49:37 1994 GMT", "Sun Nov 6 08:49:37 1994", "Sun, 6 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 8:49:37 GMT", "Sun, 06 Nov 1994 08:49 GMT",
      // Zones other than GMT, and spacing other than the grammar's.
      "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Nov 1994 08:49:37 +0000",
      "Sun, 06 Nov 1994 08:49:37", "Sun,  06 Nov 1994 08:49:37 GMT",
      "Sun,06 Nov 1994 08:49:37 GMT", "Sun, 06\tNov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:37 GMT GMT", "Sun, 06 Nov 1994 08:49:37 GMT, 120",
      // Garbage.
      "soon", "Sun", "Sun,", "Sunday", ",", "-1", "1.5", "12 s", "+5", "", " \t ",
  };
  for (const char* value : cases) {
    EXPECT_EQ(RetryAfterSeconds(value, At(kNow)), -1) << value;
  }
}

TEST_P(RetryAfter, ReadsDelaySeconds) {
  const struct {
    const char* value;
    int32_t seconds;
  } cases[] = {
      {"120", 120}, {"0", 0}, {"007", 7}, {" \t42 \t", 42},
      {"2147483647", kMaxSeconds}, {"99999999999999999999", kMaxSeconds},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RetryAfterSeconds(c.value, At(kNow)), c.seconds) << c.value;
  }
}

TEST_P(RetryAfter, WaitsInWholeSecondsUntilTheDateAndNoLongerThanInt32) {
  const char* const date = "Sun, 06 Nov 1994 08:49:37 GMT";
  // A wait that ends early would search again before the site is ready.
  EXPECT_EQ(RetryAfterSeconds(date, At(784111777) - 999600ms), 1000);
  EXPECT_EQ(RetryAfterSeconds(date, At(784111777) - 400ms), 1);
  EXPECT_EQ(RetryAfterSeconds(date, At(784111777)), 0);
  EXPECT_EQ(RetryAfterSeconds(date, At(kNow)), 0);
  // One second past the most an int32 holds, from the epoch and from a second later.
  EXPECT_EQ(RetryAfterSeconds("Tue, 19 Jan 2038 03:14:08 GMT", At(0)), kMaxSeconds);
  EXPECT_EQ(RetryAfterSeconds("Tue, 19 Jan 2038 03:14:08 GMT", At(1)), kMaxSeconds);
  EXPECT_EQ(RetryAfterSeconds("Tue, 19 Jan 2038 03:14:08 GMT", At(2)), kMaxSeconds - 1);
  EXPECT_EQ(RetryAfterSeconds("Fri, 31 Dec 9999 23:59:59 GMT", At(kNow)), kMaxSeconds);
}

// A two-digit year more than 50 years ahead of now is the most recent past one of those digits.
TEST(HttpDate, TakesTheCenturyOfATwoDigitYearFromNow) {
  const struct {
    const char* value;
    int64_t now;
    int64_t at;
  } cases[] = {
      {"Sunday, 06-Nov-94 08:49:37 GMT", kNow, 784111777},
      {"Saturday, 01-Jan-00 00:00:00 GMT", kNow, 946684800},
      // Exactly 50 years ahead is still ahead; a second more is a century back.
      {"Monday, 04-Jan-77 21:00:00 GMT", kNow, 3377019600},
      {"Tuesday, 04-Jan-77 21:00:01 GMT", kNow, 221259601},
      // Late in a century the next one's first years are near.
      {"Monday, 01-Mar-00 00:00:00 GMT", 4083955200, 4107542400},
      // 2100 has no 29 February, 2000 has; the century decides first.
      {"Tuesday, 29-Feb-00 00:00:00 GMT", 4083955200, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto at = ReadHttpDate(c.value, At(c.now));
    if (c.at == kNone) {
      EXPECT_FALSE(at.has_value());
    } else {
      ASSERT_TRUE(at.has_value());
      EXPECT_EQ(*at, c.at);
    }
  }
}

}  // namespace
}  // namespace pelmora::cdp
