// Forward scanning of HTML for the readers of the site's current layout: tags, text and comments
// in document order, without building a tree. Offsets are 0-based code unit indexes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::markup {

enum class TokenKind { StartTag, EndTag, Text, Comment, RawText };

struct Token {
  TokenKind kind = TokenKind::Text;
  size_t begin = 0, end = 0;       // the whole token, end excluded
  std::u16string_view name;        // tags only, as written
  std::u16string_view attributes;  // start tags only: what stands between the name and ">"
  bool selfClosing = false;        // start tags written with "/>"
};

// Tokens from `from`, which must be a place where text may stand (0, or the end of a token).
// Comments, doctypes and processing instructions are Comment tokens; the contents of script,
// style, textarea, title and noscript are one RawText token, never taken for markup, and so are
// a template's (nested templates included), which no one sees. A tag left open at the end of
// the text ends the scan.
class Scanner {
 public:
  Scanner(std::u16string_view page, size_t from = 0) : page_(page), pos_(from) {}
  bool Next(Token& token);
  size_t position() const { return pos_; }

 private:
  bool Tag(Token& token);
  size_t TemplateEnd();
  std::u16string_view page_;
  size_t pos_;
  std::u16string_view rawTextOf_;  // the element whose raw text comes next
  bool inTemplate_ = false;        // a template's contents come next
  bool insideTemplate_ = false;    // looking for the end of those contents
};

// ASCII letters compared without case, as HTML names are.
bool NameIs(const Token& tag, std::u16string_view lowerName);
// The raw value of an attribute of a start tag (character references left as written).
std::optional<std::u16string_view> Attribute(const Token& tag, std::u16string_view lowerName);
// Whether a class attribute's value holds `token` as one of its whitespace-separated classes.
bool ClassListHas(std::u16string_view classes, std::u16string_view token);

struct Element {
  Token open;
  size_t contentBegin = 0, contentEnd = 0;  // between the start tag and the matching end tag
  size_t end = 0;                           // one past the end tag
};

// The element that a start tag opens, up to its matching end tag; none when it is never closed.
std::optional<Element> ElementOf(std::u16string_view page, const Token& open);
// The first element within [from, to) whose start tag has the class `token`.
std::optional<Element> FindByClass(std::u16string_view page, size_t from, size_t to,
                                   std::u16string_view token);
// A text token as a person reads it: character references (&nbsp;, &#160;, &#xA0;, &amp; ...)
// decoded, appended to out.
void AppendShownText(std::u16string& out, std::u16string_view text);
// The element's text as shown: its text tokens joined and decoded, tags, comments and what is
// never shown (noscript, template) left out.
std::u16string TextOf(std::u16string_view page, const Element& element);

std::u16string_view Trim(std::u16string_view text);

// The digits of the figure that stands before the first `unit` of a text ("1,234件", "3,440 円"):
// digits, possibly grouped by commas, with only blanks around them (spaces, no-break, thin and
// ideographic spaces). None for anything else
// ("-円", "1.5万件", no unit).
std::optional<std::u16string> FigureBefore(std::u16string_view text, char16_t unit);
// A whole text that is a figure: digits, possibly grouped by commas.
std::optional<std::u16string> FigureOf(std::u16string_view text);

}  // namespace pelmora::markup
