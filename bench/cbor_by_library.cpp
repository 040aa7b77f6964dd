/*
 * Turns one enveloped CBOR message into a value tree or into its three head members. Both entry
 * points first unwrap the outer tagged byte string, then parse its bytes as a CBOR value of their
 * own. Decode repeats this for each nested envelope with a fresh Values, whose finished tree goes
 * into its parent, while the one member named by a path leaves the tree as UTF-16. ReadHead makes
 * a single flat pass. A handler that returns false stops the library's reader, Read then returns
 * false, and the caller throws through Refuse.
 */
#include "bench/cbor_by_library.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/utf.h"

namespace pelmora::bench::library_cbor {

namespace {

using Json = cdp::cbor::Json;
using Binary = Json::binary_t;

constexpr Binary::subtype_type kEnvelopeTag = 24;
constexpr int kDepthLimit = 300;

// std::invalid_argument is the type parsers_bench catches to print a form as refused.
[[noreturn]] void Refuse(const char* what) {
  throw std::invalid_argument(std::string("CBOR the library does not read: ") + what);
}

// The library's reader itself: its public sax_parse takes no tag handler, and without one it
// refuses every tag, the envelopes among them.
template <class Events>
bool Read(const uint8_t* begin, const uint8_t* end, Events& events) {
  auto input = nlohmann::detail::input_adapter(begin, end);
  // The argument true makes the reader insist on the end of input after the value, so trailing
  // bytes fail the read. With store, a tag's number arrives as the subtype of the byte string
  // behind it.
  return nlohmann::detail::binary_reader<Json, decltype(input), Events>(
             std::move(input), nlohmann::detail::input_format_t::cbor)
      .sax_parse(nlohmann::detail::input_format_t::cbor, &events, true,
                 nlohmann::detail::cbor_tag_handler_t::store);
}

// Events the values of one envelope do not use.
struct Unused {
  // Handlers are found at compile time by the reader's template, not virtually; a derived struct
  // just adds the rest.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// A whole message: one envelope, its bytes handed over as binary data with the tag's number.
struct Message : Unused {
  std::optional<Binary> envelope;
  bool binary(Binary& bytes) {
    if (!bytes.has_subtype() || bytes.subtype() != kEnvelopeTag) return false;
    envelope = std::move(bytes);
    return true;
  }
  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(int64_t) { return false; }
  bool number_unsigned(uint64_t) { return false; }
  bool number_float(double, const std::string&) { return false; }
  bool string(std::string&) { return false; }
  bool start_object(size_t) { return false; }
  bool start_array(size_t) { return false; }
  bool key(std::string&) { return false; }
  bool end_object() { return false; }
  bool end_array() { return false; }
};

Binary EnvelopeOf(std::string_view message) {
  Message m;
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  if (!Read(bytes, bytes + message.size(), m) || !m.envelope) Refuse("no single envelope");
  // The move is needed because the dereferenced member is an lvalue: without it the whole message
  // body would be copied.
  return std::move(*m.envelope);
}

// The values of one envelope: a map or array of indefinite length whose maps and arrays are
// envelopes again, read in turn. A path names the member whose text is taken as UTF-16.
class Values : public Unused {
 public:
  Values(int depth, const std::vector<std::string>* path, size_t level,
         std::optional<std::u16string>* text)
      : depth_(depth), path_(path), level_(level), text_(text) {}

  Json out;

  bool start_object(size_t length) { return Open(Json::object(), length); }
  bool start_array(size_t length) { return Open(Json::array(), length); }
  bool end_object() { return true; }
  bool end_array() { return true; }
  bool key(std::string& name) {
    key_ = Utf16ToUtf8(Utf8ToUtf16(name));
    return true;
  }
  bool null() { return Put(nullptr); }
  bool boolean(bool b) { return Put(b); }
  bool number_integer(int64_t v) { return Put(v); }
  bool number_unsigned(uint64_t v) {
    // Whatever fits is stored signed, so 41 has one type however it was encoded; 2^63 and above
    // stay unsigned.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Put(v);
    return Put(static_cast<int64_t>(v));
  }
  bool number_float(double d, const std::string&) {
    if (!std::isfinite(d)) return Put(nullptr);
    // 3.0 becomes the integer 3, while 2.5 and 1e19 stay doubles. The bound lies just under 2^63
    // (about 9.223e18), since casting a double outside the range of int64_t is undefined.
    if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return Put(static_cast<int64_t>(d));
    return Put(d);
  }
  bool string(std::string& utf8) {
    // A text taken by path bypasses Put, so its key is absent from the tree.
    if (AtText()) {
      *text_ = Utf8ToUtf16(utf8);
      return true;
    }
    return Put(Utf16ToUtf8(Utf8ToUtf16(utf8)));
  }
  bool binary(Binary& bytes) {
    if (bytes.has_subtype()) {
      if (bytes.subtype() != kEnvelopeTag) return false;
      // With the path result, result, value, the first two keys match at levels 0 and 1 and hand
      // the path down; value at level 2 is the last, so its text is taken. Any other member passes
      // nullptr, and nothing beneath it can match.
      return Put(Decode(bytes, depth_ + 1, OnPath() ? path_ : nullptr, level_ + 1, text_));
    }
    // Untagged bytes are UTF-16 text, two bytes a unit, so an odd count is refused.
    if (bytes.size() % 2 != 0) return false;
    std::u16string units = cdp::cbor::Utf16FromLittleEndian(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (AtText()) {
      *text_ = std::move(units);
      return true;
    }
    return Put(Utf16ToUtf8(units));
  }

  static Json Decode(const Binary& envelope, int depth, const std::vector<std::string>* path,
                     size_t level, std::optional<std::u16string>* text) {
    // The outermost envelope has depth 0, so 301 levels are read. The check comes before the parse
    // because each level recurses on the call stack.
    if (depth > kDepthLimit) Refuse("nested too deep");
    Values values(depth, path, level, text);
    if (!Read(envelope.data(), envelope.data() + envelope.size(), values) || !values.opened_) {
      // Thrown from inside the outer reads too, so one bad inner envelope rejects the whole
      // message.
      Refuse("malformed envelope");
    }
    return std::move(values.out);
  }

 private:
  // Only the envelope's own map or array, of indefinite length; one inside is no envelope.
  bool Open(Json empty, size_t length) {
    // The library reports an indefinite length as the largest size_t; a definite length is
    // refused.
    if (opened_ || length != static_cast<size_t>(-1)) return false;
    opened_ = true;
    out = std::move(empty);
    return true;
  }
  bool OnPath() const {
    return path_ && out.is_object() && level_ < path_->size() && key_ == (*path_)[level_];
  }
  bool AtText() const { return OnPath() && level_ + 1 == path_->size(); }
  bool Put(Json value) {
    if (!opened_) return false;
    if (out.is_object()) {
      // A repeated key overwrites the earlier value. key_ still names the right member after a
      // nested Decode, which has a key_ of its own.
      out[key_] = std::move(value);
    } else {
      out.push_back(std::move(value));
    }
    return true;
  }

  int depth_;
  const std::vector<std::string>* path_;
  size_t level_;
  std::optional<std::u16string>* text_;
  bool opened_ = false;
  std::string key_;
};

// The members id, method and sessionId at the top; the envelopes of the others are not read.
struct HeadMembers : Unused {
  cdp::cbor::Head head;
  std::string member;
  bool opened = false;
  bool start_object(size_t length) {
    if (opened || length != static_cast<size_t>(-1)) return false;
    return opened = true;
  }
  bool start_array(size_t) { return false; }
  bool end_object() { return true; }
  bool end_array() { return true; }
  bool key(std::string& name) {
    member = name;
    return true;
  }
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(int64_t v) {
    if (member == "id") head.id = v;
    return true;
  }
  bool number_unsigned(uint64_t v) {
    // The library reports non-negative integers here and negative ones in number_integer. An id
    // above the int64_t maximum is passed over.
    if (member == "id" && v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      head.id = static_cast<int64_t>(v);
    }
    return true;
  }
  bool number_float(double, const std::string&) { return true; }
  bool string(std::string& utf8) {
    if (member == "method") head.method = Utf16ToUtf8(Utf8ToUtf16(utf8));
    if (member == "sessionId") head.sessionId = Utf16ToUtf8(Utf8ToUtf16(utf8));
    return true;
  }
  // Accepting the bytes unparsed keeps the pass flat; a malformed inner envelope therefore goes
  // unnoticed here, though Decode refuses it.
  bool binary(Binary&) { return true; }
};

}  // namespace

// text is written only where the path is met, and otherwise keeps what the caller passed in.
Json Decode(std::string_view message, const std::vector<std::string>& textPath,
            std::optional<std::u16string>& text) {
  Json out =
      Values::Decode(EnvelopeOf(message), 0, textPath.empty() ? nullptr : &textPath, 0, &text);
  // Values also accepts an array as the outermost value, so a map has to be required here.
  if (!out.is_object()) Refuse("message is no map");
  return out;
}

cdp::cbor::Head ReadHead(std::string_view message) {
  const Binary envelope = EnvelopeOf(message);
  HeadMembers members;
  if (!Read(envelope.data(), envelope.data() + envelope.size(), members)) {
    Refuse("malformed envelope");
  }
  return members.head;
}

}  // namespace pelmora::bench::library_cbor
