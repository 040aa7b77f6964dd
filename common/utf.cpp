/*
 * Converts between UTF-8 and UTF-16, checks UTF-8 that arrives in pieces, and reads fields out of
 * form-encoded text. DecodeOne alone judges UTF-8 bytes: Utf8ToUtf16 puts U+FFFD for what it
 * rejects and goes on, while Utf8Check stops for good. Between pieces the check keeps the bytes of
 * a cut character and its verdict so far, so pieces have to be added in their order in the text.
 */
#include "common/utf.h"

#include <cstdint>
#include <cstring>

namespace pelmora {

// cp is at most 0x10FFFF. Past the 16-bit range it becomes a surrogate pair: 0x1F600 less 0x10000
// is 0xF600, whose upper bits 0x3D give 0xD83D and lower ten, 0x200, give 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

namespace {
constexpr char16_t kReplacement = 0xFFFD;

// CutShort is apart from Malformed because bytes still to come may complete the character.
enum class Decoded { Ok, Malformed, CutShort };

// Decodes the character at in[i] into cp and moves i past it. On malformed input i moves past the
// maximal valid prefix (at least one byte); CutShort is such a prefix that the input's end cut.
Decoded DecodeOne(std::string_view in, size_t& i, char32_t& cp) {
  const size_t n = in.size();
  const auto b0 = static_cast<uint8_t>(in[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return Decoded::Ok;
  }
  int need;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    // 0x80 to 0xC1 and 0xF5 to 0xFF begin no character: continuation bytes, leads of overlong
    // two-byte forms, and leads past U+10FFFF.
    ++i;
    return Decoded::Malformed;
  }
  size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= n) {
      i = j;
      return Decoded::CutShort;
    }
    const auto b = static_cast<uint8_t>(in[j]);
    const uint8_t min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) {
      // The byte that did not fit is left for the next call, as it may begin a character: in E3 81
      // 41 only the first two are passed, and 41 is still read as A.
      i = j;
      return Decoded::Malformed;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return Decoded::Ok;
}

// The index of the first byte at or after i that is no ASCII: most of a CSV is, eight at a time.
size_t SkipAscii(std::string_view in, size_t i) {
  for (; i + 8 <= in.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, in.data() + i, 8);
    // A set top bit in any of the eight bytes ends the stride, whatever the byte order; the loop
    // below then finds which byte it was.
    if ((word & 0x8080808080808080u) != 0) break;
  }
  while (i < in.size() && static_cast<uint8_t>(in[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  // Enough for any input: no byte yields more than one unit, and four-byte characters yield two.
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    char32_t cp = 0;
    if (DecodeOne(in, i, cp) == Decoded::Ok) {
      AppendCodePoint(out, cp);
    } else {
      // The maximal valid prefix becomes one replacement character.
      out.push_back(kReplacement);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view in, bool mayEndCut) {
  Utf8Check check;
  return check.Add(in) && (mayEndCut || check.Whole());
}

bool Utf8Check::Add(std::string_view piece) {
  if (!valid_) return false;
  size_t i = 0;
  char32_t cp = 0;
  // The character that the last piece cut takes bytes of this one until it is whole.
  while (carried_ > 0 && i < piece.size()) {
    // One byte at a time, so that none of the next character is taken. With E3 81 carried, 82
    // completes the character and clears the carry; if the piece ends first, the carry waits for
    // the next one.
    carry_[carried_++] = piece[i++];
    size_t at = 0;
    Decoded got = DecodeOne(std::string_view(carry_, carried_), at, cp);
    if (got == Decoded::Malformed) return valid_ = false;
    if (got == Decoded::Ok) carried_ = 0;
  }
  while ((i = SkipAscii(piece, i)) < piece.size()) {
    const size_t start = i;
    switch (DecodeOne(piece, i, cp)) {
      case Decoded::Ok:
        break;
      case Decoded::CutShort:
        // One to three bytes, and the carry is empty here: the loop above leaves bytes in it only
        // when it has used up the piece.
        carried_ = piece.size() - start;
        std::memcpy(carry_, piece.data() + start, carried_);
        return true;
      case Decoded::Malformed:
        return valid_ = false;
    }
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  // A unit takes three bytes at most, and a surrogate pair four for its two units.
  out.reserve(in.size() * 3);
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes give bytes, not characters, so the result need not be valid UTF-8. A % without two hex
// digits after it stays as it is: "%41+%4" becomes "A %4".
std::string DecodeFormText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
               HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The first field of that name wins; one without = has an empty value, and nullopt means there is
// none. Splitting comes before decoding, so an escaped & or = stays part of its text, and only the
// first = divides: "a=b=c" gives "b=c".
std::optional<std::string> FormFieldValue(std::string_view query, std::string_view field) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (DecodeFormText(pair.substr(0, eq)) == field) {
      return eq == std::string_view::npos ? std::string() : DecodeFormText(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace pelmora
