// The tag scanner of the current layout and the helpers built on it. Input: markup (see MarkupOf).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzing/fuzz_support.h"
#include "scrape/markup.h"

namespace pelmora::fuzz {
namespace {

using markup::Element;
using markup::Scanner;
using markup::Token;
using markup::TokenKind;

// Elements looked up per input: each lookup may scan to the end of the page.
constexpr int kElementsChecked = 32;

bool Inside(std::u16string_view page, std::u16string_view part, size_t begin, size_t end) {
  if (part.empty()) return true;
  const size_t at = static_cast<size_t>(part.data() - page.data());
  return part.data() >= page.data() && at >= begin && at + part.size() <= end;
}

// What ends a tag's name.
bool EndsName(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'/' ||
         c == u'>';
}

void CheckFigure(const std::optional<std::u16string>& figure) {
  if (figure) FUZZ_CHECK(!figure->empty() && IsDigits(*figure));
}

// The shown text of any text, and the figure rules on it.
void CheckText(std::u16string_view text) {
  std::u16string shown;
  markup::AppendShownText(shown, text);
  // A reference is never shorter than what it stands for.
  FUZZ_CHECK(shown.size() <= text.size());
  const std::u16string_view trimmed = markup::Trim(shown);
  FUZZ_CHECK(trimmed.empty() || (trimmed.data() >= shown.data() &&
                                 trimmed.data() + trimmed.size() <= shown.data() + shown.size()));
  CheckFigure(markup::FigureOf(shown));
  CheckFigure(markup::FigureBefore(shown, u'円'));
  CheckFigure(markup::FigureBefore(shown, u'件'));
}

void CheckElement(std::u16string_view page, const Token& open) {
  const std::optional<Element> element = markup::ElementOf(page, open);
  if (!element) return;
  FUZZ_CHECK(element->open.begin == open.begin && element->contentBegin == open.end);
  FUZZ_CHECK(element->contentBegin <= element->contentEnd && element->contentEnd <= element->end &&
             element->end <= page.size());
  if (element->end > element->contentEnd) {
    // Closed by an end tag of its own name.
    const std::u16string_view close =
        page.substr(element->contentEnd, element->end - element->contentEnd);
    FUZZ_CHECK(close.size() >= 3 && close.substr(0, 2) == u"</" && close.back() == u'>');
    Token end;
    Scanner scanner(page, element->contentEnd);
    FUZZ_CHECK(scanner.Next(end) && end.kind == TokenKind::EndTag && end.end == element->end &&
               markup::NameIs(end, open.name));
  }
  const std::u16string text = markup::TextOf(page, *element);
  FUZZ_CHECK(text.size() <= element->contentEnd - element->contentBegin);
  CheckText(text);
  if (const auto classes = markup::Attribute(open, u"class")) {
    // Each class of the list is found in it, and by FindByClass from the tag on.
    const std::u16string_view list = *classes;
    size_t at = 0;
    while (at < list.size()) {
      size_t end = list.find_first_of(u" \t\n\r\f", at);
      if (end == std::u16string_view::npos) end = list.size();
      if (end > at) {
        const std::u16string_view name = list.substr(at, end - at);
        FUZZ_CHECK(markup::ClassListHas(list, name));
        const auto found = markup::FindByClass(page, open.begin, page.size(), name);
        FUZZ_CHECK(found && found->open.begin == open.begin && found->end == element->end);
      }
      at = end + 1;
    }
  }
}

void Check(std::u16string_view page) {
  Scanner scanner(page);
  Token token;
  size_t previousEnd = 0;
  int elements = 0;
  while (scanner.Next(token)) {
    // Tokens follow each other without gaps and each takes at least one unit.
    FUZZ_CHECK(token.begin == previousEnd && token.end > token.begin && token.end <= page.size());
    FUZZ_CHECK(scanner.position() == token.end);
    previousEnd = token.end;
    const std::u16string_view whole = page.substr(token.begin, token.end - token.begin);
    switch (token.kind) {
      case TokenKind::StartTag:
      case TokenKind::EndTag: {
        FUZZ_CHECK(whole.size() >= 3 && whole[0] == u'<' && whole.back() == u'>');
        FUZZ_CHECK(!token.name.empty() && Inside(page, token.name, token.begin, token.end) &&
                   Inside(page, token.attributes, token.begin, token.end));
        for (char16_t c : token.name) FUZZ_CHECK(!EndsName(c));
        FUZZ_CHECK(token.kind == TokenKind::StartTag || !token.selfClosing);
        break;
      }
      case TokenKind::Comment:
        FUZZ_CHECK(whole.size() >= 2 && whole[0] == u'<');
        FUZZ_CHECK(token.name.empty() && token.attributes.empty());
        break;
      case TokenKind::Text:
      case TokenKind::RawText:
        FUZZ_CHECK(token.name.empty() && token.attributes.empty());
        CheckText(whole);
        break;
    }
    if (token.kind != TokenKind::StartTag) continue;
    for (std::u16string_view name : {u"class", u"id", u"href"}) {
      if (const auto value = markup::Attribute(token, name)) {
        FUZZ_CHECK(Inside(page, *value, token.begin, token.end));
      }
    }
    if (elements++ < kElementsChecked) CheckElement(page, token);
  }
  // The scan ends at the end of the text, or at a tag left open there.
  FUZZ_CHECK(previousEnd == page.size() || page[previousEnd] == u'<');
}

}  // namespace
}  // namespace pelmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelmora::fuzz;
  Check(MarkupOf(BytesOf(data, size)));
  return 0;
}
