#include "scrape/scan.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

struct FindCase {
  int32_t start;
  std::u16string text, pattern;
  int32_t expected;
};

TEST(FindFrom, CountsFromOneAndIncludesTheStart) {
  const FindCase cases[] = {
      {1, u"abcabc", u"c", 3}, {3, u"abcabc", u"c", 3}, {4, u"abcabc", u"c", 6},
      {7, u"abcabc", u"c", 0}, {100, u"abcabc", u"a", 0}, {5, u"abcabc", u"bcx", 0},
      {5, u"abcabc", u"bc", 5}, {6, u"abcabc", u"bc", 0},  // pattern longer than what remains
      {1, u"約1,234件", u"件", 7}, {1, u"", u"x", 0},
      // An astral character counts two units; half of a pair can be matched on its own.
      {1, u"😀円", u"円", 3}, {2, u"😀円", u"\xDE00", 2},
      {1, u"ABC", u"b", 0},  // case matters
      {1, u"１2", u"2", 2},  // full-width 1 is not a digit 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindFrom(c.start, c.text, c.pattern), c.expected)
        << "start " << c.start << " pattern length " << c.pattern.size();
  }
}

// The byte search must not take a byte of one unit for a byte of another, nor a unit that only
// shares the byte it looks for.
TEST(FindUnits, FindsWhatTheStandardFindFinds) {
  struct Case {
    std::u16string text, pattern;
  };
  const Case cases[] = {
      {u"\u8651\u5186", u"\u5186"},        // 0x86 first as the high byte of the unit before
      {u"\u4E86\u5186\u5186", u"\u5186"},  // a unit with the same low byte comes first
      {u"\u3E00>", u">"},                  // '>' as the high byte of another unit
      {u"a\u6100b\u6162", u"\u6162"},      // the sought byte straddling two units
      {u"円円円", u"円円円円"},
      {u"abc", u"abc"},
      {u"abc", u"bc"},
      {u"", u"a"},
      {std::u16string(u"\x00\x00\x01", 3), u"\x01"},  // zero units before it
  };
  for (const auto& c : cases) {
    for (size_t from = 0; from <= c.text.size() + 1; ++from) {
      EXPECT_EQ(FindUnits(c.text, c.pattern, from),
                std::u16string_view(c.text).find(c.pattern, from))
          << "case of length " << c.text.size() << " from " << from;
    }
  }
  // Short texts of units that share bytes in every way, with patterns of the same units, so
  // that the byte looked for stands in any unit of the pattern and in either half.
  const char16_t alphabet[] = {u'\x0041', u'\x4100', u'\x4141', u'\x0000',
                               u'\x4142', u'\x4241', u'\x8141', u'\x4181'};
  uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 5000; ++round) {
    std::u16string text(next() % 40, u' '), pattern(1 + next() % 4, u' ');
    for (char16_t& u : text) u = alphabet[next() % std::size(alphabet)];
    for (char16_t& u : pattern) u = alphabet[next() % std::size(alphabet)];
    const size_t from = next() % (text.size() + 2);
    ASSERT_EQ(FindUnits(text, pattern, from), std::u16string_view(text).find(pattern, from))
        << "round " << round;
  }
}

TEST(TakeWindow, ShortensAtTheEndAndIsEmptyBeyondIt) {
  EXPECT_EQ(TakeWindow(u"abcdef", 5, 16), u"ef");
  EXPECT_EQ(TakeWindow(u"abcdef", 7, 3), u"");
  EXPECT_EQ(TakeWindow(u"abcdef", 1000, 1000), u"");
  EXPECT_EQ(TakeWindow(u"abcdef", 2, 0), u"");
  EXPECT_EQ(TakeWindow(u"abcdef", 1, 6), u"abcdef");
  EXPECT_EQ(TakeWindow(u"abcdef", 2, 3), u"bcd");
}

TEST(TakeRight, TakesTheLastUnits) {
  EXPECT_EQ(TakeRight(u"d>1,000", 5), u"1,000");
  EXPECT_EQ(TakeRight(u"abc", 0), u"");
  EXPECT_EQ(TakeRight(u"abc", 3), u"abc");
  EXPECT_EQ(TakeRight(u"abc", 5), u"abc");
  EXPECT_EQ(TakeRight(u"", 2), u"");
}

TEST(DigitsOnly, KeepsOnlyAsciiDigits) {
  EXPECT_EQ(DigitsOnly(u"約1,234件"), u"1234");
  EXPECT_EQ(DigitsOnly(u"円"), u"");
  EXPECT_EQ(DigitsOnly(u"h2>5"), u"25");
  EXPECT_EQ(DigitsOnly(u"-1.5"), u"15");
  EXPECT_EQ(DigitsOnly(u"１２３"), u"");  // full-width digits are not 0-9
  EXPECT_EQ(DigitsOnly(u"/09:"), u"09");  // the neighbours of the digit range
  // No length limit: a long text is filtered in full.
  std::u16string longText(40000, u'x');
  longText[0] = u'1';
  longText[39999] = u'2';
  EXPECT_EQ(DigitsOnly(longText), u"12");
}

TEST(ScanDeathTest, ArgumentsOutsideTheirRangesAbort) {
  EXPECT_DEATH(FindFrom(0, u"abc", u"a"), "start >= 1");
  EXPECT_DEATH(FindFrom(1, u"abc", u""), "pattern");
  EXPECT_DEATH(TakeWindow(u"abc", -5, 5), "start >= 1");
  EXPECT_DEATH(TakeWindow(u"abc", 1, -1), "length >= 0");
  EXPECT_DEATH(TakeRight(u"abc", -1), "n >= 0");
}

}  // namespace
}  // namespace pelmora
