// The scanning beneath the current layout's readers: tags told from text as a browser tells them.
#include "scrape/markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora::markup {
namespace {

// Each token as kind:text, so a table can show what the scanner saw.
std::vector<std::u16string> Tokens(std::u16string_view page) {
  // Collects tokens until Next returns false, which is also how a tag left open at the end of the
  // page shows up: it adds no entry.
  std::vector<std::u16string> out;
  Scanner scanner(page);
  Token token;
  while (scanner.Next(token)) {
    const char16_t* kind = token.kind == TokenKind::StartTag  ? u"start:"
                           : token.kind == TokenKind::EndTag  ? u"end:"
                           : token.kind == TokenKind::Text    ? u"text:"
                           : token.kind == TokenKind::Comment ? u"comment:"
                                                              : u"raw:";
    // Tags show their name alone, in the case the page uses. Other tokens show the exact slice
    // from begin to end, so the tables check the offsets too, and a comment keeps its delimiters.
    const std::u16string_view body =
        token.kind == TokenKind::StartTag || token.kind == TokenKind::EndTag
            ? token.name
            : page.substr(token.begin, token.end - token.begin);
    // The body is copied into a string because a pointer and a string view cannot be joined with
    // +.
    out.push_back(kind + std::u16string(body));
  }
  return out;
}

TEST(MarkupScanner, TellsTagsFromTextAsABrowserDoes) {
  struct Case {
    const char* name;
    std::u16string page;
    std::vector<std::u16string> tokens;
  };
  // In the nested template case the first end tag closes the inner template, the quoted one inside
  // the script is skipped as script text, and the last one closes the outer template. Counting end
  // tags without knowing about scripts would stop too early.
  const Case cases[] = {
      {"a > inside a quoted attribute does not end the tag",
       u"<a title=\"x>y\" href='p>q'>t</a>",
       {u"start:a", u"text:t", u"end:a"}},
      {"a comment hides the tags in it",
       u"1<!-- <b>2</b> -->円",
       {u"text:1", u"comment:<!-- <b>2</b> -->", u"text:円"}},
      {"the empty comments that split figures",
       u"3<!---->4<!-- -->円",
       {u"text:3", u"comment:<!---->", u"text:4", u"comment:<!-- -->", u"text:円"}},
      {"a script's markup is text",
       u"<script>s = '<b class=\"x\">' + '</b>';</script><i>",
       {u"start:script", u"raw:s = '<b class=\"x\">' + '</b>';", u"end:script", u"start:i"}},
      {"a raw-text end tag is found whatever its case",
       u"<STYLE>p{}</Style >x",
       {u"start:STYLE", u"raw:p{}", u"end:Style", u"text:x"}},
      {"a < that opens no tag is text", u"a < b <3 </ c", {u"text:a < b <3 </ c"}},
      {"doctype and processing instructions",
       u"<!DOCTYPE html><?xml x?>t",
       {u"comment:<!DOCTYPE html>", u"comment:<?xml x?>", u"text:t"}},
      {"a tag left open ends the scan", u"t<span class=\"a", {u"text:t"}},
      {"noscript holds text in a window that runs scripts",
       u"<noscript><b>1円</b></noscript>2",
       {u"start:noscript", u"raw:<b>1円</b>", u"end:noscript", u"text:2"}},
      {"a template's contents are one piece, nested templates and all",
       u"<template><i>1</i><template>2</template><script>'</template>'</script></template>3",
       {u"start:template", u"raw:<i>1</i><template>2</template><script>'</template>'</script>",
        u"end:template", u"text:3"}},
      {"an empty template", u"<template></template>", {u"start:template", u"end:template"}},
      {"a template left open hides the rest", u"<template><b>1</b>",
       {u"start:template", u"raw:<b>1</b>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.page), c.tokens) << c.name;
}

TEST(MarkupScanner, AttributesAndClasses) {
  const std::u16string page =
      u"<SPAN CLASS='Product__price  x' id=a data-v=\"1\" hidden data-e=>t</SPAN>";
  Scanner scanner(page);
  Token tag;
  ASSERT_TRUE(scanner.Next(tag));
  // The page writes SPAN and CLASS in capitals, yet the lower-case names find both.
  EXPECT_TRUE(NameIs(tag, u"span"));
  EXPECT_EQ(Attribute(tag, u"id"), std::u16string_view(u"a"));
  EXPECT_EQ(Attribute(tag, u"data-v"), std::u16string_view(u"1"));
  // An attribute without a value and one with an empty value both give an empty string. Only an
  // absent one, such as title below, gives nullopt, so callers can tell the two apart.
  EXPECT_EQ(Attribute(tag, u"hidden"), std::u16string_view(u""));
  EXPECT_EQ(Attribute(tag, u"data-e"), std::u16string_view(u""));
  EXPECT_EQ(Attribute(tag, u"title"), std::nullopt);
  const std::u16string_view classes = Attribute(tag, u"class").value_or(u"");
  EXPECT_TRUE(ClassListHas(classes, u"Product__price"));
  EXPECT_TRUE(ClassListHas(classes, u"x"));
  // Whole class names only, never a prefix of another one.
  EXPECT_FALSE(ClassListHas(classes, u"Product__pri"));
  EXPECT_FALSE(ClassListHas(u"Product__priceValue u-textRed", u"Product__price"));
}

TEST(MarkupScanner, ElementsEndAtTheirOwnEndTag) {
  // The first 20 characters are just the two opening div tags, so a search limited to them sees
  // the outer element start but not end.
  const std::u16string page =
      u"<div class=\"o\"><div>1<br><img src=x/></div>2<span/>3</div>4<p class=\"open\">5";
  Scanner scanner(page);
  Token tag;
  ASSERT_TRUE(scanner.Next(tag));
  // The inner div takes the first end tag. br and img never have one, and the slash in <span/>
  // does not close the span, which stays open until the outer div ends. The text is then 1, 2 and
  // 3 run together.
  const std::optional<Element> outer = ElementOf(page, tag);
  ASSERT_TRUE(outer);
  EXPECT_EQ(TextOf(page, *outer), u"123");
  // end lies just past the closing tag, so a caller can go on scanning from there.
  EXPECT_EQ(page.substr(outer->end), u"4<p class=\"open\">5");
  EXPECT_EQ(FindByClass(page, 0, page.size(), u"open"), std::nullopt) << "never closed";
  // An element that runs past the end of the range is not within it.
  EXPECT_EQ(FindByClass(page, 0, 20, u"o"), std::nullopt);
}

TEST(MarkupScanner, TextAsShown) {
  // The page mixes references that are decoded with some that must stay as written: a name outside
  // the known ones, code 0, half of a surrogate pair, a number beyond the Unicode range, and &nbsp
  // without its semicolon.
  const std::u16string page =
      u"<p>1&nbsp;2&#160;3&#xA0;4&#x20AC;&amp;lt;&yen;&#0;&#xD800;&#99999999;&nbsp<!-- x -->"
      u"&#x1F600;</p>";
  Scanner scanner(page);
  Token tag;
  ASSERT_TRUE(scanner.Next(tag));
  const std::optional<Element> p = ElementOf(page, tag);
  ASSERT_TRUE(p);
  // Decoding happens once, so &amp;lt; becomes &lt; and not a bare <. The comment drops out of the
  // text, and 1F600, too large for one char16_t, takes two.
  EXPECT_EQ(TextOf(page, *p),
            u"1\u00A02\u00A03\u00A04\u20AC&lt;&yen;&#0;&#xD800;&#99999999;&nbsp\U0001F600");
}

TEST(Figures, DigitsWithSeparatorsOnly) {
  struct Case {
    std::u16string text;
    std::optional<std::u16string> figure;
  };
  // Blanks around a figure are dropped, but not between digits. A comma must have a digit on both
  // sides, and full-width digits are refused although they look like numbers.
  const Case figures[] = {
      {u"1,234", u"1234"},     {u" 1600000\n", u"1600000"}, {u"0", u"0"},
      {u"", std::nullopt},     {u"-", std::nullopt},        {u"1,,2", std::nullopt},
      {u",1", std::nullopt},   {u"1,", std::nullopt},       {u"1.5", std::nullopt},
      {u"１２", std::nullopt}, {u"約12", std::nullopt},     {u"1 2", std::nullopt},
  };
  for (const Case& c : figures)
    EXPECT_EQ(FigureOf(c.text), c.figure) << "text [" << c.text.size() << "]";
  // The text before the first argument's 円 is read as a figure, with the space between them
  // ignored.
  EXPECT_EQ(FigureBefore(u"3,440 円", u'円'), u"3440");
  // Wide, thin and no-break spaces are trimmed as well, written as escapes here because they would
  // be hard to tell apart in the source.
  EXPECT_EQ(FigureBefore(u"\u30003,440\u2009\u202F\u00A0円", u'円'), u"3440");
  // What follows the mark does not matter.
  EXPECT_EQ(FigureBefore(u"142件（すべて）", u'件'), u"142");
  // All the text before the mark has to be a figure; no trailing digits are picked out of 1.2万.
  EXPECT_EQ(FigureBefore(u"1.2万件", u'件'), std::nullopt);
  // Without the mark there is no result, even though the text alone would pass as a figure.
  EXPECT_EQ(FigureBefore(u"3440", u'円'), std::nullopt);
}

}  // namespace
}  // namespace pelmora::markup
