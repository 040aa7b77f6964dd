#include "bench/walker_by_library.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/utf.h"
#include "scrape/markup.h"
#include "scrape/readers.h"

namespace pelmora {

namespace {

using Json = nlohmann::json;

// Deeper data is taken as malformed: every level holds a frame while it is read.
constexpr int kMaxDepth = 256;

// The lowest, average and highest price of a statistics object.
using Statistics = std::array<std::optional<std::u16string>, 3>;

// The key names as the parser gives them.
struct Keys {
  std::string total = Utf16ToUtf8(markers::kTotal);
  std::string statistics = Utf16ToUtf8(markers::kStatistics);
  std::string minPrice = Utf16ToUtf8(markers::kMinPrice);
  std::string avgPrice = Utf16ToUtf8(markers::kAvgPrice);
  std::string maxPrice = Utf16ToUtf8(markers::kMaxPrice);
};
const Keys& KeyNames() {
  static const Keys keys;
  return keys;
}

// The unit that a \uXXXX escape at `at` stands for; -1 when none stands there.
int EscapedUnit(std::u16string_view json, size_t at) {
  if (json.size() < at + 6 || json[at] != u'\\' || json[at + 1] != u'u') return -1;
  int unit = 0;
  for (size_t k = at + 2; k < at + 6; ++k) {
    const char16_t c = json[k];
    const int digit = c < 0x80 ? HexDigitValue(static_cast<char>(c)) : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The data with every escaped lone surrogate, which JSON.parse takes and the parser refuses,
// escaped as U+FFFD instead; `mended` holds the text when one is there.
std::u16string_view Mended(std::u16string_view json, std::u16string& mended) {
  bool changed = false;
  for (size_t i = 0; i + 1 < json.size(); ++i) {
    if (json[i] != u'\\') continue;
    const int unit = EscapedUnit(json, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      ++i;  // the escaped character, which may be a backslash itself
      continue;
    }
    if (unit <= 0xDBFF) {
      const int next = EscapedUnit(json, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 11;
        continue;
      }
    }
    if (!changed) mended.assign(json);
    changed = true;
    mended.replace(i, 6, u"\\ufffd");
    i += 5;
  }
  return changed ? std::u16string_view(mended) : json;
}

// Whether a surrogate stands alone; the parser reads UTF-16 right only without one.
bool HasLoneSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] & 0xF800) != 0xD800) continue;
    if (text[i] > 0xDBFF || i + 1 == text.size() || (text[i + 1] & 0xFC00) != 0xDC00) return true;
    ++i;
  }
  return false;
}

// The parser's events, read as the page's data is meant: every object and array on a stack of
// frames, each giving what it holds to the one around it when it ends. A key that comes again
// replaces what its earlier value held, as JSON.parse replaces the value.
class Walker {
 public:
  SearchStatistics Run(std::u16string_view json) {
    // Read up to the end of the first value; what may follow it is not looked at.
    std::u16string mended;
    const std::u16string_view text = Mended(json, mended);
    const bool ok =
        HasLoneSurrogate(text)
            ? Json::sax_parse(Utf16ToUtf8(text), this, Json::input_format_t::json, false)
            : Json::sax_parse(text.begin(), text.end(), this, Json::input_format_t::json, false);
    if (ok && found_) return std::move(*found_);
    SearchStatistics none;
    none.missing = sawTotal_ ? markers::kStatistics : markers::kTotal;
    return none;
  }

  // Scalars: a figure is a JSON integer without sign, fraction or exponent, or a string holding
  // digits grouped by commas or not. Anything else (null, 1.5, -3, "約1万") is no figure.
  bool null() { return Scalar(std::nullopt); }
  bool boolean(bool) { return Scalar(std::nullopt); }
  bool number_integer(Json::number_integer_t) { return Scalar(std::nullopt); }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (!Reads()) return true;
    const std::string digits = std::to_string(value);
    return Scalar(std::u16string(digits.begin(), digits.end()));
  }
  // Digits too many for an integer come as a float, with their text.
  bool number_float(Json::number_float_t, const std::string& text) {
    if (!Reads()) return true;
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return Scalar(std::nullopt);
    }
    return Scalar(std::u16string(text.begin(), text.end()));
  }
  bool string(std::string& text) {
    if (!Reads()) return true;
    return Scalar(markup::FigureOf(Utf8ToUtf16(text)));
  }
  bool binary(Json::binary_t&) { return Scalar(std::nullopt); }

  bool key(std::string& name) {
    Frame& f = frames_.back();
    const Keys& keys = KeyNames();
    f.figure = Figure::None;
    switch (f.kind) {
      case Kind::Object:
        std::erase_if(f.held, [&](const Held& h) { return h.key == name; });
        if (name == keys.total) {
          f.hasTotal = true;
          f.figure = Figure::Total;
        }
        f.key = name;
        break;
      case Kind::Statistics:
        if (name == keys.minPrice) f.figure = Figure::Min;
        if (name == keys.avgPrice) f.figure = Figure::Avg;
        if (name == keys.maxPrice) f.figure = Figure::Max;
        break;
      case Kind::Array:
        break;
    }
    // A figure's later value counts, also when it is none.
    if (f.figure != Figure::None) FigureOf(f).reset();
    return true;
  }

  bool start_object(size_t) {
    const bool statistics = !frames_.empty() && frames_.back().kind == Kind::Object &&
                            frames_.back().figure == Figure::None &&
                            frames_.back().key == KeyNames().statistics;
    return Enter(statistics ? Kind::Statistics : Kind::Object);
  }
  bool start_array(size_t) { return Enter(Kind::Array); }

  bool end_object() {
    Frame f = Leave();
    if (f.kind == Kind::Statistics) {
      Give(std::move(f.statistics), std::nullopt);
      return true;
    }
    sawTotal_ = sawTotal_ || f.hasTotal;
    // What the object holds: the first search result within it (its own members' first, then
    // itself), and the statistics reached through its object members.
    const auto withStatistics = std::find_if(
        f.held.begin(), f.held.end(), [](const Held& h) { return h.statistics.has_value(); });
    const auto withResult = std::find_if(f.held.begin(), f.held.end(),
                                         [](const Held& h) { return h.result.has_value(); });
    std::optional<SearchStatistics> result;
    if (withResult != f.held.end()) {
      result = std::move(withResult->result);
    } else if (f.hasTotal && withStatistics != f.held.end()) {
      const Statistics& s = *withStatistics->statistics;
      result = SearchStatistics{true, nullptr, std::move(f.total), s[0], s[1], s[2]};
    }
    std::optional<Statistics> reached;
    if (withStatistics != f.held.end()) reached = std::move(withStatistics->statistics);
    Give(std::move(reached), std::move(result));
    return true;
  }
  bool end_array() {
    Frame f = Leave();
    Give(std::nullopt, std::move(f.result));
    return true;
  }

  // Data that does not parse holds no result, as it gives the page's own JSON.parse none.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Statistics: an object that a member "statistics" of an object holds, whose figures are read.
  enum class Kind { Object, Array, Statistics };
  // The figure that the value of the current member is read into.
  enum class Figure { None, Total, Min, Avg, Max };

  // What a member's value holds for the objects around it.
  struct Held {
    std::string key;
    std::optional<Statistics> statistics;
    std::optional<SearchStatistics> result;
  };

  struct Frame {
    Kind kind = Kind::Object;
    std::string key;  // the member whose value comes next
    Figure figure = Figure::None;
    bool hasTotal = false;
    std::optional<std::u16string> total;
    std::vector<Held> held;  // members that hold something, in document order of their values
    Statistics statistics;
    std::optional<SearchStatistics> result;  // an array's: the first search result of its items
  };

  static std::optional<std::u16string>& FigureOf(Frame& f) {
    if (f.figure == Figure::Total) return f.total;
    return f.statistics[static_cast<size_t>(f.figure) - static_cast<size_t>(Figure::Min)];
  }
  // Whether the value that comes now is read as a figure.
  bool Reads() const { return !frames_.empty() && frames_.back().figure != Figure::None; }
  bool Scalar(std::optional<std::u16string> figure) {
    if (Reads()) FigureOf(frames_.back()) = std::move(figure);
    return true;
  }

  bool Enter(Kind kind) {
    if (static_cast<int>(frames_.size()) >= kMaxDepth) return false;
    frames_.emplace_back().kind = kind;
    return true;
  }
  Frame Leave() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    return f;
  }

  // Hands what a value held to the frame around it: a member's holding, an array's first result
  // or the whole data's result. The value of a figure's member, and any in a statistics object
  // but its figures, hold nothing for it.
  void Give(std::optional<Statistics> statistics, std::optional<SearchStatistics> result) {
    if (frames_.empty()) {
      found_ = std::move(result);
      return;
    }
    Frame& parent = frames_.back();
    if (parent.kind == Kind::Array) {
      if (!parent.result) parent.result = std::move(result);
    } else if (parent.kind == Kind::Object && parent.figure == Figure::None &&
               (statistics || result)) {
      parent.held.push_back(Held{parent.key, std::move(statistics), std::move(result)});
    }
  }

  std::vector<Frame> frames_;
  std::optional<SearchStatistics> found_;
  bool sawTotal_ = false;
};

}  // namespace

}  // namespace pelmora

namespace pelmora::bench {

SearchStatistics FindSearchStatisticsByLibrary(std::u16string_view json) {
  return Walker().Run(json);
}

}  // namespace pelmora::bench
