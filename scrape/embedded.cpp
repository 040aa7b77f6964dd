#include "scrape/embedded.h"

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

class Walker {
 public:
  explicit Walker(std::u16string_view json) : s_(json) {}

  SearchStatistics Run() {
    Space();
    if (Peek() == u'{') {
      Object(nullptr);
    } else if (Peek() == u'[') {
      Array();
    }
    if (!result_.found) result_.missing = sawTotal_ ? markers::kStatistics : markers::kTotal;
    return std::move(result_);
  }

 private:
  char16_t Peek() const { return i_ < s_.size() ? s_[i_] : u'\0'; }
  void Space() {
    while (i_ < s_.size() &&
           (s_[i_] == u' ' || s_[i_] == u'\t' || s_[i_] == u'\n' || s_[i_] == u'\r'))
      ++i_;
  }
  // Every walk ends on the first fault or once the result is found.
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
    if (text.empty()) return Stop();
    if (token) *token = text;
    return true;
  }

  bool Value() {
    switch (Peek()) {
      case u'{':
        return Object(nullptr);
      case u'[':
        return Array();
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

  bool StatisticsObject(Statistics& statistics) {
    if (++depth_ > kMaxDepth) return Stop();
    const bool ok = Members([&] {
      if (key_ == markers::kMinPrice && !statistics.minPrice) return Figure(statistics.minPrice);
      if (key_ == markers::kAvgPrice && !statistics.avgPrice) return Figure(statistics.avgPrice);
      if (key_ == markers::kMaxPrice && !statistics.maxPrice) return Figure(statistics.maxPrice);
      return Value();
    });
    --depth_;
    return ok;
  }

  // An object; `found` gets the statistics object reached through its object members.
  bool Object(std::optional<Statistics>* found) {
    if (++depth_ > kMaxDepth) return Stop();
    bool hasTotal = false;
    std::optional<std::u16string> total;
    std::optional<Statistics> statistics;
    const bool ok = Members([&] {
      // key_ is overwritten by the members of nested values: compare it before descending.
      if (!hasTotal && key_ == markers::kTotal) {
        hasTotal = true;
        return Figure(total);
      }
      if (!statistics && key_ == markers::kStatistics && Peek() == u'{') {
        statistics.emplace();
        return StatisticsObject(*statistics);
      }
      if (Peek() == u'{') {
        std::optional<Statistics> inner;
        if (!Object(&inner)) return false;
        if (!statistics) statistics = std::move(inner);
        return true;
      }
      return Value();
    });
    --depth_;
    if (!ok) return false;
    if (hasTotal && statistics) {
      result_.found = true;
      result_.total = std::move(total);
      result_.minPrice = std::move(statistics->minPrice);
      result_.avgPrice = std::move(statistics->avgPrice);
      result_.maxPrice = std::move(statistics->maxPrice);
      return Stop();
    }
    sawTotal_ = sawTotal_ || hasTotal;
    if (found) *found = std::move(statistics);
    return true;
  }

  bool Array() {
    if (++depth_ > kMaxDepth) return Stop();
    const bool ok = Sequence(u']', [&] { return Value(); });
    --depth_;
    return ok;
  }

  std::u16string_view s_;
  size_t i_ = 0;
  int depth_ = 0;
  bool stop_ = false;
  bool sawTotal_ = false;
  std::u16string key_;
  SearchStatistics result_;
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
