// The walker of the closed search's embedded page data, checked against a real JSON parser.
// Input: either the data's JSON text or a whole page that embeds it (see MarkupOf); both are
// walked.
//
// The walker's rules, restated over the parsed values: the first object in order of its end
// that holds "totalResultsAvailable" and reaches, through object members at any depth (arrays
// not entered), a "statistics" object; neither that member's value nor the statistics object is
// searched further. A key given twice counts with its last value, which also takes the last
// place. Data that JSON.parse refuses states nothing; deeper than the walker goes, neither.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "fuzzing/fuzz_support.h"
#include "scrape/embedded.h"
#include "scrape/markup.h"
#include "scrape/readers.h"

namespace pelmora::fuzz {
namespace {

constexpr int kWalkerDepth = 256;  // what the walker takes as too deep
constexpr char kTotal[] = "totalResultsAvailable";
constexpr char kStatistics[] = "statistics";

struct Node {
  enum Kind { Object, Array, Scalar } kind = Scalar;
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> members;  // items: key empty
  std::optional<std::u16string> figure;                                // a scalar read as a figure
};

// Builds the values, a repeated key replacing the earlier member. Notes whether an object, as
// written, holds the total (as the walker tells which key is missing), statistics objects aside.
class Builder {
 public:
  using json = nlohmann::json;
  Node root;
  bool tooDeep = false;
  bool sawTotal = false;
  bool tooLarge = false;  // a number beyond the doubles, which JSON.parse takes as Infinity

  bool null() { return Add(Node::Scalar, std::nullopt); }
  bool boolean(bool) { return Add(Node::Scalar, std::nullopt); }
  bool number_integer(json::number_integer_t) { return Add(Node::Scalar, std::nullopt); }
  bool number_unsigned(json::number_unsigned_t v) {
    const std::string digits = std::to_string(v);
    return Add(Node::Scalar, std::u16string(digits.begin(), digits.end()));
  }
  bool number_float(json::number_float_t, const std::string& text) {
    // Integers too long for 64 bits come here, written as they stand.
    const std::u16string units(text.begin(), text.end());
    return Add(Node::Scalar, IsDigits(units) ? std::optional(units) : std::nullopt);
  }
  bool string(std::string& s) { return Add(Node::Scalar, markup::FigureOf(Utf8ToUtf16(s))); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(size_t) { return Open(Node::Object); }
  bool start_array(size_t) { return Open(Node::Array); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(std::string& k) {
    if (stack_.back().node) {
      auto& members = stack_.back().node->members;
      std::erase_if(members, [&](const auto& m) { return m.first == k; });
      if (k == kTotal && !stack_.back().statistics) sawTotal = true;
    }
    stack_.back().key = k;
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& error) {
    tooLarge = dynamic_cast<const nlohmann::detail::out_of_range*>(&error) != nullptr;
    return false;
  }

 private:
  struct Frame {
    Node* node;       // null past the depth kept
    std::string key;  // the member whose value comes next
    bool statistics;  // a statistics object, which the walker reads as such
  };

  // The place for the next value; null when none is kept.
  Node* Place(bool& statistics) {
    statistics = false;
    if (stack_.empty()) return &root;
    Frame& parent = stack_.back();
    if (!parent.node) return nullptr;
    statistics =
        parent.node->kind == Node::Object && !parent.statistics && parent.key == kStatistics;
    parent.node->members.emplace_back(parent.key, std::make_unique<Node>());
    return parent.node->members.back().second.get();
  }
  bool Add(Node::Kind kind, std::optional<std::u16string> figure) {
    bool statistics;
    if (Node* node = Place(statistics)) {
      node->kind = kind;
      node->figure = std::move(figure);
    }
    return true;
  }
  bool Open(Node::Kind kind) {
    bool statistics;
    Node* node = Place(statistics);
    if (node) node->kind = kind;
    // Nothing deeper is kept, so the values are never nested deeper than the walker goes.
    if (stack_.size() >= static_cast<size_t>(kWalkerDepth)) {
      tooDeep = true;
      node = nullptr;
    }
    stack_.push_back({node, {}, statistics && kind == Node::Object});
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }
  std::vector<Frame> stack_;
};

struct Statistics {
  std::optional<std::u16string> minPrice, avgPrice, maxPrice;
};
struct Result {
  std::optional<std::u16string> total;
  Statistics statistics;
};

Statistics StatisticsOf(const Node& object) {
  Statistics s;
  for (const auto& [key, value] : object.members) {
    if (key == "minPrice") s.minPrice = value->figure;
    if (key == "avgPrice") s.avgPrice = value->figure;
    if (key == "maxPrice") s.maxPrice = value->figure;
  }
  return s;
}

bool IsStatistics(const std::string& key, const Node& value) {
  return key == kStatistics && value.kind == Node::Object;
}

std::optional<Statistics> Reached(const Node& object) {
  for (const auto& [key, value] : object.members) {
    if (key == kTotal) continue;
    if (IsStatistics(key, *value)) return StatisticsOf(*value);
    if (value->kind == Node::Object) {
      if (auto s = Reached(*value)) return s;
    }
  }
  return std::nullopt;
}

std::optional<Result> ResultIn(const Node& node) {
  for (const auto& [key, value] : node.members) {
    if (node.kind == Node::Object && (key == kTotal || IsStatistics(key, *value))) continue;
    if (value->kind == Node::Scalar) continue;
    if (auto r = ResultIn(*value)) return r;
  }
  if (node.kind != Node::Object) return std::nullopt;
  const Node* total = nullptr;
  for (const auto& [key, value] : node.members) {
    if (key == kTotal) total = value.get();
  }
  if (!total) return std::nullopt;
  if (auto s = Reached(node)) return Result{total->figure, *s};
  return std::nullopt;
}

bool HasSurrogateEscape(std::string_view text) {
  for (size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    if (at + 3 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D') &&
        HexDigitValue(text[at + 3]) >= 8) {
      return true;
    }
  }
  return false;
}

void CheckFigure(const std::optional<std::u16string>& figure) {
  if (figure) FUZZ_CHECK(!figure->empty() && IsDigits(*figure));
}

void Check(std::u16string_view json) {
  const SearchStatistics stats = FindSearchStatistics(json);
  if (stats.found) {
    FUZZ_CHECK(stats.missing == nullptr);
  } else {
    FUZZ_CHECK(stats.missing != nullptr);
    const std::u16string_view missing = stats.missing;
    FUZZ_CHECK(missing == markers::kTotal || missing == markers::kStatistics);
    FUZZ_CHECK(!stats.total && !stats.minPrice && !stats.avgPrice && !stats.maxPrice);
  }
  for (const auto* figure : {&stats.total, &stats.minPrice, &stats.avgPrice, &stats.maxPrice}) {
    CheckFigure(*figure);
  }

  const std::string text = Utf16ToUtf8(json);
  Builder built;
  // JSON.parse takes no byte order mark and no NUL anywhere; the parser here skips the one and
  // ends the text at the other.
  const bool parsed = !(json.size() > 0 && json[0] == u'\uFEFF') &&
                      json.find(u'\0') == std::u16string_view::npos &&
                      nlohmann::json::sax_parse(text, &built);
  if (!parsed) {
    // JSON.parse takes escaped lone surrogates and numbers too large for a double, which the
    // parser here refuses.
    if (!HasSurrogateEscape(text) && !built.tooLarge) FUZZ_CHECK(!stats.found);
    return;
  }
  if (built.tooDeep) {
    FUZZ_CHECK(!stats.found);
    return;
  }
  const std::optional<Result> expected = ResultIn(built.root);
  FUZZ_CHECK(stats.found == expected.has_value());
  if (expected) {
    FUZZ_CHECK(stats.total == expected->total);
    FUZZ_CHECK(stats.minPrice == expected->statistics.minPrice);
    FUZZ_CHECK(stats.avgPrice == expected->statistics.avgPrice);
    FUZZ_CHECK(stats.maxPrice == expected->statistics.maxPrice);
  } else {
    FUZZ_CHECK(std::u16string_view(stats.missing) ==
               (built.sawTotal ? markers::kStatistics : markers::kTotal));
  }
}

}  // namespace
}  // namespace pelmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelmora::fuzz;
  const std::u16string input = MarkupOf(BytesOf(data, size));
  if (const auto embedded = pelmora::EmbeddedPageData(input)) {
    FUZZ_CHECK(embedded->empty() ||
               (embedded->data() >= input.data() &&
                embedded->data() + embedded->size() <= input.data() + input.size()));
    Check(*embedded);
  }
  Check(input);
  return 0;
}
