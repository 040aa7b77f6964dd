/*
 * Pins down how cell values print and compare, how text converts between UTF-8 and UTF-16, and how
 * fields are read from a form-encoded query. The tests share no state, so each can run alone.
 * Expected results are written out as literals, apart from the round trip, which compares a text
 * with itself.
 */
#include "scrape/types.h"

#include <gtest/gtest.h>

#include "common/utf.h"

namespace pelmora {
namespace {

TEST(CellValue, TextFormOfEachKind) {
  EXPECT_EQ(CellValue::Empty().TextForm(), u"");
  EXPECT_EQ(CellValue::Text(u"時計").TextForm(), u"時計");
  EXPECT_EQ(CellValue::Number(0).TextForm(), u"0");
  EXPECT_EQ(CellValue::Number(1234).TextForm(), u"1234");
  EXPECT_EQ(CellValue::Number(-7).TextForm(), u"-7");
  EXPECT_EQ(CellValue::Number(1.5).TextForm(), u"1.5");
  EXPECT_EQ(CellValue::Number(0.1).TextForm(), u"0.1");
  EXPECT_EQ(CellValue::Number(123456789012345).TextForm(), u"123456789012345");
  // Equality goes by kind as well as content: both sides here have the text form "0" and still
  // differ.
  EXPECT_NE(CellValue::Number(0), CellValue::Text(u"0"));
  EXPECT_NE(CellValue::Empty(), CellValue::Text(u""));
}

TEST(Utf, RoundTripsAndReplacesMalformedInput) {
  const std::u16string text = u"時計 😀 e\u0301 </script>";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xE6\x99"), u"\uFFFD");          // cut short
  // These bytes would encode U+D800. Each gives its own U+FFFD, whereas the two bytes of the
  // cut-short sequence above share one.
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");      // overlong
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");      // lone surrogate
}

TEST(Utf, FormTextOfAnAddressDecodesAsABrowserWroteIt) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('f'), 15);
  EXPECT_EQ(HexDigitValue('F'), 15);
  EXPECT_EQ(HexDigitValue('g'), -1);
  // '/' comes just before '0' in ASCII, so this checks the lower edge of the digit range.
  EXPECT_EQ(HexDigitValue('/'), -1);
  EXPECT_EQ(DecodeFormText("a+b%2Bc%E6%99%82%e8%a8%88"), "a b+c時計");
  EXPECT_EQ(DecodeFormText("100% %4 %zz %"), "100% %4 %zz %");  // not escapes: kept
  struct Case {
    const char* query;
    const char* field;
    // nullopt means the field is absent; an empty string means it is present without a value, as
    // in "p&q=1".
    std::optional<std::string> value;
  };
  // Names match whole and after decoding, so "pp" and "xp" are not "p" but "%70" is; of repeated
  // fields the first wins.
  const Case cases[] = {
      {"p=%5Bslow%5D+x&n=1", "p", "[slow] x"},
      {"va=a&p=b", "p", "b"},
      {"p=first&p=second", "p", "first"},
      {"p&q=1", "p", ""},
      {"p=", "p", ""},
      {"pp=1&xp=2", "p", std::nullopt},
      {"%70=encoded+name", "p", "encoded name"},
      {"", "p", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormFieldValue(c.query, c.field), c.value) << c.query;
  }
}

}  // namespace
}  // namespace pelmora
