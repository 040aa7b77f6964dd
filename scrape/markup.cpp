/*
 * Splits HTML into tokens in one forward pass, then finds elements, their text and the figures in
 * that text. Scanner::Next drives it: Tag leaves notes in rawTextOf_ and inTemplate_ that make the
 * following Next call take contents whole instead of as markup. ElementOf, FindByClass and TextOf
 * each run their own Scanner and hand on offsets, so tokens must be used with the page they came
 * from. Names and attribute values are views into that page, which must outlive them; decoded text
 * and digits are copies.
 */
#include "scrape/markup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "scrape/scan.h"
#include "common/utf.h"

namespace pelmora::markup {

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// The whitespace that separates attributes and classes. A no-break space is not among it, so it
// stays part of a name or value.
bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}
// What a reader sees as a gap: no-break, ideographic and the typographic (thin) spaces too.
bool IsBlank(char16_t c) {
  return IsSpace(c) || c == u'\u00A0' || (c >= u'\u2000' && c <= u'\u200A') || c == u'\u202F' ||
         c == u'\u205F' || c == u'\u3000';
}
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The length test must come first: compare throws when `at` lies past the end, and the clamp keeps
// the subtraction from wrapping.
bool StartsWith(std::u16string_view text, size_t at, std::u16string_view part) {
  return text.size() - std::min(at, text.size()) >= part.size() &&
         text.compare(at, part.size(), part) == 0;
}

// A "<" that opens nothing is plain text, as in "a < b" or "<3". Tag relies on this check when it
// reads the unit after "<" without testing the length.
bool IsMarkupStart(std::u16string_view page, size_t at) {
  if (at + 1 >= page.size() || page[at] != u'<') return false;
  const char16_t next = page[at + 1];
  if (next == u'!' || next == u'?' || IsAsciiLetter(next)) return true;
  return next == u'/' && at + 2 < page.size() && IsAsciiLetter(page[at + 2]);
}

// Elements whose contents are text, never markup. noscript is, in a window that runs scripts.
constexpr std::array<std::u16string_view, 9> kRawText = {
    u"script", u"style",   u"textarea", u"title",   u"xmp",
    u"iframe", u"noembed", u"noframes", u"noscript"};
// Kept apart from kRawText because templates nest, while raw text ends at the first end tag of its
// name.
constexpr std::u16string_view kTemplate = u"template";
// These have no end tag, so ElementOf must not go looking for one.
constexpr std::array<std::u16string_view, 14> kVoid = {
    u"area",  u"base", u"br",   u"col",   u"embed",  u"hr",    u"img",
    u"input", u"link", u"meta", u"param", u"source", u"track", u"wbr"};

template <size_t N>
bool NameIn(std::u16string_view name, const std::array<std::u16string_view, N>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::u16string_view n) { return EqualsNoCase(name, n); });
}

// Walks the attributes of a tag from `at`. Calls visit(name, value) for each; returns the
// position of the closing ">" (npos when the text ends first) and whether "/>" ended the tag.
template <class Visit>
size_t WalkAttributes(std::u16string_view text, size_t at, bool& selfClosing, Visit visit) {
  selfClosing = false;
  const size_t n = text.size();
  while (at < n) {
    const char16_t c = text[at];
    if (c == u'>') return at;
    if (IsSpace(c) || c == u'/') {
      // Only a slash directly before ">" counts; a space or another attribute after it clears the
      // flag.
      selfClosing = c == u'/';
      ++at;
      continue;
    }
    selfClosing = false;
    const size_t nameBegin = at;
    // An "=" in first place belongs to the name, so "=a=b" is the attribute "=a" with the value
    // "b".
    while (at < n && !IsSpace(text[at]) && text[at] != u'/' && text[at] != u'>' &&
           (text[at] != u'=' || at == nameBegin)) {
      ++at;
    }
    const std::u16string_view name = text.substr(nameBegin, at - nameBegin);
    // Looks past spaces without moving `at`, so that both "a = b" and a bare "a" followed by
    // another attribute are read correctly.
    size_t look = at;
    while (look < n && IsSpace(text[look])) ++look;
    std::u16string_view value;
    if (look < n && text[look] == u'=') {
      at = look + 1;
      while (at < n && IsSpace(text[at])) ++at;
      if (at < n && (text[at] == u'"' || text[at] == u'\'')) {
        const size_t close = text.find(text[at], at + 1);
        // A quote that never closes swallows the rest of the text, so the tag has no end. A ">"
        // inside closed quotes does not end the tag.
        if (close == std::u16string_view::npos) return close;
        value = text.substr(at + 1, close - at - 1);
        at = close + 1;
      } else {
        // An unquoted value keeps its slashes: href=/a/b/> gives "/a/b/" and the tag is not
        // self-closing.
        const size_t valueBegin = at;
        while (at < n && !IsSpace(text[at]) && text[at] != u'>') ++at;
        value = text.substr(valueBegin, at - valueBegin);
      }
    }
    // A visitor that returns true stops the walk, and the position returned is then just after
    // that attribute, not the ">". Tag needs the ">", so its visitor returns false throughout.
    if (visit(name, value)) return at;
  }
  return std::u16string_view::npos;
}

}  // namespace

// Reads the comment or tag at pos_, where Next has already seen a markup start. On failure pos_
// stays put, so further calls to Next fail too.
bool Scanner::Tag(Token& token) {
  const size_t n = page_.size();
  const size_t begin = pos_;
  token = Token{};
  token.begin = begin;
  if (StartsWith(page_, begin, u"<!--")) {
    size_t end;
    // "<!-->" and "<!--->" are complete, empty comments in HTML. A search for "-->" from begin + 4
    // would miss their ends and swallow the markup that follows.
    if (StartsWith(page_, begin + 4, u">")) {
      end = begin + 5;
    } else if (StartsWith(page_, begin + 4, u"->")) {
      end = begin + 6;
    } else {
      const size_t close = page_.find(u"-->", begin + 4);
      end = close == std::u16string_view::npos ? n : close + 3;
    }
    token.kind = TokenKind::Comment;
    token.end = pos_ = end;
    return true;
  }
  if (page_[begin + 1] == u'!' || page_[begin + 1] == u'?') {
    const size_t close = page_.find(u'>', begin + 2);
    token.kind = TokenKind::Comment;
    token.end = pos_ = close == std::u16string_view::npos ? n : close + 1;
    return true;
  }
  const bool closing = page_[begin + 1] == u'/';
  size_t at = begin + (closing ? 2 : 1);
  const size_t nameBegin = at;
  while (at < n && !IsSpace(page_[at]) && page_[at] != u'/' && page_[at] != u'>') ++at;
  token.name = page_.substr(nameBegin, at - nameBegin);
  bool selfClosing = false;
  const size_t close = WalkAttributes(
      page_, at, selfClosing, [](std::u16string_view, std::u16string_view) { return false; });
  if (close == std::u16string_view::npos) return false;
  token.kind = closing ? TokenKind::EndTag : TokenKind::StartTag;
  token.attributes = page_.substr(at, close - at);
  token.selfClosing = !closing && selfClosing;
  token.end = pos_ = close + 1;
  // The slash is not consulted here: HTML ignores it on a script, so the contents that follow are
  // still raw text.
  if (!closing && NameIn(token.name, kRawText)) rawTextOf_ = token.name;
  if (!closing && !token.selfClosing && EqualsNoCase(token.name, kTemplate)) inTemplate_ = true;
  return true;
}

// From just after a template's start tag to its own end tag (nested templates counted), or to
// the end of the text: what is never shown.
size_t Scanner::TemplateEnd() {
  int depth = 1;
  Token token;
  while (Next(token)) {
    if (token.kind == TokenKind::EndTag && EqualsNoCase(token.name, kTemplate) && --depth == 0) {
      return token.begin;
    }
    // Next leaves this flag alone while insideTemplate_ is set, so it tells the loop that a nested
    // template has just opened. With one template inside another, depth runs 1, 2, 1, 0 and the
    // outer end tag is returned.
    if (inTemplate_) {
      inTemplate_ = false;
      ++depth;
    }
  }
  // Reached when the template is never closed, or when an unfinished tag ends the scan: the rest
  // of the page counts as hidden.
  return page_.size();
}

// Contents announced by the previous start tag come before anything else at pos_. Empty contents
// give no token, and control falls through to the end tag.
bool Scanner::Next(Token& token) {
  const size_t n = page_.size();
  if (inTemplate_ && !insideTemplate_) {
    inTemplate_ = false;
    const size_t begin = pos_;
    // TemplateEnd calls Next itself; this flag stops that inner call from entering this branch
    // again.
    insideTemplate_ = true;
    const size_t end = TemplateEnd();
    insideTemplate_ = false;
    // TemplateEnd has read past the end tag; stepping back lets the next call report it as an
    // EndTag, which ElementOf needs to close the element.
    pos_ = end;
    if (end > begin) {
      token = Token{TokenKind::RawText, begin, end, {}, {}, false};
      return true;
    }
  }
  if (!rawTextOf_.empty()) {
    const std::u16string_view name = rawTextOf_;
    rawTextOf_ = {};
    size_t end = pos_;
    for (;;) {
      end = FindUnits(page_, u"</", end);
      if (end == std::u16string_view::npos) {
        end = n;
        break;
      }
      // The name must be followed by a space, "/", ">" or the end of the text, so "</scripts>"
      // does not close a script.
      const size_t after = end + 2 + name.size();
      if (after <= n && EqualsNoCase(page_.substr(end + 2, name.size()), name) &&
          (after == n || IsSpace(page_[after]) || page_[after] == u'/' || page_[after] == u'>')) {
        break;
      }
      end += 2;
    }
    if (end > pos_) {
      token = Token{TokenKind::RawText, pos_, end, {}, {}, false};
      pos_ = end;
      return true;
    }
  }
  if (pos_ >= n) return false;
  if (IsMarkupStart(page_, pos_)) return Tag(token);
  size_t end = pos_;
  // The search starts one unit on, because pos_ may hold a "<" already found to be text. "a < b
  // <i>" therefore gives one token up to "<i>".
  do {
    end = page_.find(u'<', end + 1);
  } while (end != std::u16string_view::npos && !IsMarkupStart(page_, end));
  if (end == std::u16string_view::npos) end = n;
  token = Token{TokenKind::Text, pos_, end, {}, {}, false};
  pos_ = end;
  return true;
}

bool NameIs(const Token& tag, std::u16string_view lowerName) {
  return EqualsNoCase(tag.name, lowerName);
}

// The first of several attributes with the same name wins, as in browsers. One written without a
// value gives an empty view, not none.
std::optional<std::u16string_view> Attribute(const Token& tag, std::u16string_view lowerName) {
  std::optional<std::u16string_view> found;
  bool selfClosing = false;
  WalkAttributes(tag.attributes, 0, selfClosing,
                 [&](std::u16string_view name, std::u16string_view value) {
                   if (!EqualsNoCase(name, lowerName)) return false;
                   found = value;
                   return true;
                 });
  return found;
}

// Compares whole classes and minds case: "price" is not found in "price-box" or "Price".
bool ClassListHas(std::u16string_view list, std::u16string_view token) {
  size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && IsSpace(list[at])) ++at;
    size_t end = at;
    while (end < list.size() && !IsSpace(list[end])) ++end;
    if (end > at && list.substr(at, end - at) == token) return true;
    at = end;
  }
  return false;
}

// Counts only tags with the name of `open`, so other elements left unclosed inside do not disturb
// the match. Void and self-closing tags give an element with empty content at open.end.
std::optional<Element> ElementOf(std::u16string_view page, const Token& open) {
  if (open.selfClosing || NameIn(open.name, kVoid)) {
    return Element{open, open.end, open.end, open.end};
  }
  // From the start tag itself, so that a raw-text element's contents are taken as text.
  Scanner scanner(page, open.begin);
  Token token;
  // Consumes `open` itself, which the starting depth of 1 already counts.
  scanner.Next(token);
  int depth = 1;
  while (scanner.Next(token)) {
    if (token.kind == TokenKind::StartTag && !token.selfClosing &&
        EqualsNoCase(token.name, open.name)) {
      ++depth;
    } else if (token.kind == TokenKind::EndTag && EqualsNoCase(token.name, open.name) &&
               --depth == 0) {
      return Element{open, open.end, token.begin, token.end};
    }
  }
  return std::nullopt;
}

std::optional<Element> FindByClass(std::u16string_view page, size_t from, size_t to,
                                   std::u16string_view token) {
  Scanner scanner(page, from);
  Token tag;
  while (scanner.Next(tag) && tag.begin < to) {
    if (tag.kind != TokenKind::StartTag) continue;
    const std::optional<std::u16string_view> classes = Attribute(tag, u"class");
    if (classes && ClassListHas(*classes, token)) {
      // The first tag with the class decides. If its element is never closed or its content runs
      // past `to`, the answer is none and later matches are not tried.
      std::optional<Element> element = ElementOf(page, tag);
      if (element && element->contentEnd > to) return std::nullopt;
      return element;
    }
  }
  return std::nullopt;
}

namespace {

// The reference at text[at] ("&...;") appended decoded; its length, or 0 when it is none that
// is decoded here (it then stays as written).
size_t AppendReference(std::u16string& out, std::u16string_view text, size_t at) {
  const size_t semi = text.find(u';', at + 1);
  // Keeps a stray "&" from pairing with a distant semicolon. The longest plain references,
  // "&#1114111;" and "&#x10FFFF;", have their semicolon at offset 9 and still fit.
  if (semi == std::u16string_view::npos || semi - at > 10) return 0;
  const std::u16string_view body = text.substr(at + 1, semi - at - 1);
  if (body.size() > 1 && body[0] == u'#') {
    const bool hex = body[1] == u'x' || body[1] == u'X';
    const std::u16string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    char32_t cp = 0;
    for (char16_t c : digits) {
      // Units from 0x80 up are refused before the cast to char, which could otherwise turn them
      // into a valid digit.
      const int v = c >= 0x80 ? -1 : hex ? HexDigitValue(static_cast<char>(c)) : c - u'0';
      if (v < 0 || v > (hex ? 15 : 9)) return 0;
      // For "&#160;" cp goes 1, 16, 160, a no-break space. Checking the limit at each digit keeps
      // cp from overflowing.
      cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
      if (cp > 0x10FFFF) return 0;
    }
    // What a browser shows for none (0, a surrogate) is no character of the text.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    AppendCodePoint(out, cp);
    return semi - at + 1;
  }
  static constexpr std::pair<std::u16string_view, char16_t> kNamed[] = {
      {u"nbsp", u'\u00A0'}, {u"thinsp", u'\u2009'}, {u"ensp", u'\u2002'}, {u"emsp", u'\u2003'},
      {u"amp", u'&'},       {u"lt", u'<'},          {u"gt", u'>'},        {u"quot", u'"'},
      {u"apos", u'\''}};
  // Names match by exact case, so "&AMP;" stays as written.
  for (const auto& [name, unit] : kNamed) {
    if (body == name) {
      out.push_back(unit);
      return semi - at + 1;
    }
  }
  return 0;
}

}  // namespace

void AppendShownText(std::u16string& out, std::u16string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t amp = text.find(u'&', at);
    if (amp == std::u16string_view::npos) break;
    out.append(text.substr(at, amp - at));
    const size_t taken = AppendReference(out, text, amp);
    if (taken == 0) out.push_back(u'&');
    // An undecoded "&" is copied and passed by one unit, so a reference right after it is still
    // found. Output is never scanned again: "&amp;nbsp;" becomes the text "&nbsp;", not a space.
    at = amp + std::max<size_t>(taken, 1);
  }
  if (at < text.size()) out.append(text.substr(at));
}

// Text tokens are joined with nothing between them, so "343<!-- -->円" reads "343円" and a figure
// split by tags or comments stays whole.
std::u16string TextOf(std::u16string_view page, const Element& element) {
  std::u16string text;
  Scanner scanner(page, element.contentBegin);
  Token token;
  while (scanner.Next(token) && token.begin < element.contentEnd) {
    if (token.kind == TokenKind::Text) {
      const size_t end = std::min(token.end, element.contentEnd);
      AppendShownText(text, page.substr(token.begin, end - token.begin));
    }
  }
  return text;
}

// The result is a view into `text`, empty when there is nothing but blanks. IsBlank covers the
// decoded forms of "&nbsp;" and "&thinsp;" as well.
std::u16string_view Trim(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A comma must stand between other units and not before another comma: "1,234" gives "1234", while
// ",5", "5," and "1,,2" give none. Group lengths are not checked. The digits stay text, so leading
// zeros survive and no length overflows.
std::optional<std::u16string> FigureOf(std::u16string_view text) {
  const std::u16string_view figure = Trim(text);
  if (figure.empty()) return std::nullopt;
  std::u16string digits;
  for (size_t i = 0; i < figure.size(); ++i) {
    const char16_t c = figure[i];
    if (c >= u'0' && c <= u'9') {
      digits.push_back(c);
    } else if (c != u',' || i == 0 || i + 1 == figure.size() || figure[i + 1] == u',') {
      return std::nullopt;
    }
  }
  return digits;
}

// Only the first `unit` is tried, and all before it must be the figure: "3,440 円" gives "3440",
// "約3,440円" none.
std::optional<std::u16string> FigureBefore(std::u16string_view text, char16_t unit) {
  const size_t at = text.find(unit);
  if (at == std::u16string_view::npos) return std::nullopt;
  return FigureOf(text.substr(0, at));
}

}  // namespace pelmora::markup
