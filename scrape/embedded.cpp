#include "scrape/embedded.h"

#include <algorithm>
#include <vector>

#include "scrape/markup.h"
#include "scrape/readers.h"
#include "scrape/scan.h"

namespace pelmora {

namespace {

// Deeper data is taken as malformed rather than risk the stack.
constexpr int kMaxDepth = 256;

struct Statistics {
  std::optional<std::u16string> minPrice, avgPrice, maxPrice;
};

struct SearchResult {
  std::optional<std::u16string> total;
  Statistics statistics;
};

class Walker {
 public:
  explicit Walker(std::u16string_view json) : s_(json) {}

  // Data that does not parse holds no result, as it gives the page's own JSON.parse none.
  SearchStatistics Run() {
    Space();
    std::optional<SearchResult> found;
    const bool ok = Peek() == u'{'   ? Object(nullptr, &found)
                    : Peek() == u'[' ? Array(&found)
                                     : false;
    // Anything but blanks after the data, and JSON.parse refuses it all.
    Space();
    const bool whole = ok && i_ == s_.size();
    SearchStatistics result;
    if (whole && found) {
      result.found = true;
      result.total = std::move(found->total);
      result.minPrice = std::move(found->statistics.minPrice);
      result.avgPrice = std::move(found->statistics.avgPrice);
      result.maxPrice = std::move(found->statistics.maxPrice);
    } else {
      result.missing = sawTotal_ ? markers::kStatistics : markers::kTotal;
    }
    return result;
  }

 private:
  char16_t Peek() const { return i_ < s_.size() ? s_[i_] : u'\0'; }
  void Space() {
    while (i_ < s_.size() &&
           (s_[i_] == u' ' || s_[i_] == u'\t' || s_[i_] == u'\n' || s_[i_] == u'\r'))
      ++i_;
  }
  // Every walk ends on the first fault.
  bool Stop() {
    stop_ = true;
    return false;
  }

  static int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  // A string from its opening quote; `out` gets it decoded when given.
  bool String(std::u16string* out) {
    if (out) out->clear();
    ++i_;
    while (i_ < s_.size()) {
      const char16_t c = s_[i_++];
      if (c == u'"') return true;
      if (c < 0x20) return Stop();  // control characters stand in strings only escaped
      if (c != u'\\') {
        if (out) out->push_back(c);
        continue;
      }
      if (i_ >= s_.size()) break;
      const char16_t e = s_[i_++];
      char16_t decoded;
      switch (e) {
        case u'"':
          decoded = u'"';
          break;
        case u'\\':
          decoded = u'\\';
          break;
        case u'/':
          decoded = u'/';
          break;
        case u'b':
          decoded = u'\b';
          break;
        case u'f':
          decoded = u'\f';
          break;
        case u'n':
          decoded = u'\n';
          break;
        case u'r':
          decoded = u'\r';
          break;
        case u't':
          decoded = u'\t';
          break;
        case u'u': {
          if (s_.size() - i_ < 4) return Stop();
          int unit = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = HexValue(s_[i_++]);
            if (h < 0) return Stop();
            unit = unit * 16 + h;
          }
          decoded = static_cast<char16_t>(unit);
          break;
        }
        default:
          return Stop();
      }
      if (out) out->push_back(decoded);
    }
    return Stop();
  }

  // A number, true, false or null; `token` gets its text.
  bool Scalar(std::u16string_view* token) {
    const size_t begin = i_;
    while (i_ < s_.size()) {
      const char16_t c = s_[i_];
      const bool part = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || c == u'-' ||
                        c == u'+' || c == u'.' || c == u'E';
      if (!part) break;
      ++i_;
    }
    const std::u16string_view text = s_.substr(begin, i_ - begin);
    if (text != u"true" && text != u"false" && text != u"null" && !IsNumber(text)) return Stop();
    if (token) *token = text;
    return true;
  }

  // A number as JSON writes it: an optional minus, an integer without leading zeros, then
  // optionally a fraction and an exponent.
  static bool IsNumber(std::u16string_view t) {
    size_t i = 0;
    const auto digits = [&] {
      const size_t from = i;
      while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') ++i;
      return i > from;
    };
    if (i < t.size() && t[i] == u'-') ++i;
    if (i < t.size() && t[i] == u'0') {
      ++i;
    } else if (!digits()) {
      return false;
    }
    if (i < t.size() && t[i] == u'.') {
      ++i;
      if (!digits()) return false;
    }
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
      ++i;
      if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
      if (!digits()) return false;
    }
    return i == t.size();
  }

  bool Value() {
    switch (Peek()) {
      case u'{':
        return Object(nullptr, nullptr);
      case u'[':
        return Array(nullptr);
      case u'"':
        return String(nullptr);
      default:
        return Scalar(nullptr);
    }
  }

  // A figure: a JSON integer without sign, fraction or exponent, or a string holding digits
  // grouped by commas or not. Anything else (null, 1.5, -3, "約1万") is no figure.
  bool Figure(std::optional<std::u16string>& figure) {
    figure.reset();
    if (Peek() == u'"') {
      std::u16string text;
      if (!String(&text)) return false;
      figure = markup::FigureOf(text);
      return true;
    }
    if (Peek() == u'{' || Peek() == u'[') return Value();
    std::u16string_view token;
    if (!Scalar(&token)) return false;
    for (char16_t c : token) {
      if (c < u'0' || c > u'9') return true;
    }
    figure = std::u16string(token);
    return true;
  }

  // The items of an object or array from its opening bracket to `close`, separated by commas.
  bool Sequence(char16_t close, auto item) {
    ++i_;
    Space();
    if (Peek() == close) {
      ++i_;
      return true;
    }
    for (;;) {
      Space();
      if (!item() || stop_) return false;
      Space();
      if (Peek() == u',') {
        ++i_;
        continue;
      }
      if (Peek() == close) {
        ++i_;
        return true;
      }
      return Stop();
    }
  }

  // An object's members; `member` reads the value of the member whose name is in key_.
  bool Members(auto member) {
    return Sequence(u'}', [&] {
      if (Peek() != u'"' || !String(&key_)) return Stop();
      Space();
      if (Peek() != u':') return Stop();
      ++i_;
      Space();
      return member();
    });
  }

  // A repeated key counts with its last value, as JSON.parse has it.
  bool StatisticsObject(Statistics& statistics) {
    if (++depth_ > kMaxDepth) return Stop();
    const bool ok = Members([&] {
      if (key_ == markers::kMinPrice) return Figure(statistics.minPrice);
      if (key_ == markers::kAvgPrice) return Figure(statistics.avgPrice);
      if (key_ == markers::kMaxPrice) return Figure(statistics.maxPrice);
      return Value();
    });
    --depth_;
    return ok;
  }

  // What a member's value holds for the objects around it: the statistics reached through
  // object members, and the first search result within it in document order of its end.
  struct Held {
    std::u16string key;
    std::optional<Statistics> statistics;
    std::optional<SearchResult> result;
  };

  // An object; `reached` gets the statistics reached through its object members, `result` the
  // first search result within it (its own members' first, then itself). A key that comes again
  // replaces what its earlier value held, as JSON.parse replaces the value.
  bool Object(std::optional<Statistics>* reached, std::optional<SearchResult>* result) {
    if (++depth_ > kMaxDepth) return Stop();
    bool hasTotal = false;
    std::optional<std::u16string> total;
    std::vector<Held> held;  // members that hold something, in document order of their values
    const bool ok = Members([&] {
      // key_ is overwritten by the members of nested values: take it before descending.
      Held h{std::move(key_), std::nullopt, std::nullopt};
      std::erase_if(held, [&](const Held& e) { return e.key == h.key; });
      bool read;
      if (h.key == markers::kTotal) {
        hasTotal = true;
        read = Figure(total);
      } else if (h.key == markers::kStatistics && Peek() == u'{') {
        h.statistics.emplace();
        read = StatisticsObject(*h.statistics);
      } else if (Peek() == u'{') {
        read = Object(&h.statistics, &h.result);
      } else if (Peek() == u'[') {
        read = Array(&h.result);
      } else {
        read = Value();
      }
      if (read && (h.statistics || h.result)) held.push_back(std::move(h));
      return read;
    });
    --depth_;
    if (!ok) return false;
    sawTotal_ = sawTotal_ || hasTotal;
    const auto withStatistics = std::find_if(held.begin(), held.end(),
                                             [](const Held& h) { return h.statistics.has_value(); });
    const auto withResult =
        std::find_if(held.begin(), held.end(), [](const Held& h) { return h.result.has_value(); });
    if (result) {
      if (withResult != held.end()) {
        *result = std::move(withResult->result);
      } else if (hasTotal && withStatistics != held.end()) {
        *result = SearchResult{std::move(total), *withStatistics->statistics};
      }
    }
    if (reached && withStatistics != held.end()) *reached = std::move(withStatistics->statistics);
    return true;
  }

  // An array; `result` gets the first search result within its items.
  bool Array(std::optional<SearchResult>* result) {
    if (++depth_ > kMaxDepth) return Stop();
    const bool ok = Sequence(u']', [&] {
      if (Peek() != u'{' && Peek() != u'[') return Value();
      std::optional<SearchResult> inner;
      const bool read = Peek() == u'{' ? Object(nullptr, &inner) : Array(&inner);
      if (result && !*result) *result = std::move(inner);
      return read;
    });
    --depth_;
    return ok;
  }

  std::u16string_view s_;
  size_t i_ = 0;
  int depth_ = 0;
  bool stop_ = false;
  bool sawTotal_ = false;
  std::u16string key_;
};

}  // namespace

std::optional<std::u16string_view> EmbeddedPageData(std::u16string_view page) {
  if (FindUnits(page, markers::kPageData) == std::u16string_view::npos) return std::nullopt;
  markup::Scanner scanner(page);
  markup::Token token;
  while (scanner.Next(token)) {
    if (token.kind != markup::TokenKind::StartTag || !markup::NameIs(token, u"script")) continue;
    const std::optional<std::u16string_view> id = markup::Attribute(token, u"id");
    if (!id || *id != markers::kPageData) continue;
    markup::Token data;
    if (scanner.Next(data) && data.kind == markup::TokenKind::RawText) {
      return page.substr(data.begin, data.end - data.begin);
    }
    return std::u16string_view();
  }
  return std::nullopt;
}

SearchStatistics FindSearchStatistics(std::u16string_view json) { return Walker(json).Run(); }

}  // namespace pelmora
